/*
 * Builds the window with its two file lists and turns clicks into calls on the CloudBackups it
 * owns. Each cell keeps the value behind its text, and the transfers, the menu and Rows read that
 * value back instead of parsing what is shown. ConnectButClick is the common refresh: the opening
 * of the window, the Refresh button and a finished transfer lead to it. Transfers block the main
 * thread, so the progress bar is repainted from inside the running call. Closing the window drops
 * the connection.
 */
#include "ftpForm.h"

#include "vtmanager/dialogs/FormStyle.h"
#include "vtmanager/dialogs/VTDialogs.h"

#include "base/BusyScope.h"
#include "base/DateFormat.h"
#include "base/PrintableText.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vantrel::monitor {
namespace {

constexpr int kClientWidth = 965;
constexpr int kClientHeight = 521;
constexpr int kTopPanelHeight = 44;
constexpr int kCaptionHeight = 30;
constexpr int kProgressHeight = 21;
constexpr int kButtonWidth = 141;
constexpr int kProgressSteps = 1000;
// The order of the table's columns; the header labels in NewReportView have to follow it.
enum Column { kName, kSize, kDate };
// Holds the raw value of a cell. Qt::UserRole is the first role Qt leaves to programs, so the
// value does not disturb the shown text.
constexpr int kSortRole = Qt::UserRole;

// A cell that sorts by the value behind its text (bytes, a date), not by the text.
class ValueItem : public QTableWidgetItem {
public:
    ValueItem(const QString& text, const QVariant& value) : QTableWidgetItem(text) { setData(kSortRole, value); }
    bool operator<(const QTableWidgetItem& other) const override {
        // Numbers compare as numbers: 900 comes before 10000, while as texts "10000" would come
        // first. Values that cannot be compared do not count as less.
        return QVariant::compare(data(kSortRole), other.data(kSortRole)) == QPartialOrdering::Less;
    }
};

QString DateText(DateTime value) { return FormatDateIfSet(QStringLiteral("c"), value); }

// A negative size, the default in BackupFile, shows as an empty cell. The cell's value stays
// negative, so it sorts below a file of 0 bytes.
QString SizeText(qint64 size) { return size < 0 ? QString() : QLocale::system().toString(size); }

void FillView(QTableWidget& view, const std::vector<BackupFile>& files) {
    view.setUpdatesEnabled(false);
    // Sorting must be off during the fill: with it on, setting a cell of the sorted column could
    // move the row, and the next cells would land in another file's row.
    view.setSortingEnabled(false);
    // Going through zero rows deletes the old items, which the table owns, and clears the current
    // cell.
    view.setRowCount(0);
    view.setRowCount(static_cast<int>(files.size()));
    for (int row = 0; row < view.rowCount(); ++row) {
        const BackupFile& file = files[static_cast<std::size_t>(row)];
        // The cell shows the printable form but stores the name unchanged, because the upload, the
        // download and the restore need the exact name.
        auto* name = new ValueItem(PrintableText(file.name), file.name);
        name->setToolTip(PrintableText(file.name));
        view.setItem(row, kName, name);
        auto* size = new ValueItem(SizeText(file.size), file.size);
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        view.setItem(row, kSize, size);
        view.setItem(row, kDate, new ValueItem(DateText(file.modified), file.modified));
    }
    // Switching sorting on sorts at once by the column and direction in the header, so an order
    // the operator chose survives a refresh. From here on, row numbers no longer match the indexes
    // of `files`.
    view.setSortingEnabled(true);
    view.setUpdatesEnabled(true);
    // Done after the sort, so that row 0 is the top row as shown. With the initial order that is
    // the newest file, ready for a transfer without a click.
    if (view.rowCount() > 0) view.setCurrentCell(0, kName);
}

QTableWidget* NewReportView(QWidget* parent, const QString& name) {
    auto* view = new QTableWidget(0, 3, parent);
    view->setObjectName(name);
    view->setHorizontalHeaderLabels({QStringLiteral("File Name"), QStringLiteral("Size"), QStringLiteral("Date")});
    // The name takes the room the size and the date leave, so that both stay in view; long
    // names are shortened in the middle, where a backup's name holds the least.
    view->horizontalHeader()->setSectionResizeMode(kName, QHeaderView::Stretch);
    view->horizontalHeader()->setSectionResizeMode(kSize, QHeaderView::ResizeToContents);
    view->horizontalHeader()->setSectionResizeMode(kDate, QHeaderView::ResizeToContents);
    view->horizontalHeader()->setHighlightSections(false);
    view->verticalHeader()->setVisible(false);
    view->verticalHeader()->setDefaultSectionSize(18);
    view->setShowGrid(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideMiddle);
    view->setSortingEnabled(true);
    view->sortByColumn(kDate, Qt::DescendingOrder);
    return view;
}

// Rebuilds the file from the values in the current row, since sorting may have moved it away from
// its place in the vector that filled the list.
std::optional<BackupFile> CurrentFile(const QTableWidget& view) {
    const int row = view.currentRow();
    // currentRow is -1 when no cell is current, as in an empty list.
    if (row < 0 || view.item(row, kName) == nullptr) return std::nullopt;
    return BackupFile{view.item(row, kName)->data(kSortRole).toString(),
                      view.item(row, kSize)->data(kSortRole).toLongLong(),
                      view.item(row, kDate)->data(kSortRole).toDouble()};
}

}  // namespace

