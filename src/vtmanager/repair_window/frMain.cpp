/*
 * Shows the window for verifying and repairing table files, and acts as the view of its RepairRun.
 * A click on a start button calls into run_, which works on the main thread and calls back here
 * for log lines, progress, cursor, button states and questions. Because the run blocks the normal
 * event loop, the log and progress callbacks process pending events so the window keeps
 * repainting. The constructor builds the controls first and fills in the folder details last.
 */
#include "frMain.h"

#include "vtmanager/dialogs/FormStyle.h"
#include "vtmanager/dialogs/VTDialogs.h"

#include "base/BusyScope.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace vantrel::monitor {
namespace {

constexpr int kClientWidth = 542;
constexpr int kClientHeight = 522;
constexpr int kTopPanelHeight = 151;
constexpr int kProgressBarHeight = 20;
constexpr QSize kSpeedButtonSize(76, 31);
// The buttons end at 80 + 31 = 111, and the progress bar starts near 151 - 20 = 131, so the two do
// not overlap.
constexpr int kSpeedButtonTop = 80;

QLabel* AddLabel(QWidget* parent, const QString& name, const QString& caption, int left, int top) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->move(left, top);
    // These labels belong to no layout, so they keep this size until adjustSize is called again,
    // as FormCreate does after changing a text.
    label->adjustSize();
    return label;
}

}  // namespace

