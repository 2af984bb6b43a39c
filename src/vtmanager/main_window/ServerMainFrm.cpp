/*
 * Shows the server's state and activity log and turns button presses into calls on the monitor and
 * the maintenance object. Timer1 drives the monitor, which returns the interval until the next
 * tick; the status table, table list and log are filled through the methods near the end. Long or
 * modal work holds the busy count up so that ticks are skipped meanwhile. The constructor builds
 * both panels and the timer before FormCreate starts the checks, and closing the window closes the
 * other windows before it disconnects.
 */
#include "ServerMainFrm.h"

#include "vtmanager/about_box/about_info/AboutInfo.h"
#include "vtmanager/about_box/aboutsvr.h"
#include "vtmanager/cloud_window/ftpForm.h"
#include "vtmanager/dialogs/FormStyle.h"
#include "vtmanager/dialogs/VTDialogs.h"
#include "vtmanager/maintenance/ArchiveFrm.h"
#include "vtmanager/maintenance/ProgressDialog.h"
#include "vtmanager/repair_window/frMain.h"
#include "vtmanager/table_viewer/browseform.h"
#include "vtmanager/search_window/FileSearch.h"
#include "vtmanager/server_monitor/ActivityLog.h"

#include "base/BusyScope.h"
#include "base/FileHelpers.h"
#include "base/Firewall.h"
#include "base/ServiceControl.h"
#include "base/TextHelpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace vantrel::monitor {
namespace {

constexpr int kClientWidth = 1009;
constexpr int kClientHeight = 665;
constexpr int kButtonPanelWidth = 188;
constexpr QSize kButtonSize(145, 35);
constexpr int kStatusPanelHeight = 325;
constexpr int kLogLineHeight = 16;
// A fixed width for each log line, wider than the panel, so that long lines are reached with the
// horizontal scroll bar.
constexpr int kLogScrollWidth = 2000;

// Draws one activity line: the list's own colours, red for a line that reports an error.
class ActivityLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QPalette& palette = option.palette;
        painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
        const QString line = index.data(Qt::DisplayRole).toString();
        QColor color = selected ? palette.highlightedText().color() : palette.text().color();
        // Tested after the selection colour is chosen, so an error line stays red even while it is
        // selected.
        if (IsErrorLine(line)) color = QColor(255, 0, 0);
        painter->setPen(color);
        painter->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
    }

    // The size does not depend on the text, which is what setUniformItemSizes on the list
    // requires.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {kLogScrollWidth, kLogLineHeight};
    }
};

}  // namespace

// The form passes itself to monitor_ before any panel exists, so the row and log methods, which
// use vlServer and mLog unchecked, must not be called until BuildStatusPanel has run. The progress
// dialog has to be created before maintenance_, which is built from a reference to it.
TvtServerMainForm::TvtServerMainForm(ServerMonitorOptions options, QWidget* parent)
    : QWidget(parent),
      monitor_(*this, std::move(options)),
      progress_(new ProgressDialog(this)),
      maintenance_(monitor_, *progress_) {
    setObjectName(QStringLiteral("vtServerMainForm"));
    setFont(TahomaFont());
    auto* layout = Flush(new QHBoxLayout(this));
    BuildButtonPanel();
    BuildStatusPanel();
    layout->addWidget(Panel1);
    layout->addWidget(Panel2, 1);
    resize(kClientWidth, kClientHeight);
    // Centres on the area that taskbars leave free. The resize comes first, because rect()
    // supplies the half size to subtract; without a screen the position is left to the window
    // system.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(timer_interval::kFirstTick);
    connect(Timer1, &QTimer::timeout, this, &TvtServerMainForm::Timer1Timer);
    // Comes last, because it starts Timer1 and loads the log, and both need the widgets built
    // above.
    FormCreate();
}

TvtServerMainForm::~TvtServerMainForm() = default;

// Needs Panel1 with its layout already installed. Buttons appear in the order of the calls, so
// moving a call in BuildButtonPanel moves the button on screen.
QPushButton* TvtServerMainForm::AddButton(const QString& name, const QString& caption) {
    auto* button = new QPushButton(caption, Panel1);
    button->setObjectName(name);
    button->setFixedSize(kButtonSize);
    Panel1->layout()->addWidget(button);
    return button;
}

