/*
 * Runs a file search on the window's own thread and shows the results as they come in. StartSearch
 * hands three callbacks to a FileFinder: files go to AddRow, folder counts to ShowCount, and
 * KeepSearching handles pending events and says whether to go on. Those events include clicks on
 * this same window, so the running search and the button handlers share state_: a handler only
 * marks the search as cancelled, and the finder stops when it next asks. A close requested
 * meanwhile waits in pendingResult_ until StartSearch reaches its end. The file commands of the
 * popup menu act on the selected row's stored path.
 */
#include "FileSearch.h"

#include "vtmanager/dialogs/OpenDocument.h"
#include "vtmanager/search_window/file_search/DesktopCommands.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace vantrel::monitor {
namespace {

constexpr int kStartDelayMs = 300;
constexpr int kLocationWidth = 346;
constexpr int kLastAccessWidth = 140;
constexpr int kSizeWidth = 95;
// Holds each cell's raw value: the path as found, milliseconds since the epoch, or the size in
// bytes. In the Location column it plays no part in sorting, but it is what SelectedLocation and
// Locations return.
constexpr int kSortRole = Qt::UserRole;
constexpr int kExtraWidth = 180;  // room for longer paths than the Location column's own width
// Year first and no seconds: readable in any locale and whole within the column.
const QString kTimeStampFormat = QStringLiteral("yyyy-MM-dd hh:mm");

// Sorts the time stamp and size columns by value, not by their text.
class ResultItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Time stamps and sizes compare as numbers: as text "1,000" would come before "999". Locations
    // use Qt's own comparison of the shown text, and so does an item that is in no tree, because
    // its column falls back to 0.
    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
        if (column == TFileSearchForm::colLocation) return QTreeWidgetItem::operator<(other);
        return data(column, kSortRole).toLongLong() < other.data(column, kSortRole).toLongLong();
    }
};

QString CountText(qint32 count) {
    return QStringLiteral("Searched ") + QString::number(count) + QStringLiteral(" Folders");
}

}  // namespace

TFileSearchForm::TFileSearchForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FileSearchForm"));
    setWindowTitle(QStringLiteral("Search for Files"));
    BuildControls();
    BuildPopupMenu();
    // Comes after both Build calls, because the first tick starts a search that uses the list, the
    // labels and the buttons. The tick is delivered by the event loop, so the constructor has
    // returned by then.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kStartDelayMs);
    connect(Timer1, &QTimer::timeout, this, &TFileSearchForm::Timer1Timer);
    Timer1->start();
}

void TFileSearchForm::BuildControls() {
    Label1 = new QLabel(QStringLiteral("Search for"), this);
    SearchFor = new QLineEdit(this);
    SearchFor->setObjectName(QStringLiteral("SearchFor"));
    SearchBtn = new QPushButton(QStringLiteral("Start Search"), this);
    SearchBtn->setObjectName(QStringLiteral("SearchBtn"));
    SearchBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel / Close"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    AddBtn = new QPushButton(QStringLiteral("Add Folders to Server Alias List"), this);
    AddBtn->setObjectName(QStringLiteral("AddBtn"));
    AddBtn->setEnabled(false);
    CurDir = new QLabel(this);
    CurDir->setObjectName(QStringLiteral("CurDir"));
    QFont bold = CurDir->font();
    bold.setBold(true);
    CurDir->setFont(bold);
    CurDir->setVisible(false);

    List = new QTreeWidget(this);
    List->setObjectName(QStringLiteral("List"));
    List->setColumnCount(3);
    List->setHeaderLabels({QStringLiteral("Location"), QStringLiteral("Last Access"), QStringLiteral("Size")});
    List->setColumnWidth(colLocation, kLocationWidth);
    List->setColumnWidth(colLastAccess, kLastAccessWidth);
    List->setColumnWidth(colSize, kSizeWidth);
    List->headerItem()->setTextAlignment(colSize, Qt::AlignRight | Qt::AlignVCenter);
    // The folder is what the operator picks by: a long path loses its middle, never its end.
    List->setTextElideMode(Qt::ElideMiddle);
    List->header()->setStretchLastSection(false);
    // Location takes whatever width is left, so its constant matters only for the window's
    // starting width: 346 + 140 + 95 + 180 = 761.
    List->header()->setSectionResizeMode(colLocation, QHeaderView::Stretch);
    List->setRootIsDecorated(false);
    List->setUniformRowHeights(true);
    List->setAlternatingRowColors(true);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setSortingEnabled(true);
    // This order also decides where rows go while a search adds them: the largest file stays on
    // top until the operator picks another column.
    List->sortItems(colSize, Qt::DescendingOrder);
    List->setContextMenuPolicy(Qt::CustomContextMenu);
    Footer = new QLabel(this);
    Footer->setObjectName(QStringLiteral("Footer"));
    // Counts the rows of List, so List must exist by now.
    ShowFooter();

    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(Label1);
    searchRow->addWidget(SearchFor, 1);
    searchRow->addWidget(SearchBtn);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(AddBtn);
    buttonRow->addStretch(1);
    buttonRow->addWidget(CancelBtn);
    auto* column = new QVBoxLayout(this);
    column->addLayout(searchRow);
    column->addWidget(CurDir);
    column->addWidget(List, 1);
    column->addWidget(Footer);
    column->addLayout(buttonRow);
    resize(kLocationWidth + kLastAccessWidth + kSizeWidth + kExtraWidth, 420);

    connect(SearchBtn, &QPushButton::clicked, this, &TFileSearchForm::SearchBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TFileSearchForm::CancelBtnClick);
    connect(AddBtn, &QPushButton::clicked, this, &TFileSearchForm::AddBtnClick);
    connect(List, &QTreeWidget::itemDoubleClicked, this, &TFileSearchForm::ListDblClick);
}

