/*
 * Registers a client with its engine, removes it again and handles a lost connection. A successful
 * Open, a Close of a registered client and a loss each raise generation_, which marks database ids
 * obtained earlier as stale.
 */
#include "Client.h"

namespace vantrel::db {

TffClient::~TffClient() { Close(); }

void TffClient::Open() {
    if (active()) return;
    id_ = 0;
    if (engine_ == nullptr) throw EngineError(ErrorCode::InvalidArgument, "Client " + clientName_.toStdString() + " has no server engine.");
    id_ = engine_->ClientAdd(clientName_.toStdString(), timeOut_);
    ++generation_;
}

void TffClient::Close() {
    if (id_ == 0) return;
    const ClientId id = id_;
    // Cleared before the engine is called, so active() is already false while ClientRemove runs.
    id_ = 0;
    ++generation_;
    engine_->ClientRemove(id);
}

void TffClient::RequireActive() const {
    if (!active()) throw EngineError(ErrorCode::InvalidArgument, "Client " + clientName_.toStdString() + " is not open.");
}

void TffClient::ConnectionLost() {
    id_ = 0;
    ++generation_;
    bool retry = false;
    if (onConnectionLost_) onConnectionLost_(*this, retry);
    if (!retry) return;
    try {
        Open();
    } catch (const EngineError&) {
        // Still unreachable: the client stays closed and the original error goes on.
    }
}

}  // namespace vantrel::db
