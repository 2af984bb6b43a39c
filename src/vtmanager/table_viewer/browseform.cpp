/*
 * Builds the read-only window that shows one table through a TableBrowseModel: a grid with filter
 * boxes in its header, a scroll bar over all rows, a navigator, an information line and a picture
 * panel. The constructor makes the widgets without a model; OpenTable then supplies one, and the
 * slots test for it because they can run earlier. Filter texts gather in typed_ and reach the
 * model through ApplyFilter, either after a pause in typing or at once. Moves by navigator or
 * Ctrl+Home/End go through RecordBar, which counts rows over the whole table. Each model reset
 * comes back to ModelReset, which renews spans, filter text and information.
 */
#include "browseform.h"

#include "BrowseDelegate.h"
#include "browse/CsvExport.h"

#include "vtmanager/dialogs/FormStyle.h"
#include "vtmanager/dialogs/VTDialogs.h"

#include "base/BusyScope.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel::monitor {
namespace {

constexpr int kPicturePanelWidth = 260;
// The choice is recognised by its place in the list, row 0, not by this text, so a cell that
// really shows "(All)" can still be chosen as a value.
const QString kAllValues = QStringLiteral("(All)");

QToolButton* NavigatorButton(QWidget* parent, const QString& name, const QString& caption, const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    return button;
}

// Goes by the kinds of the columns, not by the records, so a table with a picture column gets the
// panel even when it holds no rows.
bool HasPictures(const TableBrowseModel& model) {
    for (const BrowseColumn& column : model.columns())
        if (column.kind == ColumnKind::Picture) return true;
    return false;
}

}  // namespace

TBrowseFrm::TBrowseFrm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("BrowseFrm"));
    // Closing deletes the window, so it must be created with new, and a plain pointer to it is
    // dead after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Browse"));
    setFont(TahomaFont());
    Flush(new QVBoxLayout(this));
    // Each of the three adds its part to the end of the same vertical layout, so the order of the
    // calls is the order on screen.
    BuildTopBar();
    BuildGrid();
    BuildBottomBar();

    FilterTimer = new QTimer(this);
    FilterTimer->setObjectName(QStringLiteral("FilterTimer"));
    // The timer only polls; pause_ decides whether typing has rested long enough. It starts with
    // the first typed text and stops again in ApplyFilter.
    FilterTimer->setInterval(kFilterPollMs);
    connect(FilterTimer, &QTimer::timeout, this, &TBrowseFrm::FilterTimerTick);
}

// Members are destroyed before QWidget's destructor deletes the child widgets, so the view would
// otherwise outlive the model it points to.
TBrowseFrm::~TBrowseFrm() {
    // The view lets go of the model before the model (and with it the table) goes.
    if (TableView != nullptr) TableView->setModel(nullptr);
}

void TBrowseFrm::BuildTopBar() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* row = new QHBoxLayout(Panel1);
    row->setContentsMargins(8, 4, 8, 4);
    CheckBox1 = new QCheckBox(QStringLiteral("Load All Records for searching and grouping"), Panel1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    // clicked comes from the user only, not from setChecked, so CheckBox1Click can correct the box
    // after a cancel or an error without calling itself again.
    connect(CheckBox1, &QCheckBox::clicked, this, &TBrowseFrm::CheckBox1Click);
    row->addWidget(CheckBox1);
    row->addSpacing(24);
    row->addWidget(new QLabel(QStringLiteral("Group by:"), Panel1));
    cbGroupBy = new QComboBox(Panel1);
    cbGroupBy->setObjectName(QStringLiteral("cbGroupBy"));
    cbGroupBy->setEnabled(false);
    cbGroupBy->setToolTip(QStringLiteral("Grouping works once all records are loaded."));
    // activated is likewise sent only for a choice by the user: filling the box or setting it back
    // to the first entry does not regroup. The entry's data is the column to group by, -1 for
    // none.
    connect(cbGroupBy, &QComboBox::activated, this, [this] {
        if (model_) model_->GroupBy(cbGroupBy->currentData().toInt());
    });
    row->addWidget(cbGroupBy);
    row->addStretch(1);
    btnExport = new QPushButton(QStringLiteral("Export CSV"), Panel1);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    connect(btnExport, &QPushButton::clicked, this, &TBrowseFrm::btnExportClick);
    row->addWidget(btnExport);
    layout()->addWidget(Panel1);
}

