/*
 * Opens a database through its session and sends its engine calls through the session's Call, with
 * the id that DatabaseOpen returned. That id belongs to one client connection, so Open records the
 * client's generation and active() compares it.
 */
#include "Database.h"

namespace vantrel::db {

TffDatabase::~TffDatabase() {
    try {
        Close();
    } catch (const EngineError&) {
        // The server is gone; nothing is left to close.
    }
}

bool TffDatabase::active() const {
    // After a reconnection the session can be active while id_ is still the old connection's.
    // Opened at generation 1, a loss makes it 2 and the reconnection 3, so the database counts as
    // closed until Open runs again.
    return id_ != 0 && session_ != nullptr && session_->active() && session_->client()->generation() == clientGeneration_;
}

void TffDatabase::RequireActive() const {
    if (!active()) throw EngineError(ErrorCode::InvalidArgument, "Database " + databaseName_.toStdString() + " is not open.");
}

void TffDatabase::Open() {
    if (active()) return;
    if (session_ == nullptr) throw EngineError(ErrorCode::InvalidArgument, "Database " + databaseName_.toStdString() + " has no session.");
    session_->Open();
    id_ = session_->Call([&](TffBaseServerEngine& engine, ClientId client) {
        return engine.DatabaseOpen(client, session_->id(), aliasName_.toStdString());
    });
    clientGeneration_ = session_->client()->generation();
}

void TffDatabase::Close() {
    // A stale id is only forgotten; sending it over a newer connection could name something else
    // there.
    if (!active()) {
        id_ = 0;
        return;
    }
    const DatabaseId id = id_;
    id_ = 0;
    session_->Call([&](TffBaseServerEngine& engine, ClientId client) { engine.DatabaseClose(client, id); });
}

QStringList TffDatabase::GetTableNames() {
    return ToStringList(Call([&](TffBaseServerEngine& engine, ClientId client) { return engine.TableNames(client, aliasName_.toStdString()); }));
}

void TffDatabase::CreateTable(bool overwrite, const QString& table, const TableDefinition& definition) {
    Call([&](TffBaseServerEngine& engine, ClientId client) { engine.TableCreate(client, id_, table.toStdString(), definition, overwrite); });
}

TaskId TffDatabase::PackTable(const QString& table) {
    return Call([&](TffBaseServerEngine& engine, ClientId client) { return engine.TablePack(client, id_, table.toStdString()); });
}

}  // namespace vantrel::db
