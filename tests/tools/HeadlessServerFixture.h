// A sandboxed installation driven by its own vtctl, as an operator types the commands: the
// service programs and vtctl side by side, free ports, and nothing left running afterwards.
#pragma once

#include "InstalledPrograms.h"
#include "QtPrinters.h"
#include "ServerProcess.h"
#include "TestSandbox.h"

#include "base/PathText.h"
#include "base/RegistryAccess.h"

#include "platform/Processes.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace vantrel {

struct RunResult {
    int exitCode = -1;
    QString out;
};

class HeadlessServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(VTCTL_PATH, programs_.folder() / "vtctl");
        RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"ServerPort", "DiscoveryPort"},
                       {static_cast<int>(testing::FreeTcpPort()), static_cast<int>(testing::FreeUdpPort())});
    }

    // The vtctl of the installation, beside the service programs it installs.
    RunResult Run(const QStringList& arguments) {
        QProcess process;
        process.start(programs_.Program("vtctl"), arguments);
        EXPECT_TRUE(process.waitForFinished(120000)) << arguments.join(' ').toStdString();
        const RunResult result{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
        EXPECT_EQ(result.exitCode, 0) << arguments.join(' ').toStdString() << ":\n"
                                      << result.out.toStdString() << process.readAllStandardError().toStdString();
        return result;
    }

    bool AnyProgramOfTheInstallationRuns() const {
        for (const platform::ProcessEntry& process : platform::ProcessSnapshot())
            for (const char* program : {"ffsrvice", "vtmonitor"})
                if (process.executable == (programs_.folder() / program).string()) return true;
        return false;
    }

    QString AppData() const { return FromPath(sandbox_.root() / "appdata" / "Vantrel") + QLatin1Char('/'); }

    testing::TestSandbox sandbox_;
    testing::InstalledPrograms programs_{sandbox_.root()};
};

}  // namespace vantrel