void TBrowseFrm::BuildGrid() {
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    Grid = new QFrame(splitter);
    Grid->setObjectName(QStringLiteral("Grid"));
    auto* column = Flush(new QVBoxLayout(Grid));

    TableView = new QTableView(Grid);
    TableView->setObjectName(QStringLiteral("TableView"));
    FilterRow = new FilterHeader(TableView);
    FilterRow->setObjectName(QStringLiteral("FilterRow"));
    TableView->setHorizontalHeader(FilterRow);
    TableView->setItemDelegate(new BrowseDelegate(TableView));
    TableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TableView->setSelectionMode(QAbstractItemView::SingleSelection);
    TableView->setAlternatingRowColors(true);
    TableView->setWordWrap(false);
    TableView->verticalHeader()->setDefaultSectionSize(20);
    TableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    TableView->verticalHeader()->setFixedWidth(16);
    TableView->verticalHeader()->setHighlightSections(true);  // the row indicator marks the current row
    // Key presses reach eventFilter before the view handles them, which lets Ctrl+Home, Ctrl+End
    // and Enter get another meaning there.
    TableView->installEventFilter(this);
    connect(FilterRow, &FilterHeader::filterEdited, this, &TBrowseFrm::TypeFilter);
    connect(FilterRow, &FilterHeader::valuesRequested, this, &TBrowseFrm::ShowColumnValues);
    // The filter boxes are widgets placed over the header's sections, so they have to be placed
    // again when the columns scroll sideways.
    connect(TableView->horizontalScrollBar(), &QScrollBar::valueChanged, FilterRow, &FilterHeader::PlaceEditors);
    connect(TableView, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (model_ && model_->IsGroupRow(index.row())) model_->ToggleGroup(index.row());
    });
    column->addLayout(BuildViewAndBar(), 1);

    FilterBox = new QFrame(Grid);
    FilterBox->setObjectName(QStringLiteral("FilterBox"));
    FilterBox->setFrameShape(QFrame::StyledPanel);
    auto* box = new QHBoxLayout(FilterBox);
    box->setContentsMargins(6, 2, 6, 2);
    btnClearFilter = new QToolButton(FilterBox);
    btnClearFilter->setObjectName(QStringLiteral("btnClearFilter"));
    btnClearFilter->setText(QStringLiteral("\u2715"));
    btnClearFilter->setToolTip(QStringLiteral("Clear the filter"));
    btnClearFilter->setAutoRaise(true);
    connect(btnClearFilter, &QToolButton::clicked, this, &TBrowseFrm::ClearFilter);
    lblFilter = new QLabel(FilterBox);
    lblFilter->setObjectName(QStringLiteral("lblFilter"));
    box->addWidget(btnClearFilter);
    box->addWidget(lblFilter, 1);
    column->addWidget(FilterBox);

    Picture = new QLabel(splitter);
    Picture->setObjectName(QStringLiteral("Picture"));
    Picture->setAlignment(Qt::AlignCenter);
    Picture->setMinimumWidth(kPicturePanelWidth);
    // At most 260 * 3 / 2 = 390 pixels, so dragging the splitter cannot take much of the grid's
    // room.
    Picture->setMaximumWidth(kPicturePanelWidth * 3 / 2);
    Picture->setFrameShape(QFrame::StyledPanel);
    // Stays hidden unless OpenTable finds a picture column; ShowCurrent takes the hidden panel as
    // the sign that there are no pictures to look for.
    Picture->hide();
    splitter->addWidget(Grid);
    splitter->addWidget(Picture);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setCollapsible(0, false);
    // QLayout::addWidget takes no stretch factor, hence the cast. It relies on the constructor
    // having set a QVBoxLayout.
    qobject_cast<QVBoxLayout*>(layout())->addWidget(splitter, 1);
}

// The view beside the scroll bar over every row, which starts below the headers as the view's
// own would.
QHBoxLayout* TBrowseFrm::BuildViewAndBar() {
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(TableView, 1);
    auto* barColumn = new QVBoxLayout;
    RecordBar = new RecordScrollBar(TableView, Grid);
    barColumn->addWidget(RecordBar);
    row->addLayout(barColumn);
    // Must be set before PlaceRecordBar runs below, which changes the margins of this layout.
    barColumn_ = barColumn;
    // The horizontal bar comes and goes with the column widths, and its show and hide events are
    // what tell eventFilter to place the record bar again.
    TableView->horizontalScrollBar()->installEventFilter(this);
    connect(FilterRow, &QHeaderView::geometriesChanged, this, &TBrowseFrm::PlaceRecordBar);
    PlaceRecordBar();
    return row;
}

