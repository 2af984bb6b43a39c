// TffDatabase: a database of a session: an alias of the server, or a folder path used as one.
// Tables are opened, created and packed in it.
#pragma once

#include "Session.h"

namespace vantrel::db {

class TffDatabase {
public:
    TffDatabase() = default;
    ~TffDatabase();
    TffDatabase(const TffDatabase&) = delete;
    TffDatabase& operator=(const TffDatabase&) = delete;

    TffSession* session() const { return session_; }
    void setSession(TffSession* session) { session_ = session; }
    const QString& databaseName() const { return databaseName_; }
    void setDatabaseName(const QString& name) { databaseName_ = name; }
    // An alias name, or an absolute folder path.
    const QString& aliasName() const { return aliasName_; }
    void setAliasName(const QString& aliasOrPath) { aliasName_ = aliasOrPath; }

    // Opens the session too when needed. Raises EngineError (unknown alias, missing folder).
    void Open();
    void Close();
    bool active() const;
    DatabaseId id() const { return id_; }

    QStringList GetTableNames();
    // Creates a table with the given definition, replacing one of that name when `overwrite`.
    void CreateTable(bool overwrite, const QString& table, const TableDefinition& definition);
    // Starts rebuilding a table no cursor has open; follow it with the session's GetTaskStatus.
    TaskId PackTable(const QString& table);

    template <typename Work>
    decltype(auto) Call(Work work) {
        RequireActive();
        return session_->Call(work);
    }

private:
    void RequireActive() const;

    TffSession* session_ = nullptr;
    QString databaseName_;
    QString aliasName_;
    DatabaseId id_ = 0;
    std::uint64_t clientGeneration_ = 0;
};

}  // namespace vantrel::db
