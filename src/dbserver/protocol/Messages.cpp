/*
 * Translates between the program's types and the CBOR maps that travel in frames. Outgoing data
 * goes through ToCbor into a map, which Request, Reply, ErrorReply or ProgressNote encodes with
 * its id; incoming bytes go through ParseMessage, and the From functions then pick out the entries
 * with the typed At readers. The two directions must agree on the entry names. A required entry
 * that is missing or of the wrong type raises ProtocolError.
 */
#include "Messages.h"

#include "storage/StorageError.h"

#include <QCborStreamReader>

#include <limits>

namespace vantrel::db::wire {
namespace {

// QLatin1String only points at the characters, so the result must be used while they exist;
// building a map entry from it copies the text.
QLatin1String Key(const char* key) { return QLatin1String(key); }

[[noreturn]] void Missing(const char* key, const char* kind) {
    throw ProtocolError(std::string("The entry \"") + key + "\" must be " + kind + ".");
}

// An absent key gives an undefined value, not null, so the type checks below reject a missing
// entry just as they reject one of the wrong type.
QCborValue ValueAt(const QCborMap& map, const char* key) { return map.value(Key(key)); }

QByteArray Encoded(const QCborMap& map) { return map.toCborValue().toCbor(); }

}  // namespace

QByteArray Request(std::int64_t id, const char* operation, const QCborMap& args) {
    // The casts to qint64 matter: where std::int64_t is long, it fits several QCborValue
    // constructors equally well and would not compile.
    return Encoded({{Key("id"), static_cast<qint64>(id)}, {Key("op"), Key(operation)}, {Key("args"), args}});
}

// A message about a request repeats its id and holds one further entry, "ok", "error" or
// "progress", by which the receiver can tell them apart.
QByteArray Reply(std::int64_t id, const QCborMap& result) { return Encoded({{Key("id"), static_cast<qint64>(id)}, {Key("ok"), result}}); }

QByteArray ErrorReply(std::int64_t id, ErrorCode code, const QString& message) {
    const QCborMap error{{Key("code"), static_cast<int>(code)}, {Key("message"), message}};
    return Encoded({{Key("id"), static_cast<qint64>(id)}, {Key("error"), error}});
}

QByteArray ProgressNote(std::int64_t id, std::uint64_t done) {
    return Encoded({{Key("id"), static_cast<qint64>(id)}, {Key("progress"), static_cast<qint64>(done)}});
}

QString TextAt(const QCborMap& map, const char* key) {
    const QCborValue value = ValueAt(map, key);
    if (!value.isString()) Missing(key, "a text");
    return value.toString();
}

std::string Utf8At(const QCborMap& map, const char* key) { return TextAt(map, key).toStdString(); }

std::int64_t IntegerAt(const QCborMap& map, const char* key) {
    const QCborValue value = ValueAt(map, key);
    // Qt holds CBOR integers beyond the signed 64-bit range as doubles, so they fail this test, as
    // does 3.0.
    if (!value.isInteger()) Missing(key, "an integer");
    return value.toInteger();
}

std::uint32_t IdAt(const QCborMap& map, const char* key) {
    const std::int64_t value = IntegerAt(map, key);
    // Zero is refused, so a handle runs from 1 to 4294967295.
    if (value < 1 || value > std::numeric_limits<std::uint32_t>::max()) Missing(key, "a handle");
    return static_cast<std::uint32_t>(value);
}

std::uint32_t UInt32At(const QCborMap& map, const char* key) {
    const std::int64_t value = IntegerAt(map, key);
    // The limit widens to 64 bits for the comparison, so 4294967296 is caught here instead of
    // being cut to 0 by the cast.
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) Missing(key, "a 32-bit count");
    return static_cast<std::uint32_t>(value);
}

std::uint64_t UInt64At(const QCborMap& map, const char* key) {
    const std::int64_t value = IntegerAt(map, key);
    // The value comes through a signed integer, so the largest count that can arrive is 2^63 - 1.
    if (value < 0) Missing(key, "a count");
    return static_cast<std::uint64_t>(value);
}

bool BoolAt(const QCborMap& map, const char* key) {
    const QCborValue value = ValueAt(map, key);
    if (!value.isBool()) Missing(key, "true or false");
    return value.toBool();
}

QCborMap MapAt(const QCborMap& map, const char* key) {
    const QCborValue value = ValueAt(map, key);
    if (!value.isMap()) Missing(key, "a map");
    return value.toMap();
}

