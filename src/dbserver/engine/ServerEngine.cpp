/*
 * Serves clients through a tree of handles: a client owns sessions, a session databases, a
 * database cursors, and removing one removes what lies below it. A call first checks that the
 * handle belongs to the calling client. Cursor work then runs under the lock of the cursor's
 * table, while mutex_ guards only the handle maps and their sets. mutex_ is released before a
 * table's lock is taken, so long work on one table does not hold up calls that only need the maps.
 * Files are opened, closed and reserved through tables_, and rebuilds go to packs_.
 */
#include "ServerEngine.h"

#include "storage/Cursor.h"
#include "storage/Journal.h"
#include "storage/StorageError.h"
#include "storage/TableOps.h"

#include "platform/Clock.h"
#include "platform/SystemInfo.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace vantrel::db {

// The client's entry in clients_ keeps the numbers of its sessions, so that ClientRemove can take
// down everything the client opened.
struct TffServerEngine::ClientState {
    std::string name;
    std::set<SessionId> sessions;
};

struct TffServerEngine::SessionState {
    ClientId client;
    std::set<DatabaseId> databases;
};

// The folder is settled when the database is opened. A later change to the alias does not move a
// database that is already open.
struct TffServerEngine::DatabaseState {
    ClientId client;
    SessionId session;
    std::filesystem::path folder;
    std::set<CursorId> cursors;
};

// Held by shared pointer: a call that is using the cursor keeps this state, and with it the lease
// on the table, alive even if another call closes the cursor meanwhile.
struct TffServerEngine::CursorState {
    ClientId client;
    DatabaseId database;
    CursorAccess access = CursorAccess::ReadWrite;
    RowFilter filter;  // guarded by the table's lock, like the cursor
    std::unique_ptr<TableLease> lease;
    std::unique_ptr<storage::Cursor> cursor;  // after the lease, so it goes first

    // Needs the lease to be set. CursorOpen sets it before the state gets a handle.
    OpenTable& open() const { return **lease; }
};

namespace {

// Every failure leaves the engine as an EngineError; storage and file errors keep their text.
template <typename Work>
auto Translated(Work work) -> decltype(work()) {
    // The order of the handlers matters, since all three types derive from std::exception. An
    // EngineError passes first and keeps its code; work that wants another code than Failed for a
    // storage error must therefore throw its own EngineError inside.
    try {
        return work();
    } catch (const EngineError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw EngineError(ErrorCode::Failed, "The server ran out of memory.");
    } catch (const std::exception& error) {
        throw EngineError(ErrorCode::Failed, error.what());
    }
}

// Values are placed by field number, so row[i] belongs to field i. Callers hold the table's lock.
Row RowOf(storage::Table& table, RefNum ref) {
    const storage::RecordBuffer record = table.Read(ref);
    const storage::Dictionary& dictionary = table.dictionary();
    Row row;
    row.reserve(dictionary.fieldCount());
    for (std::size_t i = 0; i < dictionary.fieldCount(); ++i) {
        // Null is tested before the BLOB type, so a null BLOB stays null and can be told from an
        // empty one, which gives length 0.
        if (record.IsNull(i)) row.emplace_back();
        else if (storage::IsBlobType(dictionary.field(i).type)) row.emplace_back(static_cast<std::int64_t>(table.BlobLength(ref, i)));
        else row.push_back(record.Get(i));
    }
    return row;
}

Position PositionOf(storage::Cursor& cursor) {
    if (!cursor.valid()) return {};
    const RefNum ref = cursor.ref();
    return {true, ref, RowOf(cursor.table(), ref)};
}

// An estimate used to limit a batch: 9 bytes for each value plus the bytes of a text. An integer
// beside a five-byte text counts 9 + 14 = 23.
std::size_t RowBytes(const Row& row) {
    std::size_t bytes = 0;
    for (const FieldValue& value : row)
        bytes += 9 + (std::holds_alternative<std::string>(value) ? std::get<std::string>(value).size() : 0);
    return bytes;
}

// The most of a memo's text that a filter searches.
constexpr std::uint64_t kMaxFilteredMemoBytes = 1u << 20;

// Relies on CursorSetFilter having validated the field numbers. The record is read once for all
// conditions, and not at all when there is no filter.
bool Passes(const RowFilter& filter, storage::Table& table, RefNum ref) {
    if (filter.empty()) return true;
    const storage::RecordBuffer record = table.Read(ref);
    for (const FieldCondition& condition : filter) {
        // Stays null when the field is null, and Meets then refuses it.
        FieldValue value;
        if (!record.IsNull(condition.field)) {
            if (storage::IsBlobType(table.dictionary().field(condition.field).type)) {
                // Only the start of the memo is read, up to the limit, so a text that occurs
                // further on is not found.
                const auto bytes = table.ReadBlob(ref, condition.field, 0, kMaxFilteredMemoBytes);
                value = std::string(bytes.begin(), bytes.end());
            } else {
                value = record.Get(condition.field);
            }
        }
        if (!Meets(condition, value)) return false;
    }
    return true;
}

void RefuseReadOnly(CursorAccess access) {
    if (access == CursorAccess::ReadOnly)
        throw EngineError(ErrorCode::InvalidArgument, "The table was opened read only: its records cannot be changed.");
}

// Compares in lower case, leading dot included, so kExtension has to be written that way.
bool HasTableExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return extension == storage::Table::kExtension;
}

