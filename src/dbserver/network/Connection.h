// One client connection on a thread of its own: reads frames with blocking socket calls,
// answers each through a RequestHandler, and ends when the peer leaves, breaks the protocol,
// stalls inside a frame, or the server stops. A slow request here never holds up another
// connection.
#pragma once

#include "dbserver/engine/ServerEngine.h"

#include <QString>

#include <atomic>
#include <thread>

namespace vantrel::db {

class Connection {
public:
    Connection(TffServerEngine& engine, QString serverName, qintptr socketDescriptor);
    // Asks the thread to end and waits for it.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Stop() { stopping_ = true; }
    bool finished() const { return finished_; }

    // A frame begun but not completed within this time ends the connection.
    static constexpr int kStalledFrameMs = 30000;

private:
    void Run(qintptr socketDescriptor);
    void Serve(qintptr socketDescriptor);

    TffServerEngine& engine_;
    QString serverName_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace vantrel::db
