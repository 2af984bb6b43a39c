#include "Connection.h"

#include "dbserver/protocol/RequestHandler.h"

#include <QElapsedTimer>
#include <QTcpSocket>

namespace vantrel::db {
namespace {

constexpr int kPollMs = 200;
constexpr int kWriteWaitMs = 30000;
// Read at most this much at a time, and let the socket hold no more: the rest waits in the
// system's buffers (and the peer's) until the frame's bytes are granted by the budget.
constexpr qint64 kReadChunk = 64 * 1024;

// Writes a whole frame before going on: replies are small or rare enough that waiting here is
// simpler than buffering, and a peer that stops reading is dropped after the wait.
bool WriteFrame(QTcpSocket& socket, const QByteArray& payload) {
    socket.write(wire::EncodeFrame(payload));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kWriteWaitMs)) return false;
    return true;
}

// The bytes a connection has taken from the budget, given back when it ends however it ends.
class HeldBytes {
public:
    explicit HeldBytes(FrameBudget& budget) : budget_(budget) {}
    ~HeldBytes() { budget_.Give(held_); }
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;

    bool Take(std::size_t bytes) {
        if (!budget_.Take(bytes)) return false;
        held_ += bytes;
        return true;
    }
    // Keeps only what the reader still buffers.
    void KeepOnly(std::size_t bytes) {
        budget_.Give(held_ - bytes);
        held_ = bytes;
    }

private:
    FrameBudget& budget_;
    std::size_t held_ = 0;
};

}  // namespace

bool FrameBudget::Take(std::size_t bytes) {
    std::size_t used = used_.load();
    do {
        if (used + bytes > limit_) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
}

Connection::Connection(TffServerEngine& engine, QString serverName, QByteArray accessKey, FrameBudget& budget,
                       qintptr socketDescriptor)
    : engine_(engine),
      serverName_(std::move(serverName)),
      accessKey_(std::move(accessKey)),
      budget_(budget),
      thread_(&Connection::Run, this, socketDescriptor) {}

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

void Connection::SetIdle(bool idle) {
    if (idle && !idle_) idleSince_ = std::chrono::steady_clock::now();
    idle_ = idle;
}

void Connection::Serve(qintptr socketDescriptor) {
    QTcpSocket socket;
    if (!socket.setSocketDescriptor(socketDescriptor)) return;
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.setReadBufferSize(kReadChunk);
    wire::RequestHandler handler(engine_, serverName_, accessKey_);
    wire::FrameReader reader;
    reader.setLimit(kMaxHandshakeFrameBytes);
    HeldBytes held(budget_);
    QElapsedTimer sinceAccepted;
    sinceAccepted.start();
    QElapsedTimer frameSince;  // since the first byte of the unfinished frame
    const auto send = [&socket](const QByteArray& payload) { WriteFrame(socket, payload); };
    bool open = true;
    while (open && !stopping_) {
        // Both limits hold whatever arrives, even a byte now and then.
        if (!handler.admitted() && sinceAccepted.elapsed() > kHandshakeMs) break;
        if (frameSince.isValid() && frameSince.elapsed() > kStalledFrameMs) break;
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(kPollMs)) {
            if (socket.state() != QAbstractSocket::ConnectedState) break;
            continue;
        }
        const QByteArray bytes = socket.read(kReadChunk);
        if (!held.Take(static_cast<std::size_t>(bytes.size()))) {
            WriteFrame(socket, wire::ErrorReply(0, ErrorCode::Failed,
                                                QStringLiteral("The server holds too many unfinished messages; try again later.")));
            break;
        }
        reader.Append(bytes);
        if (!frameSince.isValid()) frameSince.start();
        SetIdle(false);
        try {
            while (open) {
                const auto payload = reader.Next();
                if (!payload) break;
                frameSince.start();  // the next frame, if any, begins with these bytes
                engine_.CountMessage();
                const auto outcome = handler.Handle(*payload, send);
                open = WriteFrame(socket, outcome.reply) && !outcome.closeConnection;
                if (handler.admitted() && !admitted_) {
                    admitted_ = true;
                    reader.setLimit(wire::kMaxFrameBytes);
                }
            }
        } catch (const wire::ProtocolError& error) {
            WriteFrame(socket, wire::ErrorReply(0, ErrorCode::Protocol, QString::fromStdString(error.what())));
            open = false;
        }
        held.KeepOnly(static_cast<std::size_t>(reader.bufferedBytes()));
        if (!reader.hasPartialFrame()) {
            frameSince.invalidate();
            SetIdle(true);
        }
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(1000);
}

}  // namespace vantrel::db
