// The main window on the offscreen platform against the real database server, run as a service
// through the local service manager: the fixture and helpers the window's test files share.
#pragma once

#include "ModalDialogDriver.h"
#include "vtmanager/cloud_window/ftpForm.h"
#include "vtmanager/main_window/ServerMainFrm.h"
#include "vtmanager/dialogs/VTDialogs.h"

#include "DatabaseFixtures.h"
#include "InstalledPrograms.h"
#include "ServerProcess.h"
#include "TestSandbox.h"

#include "base/PathText.h"
#include "base/RegistryAccess.h"
#include "base/ServiceControl.h"

#include "platform/Clock.h"
#include "platform/ServiceControl.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace vantrel::monitor {

// Runs the main window against a sandbox with its own ports, settings, sample data and installed
// programs. `SetUp` prepares all of that, a test then calls `OpenWindow`, and the free helpers
// read the window's log and status rows or answer its modal boxes. This version text starts with a
// blank so that tests can append it directly to a product name.
inline const QString kDisplayVersion = QStringLiteral(" ") + SharedSettings().VersionText;

// The server monitor's messages in the activity list, without time stamp and source (the list
// also shows the lines the monitor service writes to the same log).
inline QStringList Messages(const TvtServerMainForm& window) {
    QStringList messages;
    for (int row = 0; row < window.mLog->count(); ++row) {
        const QString line = window.mLog->item(row)->text();
        // The marker must match the `LogSource` given in `SetUp`; the 11 below is its length, so a
        // new source name means changing both.
        const qsizetype source = line.indexOf(QLatin1String("ServerGUI: "));
        if (source >= 0) messages << line.mid(source + 11);
    }
    return messages;
}

inline QStringList RowNames(const TvtServerMainForm& window) {
    QStringList names;
    for (const auto& [name, value] : window.StatusRows()) names << name;
    return names;
}

// A missing row gives an empty string, just like a row without a value; use `RowNames` to test for
// presence.
inline QString RowValue(const TvtServerMainForm& window, const QString& name) {
    for (const auto& [rowName, value] : window.StatusRows())
        if (rowName == name) return value;
    return {};
}

inline std::uint32_t ServiceState(const QString& name) {
    platform::ServiceStatus status;
    QueryServiceRunning(name, status);
    return status.currentState;
}

// Answers the open Yes/No box with the button captioned `caption`.
inline void AnswerConfirm(const QString& caption) {
    // Call this before the action that opens the box, because a modal box holds up the caller
    // until it is answered. The caption is captured by value as the handler outlives this call.
    testing::WhenModalOpens<QDialog>([caption](QDialog& box) {
        for (QAbstractButton* button : box.findChildren<QAbstractButton*>())
            if (button->text().remove(QLatin1Char('&')) == caption) return button->click();
        ADD_FAILURE() << "no button " << caption.toStdString();
        // Closes the box after the failure is recorded, so the test goes on instead of waiting for
        // an answer.
        box.reject();
    });
}

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        discoveryPort_ = testing::FreeUdpPort();
        // The ports have to be in the registry before `LoadSettings` reads them. Picking free ones
        // keeps the test server off ports already in use.
        RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"ServerPort", "DiscoveryPort"},
                       {static_cast<int>(testing::FreeTcpPort()), static_cast<int>(discoveryPort_)});
        SharedSettings& settings = TheSettings();
        LoadSettings(settings);
        settings.ProductTitle = QStringLiteral("Vantrel Server");
        settings.LogSource = QStringLiteral("ServerGUI");
        settings.ExeFolder = testing::FolderText(programs_.folder());
        counts_ = testing::WriteSmallSample(ToPath(settings.DataFolder));
    }

    void TearDown() override { window_.reset(); }

    // A second call builds the new window before the old one is destroyed, and references from the
    // first call then dangle.
    TvtServerMainForm& OpenWindow() {
        ServerMonitorOptions options;
        options.discoveryWaitMs = 300;
        options.lookup = [](const QString&) { return QStringLiteral("loopback"); };
        window_ = std::make_unique<TvtServerMainForm>(options);
        window_->show();
        return *window_;
    }

    QString ProgramPath(const char* program) const { return programs_.Program(program); }

    // Declaration order matters: `programs_` is built from the sandbox's root, and members are
    // destroyed in reverse, so the sandbox goes last.
    testing::TestSandbox sandbox_;
    testing::InstalledPrograms programs_{sandbox_.root()};
    quint16 discoveryPort_ = 0;
    std::map<std::string, std::uint64_t> counts_;
    std::unique_ptr<TvtServerMainForm> window_;
};

}  // namespace vantrel::monitor