// Names that differ only in the case of ASCII letters count as equal here, so a sort may leave
// them in either order.
bool LessWithoutCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

// Runs work on a cursor and its table under the table's lock.
template <typename Work>
decltype(auto) TffServerEngine::OnCursor(ClientId client, CursorId cursor, Work work) {
    // The shared pointer is declared before the lock and so outlives it: the mutex belongs to the
    // open table, which this state keeps alive until the lock is released.
    const auto state = CursorOf(client, cursor);
    std::lock_guard lock(state->open().mutex);
    return Translated([&] { return work(*state->cursor, *state->open().table); });
}

namespace {

// Each table's cache limit is an eighth of the configured memory and at least 1 MiB: 256 MB gives
// 32 MiB, while 4 MB would give half a MiB and is raised to 1.
storage::TableOptions TableOptionsFor(const EngineConfig& config) {
    storage::TableOptions options;
    // A few busy tables fit the budget at once; idle ones only hold what they last read.
    options.cacheLimitBytes = std::max<std::size_t>(1u << 20, static_cast<std::size_t>(config.memoryMaxMB << 20) / 8);
    return options;
}

}  // namespace

// Members are built from earlier ones: config_ gives tableOptions_, that gives tables_, and packs_
// refers to tables_. The class must declare them in this order, since C++ initialises members in
// declaration order whatever this list says.
TffServerEngine::TffServerEngine(EngineConfig config)
    : config_(std::move(config)),
      tableOptions_(TableOptionsFor(config_)),
      aliases_(config_.aliasFile),
      tables_(tableOptions_),
      startedAt_(platform::Now()),
      packs_(tables_) {}

// Destroying packs_ waits for running rebuilds, which still give their reservations back to
// tables_. For this too packs_ has to be declared after tables_.
TffServerEngine::~TffServerEngine() = default;

// ---- clients and sessions -------------------------------------------------------------------

ClientId TffServerEngine::ClientAdd(const std::string& clientName, std::uint32_t) {
    std::lock_guard lock(mutex_);
    // Clients, sessions, databases and cursors draw their numbers from one counter, so a handle
    // passed as the wrong kind finds nothing.
    const ClientId id = ++lastId_;
    clients_[id] = std::make_shared<ClientState>(ClientState{clientName, {}});
    return id;
}

bool TffServerEngine::ClientConnected(ClientId client) {
    std::lock_guard lock(mutex_);
    return clients_.count(client) != 0;
}

void TffServerEngine::ClientRemove(ClientId client) {
    std::lock_guard lock(mutex_);
    const auto found = clients_.find(client);
    // An unknown client is passed over without an error, so removing one twice does no harm.
    if (found == clients_.end()) return;
    // RemoveSessionLocked leaves the client's own set alone, so this loop does not lose its place.
    for (SessionId session : found->second->sessions) RemoveSessionLocked(session);
    clients_.erase(found);
}

SessionId TffServerEngine::SessionAdd(ClientId client, std::uint32_t) {
    std::lock_guard lock(mutex_);
    const auto found = clients_.find(client);
    if (found == clients_.end()) throw EngineError(ErrorCode::InvalidArgument, "The client is not connected.");
    const SessionId id = ++lastId_;
    sessions_[id] = std::make_shared<SessionState>(SessionState{client, {}});
    found->second->sessions.insert(id);
    return id;
}

