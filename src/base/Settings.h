// SharedSettings: the one settings record of a process, filled by LoadSettings at start before
// any window, service object or timer exists, and read by every other part of the system.
// The server monitor and the monitor service compile the same code; they differ only in what
// their start-up sets afterwards (ProductTitle, LogSource, the log echo).
#pragma once

#include "DateFormat.h"

#include <QString>

namespace vantrel {

class LogEchoSink;

struct SharedSettings {
    QString IniFileName = QStringLiteral("vantrel.ini");
    QString ExeFolder;
    QString AppDataFolder;
    QString BackupFolder;
    QString DataFolder;
    QString SampleFolder;
    QString ExportFolder;
    QString TempFolder;
    QString ComputerName;
    qint32 AccessMethod = 1;
    QString ServerName;
    DateTime NextBackup = 0;  // 0: not loaded yet
    int BackupsToKeep = 15;
    QString ProductTitle = QStringLiteral("Vantrel");
    QString VersionText = QStringLiteral("2021.57");
    double VersionNumber = 0;
    double LatestVersion = 0;
    QString LogSource;
    LogEchoSink* LogEchoList = nullptr;  // the server monitor's activity list; none elsewhere
    qint32 BusyCount = 0;
    FormatSettings FileDateFormat = MakeFileDateFormat();
    QString WindowsVersionText;
    // Settings of the build, overridable by values of the same names in the machine store.
    QString CloudHost;
    int CloudPort = 21;
    bool CloudTls = false;  // explicit TLS (AUTH TLS) on the control and data connections
    QString CloudCaFile;    // certificates the cloud store's TLS must chain to; empty: the system's
    QString CloudUserDomain;
    QString ScrambleKey;  // a secret: never logged or shown
    QString SupportMailAddress;
    // Where the database server listens and answers discovery, and where clients send their
    // discovery broadcast. Machine store values; tests point them at free loopback ports.
    QString ServerListenAddress = QStringLiteral("127.0.0.1");
    int ServerPort = 25445;
    int DiscoveryPort = 25445;
    QString DiscoveryBroadcastAddress = QStringLiteral("127.255.255.255");
    // How long starting or stopping a service may take before it counts as failed. Machine
    // store value; tests shorten it.
    int ServiceWaitSeconds = 20;
    // Linux: the system account the services run under when root installs them ("vantrel",
    // empty inside a sandbox); empty: they run as root. Machine store value.
    QString ServiceAccount;
};

// The process's record. Programs call LoadSettings(TheSettings()) first thing in main.
SharedSettings& TheSettings();

// Fills the record: folders (created), versions, formats, build settings, the access values
// from the user store or the first INI file that sets them. Raises when a folder cannot be made.
void LoadSettings(SharedSettings& settings);

// Reads "AccessMethod" and "Server" of section "DataLocation" and mirrors them into the user
// store. False when the file does not exist or cannot be read.
bool ReadIniSettings(SharedSettings& settings, const QString& path);

bool LoadAccessSettings(SharedSettings& settings);
bool SaveAccessSettings(const SharedSettings& settings);

// The schedule of the nightly backup, in the machine store. A missing or unreadable value
// becomes tomorrow at a random moment before 04:00 and is stored, unless the record already
// holds a time: then that time stays (only storing it is tried again), so a schedule that
// cannot be stored still comes due.
void LoadNextBackup(SharedSettings& settings);
// True when the value was stored; failures (no rights on the machine store) are not reported.
bool SaveNextBackup(const SharedSettings& settings);

// The database server on this computer, as the client components address it: name@address,
// followed by ":port" when the server does not listen on the standard port.
QString DefaultServerAddress();

// A long operation or a message box lowers BusyCount and raises it again when it ends; the
// server monitor's timer works only while the count is above 0.
inline void BeginBusy(SharedSettings& settings) { --settings.BusyCount; }
inline void EndBusy(SharedSettings& settings) { ++settings.BusyCount; }

}  // namespace vantrel
