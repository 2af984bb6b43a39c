/*
 * Runs LoadSettings and the backup schedule functions against a sandbox with its own settings
 * stores, ini files and folders. A test plants values or files first, loads, and then compares the
 * filled struct and in places what was written back to the stores. Planted values count only for a
 * load that follows them. The schedule tests hold the clock still, because a replacement for an
 * unusable time is reckoned from the current day.
 */
#include "base/Settings.h"

#include "QtPrinters.h"
#include "TestSandbox.h"
#include "platform/Clock.h"
#include "base/EventLog.h"
#include "base/PathText.h"
#include "base/RegistryAccess.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using platform::RegistryRoot;
using testing::TestSandbox;
using testing::WriteTextFile;

DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return platform::EncodeDateTime({year, month, day, hour, minute, second, 0}).value();
}

// The default "(missing)" keeps an absent value apart from one stored as empty text.
QString MachineValue(const QString& name) {
    return RegReadValue(RegistryRoot::LocalMachine, kProductRegistryKey, name, QStringLiteral("(missing)"));
}

void SetMachineValue(const QString& name, const QVariant& value) {
    RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {name}, {value});
}

void SetUserValue(const QString& name, const QVariant& value) {
    RegWriteValues(RegistryRoot::CurrentUser, kProductRegistryKey, {name}, {value});
}

// Method 1 with an empty server equals the defaults; the search tests use that pair for an ini
// file that decides nothing.
std::string IniText(int accessMethod, const char* server) {
    return "[DataLocation]\r\nAccessMethod=" + std::to_string(accessMethod) + "\r\nServer=" + server + "\r\n";
}

class SettingsTest : public ::testing::Test {
protected:
    std::filesystem::path AppData() const { return sandbox_.root() / "appdata" / "Vantrel"; }
    std::filesystem::path ProductFolder() const { return sandbox_.root() / "vantrel"; }

    // Starts from a new struct on every call, so no field is carried over from an earlier load.
    SharedSettings Load() {
        SharedSettings settings;
        LoadSettings(settings);
        return settings;
    }

    TestSandbox sandbox_;
};

TEST_F(SettingsTest, CreatesTheFoldersBelowTheApplicationData) {
    const auto s = Load();
    const QString appData = FromPath(AppData()) + "/";
    EXPECT_EQ(s.AppDataFolder, appData);
    EXPECT_EQ(s.BackupFolder, appData + "Backup/");
    EXPECT_EQ(s.DataFolder, appData + "Data/");
    EXPECT_EQ(s.SampleFolder, appData + "Sample/");
    EXPECT_EQ(s.ExportFolder, appData + "Export/");
    EXPECT_EQ(s.TempFolder, appData + "Temp/");
    for (const char* folder : {"Backup", "Data", "Sample", "Export", "Temp"})
        EXPECT_TRUE(std::filesystem::is_directory(AppData() / folder)) << folder;
    EXPECT_TRUE(s.ExeFolder.endsWith('/'));
    EXPECT_DOUBLE_EQ(s.VersionNumber, 2021.57);
    // Compares the name with its own trimmed upper-case form, so the test holds whatever the
    // machine is called.
    EXPECT_EQ(s.ComputerName, s.ComputerName.trimmed().toUpper());
    EXPECT_TRUE(s.WindowsVersionText.contains(" build "));
}

// Garbage in the machine store: the damaged file is kept beside it under a dated name, an error
// line says so, the values that can still be read stay, the lost ones take their defaults, and
// the next start finds a sound store and says nothing.
TEST_F(SettingsTest, DamagedStoreIsKeptBesideItAndReported) {
    // The name of the kept copy contains the time of the load, so the clock has to stand still for
    // the test to know it.
    platform::ManualClock clock(At(2021, 4, 27, 15, 16, 38));
    platform::ScopedClock installed(clock);
    // Storing one value creates the store file, whose text then serves as the sound beginning of
    // the damaged one.
    SetMachineValue("CloudHost", QStringLiteral("127.0.0.1"));
    const auto store = sandbox_.root() / "registry" / "machine.reg";
    const std::string sound = testing::ReadTextFile(store);
    // The CloudPort line contains bytes that are not hexadecimal digits, and the ScrambleKey line
    // breaks off before its closing quote.
    WriteTextFile(store, sound + std::string("\"CloudPort\"=dword:0000\x01\xff\xfe garbage\n\"ScrambleKey\"=\"cut sh"));

    const auto s = Load();
    EXPECT_EQ(s.CloudHost, "127.0.0.1");
    // The second Load reads the store after the first has dealt with the damage, so both must
    // arrive at the same default port.
    EXPECT_EQ(s.CloudPort, Load().CloudPort) << "the lost value takes its default";
    const auto kept = sandbox_.root() / "registry" / "machine.reg damaged 2021.04.27 15.16.38";
    ASSERT_TRUE(std::filesystem::exists(kept));
    // The copy must start with the sound text and still contain the garbage: the file is kept as
    // it was found, not as it was repaired.
    EXPECT_EQ(testing::ReadTextFile(kept).substr(0, sound.size()), sound);
    EXPECT_NE(testing::ReadTextFile(kept).find("garbage"), std::string::npos);
    const std::string log = testing::ReadTextFile(ToPath(LogFilePath(s, clock.Now())));
    EXPECT_NE(log.find("Error. The settings store is damaged; it is kept as " + kept.string()), std::string::npos) << log;

    // A second later, a new damage copy would carry a name ending in 15.16.39. Its absence shows
    // that the first load left a sound store behind.
    clock.AdvanceSeconds(1);
    Load();
    EXPECT_FALSE(std::filesystem::exists(sandbox_.root() / "registry" / "machine.reg damaged 2021.04.27 15.16.39"));
}