void TffServerEngine::SessionRemove(ClientId client, SessionId session) {
    // Called for its check alone. The lock is released between this check and the removal, and
    // both steps below accept a session that has gone in the meantime.
    SessionOf(client, session);
    std::lock_guard lock(mutex_);
    const auto owner = clients_.find(client);
    if (owner != clients_.end()) owner->second->sessions.erase(session);
    RemoveSessionLocked(session);
}

// The caller holds mutex_ and takes the number out of the client's set where the client itself
// stays.
void TffServerEngine::RemoveSessionLocked(SessionId session) {
    const auto found = sessions_.find(session);
    if (found == sessions_.end()) return;
    for (DatabaseId database : found->second->databases) RemoveDatabaseLocked(database);
    sessions_.erase(found);
}

// The caller holds mutex_ here too. Cursors still open on the database are closed with it.
void TffServerEngine::RemoveDatabaseLocked(DatabaseId database) {
    const auto found = databases_.find(database);
    if (found == databases_.end()) return;
    // A dropped cursor gives back its lease, which takes the lock inside tables_ while mutex_ is
    // held. Code in OpenTables must therefore not call back into the engine.
    for (CursorId cursor : found->second->cursors) cursors_.erase(cursor);
    databases_.erase(found);
}

// ---- handle checks --------------------------------------------------------------------------
// A handle that does not exist and one of another client get the same answer, so a client
// learns nothing of the others.

void TffServerEngine::CheckClient(ClientId client) {
    std::lock_guard lock(mutex_);
    if (clients_.count(client) == 0) throw EngineError(ErrorCode::InvalidArgument, "The client is not connected.");
}

// The returned state stays readable after the lock is released, but the session may be removed at
// once. A caller that adds something to it has to look it up again under the lock, as DatabaseOpen
// does.
std::shared_ptr<TffServerEngine::SessionState> TffServerEngine::SessionOf(ClientId client, SessionId session) {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(session);
    if (found == sessions_.end() || found->second->client != client)
        throw EngineError(ErrorCode::InvalidArgument, "Session " + std::to_string(session) + " is not open.");
    return found->second;
}

std::shared_ptr<TffServerEngine::DatabaseState> TffServerEngine::DatabaseOf(ClientId client, DatabaseId database) {
    std::lock_guard lock(mutex_);
    const auto found = databases_.find(database);
    if (found == databases_.end() || found->second->client != client)
        throw EngineError(ErrorCode::InvalidArgument, "Database " + std::to_string(database) + " is not open.");
    return found->second;
}

std::shared_ptr<TffServerEngine::CursorState> TffServerEngine::CursorOf(ClientId client, CursorId cursor) {
    std::lock_guard lock(mutex_);
    const auto found = cursors_.find(cursor);
    if (found == cursors_.end() || found->second->client != client)
        throw EngineError(ErrorCode::InvalidArgument, "Cursor " + std::to_string(cursor) + " is not open.");
    return found->second;
}

// ---- server facts ---------------------------------------------------------------------------

double TffServerEngine::ServerDateTime(ClientId client) {
    CheckClient(client);
    return platform::Now();
}

ServerStatistics TffServerEngine::Statistics(ClientId client) {
    CheckClient(client);
    ServerStatistics statistics;
    statistics.state = shuttingDown_ ? "Shutting down" : "Started";
    {
        // Locked only for the four sizes, which belong to one moment. The figures below are read
        // afterwards and may be slightly newer.
        std::lock_guard lock(mutex_);
        statistics.clients = static_cast<std::uint32_t>(clients_.size());
        statistics.sessions = static_cast<std::uint32_t>(sessions_.size());
        statistics.databases = static_cast<std::uint32_t>(databases_.size());
        statistics.openCursors = static_cast<std::uint32_t>(cursors_.size());
    }
    statistics.openTables = tables_.openCount();
    statistics.memoryUsedMB = platform::ResidentMemoryBytes() >> 20;
    statistics.memoryMaxMB = config_.memoryMaxMB;
    const double seconds = (platform::Now() - startedAt_) * platform::kSecondsPerDay;
    // If the system clock was set back past the start time the difference is negative, and
    // converting that to an unsigned number is undefined, so it reads as 0.
    statistics.upTimeSeconds = seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
    return statistics;
}

