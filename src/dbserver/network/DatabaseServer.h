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

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void AnswerDiscovery();
    void ForgetFinishedConnections();

    TffServerEngine& engine_;
    ServerConfig config_;
    QUdpSocket discovery_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace vantrel::db
