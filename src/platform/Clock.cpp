/*
 * Serves the current time through one atomic pointer, which starts at the system clock and is
 * swapped by scoped objects.
 */
#include "Clock.h"

#include <atomic>

namespace vantrel::platform {
namespace {

class SystemClock : public Clock {
public:
    DateTime Now() const override { return SystemLocalNow(); }
};

const SystemClock kSystemClock;
std::atomic<const Clock*> installedClock{&kSystemClock};

}  // namespace

DateTime Now() { return installedClock.load()->Now(); }

// Nested scopes must end in reverse order.
ScopedClock::ScopedClock(const Clock& clock) : previous_(installedClock.exchange(&clock)) {}

ScopedClock::~ScopedClock() { installedClock.store(previous_); }

}  // namespace vantrel::platform