// Beside the rows only: below the headers, and above the view's horizontal bar when it shows.
void TBrowseFrm::PlaceRecordBar() {
    const QScrollBar* across = TableView->horizontalScrollBar();
    // isVisibleTo also answers correctly while the window itself is not shown yet. With a header
    // of 48, a frame of 1 and a bar of 17 pixels, the margins become 49 above and 18 below.
    const int below = across->isVisibleTo(TableView) ? across->height() : 0;
    barColumn_->setContentsMargins(0, FilterRow->height() + TableView->frameWidth(), 0, TableView->frameWidth() + below);
}

void TBrowseFrm::BuildBottomBar() {
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("Navigator"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 2, 8, 2);
    btnFirst = NavigatorButton(bar, QStringLiteral("btnFirst"), QStringLiteral("|\u25C0"), QStringLiteral("First record"));
    btnPrior = NavigatorButton(bar, QStringLiteral("btnPrior"), QStringLiteral("\u25C0"), QStringLiteral("Prior record"));
    btnNext = NavigatorButton(bar, QStringLiteral("btnNext"), QStringLiteral("\u25B6"), QStringLiteral("Next record"));
    btnLast = NavigatorButton(bar, QStringLiteral("btnLast"), QStringLiteral("\u25B6|"), QStringLiteral("Last record"));
    connect(btnFirst, &QToolButton::clicked, this, [this] { Go(0); });
    // Prior and next are not limited here: from the first row this asks for -1, and from the last
    // row the next button asks for a row past the end. Go hands both on to RecordBar as they are.
    connect(btnPrior, &QToolButton::clicked, this, [this] { Go(RecordBar->CurrentRow() - 1); });
    connect(btnNext, &QToolButton::clicked, this, [this] { Go(RecordBar->CurrentRow() + 1); });
    // The cast comes before the subtraction because allRows() is unsigned: with no rows the result
    // is -1 rather than a huge number.
    connect(btnLast, &QToolButton::clicked, this, [this] { Go(model_ ? static_cast<std::int64_t>(model_->allRows()) - 1 : 0); });
    for (QToolButton* button : {btnFirst, btnPrior, btnNext, btnLast}) row->addWidget(button);
    lblInfo = new QLabel(bar);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    row->addSpacing(8);
    row->addWidget(lblInfo);
    row->addStretch(1);
    layout()->addWidget(bar);
}

// The session must outlive this window, since the model keeps a reference to it. Errors from Open
// are not caught here but go to the caller.
void TBrowseFrm::OpenTable(db::TffSession& session, const QString& databaseName, const QString& table) {
    auto model = std::make_unique<TableBrowseModel>(session, databaseName, table);
    // Opened while still a local object: if this throws, model_ and the widgets stay as they were.
    model->Open();
    model_ = std::move(model);
    TableView->setModel(model_.get());
    RecordBar->SetModel(model_.get());
    // Connected after the view got the model, and Qt calls slots in the order of connection. The
    // view has therefore dropped its old current cell by the time ModelReset asks for it.
    connect(model_.get(), &QAbstractItemModel::modelReset, this, &TBrowseFrm::ModelReset);
    // setModel creates the selection model, so this connection has to come after it and would have
    // to be made again for another model.
    connect(TableView->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TBrowseFrm::ShowCurrent);
    std::vector<bool> filterable;
    for (const BrowseColumn& column : model_->columns()) filterable.push_back(Filterable(column));
    FilterRow->SetColumns(filterable);
    if (HasPictures(*model_)) {
        TableView->verticalHeader()->setDefaultSectionSize(BrowseDelegate::kThumbnailHeight);
        Picture->show();
    }
    // Widths from the first rows only: measuring more would fetch pages nobody looks at.
    FilterRow->setResizeContentsPrecision(TableBrowseModel::kPageRows / 2);
    TableView->resizeColumnsToContents();
    // Adds 16 pixels of room and keeps each width within 90 to 320: a measured 40 becomes 90, 100
    // becomes 116 and 600 becomes 320.
    for (int i = 0; i < model_->columnCount(); ++i)
        TableView->setColumnWidth(i, std::clamp(TableView->columnWidth(i) + 16, 90, 320));
    FillGroupBy();
    setWindowTitle(table + QStringLiteral(" Raw Data (read only)"));
    // The model was opened before its signal was connected, so the first rows need this call by
    // hand.
    ModelReset();
}

