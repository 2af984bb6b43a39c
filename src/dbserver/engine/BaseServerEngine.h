// The operations a database client asks of a server engine. Two engines answer them: the
// server engine itself (TffServerEngine, in the server program or in process for a pack) and
// the remote engine of the client components, which sends each call to a server over TCP.
//
// Every call names the client it is made for; an engine refuses handles that belong to another
// client. Errors are EngineError. Calls may come from several threads at once.
#pragma once

#include "EngineTypes.h"
#include "RowFilter.h"

#include <functional>

namespace vantrel::db {

// Told how far a long operation has come (records so far); lets a remote caller see that the
// server is still working.
using EngineProgress = std::function<void(std::uint64_t done)>;

class TffBaseServerEngine {
public:
    virtual ~TffBaseServerEngine() = default;

    virtual ClientId ClientAdd(const std::string& clientName, std::uint32_t timeoutMs) = 0;
    virtual void ClientRemove(ClientId client) = 0;
    // False once the client is removed or, for a remote engine, its connection is gone.
    virtual bool ClientConnected(ClientId client) = 0;
    virtual SessionId SessionAdd(ClientId client, std::uint32_t timeoutMs) = 0;
    virtual void SessionRemove(ClientId client, SessionId session) = 0;

    // Local date and time of the server as a day number.
    virtual double ServerDateTime(ClientId client) = 0;
    virtual ServerStatistics Statistics(ClientId client) = 0;
    virtual TransportStatistics TransportStats(ClientId client, std::uint32_t commandHandler, std::uint32_t transport) = 0;

    // Alias names match without regard to case; paths come back exactly as stored.
    virtual bool AliasExists(ClientId client, const std::string& alias) = 0;
    virtual std::string AliasPath(ClientId client, const std::string& alias) = 0;
    virtual void AliasAdd(ClientId client, const std::string& alias, const std::string& path) = 0;
    virtual void AliasModify(ClientId client, const std::string& alias, const std::string& newName,
                             const std::string& newPath) = 0;
    virtual std::vector<AliasInfo> AliasList(ClientId client) = 0;
    // Names of the table files of an alias or an absolute folder path, without extension.
    virtual std::vector<std::string> TableNames(ClientId client, const std::string& aliasOrPath) = 0;

    virtual DatabaseId DatabaseOpen(ClientId client, SessionId session, const std::string& aliasOrPath) = 0;
    virtual void DatabaseClose(ClientId client, DatabaseId database) = 0;
    virtual void TableCreate(ClientId client, DatabaseId database, const std::string& table,
                             const TableDefinition& definition, bool overwrite) = 0;
    // Rebuilds a table that no cursor has open, in the background.
    virtual TaskId TablePack(ClientId client, DatabaseId database, const std::string& table) = 0;
    virtual TaskStatus TaskStatusOf(ClientId client, TaskId task) = 0;
    // Closes the tables that no cursor uses, so that their files are free.
    virtual void CloseInactiveTables(ClientId client, SessionId session) = 0;

    // Opens a cursor on a table in the order of an index (empty name: the sequential access
    // index) and stands it on the first record.
    virtual CursorId CursorOpen(ClientId client, DatabaseId database, const std::string& table,
                                const std::string& index, CursorAccess access) = 0;
    virtual void CursorClose(ClientId client, CursorId cursor) = 0;
    virtual TableDefinition CursorDefinition(ClientId client, CursorId cursor) = 0;
    // Bounds on the index's leading fields (inclusive; absent: open end); stands on the first
    // record of the range.
    virtual Position CursorSetRange(ClientId client, CursorId cursor, const std::optional<Row>& low,
                                    const std::optional<Row>& high) = 0;
    virtual Position CursorCancelRange(ClientId client, CursorId cursor) = 0;
    virtual Position CursorMoveTo(ClientId client, CursorId cursor, CursorMove move) = 0;
    virtual Position CursorCurrent(ClientId client, CursorId cursor) = 0;
    // The first record (in index order, within the range) whose field equals the value; when
    // there is none the cursor stays where it was and the result is not valid.
    virtual Position CursorLocate(ClientId client, CursorId cursor, const std::string& field,
                                  const FieldValue& value) = 0;
    // Records within the range that pass the cursor's filter.
    virtual std::uint64_t CursorRecordCount(ClientId client, CursorId cursor) = 0;
    // Up to `count` records from the one after `from` (or from the first/last when absent),
    // forward or backward; the cursor ends on the last one returned. Records that fail the
    // cursor's filter are passed over, and so are the first `skip` that pass.
    virtual RecordBatch CursorReadBatch(ClientId client, CursorId cursor, const BatchRequest& request) = 0;
    // From now on record counts and batch reads see only the records that meet every condition
    // (an empty filter: all records). Raises InvalidArgument for a condition the table cannot
    // take.
    virtual void CursorSetFilter(ClientId client, CursorId cursor, const RowFilter& filter) = 0;
    // Up to `length` bytes from `offset` of a BLOB field of the current record.
    virtual std::vector<std::uint8_t> CursorReadBlob(ClientId client, CursorId cursor, std::uint32_t field,
                                                     std::uint64_t offset, std::uint32_t length) = 0;
    // Copies every record of the source's range, BLOBs included, into the target's table.
    virtual std::uint64_t CopyRecords(ClientId client, CursorId source, CursorId target,
                                      const EngineProgress& progress) = 0;
    // Deletes every record of the cursor's range.
    virtual std::uint64_t DeleteRange(ClientId client, CursorId cursor, const EngineProgress& progress) = 0;
};

}  // namespace vantrel::db
