// One server monitor per computer. The first copy holds a machine-wide lock (a file in the common
// application-data folder, so copies in other sessions see it too) and listens on a local socket;
// a later copy asks it to bring its window to the front and ends. Two monitors must never run at
// once: one could restart the server in the middle of the other's repair.
#pragma once

#include "platform/ExclusiveLock.h"

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vantrel::monitor {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        kFirst,            // this copy runs; Listen() next
        kShownOther,        // the running copy brought its window to the front
        kOtherUnreachable,  // a copy runs that does not answer here (another session)
        kLockUnavailable    // the lock file cannot be opened: LockError() says why
    };

    // `appDataFolder` ends in a separator.
    explicit SingleInstance(const QString& appDataFolder);
    ~SingleInstance() override;

    // Takes the lock, or asks the copy that holds it to show its window. A copy that has the
    // lock but does not listen yet (it is starting) is given `answerWaitMs` to begin and answer.
    Claim TryClaim(int answerWaitMs = 10000);

    // Why the lock could not be taken, after kLockUnavailable.
    const QString& LockError() const { return lockError_; }

    // The first copy: `showWindow` runs on the main thread for every later start.
    void Listen(std::function<void()> showWindow);

private:
    void AnswerRequest();

    Claim AskOtherToShow(int answerWaitMs);

    QString lockPath_;
    QString lockError_;
    QString socketName_;
    std::unique_ptr<platform::ExclusiveLock> lock_;
    QLocalServer server_;
    std::function<void()> showWindow_;
};

}  // namespace vantrel::monitor
