// Test helpers for the database server and client components: a small sample database, a
// client/session/database chain on any engine, and the same chain on a running server.
#pragma once

#include "TestSandbox.h"

#include "dbclient/RemoteServerEngine.h"
#include "dbclient/Table.h"
#include "tools/sample/SampleDatabase.h"

#include <QString>

#include <filesystem>
#include <map>
#include <string>

namespace vantrel::testing {

// A few hundred records per table; the same every run.
inline std::map<std::string, std::uint64_t> WriteSmallSample(const std::filesystem::path& folder, int employees = 6) {
    sample::SampleOptions options;
    options.employees = employees;
    options.years = 2;
    options.lastDay = 44313;  // 2021-04-27
    options.scrambleKey = "test key phrase";
    std::map<std::string, std::uint64_t> counts;
    for (const auto& table : sample::WriteSampleDatabase(folder, options)) counts[table.name] = table.records;
    return counts;
}

inline QString FolderText(const std::filesystem::path& folder) { return QString::fromStdString(folder.string() + "/"); }

inline void OpenTable(db::TffTable& table, db::TffDatabase& database, const char* name, const char* index = "") {
    table.setDatabase(&database);
    table.setTableName(QString::fromLatin1(name));
    table.setIndexName(QString::fromLatin1(index));
    table.Open();
}

// client "myClient", session "mySession", database on `alias`, all opened.
struct ClientChain {
    db::TffClient client;
    db::TffSession session;
    db::TffDatabase database;

    ClientChain(db::TffBaseServerEngine& engine, const QString& alias) {
        client.setClientName(QStringLiteral("myClient"));
        client.setServerEngine(&engine);
        session.setClient(&client);
        session.setSessionName(QStringLiteral("mySession"));
        database.setSession(&session);
        database.setDatabaseName(QStringLiteral("myDatabase"));
        database.setAliasName(alias);
    }
};

// The transport, the remote engine and the client chain of one connection to a running server.
// Nothing connects until the session opens.
struct RemoteChain {
    db::TffLegacyTransport transport;
    db::TFFRemoteServerEngine engine;
    ClientChain chain;

    explicit RemoteChain(const QString& serverName, const QString& alias = QStringLiteral("Current"))
        : chain(engine, alias) {
        transport.setServerName(serverName);
        transport.setEnabled(true);
        engine.setTransport(&transport);
    }
};

}  // namespace vantrel::testing
