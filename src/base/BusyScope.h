// BusyScope: holds BusyCount down for its lifetime. Every message box and every long operation
// of the server monitor's main thread opens one, so that the main window's timer skips the
// ticks delivered by a modal loop meanwhile; the count is raised again on every way out,
// exceptions included.
#pragma once

#include "Settings.h"

namespace vantrel {

class BusyScope {
public:
    explicit BusyScope(SharedSettings& settings = TheSettings()) : settings_(settings) { BeginBusy(settings_); }
    ~BusyScope() { EndBusy(settings_); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    SharedSettings& settings_;
};

}  // namespace vantrel