void TFileSearchForm::BuildPopupMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Select1 = PopupMenu1->addAction(QStringLiteral("Select"), this, &TFileSearchForm::ListDblClick);
    PopupMenu1->setDefaultAction(Select1);
    Opencontainingfolder1 = PopupMenu1->addAction(QStringLiteral("Open containing folder"), this,
                                                  &TFileSearchForm::Opencontainingfolder1Click);
    // The label is chosen once, when the menu is built; the click handler asks HasTextEditor again
    // and takes the matching route.
    Openwithnotepad1 =
        PopupMenu1->addAction(HasTextEditor() ? QStringLiteral("Open with notepad") : QStringLiteral("Open file"), this,
                              &TFileSearchForm::Openwithnotepad1Click);
    Print1 = PopupMenu1->addAction(QStringLiteral("Print"), this, &TFileSearchForm::Print1Click);
    Print1->setVisible(CanPrintDocuments());
    // The position arrives relative to the list's viewport, hence the mapping through it. popup
    // returns at once; a blocking exec would hold up a search whose event handling delivered this
    // click.
    connect(List, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(List->viewport()->mapToGlobal(at)); });
}

void TFileSearchForm::Timer1Timer() {
    // Stopped first, because the timer repeats and the search handles events: it would fire again
    // inside the search it has just started.
    Timer1->stop();
    SearchBtnClick();
}

void TFileSearchForm::SearchBtnClick() { StartSearch(SearchFor->text()); }

// Returns only when the search has ended, but other handlers of this window run in the meantime.
// SearchBtn is therefore disabled, so that a click cannot start a second search inside this one.
void TFileSearchForm::StartSearch(const QString& pattern) {
    AddBtn->setEnabled(false);
    SearchBtn->setEnabled(false);
    List->clear();
    ShowFooter();
    folderCount_ = 0;
    ShowCount(0);
    CurDir->setVisible(true);
    // Must be set before Search is called: in any other state KeepSearching answers false and the
    // finder would stop the first time it asks.
    state_ = TSearchState::ssSearching;

    FileFinder finder({[this](const FoundFile& file) { AddRow(file); }, [this](qint32 count) { ShowCount(count); },
                       [this] { return KeepSearching(); }});
    const bool completed = finder.Search(SearchRoots(), pattern);
    // The finder reports a last count only when it completes. Stopped after 37 folders, it last
    // reported 30, so the exact number is fetched here.
    folderCount_ = finder.FolderCount();
    ShowCount(folderCount_);
    // After a stop the state stays ssCancelled, in which "Cancel / Close" closes the window just
    // as it does when idle.
    if (completed) state_ = TSearchState::ssIdle;
    SearchBtn->setEnabled(true);
    AddBtn->setEnabled(List->topLevelItemCount() > 0);
    // exchange empties pendingResult_ before the window closes, so that an old result cannot close
    // it again after a later search.
    if (pendingResult_) QDialog::done(*std::exchange(pendingResult_, std::nullopt));
}

