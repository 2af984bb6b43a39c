// A server without a desktop set up and maintained with vtctl alone: install, status, backup,
// pack and uninstall in a fresh sandbox holding the sample database, each as an operator would
// type it, with the real services, and nothing left running afterwards.
#include "HeadlessServerFixture.h"

namespace vantrel {
namespace {

TEST_F(HeadlessServerTest, InstallStatusBackupPackUninstall) {
    Run({"sample", AppData() + "Data"});

    const RunResult install = Run({"install"});
    EXPECT_TRUE(install.out.contains("FlashFilerService started.")) << install.out.toStdString();
    EXPECT_TRUE(install.out.contains("vtMonitorSvc started.")) << install.out.toStdString();
    EXPECT_TRUE(install.out.contains("Server Started at ")) << install.out.toStdString();

    const RunResult status = Run({"status"});
    for (const char* row : {"Server Service\t", "Monitor Service\t", "Data folder\t", "Server Status\tStarted",
                            "Database Size\t"})
        EXPECT_TRUE(status.out.contains(row)) << row << "\n" << status.out.toStdString();

    Run({"backup"});
    EXPECT_EQ(QDir(AppData() + "Backup").entryList({"VTBackup *.zip"}, QDir::Files).size(), 1);

    const RunResult pack = Run({"pack"});
    EXPECT_TRUE(pack.out.contains("Begin database pack.")) << pack.out.toStdString();
    EXPECT_TRUE(pack.out.contains("Pack complete.")) << pack.out.toStdString();
    EXPECT_EQ(QDir(AppData() + "Backup").entryList({"VTBackup *.zip"}, QDir::Files).size(), 2);

    Run({"uninstall"});
    EXPECT_FALSE(AnyProgramOfTheInstallationRuns());
}

}  // namespace
}  // namespace vantrel