void TvtServerMainForm::BuildButtonPanel() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedWidth(kButtonPanelWidth);
    // Passing Panel1 to the constructor installs the layout, which AddButton then finds through
    // Panel1->layout().
    auto* column = new QVBoxLayout(Panel1);
    column->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    btnRestart = AddButton(QStringLiteral("btnRestart"), QStringLiteral("Restart Server"));
    btnStart = AddButton(QStringLiteral("btnStart"), QStringLiteral("Start Server"));
    btnStop = AddButton(QStringLiteral("btnStop"), QStringLiteral("Stop Server"));
    btnPack = AddButton(QStringLiteral("btnPack"), QStringLiteral("Pack Database"));
    btnRepair = AddButton(QStringLiteral("btnRepair"), QStringLiteral("Repair Database"));
    btnBackup = AddButton(QStringLiteral("btnBackup"), QStringLiteral("Backup Data"));
    btnArchive = AddButton(QStringLiteral("btnArchive"), QStringLiteral("Archive Data"));
    btnFind = AddButton(QStringLiteral("btnFind"), QStringLiteral("Find Data"));
    btnCloudSync = AddButton(QStringLiteral("btnCloudSync"), QStringLiteral("My Cloud Backups"));
    firewallBtn = AddButton(QStringLiteral("firewallBtn"), QStringLiteral("Check Firewall"));
    btnOpenLog = AddButton(QStringLiteral("btnOpenLog"), QStringLiteral("Remote Assitance"));
    Label1 = new QLabel(QStringLiteral("Tables on server"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    column->addWidget(Label1);
    cbTables = new QComboBox(Panel1);
    cbTables->setObjectName(QStringLiteral("cbTables"));
    cbTables->setMaxVisibleItems(15);
    cbTables->setFixedWidth(kButtonSize.width());
    column->addWidget(cbTables);
    btnViewTable = AddButton(QStringLiteral("btnViewTable"), QStringLiteral("View Table Data"));
    btnAbout = AddButton(QStringLiteral("btnAbout"), QStringLiteral("About"));

    connect(btnRestart, &QPushButton::clicked, this, &TvtServerMainForm::btnRestartClick);
    connect(btnStart, &QPushButton::clicked, this, &TvtServerMainForm::btnStartClick);
    connect(btnStop, &QPushButton::clicked, this, &TvtServerMainForm::btnStopClick);
    connect(btnPack, &QPushButton::clicked, this, &TvtServerMainForm::btnPackClick);
    connect(btnBackup, &QPushButton::clicked, this, &TvtServerMainForm::btnBackupClick);
    connect(btnArchive, &QPushButton::clicked, this, &TvtServerMainForm::btnArchiveClick);
    connect(firewallBtn, &QPushButton::clicked, this, &TvtServerMainForm::firewallBtnClick);
    connect(btnRepair, &QPushButton::clicked, this, &TvtServerMainForm::btnRepairClick);
    connect(btnCloudSync, &QPushButton::clicked, this, &TvtServerMainForm::btnCloudSyncClick);
    connect(btnAbout, &QPushButton::clicked, this, &TvtServerMainForm::btnAboutClick);
    connect(btnOpenLog, &QPushButton::clicked, this, &TvtServerMainForm::btnOpenLogClick);
    connect(cbTables, &QComboBox::currentIndexChanged, this, &TvtServerMainForm::cbTablesChange);
    connect(btnViewTable, &QPushButton::clicked, this, &TvtServerMainForm::btnViewTableClick);
    // An empty combo box sends no change signal, so this direct call is what disables the View
    // button until a table is selected.
    cbTablesChange();
    connect(btnFind, &QPushButton::clicked, this, &TvtServerMainForm::LookDataBtnClick);
}

void TvtServerMainForm::BuildStatusPanel() {
    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* column = Flush(new QVBoxLayout(Panel2));

    vlServer = new QTableWidget(0, 2, Panel2);
    vlServer->setObjectName(QStringLiteral("vlServer"));
    vlServer->setHorizontalHeaderLabels({QStringLiteral("Information"), QStringLiteral("Value")});
    // The two columns take 237 + 580 = 817 of the 821 pixels that the button panel leaves at the
    // initial window width (1009 - 188).
    vlServer->setColumnWidth(0, 237);
    vlServer->setColumnWidth(1, 580);
    vlServer->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    vlServer->verticalHeader()->setVisible(false);
    vlServer->verticalHeader()->setMinimumSectionSize(18);
    vlServer->verticalHeader()->setDefaultSectionSize(20);
    vlServer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vlServer->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The table keeps this height, and the log below, added with a stretch of 1, takes up the
    // change when the window is resized.
    vlServer->setFixedHeight(kStatusPanelHeight);
    column->addWidget(vlServer);

    mLog = new QListWidget(Panel2);
    mLog->setObjectName(QStringLiteral("mLog"));
    mLog->setItemDelegate(new ActivityLineDelegate(mLog));
    // Lets the list take one item's size for the rest instead of asking for each line, which
    // matters for a long log.
    mLog->setUniformItemSizes(true);
    mLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(mLog, &QListWidget::itemDoubleClicked, this, &TvtServerMainForm::mLogDblClick);
    column->addWidget(mLog, 1);
}

void TvtServerMainForm::FormCreate() {
    SharedSettings& settings = TheSettings();
    setWindowTitle(settings.ProductTitle + QLatin1Char(' ') + settings.VersionText);
    // An exception skips the remaining steps of this block, but the timer start below lies outside
    // it and still runs.
    try {
        monitor_.LoadLog();
        KillProcessByName(kOtherServerProgramFileName);
        const QString oldShortcut = settings.ExeFolder + QStringLiteral("vantrel server.lnk");
        if (QFile::exists(oldShortcut)) QFile::remove(oldShortcut);
    } catch (const std::exception&) {
        // None of this may keep the window from starting its checks.
    }
    Timer1->start();
    EndBusy(settings);
}

void TvtServerMainForm::Timer1Timer() {
    // The monitor gets the current interval and returns the next one. Setting the interval of a
    // running timer restarts it, so the wait counts from the end of this work; a timer that was
    // stopped meanwhile stays stopped.
    Timer1->setInterval(monitor_.Timer1Timer(Timer1->interval()));
    // The handler is emptied before it is called, so it runs once even if it leads back here.
    // StatusPanelFilled makes the same test, and whichever gets there first with an active session
    // uses it up.
    if (firstPanelHandler_ && monitor_.SessionActive()) std::exchange(firstPanelHandler_, nullptr)();
}

void TvtServerMainForm::btnStartClick() { monitor_.OpenServer(); }

void TvtServerMainForm::btnStopClick() {
    if (!Confirm(QStringLiteral("Are you sure you want to stop the server ?  All clients will be disconnected."))) return;
    monitor_.StopServer();
    // From now on the window neither refreshes nor reconnects by itself: the operator stopped it.
    Timer1->stop();
}

void TvtServerMainForm::btnRestartClick() {
    monitor_.AddLog(QStringLiteral("Restarting server..."));
    // The busy count stays up across both calls, so no tick of Timer1 can act on the server while
    // it is down between stop and start.
    BeginBusy(TheSettings());
    monitor_.StopServer();
    monitor_.OpenServer();
    EndBusy(TheSettings());
}

void TvtServerMainForm::btnPackClick() {
    if (!monitor_.SessionActive()) {
        ShowError(QStringLiteral("Please start server first."));
        return;
    }
    if (!Confirm(QStringLiteral("Pack Database ?"))) return;
    // One scope spans both steps, so the count does not fall to zero between them. The backup
    // comes first, because packing rewrites the tables it is meant to preserve.
    const BusyScope busy;
    maintenance_.BackupNow();
    maintenance_.PackDatabase();
}

// The session is checked before the question is asked, so the operator does not confirm a backup
// that cannot start.
void TvtServerMainForm::btnBackupClick() {
    if (!monitor_.SessionActive()) {
        ShowError(QStringLiteral("Please start server to perform backup."));
        return;
    }
    if (!Confirm(QStringLiteral("Backup database to ") + TheSettings().BackupFolder)) return;
    maintenance_.BackupNow();
}

void TvtServerMainForm::btnArchiveClick() {
    TArchiveForm dialog(this);
    if (dialog.exec() != QDialog::Accepted) return;
    // Exceptions are caught inside the slot because Qt does not support letting them pass through
    // its event loop. The dialog object is still alive here, closed but readable, and supplies the
    // years and the label text.
    try {
        maintenance_.ArchiveData(dialog.YearsToKeep(), dialog.Label2->text());
    } catch (const std::exception& error) {
        ShowError(QString::fromStdString(error.what()));
    }
}

void TvtServerMainForm::btnRepairClick() {
    if (!Confirm(QStringLiteral("All clients will be temporarily disconnected. Continue?"))) return;
    // An application window of its own, not one the main window closes with its other forms.
    maintenance_.RunWithTablesFree([] { ShowRepairWindow(nullptr); });
}

void TvtServerMainForm::btnCloudSyncClick() {
    if (!monitor_.SessionActive()) {
        ShowError(QStringLiteral("Please start the server first."));
        return;
    }
    CloudLogin login;
    try {
        // The login is fetched before the window is opened, so a failure ends in an error box and
        // no cloud window appears.
        login = maintenance_.GetCloudLogin();
    } catch (const std::exception& error) {
        ShowError(QString::fromStdString(error.what()));
        return;
    }
    // The local list's Restore puts a backup back through the same checked path as vtctl restore.
    OpenCloudWindow(login, [this](const QString& zipPath) { maintenance_.RestoreBackup(zipPath); }, this);
}

// Finds the product's tables on the fixed drives and, on the operator's pick, copies the folder
// of the picked file into the data folder (DatabaseMaintenance::AdoptDataFolder).
void TvtServerMainForm::LookDataBtnClick() {
    const BusyScope busy;
    const SharedSettings& settings = TheSettings();
    QString source;
    {
        // The inner block destroys the search window before the question and the copying; the
        // chosen folder is carried out in source.
        TFileSearchForm search(this);
        search.setWindowTitle(QStringLiteral("Search for data files"));
        search.AddBtn->setText(QStringLiteral("Use data in selected folder"));
        search.SearchFor->setText(QStringLiteral("Times.FF2"));
        search.List->setFocus();
        if (search.exec() != QDialog::Accepted) return;
        const QString location = search.SelectedLocation();
        if (location.isEmpty()) {
            ShowError(QStringLiteral("No folder selected"));
            return;
        }
        // The operator picks a file but the folder is what gets copied: absolutePath() drops the
        // file name, so D:/Old/Times.FF2 leaves D:/Old. The separators are then converted to the
        // platform's own, as the path is also shown in the question.
        source = IncludeBackslash(QDir::toNativeSeparators(QFileInfo(location).absolutePath()));
    }
    // The question is asked only when the data folder already holds this table. With no match the
    // condition stops at its first half, and the copying starts without a prompt.
    if (FindFirstMatch(settings.DataFolder + QStringLiteral("times.ff2")) &&
        !Confirm(QStringLiteral("Copy data files from ") + source + QStringLiteral(" to ") + settings.DataFolder +
                 QStringLiteral(" ? Current data will be backed up and overwritten.")))
        return;
    maintenance_.AdoptDataFolder(source);
}

void TvtServerMainForm::firewallBtnClick() {
    // Registered before the check, so that log lines written during it can already be echoed to
    // this form.
    TheSettings().LogEchoList = this;
    QString message;
    // The message is filled in by the check and is used only when it returns false.
    if (!CheckServerFirewall(&message)) ShowError(message);
}

void TvtServerMainForm::btnAboutClick() {
    const BusyScope busy;
    TVTAboutBox box(this);
    // The installer replaces this program: it closes as soon as the installer runs.
    connect(&box, &TVTAboutBox::UpdateStarted, this, &QWidget::close);
    box.exec();
}

// The remote-assistance program is outside this system: whether it started is not examined.
void TvtServerMainForm::btnOpenLogClick() { StartRemoteAssistance(TheSettings()); }

// Reloads the whole log; which line was clicked makes no difference.
void TvtServerMainForm::mLogDblClick() { monitor_.LoadLog(); }

// Without a selection the button is disabled but keeps its previous caption. ShowTables reaches
// this method through the combo box's change signal.
void TvtServerMainForm::cbTablesChange() {
    const QString table = SelectedTable();
    btnViewTable->setEnabled(!table.isEmpty());
    if (!table.isEmpty()) btnViewTable->setText(QStringLiteral("View ") + table + QStringLiteral(" Data"));
}

// A viewer of its own for every press, owned by the application and freed when it closes; one
// that cannot open its table is never shown.
void TvtServerMainForm::btnViewTableClick() {
    const QString table = SelectedTable();
    if (table.isEmpty()) return;
    auto* viewer = new TBrowseFrm(nullptr);
    try {
        // The viewer works on the monitor's own session instead of opening a second one, which is
        // why closeEvent closes viewers before it disconnects.
        viewer->OpenTable(*monitor_.database().session(), QStringLiteral("Current"), table);
    } catch (const std::exception& error) {
        // A viewer that was never shown gets no close event to free it, so it is deleted here,
        // before the modal error box opens.
        delete viewer;
        ShowError(QString::fromStdString(error.what()));
        return;
    }
    viewer->showMaximized();
}

void TvtServerMainForm::closeEvent(QCloseEvent* event) {
    // Never balanced: no tick may run while the program ends.
    BeginBusy(TheSettings());
    // Other windows go first, since an open table viewer still uses the session that Disconnect
    // ends.
    CloseOtherForms();
    monitor_.Disconnect();
    event->accept();
}

void TvtServerMainForm::ClearStatusRows() { vlServer->setRowCount(0); }

// Updates the row with this exact name or appends a new one, so rows keep the order in which their
// names first appeared after the last clearing. Each row is created with both items, which is why
// they are read without a null check.
void TvtServerMainForm::SetStatusRow(const QString& name, const QString& value) {
    for (int row = 0; row < vlServer->rowCount(); ++row) {
        if (vlServer->item(row, 0)->text() == name) {
            vlServer->item(row, 1)->setText(value);
            return;
        }
    }
    const int row = vlServer->rowCount();
    vlServer->insertRow(row);
    vlServer->setItem(row, 0, new QTableWidgetItem(name));
    vlServer->setItem(row, 1, new QTableWidgetItem(value));
}

// Returns copies of the texts, so the result stays valid when the table is cleared or refilled.
QList<std::pair<QString, QString>> TvtServerMainForm::StatusRows() const {
    QList<std::pair<QString, QString>> rows;
    for (int row = 0; row < vlServer->rowCount(); ++row)
        rows.append({vlServer->item(row, 0)->text(), vlServer->item(row, 1)->text()});
    return rows;
}

// An index below 0 means nothing is selected, and callers test for the empty string.
QString TvtServerMainForm::SelectedTable() const { return cbTables->currentIndex() < 0 ? QString() : cbTables->currentText(); }

// Adding items to an empty combo box makes Qt select the first one, so the wanted index is always
// set explicitly. For a name that is not in the list, findText gives -1: with tables A and B and
// the selection C, nothing ends up selected and the View button is disabled.
void TvtServerMainForm::ShowTables(const QStringList& names, const QString& selected) {
    cbTables->clear();
    cbTables->addItems(names);
    cbTables->setCurrentIndex(cbTables->findText(selected));
}

QString TvtServerMainForm::LastActivityLine() const {
    return mLog->count() == 0 ? QString() : mLog->item(mLog->count() - 1)->text();
}

void TvtServerMainForm::ShowActivityLines(const QStringList& lines) {
    mLog->clear();
    mLog->addItems(lines);
    // Making the last line current also scrolls it into view. For an empty list the row is -1,
    // which means no current line.
    mLog->setCurrentRow(mLog->count() - 1);
}

// Appends without rebuilding the list, then moves the current row to the new line, so the view
// follows the log even if the operator had selected an earlier one.
void TvtServerMainForm::AppendLogLine(const QString& line) {
    mLog->addItem(line);
    mLog->setCurrentRow(mLog->count() - 1);
}

// Walks the window list from its end and leaves out hidden windows and this form. Without that
// exception, a call from closeEvent would try to close the form again.
void TvtServerMainForm::CloseOtherForms() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (auto window = windows.rbegin(); window != windows.rend(); ++window)
        if (*window != this && (*window)->isVisible()) (*window)->close();
}

void TvtServerMainForm::StatusPanelFilled() {
    // repaint() draws at once, whereas update() would wait for the event loop, which may not run
    // again until the monitor's work is finished.
    vlServer->repaint();
    if (firstPanelHandler_ && monitor_.SessionActive()) std::exchange(firstPanelHandler_, nullptr)();
}

// Called when another start of the program finds this one running. It shows the window if it is
// hidden, lifts it above the others and asks for the keyboard focus.
void TvtServerMainForm::BringToFront() {
    show();
    raise();
    activateWindow();
}

}  // namespace vantrel::monitor