QCborArray ArrayAt(const QCborMap& map, const char* key) {
    const QCborValue value = ValueAt(map, key);
    if (!value.isArray()) Missing(key, "an array");
    return value.toArray();
}

QByteArray BytesAt(const QCborMap& map, const char* key) {
    const QCborValue value = ValueAt(map, key);
    if (!value.isByteArray()) Missing(key, "a byte string");
    return value.toByteArray();
}

QCborValue ToCbor(const FieldValue& value) {
    return std::visit(
        [](const auto& v) -> QCborValue {
            using T = std::decay_t<decltype(v)>;
            // Text and 64-bit integers need a conversion; the last branch passes on the types that
            // QCborValue takes directly. Each value keeps its kind in CBOR, so FieldValueFrom can
            // tell 1 from 1.0 and from true.
            if constexpr (std::is_same_v<T, std::monostate>) return QCborValue(QCborValue::Null);
            else if constexpr (std::is_same_v<T, std::string>) return QString::fromStdString(v);
            else if constexpr (std::is_same_v<T, std::int64_t>) return static_cast<qint64>(v);
            else return v;
        },
        value);
}

FieldValue FieldValueFrom(const QCborValue& value) {
    // An undefined value, as an absent entry gives, is not null and falls through to the error, so
    // a sender has to write null out.
    if (value.isNull()) return std::monostate{};
    if (value.isBool()) return value.toBool();
    if (value.isInteger()) return static_cast<std::int64_t>(value.toInteger());
    if (value.isDouble()) return value.toDouble();
    if (value.isString()) return value.toString().toStdString();
    throw ProtocolError("A field value must be null, a boolean, a number or a text.");
}

QCborArray ToCbor(const Row& row) {
    QCborArray array;
    for (const FieldValue& value : row) array.append(ToCbor(value));
    return array;
}

Row RowFrom(const QCborValue& value) {
    if (!value.isArray()) throw ProtocolError("A row must be an array of field values.");
    Row row;
    const QCborArray array = value.toArray();
    row.reserve(static_cast<std::size_t>(array.size()));
    for (const QCborValue& field : array) row.push_back(FieldValueFrom(field));
    return row;
}

QCborMap ToCbor(const Position& position) {
    // Without a valid position there is no reference or row to send, and PositionFrom then reads
    // neither.
    if (!position.valid) return {{Key("valid"), false}};
    return {{Key("valid"), true}, {Key("ref"), static_cast<qint64>(position.ref)}, {Key("row"), ToCbor(position.row)}};
}

Position PositionFrom(const QCborMap& map) {
    if (!BoolAt(map, "valid")) return {};
    // A missing "row" reaches RowFrom as an undefined value and is refused there.
    return {true, UInt64At(map, "ref"), RowFrom(ValueAt(map, "row"))};
}

