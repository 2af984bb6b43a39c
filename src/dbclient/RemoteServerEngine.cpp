/*
 * Turns engine calls into CBOR maps, sends each as one framed request to a server and decodes the
 * map that comes back. Methods such as AliasPath and CursorOpen just build the arguments and read
 * the reply; they go through Call, which finds the client's Link and hands it to Exchange for the
 * blocking round trip. ClientAdd creates the Link and puts it in links_ once Handshake has
 * succeeded, and a ProtocolError from Exchange makes Call remove it again through Lose. mutex_
 * guards links_ and lastClient_, but is not held while a request waits for its answer.
 */
#include "RemoteServerEngine.h"

#include "dbserver/protocol/AccessKey.h"
#include "dbserver/protocol/Messages.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

namespace vantrel::db {

using namespace wire;

// The state of one client's connection. It is held by shared_ptr, so a call that is still using it
// keeps it alive after its entry has left links_.
struct TFFRemoteServerEngine::Link {
    QString serverName;
    std::unique_ptr<QTcpSocket> socket;
    // Belongs to the link and not to one request, because a read from the socket can end in the
    // middle of a frame.
    FrameReader reader;
    // Milliseconds; ClientAdd replaces it with the client's own value unless that is 0.
    std::uint32_t timeoutMs = 20000;
    // Number of the latest request on this link; the first request carries 1.
    std::int64_t lastRequest = 0;
};

namespace {

// Wraps the literal without copying it, so the characters must outlive the result.
QLatin1String Key(const char* key) { return QLatin1String(key); }
QString Text(const std::string& text) { return QString::fromStdString(text); }

// Reads an array of texts from a reply. An entry of another type is refused, because toString()
// would quietly turn it into an empty string.
std::vector<std::string> TextsAt(const QCborMap& map, const char* key) {
    std::vector<std::string> texts;
    for (const QCborValue& value : ArrayAt(map, key)) {
        if (!value.isString()) throw ProtocolError(std::string("The entries of \"") + key + "\" must be texts.");
        texts.push_back(value.toString().toStdString());
    }
    return texts;
}

}  // namespace

TFFRemoteServerEngine::~TFFRemoteServerEngine() { Shutdown(); }

// Uses abort(), which drops unsent data and does not wait for the servers. After this, LinkOf
// raises ConnectionLost for the old client ids.
void TFFRemoteServerEngine::Shutdown() {
    std::lock_guard lock(mutex_);
    for (auto& [id, link] : links_) link->socket->abort();
    links_.clear();
}

// Returns a shared_ptr copied under the lock, so the caller can work on the link after the lock is
// released even if the entry is erased meanwhile.
std::shared_ptr<TFFRemoteServerEngine::Link> TFFRemoteServerEngine::LinkOf(ClientId client) {
    std::lock_guard lock(mutex_);
    const auto found = links_.find(client);
    if (found == links_.end()) throw EngineError(ErrorCode::ConnectionLost, "The client is not connected to a server.");
    return found->second;
}

// Ends a link whose stream can no longer be relied on, and always throws. The caller must hold a
// shared_ptr to the link, as Call does: erasing the map entry may drop the other reference, and
// serverName is still read for the message.
void TFFRemoteServerEngine::Lose(ClientId client, Link& link, const std::string& why) {
    link.socket->abort();
    {
        // The lock covers the erasure alone and is released before the exception is built and
        // thrown.
        std::lock_guard lock(mutex_);
        links_.erase(client);
    }
    throw EngineError(ErrorCode::ConnectionLost, "Connection to " + link.serverName.toStdString() + " lost: " + why);
}

// One request and its answer. Anything that leaves the stream in doubt (a time-out, a broken
// socket, a reply that is not ours) raises ProtocolError, and the caller drops the connection.
QCborMap TFFRemoteServerEngine::Exchange(Link& link, const char* operation, const QCborMap& args,
                                         const EngineProgress& progress) {
    // The number goes out with the request and must come back in each message that belongs to it.
    const std::int64_t id = ++link.lastRequest;
    link.socket->write(EncodeFrame(Request(id, operation, args)));
    // One deadline covers both sending and waiting. With 20000 ms, a request that takes 3 s to
    // send leaves 17 s for the first message of the answer.
    QDeadlineTimer deadline(link.timeoutMs);
    // write() only queues the bytes, so this loop pushes them out before the wait for the answer
    // begins.
    while (link.socket->bytesToWrite() > 0)
        if (!link.socket->waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            throw ProtocolError("the request could not be sent (" + link.socket->errorString().toStdString() + ")");
    for (;;) {
        // Handles the frames already received before waiting for more. One read can bring several,
        // such as two progress notes and the final answer, and waiting first could time out with
        // the answer at hand.
        while (const auto payload = link.reader.Next()) {
            const QCborMap message = ParseMessage(*payload);
            // A different number means that requests and answers are out of step, so nothing later
            // on this stream could be matched to its request.
            if (IntegerAt(message, "id") != id) throw ProtocolError("the server answered another request");
            if (message.contains(Key("progress"))) {
                if (progress) progress(UInt64At(message, "progress"));
                // Restarts the wait whether or not there is a callback. With a 20 s time-out, a
                // note that arrives after 15 s allows the server until 35 s.
                deadline.setRemainingTime(link.timeoutMs);
                continue;
            }
            if (message.contains(Key("error"))) {
                const QCborMap error = MapAt(message, "error");
                // The server refused the request, but its answer was complete and in step. This is
                // therefore an EngineError and not a ProtocolError, and the connection stays
                // usable for the next call.
                throw EngineError(static_cast<ErrorCode>(IntegerAt(error, "code")), Utf8At(error, "message"));
            }
            return MapAt(message, "ok");
        }
        // A failed wait has several causes. The socket state is looked at before the deadline, so
        // a closed connection is reported as closed even when the time has also run out.
        if (deadline.hasExpired() || !link.socket->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            if (link.socket->state() != QAbstractSocket::ConnectedState)
                throw ProtocolError("the server closed the connection");
            if (deadline.hasExpired())
                throw ProtocolError("the server did not answer within " + std::to_string(link.timeoutMs) + " ms");
            // Still connected and with time left, so wait again for whatever remains of the
            // deadline.
            continue;
        }
        link.reader.Append(link.socket->readAll());
    }
}

// The common path of the requests made after the handshake. ProtocolError from Exchange costs the
// client its connection and reaches the caller as ConnectionLost; later calls with the same id
// then fail in LinkOf until a new client is added.
QCborMap TFFRemoteServerEngine::Call(ClientId client, const char* operation, const QCborMap& args,
                                     const EngineProgress& progress) {
    // Keeps the link alive for the whole exchange and for Lose, which erases the map's own
    // reference.
    const auto link = LinkOf(client);
    try {
        return Exchange(*link, operation, args, progress);
    } catch (const ProtocolError& error) {
        Lose(client, *link, error.what());
    }
}

// Connects, proves the access key and only then registers the client. Until the last step the link
// is known to this method alone, so a failure on the way closes the socket as the link is
// destroyed and leaves no entry behind.
ClientId TFFRemoteServerEngine::ClientAdd(const std::string& clientName, std::uint32_t timeoutMs) {
    if (transport_ == nullptr) throw EngineError(ErrorCode::InvalidArgument, "The remote engine has no transport.");
    const ServerEndpoint endpoint = transport_->Endpoint();
    const QByteArray key = transport_->AccessKey();  // without it there is nothing to ask the server
    auto link = std::make_shared<Link>();
    link->serverName = transport_->serverName();
    // A time-out of 0 selects 20000 ms on this side; Handshake still sends the server the value
    // the caller gave.
    link->timeoutMs = timeoutMs > 0 ? timeoutMs : 20000;
    link->socket = std::make_unique<QTcpSocket>();
    link->socket->connectToHost(endpoint.host, endpoint.port);
    if (!link->socket->waitForConnected(static_cast<int>(link->timeoutMs)))
        throw EngineError(ErrorCode::ConnectionLost, "Unable to connect to " + link->serverName.toStdString() + ": " +
                                                         link->socket->errorString().toStdString());
    // Turns off the gathering of small packets, which would otherwise delay short requests that
    // each wait for an answer.
    link->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    try {
        Handshake(*link, clientName, timeoutMs, key);
    } catch (const ProtocolError& error) {
        throw EngineError(ErrorCode::ConnectionLost, "Unable to connect to " + link->serverName.toStdString() + ": " + error.what());
    }
    std::lock_guard lock(mutex_);
    // Ids start at 1 and count upwards, so the id of a removed client is not given to a later one.
    const ClientId id = ++lastClient_;
    links_[id] = std::move(link);
    return id;
}

// The hello, then the proof that this side holds the access key; the server's own proof shows
// that the peer is the installation's server and not a program that took its port.
void TFFRemoteServerEngine::Handshake(Link& link, const std::string& clientName, std::uint32_t timeoutMs,
                                      const QByteArray& key) {
    // This side's challenge. Both proofs are computed over it and the server's challenge, so a
    // proof recorded in an earlier handshake does not fit this one.
    const QByteArray nonce = NewChallenge();
    const QCborMap hello{{Key("protocol"), kProtocolVersion}, {Key("client"), Text(clientName)},
                         {Key("timeout"), static_cast<qint64>(timeoutMs)}, {Key("nonce"), nonce}};
    const QByteArray challenge = BytesAt(Exchange(link, op::kHello, hello, {}), "challenge");
    // The two proofs come from different functions, so the server cannot simply send back the
    // proof it has just received.
    const QCborMap answer = Exchange(link, op::kAuthenticate, {{Key("proof"), ClientProof(key, challenge, nonce)}}, {});
    if (!SameProof(BytesAt(answer, "proof"), ServerProof(key, challenge, nonce)))
        throw EngineError(ErrorCode::AccessDenied, link.serverName.toStdString() +
                                                       " did not prove that it holds this installation's access key.");
}

// Tells whether a link is registered and does not test the socket. A connection the server has
// closed still counts until the next call fails and Lose erases it.
bool TFFRemoteServerEngine::ClientConnected(ClientId client) {
    std::lock_guard lock(mutex_);
    return links_.count(client) != 0;
}

// Removing an unknown or already lost client does nothing. The link leaves the map under the lock,
// and the socket is closed after the lock is released.
void TFFRemoteServerEngine::ClientRemove(ClientId client) {
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(mutex_);
        const auto found = links_.find(client);
        if (found == links_.end()) return;
        link = found->second;
        links_.erase(found);
    }
    link->socket->disconnectFromHost();  // the server closes what the client had open
}

SessionId TFFRemoteServerEngine::SessionAdd(ClientId client, std::uint32_t timeoutMs) {
    return IdAt(Call(client, op::kSessionAdd, {{Key("timeout"), static_cast<qint64>(timeoutMs)}}), "session");
}

void TFFRemoteServerEngine::SessionRemove(ClientId client, SessionId session) {
    // The answer carries nothing that is used here, but Call still waits for it, so a refusal by
    // the server reaches the caller as an exception.
    Call(client, op::kSessionRemove, {{Key("session"), session}});
}

double TFFRemoteServerEngine::ServerDateTime(ClientId client) {
    const QCborValue time = Call(client, op::kServerTime).value(Key("time"));
    if (!time.isDouble()) throw EngineError(ErrorCode::Protocol, "The server sent no time.");
    return time.toDouble();
}

ServerStatistics TFFRemoteServerEngine::Statistics(ClientId client) { return StatisticsFrom(Call(client, op::kStatistics)); }

TransportStatistics TFFRemoteServerEngine::TransportStats(ClientId client, std::uint32_t commandHandler, std::uint32_t transport) {
    const QCborMap reply = Call(client, op::kTransportStatistics, {{Key("handler"), commandHandler}, {Key("transport"), transport}});
    return {UInt64At(reply, "messages")};
}

bool TFFRemoteServerEngine::AliasExists(ClientId client, const std::string& alias) {
    return BoolAt(Call(client, op::kAliasExists, {{Key("alias"), Text(alias)}}), "exists");
}

std::string TFFRemoteServerEngine::AliasPath(ClientId client, const std::string& alias) {
    return Utf8At(Call(client, op::kAliasPath, {{Key("alias"), Text(alias)}}), "path");
}

void TFFRemoteServerEngine::AliasAdd(ClientId client, const std::string& alias, const std::string& path) {
    Call(client, op::kAliasAdd, {{Key("alias"), Text(alias)}, {Key("path"), Text(path)}});
}

void TFFRemoteServerEngine::AliasModify(ClientId client, const std::string& alias, const std::string& newName,
                                        const std::string& newPath) {
    // "alias" is the name as it stands now; "newName" and "path" are what replaces it.
    Call(client, op::kAliasModify, {{Key("alias"), Text(alias)}, {Key("newName"), Text(newName)}, {Key("path"), Text(newPath)}});
}

std::vector<AliasInfo> TFFRemoteServerEngine::AliasList(ClientId client) {
    std::vector<AliasInfo> aliases;
    for (const QCborValue& entry : ArrayAt(Call(client, op::kAliasList), "aliases")) {
        const QCborArray pair = entry.toArray();
        // toArray() gives an empty array for an entry that is not an array, so the size check
        // catches that case as well.
        if (pair.size() != 2 || !pair[0].isString() || !pair[1].isString())
            throw EngineError(ErrorCode::Protocol, "The server sent an alias that is not a name and a path.");
        aliases.push_back({pair[0].toString().toStdString(), pair[1].toString().toStdString()});
    }
    return aliases;
}

// The argument travels under "alias" whether it is an alias or a folder path; telling them apart
// is left to the server. DatabaseOpen does the same.
std::vector<std::string> TFFRemoteServerEngine::TableNames(ClientId client, const std::string& aliasOrPath) {
    return TextsAt(Call(client, op::kTableNames, {{Key("alias"), Text(aliasOrPath)}}), "names");
}

DatabaseId TFFRemoteServerEngine::DatabaseOpen(ClientId client, SessionId session, const std::string& aliasOrPath) {
    return IdAt(Call(client, op::kDatabaseOpen, {{Key("session"), session}, {Key("alias"), Text(aliasOrPath)}}), "database");
}

void TFFRemoteServerEngine::DatabaseClose(ClientId client, DatabaseId database) {
    Call(client, op::kDatabaseClose, {{Key("database"), database}});
}

void TFFRemoteServerEngine::TableCreate(ClientId client, DatabaseId database, const std::string& table,
                                        const TableDefinition& definition, bool overwrite) {
    Call(client, op::kTableCreate,
         {{Key("database"), database}, {Key("table"), Text(table)}, {Key("definition"), ToCbor(definition)}, {Key("overwrite"), overwrite}});
}

// Returns the id of a task on the server; TaskStatusOf asks how that task is getting on.
TaskId TFFRemoteServerEngine::TablePack(ClientId client, DatabaseId database, const std::string& table) {
    return IdAt(Call(client, op::kTablePack, {{Key("database"), database}, {Key("table"), Text(table)}}), "task");
}

TaskStatus TFFRemoteServerEngine::TaskStatusOf(ClientId client, TaskId task) {
    return TaskStatusFrom(Call(client, op::kTaskStatus, {{Key("task"), task}}));
}

void TFFRemoteServerEngine::CloseInactiveTables(ClientId client, SessionId session) {
    Call(client, op::kCloseInactiveTables, {{Key("session"), session}});
}

CursorId TFFRemoteServerEngine::CursorOpen(ClientId client, DatabaseId database, const std::string& table, const std::string& index,
                                           CursorAccess access) {
    QCborMap args{{Key("database"), database}, {Key("table"), Text(table)}, {Key("index"), Text(index)}};
    // Sent for read-only access alone; a request without the key stands for read-write.
    if (access == CursorAccess::ReadOnly) args.insert(Key("readOnly"), true);
    return IdAt(Call(client, op::kCursorOpen, args), "cursor");
}

void TFFRemoteServerEngine::CursorClose(ClientId client, CursorId cursor) { Call(client, op::kCursorClose, {{Key("cursor"), cursor}}); }

// DefinitionFrom runs after the exchange is complete, so a definition that cannot be decoded is
// reported as a Protocol error and does not cost the client its connection.
TableDefinition TFFRemoteServerEngine::CursorDefinition(ClientId client, CursorId cursor) {
    try {
        return DefinitionFrom(Call(client, op::kCursorDefinition, {{Key("cursor"), cursor}}));
    } catch (const ProtocolError& error) {
        throw EngineError(ErrorCode::Protocol, error.what());
    }
}

Position TFFRemoteServerEngine::CursorSetRange(ClientId client, CursorId cursor, const std::optional<Row>& low,
                                               const std::optional<Row>& high) {
    QCborMap args{{Key("cursor"), cursor}};
    // A bound that is not given is left out of the request, which keeps it distinct from a bound
    // that is an empty row.
    if (low) args.insert(Key("low"), ToCbor(*low));
    if (high) args.insert(Key("high"), ToCbor(*high));
    return PositionFrom(Call(client, op::kCursorSetRange, args));
}

Position TFFRemoteServerEngine::CursorCancelRange(ClientId client, CursorId cursor) {
    return PositionFrom(Call(client, op::kCursorCancelRange, {{Key("cursor"), cursor}}));
}

Position TFFRemoteServerEngine::CursorMoveTo(ClientId client, CursorId cursor, CursorMove move) {
    return PositionFrom(Call(client, op::kCursorMove, {{Key("cursor"), cursor}, {Key("move"), Key(MoveName(move))}}));
}

Position TFFRemoteServerEngine::CursorCurrent(ClientId client, CursorId cursor) {
    return PositionFrom(Call(client, op::kCursorCurrent, {{Key("cursor"), cursor}}));
}

Position TFFRemoteServerEngine::CursorLocate(ClientId client, CursorId cursor, const std::string& field, const FieldValue& value) {
    return PositionFrom(Call(client, op::kCursorLocate, {{Key("cursor"), cursor}, {Key("field"), Text(field)}, {Key("value"), ToCbor(value)}}));
}

std::uint64_t TFFRemoteServerEngine::CursorRecordCount(ClientId client, CursorId cursor) {
    return UInt64At(Call(client, op::kCursorRecordCount, {{Key("cursor"), cursor}}), "count");
}

RecordBatch TFFRemoteServerEngine::CursorReadBatch(ClientId client, CursorId cursor, const BatchRequest& request) {
    // The request's own map is extended with the cursor, so the batch settings and the cursor id
    // share one level of the arguments.
    QCborMap args = ToCbor(request);
    args.insert(Key("cursor"), cursor);
    return BatchFrom(Call(client, op::kCursorReadBatch, args));
}

void TFFRemoteServerEngine::CursorSetFilter(ClientId client, CursorId cursor, const RowFilter& filter) {
    Call(client, op::kCursorSetFilter, {{Key("cursor"), cursor}, {Key("conditions"), ToCbor(filter)}});
}

// Returns as many bytes as the server sent. TffTable::ReadBlob takes fewer than it asked for as
// the end of the blob.
std::vector<std::uint8_t> TFFRemoteServerEngine::CursorReadBlob(ClientId client, CursorId cursor, std::uint32_t field,
                                                                std::uint64_t offset, std::uint32_t length) {
    const QByteArray bytes = BytesAt(Call(client, op::kCursorReadBlob,
                                          {{Key("cursor"), cursor}, {Key("field"), field}, {Key("offset"), static_cast<qint64>(offset)},
                                           {Key("length"), length}}),
                                     "bytes");
    return {bytes.begin(), bytes.end()};
}

// A copy may take far longer than the time-out as long as progress notes keep coming, because
// Exchange restarts its wait at each one. DeleteRange works the same way.
std::uint64_t TFFRemoteServerEngine::CopyRecords(ClientId client, CursorId source, CursorId target, const EngineProgress& progress) {
    return UInt64At(Call(client, op::kCopyRecords, {{Key("source"), source}, {Key("target"), target}}, progress), "count");
}

std::uint64_t TFFRemoteServerEngine::DeleteRange(ClientId client, CursorId cursor, const EngineProgress& progress) {
    return UInt64At(Call(client, op::kDeleteRange, {{Key("cursor"), cursor}}, progress), "count");
}

}  // namespace vantrel::db