TFtpFrm::TFtpFrm(CloudLogin login, QWidget* parent) : QDialog(parent), backups_(std::move(login)) {
    setObjectName(QStringLiteral("FtpFrm"));
    setWindowTitle(QStringLiteral("Cloud Backup / Restore"));
    setFont(SansSerifFont());
    auto* layout = Flush(new QVBoxLayout(this));
    BuildTopPanel();
    layout->addWidget(toppanel);
    auto* lists = new QHBoxLayout;
    lists->setSpacing(0);
    // BuildListPanel sets the header and the table through its reference parameters, so Panel4 and
    // LocalView are null until it returns. The menu code below needs LocalView.
    Panel2 = BuildListPanel(QStringLiteral("Panel2"), QStringLiteral("Local Backup Files"), Panel4, LocalView);
    Panel3 = BuildListPanel(QStringLiteral("Panel3"), QStringLiteral("Files In Cloud Storage"), Panel5, FilesList);
    // Each list takes half the width, whatever the window's size.
    lists->addWidget(Panel2, 1);
    lists->addWidget(Panel3, 1);
    layout->addLayout(lists, 1);
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setFixedHeight(kProgressHeight);
    Progress->setRange(0, kProgressSteps);
    Progress->setValue(0);
    Progress->setTextVisible(false);
    layout->addWidget(Progress);

    LocalMenu = new QMenu(this);
    LocalMenu->setObjectName(QStringLiteral("LocalMenu"));
    RestoreItem = LocalMenu->addAction(QStringLiteral("Restore..."));
    RestoreItem->setObjectName(QStringLiteral("RestoreItem"));
    connect(RestoreItem, &QAction::triggered, this, &TFtpFrm::RestoreItemClick);
    connect(LocalMenu, &QMenu::aboutToShow, this, &TFtpFrm::UpdateLocalMenu);
    LocalView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(LocalView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The item is brought up to date before the menu opens, because aboutToShow would come too
        // late for the test below: without a restore hook the menu has nothing to show and is not
        // opened. The position is in viewport coordinates, hence the mapping through the viewport.
        UpdateLocalMenu();
        if (RestoreItem->isVisible()) LocalMenu->popup(LocalView->viewport()->mapToGlobal(at));
    });

    // The callback captures `this`; backups_ is a member of the window and goes away with it.
    backups_.SetProgress([this](double fraction) { ShowProgress(fraction); });
    resize(kClientWidth, kClientHeight);
    const QRect around = parent != nullptr                  ? parent->frameGeometry()
                         : QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                            : QRect();
    // Puts this window's centre on the other centre, so the size must be set first. At 965 by 521
    // its own centre is (482, 260); around (960, 540) the top left corner goes to (478, 280).
    // Without a parent or a screen the rectangle is invalid and the position is left to the
    // system.
    if (around.isValid()) move(around.center() - rect().center());
}