// Leaves out masked columns, which the model does not group, as well as pictures and binary data.
// Positions in the box are not column numbers, because "(none)" takes position 0 and skipped
// columns leave no gap; that is why each entry carries its field.
void TBrowseFrm::FillGroupBy() {
    cbGroupBy->clear();
    cbGroupBy->addItem(QStringLiteral("(none)"), -1);
    for (const BrowseColumn& column : model_->columns())
        if (!column.masked && column.kind != ColumnKind::Picture && column.kind != ColumnKind::Binary)
            cbGroupBy->addItem(QString::fromStdString(column.definition.name), static_cast<int>(column.field));
}

// After every new set of rows: spans for the groups' rows, the filter box, the information.
void TBrowseFrm::ModelReset() {
    // Spans belong to row numbers, not to records, so old ones would stretch ordinary records
    // across the grid after the rows change.
    TableView->clearSpans();
    // Walking rowCount() covers every group, because grouping needs all records loaded and the
    // window then starts at 0.
    if (model_ && model_->groupColumn() >= 0)
        for (int row = 0; row < model_->rowCount(); ++row)
            if (model_->IsGroupRow(row)) TableView->setSpan(row, 0, 1, model_->columnCount());
    ShowFilterBox();
    // Chooses the first row only when nothing is current. ShowCurrent still follows, because with
    // no rows, or with a current row that did not change, no signal would refresh the information.
    if (model_ && model_->rowCount() > 0 && !TableView->currentIndex().isValid()) Go(0);
    ShowCurrent();
}

void TBrowseFrm::ShowFilterBox() {
    const QString filter = model_ ? model_->FilterText() : QString();
    lblFilter->setText(filter.isEmpty() ? QStringLiteral("No filter") : filter);
    btnClearFilter->setEnabled(!filter.isEmpty());
}

QString TBrowseFrm::InfoText() const {
    if (!model_) return {};
    // An error goes first, since a count or a record number would hide that rows are missing.
    if (!model_->lastError().isEmpty()) return QStringLiteral("Records cannot be read: ") + model_->lastError();
    const QLocale locale;
    // Counts the records that pass the filter, not all records of the table.
    const QString total = locale.toString(static_cast<qulonglong>(model_->recordCount()));
    const int row = TableView->currentIndex().row();
    if (row < 0 || model_->IsGroupRow(row)) return QStringLiteral("%1 records").arg(total);
    // The view's row is relative to the window: with windowStart() 5000, row 41 is record 5042.
    std::uint64_t number = model_->windowStart() + static_cast<std::uint64_t>(row) + 1;
    // Group headers take up rows too, so only record rows up to the current one are counted. With
    // headers on rows 0 and 3, row 4 is record 3, after rows 1 and 2.
    if (model_->groupColumn() >= 0) {
        number = 0;
        for (int r = 0; r <= row; ++r)
            if (!model_->IsGroupRow(r)) ++number;
    }
    return QStringLiteral("Record %1 of %2").arg(locale.toString(static_cast<qulonglong>(number)), total);
}

