/*
 * Decides which names from the cloud listing may be used and words the messages about those
 * refused.
 */
#include "CloudNames.h"

#include "base/PrintableText.h"
#include "platform/FileNames.h"

#include <QStringList>

namespace vantrel {
namespace {

const QString kInvalidName = QStringLiteral("Invalid file name in cloud storage: ");
constexpr std::size_t kNamesShown = 10;

}  // namespace

bool IsCloudFileName(const QString& name) {
    if (name.contains(QChar::ReplacementCharacter)) return false;
    const QByteArray utf8 = name.toUtf8();
    return platform::IsPlainFileName(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QString InvalidCloudNameMessage(const QString& name) { return kInvalidName + QuotedText(name); }

QString InvalidCloudNamesMessage(const std::vector<QString>& names) {
    QStringList shown;
    for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) shown << QuotedText(names[i]);
    QString message = kInvalidName + shown.join(QStringLiteral(", "));
    // With 13 refused names, ten are quoted and " and 3 more" follows; with exactly ten, nothing
    // is added. This keeps the log line short for a listing full of bad names.
    if (names.size() > kNamesShown)
        message += QStringLiteral(" and ") + QString::number(names.size() - kNamesShown) + QStringLiteral(" more");
    return message + QStringLiteral(" (skipped)");
}

}  // namespace vantrel
