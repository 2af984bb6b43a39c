// The product's service programs copied side by side into a folder of the test's sandbox, as an
// installation holds them (a folder name with a blank, like "Program Files"). Whatever the test
// did, no process started from these copies outlives the object: they are ended by their full
// path, so servers of other tests running at the same time are left alone.
#pragma once

#include "platform/ServiceControl.h"

#include <QString>

#include <filesystem>

namespace vantrel::testing {

class InstalledPrograms {
public:
    explicit InstalledPrograms(const std::filesystem::path& sandboxRoot)
        : folder_(sandboxRoot / "Vantrel Server") {
        std::filesystem::create_directories(folder_);
        std::filesystem::copy_file(FFSRVICE_PATH, folder_ / "ffsrvice");
        std::filesystem::copy_file(VTMONITOR_PATH, folder_ / "vtmonitor");
    }
    ~InstalledPrograms() {
        for (const char* program : {"vtmonitor", "ffsrvice"})
            platform::ServiceControl::KillProcessByName((folder_ / program).string());
    }
    InstalledPrograms(const InstalledPrograms&) = delete;
    InstalledPrograms& operator=(const InstalledPrograms&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    QString Program(const char* name) const { return QString::fromStdString((folder_ / name).string()); }

private:
    std::filesystem::path folder_;
};

}  // namespace vantrel::testing
