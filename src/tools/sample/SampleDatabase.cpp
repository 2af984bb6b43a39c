/*
 * Builds the sample database by making up staff and their working history in memory and writing
 * them out table by table. WriteSampleDatabase checks the options, clears the folder's sample
 * tables and hands over to WriteTables, which generates the data and passes each table a function
 * that fills it. The order of writing is fixed, because the log names Ids that the times table
 * gave out and the company record continues from the last of them. The names of the tables begun
 * are shared through `created`, so that a failure can be cleaned up.
 */
#include "SampleDatabase.h"

#include "SampleCalendar.h"
#include "SampleHistory.h"
#include "SampleRandom.h"
#include "SampleStaff.h"
#include "SampleTables.h"
#include "Scramble.h"
#include "storage/Format.h"
#include "storage/Journal.h"
#include "storage/StorageError.h"
#include "storage/Table.h"

#include <functional>
#include <map>
#include <random>
#include <stdexcept>

namespace vantrel::sample {
namespace {

using storage::BlobValues;
using storage::RecordBuffer;
using storage::Table;

// Staff, history and company each draw from a generator of their own, so an extra draw in one does
// not shift the values of the others. Changing a seed changes the data written for the same
// options.
constexpr std::uint32_t kStaffSeed = 20210;
constexpr std::uint32_t kHistorySeed = 20211;
constexpr std::uint32_t kCompanySeed = 20212;

struct Location {
    const char* name;
    const char* address;
    const char* city;
    const char* phone;
    const char* authName;  // null: no cloud account
    bool current;
};

// FillLocations numbers these rows from 1 in this order, so a row put in the middle renumbers
// those after it. Just one row is marked current.
constexpr Location kLocations[] = {
    {"Main Street", "100 Main Street", "Springfield", "555-0100", "mainstreet", true},
    {"Riverside Plant", "2 River Road", "Springfield", "555-0142", "riverside", false},
    {"North Warehouse", "77 Industrial Way", "Shelbyville", "555-0187", nullptr, false},
};

// Runs before the folder is touched, so an option refused here leaves existing tables as they
// were.
void Validate(const SampleOptions& o) {
    if (o.employees < 1 || o.employees > kMaxEmployees)
        throw std::invalid_argument("The number of employees must be from 1 to " + std::to_string(kMaxEmployees) + ".");
    if (o.years < 1 || o.years > kMaxYears)
        throw std::invalid_argument("The number of years must be from 1 to " + std::to_string(kMaxYears) + ".");
    if (!storage::IsValidBlockSize(o.blockSize))
        throw std::invalid_argument("The block size must be 4096, 8192, 16384, 32768 or 65536.");
    if (o.scrambleKey.empty()) throw std::invalid_argument("The key phrase of stored passwords is empty.");
}

// Random on every run: a file that paired a known password with its scrambled form would give
// the key phrase away, the scramble being an exclusive or.
std::string RandomPassword() {
    // Leaves out I, O, l, o, 0 and 1, which are easily misread. The 56 characters that remain are
    // followed by a terminating null, which the `- 1` below keeps out of the draw.
    static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    std::random_device device;
    std::string password;
    for (int i = 0; i < 12; ++i) password += kAlphabet[device() % (sizeof kAlphabet - 1)];
    return password;
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A new table filled in one transaction; returns its record count.
std::uint64_t WriteTable(const std::filesystem::path& path, const storage::Dictionary& dictionary,
                         std::uint32_t blockSize, const std::function<void(Table&)>& fill) {
    auto table = Table::Create(path, dictionary, blockSize);
    table->BeginTransaction();
    fill(*table);
    table->Commit();
    // Read after the commit, so the count covers everything that `fill` inserted.
    return table->recordCount();
}

void FillEmployees(Table& table, const std::vector<StaffMember>& staff) {
    using namespace employees;
    for (const StaffMember& m : staff) {
        RecordBuffer r(table.dictionary());
        r.Set(kNumber, std::int64_t{m.number});
        r.Set(kFirstName, m.firstName);
        r.Set(kLastName, m.lastName);
        r.Set(kDepartment, m.department);
        r.Set(kHireDate, static_cast<double>(m.hired));
        // The leave date and the active flag both come from `left`, so a record cannot be active
        // and have a leave date set here.
        if (m.left) r.Set(kLeaveDate, static_cast<double>(*m.left));
        r.Set(kActive, !m.left.has_value());
        r.Set(kPayRate, m.payRate);
        // Notes and picture travel beside the record, keyed by field index. A member without one
        // gets no entry in the map.
        BlobValues blobs;
        if (m.notes) blobs[kNotes] = Bytes(*m.notes);
        if (m.picture) blobs[kPicture] = *m.picture;
        table.Insert(r, blobs);
    }
}

// Returns the Id of the new record.
std::int64_t InsertShift(Table& table, const Shift& shift) {
    using namespace times;
    RecordBuffer r(table.dictionary());
    r.Set(kEmployee, std::int64_t{shift.employee});
    r.Set(kInDate, static_cast<double>(shift.day));
    // Dates and times are separate fields: the date is a whole day number and the time a fraction
    // of a day, so 08:00 is 28800 / 86400 = 0.3333.
    r.Set(kInTime, shift.inSecond / 86400.0);
    r.Set(kOutDate, static_cast<double>(shift.day));
    r.Set(kOutTime, shift.outSecond / 86400.0);
    r.Set(kHours, shift.Hours());
    if (shift.note) r.Set(kNote, *shift.note);
    table.Insert(r);
    // The Id is not set above. It is read back from the same buffer that went to Insert, so this
    // line has to stay after the insertion.
    return std::get<std::int64_t>(r.Get(kId));
}

// Keeps the order of `entries`, which WorkHistory::Log has already sorted by time.
void FillLog(Table& table, const std::vector<LogEntry>& entries) {
    using namespace changelog;
    for (const LogEntry& entry : entries) {
        RecordBuffer r(table.dictionary());
        r.Set(kUpdDate, entry.when);
        r.Set(kUser, entry.user);
        r.Set(kAction, entry.action);
        r.Set(kDetail, entry.detail);
        table.Insert(r);
    }
}

void FillLocations(Table& table, const std::string& scrambleKey) {
    using namespace locations;
    int number = 0;
    for (const Location& location : kLocations) {
        RecordBuffer r(table.dictionary());
        r.Set(kNumber, std::int64_t{++number});
        r.Set(kLocationName, std::string(location.name));
        r.Set(kAddress, std::string(location.address));
        r.Set(kCity, std::string(location.city));
        r.Set(kPhone, std::string(location.phone));
        r.Set(kCurrent, location.current);
        // A location without a cloud account gets neither name nor password. For the others only
        // the scrambled form is stored, and the plain password is dropped at once.
        if (location.authName != nullptr) {
            r.Set(kAuthName, std::string(location.authName));
            r.Set(kAuthPwd, ScramblePassword(RandomPassword(), scrambleKey));
        }
        table.Insert(r);
    }
}

void FillCompany(Table& table, int nextEmployee, std::int64_t nextTimeId, int lastDay) {
    using namespace company;
    SampleRandom random(kCompanySeed);
    RecordBuffer r(table.dictionary());
    // Six digits from a fixed seed, hence the same company number on every run.
    r.Set(kCompanyId, std::int64_t{random.Between(100000, 999999)});
    r.Set(kCompany, std::string("Vantrel Sample Company"));
    r.Set(kNextEmployee, std::int64_t{nextEmployee});
    r.Set(kNextTimeId, nextTimeId);
    r.Set(kCreated, lastDay + 1 + 7.0 / 24);  // 07:00 the morning after the history
    table.Insert(r);
}

// Removes the files of `names` in `folder`, with any journal beside them. A file that stays
// makes the table's creation fail, which reports it.
void RemoveTables(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    std::error_code ignored;
    for (const std::string& name : names) {
        const auto path = storage::TableFilePath(folder, name);
        std::filesystem::remove(path, ignored);
        std::filesystem::remove(storage::Journal::PathFor(path), ignored);
    }
}

// Makes the data and writes the five tables, returning the record counts by table name. The caller
// passes `created` in, so the list survives an exception thrown from here.
std::map<std::string, std::uint64_t> WriteTables(const std::filesystem::path& folder, const SampleOptions& o,
                                                 std::vector<std::string>& created) {
    const int firstDay = FirstDayOfYears(o.lastDay, o.years);
    const auto staff = MakeStaff(o.employees, firstDay, o.lastDay, kStaffSeed);
    std::map<std::string, std::uint64_t> counts;
    auto write = [&](const char* name, const storage::Dictionary& dictionary, const std::function<void(Table&)>& fill) {
        // Noted before the file is written, so that a table that fails halfway is also removed.
        created.push_back(name);
        counts[name] = WriteTable(storage::TableFilePath(folder, name), dictionary, o.blockSize, fill);
    };
    write(employees::kName, EmployeesDictionary(o.blockSize), [&](Table& t) { FillEmployees(t, staff); });
    // Keeps a reference to `staff`, which therefore has to live as long as `history`.
    WorkHistory history(staff, firstDay, o.lastDay, kHistorySeed);
    std::int64_t lastTimeId = 0;
    write(times::kName, TimesDictionary(o.blockSize), [&](Table& t) {
        // The assignment does two jobs: its value is the Id that Walk passes on to the log, and
        // `lastTimeId` is left holding the last one. Without any shift it stays 0 and the next Id
        // becomes 1.
        history.Walk([&](const Shift& shift) { return lastTimeId = InsertShift(t, shift); });
    });
    // Log has its entries only because the walk ran while the times table was being filled.
    write(changelog::kName, LogDictionary(o.blockSize), [&](Table& t) { FillLog(t, history.Log()); });
    write(locations::kName, LocationsDictionary(o.blockSize), [&](Table& t) { FillLocations(t, o.scrambleKey); });
    write(company::kName, CompanyDictionary(o.blockSize), [&](Table& t) {
        // Counts on staff numbers running from 1001 without gaps: 25 members take 1001 to 1025,
        // and the next is 1026.
        FillCompany(t, 1001 + static_cast<int>(staff.size()), lastTimeId + 1, o.lastDay);
    });
    return counts;
}

}  // namespace

// This order is the summary's and differs from the order of writing. The list is built on the
// first call, and the reference stays valid afterwards.
const std::vector<std::string>& SampleTableNames() {
    static const std::vector<std::string> names = {times::kName, changelog::kName, locations::kName, company::kName,
                                                   employees::kName};
    return names;
}

std::vector<std::filesystem::path> ExistingSampleTables(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> existing;
    for (const std::string& name : SampleTableNames()) {
        const auto path = storage::TableFilePath(folder, name);
        if (std::filesystem::exists(path)) existing.push_back(path);
    }
    return existing;
}

std::vector<TableSummary> WriteSampleDatabase(const std::filesystem::path& folder, const SampleOptions& options) {
    Validate(options);
    std::filesystem::create_directories(folder);
    const auto existing = ExistingSampleTables(folder);
    if (!existing.empty() && !options.replace)
        throw storage::StorageError("The folder already holds the table file " + existing.front().string() + ".");
    // Needed even when no table was found, since a journal can lie there without its table, and
    // the check above looks for table files only.
    RemoveTables(folder, SampleTableNames());
    std::vector<std::string> created;
    std::map<std::string, std::uint64_t> counts;
    try {
        counts = WriteTables(folder, options, created);
    } catch (...) {
        RemoveTables(folder, created);
        throw;
    }
    std::vector<TableSummary> summary;
    // `at` throws for a name that WriteTables did not write, so a table added to one of the two
    // lists has to be added to the other.
    for (const std::string& name : SampleTableNames()) summary.push_back({name, counts.at(name)});
    return summary;
}

}  // namespace vantrel::sample
