/*
 * Turns a ZIP of table files back into files in a folder, judging the whole archive before the
 * first byte is unpacked. ExtractTableZip opens the archive, collects a checked list of its
 * entries, compares their total size with the free room, then unpacks them one by one through the
 * same open handle. The list carries libzip's index and the declared size from the check to the
 * unpacking, so the archive must stay open and unchanged until the last entry is read.
 */
#include "ZipExtract.h"

#include "base/FileHelpers.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStorageInfo>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// 64 KiB, the largest piece Unpack holds in its buffer at once, however large the entry is.
constexpr std::size_t kReadChunk = std::size_t{1} << 16;

std::string Utf8(const QString& text) { return text.toStdString(); }

struct ArchiveDiscarder {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscarder>;

struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using EntryPtr = std::unique_ptr<zip_file_t, EntryCloser>;

[[noreturn]] void Fail(const QString& zipPath, const QString& entry, const std::string& error) {
    const std::string where = entry.isEmpty() ? Utf8(zipPath) : Utf8(zipPath) + ", " + Utf8(entry);
    throw std::runtime_error("The ZIP " + where + " failed its check: " + error);
}

ArchivePtr OpenChecked(const QString& zipPath) {
    int code = 0;
    zip_t* archive = zip_open(Utf8(zipPath).c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &code);
    if (archive == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        // The text belongs to `error`, so it is copied before zip_error_fini releases it. Without
        // an archive handle, `code` is the only source of the reason.
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        Fail(zipPath, {}, text);
    }
    return ArchivePtr(archive);
}

struct Entry {
    zip_uint64_t index;
    QString name;
    zip_uint64_t size;
};

// Every entry's name and size, checked before anything is unpacked.
std::vector<Entry> CheckedEntries(zip_t* archive, const QString& zipPath) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count <= 0) Fail(zipPath, {}, "it holds no table files");
    std::vector<Entry> entries;
    QSet<QString> names;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, i, 0, &stat) != 0) Fail(zipPath, {}, zip_error_strerror(zip_get_error(archive)));
        const QString name = QString::fromUtf8(stat.name);
        if (!IsPlainTableFileName(name)) Fail(zipPath, name, "not a table file name");
        // Loc.ff2 and LOC.FF2 would land in one file where the file system ignores letter case, so
        // the set holds the names in lower case.
        if (names.contains(name.toLower())) Fail(zipPath, name, "the name is there twice");
        names.insert(name.toLower());
        entries.push_back({i, name, stat.size});
    }
    return entries;
}

void EnsureRoom(const std::vector<Entry>& entries, const QString& zipPath, const QString& folder) {
    zip_uint64_t total = 0;
    // These are the declared uncompressed sizes: two entries of 600 bytes need 1200 bytes, and
    // with 1199 free nothing is unpacked.
    for (const Entry& entry : entries) total += entry.size;
    const QStorageInfo volume(folder);
    // When the volume cannot be determined, this check is passed over and a full disk shows up as
    // a write error in Unpack.
    if (volume.isValid() && static_cast<zip_uint64_t>(volume.bytesAvailable()) < total)
        Fail(zipPath, {},
             "its tables need " + std::to_string(total) + " bytes, " + Utf8(folder) + " has " +
                 std::to_string(volume.bytesAvailable()) + " free");
}

// Reading to the end makes libzip compare the data with the size and CRC of the entry.
void Unpack(zip_t* archive, const Entry& entry, const QString& zipPath, const QString& target) {
    EntryPtr file(zip_fopen_index(archive, entry.index, 0));
    if (!file) Fail(zipPath, entry.name, zip_error_strerror(zip_get_error(archive)));
    QFile out(target);
    // NewOnly makes the open fail when the name exists, so a file already in the folder is not
    // overwritten.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw std::runtime_error("Unable to write " + Utf8(target) + ": " + Utf8(out.errorString()));
    std::vector<char> buffer(kReadChunk);
    zip_uint64_t total = 0;
    zip_int64_t got = 0;
    while ((got = zip_fread(file.get(), buffer.data(), buffer.size())) > 0) {
        if (out.write(buffer.data(), got) != got)
            throw std::runtime_error("Unable to write " + Utf8(target) + ": " + Utf8(out.errorString()));
        total += static_cast<zip_uint64_t>(got);
    }
    if (got < 0) Fail(zipPath, entry.name, zip_error_strerror(zip_file_get_error(file.get())));
    if (total != entry.size) Fail(zipPath, entry.name, "it ends early");
    // QFile buffers its writes. Flushing here turns a late error, such as a full disk, into an
    // exception, which the close in the destructor could not do.
    if (!out.flush()) throw std::runtime_error("Unable to write " + Utf8(target) + ": " + Utf8(out.errorString()));
}

}  // namespace

bool IsPlainTableFileName(const QString& name) {
    if (name == QLatin1String(".") || name == QLatin1String("..")) return false;
    // The bare ".ff2" has four characters and matches the wildcard too, so the length is tested as
    // well; "a.ff2" has five and passes.
    if (!WildcardMatch(QStringLiteral("*.ff2"), name) || name.size() <= 4) return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')) return false;
    }
    return true;
}

QStringList ExtractTableZip(const QString& zipPath, const QString& folder) {
    ArchivePtr archive = OpenChecked(zipPath);
    const std::vector<Entry> entries = CheckedEntries(archive.get(), zipPath);
    EnsureRoom(entries, zipPath, folder);
    QStringList written;
    for (const Entry& entry : entries) {
        const QString target = QDir(folder).filePath(entry.name);
        Unpack(archive.get(), entry, zipPath, target);
        written << target;
    }
    return written;
}

}  // namespace vantrel
