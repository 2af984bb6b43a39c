/*
 * Admits one peer and then turns its requests into engine calls. Handle parses a payload, lets
 * hello and authenticate through by name, and looks up everything else in a shared table of member
 * functions. The handshake fills greeted_, nonce_, challenge_ and finally client_; until client_
 * is nonzero no table operation runs. An operation reads its arguments from the CBOR map, calls
 * the engine under client_ and returns a result map, which Handle wraps with the request's id.
 * Failures travel as exceptions and become error replies in Handle.
 */
#include "RequestHandler.h"

#include "AccessKey.h"

#include <chrono>

namespace vantrel::db::wire {
namespace {

// Wraps the literal without copying it, so the text must outlive the view and hold only Latin-1
// characters.
QLatin1String Key(const char* key) { return QLatin1String(key); }

constexpr qsizetype kMinNonceBytes = 16;
constexpr qsizetype kMaxNonceBytes = 64;
constexpr char kAccessDeniedText[] = "Access denied: the server admits only programs that hold this installation's access key.";

QCborArray TextArray(const std::vector<std::string>& texts) {
    QCborArray array;
    for (const std::string& text : texts) array.append(QString::fromStdString(text));
    return array;
}

// A bound that is absent and one sent as CBOR null both mean "no row". An empty array does not: it
// still goes to RowFrom and counts as a given row.
std::optional<Row> OptionalRow(const QCborMap& args, const char* key) {
    const QCborValue value = args.value(Key(key));
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    return RowFrom(value);
}

// Progress notes go out at most a few times a second: enough to keep a client's time-out from
// running out, too few to cost anything.
EngineProgress Throttled(std::int64_t id, const RequestHandler::Send& send) {
    // Without a sender the operation gets an empty progress object and no notes are built.
    if (!send) return {};
    // The time lives behind a shared pointer because the callback may be copied and its copies
    // must share one limit; the lambda's own captures are also const. It starts at the present, so
    // a request that finishes within 250 ms sends no note.
    auto last = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    return [id, send, last](std::uint64_t done) {
        const auto now = std::chrono::steady_clock::now();
        // Counts that arrive too early are dropped, not queued. With calls at 100, 260, 400 and
        // 520 ms, notes go out at 260 and 520, since 400 is only 140 ms after the last one sent.
        if (now - *last < std::chrono::milliseconds(250)) return;
        *last = now;
        send(ProgressNote(id, done));
    };
}

}  // namespace

// The engine is held by reference and used again in the destructor, so it must outlive this
// object.
RequestHandler::RequestHandler(TffBaseServerEngine& engine, QString serverName, QByteArray accessKey)
    : engine_(engine), serverName_(std::move(serverName)), accessKey_(std::move(accessKey)) {
    // Checks the member, because the parameter has already been moved from. A throw here skips the
    // destructor, and no client exists yet to remove.
    if (accessKey_.size() != kAccessKeyBytes) throw std::invalid_argument("RequestHandler without an access key");
}

// client_ is nonzero only after a successful Authenticate, so a connection dropped during the
// handshake has nothing to remove.
RequestHandler::~RequestHandler() {
    if (client_ != 0) engine_.ClientRemove(client_);
}

// Built once on first use and shared by all handlers; it holds member pointers and no connection
// state. Hello and authenticate are left out because they need the request id and can ask for the
// connection to be closed, which an operation returning a QCborMap cannot. A new operation needs
// its entry here, or Handle answers "Unknown request".
const std::map<QString, RequestHandler::Operation>& RequestHandler::Operations() {
    static const std::map<QString, Operation> operations = {
        {op::kSessionAdd, &RequestHandler::SessionAdd},
        {op::kSessionRemove, &RequestHandler::SessionRemove},
        {op::kServerTime, &RequestHandler::ServerTime},
        {op::kStatistics, &RequestHandler::Statistics},
        {op::kTransportStatistics, &RequestHandler::TransportStatistics},
        {op::kAliasExists, &RequestHandler::AliasExists},
        {op::kAliasPath, &RequestHandler::AliasPath},
        {op::kAliasAdd, &RequestHandler::AliasAdd},
        {op::kAliasModify, &RequestHandler::AliasModify},
        {op::kAliasList, &RequestHandler::AliasList},
        {op::kTableNames, &RequestHandler::TableNames},
        {op::kDatabaseOpen, &RequestHandler::DatabaseOpen},
        {op::kDatabaseClose, &RequestHandler::DatabaseClose},
        {op::kTableCreate, &RequestHandler::TableCreate},
        {op::kTablePack, &RequestHandler::TablePack},
        {op::kTaskStatus, &RequestHandler::TaskStatus},
        {op::kCloseInactiveTables, &RequestHandler::CloseInactiveTables},
        {op::kCursorOpen, &RequestHandler::CursorOpen},
        {op::kCursorClose, &RequestHandler::CursorClose},
        {op::kCursorDefinition, &RequestHandler::CursorDefinition},
        {op::kCursorSetRange, &RequestHandler::CursorSetRange},
        {op::kCursorCancelRange, &RequestHandler::CursorCancelRange},
        {op::kCursorMove, &RequestHandler::CursorMove},
        {op::kCursorCurrent, &RequestHandler::CursorCurrent},
        {op::kCursorLocate, &RequestHandler::CursorLocate},
        {op::kCursorRecordCount, &RequestHandler::CursorRecordCount},
        {op::kCursorReadBatch, &RequestHandler::CursorReadBatch},
        {op::kCursorReadBlob, &RequestHandler::CursorReadBlob},
        {op::kCursorSetFilter, &RequestHandler::CursorSetFilter},
        {op::kCopyRecords, &RequestHandler::CopyRecords},
        {op::kDeleteRange, &RequestHandler::DeleteRange},
    };
    return operations;
}

RequestHandler::Outcome RequestHandler::Handle(const QByteArray& payload, const Send& send) {
    QCborMap message;
    std::int64_t id = 0;
    QString operation;
    // The id is read before the operation name, so a message that lacks only "op" is still
    // answered under its own id. If parsing or reading the id fails, the reply carries id 0.
    try {
        message = ParseMessage(payload);
        id = IntegerAt(message, "id");
        operation = TextAt(message, "op");
    } catch (const ProtocolError& error) {
        // Without an id the peer cannot match an answer: tell it once and hang up.
        return {ErrorReply(id, ErrorCode::Protocol, QString::fromStdString(error.what())), true};
    }
    // From here the id is known and the peer can match an error to its request, so the exceptions
    // caught below leave the connection open.
    try {
        // "args" is required even for operations that take no arguments; such a request must carry
        // an empty map.
        const QCborMap args = MapAt(message, "args");
        // The order of these checks is the state machine of the handshake: hello is accepted
        // before greeted_ is set, authenticate only after it, and the table only once client_ is
        // set. Moving the lookup above them would let an unproved peer reach the engine.
        if (operation == QLatin1String(op::kHello)) return Hello(id, args);
        if (!greeted_) return {ErrorReply(id, ErrorCode::Protocol, QStringLiteral("The first request must be \"hello\".")), true};
        if (operation == QLatin1String(op::kAuthenticate)) return Authenticate(id, args);
        if (client_ == 0) return {ErrorReply(id, ErrorCode::AccessDenied, QString::fromLatin1(kAccessDeniedText)), true};
        const auto found = Operations().find(operation);
        if (found == Operations().end())
            return {ErrorReply(id, ErrorCode::Protocol, QStringLiteral("Unknown request \"%1\".").arg(operation)), false};
        // The operation runs to its end inside this call, and its progress notes carry the same id
        // as the final reply.
        return {Reply(id, (this->*found->second)(args, Throttled(id, send))), false};
    } catch (const ProtocolError& error) {
        return {ErrorReply(id, ErrorCode::Protocol, QString::fromStdString(error.what())), false};
    } catch (const EngineError& error) {
        // Engine errors keep their own code, so the client can tell them apart.
        return {ErrorReply(id, error.code(), QString::fromStdString(error.what())), false};
    } catch (const std::exception& error) {
        // Any other standard exception is reported as Failed instead of leaving Handle.
        return {ErrorReply(id, ErrorCode::Failed, QString::fromStdString(error.what())), false};
    }
}

RequestHandler::Outcome RequestHandler::Hello(std::int64_t id, const QCborMap& args) {
    // A second hello must not replace the nonce and challenge that the proofs are computed over,
    // so it is refused before anything is read.
    if (greeted_) return {ErrorReply(id, ErrorCode::Protocol, QStringLiteral("The connection is already greeted.")), false};
    // The version is compared before the other entries are read, so a client of another version
    // hears about that and not about a missing key. Only an exact match passes: with version 2
    // here, 1 and 3 are both turned away.
    const std::int64_t version = IntegerAt(args, "protocol");
    if (version != kProtocolVersion)
        return {ErrorReply(id, ErrorCode::Protocol,
                           QStringLiteral("The server speaks protocol version %1, the client %2.").arg(kProtocolVersion).arg(version)),
                true};
    nonce_ = BytesAt(args, "nonce");
    // Both limits are inclusive: 16 and 64 bytes pass, 15 and 65 end the connection.
    if (nonce_.size() < kMinNonceBytes || nonce_.size() > kMaxNonceBytes)
        return {ErrorReply(id, ErrorCode::Protocol, QStringLiteral("The hello's nonce must be 16 to 64 bytes.")), true};
    clientName_ = Utf8At(args, "client");
    clientTimeout_ = UInt32At(args, "timeout");
    challenge_ = NewChallenge();
    // Set last, after every reader that can throw. If "client" or "timeout" is missing, the
    // connection stays ungreeted and the peer may send hello again.
    greeted_ = true;
    return {Reply(id, {{Key("server"), serverName_}, {Key("protocol"), kProtocolVersion}, {Key("challenge"), challenge_}}), false};
}

// A wrong proof ends the connection: the peer gets one attempt per handshake, and learns
// nothing but that the key did not match.
RequestHandler::Outcome RequestHandler::Authenticate(std::int64_t id, const QCborMap& args) {
    if (client_ != 0) return {ErrorReply(id, ErrorCode::Protocol, QStringLiteral("The connection is already admitted.")), false};
    // The expected proof is computed from this connection's own challenge and nonce, so a proof
    // made for another challenge does not match.
    if (!SameProof(BytesAt(args, "proof"), ClientProof(accessKey_, challenge_, nonce_)))
        return {ErrorReply(id, ErrorCode::AccessDenied, QString::fromLatin1(kAccessDeniedText)), true};
    // The engine first hears of the peer here, after the proof has matched. If ClientAdd throws,
    // client_ stays 0 and the connection remains unadmitted.
    client_ = engine_.ClientAdd(clientName_, clientTimeout_);
    // The server answers with a proof of its own over the same two values, from which the client
    // can check that the server holds the key too.
    return {Reply(id, {{Key("proof"), ServerProof(accessKey_, challenge_, nonce_)}}), false};
}

// As in the operations that follow, the client comes from client_ and never from the arguments; a
// peer can name handles but not another client.
QCborMap RequestHandler::SessionAdd(const QCborMap& args, const EngineProgress&) {
    return {{Key("session"), engine_.SessionAdd(client_, UInt32At(args, "timeout"))}};
}

QCborMap RequestHandler::SessionRemove(const QCborMap& args, const EngineProgress&) {
    engine_.SessionRemove(client_, IdAt(args, "session"));
    return {};
}

QCborMap RequestHandler::ServerTime(const QCborMap&, const EngineProgress&) {
    return {{Key("time"), engine_.ServerDateTime(client_)}};
}

QCborMap RequestHandler::Statistics(const QCborMap&, const EngineProgress&) { return ToCbor(engine_.Statistics(client_)); }

QCborMap RequestHandler::TransportStatistics(const QCborMap& args, const EngineProgress&) {
    const auto statistics = engine_.TransportStats(client_, UInt32At(args, "handler"), UInt32At(args, "transport"));
    // QCborValue has no unsigned 64-bit form, so counts are cast to qint64 here and in the
    // operations below.
    return {{Key("messages"), static_cast<qint64>(statistics.messageCount)}};
}

QCborMap RequestHandler::AliasExists(const QCborMap& args, const EngineProgress&) {
    return {{Key("exists"), engine_.AliasExists(client_, Utf8At(args, "alias"))}};
}

QCborMap RequestHandler::AliasPath(const QCborMap& args, const EngineProgress&) {
    return {{Key("path"), QString::fromStdString(engine_.AliasPath(client_, Utf8At(args, "alias")))}};
}

QCborMap RequestHandler::AliasAdd(const QCborMap& args, const EngineProgress&) {
    // The arguments are all read before the engine is entered, so a missing or mistyped entry
    // changes nothing there.
    engine_.AliasAdd(client_, Utf8At(args, "alias"), Utf8At(args, "path"));
    return {};
}

QCborMap RequestHandler::AliasModify(const QCborMap& args, const EngineProgress&) {
    engine_.AliasModify(client_, Utf8At(args, "alias"), Utf8At(args, "newName"), Utf8At(args, "path"));
    return {};
}

QCborMap RequestHandler::AliasList(const QCborMap&, const EngineProgress&) {
    QCborArray aliases;
    // Each alias is a two-element array, name first and path second; the reader depends on that
    // order.
    for (const AliasInfo& alias : engine_.AliasList(client_))
        aliases.append(QCborArray{QString::fromStdString(alias.name), QString::fromStdString(alias.path)});
    return {{Key("aliases"), aliases}};
}

QCborMap RequestHandler::TableNames(const QCborMap& args, const EngineProgress&) {
    return {{Key("names"), TextArray(engine_.TableNames(client_, Utf8At(args, "alias")))}};
}

QCborMap RequestHandler::DatabaseOpen(const QCborMap& args, const EngineProgress&) {
    return {{Key("database"), engine_.DatabaseOpen(client_, IdAt(args, "session"), Utf8At(args, "alias"))}};
}

QCborMap RequestHandler::DatabaseClose(const QCborMap& args, const EngineProgress&) {
    engine_.DatabaseClose(client_, IdAt(args, "database"));
    return {};
}

QCborMap RequestHandler::TableCreate(const QCborMap& args, const EngineProgress&) {
    // DefinitionFrom refuses an unusable definition before the engine is called, so a bad request
    // with "overwrite" set cannot touch an existing table.
    engine_.TableCreate(client_, IdAt(args, "database"), Utf8At(args, "table"), DefinitionFrom(MapAt(args, "definition")),
                        BoolAt(args, "overwrite"));
    return {};
}

QCborMap RequestHandler::TablePack(const QCborMap& args, const EngineProgress&) {
    // The reply holds a task number, not a result; the client passes it back as "task" in a
    // taskStatus request to follow the work.
    return {{Key("task"), engine_.TablePack(client_, IdAt(args, "database"), Utf8At(args, "table"))}};
}

QCborMap RequestHandler::TaskStatus(const QCborMap& args, const EngineProgress&) {
    return ToCbor(engine_.TaskStatusOf(client_, UInt32At(args, "task")));
}

QCborMap RequestHandler::CloseInactiveTables(const QCborMap& args, const EngineProgress&) {
    engine_.CloseInactiveTables(client_, IdAt(args, "session"));
    return {};
}

QCborMap RequestHandler::CursorOpen(const QCborMap& args, const EngineProgress&) {
    // Clients from before read-only cursors send no "readOnly" and keep what they had.
    const bool readOnly = args.contains(Key("readOnly")) && BoolAt(args, "readOnly");
    return {{Key("cursor"), engine_.CursorOpen(client_, IdAt(args, "database"), Utf8At(args, "table"), Utf8At(args, "index"),
                                               readOnly ? CursorAccess::ReadOnly : CursorAccess::ReadWrite)}};
}

QCborMap RequestHandler::CursorClose(const QCborMap& args, const EngineProgress&) {
    engine_.CursorClose(client_, IdAt(args, "cursor"));
    return {};
}

QCborMap RequestHandler::CursorDefinition(const QCborMap& args, const EngineProgress&) {
    return ToCbor(engine_.CursorDefinition(client_, IdAt(args, "cursor")));
}

QCborMap RequestHandler::CursorSetRange(const QCborMap& args, const EngineProgress&) {
    // Each bound is optional by itself, so a range may be given with only "low" or only "high".
    return ToCbor(engine_.CursorSetRange(client_, IdAt(args, "cursor"), OptionalRow(args, "low"), OptionalRow(args, "high")));
}

QCborMap RequestHandler::CursorCancelRange(const QCborMap& args, const EngineProgress&) {
    return ToCbor(engine_.CursorCancelRange(client_, IdAt(args, "cursor")));
}

QCborMap RequestHandler::CursorMove(const QCborMap& args, const EngineProgress&) {
    return ToCbor(engine_.CursorMoveTo(client_, IdAt(args, "cursor"), MoveFrom(TextAt(args, "move"))));
}

QCborMap RequestHandler::CursorCurrent(const QCborMap& args, const EngineProgress&) {
    return ToCbor(engine_.CursorCurrent(client_, IdAt(args, "cursor")));
}

QCborMap RequestHandler::CursorLocate(const QCborMap& args, const EngineProgress&) {
    return ToCbor(engine_.CursorLocate(client_, IdAt(args, "cursor"), Utf8At(args, "field"),
                                       FieldValueFrom(args.value(Key("value")))));
}

QCborMap RequestHandler::CursorRecordCount(const QCborMap& args, const EngineProgress&) {
    return {{Key("count"), static_cast<qint64>(engine_.CursorRecordCount(client_, IdAt(args, "cursor")))}};
}

QCborMap RequestHandler::CursorReadBatch(const QCborMap& args, const EngineProgress&) {
    // The batch settings lie in the same map as "cursor", so the encoding of BatchRequest must not
    // use that key.
    return ToCbor(engine_.CursorReadBatch(client_, IdAt(args, "cursor"), BatchRequestFrom(args)));
}

QCborMap RequestHandler::CursorSetFilter(const QCborMap& args, const EngineProgress&) {
    // "conditions" must be present; a filter without conditions is sent as an empty array.
    engine_.CursorSetFilter(client_, IdAt(args, "cursor"), FilterFrom(ArrayAt(args, "conditions")));
    return {};
}

QCborMap RequestHandler::CursorReadBlob(const QCborMap& args, const EngineProgress&) {
    const auto bytes = engine_.CursorReadBlob(client_, IdAt(args, "cursor"), UInt32At(args, "field"), UInt64At(args, "offset"),
                                              UInt32At(args, "length"));
    // This constructor copies the bytes, so the reply does not depend on the engine's buffer after
    // the return.
    return {{Key("bytes"), QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))}};
}

// Copying and deleting a range are the two operations that hand progress on to the engine; the
// others ignore it.
QCborMap RequestHandler::CopyRecords(const QCborMap& args, const EngineProgress& progress) {
    return {{Key("count"), static_cast<qint64>(engine_.CopyRecords(client_, IdAt(args, "source"), IdAt(args, "target"), progress))}};
}

QCborMap RequestHandler::DeleteRange(const QCborMap& args, const EngineProgress& progress) {
    return {{Key("count"), static_cast<qint64>(engine_.DeleteRange(client_, IdAt(args, "cursor"), progress))}};
}

}  // namespace vantrel::db::wire