void TBrowseFrm::ShowCurrent() {
    lblInfo->setText(InfoText());
    // isHidden is false for a panel that was told to show inside a window not yet visible, so the
    // first record's picture is ready when the window appears.
    if (!model_ || Picture->isHidden()) return;
    Picture->clear();
    const int row = TableView->currentIndex().row();
    // Shows the first picture that can be decoded. Columns of other kinds and bytes that form no
    // image are passed over, and the text below appears when none is left.
    for (int column = 0; column < model_->columnCount(); ++column) {
        const QVariant bytes = model_->data(model_->index(row, column), TableBrowseModel::PictureRole);
        if (!bytes.isValid()) continue;
        const QImage image = QImage::fromData(bytes.toByteArray());
        if (image.isNull()) continue;
        // Small pictures grow a little, never so much that they turn into blocks.
        const int side = std::min(Picture->width() - 16, 3 * std::max(image.width(), image.height()));
        // With a panel 260 wide, a 32 x 24 picture gets a side of min(244, 96) = 96 and shows as
        // 96 x 72; an 800 x 600 one gets 244 and shows as 244 x 183.
        Picture->setPixmap(QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        return;
    }
    Picture->setText(QStringLiteral("No picture"));
}

// The row counts from 0 over allRows(), not within the model's window.
void TBrowseFrm::Go(std::int64_t row) { RecordBar->Go(row); }

void TBrowseFrm::TypeFilter(int column, const QString& text) {
    if (column < 0) return;
    // While the user types, the box already holds this text; setting it again would throw the
    // cursor to the end. The box is written only when the text comes from elsewhere.
    if (QLineEdit* editor = FilterRow->editor(column); editor != nullptr && editor->text() != text) editor->setText(text);
    typed_[static_cast<std::size_t>(column)] = text;
    // Only the time is noted here. The query waits for the pause, so that not every key press runs
    // a filter on the server.
    pause_.Typed(platform::Now());
    FilterTimer->start();
}

void TBrowseFrm::ShowColumnValues(int column) {
    if (!model_ || column < 0 || column >= model_->columnCount()) return;
    QStringList values;
    {
        // Held only while the values are gathered; the braces end it before the popup opens.
        const BusyScope busy;
        values = model_->ColumnValues(column, kListedValues);
    }
    QLineEdit* editor = FilterRow->editor(column);
    QFrame* popup = ValuesPopup(values, !model_->allLoaded(), std::max(editor->width(), 200));
    auto* list = popup->findChild<QListWidget*>();
    // A click, or Enter on the keyboard; whichever comes first chooses.
    const auto choose = [this, popup, list, column](QListWidgetItem* item) {
        // Where the desktop activates items on a single click, one click sends both signals. The
        // first one closes the popup, and the second then finds it hidden and does nothing.
        if (!popup->isVisible()) return;
        // The text is copied before the close, because closing leads to the deletion of the popup
        // and the item with it.
        const QString text = list->row(item) == 0 ? QString() : item->text();  // the first is "(All)"
        popup->close();
        ChooseFilter(column, text);
    };
    // With the popup as context, the connections end with it, and so does the lambda that holds
    // pointers to it.
    connect(list, &QListWidget::itemClicked, popup, choose);
    connect(list, &QListWidget::itemActivated, popup, choose);
    popup->move(editor->mapToGlobal(QPoint(0, editor->height())));
    popup->show();
    list->setFocus();
}

// The drop-down under a filter box: "(All)" and the values, with a word on where the values
// come from while only some records are read.
QFrame* TBrowseFrm::ValuesPopup(const QStringList& values, bool readSoFar, int width) {
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("FilterValues"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(1, 1, 1, 1);
    if (readSoFar) {
        auto* hint = new QLabel(QStringLiteral("Values of the records read so far; load all records for every value."), popup);
        hint->setWordWrap(true);
        hint->setContentsMargins(4, 2, 4, 2);
        layout->addWidget(hint);
    }
    auto* list = new QListWidget(popup);
    list->setObjectName(QStringLiteral("FilterValueList"));
    list->addItem(kAllValues);
    list->addItems(values);
    list->setCurrentRow(0);
    layout->addWidget(list);
    // With rows of 20 pixels, "(All)" and two values give 20 * 4 + 60 = 140; a list of 20 entries
    // would give 480 and is cut to 360, beyond which it scrolls.
    popup->resize(width, std::min(360, list->sizeHintForRow(0) * (list->count() + 1) + 60));
    return popup;
}

// Applies without waiting for the pause. ApplyFilter sends the whole of typed_, so texts just
// typed in other columns take effect together with the choice.
void TBrowseFrm::ChooseFilter(int column, const QString& text) {
    if (!model_ || column < 0) return;
    if (QLineEdit* editor = FilterRow->editor(column)) editor->setText(text);
    typed_[static_cast<std::size_t>(column)] = text;
    ApplyFilter();
}

void TBrowseFrm::FilterTimerTick() {
    if (pause_.Due(platform::Now())) ApplyFilter();
}

void TBrowseFrm::ClearFilter() {
    typed_.clear();
    FilterRow->ClearTexts();
    // Last, so that it also ends a pause begun by earlier typing.
    ApplyFilter();
}

// The typed texts apply now, so a pause still running has nothing left to wait for.
void TBrowseFrm::ApplyFilter() {
    pause_.Cancel();
    FilterTimer->stop();
    if (!model_) return;
    // Called from timer and click slots, and an exception must not pass through Qt's event loop,
    // so errors end here in a message.
    try {
        model_->SetFilterTexts(typed_);
    } catch (const std::exception& error) {
        ShowError(QString::fromStdString(error.what()));
    }
}

// Returns what `work` returns, which is false after a cancel; exceptions from `work` pass through
// to the caller, and the dialog is closed on the way out.
bool TBrowseFrm::RunWithProgress(const QString& label, const std::function<bool(const TableBrowseModel::Progress&)>& work) {
    const BusyScope busy;
    QProgressDialog progress(label, QStringLiteral("Cancel"), 0, 1000, this);
    progress.setObjectName(QStringLiteral("Progress"));
    // Events are processed during the work, so without this the user could click in the window and
    // start a second load or export inside the first.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    return work([&progress](std::uint64_t done, std::uint64_t total) {
        // Progress is in thousandths because record counts are 64 bit and the dialog takes an int:
        // 2500 of 10000 gives 250. A total of 0 counts as finished and avoids a division by zero,
        // and the cap holds when more records arrive than were counted.
        progress.setValue(total == 0 ? 1000 : static_cast<int>(std::min<std::uint64_t>(1000, done * 1000 / total)));
        // Lets a click on Cancel arrive while the work keeps this thread busy.
        QApplication::processEvents();
        return !progress.wasCanceled();
    });
}