TransportStatistics TffServerEngine::TransportStats(ClientId client, std::uint32_t commandHandler, std::uint32_t transport) {
    CheckClient(client);
    if (commandHandler != 0 || transport != 0)
        throw EngineError(ErrorCode::NotFound, "The server has one command handler and one transport (0, 0).");
    return {messages_.load()};
}

// ---- aliases and folders --------------------------------------------------------------------

bool TffServerEngine::AliasExists(ClientId client, const std::string& alias) {
    CheckClient(client);
    return aliases_.Exists(alias);
}

std::string TffServerEngine::AliasPath(ClientId client, const std::string& alias) {
    CheckClient(client);
    return aliases_.PathOf(alias);
}

void TffServerEngine::AliasAdd(ClientId client, const std::string& alias, const std::string& path) {
    CheckClient(client);
    // Failures of the alias store reach the client as EngineErrors, with their text kept.
    Translated([&] { aliases_.Add(alias, path); });
}

void TffServerEngine::AliasModify(ClientId client, const std::string& alias, const std::string& newName,
                                  const std::string& newPath) {
    CheckClient(client);
    Translated([&] { aliases_.Modify(alias, newName, newPath); });
}

std::vector<AliasInfo> TffServerEngine::AliasList(ClientId client) {
    CheckClient(client);
    return aliases_.List();
}

// An alias name, or else an absolute folder path (a database opened straight on a folder) that
// lies in an alias's folder or below it: the server works with more rights than its clients, so
// a client never chooses a folder outside the ones the installation keeps its data in.
std::filesystem::path TffServerEngine::FolderOf(const std::string& aliasOrPath) {
    // An alias is tried before a path. A usable name that is neither an alias nor an absolute path
    // is reported as a missing alias; everything else goes through the folder check.
    if (IsUsableAliasName(aliasOrPath)) {
        if (auto path = aliases_.Find(aliasOrPath)) return FolderFromClient(*path);
        if (!std::filesystem::path(aliasOrPath).is_absolute())
            throw EngineError(ErrorCode::NotFound, "Alias " + aliasOrPath + " does not exist.");
    }
    return FolderBelowAnAlias(FolderFromClient(aliasOrPath));
}

// Compared with links and ".." resolved, and returned so, so that the folder checked is the
// folder used.
std::filesystem::path TffServerEngine::FolderBelowAnAlias(const std::filesystem::path& folder) {
    std::error_code error;
    // The weak form also accepts a path whose last parts do not exist, so a missing folder below
    // an alias gets past this step and is reported as missing by the caller.
    const auto resolved = std::filesystem::weakly_canonical(folder, error);
    if (!error) {
        for (const AliasInfo& alias : aliases_.List()) {
            const auto base = std::filesystem::weakly_canonical(std::filesystem::path(alias.path), error);
            // An alias whose own folder cannot be resolved is passed over and does not spoil the
            // search. The next successful call clears the error.
            if (error) continue;
            const auto relative = resolved.lexically_relative(base);
            // The comparison goes by whole path components. With base /data/a, the folder
            // /data/a/b gives "b" and /data/a itself gives ".", but /data/ab gives "../ab" and is
            // refused. An empty result means that no relative path exists, as between different
            // roots.
            if (!relative.empty() && *relative.begin() != "..") return resolved;
        }
    }
    throw EngineError(ErrorCode::InvalidArgument, "Folder " + folder.string() +
                                                      " is not an alias's folder or below one; databases are opened only "
                                                      "where the installation keeps its data.");
}

std::vector<std::string> TffServerEngine::TableNames(ClientId client, const std::string& aliasOrPath) {
    CheckClient(client);
    const std::filesystem::path folder = FolderOf(aliasOrPath);
    return Translated([&] {
        if (!std::filesystem::is_directory(folder))
            throw EngineError(ErrorCode::NotFound, "Folder " + folder.string() + " does not exist.");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file() && HasTableExtension(entry.path())) names.push_back(entry.path().stem().string());
        // A directory is listed in no particular order, so the names are sorted to give clients a
        // stable list.
        std::sort(names.begin(), names.end(), LessWithoutCase);
        return names;
    });
}

