// How often the monitor service's watch loop runs a cycle and how long it sleeps between looks
// at the time, and the millisecond tick count it measures them with. Read once at service start.
#pragma once

#include <cstdint>

namespace vantrel::monitor {

struct WatchTiming {
    std::uint32_t cycleIntervalMs = 30000;  // a cycle when more than this has passed
    std::uint32_t sleepMs = 1000;           // between two looks at the tick count
};

// The defaults, shortened by the machine store values MonitorCycleMilliseconds and
// MonitorSleepMilliseconds (tests and benchmarks set them). Values that are not positive, or
// longer than the defaults, are ignored: the settings only make the service look more often.
WatchTiming LoadWatchTiming();

// Milliseconds of the settable clock, wrapping at 2^32 as the system's tick count does, so that
// a test that sets the clock also moves the watch loop.
std::uint32_t TickCount();

}  // namespace vantrel::monitor
