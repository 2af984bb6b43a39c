#include "Connection.h"

#include "dbserver/protocol/RequestHandler.h"

#include <QElapsedTimer>
#include <QTcpSocket>

namespace vantrel::db {
namespace {

constexpr int kPollMs = 200;
constexpr int kWriteWaitMs = 30000;

// Writes a whole frame before going on: replies are small or rare enough that waiting here is
// simpler than buffering, and a peer that stops reading is dropped after the wait.
bool WriteFrame(QTcpSocket& socket, const QByteArray& payload) {
    socket.write(wire::EncodeFrame(payload));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kWriteWaitMs)) return false;
    return true;
}

}  // namespace

Connection::Connection(TffServerEngine& engine, QString serverName, qintptr socketDescriptor)
    : engine_(engine), serverName_(std::move(serverName)), thread_(&Connection::Run, this, socketDescriptor) {}

Connection::~Connection() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

// Whatever goes wrong with one connection (even running out of memory) ends that connection
// only, never the server.
void Connection::Run(qintptr socketDescriptor) {
    try {
        Serve(socketDescriptor);
    } catch (...) {
        // The socket and the client's objects are gone with the stack; nothing else to undo.
    }
    finished_ = true;
}

void Connection::Serve(qintptr socketDescriptor) {
    QTcpSocket socket;
    if (socket.setSocketDescriptor(socketDescriptor)) {
        socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        wire::RequestHandler handler(engine_, serverName_);
        wire::FrameReader reader;
        QElapsedTimer partialSince;
        const auto send = [&socket](const QByteArray& payload) { WriteFrame(socket, payload); };
        bool open = true;
        while (open && !stopping_) {
            if (!socket.waitForReadyRead(kPollMs)) {
                if (socket.state() != QAbstractSocket::ConnectedState) break;
                if (reader.hasPartialFrame() && partialSince.isValid() && partialSince.elapsed() > kStalledFrameMs) break;
                continue;
            }
            reader.Append(socket.readAll());
            try {
                while (open) {
                    const auto payload = reader.Next();
                    if (!payload) break;
                    engine_.CountMessage();
                    const auto outcome = handler.Handle(*payload, send);
                    open = WriteFrame(socket, outcome.reply) && !outcome.closeConnection;
                }
            } catch (const wire::ProtocolError& error) {
                WriteFrame(socket, wire::ErrorReply(0, ErrorCode::Protocol, QString::fromStdString(error.what())));
                open = false;
            }
            if (reader.hasPartialFrame()) {
                if (!partialSince.isValid()) partialSince.start();
            } else {
                partialSince.invalidate();
            }
        }
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(1000);
    }
}

}  // namespace vantrel::db