// ---- databases and tables -------------------------------------------------------------------

DatabaseId TffServerEngine::DatabaseOpen(ClientId client, SessionId session, const std::string& aliasOrPath) {
    SessionOf(client, session);
    const std::filesystem::path folder = FolderOf(aliasOrPath);
    if (!std::filesystem::is_directory(folder))
        throw EngineError(ErrorCode::NotFound, "Folder " + folder.string() + " does not exist.");
    std::lock_guard lock(mutex_);
    // The folder was examined without the lock, and the session may have been removed meanwhile. A
    // database added then would have no session to close it.
    const auto owner = sessions_.find(session);
    if (owner == sessions_.end()) throw EngineError(ErrorCode::InvalidArgument, "Session " + std::to_string(session) + " is not open.");
    const DatabaseId id = ++lastId_;
    databases_[id] = std::make_shared<DatabaseState>(DatabaseState{client, session, folder, {}});
    owner->second->databases.insert(id);
    return id;
}

void TffServerEngine::DatabaseClose(ClientId client, DatabaseId database) {
    const auto state = DatabaseOf(client, database);
    std::lock_guard lock(mutex_);
    const auto owner = sessions_.find(state->session);
    if (owner != sessions_.end()) owner->second->databases.erase(database);
    RemoveDatabaseLocked(database);
}

// A table name that storage refuses is the client's mistake, so it is reported as InvalidArgument
// and not as a failed operation.
std::filesystem::path TffServerEngine::TablePathIn(const DatabaseState& database, const std::string& table) {
    try {
        return storage::TableFilePath(database.folder, table);
    } catch (const storage::StorageError& error) {
        throw EngineError(ErrorCode::InvalidArgument, error.what());
    }
}

void TffServerEngine::TableCreate(ClientId client, DatabaseId database, const std::string& table,
                                  const TableDefinition& definition, bool overwrite) {
    const auto state = DatabaseOf(client, database);
    const std::filesystem::path path = TablePathIn(*state, table);
    Translated([&] {
        if (!overwrite && std::filesystem::exists(path))
            throw EngineError(ErrorCode::InvalidArgument, "Table " + table + " already exists.");
        // Closes the table if it is open but idle, refuses if a cursor has it, and keeps others
        // from opening the file until the new one is complete.
        const auto reservation = tables_.Reserve(path);
        std::filesystem::remove(path);
        // The old table's journal must not stay beside the new file. Both removals accept a file
        // that does not exist, so a new table takes the same path.
        std::filesystem::remove(storage::Journal::PathFor(path));
        storage::Table::Create(path, definition.dictionary, definition.blockSize, storage::kDefaultOutputVersion, tableOptions_);
    });
}

TaskId TffServerEngine::TablePack(ClientId client, DatabaseId database, const std::string& table) {
    const auto state = DatabaseOf(client, database);
    const std::filesystem::path path = TablePathIn(*state, table);
    // A missing table or one in use is refused in this call. Whatever goes wrong later shows only
    // in the task's status.
    return Translated([&] { return packs_.Start(path, tableOptions_.cacheLimitBytes); });
}

TaskStatus TffServerEngine::TaskStatusOf(ClientId client, TaskId task) {
    CheckClient(client);
    // A number that is not known is answered with the state Unknown, not with an error.
    return packs_.StatusOf(task);
}

void TffServerEngine::CloseInactiveTables(ClientId client, SessionId session) {
    SessionOf(client, session);
    // The session is only checked. Idle tables are closed for the whole engine, not just those
    // this session used.
    tables_.CloseUnused();
}

// ---- cursors --------------------------------------------------------------------------------

