#include "SingleInstance.h"

#include "base/PathText.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

#include <exception>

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
    try {
        lock_ = platform::ExclusiveLock::TryTake(ToPath(lockPath_));
    } catch (const std::exception& error) {
        lockError_ = QString::fromStdString(error.what());
        return Claim::kLockUnavailable;
    }
    if (lock_) return Claim::kFirst;
    return AskOtherToShow(answerWaitMs);
}

// The copy holding the lock listens only once it has set up its window; until then the socket
// refuses, so the connection is tried again until the wait is over.
SingleInstance::Claim SingleInstance::AskOtherToShow(int answerWaitMs) {
    const QDeadlineTimer deadline(answerWaitMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketName_);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) break;
        socket.abort();
        if (deadline.hasExpired()) return Claim::kOtherUnreachable;
        QThread::msleep(100);
    }
    socket.write(kShowRequest);
    socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    while (socket.bytesAvailable() < kShownAnswer.size() && !deadline.hasExpired() &&
           socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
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
