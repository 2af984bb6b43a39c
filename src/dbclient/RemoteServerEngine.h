// TFFRemoteServerEngine: the server engine as the client components see it over the network.
// Each client it adds gets a TCP connection of its own to the transport's server; every call
// is one request on that connection and waits for the answer up to the client's time-out
// (progress notes of a long request restart the wait). A connection that breaks or times out
// is closed and the call raises EngineError with code ConnectionLost; there is no automatic
// retry. Use a client's calls from the thread that added the client. Adding a client proves to
// the server that this side holds the transport's access key (AccessKey.h).
#pragma once

#include "LegacyTransport.h"

#include "dbserver/engine/BaseServerEngine.h"

#include <QCborMap>

#include <map>
#include <memory>
#include <mutex>

class QTcpSocket;

namespace vantrel::db {

class TFFRemoteServerEngine : public TffBaseServerEngine {
public:
    TFFRemoteServerEngine() = default;
    ~TFFRemoteServerEngine() override;

    TffLegacyTransport* transport() const { return transport_; }
    void setTransport(TffLegacyTransport* transport) { transport_ = transport; }

    // Closes every connection: the client side becomes inactive; the server goes on running.
    void Shutdown();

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

private:
    struct Link;

    std::shared_ptr<Link> LinkOf(ClientId client);
    QCborMap Call(ClientId client, const char* operation, const QCborMap& args = {}, const EngineProgress& progress = {});
    QCborMap Exchange(Link& link, const char* operation, const QCborMap& args, const EngineProgress& progress);
    [[noreturn]] void Lose(ClientId client, Link& link, const std::string& why);
    void Handshake(Link& link, const std::string& clientName, std::uint32_t timeoutMs, const QByteArray& key);

    TffLegacyTransport* transport_ = nullptr;
    std::mutex mutex_;
    ClientId lastClient_ = 0;
    std::map<ClientId, std::shared_ptr<Link>> links_;
};

}  // namespace vantrel::db
