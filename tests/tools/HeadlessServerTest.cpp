// A server without a desktop set up and maintained with vtctl alone: install, status, backup,
// pack, restore and uninstall in a fresh sandbox holding the sample database, each as an
// operator would type it, with the real services, and nothing left running afterwards.
#include "HeadlessServerFixture.h"

namespace vantrel {
namespace {

TEST_F(HeadlessServerTest, InstallStatusBackupPackRestoreUninstall) {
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

    // The first backup put back over the packed tables, with a third ZIP of those first.
    const QStringList newestFirst = QDir(AppData() + "Backup").entryList({"VTBackup *.zip"}, QDir::Files, QDir::Time);
    const QString first = AppData() + "Backup/" + newestFirst.back();
    const RunResult restore = Run({"restore", first});
    EXPECT_TRUE(restore.out.contains("Verified times.ff2")) << restore.out.toStdString();
    EXPECT_TRUE(restore.out.contains("Stopping server.")) << restore.out.toStdString();
    EXPECT_TRUE(restore.out.contains("Restore of " + first + " complete.")) << restore.out.toStdString();
    EXPECT_EQ(QDir(AppData() + "Backup").entryList({"VTBackup *.zip"}, QDir::Files).size(), 3);
    EXPECT_TRUE(Run({"status"}).out.contains("Server Status\tStarted"));

    Run({"uninstall"});
    EXPECT_FALSE(AnyProgramOfTheInstallationRuns());
}

}  // namespace
}  // namespace vantrel
