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
        kShownOther,       // the running copy brought its window to the front
        kOtherUnreachable  // a copy runs that does not answer here (another session)
    };

    // `appDataFolder` ends in a separator.
    explicit SingleInstance(const QString& appDataFolder);
    ~SingleInstance() override;

    // Takes the lock, or asks the copy that holds it to show its window (waiting up to
    // `answerWaitMs` for its answer).
    Claim TryClaim(int answerWaitMs = 3000);

    // The first copy: `showWindow` runs on the main thread for every later start.
    void Listen(std::function<void()> showWindow);

private:
    void AnswerRequest();

    QString lockPath_;
    QString socketName_;
    std::unique_ptr<platform::ExclusiveLock> lock_;
    QLocalServer server_;
    std::function<void()> showWindow_;
};

}  // namespace vantrel::monitor