CursorId TffServerEngine::CursorOpen(ClientId client, DatabaseId database, const std::string& table, const std::string& index,
                                     CursorAccess access) {
    const auto owner = DatabaseOf(client, database);
    const std::filesystem::path path = TablePathIn(*owner, table);
    if (!std::filesystem::exists(path))
        throw EngineError(ErrorCode::NotFound, "Table " + table + " does not exist in " + owner->folder.string() + ".");
    // The state is completed before it gets a handle, so no other call can see a cursor that is
    // half set up.
    auto state = std::make_shared<CursorState>();
    state->client = client;
    state->database = database;
    state->access = access;
    Translated([&] {
        // Stored in the state at once: if a later step throws, destroying the state gives the
        // lease back.
        state->lease = tables_.Acquire(path);
        std::lock_guard lock(state->open().mutex);
        storage::Table& opened = *state->open().table;
        // Without an index name the cursor runs on index 0.
        if (index.empty()) {
            state->cursor = std::make_unique<storage::Cursor>(opened, std::size_t{0});
        } else {
            const int number = opened.dictionary().FindIndex(index);
            if (number < 0) throw EngineError(ErrorCode::NotFound, "Table " + table + " has no index " + index + ".");
            state->cursor = std::make_unique<storage::Cursor>(opened, static_cast<std::size_t>(number));
        }
        state->cursor->First();
    });
    std::lock_guard lock(mutex_);
    // The table was opened without mutex_, so the database may have been closed meanwhile. The
    // cursor is then dropped with its lease and gets no handle.
    const auto stillOpen = databases_.find(database);
    if (stillOpen == databases_.end()) throw EngineError(ErrorCode::InvalidArgument, "Database " + std::to_string(database) + " is not open.");
    const CursorId id = ++lastId_;
    cursors_[id] = std::move(state);
    stillOpen->second->cursors.insert(id);
    return id;
}

void TffServerEngine::CursorClose(ClientId client, CursorId cursor) {
    // Declared before the lock, so it is destroyed after mutex_ is released. The cursor and its
    // lease then go without holding up other clients.
    const auto state = CursorOf(client, cursor);
    std::lock_guard lock(mutex_);
    const auto owner = databases_.find(state->database);
    if (owner != databases_.end()) owner->second->cursors.erase(cursor);
    cursors_.erase(cursor);
}

TableDefinition TffServerEngine::CursorDefinition(ClientId client, CursorId cursor) {
    return OnCursor(client, cursor, [](storage::Cursor&, storage::Table& table) {
        // The dictionary is copied, so the client's result does not refer to the table once the
        // lock is gone.
        return TableDefinition{table.dictionary(), table.blockSize()};
    });
}

Position TffServerEngine::CursorSetRange(ClientId client, CursorId cursor, const std::optional<Row>& low,
                                         const std::optional<Row>& high) {
    return OnCursor(client, cursor, [&](storage::Cursor& c, storage::Table&) {
        try {
            c.SetRange(low, high);
        } catch (const storage::StorageError& error) {
            // Bounds that storage refuses are the client's mistake. Left to OnCursor, the error
            // would go out as Failed.
            throw EngineError(ErrorCode::InvalidArgument, error.what());
        }
        c.First();
        return PositionOf(c);
    });
}

Position TffServerEngine::CursorCancelRange(ClientId client, CursorId cursor) {
    return OnCursor(client, cursor, [](storage::Cursor& c, storage::Table&) {
        // Removes the range only; a filter set on the cursor stays.
        c.ClearRange();
        c.First();
        return PositionOf(c);
    });
}

Position TffServerEngine::CursorMoveTo(ClientId client, CursorId cursor, CursorMove move) {
    // A step past either end reports no record but leaves the cursor on the last one it had,
    // so that stepping back returns to it.
    return OnCursor(client, cursor, [move](storage::Cursor& c, storage::Table&) {
        const std::optional<RefNum> before = c.valid() ? std::optional<RefNum>(c.ref()) : std::nullopt;
        bool moved = false;
        switch (move) {
            case CursorMove::First: moved = c.First(); break;
            case CursorMove::Last: moved = c.Last(); break;
            case CursorMove::Next: moved = c.Next(); break;
            case CursorMove::Prior: moved = c.Prev(); break;
        }
        if (moved) return PositionOf(c);
        if (before) c.GoTo(*before);
        // The answer names no record although the cursor is back on one, so CursorCurrent called
        // after this reports that record again.
        return Position{};
    });
}

Position TffServerEngine::CursorCurrent(ClientId client, CursorId cursor) {
    return OnCursor(client, cursor, [](storage::Cursor& c, storage::Table&) {
        // A cursor holds no claim on its record, so another cursor may have deleted it. The client
        // then gets the record that follows, or an invalid position if the cursor is left on none.
        if (c.valid() && !c.table().IsActiveRecord(c.ref())) c.Next();  // deleted under us
        return PositionOf(c);
    });
}

