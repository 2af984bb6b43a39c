/*
 * Builds a message dialog around its measured text, runs it modally and closes it by button, key,
 * close box or time-out. The constructor measures and places the children through LayOutDialog and
 * starts a one-second timer, whose ticks update the caption or end the dialog. Closing goes
 * through done(), and exec() hands its result to ShowTimedDialog or Confirm. The tick count
 * survives a pause, so a click on the free surface suspends the countdown without resetting it.
 */
#include "VTDialogs.h"

#include "base/BusyScope.h"
#include "DialogLayout.h"
#include "TimerDialogText.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace vantrel::monitor {

namespace {

constexpr int kTickMilliseconds = 1000;
const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

// The fallback size keeps the wrapping width above zero when there is no screen.
QRect PrimaryScreenGeometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect(0, 0, 640, 480);
}

// An empty result makes BuildContents leave out the image label and the room for it.
std::optional<QStyle::StandardPixmap> StandardPixmapOf(DialogIcon icon) {
    switch (icon) {
    case DialogIcon::Exclamation: return QStyle::SP_MessageBoxWarning;
    case DialogIcon::StopSign: return QStyle::SP_MessageBoxCritical;
    case DialogIcon::Information: return QStyle::SP_MessageBoxInformation;
    case DialogIcon::QuestionMark: return QStyle::SP_MessageBoxQuestion;
    case DialogIcon::None: break;
    }
    return std::nullopt;
}

// The enumerator's value is the button's slot in FButtons, so the values must stay below the size
// of kAllDialogButtons; at() throws for a larger one.
std::size_t IndexOf(DialogButton button) { return static_cast<std::size_t>(button); }

}  // namespace

TTimerDlg::TTimerDlg(const QString& message, DialogType type, DialogButtons buttons, qint32 timeoutSeconds)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint),
      FTimeoutSeconds(timeoutSeconds),
      FMessageText(message) {
    // Direction and font are set before BuildContents, which measures with the font and mirrors by
    // the direction. Changing either later would leave the fixed geometry wrong.
    setLayoutDirection(QGuiApplication::layoutDirection());
    setFont(QApplication::font("QMessageBox"));
    BuildContents(type, buttons);

    FCountdownTimer = new QTimer(this);
    // The timer also runs with a time-out of 0; the ticks are then counted but change neither the
    // caption nor the state of the dialog.
    FCountdownTimer->setInterval(kTickMilliseconds);
    connect(FCountdownTimer, &QTimer::timeout, this, &TTimerDlg::CountdownTick);
    FCountdownTimer->start();
}

TTimerDlg::~TTimerDlg() = default;

