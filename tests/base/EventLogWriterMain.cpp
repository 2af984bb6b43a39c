// eventlog_writer SOURCE COUNT START_FILE: waits until START_FILE exists, then appends COUNT
// status lines "line N" to the event log under the sandbox, with the clock held at 27 April 2021
// so that every line goes to the same file. The start file lets two writers begin together.
#include "platform/Clock.h"
#include "base/EventLog.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::cerr << "usage: eventlog_writer SOURCE COUNT START_FILE\n";
        return 2;
    }
    using namespace vantrel;
    platform::ManualClock clock(platform::EncodeDateTime({2021, 4, 27, 15, 16, 38, 0}).value());
    platform::ScopedClock installed(clock);
    SharedSettings& settings = TheSettings();
    LoadSettings(settings);
    settings.FileDateFormat = MakeFileDateFormat(QLocale::c());
    settings.LogSource = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    for (int waited = 0; !std::filesystem::exists(argv[3]); ++waited) {
        if (waited == 30000) return 3;  // no start within 30 s
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < count; ++i) LogMessage(settings, QStringLiteral("line %1").arg(i), false);
    return 0;
}