QCborMap ToCbor(const RecordBatch& batch) {
    QCborArray refs;
    QCborArray rows;
    for (RefNum ref : batch.refs) refs.append(static_cast<qint64>(ref));
    for (const Row& row : batch.rows) rows.append(ToCbor(row));
    QCborMap map{{Key("refs"), refs}, {Key("rows"), rows}, {Key("end"), batch.reachedEnd}};
    // refs and rows run in parallel, one entry of each per record. "blobs" is left out when the
    // batch carries no contents; otherwise it holds one array per row, so two rows with one BLOB
    // each give [[a], [b]].
    if (!batch.blobs.empty()) {
        QCborArray blobs;
        for (const auto& contents : batch.blobs) {
            QCborArray ofRow;
            for (const auto& bytes : contents)
                ofRow.append(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
            blobs.append(ofRow);
        }
        map.insert(Key("blobs"), blobs);
    }
    return map;
}

RecordBatch BatchFrom(const QCborMap& map) {
    RecordBatch batch;
    for (const QCborValue& ref : ArrayAt(map, "refs")) {
        if (!ref.isInteger() || ref.toInteger() < 0) throw ProtocolError("A record reference must be a count.");
        batch.refs.push_back(static_cast<RefNum>(ref.toInteger()));
    }
    for (const QCborValue& row : ArrayAt(map, "rows")) batch.rows.push_back(RowFrom(row));
    // Later code can then use one index for both lists. An empty batch passes, with zero of each.
    if (batch.refs.size() != batch.rows.size()) throw ProtocolError("A batch needs one reference per row.");
    batch.reachedEnd = BoolAt(map, "end");
    // An absent "blobs" leaves the member empty. That differs from a row whose own list is empty,
    // which still counts as one entry in the comparison with the rows.
    if (map.contains(Key("blobs"))) {
        for (const QCborValue& ofRow : ArrayAt(map, "blobs")) {
            if (!ofRow.isArray()) throw ProtocolError("The BLOB contents of a row must be an array.");
            auto& contents = batch.blobs.emplace_back();
            for (const QCborValue& bytes : ofRow.toArray()) {
                if (!bytes.isByteArray()) throw ProtocolError("A BLOB's contents must be a byte string.");
                const QByteArray data = bytes.toByteArray();
                contents.emplace_back(data.begin(), data.end());
            }
        }
        if (batch.blobs.size() != batch.rows.size()) throw ProtocolError("A batch needs the BLOB contents of every row.");
    }
    return batch;
}

QCborMap ToCbor(const BatchRequest& request) {
    QCborMap args{{Key("forward"), request.forward}, {Key("count"), request.count}};
    // Optional entries are left out, not sent as zero: an absent "from" means that no starting
    // reference was given, while a reference of 0 is still written.
    if (request.from) args.insert(Key("from"), static_cast<qint64>(*request.from));
    if (request.skip != 0) args.insert(Key("skip"), static_cast<qint64>(request.skip));
    // The limit travels only with the fields, and BatchRequestFrom demands it when they are there.
    if (!request.blobFields.empty()) {
        QCborArray fields;
        for (std::uint32_t field : request.blobFields) fields.append(field);
        args.insert(Key("blobFields"), fields);
        args.insert(Key("blobLimit"), request.blobLimit);
    }
    return args;
}

BatchRequest BatchRequestFrom(const QCborMap& map) {
    BatchRequest request;
    if (map.contains(Key("from"))) request.from = UInt64At(map, "from");
    request.forward = BoolAt(map, "forward");
    request.count = UInt32At(map, "count");
    if (map.contains(Key("skip"))) request.skip = UInt64At(map, "skip");
    if (map.contains(Key("blobFields"))) {
        const QCborArray fields = ArrayAt(map, "blobFields");
        if (fields.size() > static_cast<qsizetype>(storage::Dictionary::kMaxFields)) throw ProtocolError("Too many BLOB fields.");
        for (const QCborValue& field : fields) {
            // Tested on the 64-bit value before the cast, so a number too large for 32 bits cannot
            // wrap into the range. The highest field accepted is kMaxFields - 1; whether the table
            // at hand has that many is not decided here.
            if (!field.isInteger() || field.toInteger() < 0 || field.toInteger() >= static_cast<qint64>(storage::Dictionary::kMaxFields))
                throw ProtocolError("A BLOB field must be a field number.");
            request.blobFields.push_back(static_cast<std::uint32_t>(field.toInteger()));
        }
        request.blobLimit = UInt32At(map, "blobLimit");
    }
    return request;
}

QCborArray ToCbor(const RowFilter& filter) {
    QCborArray conditions;
    for (const FieldCondition& condition : filter) {
        // The kind goes by name, so the numbers behind the enumeration are not part of the
        // protocol.
        QCborMap entry{{Key("field"), condition.field},
                       {Key("kind"), Key(ConditionKindName(condition.kind))},
                       {Key("value"), ToCbor(condition.value)}};
        if (condition.kind == FieldCondition::Kind::Between) entry.insert(Key("high"), ToCbor(condition.high));
        conditions.append(entry);
    }
    return conditions;
}

RowFilter FilterFrom(const QCborArray& conditions) {
    if (conditions.size() > static_cast<qsizetype>(storage::Dictionary::kMaxFields)) throw ProtocolError("Too many conditions.");
    RowFilter filter;
    for (const QCborValue& value : conditions) {
        if (!value.isMap()) throw ProtocolError("A condition must be a map.");
        const QCborMap entry = value.toMap();
        FieldCondition condition;
        condition.field = UInt32At(entry, "field");
        // A std::invalid_argument from the name lookup becomes a ProtocolError, so that callers
        // meet the same type here as for other bad input.
        try {
            condition.kind = ConditionKindFrom(Utf8At(entry, "kind"));
        } catch (const std::invalid_argument& error) {
            throw ProtocolError(error.what());
        }
        condition.value = FieldValueFrom(ValueAt(entry, "value"));
        if (entry.contains(Key("high"))) condition.high = FieldValueFrom(ValueAt(entry, "high"));
        filter.push_back(std::move(condition));
    }
    return filter;
}

QCborMap ToCbor(const ServerStatistics& s) {
    return {{Key("state"), QString::fromStdString(s.state)},
            {Key("clients"), s.clients},
            {Key("sessions"), s.sessions},
            {Key("databases"), s.databases},
            {Key("openTables"), s.openTables},
            {Key("openCursors"), s.openCursors},
            {Key("memoryUsedMB"), static_cast<qint64>(s.memoryUsedMB)},
            {Key("memoryMaxMB"), static_cast<qint64>(s.memoryMaxMB)},
            {Key("upTime"), static_cast<qint64>(s.upTimeSeconds)}};
}

// Every entry is required, so a reader that expects a new one refuses statistics from a sender
// that does not write it.
ServerStatistics StatisticsFrom(const QCborMap& map) {
    ServerStatistics s;
    s.state = Utf8At(map, "state");
    s.clients = UInt32At(map, "clients");
    s.sessions = UInt32At(map, "sessions");
    s.databases = UInt32At(map, "databases");
    s.openTables = UInt32At(map, "openTables");
    s.openCursors = UInt32At(map, "openCursors");
    s.memoryUsedMB = UInt64At(map, "memoryUsedMB");
    s.memoryMaxMB = UInt64At(map, "memoryMaxMB");
    s.upTimeSeconds = UInt64At(map, "upTime");
    return s;
}

QCborMap ToCbor(const TaskStatus& status) {
    return {{Key("state"), Key(TaskStateName(status.state))},
            {Key("percent"), status.percent},
            {Key("message"), QString::fromStdString(status.message)}};
}

TaskStatus TaskStatusFrom(const QCborMap& map) {
    TaskStatus status;
    const QString state = TextAt(map, "state");
    // A name that matches none of the candidates raises nothing and leaves the default state of
    // TaskStatus.
    for (TaskState candidate : {TaskState::Running, TaskState::Completed, TaskState::Failed, TaskState::Unknown})
        if (state == QLatin1String(TaskStateName(candidate))) status.state = candidate;
    status.percent = UInt32At(map, "percent");
    status.message = Utf8At(map, "message");
    return status;
}

QCborMap ToCbor(const TableDefinition& definition) {
    // The block size goes along because DefinitionFrom needs it to turn these bytes back into a
    // dictionary.
    const std::vector<std::uint8_t> bytes = definition.dictionary.Serialize();
    return {{Key("dictionary"), QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))},
            {Key("blockSize"), definition.blockSize}};
}

