// The server program's network front: accepts TCP connections (one thread each) for the
// engine, and answers discovery datagrams with name@address. Lives on the thread that runs
// the Qt event loop.
#pragma once

#include "Connection.h"
#include "dbserver/protocol/Discovery.h"
#include "ServerConfig.h"

#include <QTcpServer>
#include <QUdpSocket>

#include <memory>
#include <vector>

namespace vantrel::db {

class DatabaseServer : public QTcpServer {
    Q_OBJECT
public:
    DatabaseServer(TffServerEngine& engine, ServerConfig config);
    ~DatabaseServer() override;

    // Starts listening and answering discovery; raises std::runtime_error with the reason when
    // the address or a port cannot be had.
    void Start();
    // Stops accepting, ends every connection and waits for their threads.
    void Stop();

    static constexpr std::size_t kMaxConnections = 256;
    // Connections still in their handshake beyond this share of the limit are closed, oldest
    // first; and when the limit is reached the oldest idle connection makes room. So a crowd of
    // connections that send nothing never keeps the programs that hold the key out.
    static constexpr std::size_t kMaxHandshaking = kMaxConnections / 4;
    // The ceiling of the bytes that all connections together hold in unfinished frames.
    static constexpr std::size_t kMaxBufferedBytes = 64u << 20;

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void AnswerDiscovery();
    void ForgetFinishedConnections();
    // Stops connections as kMaxHandshaking and kMaxConnections say; false when no room is left.
    bool MakeRoom();

    TffServerEngine& engine_;
    ServerConfig config_;
    QUdpSocket discovery_;
    FrameBudget frameBudget_{kMaxBufferedBytes};
    std::vector<std::unique_ptr<Connection>> connections_;  // in the order they came
};

}  // namespace vantrel::db
