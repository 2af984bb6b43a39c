#include "ZipFiles.h"

#include "base/EventLog.h"
#include "base/FileHelpers.h"
#include "base/PathText.h"
#include "platform/Clock.h"

#include <zip.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel {
namespace {

constexpr zip_uint32_t kNormalDeflateLevel = 6;
const QString kPartialPrefix = QStringLiteral("partial-");

std::string Utf8(const QString& text) { return text.toStdString(); }

std::string ArchiveErrorText(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

// Owns an open archive; discards it unless Close succeeded.
struct ArchiveCloser {
    void operator()(zip_t* archive) const {
        if (archive != nullptr) zip_discard(archive);
    }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

ArchivePtr OpenArchive(const QString& path, int flags) {
    int code = 0;
    zip_t* archive = zip_open(Utf8(path).c_str(), flags, &code);
    if (archive == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw std::runtime_error("Unable to open " + Utf8(path) + ": " + text);
    }
    return ArchivePtr(archive);
}

void AddFile(zip_t* archive, const QString& file) {
    zip_source_t* source = zip_source_file(archive, Utf8(file).c_str(), 0, -1);
    if (source == nullptr) throw std::runtime_error("Unable to read " + Utf8(file) + ": " + ArchiveErrorText(archive));
    const std::string entryName = Utf8(QFileInfo(file).fileName());
    const zip_int64_t index = zip_file_add(archive, entryName.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        throw std::runtime_error("Unable to add " + Utf8(file) + ": " + ArchiveErrorText(archive));
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kNormalDeflateLevel) != 0)
        throw std::runtime_error("Unable to compress " + Utf8(file) + ": " + ArchiveErrorText(archive));
}

void ReportProgress(zip_t*, double fraction, void* state) { (*static_cast<const ZipProgress*>(state))(fraction); }

void WriteArchive(const QString& path, const QStringList& files, const ZipProgress& progress) {
    ArchivePtr archive = OpenArchive(path, ZIP_CREATE | ZIP_TRUNCATE);
    for (const QString& file : files) AddFile(archive.get(), file);
    if (progress)
        zip_register_progress_callback_with_state(archive.get(), 0.01, ReportProgress, nullptr,
                                                  const_cast<ZipProgress*>(&progress));
    // zip_close reads the files now and writes the archive; on failure the handle stays ours.
    if (zip_close(archive.get()) != 0)
        throw std::runtime_error("Unable to write " + Utf8(path) + ": " + ArchiveErrorText(archive.get()));
    archive.release();
}

// Reads every entry to its end, which makes libzip check its CRC, and compares the entries with
// the files that went in.
void ReadBack(const QString& path, const QStringList& files) {
    ArchivePtr archive = OpenArchive(path, ZIP_CHECKCONS | ZIP_RDONLY);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count != files.size()) throw std::runtime_error("The ZIP " + Utf8(path) + " does not hold every file.");
    std::vector<char> buffer(1 << 16);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
            QString::fromUtf8(stat.name) != QFileInfo(files[static_cast<qsizetype>(i)]).fileName())
            throw std::runtime_error("The ZIP " + Utf8(path) + " has an unexpected entry.");
        zip_file_t* entry = zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (entry == nullptr) throw std::runtime_error("Unable to read back " + Utf8(path) + ": " + ArchiveErrorText(archive.get()));
        zip_uint64_t total = 0;
        zip_int64_t got = 0;
        while ((got = zip_fread(entry, buffer.data(), buffer.size())) > 0) total += static_cast<zip_uint64_t>(got);
        const std::string entryError = got < 0 ? zip_error_strerror(zip_file_get_error(entry)) : std::string();
        zip_fclose(entry);
        if (got < 0 || total != stat.size)
            throw std::runtime_error("The ZIP " + Utf8(path) + " does not read back: " + stat.name + " " + entryError);
    }
}

void WriteVerifiedZip(const QStringList& files, const QString& zipPath, const ZipProgress& progress) {
    if (QFileInfo::exists(zipPath)) throw std::runtime_error(Utf8(zipPath) + " exists already.");
    const QString partial = PartialZipPath(zipPath);
    try {
        QFile::remove(partial);
        WriteArchive(partial, files, progress);
        ReadBack(partial, files);
        // QFile::rename never replaces an existing file, also not one that appeared meanwhile.
        if (!QFile::rename(partial, zipPath)) throw std::runtime_error("Unable to rename the new ZIP to " + Utf8(zipPath) + ".");
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
}

}  // namespace

QString PartialZipPath(const QString& zipPath) {
    const QFileInfo info(zipPath);
    return info.path() + QLatin1Char('/') + kPartialPrefix + info.fileName();
}

QString UnusedZipPath(const QString& path) {
    if (!QFileInfo::exists(path)) return path;
    const QString stem = path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) ? path.chopped(4) : path;
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2).zip").arg(stem).arg(n);
        if (!QFileInfo::exists(candidate)) return candidate;
    }
}

QString NewBackupZipPath(const SharedSettings& settings) {
    return UnusedZipPath(settings.BackupFolder + QStringLiteral("VTBackup ") +
                         FileDateText(platform::Now(), settings.FileDateFormat) + QStringLiteral(".zip"));
}

QStringList MatchingFiles(const QString& mask) {
    const auto maskPath = ToPath(mask);
    const QString pattern = FromPath(maskPath.filename());
    QStringList files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(maskPath.parent_path(), error), end; !error && it != end; it.increment(error)) {
        // A FIFO or a device (also behind a link) would block the ZIP or never end it.
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        if (WildcardMatch(pattern, FromPath(it->path().filename()))) files << FromPath(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool ZipFiles(const QString& mask, const QString& zipPath, const ZipProgress& progress) {
    QStringList files;
    try {
        files = MatchingFiles(mask);
    } catch (const std::exception& error) {
        LogMessage(QStringLiteral("Zip %1 to %2 failed. %3").arg(mask, zipPath, QString::fromStdString(error.what())), true);
        throw;
    }
    return ZipFileList(files, mask, zipPath, progress);
}

bool ZipFileList(const QStringList& files, const QString& what, const QString& zipPath, const ZipProgress& progress) {
    if (files.isEmpty()) return false;
    try {
        WriteVerifiedZip(files, zipPath, progress);
    } catch (const std::exception& error) {
        LogMessage(QStringLiteral("Zip %1 to %2 failed. %3").arg(what, zipPath, QString::fromStdString(error.what())), true);
        throw;
    }
    LogMessage(QStringLiteral("Backup %1 to %2 complete.").arg(what, zipPath));
    return true;
}

}  // namespace vantrel
