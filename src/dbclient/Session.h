// TffSession: a session of a client with the server; the requests that are not about one
// database or table go through it (server time, aliases, table names, statistics, tasks).
// Opening it opens its client. It is active only while its client's connection lasts.
#pragma once

#include "Client.h"

#include <QStringList>

namespace vantrel::db {

class TffSession {
public:
    TffSession() = default;
    ~TffSession();
    TffSession(const TffSession&) = delete;
    TffSession& operator=(const TffSession&) = delete;

    TffClient* client() const { return client_; }
    void setClient(TffClient* client) { client_ = client; }
    const QString& sessionName() const { return sessionName_; }
    void setSessionName(const QString& name) { sessionName_ = name; }

    // Opening an open session changes nothing. Raises EngineError when no server answers.
    void Open();
    void Close();
    bool active() const;
    SessionId id() const { return id_; }

    double GetServerDateTime();
    bool IsAlias(const QString& alias);
    // The path exactly as stored; raises when the alias does not exist.
    QString GetAliasPath(const QString& alias);
    // No disk space check is made: the flag exists for callers that name it.
    void AddAlias(const QString& alias, const QString& path, bool checkSpace = false);
    void ModifyAlias(const QString& alias, const QString& newName, const QString& newPath, bool checkSpace = false);
    QStringList GetAliasNames();
    // Table names of an alias or a folder path, without extensions.
    QStringList GetTableNames(const QString& aliasOrPath);
    void CloseInactiveTables();
    ServerStatistics GetServerStatistics();
    TransportStatistics GetTransportStatistics(std::uint32_t commandHandler, std::uint32_t transport);
    TaskStatus GetTaskStatus(TaskId task);

    // Runs a call of the engine for this session's client (the session must be active).
    template <typename Work>
    decltype(auto) Call(Work work) {
        RequireActive();
        return client_->Call(work);
    }

private:
    void RequireActive() const;

    TffClient* client_ = nullptr;
    QString sessionName_;
    SessionId id_ = 0;
    std::uint64_t clientGeneration_ = 0;
};

QStringList ToStringList(const std::vector<std::string>& texts);

}  // namespace vantrel::db
