/*
 * Prunes local files by last-write time. Both functions expand a mask with MatchingFiles, read
 * each file's time and delete through EraseFile, whose code decides between a plain log line and
 * an error line. One works down a candidate list to a count, the other goes by age alone.
 */
#include "BackupRetention.h"

#include "base/EventLog.h"
#include "base/FileHelpers.h"
#include "base/PathText.h"
#include "ZipFiles.h"

#include <QFileInfo>

#include <filesystem>
#include <vector>

namespace vantrel {
namespace {

struct BackupFile {
    QString path;
    std::filesystem::file_time_type written;
};

std::vector<BackupFile> ListBackups(const QString& mask) {
    std::vector<BackupFile> files;
    for (const QString& path : MatchingFiles(mask)) {
        std::error_code error;
        // The error_code overload does not throw; a file whose time cannot be read is left out, so
        // it neither counts towards `keep` nor gets deleted.
        const auto written = std::filesystem::last_write_time(ToPath(path), error);
        if (!error) files.push_back({path, written});
    }
    return files;
}

std::vector<BackupFile>::iterator Oldest(std::vector<BackupFile>& files) {
    auto oldest = files.begin();
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it->written < oldest->written) oldest = it;
    return oldest;
}

}  // namespace

int DeleteOldBackups(const QString& mask, int keep) {
    std::vector<BackupFile> candidates = ListBackups(mask);
    qsizetype remaining = static_cast<qsizetype>(candidates.size());
    int deleted = 0;
    // Only a successful deletion lowers `remaining`: with five files, keep = 3 and the oldest one
    // stuck, the second and third oldest go.
    while (remaining > keep && !candidates.empty()) {
        const auto oldest = Oldest(candidates);
        const QString name = QFileInfo(oldest->path).fileName();
        const int code = EraseFile(oldest->path);
        if (code == 0) {
            LogMessage(QStringLiteral("Delete old backup ") + name);
            --remaining;
            ++deleted;
        } else {
            LogMessage(QStringLiteral("Unable to delete old backup %1: %2")
                           .arg(name, EraseErrorText(code)),
                       true);
        }
        // Dropped after a failure too, or the same stuck file would be picked forever.
        candidates.erase(oldest);
    }
    return deleted;
}

void DeleteStalePartialZips(const QString& folder) {
    const auto oldest = std::filesystem::file_time_type::clock::now() - kStalePartialAge;
    for (const QString& path : MatchingFiles(folder + QStringLiteral("partial-*"))) {
        std::error_code error;
        const auto written = std::filesystem::last_write_time(ToPath(path), error);
        // A file whose time cannot be read stays, since its age is unknown.
        if (error || written > oldest) continue;
        const QString name = QFileInfo(path).fileName();
        const int code = EraseFile(path);
        if (code == 0) LogMessage(QStringLiteral("Delete broken ZIP ") + name);
        else LogMessage(QStringLiteral("Unable to delete broken ZIP %1: %2").arg(name, EraseErrorText(code)), true);
    }
}

}  // namespace vantrel
