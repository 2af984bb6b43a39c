/*
 * Reads the local wall clock to the millisecond and encodes it, falling back to 0.0 when encoding
 * yields nothing.
 */
#include "../Clock.h"

#include <windows.h>

namespace vantrel::platform {

DateTime SystemLocalNow() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    CivilDateTime civil{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                        local.wMilliseconds};
    return EncodeDateTime(civil).value_or(0.0);
}

}  // namespace vantrel::platform
