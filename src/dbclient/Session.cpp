/*
 * Keeps one session of a client open on the server and sends the session's requests through that
 * client. Each request goes through Call, which checks that the session is active and then runs a
 * small function with the engine and the client id. Open records the client's generation next to
 * the session id, and active() compares the two, so a session from an earlier connection no longer
 * counts as open.
 */
#include "Session.h"

namespace vantrel::db {

QStringList ToStringList(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts) list.append(QString::fromStdString(text));
    return list;
}

// An exception that left the destructor would end the program, so a failed Close is swallowed
// here.
TffSession::~TffSession() {
    try {
        Close();
    } catch (const EngineError&) {
        // The server is gone; nothing is left to close.
    }
}

// An id alone is not enough: a session opened at generation 3 is dead once the client is at
// generation 4, although id_ is still set.
bool TffSession::active() const {
    return id_ != 0 && client_ != nullptr && client_->active() && client_->generation() == clientGeneration_;
}

void TffSession::RequireActive() const {
    if (!active()) throw EngineError(ErrorCode::InvalidArgument, "Session " + sessionName_.toStdString() + " is not open.");
}

void TffSession::Open() {
    if (active()) return;
    if (client_ == nullptr) throw EngineError(ErrorCode::InvalidArgument, "Session " + sessionName_.toStdString() + " has no client.");
    // The client must be connected first, because SessionAdd needs its id and the generation read
    // below must be that of the connection in use.
    client_->Open();
    id_ = client_->Call([&](TffBaseServerEngine& engine, ClientId client) { return engine.SessionAdd(client, client_->timeOut()); });
    clientGeneration_ = client_->generation();
}

void TffSession::Close() {
    if (!active()) {
        // The connection the session belonged to is gone, so the stale id is forgotten without a
        // request.
        id_ = 0;
        return;
    }
    const SessionId id = id_;
    // Cleared before the request, so the session counts as closed even if SessionRemove raises,
    // and the destructor does not try again.
    id_ = 0;
    client_->Call([&](TffBaseServerEngine& engine, ClientId client) { engine.SessionRemove(client, id); });
}

double TffSession::GetServerDateTime() {
    return Call([](TffBaseServerEngine& engine, ClientId client) { return engine.ServerDateTime(client); });
}

bool TffSession::IsAlias(const QString& alias) {
    return Call([&](TffBaseServerEngine& engine, ClientId client) { return engine.AliasExists(client, alias.toStdString()); });
}

QString TffSession::GetAliasPath(const QString& alias) {
    return QString::fromStdString(
        Call([&](TffBaseServerEngine& engine, ClientId client) { return engine.AliasPath(client, alias.toStdString()); }));
}

void TffSession::AddAlias(const QString& alias, const QString& path, bool) {
    Call([&](TffBaseServerEngine& engine, ClientId client) { engine.AliasAdd(client, alias.toStdString(), path.toStdString()); });
}

void TffSession::ModifyAlias(const QString& alias, const QString& newName, const QString& newPath, bool) {
    Call([&](TffBaseServerEngine& engine, ClientId client) {
        engine.AliasModify(client, alias.toStdString(), newName.toStdString(), newPath.toStdString());
    });
}

QStringList TffSession::GetAliasNames() {
    QStringList names;
    for (const AliasInfo& alias : Call([](TffBaseServerEngine& engine, ClientId client) { return engine.AliasList(client); }))
        names.append(QString::fromStdString(alias.name));
    return names;
}

QStringList TffSession::GetTableNames(const QString& aliasOrPath) {
    return ToStringList(
        Call([&](TffBaseServerEngine& engine, ClientId client) { return engine.TableNames(client, aliasOrPath.toStdString()); }));
}

void TffSession::CloseInactiveTables() {
    // Names the session as well as the client, unlike the alias and statistics requests.
    Call([&](TffBaseServerEngine& engine, ClientId client) { engine.CloseInactiveTables(client, id_); });
}

ServerStatistics TffSession::GetServerStatistics() {
    return Call([](TffBaseServerEngine& engine, ClientId client) { return engine.Statistics(client); });
}

TransportStatistics TffSession::GetTransportStatistics(std::uint32_t commandHandler, std::uint32_t transport) {
    return Call([&](TffBaseServerEngine& engine, ClientId client) { return engine.TransportStats(client, commandHandler, transport); });
}

TaskStatus TffSession::GetTaskStatus(TaskId task) {
    return Call([&](TffBaseServerEngine& engine, ClientId client) { return engine.TaskStatusOf(client, task); });
}

}  // namespace vantrel::db