bool TFileSearchForm::KeepSearching() {
    // Events come first, then the state: a click on Cancel handled here already counts in the
    // answer below.
    QApplication::processEvents();
    return state_ == TSearchState::ssSearching && !QCoreApplication::closingDown();
}

void TFileSearchForm::AddRow(const FoundFile& file) {
    auto* item = new ResultItem;
    item->setText(colLocation, QDir::toNativeSeparators(file.location));
    item->setToolTip(colLocation, item->text(colLocation));
    item->setData(colLocation, kSortRole, file.location);
    item->setText(colLastAccess, file.lastModified.toString(kTimeStampFormat));
    item->setData(colLastAccess, kSortRole, file.lastModified.toMSecsSinceEpoch());
    item->setText(colSize, QLocale().toString(file.size));
    item->setData(colSize, kSortRole, file.size);
    item->setTextAlignment(colSize, Qt::AlignRight | Qt::AlignVCenter);
    // Added only after its texts and values are set, because a sorted list places a row by them on
    // insertion.
    List->addTopLevelItem(item);
    ShowFooter();
}

void TFileSearchForm::ShowCount(qint32 count) {
    folderCount_ = count;
    CurDir->setText(CountText(count));
}

void TFileSearchForm::ShowFooter() {
    const int rows = List->topLevelItemCount();
    Footer->setText(rows == 1 ? QStringLiteral("1 file") : QString::number(rows) + QStringLiteral(" files"));
}

// During a search the button only stops it; the window stays open with what was found so far.
void TFileSearchForm::CancelBtnClick() {
    if (state_ == TSearchState::ssSearching) {
        state_ = TSearchState::ssCancelled;
        return;
    }
    reject();
}

// QDialog's accept and reject both pass through here, so a double-click, the Esc key or the
// window's close box during a search is held back as well.
void TFileSearchForm::done(int result) {
    if (state_ == TSearchState::ssSearching) {
        // The search is still on the stack below this call: it ends first, then the window closes.
        pendingResult_ = result;
        state_ = TSearchState::ssCancelled;
        return;
    }
    QDialog::done(result);
}

// Ends with the same accepted result as a double-click on a row, so the result code alone does not
// tell the two apart.
void TFileSearchForm::AddBtnClick() { accept(); }

void TFileSearchForm::ListDblClick() { accept(); }

QString TFileSearchForm::SelectedLocation() const {
    // The list allows a single selection, so the first item is the only one. The stored path is
    // returned, not the text with native separators.
    const QList<QTreeWidgetItem*> selected = List->selectedItems();
    return selected.isEmpty() ? QString() : selected.front()->data(colLocation, kSortRole).toString();
}

// Follows the sort order of the moment: another sort column gives the same paths in another
// sequence.
QStringList TFileSearchForm::Locations() const {
    QStringList locations;
    for (int row = 0; row < List->topLevelItemCount(); ++row)
        locations << List->topLevelItem(row)->data(colLocation, kSortRole).toString();
    return locations;
}

void TFileSearchForm::Opencontainingfolder1Click() {
    const QString location = SelectedLocation();
    if (location.isEmpty()) return;
    // absolutePath drops the file name, so for C:/Data/times.ff2 the folder C:/Data is opened,
    // written with native separators.
    OpenDocument(QDir::toNativeSeparators(QFileInfo(location).absolutePath()));
}

void TFileSearchForm::Openwithnotepad1Click() {
    const QString location = SelectedLocation();
    if (location.isEmpty()) return;
    if (HasTextEditor())
        OpenWithTextEditor(location);
    else
        OpenDocument(location);
}

void TFileSearchForm::Print1Click() {
    const QString location = SelectedLocation();
    if (!location.isEmpty()) PrintDocument(location);
}

}  // namespace vantrel::monitor