TableDefinition DefinitionFrom(const QCborMap& map) {
    const QByteArray bytes = BytesAt(map, "dictionary");
    const std::uint32_t blockSize = UInt32At(map, "blockSize");
    // Checked first, because Deserialize is handed the block size together with the bytes.
    if (!storage::IsValidBlockSize(blockSize)) throw ProtocolError("The block size " + std::to_string(blockSize) + " is not one a table can have.");
    try {
        return {storage::Dictionary::Deserialize(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                 static_cast<std::size_t>(bytes.size()), blockSize),
                blockSize};
    } catch (const storage::StorageError& error) {
        throw ProtocolError(std::string("The table definition is not usable: ") + error.what());
    }
}

const char* MoveName(CursorMove move) {
    switch (move) {
        case CursorMove::First: return "first";
        case CursorMove::Last: return "last";
        case CursorMove::Next: return "next";
        case CursorMove::Prior: return "prior";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn about a move without a name.
    return "first";
}

CursorMove MoveFrom(const QString& name) {
    // Compares with the names that MoveName gives, so each is written only once. A new move must
    // also join this list, or its name is refused.
    for (CursorMove move : {CursorMove::First, CursorMove::Last, CursorMove::Next, CursorMove::Prior})
        if (name == QLatin1String(MoveName(move))) return move;
    throw ProtocolError("\"" + name.toStdString() + "\" is not a cursor move.");
}

QCborMap ParseMessage(const QByteArray& payload) {
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(payload, &error);
    // Truncated and empty payloads end here; the map check after it refuses valid CBOR of another
    // kind, such as a bare array.
    if (error.error != QCborError::NoError) throw ProtocolError("The message is not valid CBOR: " + error.errorString().toStdString());
    if (!value.isMap()) throw ProtocolError("A message must be a CBOR map.");
    return value.toMap();
}

}  // namespace vantrel::db::wire
