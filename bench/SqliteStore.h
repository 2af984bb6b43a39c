// SQLite as a benchmark store, through its C API: one database file for "times" (its copy goes
// to a second, attached file, as the engine's copy goes to a new table file) and one for
// "pictures". Journal mode stays the default (DELETE); synchronous=FULL matches the engine's
// fsync at commit; the page size and cache size follow the engine's block size and cache limit.
#pragma once

#include "Store.h"

struct sqlite3;

namespace vantrel::bench {

class SqliteStore final : public Store {
public:
    explicit SqliteStore(const StoreSettings& settings);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    void InsertTimes(const std::vector<TimeRecord>& records) override;
    ScanDigest ScanTimes(const std::optional<DayRange>& range) override;
    std::uint64_t CopyTimes() override;
    std::uint64_t DeleteTimes(DayRange range) override;
    void PackTimes() override;
    std::uint64_t TimesCount() override;
    std::uint64_t TimesFileBytes() override;

    void InsertPictures(const BlobSet& blobs) override;
    BlobDigest ReadPictures() override;
    std::uint64_t PicturesFileBytes() override;

    // The settings as SQLite reports them, for the report.
    std::string Describe();

private:
    sqlite3* OpenDatabase(const std::filesystem::path& path);

    StoreSettings settings_;
    std::filesystem::path timesPath_;
    std::filesystem::path picturesPath_;
    sqlite3* times_ = nullptr;
    sqlite3* pictures_ = nullptr;
};

}  // namespace vantrel::bench
