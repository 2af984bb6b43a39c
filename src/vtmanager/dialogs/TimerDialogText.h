// The texts of the self-closing message dialog: the message as shown, the caption during the
// countdown and the plain-text copy that Ctrl+C puts on the clipboard. Pure functions, called
// by TTimerDlg and by tests.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel::monitor {

// The message as the dialog shows it. While the dialog counts down (time-out above 0) every
// "%d" becomes the time-out in seconds; every other character, percent signs included, stays.
// A carriage return, alone or before a line feed, breaks the line as it does in the callers'
// texts ("Unable to open: " + "\r" + path): Qt's text layout would show it as a blank.
QString ShownMessageText(const QString& message, int timeoutSeconds);

// The text of an error box: the message, and with a code " Error Code: " and the code.
QString WithErrorCode(const QString& message, std::optional<int> errorCode);

// True once the countdown of a dialog with this time-out has run out; never for time-out 0.
bool CountdownExpired(int timeoutSeconds, int ticks);

// The caption after `ticks` seconds: the base caption, and during the last 20 seconds the
// remaining seconds, "Error (closing in 20)".
QString CountdownCaption(const QString& baseCaption, int timeoutSeconds, int ticks);

// A caption without its mnemonic marks: "Yes to &All" gives "Yes to All".
QString WithoutMnemonic(const QString& caption);

// The dialog as plain text: rules of 27 dashes around the caption, the message and the button
// captions (each followed by three blanks), every part ending in CR LF.
QString DialogClipboardText(const QString& caption, const QString& message, const QStringList& buttonCaptions);

}  // namespace vantrel::monitor
