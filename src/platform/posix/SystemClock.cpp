/*
 * Reads the real-time clock and returns local time as a DateTime.
 */
#include "../Clock.h"

#include <sys/time.h>

#include <ctime>

namespace vantrel::platform {

DateTime SystemLocalNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0; a leap second of 60 becomes 59.
    CivilDateTime civil{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec > 59 ? 59 : local.tm_sec, static_cast<int>(now.tv_nsec / 1000000)};
    return EncodeDateTime(civil).value_or(0.0);
}

}  // namespace vantrel::platform
