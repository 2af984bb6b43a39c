// The server's side of one connection, without the socket: takes each request payload, calls
// the engine for the connection's client and gives back the reply payload. The first requests
// must be the handshake: "hello", whose reply carries a challenge, then "authenticate" with the
// proof that the client holds the installation's access key (AccessKey.h). Only then does the
// connection get a client of the engine; every handle a later request names is checked by the
// engine to belong to it. Tests and the fuzz target drive it with plain bytes.
#pragma once

#include "Messages.h"

#include "dbserver/engine/BaseServerEngine.h"

#include <functional>

namespace vantrel::db::wire {

class RequestHandler {
public:
    // Sends a payload to the peer while a request is still at work (progress notes).
    using Send = std::function<void(const QByteArray& payload)>;

    // `accessKey`: the installation's key (AccessKey.h); every client must prove it holds it.
    RequestHandler(TffBaseServerEngine& engine, QString serverName, QByteArray accessKey);
    // Removes the connection's client and so closes everything it had open.
    ~RequestHandler();
    RequestHandler(const RequestHandler&) = delete;
    RequestHandler& operator=(const RequestHandler&) = delete;

    struct Outcome {
        QByteArray reply;
        bool closeConnection = false;  // the peer broke the protocol or failed the handshake
    };
    Outcome Handle(const QByteArray& payload, const Send& send = {});

    ClientId client() const { return client_; }
    // The peer has proved that it holds the access key.
    bool admitted() const { return client_ != 0; }

private:
    using Operation = QCborMap (RequestHandler::*)(const QCborMap& args, const EngineProgress& progress);
    static const std::map<QString, Operation>& Operations();

    Outcome Hello(std::int64_t id, const QCborMap& args);
    Outcome Authenticate(std::int64_t id, const QCborMap& args);

    QCborMap SessionAdd(const QCborMap& args, const EngineProgress&);
    QCborMap SessionRemove(const QCborMap& args, const EngineProgress&);
    QCborMap ServerTime(const QCborMap& args, const EngineProgress&);
    QCborMap Statistics(const QCborMap& args, const EngineProgress&);
    QCborMap TransportStatistics(const QCborMap& args, const EngineProgress&);
    QCborMap AliasExists(const QCborMap& args, const EngineProgress&);
    QCborMap AliasPath(const QCborMap& args, const EngineProgress&);
    QCborMap AliasAdd(const QCborMap& args, const EngineProgress&);
    QCborMap AliasModify(const QCborMap& args, const EngineProgress&);
    QCborMap AliasList(const QCborMap& args, const EngineProgress&);
    QCborMap TableNames(const QCborMap& args, const EngineProgress&);
    QCborMap DatabaseOpen(const QCborMap& args, const EngineProgress&);
    QCborMap DatabaseClose(const QCborMap& args, const EngineProgress&);
    QCborMap TableCreate(const QCborMap& args, const EngineProgress&);
    QCborMap TablePack(const QCborMap& args, const EngineProgress&);
    QCborMap TaskStatus(const QCborMap& args, const EngineProgress&);
    QCborMap CloseInactiveTables(const QCborMap& args, const EngineProgress&);
    QCborMap CursorOpen(const QCborMap& args, const EngineProgress&);
    QCborMap CursorClose(const QCborMap& args, const EngineProgress&);
    QCborMap CursorDefinition(const QCborMap& args, const EngineProgress&);
    QCborMap CursorSetRange(const QCborMap& args, const EngineProgress&);
    QCborMap CursorCancelRange(const QCborMap& args, const EngineProgress&);
    QCborMap CursorMove(const QCborMap& args, const EngineProgress&);
    QCborMap CursorCurrent(const QCborMap& args, const EngineProgress&);
    QCborMap CursorLocate(const QCborMap& args, const EngineProgress&);
    QCborMap CursorRecordCount(const QCborMap& args, const EngineProgress&);
    QCborMap CursorReadBatch(const QCborMap& args, const EngineProgress&);
    QCborMap CursorReadBlob(const QCborMap& args, const EngineProgress&);
    QCborMap CursorSetFilter(const QCborMap& args, const EngineProgress&);
    QCborMap CopyRecords(const QCborMap& args, const EngineProgress& progress);
    QCborMap DeleteRange(const QCborMap& args, const EngineProgress& progress);

    TffBaseServerEngine& engine_;
    QString serverName_;
    QByteArray accessKey_;
    // Between hello and authenticate: who the peer says it is, and the two random texts the
    // proofs sign.
    bool greeted_ = false;
    std::string clientName_;
    std::uint32_t clientTimeout_ = 0;
    QByteArray challenge_;
    QByteArray nonce_;
    ClientId client_ = 0;
};

}  // namespace vantrel::db::wire
