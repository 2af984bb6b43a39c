// One client connection on a thread of its own: reads frames with blocking socket calls,
// answers each through a RequestHandler, and ends when the peer leaves, breaks the protocol,
// has not proved it holds the access key within kHandshakeMs, stalls inside a frame, runs the
// server out of frame memory, or is stopped. A slow request here never holds up another
// connection.
#pragma once

#include "dbserver/engine/ServerEngine.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace vantrel::db {

// The bytes that all connections together hold in unfinished frames, and their ceiling.
class FrameBudget {
public:
    explicit FrameBudget(std::size_t limit) : limit_(limit) {}
    // False (and nothing taken) when the bytes would pass the ceiling.
    bool Take(std::size_t bytes);
    void Give(std::size_t bytes) { used_ -= bytes; }
    std::size_t used() const { return used_; }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_{0};
};

class Connection {
public:
    Connection(TffServerEngine& engine, QString serverName, QByteArray accessKey, FrameBudget& budget,
               qintptr socketDescriptor);
    // Asks the thread to end and waits for it.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Stop() { stopping_ = true; }
    bool stopping() const { return stopping_; }
    bool finished() const { return finished_; }
    // The peer has proved that it holds the access key.
    bool admitted() const { return admitted_; }
    // Waiting for the next request, with nothing of it received yet.
    bool idle() const { return idle_; }
    // Since when the connection has been idle (or open, before its first request).
    std::chrono::steady_clock::time_point idleSince() const { return idleSince_; }

    // A peer that has not proved it holds the access key within this time is closed.
    static constexpr int kHandshakeMs = 10000;
    // A frame not completed within this time of its first byte ends the connection.
    static constexpr int kStalledFrameMs = 30000;
    // Before the handshake only small frames are read (a hello is a few dozen bytes).
    static constexpr std::uint32_t kMaxHandshakeFrameBytes = 4096;

private:
    void Run(qintptr socketDescriptor);
    void Serve(qintptr socketDescriptor);
    void SetIdle(bool idle);

    TffServerEngine& engine_;
    QString serverName_;
    QByteArray accessKey_;
    FrameBudget& budget_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> admitted_{false};
    std::atomic<bool> idle_{true};
    std::atomic<std::chrono::steady_clock::time_point> idleSince_{std::chrono::steady_clock::now()};
    std::thread thread_;
};

}  // namespace vantrel::db