TFtpFrm::~TFtpFrm() = default;

void TFtpFrm::BuildTopPanel() {
    toppanel = new QFrame(this);
    toppanel->setObjectName(QStringLiteral("toppanel"));
    toppanel->setFrameShape(QFrame::StyledPanel);
    toppanel->setFixedHeight(kTopPanelHeight);
    auto* row = new QHBoxLayout(toppanel);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    auto add = [this, row](const QString& name, const QString& caption, QStyle::StandardPixmap glyph) {
        auto* button = new QPushButton(style()->standardIcon(glyph), caption, toppanel);
        button->setObjectName(name);
        button->setFlat(true);
        // Buttons in a QDialog are auto-default, so Enter could press one and start a transfer;
        // this turns that off.
        button->setAutoDefault(false);
        button->setFixedWidth(kButtonWidth);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        row->addWidget(button);
        return button;
    };
    SendBut = add(QStringLiteral("SendBut"), QStringLiteral("Upload to Cloud"), QStyle::SP_ArrowUp);
    SpeedButton1 = add(QStringLiteral("SpeedButton1"), QStringLiteral("Refresh"), QStyle::SP_BrowserReload);
    GetBut = add(QStringLiteral("GetBut"), QStringLiteral("Download from Cloud"), QStyle::SP_ArrowDown);
    row->addStretch(1);
    connect(SendBut, &QPushButton::clicked, this, &TFtpFrm::SendButClick);
    connect(SpeedButton1, &QPushButton::clicked, this, &TFtpFrm::ConnectButClick);
    connect(GetBut, &QPushButton::clicked, this, &TFtpFrm::GetButClick);
}

QFrame* TFtpFrm::BuildListPanel(const QString& name, const QString& caption, QLabel*& header, QTableWidget*& view) {
    auto* panel = new QFrame(this);
    panel->setObjectName(name);
    auto* column = Flush(new QVBoxLayout(panel));
    header = new QLabel(caption, panel);
    header->setFixedHeight(kCaptionHeight);
    header->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setIndent(6);
    header->setFrameShape(QFrame::StyledPanel);
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    column->addWidget(header);
    // The panel's name picks the table's: "Panel2" gives "LocalView", any other name gives
    // "FilesList". Renaming the panel in the constructor would therefore rename the table too.
    view = NewReportView(panel,
                         name == QLatin1String("Panel2") ? QStringLiteral("LocalView") : QStringLiteral("FilesList"));
    column->addWidget(view, 1);
    return panel;
}

// Follows the current sort order. The cells are read without a null check, so each row must have
// its three items, as FillView sets them.
std::vector<BackupFile> TFtpFrm::Rows(const QTableWidget& view) {
    std::vector<BackupFile> rows;
    for (int row = 0; row < view.rowCount(); ++row)
        rows.push_back({view.item(row, kName)->data(kSortRole).toString(),
                        view.item(row, kSize)->data(kSortRole).toLongLong(),
                        view.item(row, kDate)->data(kSortRole).toDouble()});
    return rows;
}

void TFtpFrm::FillLocalView() { FillView(*LocalView, LocalBackupFiles(TheSettings().BackupFolder)); }

void TFtpFrm::FillCloudView() {
    if (!backups_.Configured()) {
        // A computer without a cloud store (a test or a sandbox): nothing to connect to.
        Panel5->setText(QStringLiteral("Files In Cloud Storage (no cloud store is set)"));
        return;
    }
    try {
        // RefreshCloud finishes before FillView touches the table. When it throws, the former rows
        // stay in view behind the message.
        FillView(*FilesList, backups_.RefreshCloud());
    } catch (const CloudListFailure& failure) {
        vantrel::monitor::ShowError(QString::fromStdString(failure.what()));
        return;
    }
    // Shown after the fill, so that the accepted files are already in the list when the message
    // about the refused names appears.
    if (!backups_.InvalidNames().isEmpty()) vantrel::monitor::ShowError(backups_.InvalidNames());
}