TEST_F(SettingsTest, FolderThatCannotBeCreatedIsAnError) {
    // A plain file takes the path of the Vantrel folder itself, so neither that folder nor
    // anything below it can be created.
    WriteTextFile(AppData(), "a file where the folder should be");
    SharedSettings settings;
    EXPECT_THROW(LoadSettings(settings), std::exception);
}

TEST_F(SettingsTest, BuildSettingsComeFromTheMachineStoreWhenSet) {
    auto defaults = Load();
    EXPECT_TRUE(defaults.CloudHost.isEmpty()) << "a sandbox reaches no host off this machine unless told to";
    EXPECT_EQ(defaults.ScrambleKey.size(), 26);

    SetMachineValue("CloudHost", QStringLiteral("127.0.0.1"));
    SetMachineValue("CloudPort", 2121);
    SetMachineValue("ScrambleKey", QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
    const auto s = Load();
    EXPECT_EQ(s.CloudHost, "127.0.0.1");
    EXPECT_EQ(s.CloudPort, 2121);
    EXPECT_EQ(s.ScrambleKey, "abcdefghijklmnopqrstuvwxyz");
    // A setting without a stored value keeps its default, even when others beside it are
    // overridden.
    EXPECT_EQ(s.CloudUserDomain, defaults.CloudUserDomain);
}

TEST_F(SettingsTest, UserStoreValuesWinOverEveryIniFile) {
    SetUserValue("ServerName", QStringLiteral("from registry"));
    WriteTextFile(sandbox_.root() / "config" / "vantrel.ini", IniText(2, "from ini"));
    SetMachineValue("Configpath", FromPath(sandbox_.root() / "config"));
    const auto s = Load();
    EXPECT_EQ(s.ServerName, "from registry");
    // The ini file says 2, yet the default 1 stays. One value in the user store is enough to shut
    // the ini file out entirely, including the keys that the user store lacks.
    EXPECT_EQ(s.AccessMethod, 1);
}

TEST_F(SettingsTest, ConfigpathWithoutSeparatorFindsTheIniFile) {
    WriteTextFile(sandbox_.root() / "config" / "vantrel.ini", IniText(2, "office"));
    // A competing file with method 3: reading 2 below proves that the Configpath folder takes
    // precedence over the product folder.
    WriteTextFile(ProductFolder() / "vantrel.ini", IniText(3, "product folder"));
    SetMachineValue("Configpath", FromPath(sandbox_.root() / "config"));  // no trailing separator
    const auto s = Load();
    EXPECT_EQ(s.AccessMethod, 2);
    EXPECT_EQ(s.ServerName, "office");
    // Both values are mirrored into the user store.
    EXPECT_EQ(RegReadValue(RegistryRoot::CurrentUser, kProductRegistryKey, "AccessMethod", 0), 2);
    EXPECT_EQ(RegReadValue(RegistryRoot::CurrentUser, kProductRegistryKey, "ServerName", QString()), "office");
}

TEST_F(SettingsTest, IniFileLeavingTheDefaultsLetsTheSearchGoOn) {
    // These values equal the defaults, so the file settles nothing and the search continues to the
    // application data folder. A search that stopped at the first file found would give 1 and no
    // server.
    WriteTextFile(ProductFolder() / "vantrel.ini", IniText(1, ""));
    WriteTextFile(AppData() / "vantrel.ini", IniText(2, "appdata"));
    const auto s = Load();
    EXPECT_EQ(s.AccessMethod, 2);
    EXPECT_EQ(s.ServerName, "appdata");
}

TEST_F(SettingsTest, DefaultsOnlyIniFileIsStillMirrored) {
    WriteTextFile(ProductFolder() / "vantrel.ini", IniText(1, ""));
    Load();
    // The fallbacks 0 and "(missing)" differ from the expected values, so the test fails if the
    // defaults were merely assumed and not written.
    EXPECT_EQ(RegReadValue(RegistryRoot::CurrentUser, kProductRegistryKey, "AccessMethod", 0), 1);
    EXPECT_EQ(RegReadValue(RegistryRoot::CurrentUser, kProductRegistryKey, "ServerName", QStringLiteral("(missing)")), "");
}

// Adds a clock held at 15:16:38 on 27 April 2021, which makes 28 April tomorrow. clock_ must be
// declared before installed_, which refers to it and has to be destroyed first.
class NextBackupTest : public SettingsTest {
protected:
    platform::ManualClock clock_{At(2021, 4, 27, 15, 16, 38)};
    platform::ScopedClock installed_{clock_};
};

TEST_F(NextBackupTest, UnusableValueBecomesTomorrowBeforeFourAndIsStored) {
    for (const char* stored : {"garbage", "", "2021.13.01"}) {
        SetMachineValue("NextBackup", QString::fromLatin1(stored));
        auto s = Load();
        LoadNextBackup(s);
        // The test fixes only a window for the new time, from 00:00:00 to 03:59:59 on 28 April,
        // and then requires the stored text to name the very moment held in memory.
        EXPECT_GE(s.NextBackup, At(2021, 4, 28, 0, 0, 0)) << stored;
        EXPECT_LE(s.NextBackup, At(2021, 4, 28, 3, 59, 59)) << stored;
        EXPECT_EQ(MachineValue("NextBackup"), FileDateText(s.NextBackup, s.FileDateFormat)) << stored;
    }
}

TEST_F(NextBackupTest, StoredValueIsKept) {
    SetMachineValue("NextBackup", QStringLiteral("2021.04.27 02.30.00"));
    auto s = Load();
    LoadNextBackup(s);
    // The stored time lies almost 13 hours before the clock's 15:16:38 and is still kept. Moving a
    // past time to tomorrow would skip a backup that is due.
    EXPECT_DOUBLE_EQ(s.NextBackup, At(2021, 4, 27, 2, 30, 0));
}

TEST_F(NextBackupTest, AdvancedScheduleIsSavedAndReadBack) {
    auto s = Load();
    s.NextBackup = At(2021, 5, 1);
    EXPECT_TRUE(SaveNextBackup(s));
    // A time at midnight is stored as the date alone, and this short form must read back as the
    // same moment.
    EXPECT_EQ(MachineValue("NextBackup"), "2021.05.01");
    // Cleared so that the time checked below has to come from the store and not from memory.
    s.NextBackup = 0;
    LoadNextBackup(s);
    EXPECT_DOUBLE_EQ(s.NextBackup, At(2021, 5, 1));
}

// A machine store that cannot be written must not make the schedule move on every load, or a
// backup would never come due.
TEST_F(NextBackupTest, UnstorableScheduleKeepsTheTimeInMemory) {
    auto s = Load();
    // The file can take this name only while no registry folder exists, so the test must not store
    // any value before this line.
    WriteTextFile(sandbox_.root() / "registry", "a file where the store folder should be");
    LoadNextBackup(s);
    const DateTime first = s.NextBackup;
    EXPECT_GT(first, At(2021, 4, 28));
    // Five loads move the clock on by 150 seconds in total. Each one fails to store the time and
    // must still keep the first one instead of choosing again.
    for (int i = 0; i < 5; ++i) {
        clock_.AdvanceSeconds(30);
        LoadNextBackup(s);
        EXPECT_DOUBLE_EQ(s.NextBackup, first);
    }
    EXPECT_FALSE(SaveNextBackup(s));

    std::filesystem::remove(sandbox_.root() / "registry");
    LoadNextBackup(s);  // the store is writable again: the kept time is stored
    EXPECT_DOUBLE_EQ(s.NextBackup, first);
    EXPECT_EQ(MachineValue("NextBackup"), FileDateText(first, s.FileDateFormat));
}

TEST_F(SettingsTest, NetworkSettingsComeFromTheMachineStoreAndNameTheServer) {
    const auto defaults = Load();
    EXPECT_EQ(defaults.ServerListenAddress, "127.0.0.1");
    EXPECT_EQ(defaults.ServerPort, 25445);
    EXPECT_EQ(defaults.DiscoveryBroadcastAddress, "127.255.255.255");
    // DefaultServerAddress takes no argument and follows the shared settings, so loaded values
    // have to be assigned there before it is called.
    TheSettings() = defaults;
    EXPECT_EQ(DefaultServerAddress(), "VantrelServer@127.0.0.1");

    SetMachineValue("ServerPort", 35445);
    SetMachineValue("DiscoveryPort", 70000);  // not a port: the default stays
    TheSettings() = Load();
    EXPECT_EQ(TheSettings().DiscoveryPort, 25445);
    // The port is added after a colon only when it differs from the default: 25445 was left out
    // above, 35445 appears here.
    EXPECT_EQ(DefaultServerAddress(), "VantrelServer@127.0.0.1:35445");
}

}  // namespace
}  // namespace vantrel