// run_ receives this window before its controls exist; that works because the RepairRun
// constructor only stores the references and calls nothing on the view.
TfrmMain::TfrmMain(QWidget* parent) : QDialog(parent), run_(*this, TheSettings()) {
    setObjectName(QStringLiteral("frmMain"));
    setFont(SansSerifFont());
    auto* layout = Flush(new QVBoxLayout(this));
    BuildTopPanel();
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(pnlTop);
    layout->addWidget(Memo1, 1);
    // The label's mnemonic takes the operator to the log, the one control that takes the focus.
    Label1->setBuddy(Memo1);
    resize(kClientWidth, kClientHeight);
    // Needs the size set just above. On an available area of 1920 by 1040 at the origin the centre
    // is 959, 519, less the window's own 270, 260, so the corner lands at 689, 259.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Comes last because it writes to the labels and asks run_ for the table files.
    FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::BuildTopPanel() {
    pnlTop = new QFrame(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFrameShape(QFrame::StyledPanel);
    pnlTop->setFixedHeight(kTopPanelHeight);
    Label1 = AddLabel(pnlTop, QStringLiteral("Label1"), QStringLiteral("&Folder containing Vantrel data files"), 20, 15);
    SelFolder = AddLabel(pnlTop, QStringLiteral("SelFolder"), QStringLiteral("Selected Folder"), 20, 34);
    lFileCount = AddLabel(pnlTop, QStringLiteral("lFileCount"), QStringLiteral("Files in folder"), 20, 53);
    butRepair = AddSpeedButton(QStringLiteral("butRepair"), QStringLiteral("Start &Repair"), 39);
    butVerify = AddSpeedButton(QStringLiteral("butVerify"), QStringLiteral("Start &Verify"), 127);
    Exitbut = AddSpeedButton(QStringLiteral("Exitbut"), QStringLiteral("E&xit"), 214);
    connect(butRepair, &QPushButton::clicked, this, &TfrmMain::mnuFileRepairClick);
    connect(butVerify, &QPushButton::clicked, this, &TfrmMain::mnuFileVerifyClick);
    connect(Exitbut, &QPushButton::clicked, this, &TfrmMain::ExitbutClick);

    // The bar lies along the panel's bottom edge; the controls above keep their places.
    auto* column = new QVBoxLayout(pnlTop);
    column->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the free height and pushes the bar down; the labels and buttons are placed
    // by coordinates outside this layout.
    column->addStretch(1);
    ProgressBar = new QProgressBar(pnlTop);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setFixedHeight(kProgressBarHeight);
    // The bar shows the current stage only; a percentage would read "0%" after every run.
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    column->addWidget(ProgressBar);
}

// Speed buttons: they act on a click and never take the focus from the log.
QPushButton* TfrmMain::AddSpeedButton(const QString& name, const QString& caption, int left) {
    auto* button = new QPushButton(caption, pnlTop);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::NoFocus);
    // In a dialog, push buttons are auto-default unless told otherwise, and Enter could then press
    // one.
    button->setAutoDefault(false);
    button->setGeometry(QRect(QPoint(left, kSpeedButtonTop), kSpeedButtonSize));
    return button;
}

void TfrmMain::FormCreate() {
    const SharedSettings& settings = TheSettings();
    setWindowTitle(settings.ProductTitle + QLatin1Char(' ') + settings.VersionText + QStringLiteral(" File Repair Utility"));
    SelFolder->setText(settings.DataFolder);
    SelFolder->adjustSize();
    std::size_t count = 0;
    try {
        // The count covers the same list a run works through, taken once when the window is built.
        count = run_.TableFiles().size();
    } catch (const std::exception&) {
        // A folder that cannot be read holds no table to offer; a run says why.
    }
    lFileCount->setText(QString::number(count) + QStringLiteral(" Vantrel files in selected folder"));
    lFileCount->adjustSize();
}

void TfrmMain::mnuFileVerifyClick() {
    try {
        // What arrives here ended the whole run, such as a folder that cannot be listed; a failure
        // of one table is shown by the run itself. It must be caught, since Qt does not support
        // exceptions leaving a slot. RunAll has enabled the buttons again by then.
        run_.Verify();
    } catch (const std::exception& error) {
        ShowError(QString::fromStdString(error.what()));
    }
}

void TfrmMain::mnuFileRepairClick() {
    try {
        // The backup ZIP is written before the first table is repaired, so an error from it lands
        // here with no table changed by the repair.
        run_.Repair();
    } catch (const std::exception& error) {
        ShowError(QString::fromStdString(error.what()));
    }
}

void TfrmMain::ExitbutClick() { close(); }

QStringList TfrmMain::LogLines() const {
    const QString text = Memo1->toPlainText();
    // Splitting an empty text would give one empty line, so an empty log is answered separately.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TfrmMain::LogLine(const QString& line) {
    Memo1->appendPlainText(line);
    HandlePendingEvents();
}

void TfrmMain::EngineProgress(std::uint64_t position, std::uint64_t total) {
    // A bar of Qt's int range; a total of 0 would turn it into a busy indicator.
    const auto maximum = static_cast<int>(std::clamp<std::uint64_t>(total, 1, INT_MAX));
    ProgressBar->setRange(0, maximum);
    // The position is capped at the maximum because QProgressBar ignores a value outside its
    // range, which would leave the bar standing at its old place.
    ProgressBar->setValue(static_cast<int>(std::min<std::uint64_t>(position, static_cast<std::uint64_t>(maximum))));
    HandlePendingEvents();
}

void TfrmMain::EngineComplete() { ProgressBar->setValue(0); }

// A run disables both buttons before it first processes events, so a click during the run cannot
// start a second one inside it.
void TfrmMain::SetStartButtonsEnabled(bool enabled) {
    butRepair->setEnabled(enabled);
    butVerify->setEnabled(enabled);
}

void TfrmMain::SetBusyCursor(bool busy) {
    // Qt keeps override cursors on a stack, so each call with true needs exactly one with false;
    // the run pairs them with a scope object.
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

// This delivers user input as well as repaints, so slots of this window can run in the middle of a
// callback.
void TfrmMain::HandlePendingEvents() { QCoreApplication::processEvents(); }

void TfrmMain::ShowNotice(const QString& message) { ShowInfo(message); }

// The qualified name reaches the free function; without it the call would find this method and
// recurse without end.
void TfrmMain::ShowError(const QString& message) { monitor::ShowError(message); }

bool TfrmMain::ConfirmYes(const QString& question) { return Confirm(question, true); }

int ShowRepairWindow(QWidget* parent) {
    // Like every box of the program, the window keeps the main window's timer from ticking.
    const BusyScope busy;
    // Declared after the busy scope, so the window is destroyed before the busy state ends.
    TfrmMain window(parent);
    return window.exec();
}

}  // namespace vantrel::monitor