Position TffServerEngine::CursorLocate(ClientId client, CursorId cursor, const std::string& field, const FieldValue& value) {
    return OnCursor(client, cursor, [&](storage::Cursor& c, storage::Table& table) {
        const int number = table.dictionary().FindField(field);
        if (number < 0) throw EngineError(ErrorCode::NotFound, "Field " + field + " does not exist.");
        // Remembered because the search moves the cursor. A search without a match then leaves the
        // client where it was.
        const std::optional<RefNum> before = c.valid() ? std::optional<RefNum>(c.ref()) : std::nullopt;
        bool found = false;
        try {
            found = c.Locate(static_cast<std::size_t>(number), value);
        } catch (const storage::StorageError& error) {
            throw EngineError(ErrorCode::InvalidArgument, error.what());
        }
        if (found) return PositionOf(c);
        if (before) c.GoTo(*before);
        return Position{};
    });
}

std::uint64_t TffServerEngine::CursorRecordCount(ClientId client, CursorId cursor) {
    // Fetched for its filter, which is read only inside OnCursor, under the table's lock.
    const auto state = CursorOf(client, cursor);
    return OnCursor(client, cursor, [&](storage::Cursor& c, storage::Table& table) {
        const std::optional<RefNum> before = c.valid() ? std::optional<RefNum>(c.ref()) : std::nullopt;
        std::uint64_t count = 0;
        if (state->filter.empty()) {
            count = c.Count();
        } else {
            // With a filter the count has to read each record in the range, so it costs as much as
            // a full pass and holds the table's lock throughout.
            for (bool on = c.First(); on; on = c.Next())
                if (Passes(state->filter, table, c.ref())) ++count;
        }
        if (before) c.GoTo(*before);
        return count;
    });
}

RecordBatch TffServerEngine::CursorReadBatch(ClientId client, CursorId cursor, const BatchRequest& request) {
    // A request for 0 records still gets one, so a client that reads batch after batch makes
    // progress.
    const std::uint32_t count = std::clamp<std::uint32_t>(request.count, 1, kMaxBatchRecords);
    const auto state = CursorOf(client, cursor);
    return OnCursor(client, cursor, [&](storage::Cursor& c, storage::Table& table) {
        // Checked before the cursor moves, so a refused request leaves it in place.
        for (std::uint32_t field : request.blobFields)
            if (field >= table.dictionary().fieldCount() || !storage::IsBlobType(table.dictionary().field(field).type))
                throw EngineError(ErrorCode::InvalidArgument, "Field " + std::to_string(field) + " is not a BLOB field.");
        const auto step = [&] { return request.forward ? c.Next() : c.Prev(); };
        // Onto the next record that passes the filter, starting with the one under the cursor.
        const auto passing = [&](bool on) {
            while (on && !Passes(state->filter, table, c.ref())) on = step();
            return on;
        };
        bool on = false;
        // The record named by `from` was delivered earlier, so reading starts one step past it in
        // the chosen direction. Without it the batch starts at an end of the range, not at the
        // cursor's present place.
        if (!request.from) on = request.forward ? c.First() : c.Last();
        else if (c.GoTo(*request.from)) on = step();
        else throw EngineError(ErrorCode::NotFound, "The record to read on from no longer exists.");
        on = passing(on);
        // Only records that pass the filter count as skipped. If A, B, C and D pass and skip is 2,
        // the batch begins with C.
        for (std::uint64_t skipped = 0; on && skipped < request.skip; ++skipped) on = passing(step());
        RecordBatch batch;
        std::size_t bytes = 0;
        while (on) {
            batch.refs.push_back(c.ref());
            batch.rows.push_back(RowOf(table, c.ref()));
            bytes += RowBytes(batch.rows.back());
            if (!request.blobFields.empty()) {
                // One entry per row, so blobs[i] belongs to rows[i]. When no BLOB field is
                // requested the list stays empty.
                auto& contents = batch.blobs.emplace_back();
                for (std::uint32_t field : request.blobFields) {
                    // Null and empty BLOBs both give no bytes here. The row tells them apart: it
                    // holds null for one and length 0 for the other.
                    contents.push_back(storage::IsNull(batch.rows.back()[field])
                                           ? std::vector<std::uint8_t>{}
                                           : table.ReadBlob(c.ref(), field, 0, std::min(request.blobLimit, kMaxBlobSlice)));
                    bytes += contents.back().size();
                }
            }
            // Tested after the record is added, so a record larger than the byte limit still goes
            // out, alone if it is the first. The limit can be exceeded by one record.
            if (batch.rows.size() >= count || bytes >= kMaxBatchBytes) break;
            on = passing(step());
        }
        // A batch that fills up on the very last record does not report the end: with three
        // records and a count of 3 the end is still unknown. The next request, from the third
        // record, returns no rows and reports it.
        batch.reachedEnd = !on;
        // Running off the end leaves the cursor on no record, so it is put back on the last one
        // delivered, where a batch that filled up stops anyway.
        if (!on && !batch.refs.empty()) c.GoTo(batch.refs.back());
        return batch;
    });
}

