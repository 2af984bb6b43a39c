// vtmanager, the server monitor: one window per computer that keeps the database server
// installed, running and watched.
#include "vtmanager/main_window/ServerMainFrm.h"
#include "vtmanager/main_window/SingleInstance.h"
#include "vtmanager/dialogs/VTDialogs.h"

#include "base/EventLog.h"
#include "base/Settings.h"

#include <QApplication>

#include <cstdio>
#include <exception>

namespace {

void SetUpSettings() {
    vantrel::SharedSettings& settings = vantrel::TheSettings();
    vantrel::LoadSettings(settings);
    settings.ProductTitle = QStringLiteral("Vantrel Server");
    settings.LogSource = QStringLiteral("ServerGUI");
}

// VANTREL_SCREENSHOT=file.png: the window saves a picture of itself once its panel is first
// filled, and says so on standard output (the demo and the start-up benchmark use it).
void SaveScreenshotWhenFilled(vantrel::monitor::TvtServerMainForm& window) {
    const QString path = qEnvironmentVariable("VANTREL_SCREENSHOT");
    if (path.isEmpty()) return;
    window.SetFirstPanelHandler([&window, path] {
        const bool saved = window.grab().save(path);
        std::printf(saved ? "Screenshot of the filled window: %s\n" : "Could not save the screenshot %s\n", qPrintable(path));
        std::fflush(stdout);
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    try {
        SetUpSettings();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vtmanager: %s\n", error.what());
        return 1;
    }
    vantrel::monitor::SingleInstance instance(vantrel::TheSettings().AppDataFolder);
    switch (instance.TryClaim()) {
    case vantrel::monitor::SingleInstance::Claim::kShownOther:
        return 0;
    case vantrel::monitor::SingleInstance::Claim::kOtherUnreachable:
        vantrel::monitor::ShowInfo(QStringLiteral("Vantrel Server Monitor is already running in another session of this computer."));
        return 0;
    case vantrel::monitor::SingleInstance::Claim::kLockUnavailable:
        // Without the lock a second monitor could run beside this one; none is started.
        std::fprintf(stderr, "vtmanager: %s\n", qPrintable(instance.LockError()));
        vantrel::monitor::ShowError(QStringLiteral("Vantrel Server Monitor cannot start: ") + instance.LockError());
        return 1;
    case vantrel::monitor::SingleInstance::Claim::kFirst:
        break;
    }
    QApplication::setApplicationName(QStringLiteral("Vantrel Server Monitor"));
    vantrel::monitor::TvtServerMainForm window;
    instance.Listen([&window] { window.BringToFront(); });
    SaveScreenshotWhenFilled(window);
    window.show();
    return application.exec();
}
