/*
 * Packs files into a ZIP that gets its final name only after it was written and read back in full.
 * A list of files, given or found by a mask, goes to WriteVerifiedZip, which has WriteArchive fill
 * a partial file, ReadBack check it and a rename publish it. libzip pulls the data during
 * zip_close: it calls one DeflatedFile per file, which answers with bytes from ParallelDeflate and
 * moves the ByteProgress they share. These objects must therefore outlive the archive handle.
 * Failures travel as exceptions, except inside libzip's callbacks, where they are stored and
 * raised again after zip_close.
 */
#include "ZipFiles.h"

#include "ParallelDeflate.h"
#include "base/EventLog.h"
#include "base/FileHelpers.h"
#include "base/PathText.h"
#include "platform/Clock.h"

#include <zip.h>

#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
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
        // Copied before zip_error_fini, which releases the text that zip_error_strerror points to.
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw std::runtime_error("Unable to open " + Utf8(path) + ": " + text);
    }
    return ArchivePtr(archive);
}

// The bytes of the files handed to libzip so far, against all of them: the ZIP's progress.
class ByteProgress {
public:
    // Only a reference to `report` is kept, so the caller's function must live as long as this
    // object.
    ByteProgress(const ZipProgress& report, std::uint64_t total) : report_(report), total_(total) {}
    void Update(std::uint64_t done) {
        // A total of 0 means that every file is empty; the division below would have no meaning
        // then, and Finish makes the only report.
        if (!report_ || total_ == 0) return;
        const double fraction = static_cast<double>(done) / static_cast<double>(total_);
        // Reports come in steps of at least one percent: after 0.50, a fraction of 0.505 is
        // dropped and 0.52 is passed on. A fraction lower than the last one is dropped too, so the
        // progress does not run backwards.
        if (fraction < last_ + 0.01) return;
        last_ = fraction;
        report_(fraction);
    }
    // The last step may have been too small for Update to report, so the end is stated here.
    // WriteArchive calls it only once zip_close has succeeded.
    void Finish() {
        if (report_) report_(1.0);
    }

private:
    const ZipProgress& report_;
    const std::uint64_t total_;
    double last_ = 0;
};

// The CRC-32 of a file, which libzip must know before it takes an entry's compressed data.
std::uint32_t FileCrc(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Unable to read " + Utf8(path) + ": " + Utf8(file.errorString()));
    // With a null buffer, crc32 returns the value a new checksum starts from; each chunk below is
    // then folded into the result of the one before.
    uLong crc = crc32(0, nullptr, 0);
    std::vector<char> buffer(1 << 16);
    qint64 got = 0;
    while ((got = file.read(buffer.data(), static_cast<qint64>(buffer.size()))) > 0)
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
    // The loop ends on 0 at the end of the file and on -1 for an error, and only here are the two
    // told apart. Without this test a read error would pass as the CRC of a shorter file.
    if (got < 0) throw std::runtime_error("Unable to read " + Utf8(path) + ": " + Utf8(file.errorString()));
    return static_cast<std::uint32_t>(crc);
}

// One entry's data for libzip: a file Deflated by ParallelDeflate, which libzip writes as it is
// (a source that states its data as compressed). A failure is kept here, so that the error names
// its cause rather than libzip's "Read error".
class DeflatedFile {
public:
    // The size is taken once, here, and then serves the entry's stated size, the worker threads
    // and the progress alike. `doneBefore` is the sum of the sizes of the files ahead of this one
    // in the list.
    DeflatedFile(const QString& path, ByteProgress& progress, std::uint64_t doneBefore)
        : path_(path),
          size_(static_cast<std::uint64_t>(QFileInfo(path).size())),
          progress_(progress),
          doneBefore_(doneBefore) {
        zip_error_init(&error_);
    }
    ~DeflatedFile() { zip_error_fini(&error_); }
    DeflatedFile(const DeflatedFile&) = delete;
    DeflatedFile& operator=(const DeflatedFile&) = delete;

    std::uint64_t size() const { return size_; }
    const std::string& failure() const { return failure_; }