void TFtpFrm::ConnectButClick() {
    // Filled before the cloud is asked, which can block for long or fail; the local list is up to
    // date either way.
    FillLocalView();
    const BusyScope busy;
    FillCloudView();
}

void TFtpFrm::SendButClick() {
    const auto file = CurrentFile(*LocalView);
    if (!file) {
        vantrel::monitor::ShowError(QStringLiteral("Please select a file to upload."));
        return;
    }
    try {
        // Lives only inside the try block, so the busy state has ended before the handler's
        // message waits for the operator.
        const BusyScope busy;
        backups_.Upload(file->name);
        EndProgress();
    } catch (const std::exception& error) {
        EndProgress();
        vantrel::monitor::ShowError(QString::fromStdString(error.what()));
    }
    // Reached after a failure too, unlike in GetButClick, so that the cloud list shows what the
    // store holds after the attempt.
    ConnectButClick();
}

void TFtpFrm::GetButClick() {
    const auto file = CurrentFile(*FilesList);
    if (!file) {
        vantrel::monitor::ShowError(QStringLiteral("Please select a backup file to download."));
        return;
    }
    try {
        const BusyScope busy;
        backups_.Download(file->name);
        EndProgress();
    } catch (const std::exception& error) {
        EndProgress();
        vantrel::monitor::ShowError(QString::fromStdString(error.what()));
        // A failed download leaves both lists and their selection as they were. After a success
        // the refresh brings the new file into the local list.
        return;
    }
    ConnectButClick();
}

void TFtpFrm::UpdateLocalMenu() {
    const auto file = CurrentFile(*LocalView);
    RestoreItem->setVisible(static_cast<bool>(restoreHook_));
    // Greyed when no row is current or the file is not a full backup: "VTBackup 2021.04.27
    // 15.16.38.zip" enables the item, "notes.zip" does not. Testing `file` first keeps an empty
    // optional from being read.
    RestoreItem->setEnabled(file && IsFullBackupName(file->name));
}

void TFtpFrm::RestoreItemClick() {
    const auto file = CurrentFile(*LocalView);
    // Repeats the conditions of UpdateLocalMenu, because this is a public slot and can be called
    // without the menu.
    if (!restoreHook_ || !file || !IsFullBackupName(file->name)) return;
    if (!Confirm(RestoreQuestion(*file))) return;
    restoreHook_(TheSettings().BackupFolder + file->name);
    // The restore backs the current data up first: a new ZIP in the list.
    FillLocalView();
}

void TFtpFrm::ShowProgress(double fraction) {
    // The bar counts in thousandths: a fraction of 0.25 sets it to 250, and anything below a full
    // step is cut off.
    Progress->setValue(static_cast<int>(fraction * kProgressSteps));
    // Paints at once instead of waiting for the event loop, which does not get its turn while the
    // transfer blocks this thread.
    Progress->repaint();
}

void TFtpFrm::EndProgress() { Progress->setValue(0); }

void TFtpFrm::done(int result) {
    // Accept, reject and the close box all end in done, so the connection is dropped whichever way
    // the dialog is closed.
    backups_.Disconnect();
    QDialog::done(result);
}

void OpenCloudWindow(const CloudLogin& login, const RestoreHook& restoreHook, QWidget* parent) {
    // Lives on the stack: exec holds this function until the window closes, and returning destroys
    // it, with or without a parent.
    TFtpFrm window(login, parent);
    window.SetRestoreHook(restoreHook);
    // Modal from the start: the lists fill while it is already on the screen, and the main
    // window takes no click meanwhile (exec alone would leave a shown window modeless).
    window.setWindowModality(Qt::ApplicationModal);
    window.show();
    window.ConnectButClick();
    window.exec();
}

}  // namespace vantrel::monitor
