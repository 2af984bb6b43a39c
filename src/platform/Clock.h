// The one source of the current time. Every part of the system asks Now(); tests install a
// ManualClock with ScopedClock so that schedules and stamps can be checked without waiting.
#pragma once

#include "DateTime.h"

namespace vantrel::platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime Now() const = 0;  // local wall-clock time
};

// The current local time of the installed clock (the system clock unless a test replaced it).
DateTime Now();

// The operating system's local time, to the millisecond.
DateTime SystemLocalNow();

// A clock that stands still until it is set or advanced. Not thread-safe: tests drive it from
// one thread.
class ManualClock : public Clock {
public:
    explicit ManualClock(DateTime now) : now_(now) {}
    DateTime Now() const override { return now_; }
    void Set(DateTime now) { now_ = now; }
    void AdvanceSeconds(double seconds) { now_ += seconds / kSecondsPerDay; }

private:
    DateTime now_;
};

// Installs a clock for its lifetime and restores the previous one afterwards.
class ScopedClock {
public:
    explicit ScopedClock(const Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    const Clock* previous_;
};

}  // namespace vantrel::platform
