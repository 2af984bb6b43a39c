/*
 * Composes the texts of the timed message dialog from values passed in, without any state of its
 * own. The time-out and the tick count are both in seconds, and their difference is the time left.
 */
#include "TimerDialogText.h"

namespace vantrel::monitor {

namespace {
constexpr int kCountdownShownSeconds = 20;
}

QString ShownMessageText(const QString& message, int timeoutSeconds) {
    QString shown = message;
    if (timeoutSeconds > 0) shown.replace(QStringLiteral("%d"), QString::number(timeoutSeconds));
    // The pairs must go first: replacing single carriage returns beforehand would turn one CR LF
    // into two line breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

QString WithErrorCode(const QString& message, std::optional<int> errorCode) {
    if (!errorCode) return message;
    return message + QStringLiteral(" Error Code: ") + QString::number(*errorCode);
}

bool CountdownExpired(int timeoutSeconds, int ticks) { return timeoutSeconds > 0 && ticks >= timeoutSeconds; }

QString CountdownCaption(const QString& baseCaption, int timeoutSeconds, int ticks) {
    // With a time-out of 120 the suffix starts at tick 100 with "closing in 20". A time-out of 15
    // has the threshold -5, so it shows the suffix from its first tick.
    if (timeoutSeconds <= 0 || ticks < timeoutSeconds - kCountdownShownSeconds) return baseCaption;
    return baseCaption + QStringLiteral(" (closing in ") + QString::number(timeoutSeconds - ticks) + QLatin1Char(')');
}

QString WithoutMnemonic(const QString& caption) {
    QString plain = caption;
    return plain.remove(QLatin1Char('&'));
}

QString DialogClipboardText(const QString& caption, const QString& message, const QStringList& buttonCaptions) {
    const QString rule = QString(27, QLatin1Char('-')) + QStringLiteral("\r\n");
    QString buttons;
    for (const QString& buttonCaption : buttonCaptions) buttons += WithoutMnemonic(buttonCaption) + QStringLiteral("   ");
    return rule + caption + QStringLiteral("\r\n") + rule + message + QStringLiteral("\r\n") + rule + buttons +
           QStringLiteral("\r\n") + rule;
}

}  // namespace vantrel::monitor