    // libzip is a C library and takes a plain function with a state pointer; AddFile passes the
    // DeflatedFile as that state.
    static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<DeflatedFile*>(state)->Handle(data, length, command);
    }

private:
    // Answers libzip's commands: a byte count or 0 on success, -1 on failure with the code left in
    // error_. Exceptions are caught here because they must not pass through libzip's C code.
    zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        try {
            switch (command) {
                case ZIP_SOURCE_OPEN:
                    // Stat may have started the workers already. That stream is still unread, so
                    // it is kept; a new one would throw away the pieces compressed so far.
                    if (!deflate_) Start();
                    return 0;
                case ZIP_SOURCE_READ: {
                    const std::size_t count =
                        deflate_->Read(static_cast<char*>(data), static_cast<std::size_t>(length));
                    // With files of 300 and 700 bytes, the second one has a doneBefore_ of 300;
                    // once 350 of its bytes are handed out, the progress is 650 of 1000, or 0.65.
                    progress_.Update(doneBefore_ + deflate_->InputDone());
                    return static_cast<zip_int64_t>(count);
                }
                case ZIP_SOURCE_CLOSE:
                    // Destroying the stream stops its workers and waits for them, so a finished
                    // entry leaves no threads behind. A later open starts again from the first
                    // byte.
                    deflate_.reset();
                    return 0;
                case ZIP_SOURCE_STAT:
                    return Stat(static_cast<zip_stat_t*>(data));
                case ZIP_SOURCE_GET_FILE_ATTRIBUTES:
                    if (!described_) Describe();
                    if (length < sizeof(attributes_))
                        throw std::runtime_error("libzip asked for file attributes in too small a space.");
                    std::memcpy(data, &attributes_, sizeof(attributes_));
                    return sizeof(attributes_);
                case ZIP_SOURCE_ERROR:
                    // After a -1, libzip asks for the error with this command and receives the
                    // codes stored in error_.
                    return zip_error_to_data(&error_, data, length);
                case ZIP_SOURCE_FREE:
                    return 0;  // WriteArchive owns this object
                case ZIP_SOURCE_SUPPORTS:
                    // The list of commands ends with -1. Seeking is not among them: the stream can
                    // only be read forwards, from its start.
                    return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                          ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                          ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
                default:
                    zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
                    return -1;
            }
        } catch (const std::exception& error) {
            // Only the first cause is kept, since later errors may merely follow from it. libzip
            // sees a general read error, and WriteArchive takes the real text from failure().
            if (failure_.empty()) failure_ = error.what();
            deflate_.reset();
            zip_error_set(&error_, ZIP_ER_READ, EIO);
            return -1;
        }
    }

    void Start() {
        deflate_ = std::make_unique<ParallelDeflate>(ToPath(path_), size_, kNormalDeflateLevel,
                                                     ParallelDeflate::WorkersForThisMachine());
    }

    // The file's time and attributes as libzip's own file source gives them, so the entries look
    // as they did before the compression moved to worker threads.
    void Describe() {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* file = zip_source_file_create(Utf8(path_).c_str(), 0, -1, &error);
        // Read before zip_error_fini, whether or not the source was created; it is used only when
        // `file` is null.
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        if (file == nullptr) throw std::runtime_error("Unable to read " + Utf8(path_) + ": " + reason);
        zip_stat_t stat;
        zip_file_attributes_init(&attributes_);
        const bool described =
            zip_source_stat(file, &stat) == 0 && zip_source_get_file_attributes(file, &attributes_) == 0;
        // The temporary source is freed before the test below, so that the exception does not leak
        // it.
        zip_source_free(file);
        // Stat declares the time as valid, so a file without one is an error here rather than an
        // entry with a made-up time.
        if (!described || (stat.valid & ZIP_STAT_MTIME) == 0)
            throw std::runtime_error("Unable to read the attributes of " + Utf8(path_) + ".");
        mtime_ = stat.mtime;
        // Set last, so that after a failure the next question tries again instead of using
        // half-filled fields.
        described_ = true;
    }

    // Compressed data needs its method, size and CRC stated before libzip reads it. The workers
    // start on the first question, so they compress while the CRC is computed.
    zip_int64_t Stat(zip_stat_t* stat) {
        if (!described_) Describe();
        // The CRC is computed once, however often libzip asks. An optional is needed because 0 is
        // a real result, for instance that of an empty file.
        if (!crc_) {
            if (!deflate_) Start();
            crc_ = FileCrc(path_);
        }
        zip_stat_init(stat);
        // Stating Deflate as the method tells libzip that the bytes are compressed already. The
        // compressed size is not declared, because it is unknown until the stream has been read to
        // its end.
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
        stat->size = size_;
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->crc = *crc_;
        stat->mtime = mtime_;
        return sizeof(zip_stat_t);
    }

    const QString path_;
    const std::uint64_t size_;
    ByteProgress& progress_;
    const std::uint64_t doneBefore_;
    bool described_ = false;
    time_t mtime_ = 0;
    zip_file_attributes_t attributes_{};
    std::optional<std::uint32_t> crc_;
    // Set from the first Stat or open until the close or a failure; null means that no workers are
    // running for this file.
    std::unique_ptr<ParallelDeflate> deflate_;
    zip_error_t error_;
    std::string failure_;
};

