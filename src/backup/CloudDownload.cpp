/*
 * Fetches a remote file under a temporary name, proves it is a readable ZIP and only then gives it
 * its final name. The order matters: the bytes are flushed and closed before the check, and the
 * final name is claimed with an empty file that the rename then replaces. Failures travel as
 * exceptions, while destructors and one catch block clear away the partial file, the claim and the
 * open archive.
 */
#include "CloudDownload.h"

#include "backup/cloud/CloudNames.h"
#include "base/EventLog.h"
#include "base/PathText.h"
#include "base/PrintableText.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel {
namespace {

constexpr int kMostCopies = 10000;

std::string Quoted(const QString& path) { return QuotedText(path).toStdString(); }

struct ArchiveCloser {
    // Discarding closes the archive without writing anything back, which is all that a read-only
    // check needs.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

std::unique_ptr<zip_t, ArchiveCloser> OpenForReading(const QString& path) {
    int code = 0;
    // ZIP_CHECKCONS adds libzip's consistency checks on opening, so a damaged directory can fail
    // here before any entry is read.
    zip_t* archive = zip_open(path.toStdString().c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &code);
    if (archive == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        // Copied into a string because zip_error_fini releases the text.
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw std::runtime_error(Quoted(path) + " is not a complete ZIP file: " + text);
    }
    return std::unique_ptr<zip_t, ArchiveCloser>(archive);
}

qint64 ListedSize(const FtpConnection& connection, const QString& remoteName) {
    for (const FtpEntry& entry : connection.listing())
        if (entry.name == remoteName) return entry.size;
    // A name missing from the listing gives -1, which no real size can be.
    return -1;
}

// The final name, claimed by creating it exclusively: a name that exists, as a file, a folder or
// a link (even a broken one), is never taken.
QString ClaimFreeName(const QString& folder, const QString& remoteName) {
    for (int n = 0; n < kMostCopies; ++n) {
        const QString candidate = folder + NumberedName(remoteName, n);
        QFile claim(candidate);
        // NewOnly makes the existence test and the creation one step. On return the file is closed
        // but stays on disk, empty, and holds the name.
        if (claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return candidate;
        // Tells a taken name, which moves on to the next number, from a real failure such as a
        // folder without write access. exists() follows links, so a broken link needs the second
        // test.
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            throw std::runtime_error("Unable to create " + Quoted(candidate) + ": " +
                                     claim.errorString().toStdString());
    }
    throw std::runtime_error("Every copy name of " + Quoted(remoteName) + " is taken in " + Quoted(folder) + ".");
}

void RequireInFolder(const QString& path, const QString& folder) {
    if (QDir::cleanPath(QFileInfo(path).absolutePath()) != QDir::cleanPath(QFileInfo(folder).absoluteFilePath()))
        throw std::runtime_error(Quoted(path) + " is not in " + Quoted(folder) + ".");
}

}  // namespace

QString NumberedName(const QString& remoteName, int n) {
    if (n == 0) return remoteName;
    // Only the last full stop counts: "a.tar.gz" with n = 2 becomes "a.tar(2).gz", and "data"
    // becomes "data(2)".
    const qsizetype dot = remoteName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? remoteName : remoteName.left(dot);
    const QString extension = dot < 0 ? QString() : remoteName.mid(dot);
    return stem + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + extension;
}

void CheckZipReadsBack(const QString& path) {
    const auto archive = OpenForReading(path);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::vector<char> buffer(1 << 16);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_file_t* entry = zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (entry == nullptr)
            throw std::runtime_error(Quoted(path) +
                                     " does not read back: " + zip_error_strerror(zip_get_error(archive.get())));
        zip_int64_t got = 0;
        // The data is thrown away; reading to the end is what makes libzip compare the CRC.
        while ((got = zip_fread(entry, buffer.data(), buffer.size())) > 0) {
        }
        // Taken before zip_fclose, which frees the entry that holds the error.
        const std::string error = got < 0 ? zip_error_strerror(zip_file_get_error(entry)) : std::string();
        zip_fclose(entry);
        if (got < 0) throw std::runtime_error(Quoted(path) + " does not read back: " + error);
    }
}

QString DownloadToFolder(FtpConnection& connection, const QString& remoteName, const QString& folder) {
    // Checked first, because the name later becomes part of a local path.
    if (!IsCloudFileName(remoteName)) throw std::runtime_error(InvalidCloudNameMessage(remoteName).toStdString());
    // Not "*.zip": neither the window's list nor the local retention sees a download under way.
    QTemporaryFile partial(folder + QStringLiteral("download-XXXXXX.part"));
    if (!partial.open())
        throw std::runtime_error("Unable to write in " + Quoted(folder) + ": " + partial.errorString().toStdString());
    const QString partialPath = partial.fileName();
    connection.Fetch(remoteName, partial, ListedSize(connection, remoteName));
    if (!partial.flush()) throw std::runtime_error("Unable to write " + Quoted(partialPath) + ".");
    partial.close();
    CheckZipReadsBack(partialPath);

    const QString target = ClaimFreeName(folder, remoteName);
    try {
        RequireInFolder(target, folder);
        // Replaces the empty file that claimed the name, and nothing else.
        std::filesystem::rename(ToPath(partialPath), ToPath(target));
    } catch (...) {
        // Without this the empty claim would stay behind under a backup's name.
        QFile::remove(target);
        throw;
    }
    // Switched off only after the rename, so that an exception anywhere before it still deletes
    // the partial file.
    partial.setAutoRemove(false);
    LogMessage(QStringLiteral("Download complete."));
    return target;
}

}  // namespace vantrel
