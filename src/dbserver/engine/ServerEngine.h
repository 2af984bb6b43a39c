// TffServerEngine: the database server engine on the table files of src/storage. The server
// program puts it behind its network front; the client components can also use it in process
// (the pack of the server monitor, with the server stopped).
//
// Clients own sessions, sessions own databases, databases own cursors; removing an owner closes
// what it owns. Thread-safe: each network connection calls from its own thread. Work on one
// table is serialised by that table's lock; the object maps have a lock of their own that is
// never held during table work, so statistics answer while a long copy runs.
#pragma once

#include "AliasTable.h"
#include "BaseServerEngine.h"
#include "OpenTables.h"
#include "PackTasks.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace vantrel::db {

struct EngineConfig {
    std::filesystem::path aliasFile;  // empty: aliases live in memory only
    std::uint64_t memoryMaxMB = 256;  // the block caches of open tables share this
};

class TffServerEngine : public TffBaseServerEngine {
public:
    explicit TffServerEngine(EngineConfig config = {});
    ~TffServerEngine() override;

    // The network front counts every message it handles (the transport statistics).
    void CountMessage() { ++messages_; }
    // From now on the state text says so; requests still run until the front closes them.
    void BeginShutdown() { shuttingDown_ = true; }

    ClientId ClientAdd(const std::string& clientName, std::uint32_t timeoutMs) override;
    void ClientRemove(ClientId client) override;
    bool ClientConnected(ClientId client) override;
    SessionId SessionAdd(ClientId client, std::uint32_t timeoutMs) override;
    void SessionRemove(ClientId client, SessionId session) override;

    double ServerDateTime(ClientId client) override;
    ServerStatistics Statistics(ClientId client) override;
    TransportStatistics TransportStats(ClientId client, std::uint32_t commandHandler, std::uint32_t transport) override;

    bool AliasExists(ClientId client, const std::string& alias) override;
    std::string AliasPath(ClientId client, const std::string& alias) override;
    void AliasAdd(ClientId client, const std::string& alias, const std::string& path) override;
    void AliasModify(ClientId client, const std::string& alias, const std::string& newName,
                     const std::string& newPath) override;
    std::vector<AliasInfo> AliasList(ClientId client) override;
    std::vector<std::string> TableNames(ClientId client, const std::string& aliasOrPath) override;

    DatabaseId DatabaseOpen(ClientId client, SessionId session, const std::string& aliasOrPath) override;
    void DatabaseClose(ClientId client, DatabaseId database) override;
    void TableCreate(ClientId client, DatabaseId database, const std::string& table,
                     const TableDefinition& definition, bool overwrite) override;
    TaskId TablePack(ClientId client, DatabaseId database, const std::string& table) override;
    TaskStatus TaskStatusOf(ClientId client, TaskId task) override;
    void CloseInactiveTables(ClientId client, SessionId session) override;

    CursorId CursorOpen(ClientId client, DatabaseId database, const std::string& table, const std::string& index,
                        CursorAccess access) override;
    void CursorClose(ClientId client, CursorId cursor) override;
    TableDefinition CursorDefinition(ClientId client, CursorId cursor) override;
    Position CursorSetRange(ClientId client, CursorId cursor, const std::optional<Row>& low,
                            const std::optional<Row>& high) override;
    Position CursorCancelRange(ClientId client, CursorId cursor) override;
    Position CursorMoveTo(ClientId client, CursorId cursor, CursorMove move) override;
    Position CursorCurrent(ClientId client, CursorId cursor) override;
    Position CursorLocate(ClientId client, CursorId cursor, const std::string& field, const FieldValue& value) override;
    std::uint64_t CursorRecordCount(ClientId client, CursorId cursor) override;
    RecordBatch CursorReadBatch(ClientId client, CursorId cursor, const BatchRequest& request) override;
    void CursorSetFilter(ClientId client, CursorId cursor, const RowFilter& filter) override;
    std::vector<std::uint8_t> CursorReadBlob(ClientId client, CursorId cursor, std::uint32_t field,
                                             std::uint64_t offset, std::uint32_t length) override;
    std::uint64_t CopyRecords(ClientId client, CursorId source, CursorId target, const EngineProgress& progress) override;
    std::uint64_t DeleteRange(ClientId client, CursorId cursor, const EngineProgress& progress) override;

    // Largest batch and BLOB slice one call returns, so that an answer fits one message.
    static constexpr std::uint32_t kMaxBatchRecords = 1000;
    static constexpr std::size_t kMaxBatchBytes = 4u << 20;
    static constexpr std::uint32_t kMaxBlobSlice = 4u << 20;

private:
    struct ClientState;
    struct SessionState;
    struct DatabaseState;
    struct CursorState;

    template <typename Work>
    decltype(auto) OnCursor(ClientId client, CursorId cursor, Work work);
    void CheckClient(ClientId client);
    std::shared_ptr<SessionState> SessionOf(ClientId client, SessionId session);
    std::shared_ptr<DatabaseState> DatabaseOf(ClientId client, DatabaseId database);
    std::shared_ptr<CursorState> CursorOf(ClientId client, CursorId cursor);
    std::filesystem::path FolderOf(const std::string& aliasOrPath);
    std::filesystem::path FolderBelowAnAlias(const std::filesystem::path& folder);
    std::filesystem::path TablePathIn(const DatabaseState& database, const std::string& table);
    void RemoveSessionLocked(SessionId session);
    void RemoveDatabaseLocked(DatabaseId database);

    EngineConfig config_;
    storage::TableOptions tableOptions_;
    AliasTable aliases_;
    OpenTables tables_;
    double startedAt_;
    std::atomic<std::uint64_t> messages_{0};
    std::atomic<bool> shuttingDown_{false};

    std::mutex mutex_;  // guards the maps and the id counter below
    std::uint32_t lastId_ = 0;
    std::map<ClientId, std::shared_ptr<ClientState>> clients_;
    std::map<SessionId, std::shared_ptr<SessionState>> sessions_;
    std::map<DatabaseId, std::shared_ptr<DatabaseState>> databases_;
    std::map<CursorId, std::shared_ptr<CursorState>> cursors_;

    PackTasks packs_;  // last: its threads end before the tables they use go
};

}  // namespace vantrel::db
