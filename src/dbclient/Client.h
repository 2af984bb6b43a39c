// TffClient: one client of a server engine (remote or in process), the owner of sessions.
// Every call of the sessions, databases and tables below it goes through Call, which turns a
// lost connection into an inactive client: the connection-lost handler is told and may ask
// for one reconnection, and the error still reaches the caller.
#pragma once

#include "dbserver/engine/BaseServerEngine.h"

#include <QString>

#include <functional>

namespace vantrel::db {

class TffClient {
public:
    // Told of a lost connection; setting `retry` asks for one reconnection of the client
    // (whatever it had open on the server is gone either way).
    using ConnectionLostHandler = std::function<void(TffClient& client, bool& retry)>;

    TffClient() = default;
    ~TffClient();
    TffClient(const TffClient&) = delete;
    TffClient& operator=(const TffClient&) = delete;

    const QString& clientName() const { return clientName_; }
    void setClientName(const QString& name) { clientName_ = name; }
    TffBaseServerEngine* serverEngine() const { return engine_; }
    void setServerEngine(TffBaseServerEngine* engine) { engine_ = engine; }
    std::uint32_t timeOut() const { return timeOut_; }
    void setTimeOut(std::uint32_t milliseconds) { timeOut_ = milliseconds; }
    void setOnConnectionLost(ConnectionLostHandler handler) { onConnectionLost_ = std::move(handler); }

    // Connects (does nothing when already open). Raises EngineError when no server answers.
    void Open();
    void Close();
    // False after Close, a lost connection, or the engine's shutdown.
    bool active() const { return id_ != 0 && engine_->ClientConnected(id_); }
    ClientId id() const { return id_; }
    // Changes whenever the client reconnects, so that objects opened before can tell.
    std::uint64_t generation() const { return generation_; }

    // Runs a call of the engine for this client; see the header comment for lost connections.
    template <typename Work>
    decltype(auto) Call(Work work) {
        RequireActive();
        try {
            return work(*engine_, id_);
        } catch (const EngineError& error) {
            if (error.code() == ErrorCode::ConnectionLost) ConnectionLost();
            throw;
        } catch (const std::exception& error) {
            throw EngineError(ErrorCode::Protocol, std::string("The server sent an answer that cannot be read: ") + error.what());
        }
    }

private:
    void RequireActive() const;
    void ConnectionLost();

    QString clientName_;
    TffBaseServerEngine* engine_ = nullptr;
    std::uint32_t timeOut_ = 20000;
    ConnectionLostHandler onConnectionLost_;
    ClientId id_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace vantrel::db
