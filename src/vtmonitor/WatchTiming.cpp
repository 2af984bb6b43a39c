/*
 * Gives the watch loop its two intervals, each a stored setting capped by its default, and a
 * wrapping millisecond count taken from the settable clock.
 */
#include "WatchTiming.h"

#include "base/RegistryAccess.h"

#include "platform/Clock.h"

#include <cmath>

namespace vantrel::monitor {
namespace {

std::uint32_t ShorterOrDefault(const char* name, std::uint32_t fallback) {
    const int value = RegReadValue(RegistryRoot::LocalMachine, kProductRegistryKey, QString::fromLatin1(name),
                                   static_cast<int>(fallback));
    // With a fallback of 30000, a stored 5000 is used, while 0, -1 and 60000 all give 30000.
    return value > 0 && static_cast<std::uint32_t>(value) < fallback ? static_cast<std::uint32_t>(value) : fallback;
}

}  // namespace

WatchTiming LoadWatchTiming() {
    const WatchTiming defaults;
    WatchTiming timing;
    timing.cycleIntervalMs = ShorterOrDefault("MonitorCycleMilliseconds", defaults.cycleIntervalMs);
    timing.sleepMs = ShorterOrDefault("MonitorSleepMilliseconds", defaults.sleepMs);
    return timing;
}

std::uint32_t TickCount() {
    // Rounded: the clock's day fractions are not exact in milliseconds.
    const double milliseconds = std::round(platform::Now() * platform::kSecondsPerDay * 1000.0);
    if (!(milliseconds >= 0)) return 0;  // before 1899, or not a number
    // Goes through 64 bits because a present-day count, about 3.8e12, does not fit in 32; the mask
    // keeps the low half.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(milliseconds) & 0xFFFFFFFFu);
}

}  // namespace vantrel::monitor
