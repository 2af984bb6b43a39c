#include "SingleInstance.h"

#include "base/PathText.h"

#include <QLocalSocket>

namespace vantrel::monitor {
namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
const QByteArray kShownAnswer = QByteArrayLiteral("shown\n");

// Windows: a pipe name, the same in every session. Elsewhere: a socket file beside the lock.
QString SocketNameIn(const QString& appDataFolder) {
#ifdef _WIN32
    Q_UNUSED(appDataFolder);
    return QStringLiteral("VantrelServerMonitor");
#else
    return appDataFolder + QStringLiteral("vtmanager.socket");
#endif
}

}  // namespace

SingleInstance::SingleInstance(const QString& appDataFolder)
    : lockPath_(appDataFolder + QStringLiteral("vtmanager.lock")), socketName_(SocketNameIn(appDataFolder)) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::TryClaim(int answerWaitMs) {
    lock_ = platform::ExclusiveLock::TryTake(ToPath(lockPath_));
    if (lock_) return Claim::kFirst;
    QLocalSocket socket;
    socket.connectToServer(socketName_);
    if (!socket.waitForConnected(answerWaitMs)) return Claim::kOtherUnreachable;
    socket.write(kShowRequest);
    socket.waitForBytesWritten(answerWaitMs);
    while (socket.bytesAvailable() < kShownAnswer.size() && socket.waitForReadyRead(answerWaitMs)) {
    }
    return socket.readAll() == kShownAnswer ? Claim::kShownOther : Claim::kOtherUnreachable;
}

void SingleInstance::Listen(std::function<void()> showWindow) {
    showWindow_ = std::move(showWindow);
    // A socket file left by a copy that crashed would keep listen() from binding; the lock says
    // no copy runs now.
    QLocalServer::removeServer(socketName_);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::AnswerRequest);
    server_.listen(socketName_);
}

void SingleInstance::AnswerRequest() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) return;
            if (socket->readLine() == kShowRequest && showWindow_) showWindow_();
            socket->write(kShownAnswer);
            socket->flush();
        });
    }
}

}  // namespace vantrel::monitor