void TffServerEngine::CursorSetFilter(ClientId client, CursorId cursor, const RowFilter& filter) {
    const auto state = CursorOf(client, cursor);
    OnCursor(client, cursor, [&](storage::Cursor&, storage::Table& table) {
        try {
            // Validated before it is stored, so a bad filter leaves the old one in force and
            // Passes can use the field numbers unchecked.
            ValidateFilter(filter, table.dictionary());
        } catch (const std::invalid_argument& error) {
            throw EngineError(ErrorCode::InvalidArgument, error.what());
        }
        // Counting and batch reads apply the filter. Single moves, searches, copies and deletes
        // here do not consult it. The cursor stays where it is.
        state->filter = filter;
    });
}

std::vector<std::uint8_t> TffServerEngine::CursorReadBlob(ClientId client, CursorId cursor, std::uint32_t field,
                                                          std::uint64_t offset, std::uint32_t length) {
    return OnCursor(client, cursor, [&](storage::Cursor& c, storage::Table& table) {
        if (!c.valid()) throw EngineError(ErrorCode::InvalidArgument, "The cursor is not on a record.");
        if (field >= table.dictionary().fieldCount() || !storage::IsBlobType(table.dictionary().field(field).type))
            throw EngineError(ErrorCode::InvalidArgument, "Field " + std::to_string(field) + " is not a BLOB field.");
        // Reads from the record under the cursor and returns at most kMaxBlobSlice bytes. A client
        // fetches a longer BLOB in several calls, raising the offset by what it received.
        return table.ReadBlob(c.ref(), field, offset, std::min(length, kMaxBlobSlice));
    });
}

std::uint64_t TffServerEngine::CopyRecords(ClientId client, CursorId source, CursorId target, const EngineProgress& progress) {
    const auto from = CursorOf(client, source);
    const auto to = CursorOf(client, target);
    // Compares the open tables, not the cursors, because two cursors on one file share one
    // OpenTable. Locking its mutex twice below would be undefined.
    if (&from->open() == &to->open()) throw EngineError(ErrorCode::InvalidArgument, "A table cannot be copied into itself.");
    // Only the target is changed, so a read-only cursor may serve as the source.
    RefuseReadOnly(to->access);
    // Takes both locks without risk of deadlock, even when another client copies between the same
    // tables in the other direction.
    std::scoped_lock lock(from->open().mutex, to->open().mutex);
    return Translated([&] {
        return storage::CopyRecords(*from->cursor, *to->open().table, [&](std::uint64_t done, std::uint64_t) {
            // Runs while both tables are locked, so the callback must not use a cursor on either
            // of them. An empty callback is allowed.
            if (progress) progress(done);
        });
    });
}

std::uint64_t TffServerEngine::DeleteRange(ClientId client, CursorId cursor, const EngineProgress& progress) {
    // Refused before the table's lock is taken. The access is fixed when the cursor is opened, so
    // it can be read without that lock.
    RefuseReadOnly(CursorOf(client, cursor)->access);
    return OnCursor(client, cursor, [&](storage::Cursor& c, storage::Table&) {
        return storage::DeleteRange(c, [&](std::uint64_t done, std::uint64_t) {
            // Called under the table's lock, so the same rule holds for this callback as in
            // CopyRecords.
            if (progress) progress(done);
        });
    });
}

}  // namespace vantrel::db