void TBrowseFrm::CheckBox1Click() {
    if (!model_) return;
    try {
        // The box has already changed when clicked is sent, so this reads the state the user
        // wants, not the one the model is in.
        if (!CheckBox1->isChecked()) {
            model_->ReturnToGridMode();
        } else if (!RunWithProgress(QStringLiteral("Loading all records of ") + model_->tableName() + QStringLiteral("..."),
                                    [this](const auto& progress) { return model_->LoadAll(progress); })) {
            CheckBox1->setChecked(false);
        }
    } catch (const std::exception& error) {
        // After an error the box follows the mode the model is really in, whichever step failed.
        CheckBox1->setChecked(model_->allLoaded());
        ShowError(QString::fromStdString(error.what()));
    }
    const bool loaded = model_->allLoaded();
    // No column sorted at first: the records stay in the table's order until a header is clicked.
    TableView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Switching sorting on sorts at once by the header's indicator, so the indicator has to be
    // cleared before this line.
    TableView->setSortingEnabled(loaded);
    cbGroupBy->setEnabled(loaded);
    cbGroupBy->setCurrentIndex(0);
}

// Needs an open table, which btnExportClick checks first. False means the export was cancelled;
// errors come as exceptions.
bool TBrowseFrm::ExportCsv(const QString& path) {
    return RunWithProgress(QStringLiteral("Exporting ") + model_->tableName() + QStringLiteral("..."),
                           [&](const auto& progress) { return ExportCsvFile(*model_, path, progress); });
}

void TBrowseFrm::btnExportClick() {
    if (!model_) return;
    QString path;
    {
        const BusyScope busy;
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), model_->tableName() + QStringLiteral(".csv"),
                                            QStringLiteral("CSV files (*.csv)"));
    }
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty()) return;
    try {
        // The path is filled in last, so a percent sign and digit in a file name are not taken for
        // a placeholder.
        if (ExportCsv(path)) ShowInfo(QStringLiteral("%1 records written to %2").arg(model_->recordCount()).arg(path));
    } catch (const std::exception& error) {
        ShowError(QString::fromStdString(error.what()));
    }
}

// Enter moves to the next cell, as in the product's other grids; nothing edits.
bool TBrowseFrm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TableView->horizontalScrollBar() && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        PlaceRecordBar();
    if (watched == TableView && event->type() == QEvent::KeyPress && model_) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The view knows only the rows of its window; the ends of the table are further.
        if (key->modifiers().testFlag(Qt::ControlModifier) && (key->key() == Qt::Key_Home || key->key() == Qt::Key_End)) {
            // Returning true keeps the key from the view, which would otherwise jump to the end of
            // its window only.
            Go(key->key() == Qt::Key_Home ? 0 : static_cast<std::int64_t>(model_->allRows()) - 1);
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const QModelIndex current = TableView->currentIndex();
            const bool lastColumn = current.column() + 1 >= model_->columnCount();
            // In a table of 5 columns, Enter on row 3, column 4 goes to row 4, column 0. On the
            // last row of the window the row stays, so the last cell leads back to the first cell
            // of the same row.
            const int row = std::min(current.row() + (lastColumn ? 1 : 0), model_->rowCount() - 1);
            const QModelIndex next = model_->index(row, lastColumn ? 0 : current.column() + 1);
            TableView->setCurrentIndex(next);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TBrowseFrm::closeEvent(QCloseEvent* event) {
    // Deletion follows the close only later, so a running timer could still apply a filter to a
    // window already closed.
    FilterTimer->stop();
    event->accept();
}

}  // namespace vantrel::monitor