void AddFile(zip_t* archive, const QString& file, DeflatedFile& data) {
    zip_source_t* source = zip_source_function(archive, &DeflatedFile::Callback, &data);
    if (source == nullptr) throw std::runtime_error("Unable to read " + Utf8(file) + ": " + ArchiveErrorText(archive));
    const std::string entryName = Utf8(QFileInfo(file).fileName());
    // The name is the file name alone, and without the overwrite flag libzip refuses a name it
    // already has. Two files of the same name from different folders therefore fail here.
    if (zip_file_add(archive, entryName.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
        // Once added, the source belongs to the archive; after a failed add it is still ours to
        // free. Either way the DeflatedFile itself is left alone.
        zip_source_free(source);
        throw std::runtime_error("Unable to add " + Utf8(file) + ": " + ArchiveErrorText(archive));
    }
}

void WriteArchive(const QString& path, const QStringList& files, const ZipProgress& progress) {
    std::uint64_t total = 0;
    for (const QString& file : files) total += static_cast<std::uint64_t>(QFileInfo(file).size());
    ByteProgress byteProgress(progress, total);
    // Declared before the archive: libzip reads them until the archive is gone.
    std::vector<std::unique_ptr<DeflatedFile>> entries;
    std::uint64_t done = 0;
    for (const QString& file : files) {
        entries.push_back(std::make_unique<DeflatedFile>(file, byteProgress, done));
        // Adds the size the entry stored, so that the next entry's starting point agrees with what
        // this one will report.
        done += entries.back()->size();
    }
    ArchivePtr archive = OpenArchive(path, ZIP_CREATE | ZIP_TRUNCATE);
    for (qsizetype i = 0; i < files.size(); ++i)
        AddFile(archive.get(), files[i], *entries[static_cast<std::size_t>(i)]);
    // zip_close reads the files now and writes the archive; on failure the handle stays ours.
    if (zip_close(archive.get()) != 0) {
        // libzip's own text is the fallback, for errors such as a full disk. If an entry recorded
        // a failure, that names the cause and replaces it.
        std::string reason = ArchiveErrorText(archive.get());
        for (const auto& entry : entries)
            if (!entry->failure().empty()) {
                reason = entry->failure();
                break;
            }
        throw std::runtime_error("Unable to write " + Utf8(path) + ": " + reason);
    }
    // A successful zip_close has freed the archive already, so the pointer gives it up; discarding
    // it as well would free it twice.
    archive.release();
    byteProgress.Finish();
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
        // WriteArchive adds the files in list order, so entry i must bear the name of file i.
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
            QString::fromUtf8(stat.name) != QFileInfo(files[static_cast<qsizetype>(i)]).fileName())
            throw std::runtime_error("The ZIP " + Utf8(path) + " has an unexpected entry.");
        zip_file_t* entry = zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (entry == nullptr)
            throw std::runtime_error("Unable to read back " + Utf8(path) + ": " + ArchiveErrorText(archive.get()));
        zip_uint64_t total = 0;
        zip_int64_t got = 0;
        while ((got = zip_fread(entry, buffer.data(), buffer.size())) > 0) total += static_cast<zip_uint64_t>(got);
        // The text belongs to the open entry and is copied before zip_fclose frees it. The entry
        // is closed before the test, so the exception does not leak it.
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
        // Clears what an interrupted earlier run may have left under the partial name.
        QFile::remove(partial);
        WriteArchive(partial, files, progress);
        // ReadBack closes its handle when it returns, so the rename below does not meet a file
        // that is still open, which Windows would refuse.
        ReadBack(partial, files);
        // QFile::rename never replaces an existing file, also not one that appeared meanwhile.
        if (!QFile::rename(partial, zipPath))
            throw std::runtime_error("Unable to rename the new ZIP to " + Utf8(zipPath) + ".");
    } catch (...) {
        // Whichever step failed, the partial file goes and the original exception travels on
        // unchanged.
        QFile::remove(partial);
        throw;
    }
}

}  // namespace

