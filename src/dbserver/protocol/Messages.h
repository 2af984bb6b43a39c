// The messages of the database protocol (docs/protocol.md): requests {"id", "op", "args"},
// replies {"id", "ok"} or {"id", "error": {"code", "message"}}, and progress notes
// {"id", "progress"} that a long request sends while it works. This file holds the names of
// the operations and the CBOR form of every value that crosses the wire, for both ends.
#pragma once

#include "Frame.h"

#include "dbserver/engine/EngineTypes.h"
#include "dbserver/engine/RowFilter.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

namespace vantrel::db::wire {

inline constexpr int kProtocolVersion = 2;

// Operation names.
namespace op {
inline constexpr char kHello[] = "hello";
inline constexpr char kAuthenticate[] = "authenticate";
inline constexpr char kSessionAdd[] = "sessionAdd";
inline constexpr char kSessionRemove[] = "sessionRemove";
inline constexpr char kServerTime[] = "serverTime";
inline constexpr char kStatistics[] = "statistics";
inline constexpr char kTransportStatistics[] = "transportStatistics";
inline constexpr char kAliasExists[] = "aliasExists";
inline constexpr char kAliasPath[] = "aliasPath";
inline constexpr char kAliasAdd[] = "aliasAdd";
inline constexpr char kAliasModify[] = "aliasModify";
inline constexpr char kAliasList[] = "aliasList";
inline constexpr char kTableNames[] = "tableNames";
inline constexpr char kDatabaseOpen[] = "databaseOpen";
inline constexpr char kDatabaseClose[] = "databaseClose";
inline constexpr char kTableCreate[] = "tableCreate";
inline constexpr char kTablePack[] = "tablePack";
inline constexpr char kTaskStatus[] = "taskStatus";
inline constexpr char kCloseInactiveTables[] = "closeInactiveTables";
inline constexpr char kCursorOpen[] = "cursorOpen";
inline constexpr char kCursorClose[] = "cursorClose";
inline constexpr char kCursorDefinition[] = "cursorDefinition";
inline constexpr char kCursorSetRange[] = "cursorSetRange";
inline constexpr char kCursorCancelRange[] = "cursorCancelRange";
inline constexpr char kCursorMove[] = "cursorMove";
inline constexpr char kCursorCurrent[] = "cursorCurrent";
inline constexpr char kCursorLocate[] = "cursorLocate";
inline constexpr char kCursorRecordCount[] = "cursorRecordCount";
inline constexpr char kCursorReadBatch[] = "cursorReadBatch";
inline constexpr char kCursorReadBlob[] = "cursorReadBlob";
inline constexpr char kCursorSetFilter[] = "cursorSetFilter";
inline constexpr char kCopyRecords[] = "copyRecords";
inline constexpr char kDeleteRange[] = "deleteRange";
}  // namespace op

// Builders of the three message forms.
QByteArray Request(std::int64_t id, const char* operation, const QCborMap& args);
QByteArray Reply(std::int64_t id, const QCborMap& result);
QByteArray ErrorReply(std::int64_t id, ErrorCode code, const QString& message);
QByteArray ProgressNote(std::int64_t id, std::uint64_t done);

// Typed readers of a map's entries; each raises ProtocolError naming the key when the entry
// is missing or of the wrong kind.
QString TextAt(const QCborMap& map, const char* key);
std::string Utf8At(const QCborMap& map, const char* key);
std::int64_t IntegerAt(const QCborMap& map, const char* key);
std::uint32_t IdAt(const QCborMap& map, const char* key);  // 1 .. 2^32-1
std::uint32_t UInt32At(const QCborMap& map, const char* key);
std::uint64_t UInt64At(const QCborMap& map, const char* key);
bool BoolAt(const QCborMap& map, const char* key);
QCborMap MapAt(const QCborMap& map, const char* key);
QCborArray ArrayAt(const QCborMap& map, const char* key);
QByteArray BytesAt(const QCborMap& map, const char* key);

QCborValue ToCbor(const FieldValue& value);
FieldValue FieldValueFrom(const QCborValue& value);
QCborArray ToCbor(const Row& row);
Row RowFrom(const QCborValue& value);

QCborMap ToCbor(const Position& position);
Position PositionFrom(const QCborMap& map);
QCborMap ToCbor(const RecordBatch& batch);
RecordBatch BatchFrom(const QCborMap& map);
QCborMap ToCbor(const BatchRequest& request);
BatchRequest BatchRequestFrom(const QCborMap& map);
QCborArray ToCbor(const RowFilter& filter);
RowFilter FilterFrom(const QCborArray& conditions);
QCborMap ToCbor(const ServerStatistics& statistics);
ServerStatistics StatisticsFrom(const QCborMap& map);
QCborMap ToCbor(const TaskStatus& status);
TaskStatus TaskStatusFrom(const QCborMap& map);
QCborMap ToCbor(const TableDefinition& definition);
// Raises ProtocolError when the dictionary is not usable.
TableDefinition DefinitionFrom(const QCborMap& map);

const char* MoveName(CursorMove move);
CursorMove MoveFrom(const QString& name);

// Parses one payload into a map; raises ProtocolError when it is not one well-formed CBOR map.
QCborMap ParseMessage(const QByteArray& payload);

}  // namespace vantrel::db::wire
