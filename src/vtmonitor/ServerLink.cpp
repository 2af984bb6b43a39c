/*
 * Carries the watch cycle's backup work to the database server through a chain of client objects
 * that the constructor wires together once. OpenDatabase has to succeed before the login is read,
 * the backup made or the up time asked for, since these use the open database or session. Close
 * ends one round, and the same objects serve the next due backup. SystemServices stands apart and
 * forwards to the shared service functions.
 */
#include "ServerLink.h"

#include "dbclient/ServerConnection.h"
#include "base/ServiceControl.h"

namespace vantrel::monitor {
namespace {

constexpr std::uint32_t kClientTimeOutMs = 20000;

// Closing after a lost connection raises; there is nothing left to close then.
template <typename Closable>
void CloseQuietly(Closable& closable) {
    try {
        closable.Close();
    } catch (const std::exception&) {
    }
}

}  // namespace

// Keeps a reference to the settings, so they must outlive this object.
ServerLink::ServerLink(const SharedSettings& settings) : settings_(settings) {
    ConfigureTransport(transport_, settings, DefaultServerAddress());
    engine_.setTransport(&transport_);
    client_.setClientName(QStringLiteral("aClient"));
    client_.setServerEngine(&engine_);
    client_.setTimeOut(kClientTimeOutMs);
    session_.setClient(&client_);
    session_.setSessionName(QStringLiteral("aSession"));
    database_.setSession(&session_);
    database_.setDatabaseName(QStringLiteral("aDatabase"));
    database_.setAliasName(QStringLiteral("Current"));
}

ServerLink::~ServerLink() { Close(); }

void ServerLink::OpenDatabase() {
    session_.Open();
    database_.Open();
}

CloudLogin ServerLink::ReadCloudLogin() { return vantrel::ReadCloudLogin(database_, settings_); }

// Only the lock's address is passed on, so the caller must hold the lock until this returns. The
// zip path is dropped; the outcome alone goes back.
BackupOutcome ServerLink::Backup(const CloudLogin& login, const platform::ExclusiveLock& heldLock) {
    BackupOptions options;
    options.heldLock = &heldLock;
    QString zipPath;
    return BackupDatabase(database_, login, 0, zipPath, options);
}

std::uint64_t ServerLink::UpTimeSeconds() { return session_.GetServerStatistics().upTimeSeconds; }

// Goes from the database back to the client, the reverse of the wiring. Each has its own guard, so
// one failure does not keep the others open, and nothing escapes into the destructors that call
// this.
void ServerLink::Close() {
    CloseQuietly(database_);
    CloseQuietly(session_);
    CloseQuietly(client_);
}

// Without the vantrel:: qualifier the name would find this member and call itself endlessly; the
// same holds for the three below.
bool SystemServices::KillProcessByName(const QString& programFileName) { return vantrel::KillProcessByName(programFileName); }

bool SystemServices::IsServiceRunning(const QString& name) { return vantrel::IsServiceRunning(name); }

bool SystemServices::StartNamedService(const QString& name) { return vantrel::StartNamedService(name); }

bool SystemServices::StopNamedService(const QString& name, const QString& programFileName) {
    return vantrel::StopNamedService(name, programFileName);
}

}  // namespace vantrel::monitor
