// The values that pass between a database client and a server engine, in process or over the
// network: object handles, rows, positions, statistics, task states and the engine's errors.
#pragma once

#include "storage/Dictionary.h"
#include "storage/Format.h"
#include "storage/Record.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::db {

using storage::FieldValue;
using storage::RefNum;

// Handles of the objects a client opens on an engine. 0 is never a valid handle.
using ClientId = std::uint32_t;
using SessionId = std::uint32_t;
using DatabaseId = std::uint32_t;
using CursorId = std::uint32_t;
using TaskId = std::uint32_t;

// What went wrong, so that a client can tell a refused request from a broken connection.
enum class ErrorCode : std::uint16_t {
    Failed = 1,          // the operation failed (storage error, file error)
    InvalidArgument = 2, // a name, path, value or handle the engine cannot use
    NotFound = 3,        // no such alias, table, index, field or task
    InUse = 4,           // the table is open elsewhere
    Protocol = 5,        // a malformed or unknown request
    ConnectionLost = 6,  // client side only: the server did not answer or the connection broke
    AccessDenied = 7,    // the client did not prove that it holds the installation's access key
};

class EngineError : public std::runtime_error {
public:
    EngineError(ErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ErrorCode code() const { return code_; }

private:
    ErrorCode code_;
};

// One record's field values in field order. A BLOB field holds null or its length in bytes
// (its contents are read separately).
using Row = std::vector<FieldValue>;

// Where a cursor stands after a move: on a record (with its values) or off the end.
struct Position {
    bool valid = false;
    RefNum ref = 0;
    Row row;
};

struct RecordBatch {
    std::vector<RefNum> refs;
    std::vector<Row> rows;
    bool reachedEnd = false;  // the batch stopped at the end (or start) of the range
    // Per row, the contents of the BLOB fields the request named, in its order (empty for null).
    std::vector<std::vector<std::vector<std::uint8_t>>> blobs;
};

// What a batch read asks for: up to `count` records after `from` (from the first or last when
// absent), after passing over `skip` more, with the first `blobLimit` bytes of the named BLOB
// fields' contents beside the rows.
struct BatchRequest {
    std::optional<RefNum> from;
    bool forward = true;
    std::uint32_t count = 0;
    std::uint64_t skip = 0;
    std::vector<std::uint32_t> blobFields;
    std::uint32_t blobLimit = 0;
};

// A read-only cursor refuses every change made through it (a delete, or being copied into).
enum class CursorAccess : std::uint8_t { ReadWrite, ReadOnly };

// What it takes to create a table like another: its dictionary and block size.
struct TableDefinition {
    storage::Dictionary dictionary;
    std::uint32_t blockSize = 4096;
};

struct AliasInfo {
    std::string name;
    std::string path;
};

enum class CursorMove : std::uint8_t { First, Last, Next, Prior };

struct ServerStatistics {
    std::string state;
    std::uint32_t clients = 0;
    std::uint32_t sessions = 0;
    std::uint32_t databases = 0;
    std::uint32_t openTables = 0;
    std::uint32_t openCursors = 0;
    std::uint64_t memoryUsedMB = 0;
    std::uint64_t memoryMaxMB = 0;
    std::uint64_t upTimeSeconds = 0;
};

struct TransportStatistics {
    std::uint64_t messageCount = 0;
};

// A task ends in exactly one of Completed, Failed and Unknown (a number the engine never gave
// or has forgotten); a caller waits only while it is Running.
enum class TaskState : std::uint8_t { Running, Completed, Failed, Unknown };

struct TaskStatus {
    TaskState state = TaskState::Unknown;
    std::uint32_t percent = 0;
    std::string message;
};

const char* TaskStateName(TaskState state);

}  // namespace vantrel::db
