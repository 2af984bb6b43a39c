/*
 * Builds the settings record in a fixed order: seed, versions and formats, then folders, then the
 * machine store, the user store and at last the INI files. Later steps lean on earlier ones: the
 * INI search needs AppDataFolder and the access values already loaded, and damaged stores are
 * copied before anything here writes to them. Stored values that are missing or out of range
 * mostly fall back to defaults, while a folder that cannot be created ends the load with an
 * exception. The backup schedule is loaded separately, through LoadNextBackup.
 */
#include "Settings.h"

#include "BuildDefaults.h"
#include "FileHelpers.h"
#include "IniFile.h"
#include "PathText.h"
#include "RegistryAccess.h"
#include "EventLog.h"
#include "TextHelpers.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/Sandbox.h"
#include "platform/SystemInfo.h"

#include <chrono>
#include <filesystem>
#include <random>

namespace vantrel {
namespace {

using platform::RegistryRoot;

// One engine for the process, without a lock. Unseeded it would give the same sequence in every
// process, so LoadSettings seeds it before LoadNextBackup may draw a time.
std::mt19937& RandomEngine() {
    static std::mt19937 engine;
    return engine;
}

void SeedRandomFromClock() {
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    RandomEngine().seed(static_cast<std::mt19937::result_type>(ticks));
}

// Tomorrow at a random whole second between 00:00:00 and 03:59:59.
DateTime RandomTimeTomorrow() {
    // Both bounds are included. A DateTime counts days, so the draw is divided by the seconds of a
    // day: 5400 becomes 01:30:00.
    std::uniform_int_distribution<int> seconds(0, 14399);
    return platform::DateOf(platform::Now()) + 1.0 + seconds(RandomEngine()) / platform::kSecondsPerDay;
}

QString BuildWindowsVersionText() {
    const auto os = platform::OperatingSystemVersion();
    QString text = QString::fromStdString(os.name);
    if (!os.servicePack.empty()) text += QLatin1Char(' ') + QString::fromStdString(os.servicePack);
    return text + QStringLiteral(" build ") + QString::fromStdString(os.build);
}

void SetFolders(SharedSettings& s) {
    // Each folder text ends with a separator, because file names are appended to it directly, as
    // SearchIniFiles does with IniFileName.
    s.AppDataFolder = SpecialFolder(platform::special_folder::kCommonAppData) + QStringLiteral("Vantrel") + PathSeparator();
    s.BackupFolder = s.AppDataFolder + QStringLiteral("Backup") + PathSeparator();
    s.SampleFolder = s.AppDataFolder + QStringLiteral("Sample") + PathSeparator();
    s.ExportFolder = s.AppDataFolder + QStringLiteral("Export") + PathSeparator();
    s.TempFolder = s.AppDataFolder + QStringLiteral("Temp") + PathSeparator();
    s.DataFolder = s.AppDataFolder + QStringLiteral("Data") + PathSeparator();
}

// The product's folders are readable by their owner (the service's account) and its group only
// (0750); an installation whose folders others could read is moved over here, at the next start.
// Others reach no file below a folder they cannot enter, whatever the file's own mode.
void CreateFolders(const SharedSettings& s) {
    namespace fs = std::filesystem;
    // These bits are only taken away, never added: 0777 and 0755 both become 0750, while a
    // stricter 0700 stays.
    constexpr fs::perms kNotForOthers = fs::perms::group_write | fs::perms::others_all;
    // AppDataFolder is not in this list because it comes into being as the parent of the others;
    // the loop for the permissions has to name it. This overload of create_directories throws,
    // which ends LoadSettings.
    for (const QString* folder : {&s.BackupFolder, &s.ExportFolder, &s.TempFolder, &s.DataFolder, &s.SampleFolder})
        fs::create_directories(ToPath(*folder));
    for (const QString* folder :
         {&s.AppDataFolder, &s.BackupFolder, &s.ExportFolder, &s.TempFolder, &s.DataFolder, &s.SampleFolder}) {
        std::error_code ignored;  // a folder of another owner keeps its mode; its owner sets it
        fs::permissions(ToPath(*folder), kNotForOthers, fs::perm_options::remove, ignored);
    }
}

// An empty stored text counts as missing, so the build's default applies to it too.
QString MachineSetting(const char* name, const char* buildDefault) {
    const QString value = RegReadValue(RegistryRoot::LocalMachine, kProductRegistryKey, QString::fromLatin1(name), QString());
    return value.isEmpty() ? QString::fromLatin1(buildDefault) : value;
}

void LoadBuildSettings(SharedSettings& s) {
    // A sandbox never reaches a host off this machine unless a setting names it.
    s.CloudHost = MachineSetting("CloudHost", platform::SandboxFolder() ? "" : build_defaults::kCloudHost);
    s.CloudPort = RegReadValue(RegistryRoot::LocalMachine, kProductRegistryKey, QStringLiteral("CloudPort"), build_defaults::kCloudPort);
    s.CloudTls = RegReadValue(RegistryRoot::LocalMachine, kProductRegistryKey, QStringLiteral("CloudTls"), false);
    // Read without MachineSetting, as there is no build default: empty is a meaning of its own
    // here.
    s.CloudCaFile = RegReadValue(RegistryRoot::LocalMachine, kProductRegistryKey, QStringLiteral("CloudCaFile"), QString());
    s.CloudUserDomain = MachineSetting("CloudUserDomain", build_defaults::kCloudUserDomain);
    s.ScrambleKey = MachineSetting("ScrambleKey", build_defaults::kScrambleKey);
    s.SupportMailAddress = MachineSetting("SupportMailAddress", build_defaults::kSupportMailAddress);
}

void LoadNetworkSettings(SharedSettings& s) {
    const auto text = [](const char* name, const QString& fallback) {
        const QString value = RegReadValue(RegistryRoot::LocalMachine, kProductRegistryKey, QString::fromLatin1(name), QString());
        return value.isEmpty() ? fallback : value;
    };
    // Accepts 1 to 65535; a stored 0, -1 or 70000 gives the fallback.
    const auto port = [](const char* name, int fallback) {
        const int value = RegReadValue(RegistryRoot::LocalMachine, kProductRegistryKey, QString::fromLatin1(name), fallback);
        return value > 0 && value < 65536 ? value : fallback;
    };
    // The fallbacks come from a fresh record and not from s, so loading again does not carry over
    // values of an earlier load.
    const SharedSettings defaults;
    s.ServerListenAddress = text("ServerListenAddress", defaults.ServerListenAddress);
    s.ServerPort = port("ServerPort", defaults.ServerPort);
    s.DiscoveryPort = port("DiscoveryPort", defaults.DiscoveryPort);
    s.DiscoveryBroadcastAddress = text("DiscoveryBroadcastAddress", defaults.DiscoveryBroadcastAddress);
    const int wait = RegReadValue(RegistryRoot::LocalMachine, kProductRegistryKey, QStringLiteral("ServiceWaitSeconds"),
                                  defaults.ServiceWaitSeconds);
    // Zero or a negative number would leave no time to wait, so the default replaces it.
    s.ServiceWaitSeconds = wait > 0 ? wait : defaults.ServiceWaitSeconds;
    // A sandbox changes no account of the machine unless a setting names one.
    s.ServiceAccount = MachineSetting("ServiceAccount", platform::SandboxFolder() ? "" : "vantrel");
}

// Tells "nothing chosen yet" by the values alone: a stored 1 with an empty server name looks the
// same as no stored values, and the INI files are searched then too.
bool AccessValuesAreDefault(const SharedSettings& s) { return s.AccessMethod == 1 && s.ServerName.isEmpty(); }

// Values already in the user store win over every INI file; a file that leaves both values at
// their defaults lets the search go on to the next place.
void SearchIniFiles(SharedSettings& s) {
    // IncludeBackslash leaves an empty path empty; the test below relies on that, or a missing
    // Configpath would lead to the root folder.
    const QString configPath = IncludeBackslash(
        RegReadValue(RegistryRoot::LocalMachine, kProductRegistryKey, QStringLiteral("Configpath"), QString()));
    if (AccessValuesAreDefault(s) && !configPath.isEmpty()) ReadIniSettings(s, configPath + s.IniFileName);
    if (AccessValuesAreDefault(s))
        ReadIniSettings(s, IncludeBackslash(FromPath(platform::ProductFolder())) + s.IniFileName);
    // The test is repeated before each place because ReadIniSettings changes s. If the file at
    // Configpath names a server, both later places are skipped.
    if (AccessValuesAreDefault(s)) ReadIniSettings(s, s.AppDataFolder + s.IniFileName);
}

}  // namespace

// Made on first use and kept until the process ends; the fields themselves have no lock.
SharedSettings& TheSettings() {
    static SharedSettings settings;
    return settings;
}

// A store with damage is kept beside itself and reported once; the values it lost take their
// defaults. Without this the next write would drop the damaged lines for good, unnoticed.
void KeepDamagedStores(const SharedSettings& s) {
    // One stamp serves both stores, so copies made at the same start carry the same time.
    const std::string stamp = FileDateText(platform::Now(), s.FileDateFormat).toStdString();
    for (const auto root : {platform::RegistryRoot::LocalMachine, platform::RegistryRoot::CurrentUser}) {
        // The try stands inside the loop so that a failure with one store neither keeps the other
        // from being checked nor stops LoadSettings.
        try {
            if (const auto copy = platform::KeepDamagedRegistryStore(root, stamp))
                LogMessage(s, QStringLiteral("The settings store is damaged; it is kept as %1 and the settings that could not be read take their defaults.")
                               .arg(FromPath(*copy)),
                           true);
        } catch (const std::exception& error) {
            LogMessage(s, QStringLiteral("The settings store could not be checked: ") + QString::fromStdString(error.what()), true);
        }
    }
}

void LoadSettings(SharedSettings& s) {
    SeedRandomFromClock();
    s.WindowsVersionText = BuildWindowsVersionText();
    s.FileDateFormat = MakeFileDateFormat();
    // A text that is not wholly a number would give 0 here, so VersionText has to keep the form
    // "2021.57", with a point in every locale.
    s.VersionNumber = TextToFloat(s.VersionText);
    s.ComputerName = QString::fromStdString(platform::ComputerName()).trimmed().toUpper();
    s.ExeFolder = IncludeBackslash(FromPath(platform::ExecutableFolder()));
    SetFolders(s);
    CreateFolders(s);
    // Has to come before SearchIniFiles, which may write to the user store and so lose what was
    // damaged there.
    KeepDamagedStores(s);
    LoadBuildSettings(s);
    LoadNetworkSettings(s);
    LoadAccessSettings(s);
    SearchIniFiles(s);
}

bool ReadIniSettings(SharedSettings& s, const QString& path) {
    try {
        const auto ini = IniFile::Load(path);
        if (!ini) return false;
        // A missing entry sets its field back to the default instead of keeping what s held, so an
        // existing file always replaces both values together.
        s.AccessMethod = ini->ReadInteger(QStringLiteral("DataLocation"), QStringLiteral("AccessMethod"), 1);
        s.ServerName = ini->ReadString(QStringLiteral("DataLocation"), QStringLiteral("Server"), QString());
        // Copied to the user store so that the next start finds the values there. A failed save
        // does not change the result: the record already holds them.
        SaveAccessSettings(s);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Overwrites both fields, with defaults where the store has nothing, and so has to run before the
// INI search. The result is always true.
bool LoadAccessSettings(SharedSettings& s) {
    s.AccessMethod = RegReadValue(RegistryRoot::CurrentUser, kProductRegistryKey, QStringLiteral("AccessMethod"), 1);
    s.ServerName = RegReadValue(RegistryRoot::CurrentUser, kProductRegistryKey, QStringLiteral("ServerName"), QString());
    return true;
}

bool SaveAccessSettings(const SharedSettings& s) {
    try {
        // The two lists are matched by position, so a new setting needs its name and its value at
        // the same place.
        RegWriteValues(RegistryRoot::CurrentUser, kProductRegistryKey, {QStringLiteral("AccessMethod"), QStringLiteral("ServerName")},
                       {QVariant(s.AccessMethod), QVariant(s.ServerName)});
    } catch (const std::exception&) {
        // Without a writable user store the values stay in memory only.
    }
    return true;
}

void LoadNextBackup(SharedSettings& s) {
    const QString stored = RegReadValue(RegistryRoot::LocalMachine, kProductRegistryKey, QStringLiteral("NextBackup"), QString());
    const DateTime parsed = ParseFileDate(stored);
    // 0.0 stands for "no date" both in the parsed result and in the record. A stored date replaces
    // the record's, even one that has already passed.
    if (parsed != 0.0) {
        s.NextBackup = parsed;
        return;
    }
    // A time is drawn only when the record has none; a new draw at each call would keep moving the
    // backup while the store cannot be written.
    if (s.NextBackup == 0.0) s.NextBackup = RandomTimeTomorrow();
    SaveNextBackup(s);
}

bool SaveNextBackup(const SharedSettings& s) {
    try {
        // Written as text in FileDateFormat, which ParseFileDate must be able to read back:
        // otherwise the next start would draw a new time.
        RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {QStringLiteral("NextBackup")},
                       {QVariant(FileDateText(s.NextBackup, s.FileDateFormat))});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QString DefaultServerAddress() {
    const int port = TheSettings().ServerPort;
    QString address = QStringLiteral("VantrelServer@127.0.0.1");
    // Compared with the port of a fresh record, so the standard port is defined in one place:
    // 25445 adds nothing, 25446 adds ":25446".
    if (port != SharedSettings().ServerPort) address += QLatin1Char(':') + QString::number(port);
    return address;
}

}  // namespace vantrel