// "/b/a.zip" becomes "/b/partial-a.zip". Staying in the same folder keeps the later rename within
// one volume.
QString PartialZipPath(const QString& zipPath) {
    const QFileInfo info(zipPath);
    return info.path() + QLatin1Char('/') + kPartialPrefix + info.fileName();
}

// If "/b/a.ZIP" exists, its four-character ending is cut off and "/b/a (1).zip" is tried, then
// "/b/a (2).zip". The name is not reserved: should another file take it meanwhile,
// WriteVerifiedZip raises an error.
QString UnusedZipPath(const QString& path) {
    if (!QFileInfo::exists(path)) return path;
    const QString stem = path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) ? path.chopped(4) : path;
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2).zip").arg(stem).arg(n);
        if (!QFileInfo::exists(candidate)) return candidate;
    }
}

// The folder is joined as plain text, so the BackupFolder setting must end with its separator.
QString NewBackupZipPath(const SharedSettings& settings) {
    return UnusedZipPath(settings.BackupFolder + QStringLiteral("VTBackup ") +
                         FileDateText(platform::Now(), settings.FileDateFormat) + QStringLiteral(".zip"));
}

QStringList MatchingFiles(const QString& mask) {
    const auto maskPath = ToPath(mask);
    const QString pattern = FromPath(maskPath.filename());
    QStringList files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(maskPath.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        // A FIFO or a device (also behind a link) would block the ZIP or never end it.
        std::error_code typeError;
        // The test follows links, so a link to a regular file counts, while one whose target is
        // gone is skipped.
        if (!it->is_regular_file(typeError)) continue;
        if (WildcardMatch(pattern, FromPath(it->path().filename()))) files << FromPath(it->path());
    }
    // A directory is listed in no particular order; sorting gives the entries a stable one.
    // Capitals sort before small letters.
    std::sort(files.begin(), files.end());
    return files;
}

bool ZipFiles(const QString& mask, const QString& zipPath, const ZipProgress& progress) {
    QStringList files;
    try {
        files = MatchingFiles(mask);
    } catch (const std::exception& error) {
        LogMessage(QStringLiteral("Zip %1 to %2 failed. %3").arg(mask, zipPath, QString::fromStdString(error.what())),
                   true);
        throw;
    }
    // Called outside the try block, because ZipFileList logs its own failures and they would
    // otherwise be logged twice.
    return ZipFileList(files, mask, zipPath, progress);
}

bool ZipFileList(const QStringList& files, const QString& what, const QString& zipPath, const ZipProgress& progress) {
    if (files.isEmpty()) return false;
    try {
        WriteVerifiedZip(files, zipPath, progress);
    } catch (const std::exception& error) {
        LogMessage(QStringLiteral("Zip %1 to %2 failed. %3").arg(what, zipPath, QString::fromStdString(error.what())),
                   true);
        throw;
    }
    LogMessage(QStringLiteral("Backup %1 to %2 complete.").arg(what, zipPath));
    return true;
}

}  // namespace vantrel
