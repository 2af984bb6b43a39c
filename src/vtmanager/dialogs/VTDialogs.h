// The server monitor's message boxes. TTimerDlg is a message dialog that counts down a time-out,
// shows the remaining seconds in its caption during the last 20 seconds and closes itself when
// the time is up, so that an error box never blocks an unattended server. ShowError, ShowInfo and
// Confirm are the boxes every window of the program uses. Main thread only: each runs a modal
// loop and holds BusyCount down while it is open, so the main window's timer skips its ticks.
#pragma once

#include "DialogButtons.h"

#include <QDialog>
#include <QString>

#include <array>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace vantrel::monitor {

inline constexpr qint32 kErrorBoxSeconds = 120;
inline constexpr qint32 kInfoBoxSeconds = 60;

class TTimerDlg : public QDialog {
    Q_OBJECT

public:
    // Builds the dialog, laid out and centred on the screen, not yet shown; its countdown runs
    // from here. A time-out of 0 never closes the dialog.
    TTimerDlg(const QString& message, DialogType type, DialogButtons buttons, qint32 timeoutSeconds);
    ~TTimerDlg() override;

    qint32 TimeoutSeconds() const { return FTimeoutSeconds; }
    qint32 Ticks() const { return FTicks; }
    const QString& MessageText() const { return FMessageText; }
    const QString& BaseCaption() const { return FBaseCaption; }
    QString ShownMessage() const;
    bool IsCountingDown() const;  // false while paused by a click on the free surface

    QPushButton* Button(DialogButton button) const;  // null when the set lacks it
    QPushButton* DefaultButton() const;              // answers Enter
    QPushButton* CancelButton() const;               // answers Escape
    void SetDefaultButton(DialogButton button);

    // The dialog as plain text, as Ctrl+C puts it on the clipboard.
    QString ClipboardText() const;

public slots:
    // One second of the countdown; the timer calls it, tests call it to move time on.
    void CountdownTick();
    // Closing through the close box answers Cancel.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildContents(DialogType type, DialogButtons buttons);
    void ToggleCountdown();
    void CopyToClipboard();

    QLabel* FMessageLabel = nullptr;
    qint32 FTimeoutSeconds = 0;
    qint32 FTicks = 0;
    QTimer* FCountdownTimer = nullptr;
    QString FMessageText;
    QString FBaseCaption;
    std::array<QPushButton*, kAllDialogButtons.size()> FButtons{};
    QPushButton* FDefaultButton = nullptr;
    QPushButton* FCancelButton = nullptr;
};

// The dialog, owned by the caller and not yet shown.
std::unique_ptr<TTimerDlg> CreateTimerDialog(const QString& message, DialogType type, DialogButtons buttons,
                                             qint32 timeoutSeconds);

// Shows the dialog modally with BusyCount held down and returns how it was closed
// (dialog_result; kCancel at the time-out).
int ShowTimedDialog(const QString& message, DialogType type, DialogButtons buttons, qint32 timeoutSeconds);

// An error box with an OK button that closes itself after 120 seconds; with a code the message
// ends in " Error Code: " and the code.
void ShowError(const QString& message, std::optional<int> errorCode = std::nullopt);

// A notice with an OK button that closes itself after 60 seconds.
void ShowInfo(const QString& message);

// A Yes/No question, captioned "Confirm", on top of all windows and never closing by itself.
// No answers Enter unless yesIsDefault; Escape and the close box answer No. True for Yes.
bool Confirm(const QString& question, bool yesIsDefault = false);

}  // namespace vantrel::monitor