void TTimerDlg::BuildContents(DialogType type, DialogButtons buttons) {
    const QFontMetrics metrics(font());
    const QString shown = ShownMessageText(FMessageText, FTimeoutSeconds);
    const QRect screen = PrimaryScreenGeometry();
    // The height of 0 is no limit: the bounding rectangle grows downwards as the text wraps. On a
    // screen 1920 wide, lines wrap at 960 pixels.
    const QRect textRect = metrics.boundingRect(QRect(0, 0, screen.width() / 2, 0),
                                                Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
    const std::optional<QStyle::StandardPixmap> pixmap = StandardPixmapOf(DialogIconOf(type));

    DialogLayoutInput input;
    // Integer division drops the fraction: 341 pixels over the 52 letters give 6.
    input.averageCharWidth = metrics.horizontalAdvance(kLetters) / static_cast<int>(kLetters.size());
    input.charHeight = metrics.height();
    input.textSize = textRect.size();
    input.hasIcon = pixmap.has_value();
    input.buttonCount = buttons.Count();
    // Captions are measured without their ampersands, which mark the mnemonic and are not drawn as
    // characters of their own.
    for (DialogButton button : kAllDialogButtons)
        if (buttons.Has(button))
            input.widestButtonCaption = std::max(input.widestButtonCaption,
                                                 metrics.horizontalAdvance(WithoutMnemonic(ButtonCaption(button))));
    input.rightToLeft = layoutDirection() == Qt::RightToLeft;
    const DialogLayout layout = LayOutDialog(input);

    setFixedSize(layout.client);
    move(screen.center() - QPoint(layout.client.width() / 2, layout.client.height() / 2));
    FBaseCaption = DialogCaption(type);
    setWindowTitle(FBaseCaption);

    if (pixmap) {
        auto* image = new QLabel(this);
        image->setObjectName(QStringLiteral("Image"));
        image->setPixmap(style()->standardIcon(*pixmap, nullptr, this).pixmap(kDialogIconSize, kDialogIconSize));
        image->setGeometry(layout.icon);
    }
    FMessageLabel = new QLabel(this);
    FMessageLabel->setObjectName(QStringLiteral("Message"));
    // Plain text, word wrap and top-left alignment match the way the text was measured. Rich text
    // could read a "<" in a message as markup and would no longer fit the rectangle.
    FMessageLabel->setTextFormat(Qt::PlainText);
    FMessageLabel->setWordWrap(true);
    FMessageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FMessageLabel->setText(shown);
    FMessageLabel->setGeometry(layout.message);

    qsizetype placed = 0;
    // Walks the buttons in the same order as the measuring loop. The index placed advances for
    // present buttons alone, so the rectangles are used without gaps; Count() must agree with the
    // number of buttons that Has() accepts.
    for (DialogButton button : kAllDialogButtons) {
        if (!buttons.Has(button)) continue;
        auto* pushButton = new QPushButton(ButtonCaption(button), this);
        pushButton->setObjectName(ButtonName(button));
        pushButton->setGeometry(layout.buttons.at(placed++));
        // Help has no topic to open in this program: it answers nothing and leaves the dialog open.
        if (button != DialogButton::Help) {
            const int result = ButtonResult(button);
            connect(pushButton, &QPushButton::clicked, this, [this, result] { done(result); });
        }
        FButtons.at(IndexOf(button)) = pushButton;
    }
    // Both lookups go through FButtons, so they have to follow the loop that fills it.
    if (const auto defaultButton = DefaultButtonOf(buttons)) SetDefaultButton(*defaultButton);
    if (const auto cancelButton = CancelButtonOf(buttons)) FCancelButton = Button(*cancelButton);
}

QString TTimerDlg::ShownMessage() const { return FMessageLabel->text(); }

bool TTimerDlg::IsCountingDown() const { return FCountdownTimer->isActive(); }

QPushButton* TTimerDlg::Button(DialogButton button) const { return FButtons.at(IndexOf(button)); }

QPushButton* TTimerDlg::DefaultButton() const { return FDefaultButton; }

QPushButton* TTimerDlg::CancelButton() const { return FCancelButton; }

// Clears the old mark first, so that one button at most is the chosen default. A button the dialog
// lacks leaves the default null.
void TTimerDlg::SetDefaultButton(DialogButton button) {
    if (FDefaultButton != nullptr) FDefaultButton->setDefault(false);
    FDefaultButton = Button(button);
    if (FDefaultButton != nullptr) FDefaultButton->setDefault(true);
}

// Uses the current window title, so a copy made late in the countdown includes the remaining
// seconds. The button captions still carry their ampersands here; DialogClipboardText removes
// them.
QString TTimerDlg::ClipboardText() const {
    QStringList captions;
    for (QPushButton* button : FButtons)
        if (button != nullptr) captions.append(button->text());
    return DialogClipboardText(windowTitle(), ShownMessageText(FMessageText, FTimeoutSeconds), captions);
}

// With a time-out of 60 the caption stays plain up to tick 39, reads "closing in 20" at tick 40
// and "closing in 1" at tick 59; tick 60 closes the dialog with kCancel.
void TTimerDlg::CountdownTick() {
    ++FTicks;
    if (CountdownExpired(FTimeoutSeconds, FTicks)) {
        FCountdownTimer->stop();
        done(dialog_result::kCancel);
        return;
    }
    setWindowTitle(CountdownCaption(FBaseCaption, FTimeoutSeconds, FTicks));
}

void TTimerDlg::reject() { done(dialog_result::kCancel); }

// Stopping leaves FTicks as it is, and starting again waits a full second before the next tick.
void TTimerDlg::ToggleCountdown() {
    if (FCountdownTimer->isActive()) FCountdownTimer->stop();
    else FCountdownTimer->start();
}

void TTimerDlg::CopyToClipboard() {
    QApplication::beep();
    QGuiApplication::clipboard()->setText(ClipboardText());
}

void TTimerDlg::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is masked out, so it cannot spoil the exact comparisons of modifiers below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_C && modifiers == Qt::ControlModifier) {
        CopyToClipboard();
        event->accept();
        return;
    }
    // Escape presses the cancel button; without one it does nothing (QDialog would reject).
    if (event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        if (FCancelButton != nullptr) FCancelButton->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Presses on the icon and the message reach the dialog too (labels pass them on), so only a
// click where no child lies pauses or resumes the countdown.
void TTimerDlg::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    // A press that is dragged out and released outside the dialog does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(position) && childAt(position) == nullptr)
        ToggleCountdown();
    QDialog::mouseReleaseEvent(event);
}

void TTimerDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus follows the default button, so the space bar and Enter act on the same one. That is
    // why a caller must choose another default before exec().
    if (FDefaultButton != nullptr) FDefaultButton->setFocus();
    raise();
    activateWindow();
}

std::unique_ptr<TTimerDlg> CreateTimerDialog(const QString& message, DialogType type, DialogButtons buttons,
                                             qint32 timeoutSeconds) {
    return std::make_unique<TTimerDlg>(message, type, buttons, timeoutSeconds);
}

int ShowTimedDialog(const QString& message, DialogType type, DialogButtons buttons, qint32 timeoutSeconds) {
    // Declared before the dialog, so the busy count is raised before the dialog is built and drops
    // after it is destroyed.
    const BusyScope busy;
    const std::unique_ptr<TTimerDlg> dialog = CreateTimerDialog(message, type, buttons, timeoutSeconds);
    return dialog->exec();
}

void ShowError(const QString& message, std::optional<int> errorCode) {
    ShowTimedDialog(WithErrorCode(message, errorCode), DialogType::Error, {DialogButton::OK}, kErrorBoxSeconds);
}

void ShowInfo(const QString& message) {
    ShowTimedDialog(message, DialogType::Information, {DialogButton::OK}, kInfoBoxSeconds);
}

bool Confirm(const QString& question, bool yesIsDefault) {
    const BusyScope busy;
    const std::unique_ptr<TTimerDlg> dialog =
        CreateTimerDialog(question, DialogType::Confirmation, {DialogButton::Yes, DialogButton::No}, 0);
    // Replaces the default picked during construction, in time for showEvent to give it the focus.
    // The close box yields kCancel, which the comparison with kYes turns into false.
    dialog->SetDefaultButton(yesIsDefault ? DialogButton::Yes : DialogButton::No);
    return dialog->exec() == dialog_result::kYes;
}

}  // namespace vantrel::monitor
