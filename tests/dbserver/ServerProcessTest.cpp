// The server program itself, reached over loopback TCP by the client components.
#include "DatabaseFixtures.h"
#include "ServerProcess.h"

#include "dbserver/network/DatabaseServer.h"
#include "dbserver/protocol/AccessKey.h"
#include "dbserver/protocol/Frame.h"
#include "dbserver/protocol/Messages.h"
#include "platform/Clock.h"
#include "storage/SelfCheck.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace vantrel;
using namespace vantrel::db;
using vantrel::testing::RemoteChain;
namespace vt = vantrel::testing;
using vantrel::testing::ServerProcess;

namespace {

// Starts the server program for each test and talks to it over loopback TCP, mostly through
// RemoteChain and in some tests through bare sockets. SetUp writes the sample tables, starts the
// server and connects once to register the aliases, which the server keeps in configFolder_. Each
// later Connect gives a client of its own with an open session and database, and threads that work
// side by side each make one. server_ is declared last, so it is destroyed before the sandbox that
// holds its folders.
class ServerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        counts_ = vt::WriteSmallSample(dataFolder_);
        std::filesystem::create_directories(exportFolder_);
        server_ = std::make_unique<ServerProcess>(configFolder_);
        Connect();  // adds the alias once, before any test runs clients side by side
    }

    // The session has to be open before aliases can be asked for, and the alias has to exist
    // before the database opens on it. The connection lasts as long as the returned object, so a
    // test ends it by letting the pointer go.
    std::unique_ptr<RemoteChain> Connect() {
        auto remote = std::make_unique<RemoteChain>(server_->serverName());
        remote->chain.session.Open();
        if (!remote->chain.session.IsAlias(QStringLiteral("Current"))) {
            remote->chain.session.AddAlias(QStringLiteral("Current"), vt::FolderText(dataFolder_));
            // Databases on folder paths lie in an alias's folder (the backup's export folder).
            remote->chain.session.AddAlias(QStringLiteral("Export"), vt::FolderText(exportFolder_));
        }
        remote->chain.database.Open();
        return remote;
    }


    vt::TestSandbox sandbox_;
    std::filesystem::path dataFolder_ = sandbox_.root() / "data";
    std::filesystem::path exportFolder_ = sandbox_.root() / "export";
    // Kept apart from the server object, so a second server started on the same folder finds the
    // aliases of the first.
    std::filesystem::path configFolder_ = sandbox_.root() / "server";
    std::map<std::string, std::uint64_t> counts_;
    std::unique_ptr<ServerProcess> server_;
};

// The calls the two programs make, in the order a backup and a status refresh make them.
TEST_F(ServerProcessTest, AnswersEveryOperationOfTheClients) {
    auto remote = Connect();
    TffSession& session = remote->chain.session;
    // Dates count in days, so 1.0 / 24 allows a difference of one hour.
    EXPECT_NEAR(session.GetServerDateTime(), platform::Now(), 1.0 / 24);
    EXPECT_EQ(session.GetAliasPath(QStringLiteral("CURRENT")), vt::FolderText(dataFolder_));
    EXPECT_EQ(session.GetTableNames(QStringLiteral("current")), (QStringList{"employees", "id", "loc", "log", "times"}));

    TffTable times;
    vt::OpenTable(times, remote->chain.database, "times", "Date");
    EXPECT_EQ(times.RecordCount(), counts_["times"]);
    // The year 2021, from 44197 to the end of day 44561. The range stays set for the copy and the
    // deletion below, so both handle just these records.
    times.SetRange({44197.0}, {44561.999999});
    const std::uint64_t inYear = times.RecordCount();
    EXPECT_GT(inYear, 0u);
    EXPECT_GE(times.FieldByName(QStringLiteral("In Date")).AsDateTime(), 44197.0);

    TffDatabase exportDatabase;
    exportDatabase.setSession(&session);
    exportDatabase.setAliasName(vt::FolderText(exportFolder_));
    exportDatabase.Open();
    exportDatabase.CreateTable(true, QStringLiteral("times"), times.definition());
    TffTable copy;
    vt::OpenTable(copy, exportDatabase, "times");
    // Copying from a cursor with a range takes only the records in the range.
    EXPECT_EQ(copy.CopyRecords(times), inYear);
    EXPECT_EQ(times.DeleteRecords(), inYear);
    times.CancelRange();
    EXPECT_EQ(times.RecordCount(), counts_["times"] - inYear);

    TffTable loc;
    vt::OpenTable(loc, remote->chain.database, "loc");
    ASSERT_TRUE(loc.Locate(QStringLiteral("current"), true));
    EXPECT_FALSE(loc.FieldByName(QStringLiteral("AuthPwd")).AsString().isEmpty());

    // Reads forward from the start, up to 1000 rows. The table has fewer, so one batch holds it
    // whole and reports the end.
    const RecordBatch batch = loc.ReadBatch(std::nullopt, true, 1000);
    EXPECT_EQ(batch.rows.size(), counts_["loc"]);
    EXPECT_TRUE(batch.reachedEnd);

    // The order matters: once the cursor and the database are closed the table is no longer in
    // use, CloseInactiveTables makes the server let go of it, and only then is the file removed.
    // Some platforms refuse to delete an open file.
    copy.Close();
    exportDatabase.Close();
    session.CloseInactiveTables();
    EXPECT_TRUE(std::filesystem::remove(exportFolder_ / "times.ff2"));

    const ServerStatistics statistics = session.GetServerStatistics();
    EXPECT_EQ(statistics.state, "Started");
    EXPECT_EQ(statistics.clients, 1u);
    EXPECT_EQ(statistics.sessions, 1u);
    EXPECT_EQ(statistics.databases, 1u);
    // The cursors on times and loc; the one on the copy was closed above, as was the export
    // database.
    EXPECT_EQ(statistics.openCursors, 2u);
    EXPECT_GT(statistics.memoryUsedMB, 0u);
    EXPECT_GT(session.GetTransportStatistics(0, 0).messageCount, 20u);

    // Ends the client's side while the server goes on running; the session must notice that it is
    // no longer usable.
    remote->engine.Shutdown();
    EXPECT_FALSE(session.active());
    EXPECT_FALSE(remote->chain.client.active() && session.active());
}

TEST_F(ServerProcessTest, AliasesSurviveARestart) {
    {
        auto remote = Connect();
        // The scope closes this connection before the server is told to stop.
        remote->chain.session.AddAlias(QStringLiteral("Backup"), vt::FolderText(exportFolder_));
    }
    // The exit code 0 shows an orderly end. Stop has to come first, because the assignment below
    // starts the new server before it destroys the old object.
    EXPECT_EQ(server_->Stop(), 0);
    server_ = std::make_unique<ServerProcess>(configFolder_);
    auto remote = Connect();
    // Nothing in this second run adds Backup, so the path can only come from the alias file.
    EXPECT_EQ(remote->chain.session.GetAliasPath(QStringLiteral("backup")), vt::FolderText(exportFolder_));
}

TEST_F(ServerProcessTest, AKilledServerFailsTheNextCallAndReportsTheLostConnection) {
    auto remote = Connect();
    int lost = 0;
    // The handler may ask for another attempt through retry. Setting it to false lets the error
    // reach the caller.
    remote->chain.client.setOnConnectionLost([&](TffClient&, bool& retry) {
        ++lost;
        retry = false;
    });
    // Ends the process without an orderly shutdown, and the client only finds out at its next
    // call.
    server_->Kill();
    try {
        remote->chain.session.GetServerDateTime();
        // FAIL returns from the test instead of throwing, so the handler below does not catch it.
        FAIL() << "no error";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.code(), ErrorCode::ConnectionLost);
        EXPECT_NE(std::string(error.what()).find("lost"), std::string::npos) << error.what();
    }
    // One lost connection is reported once, even though the failing call passes through several
    // components.
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(remote->chain.session.active());

    // A new client meets a server that is no longer there: opening must fail with an error.
    RemoteChain nobody(server_->serverName());
    EXPECT_THROW(nobody.chain.session.Open(), EngineError);
}

TEST_F(ServerProcessTest, ServesManyClientsAtOnce) {
    constexpr int kClients = 8;
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&] {
            // An exception that left the thread function would end the whole test program, so it
            // is recorded as a failure here.
            try {
                auto remote = Connect();
                // Each round opens and closes a cursor of its own, 8 * 20 = 160 in all. Even
                // rounds read the batch from the start and odd ones from the end.
                for (int round = 0; round < 20; ++round) {
                    TffTable times;
                    vt::OpenTable(times, remote->chain.database, "times", "Date");
                    // A wrong answer returns without counting the thread, and the comparison after
                    // the joins then fails.
                    if (times.RecordCount() != counts_["times"]) return;
                    if (times.ReadBatch(std::nullopt, round % 2 == 0, 50).rows.size() != 50) return;
                }
                ++succeeded;
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(succeeded, kClients);
}

// A copy holds its tables' locks, never the server's: other clients keep getting answers.
TEST_F(ServerProcessTest, StatisticsAnswerWhileALongCopyRuns) {
    auto copier = Connect();
    TffTable source;
    vt::OpenTable(source, copier->chain.database, "times");
    TffDatabase exportDatabase;
    exportDatabase.setSession(&copier->chain.session);
    exportDatabase.setAliasName(vt::FolderText(exportFolder_));
    exportDatabase.Open();

    // The watcher has a connection of its own, so its questions do not share one with the copy.
    auto watcher = Connect();
    std::atomic<bool> copying{true};
    std::atomic<int> answeredDuringCopy{0};
    std::thread statistics([&] {
        while (copying) {
            watcher->chain.session.GetServerStatistics();
            // Asks again because the copying may have ended while the answer was on its way; such
            // an answer proves nothing.
            if (copying) ++answeredDuringCopy;
        }
    });
    // The sample is small and one copy may be over quickly, so the copy is repeated until five
    // answers have come, at most 20 times.
    for (int round = 0; round < 20 && answeredDuringCopy < 5; ++round) {
        // Declared inside the loop so that its cursor closes at the end of the round. Left open,
        // it would make the next CreateTable fail, as the table would be in use.
        TffTable target;
        exportDatabase.CreateTable(true, QStringLiteral("times"), source.definition());
        vt::OpenTable(target, exportDatabase, "times");
        EXPECT_EQ(target.CopyRecords(source), counts_["times"]);
    }
    // Has to come before the join, since the thread runs until it sees this change.
    copying = false;
    statistics.join();
    EXPECT_GE(answeredDuringCopy, 5);
}

// Two clients copy into one table at the same time: the copies take turns, and the file
// holds both in full.
TEST_F(ServerProcessTest, TwoWritersToOneTableTakeTurns) {
    const auto openExport = [&](RemoteChain& remote, TffDatabase& exportDatabase) {
        exportDatabase.setSession(&remote.chain.session);
        exportDatabase.setAliasName(vt::FolderText(exportFolder_));
        exportDatabase.Open();
    };
    {
        // Creates the empty target once and disconnects before the writers start. If each writer
        // created it, the second would wipe the table of the first or be refused because it is in
        // use.
        auto setup = Connect();
        TffTable log;
        vt::OpenTable(log, setup->chain.database, "log");
        TffDatabase exportDatabase;
        openExport(*setup, exportDatabase);
        exportDatabase.CreateTable(true, QStringLiteral("merged"), log.definition());
    }
    std::vector<std::thread> writers;
    for (int i = 0; i < 2; ++i)
        writers.emplace_back([&] {
            try {
                // Each writer is a client of its own; two cursors of one client would not show
                // that clients take turns.
                auto remote = Connect();
                TffTable source;
                vt::OpenTable(source, remote->chain.database, "log");
                TffDatabase exportDatabase;
                openExport(*remote, exportDatabase);
                TffTable target;
                vt::OpenTable(target, exportDatabase, "merged");
                // Each copy must report the full count, whatever the other writer is doing in
                // between.
                for (int round = 0; round < 3; ++round) EXPECT_EQ(target.CopyRecords(source), counts_["log"]);
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
            }
        });
    for (auto& writer : writers) writer.join();
    auto checker = Connect();
    // The server closes a departed client's cursors when it notices the connection is gone.
    for (int wait = 0; wait < 100 && checker->chain.session.GetServerStatistics().openCursors > 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The wait above lasts at most 100 * 50 ms = 5 s. With no cursors left the server can close
    // the table, which it must do before the file is examined from this process.
    checker->chain.session.CloseInactiveTables();
    EXPECT_EQ(checker->chain.session.GetServerStatistics().openTables, 0u);
    const auto report = storage::CheckTableFile(exportFolder_ / "merged.ff2");
    // front() is evaluated only if the check fails, and then the list has an entry.
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    // Two writers with three copies each make 6. Fewer records would mean that one copy had
    // overwritten another.
    EXPECT_EQ(report.records, 6 * counts_["log"]);
}

TEST_F(ServerProcessTest, BrokenPeersDoNotDisturbOtherClients) {
    auto remote = Connect();
    // The lengths are given explicitly because two of the byte strings contain zeros, where a
    // plain C string would end. The last one has 4 + 100 = 104 bytes and is cut to 50.
    const QList<QByteArray> attacks = {
        QByteArray("\xff\xff\xff\xff", 4),                    // a length beyond the limit
        wire::EncodeFrame("not a message at all"),            // not CBOR
        QByteArray("\x00\x00\x10", 3),                        // a header cut short
        wire::EncodeFrame(QByteArray(100, '\0')).left(50),  // a frame cut short
    };
    for (const QByteArray& attack : attacks) {
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, server_->port());
        ASSERT_TRUE(peer.waitForConnected(5000));
        peer.write(attack);
        peer.waitForBytesWritten(1000);
        // Gives the server up to 300 ms to react. The result is ignored: a message cut short may
        // get no answer at all.
        peer.waitForReadyRead(300);
        // The client connected before must still be answered after each broken peer.
        EXPECT_EQ(remote->chain.session.GetTableNames(QStringLiteral("Current")).size(), 5);
    }
    // A peer counts as a client only once it has been admitted, and none of these were.
    EXPECT_EQ(remote->chain.session.GetServerStatistics().clients, 1u);
}

// A program without the installation's key learns that, and nothing else.
TEST_F(ServerProcessTest, AClientWithoutTheKeyIsRefusedWithAClearError) {
    struct Case {
        const char* what;
        std::function<void(TffLegacyTransport&)> setUp;
        const char* says;
    };
    // The first case is refused by the server, the second already fails on the client's side
    // because there is no key to read. Both reach the caller as AccessDenied, with different
    // texts.
    const Case cases[] = {
        {"another key", [](TffLegacyTransport& t) { t.setAccessKey(QByteArray(wire::kAccessKeyBytes, 'x')); }, "Access denied"},
        {"no key file", [this](TffLegacyTransport& t) { t.setAccessKeyFile(sandbox_.root() / "none.key"); }, "no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoteChain remote(server_->serverName());
        // The key has to be changed before Open, which is when the handshake takes place.
        c.setUp(remote.transport);
        try {
            remote.chain.session.Open();
            ADD_FAILURE() << "admitted";
        } catch (const EngineError& error) {
            EXPECT_EQ(error.code(), ErrorCode::AccessDenied);
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
    // The refused attempts leave no client behind, and a client with the right key still gets in.
    EXPECT_EQ(Connect()->chain.session.GetServerStatistics().clients, 1u);
}

// The hello and the proof of the key, as the client components send them.
void Admit(QTcpSocket& peer) {
    const QByteArray key = wire::ReadAccessKey(wire::DefaultAccessKeyFile());
    const QByteArray nonce(32, 'n');
    // Shared by both exchanges, so bytes that arrive beyond one reply are kept for the next.
    wire::FrameReader reader;
    const auto exchange = [&](const char* operation, const QCborMap& args) {
        peer.write(wire::EncodeFrame(wire::Request(1, operation, args)));
        // TCP may deliver a reply in pieces: the loop goes on reading until a whole frame is
        // there. The limit of 5 s applies to each wait and not to the whole reply.
        for (;;) {
            if (const auto payload = reader.Next()) return wire::MapAt(wire::ParseMessage(*payload), "ok");
            if (!peer.waitForReadyRead(5000)) throw std::runtime_error("no answer");
            reader.Append(peer.readAll());
        }
    };
    const QCborMap hello = exchange(wire::op::kHello, {{QLatin1String("protocol"), wire::kProtocolVersion},
                                                       {QLatin1String("client"), QStringLiteral("raw")},
                                                       {QLatin1String("timeout"), 1000},
                                                       {QLatin1String("nonce"), nonce}});
    // Built from the challenge in the hello's reply, so the two exchanges cannot change places.
    const QByteArray proof = wire::ClientProof(key, wire::BytesAt(hello, "challenge"), nonce);
    exchange(wire::op::kAuthenticate, {{QLatin1String("proof"), proof}});
}

// Connections that send nothing are closed when they crowd the server, oldest first, and after
// the handshake time in any case: a program that holds the key always gets in.
TEST_F(ServerProcessTest, IdleConnectionsNeverKeepKeyHoldersOut) {
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // Ten more than the server admits at one time, so it has to close some before the client with
    // the key connects.
    for (std::size_t i = 0; i < DatabaseServer::kMaxConnections + 10; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, server_->port());
        ASSERT_TRUE(idle.back()->waitForConnected(5000));
    }
    auto remote = Connect();
    EXPECT_EQ(remote->chain.session.GetTableNames(QStringLiteral("Current")).size(), 5);
    EXPECT_TRUE(idle.front()->waitForDisconnected(5000));  // among the oldest, closed to make room
    // Nothing pushes out the youngest one, so this waits for the handshake time to run out, with 5
    // s to spare.
    EXPECT_TRUE(idle.back()->waitForDisconnected(Connection::kHandshakeMs + 5000));
}

// An admitted peer's frame must be complete within the stall limit from its first byte, however
// often a byte arrives; and the frames of all peers together have a ceiling, however much the
// frames announce.
TEST_F(ServerProcessTest, UnfinishedFramesAreBoundedInTimeAndMemory) {
    QTcpSocket trickle;
    trickle.connectToHost(QHostAddress::LocalHost, server_->port());
    ASSERT_TRUE(trickle.waitForConnected(5000));
    // The stall limit is tested on an admitted peer; before that the handshake time would already
    // end the connection.
    Admit(trickle);
    // The length is big-endian: 0x00001000 is 4096.
    trickle.write(QByteArray("\x00\x00\x10\x00", 4));  // 4096 bytes announced
    bool closed = false;
    // At most 300 bytes are sent after the length, far short of 4096, so the frame cannot complete
    // and only the server's limit can end the loop.
    for (int sent = 0; sent < 300 && !closed; ++sent) {  // 45 s at most
        trickle.write("x", 1);
        // This wait also sets the pace, one byte every 150 ms.
        closed = trickle.waitForDisconnected(150);
    }
    EXPECT_TRUE(closed) << "a frame trickled a byte at a time was never given up";

    // Keeps the sockets open for the whole loop, so that the unfinished frames of earlier peers go
    // on counting towards the common ceiling.
    std::vector<std::unique_ptr<QTcpSocket>> peers;
    const QByteArray body(1 << 20, 'x');
    // With room for four such frames, at least 12 - 4 = 8 peers must be turned away.
    int refused = 0;
    for (int i = 0; i < 12; ++i) {
        peers.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket& peer = *peers.back();
        peer.connectToHost(QHostAddress::LocalHost, server_->port());
        ASSERT_TRUE(peer.waitForConnected(5000));
        Admit(peer);
        QByteArray header(4, '\0');
        // Announces the largest frame allowed, so the length alone is no reason to refuse it.
        qToBigEndian<quint32>(wire::kMaxFrameBytes, header.data());
        peer.write(header);
        for (int mb = 0; mb < 15 && peer.state() == QAbstractSocket::ConnectedState; ++mb) {
            peer.write(body);
            // Sends each block out before the next is queued. Otherwise the data would pile up in
            // this process and a connection closed by the server would be noticed late.
            while (peer.bytesToWrite() > 0 && peer.waitForBytesWritten(2000)) {
            }
        }
        // The server may close the connection while data is still being sent or shortly
        // afterwards; both count as refused.
        if (peer.state() != QAbstractSocket::ConnectedState || peer.waitForDisconnected(2000)) ++refused;
    }
    // Each frame stops 1 MiB short: the first four fit under the ceiling, the others do not.
    EXPECT_GE(refused, 12 - static_cast<int>(DatabaseServer::kMaxBufferedBytes / (15u << 20)));
    // A client that behaves must still be served while the unfinished frames are held.
    EXPECT_EQ(Connect()->chain.session.GetTableNames(QStringLiteral("Current")).size(), 5);
}

TEST_F(ServerProcessTest, DiscoveryFindsEveryServerOnTheLoopbackNetwork) {
    // A port chosen for this test keeps other servers on the machine out of the answers.
    const quint16 discoveryPort = vt::FreeUdpPort();
    ServerProcess first(sandbox_.root() / "first", discoveryPort);
    ServerProcess second(sandbox_.root() / "second", discoveryPort);
    TffLegacyTransport transport;
    transport.setDiscoveryPort(discoveryPort);
    transport.setBroadcastAddress(QStringLiteral("127.255.255.255"));
    QStringList names = transport.GetServerNames(1500);
    // The answers may come in either order, so both lists are sorted. The server started by SetUp
    // was not given this port and must not appear.
    names.sort();
    QStringList expected{first.serverName(), second.serverName()};
    expected.sort();
    EXPECT_EQ(names, expected);
}

// Every record of a table in the order of storage, read the plain way.
RecordBatch ReadEverything(TffTable& table) {
    RecordBatch all;
    std::optional<RefNum> from;
    for (;;) {
        RecordBatch batch = table.ReadBatch(from, true, 1000);
        all.refs.insert(all.refs.end(), batch.refs.begin(), batch.refs.end());
        all.rows.insert(all.rows.end(), batch.rows.begin(), batch.rows.end());
        // An empty batch also ends the loop, because it has no last record to go on from.
        if (batch.reachedEnd || batch.refs.empty()) return all;
        from = batch.refs.back();
    }
}

// A read-only cursor refuses to delete or to be copied into, on the server; a cursor opened as
// older clients open it (no "readOnly") still can.
TEST_F(ServerProcessTest, AReadOnlyCursorChangesNothing) {
    auto remote = Connect();
    TffTable viewer;
    // Has to be set before the table is opened, since the server learns of it from the open
    // request.
    viewer.setReadOnly(true);
    vt::OpenTable(viewer, remote->chain.database, "times");
    // The size of the file is compared again below, to show that the refusal came before anything
    // was written.
    const auto bytesBefore = std::filesystem::file_size(dataFolder_ / "times.ff2");
    try {
        viewer.DeleteRecords();
        ADD_FAILURE() << "a read-only cursor deleted records";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.code(), ErrorCode::InvalidArgument);
        // The text is compared in full, so changing the server's wording means changing it here
        // too.
        EXPECT_STREQ(error.what(), "The table was opened read only: its records cannot be changed.");
    }
    TffTable source;
    vt::OpenTable(source, remote->chain.database, "log");
    TffTable logViewer;
    logViewer.setReadOnly(true);
    vt::OpenTable(logViewer, remote->chain.database, "log");
    EXPECT_THROW(logViewer.CopyRecords(viewer), EngineError);
    EXPECT_EQ(viewer.RecordCount(), counts_["times"]);
    EXPECT_EQ(std::filesystem::file_size(dataFolder_ / "times.ff2"), bytesBefore);

    TffTable writer;
    vt::OpenTable(writer, remote->chain.database, "loc");
    // No range is set, so this deletes all records and returns the full count.
    EXPECT_EQ(writer.DeleteRecords(), counts_["loc"]);
}

// The filter of a cursor, applied on the server: each case's count against the same question
// asked of every row read plainly.
TEST_F(ServerProcessTest, AFilteredCursorCountsAndReadsOnlyTheRecordsThatMeetIt) {
    auto remote = Connect();
    TffTable times;
    times.setReadOnly(true);
    vt::OpenTable(times, remote->chain.database, "times");
    // Read before any filter is set, so it can serve as the yardstick for the cases below.
    const RecordBatch all = ReadEverything(times);
    using Kind = FieldCondition::Kind;
    // The note is column 7. A null there is not a string and counts as an empty note.
    const auto note = [](const Row& row) { return std::holds_alternative<std::string>(row[7]) ? std::get<std::string>(row[7]) : ""; };
    // Taken from the sample itself, so the date and number cases are sure to have at least one
    // match.
    const double someDay = std::get<double>(all.rows[all.rows.size() / 2][2]);
    const std::int64_t someEmployee = std::get<std::int64_t>(all.rows[3][1]);
    // A condition names the column by its position, then the kind and one or two values; only
    // Between uses the second. Conditions in one filter must all be met. The text case searches in
    // capitals while the notes are written as "Late: t", so it fails if case matters. The date
    // case expects just the rows equal to someDay, although the condition reaches up to someDay +
    // 1.
    const struct {
        const char* name;
        RowFilter filter;
        std::function<bool(const Row&)> expected;
    } cases[] = {
        {"text contains, any case", {{7, Kind::Contains, std::string("LATE: T"), {}}},
         [&](const Row& row) { return note(row).rfind("Late: t", 0) == 0; }},
        {"number equals", {{1, Kind::Equals, someEmployee, {}}},
         [&](const Row& row) { return std::get<std::int64_t>(row[1]) == someEmployee; }},
        {"date within a day", {{2, Kind::Between, someDay, someDay + 1}},
         [&](const Row& row) { return std::get<double>(row[2]) == someDay; }},
        {"two conditions together", {{1, Kind::Equals, someEmployee, {}}, {7, Kind::Contains, std::string("late"), {}}},
         [&](const Row& row) { return std::get<std::int64_t>(row[1]) == someEmployee && note(row).find("Late") != std::string::npos; }},
        {"nothing meets it", {{7, Kind::Contains, std::string("no such note"), {}}}, [](const Row&) { return false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RefNum> expected;
        for (std::size_t i = 0; i < all.rows.size(); ++i)
            if (c.expected(all.rows[i])) expected.push_back(all.refs[i]);
        // Each filter replaces the one before; they do not add up on the cursor.
        times.SetFilter(c.filter);
        EXPECT_EQ(times.RecordCount(), expected.size());
        // Compares the references in order, so a wrong record is noticed even when the number is
        // right.
        EXPECT_EQ(ReadEverything(times).refs, expected);
    }
    // An empty filter lifts the restriction.
    times.SetFilter({});
    EXPECT_EQ(times.RecordCount(), counts_["times"]);
    // A column that does not exist and a text bound for a number are refused when the filter is
    // set, not at the first read.
    EXPECT_THROW(times.SetFilter({{99, Kind::Contains, std::string("x"), {}}}), EngineError);
    EXPECT_THROW(times.SetFilter({{1, Kind::Between, std::string("x"), {}}}), EngineError);
}

// Passing over records on the server lands where reading them all would, from either end and
// from a bookmark; BLOB contents come along when asked for.
TEST_F(ServerProcessTest, BatchReadsSkipRecordsAndBringBlobContents) {
    auto remote = Connect();
    TffTable times;
    vt::OpenTable(times, remote->chain.database, "times");
    const RecordBatch all = ReadEverything(times);
    // The reads below go as far as record 205 from the start, so a table that is too short would
    // make the slices invalid.
    ASSERT_GT(all.refs.size(), 300u);
    const std::size_t n = all.refs.size();
    // The fields of a request are the bookmark, the direction, the number of rows, the records to
    // pass over, the BLOB columns wanted and the most bytes to bring from each.
    const auto refsOf = [&](BatchRequest request) { return times.ReadBatch(request).refs; };
    const auto slice = [&](std::size_t from, std::size_t count) {
        return std::vector<RefNum>(all.refs.begin() + static_cast<std::ptrdiff_t>(from),
                                   all.refs.begin() + static_cast<std::ptrdiff_t>(from + count));
    };
    EXPECT_EQ(refsOf({std::nullopt, true, 5, 200, {}, 0}), slice(200, 5));
    // Reading starts after the bookmark: from index 9 the next is 10, and passing over 100 leads
    // to 110.
    EXPECT_EQ(refsOf({all.refs[9], true, 5, 100, {}, 0}), slice(110, 5));
    // Read backwards, the last ten records are passed over and n - 11, n - 12 and n - 13 come in
    // that order. Reversed, they are the slice of three that starts at n - 13.
    std::vector<RefNum> fromTheEnd = refsOf({std::nullopt, false, 3, 10, {}, 0});
    std::reverse(fromTheEnd.begin(), fromTheEnd.end());
    EXPECT_EQ(fromTheEnd, slice(n - 13, 3));
    // Passing over exactly as many records as there are gives an empty batch and no error.
    EXPECT_TRUE(times.ReadBatch({std::nullopt, true, 5, n, {}, 0}).refs.empty());

    TffTable employees;
    vt::OpenTable(employees, remote->chain.database, "employees");
    // Asks for two rows with columns 8 and 9, up to 1 MiB from each. The blobs are indexed by row
    // and then by place in this list, so blobs[0][1] is column 9 of the first row.
    const RecordBatch withPictures = employees.ReadBatch({std::nullopt, true, 2, 0, {8, 9}, 1u << 20});
    ASSERT_EQ(withPictures.blobs.size(), 2u);
    // ReadBlob reads from the record the cursor is on, so the cursor has to stand on the first one
    // to match row 0.
    employees.First();
    EXPECT_EQ(withPictures.blobs[0][1], employees.ReadBlob(9));
    // In the row itself a BLOB column holds the length of its content, not the content.
    EXPECT_EQ(withPictures.blobs[0][0].size(), static_cast<std::size_t>(std::get<std::int64_t>(withPictures.rows[0][8])));
    // A BLOB longer than the limit is cut to it, here to 100 bytes.
    EXPECT_EQ(employees.ReadBatch({std::nullopt, true, 1, 0, {9}, 100}).blobs[0][0].size(), 100u);
    // Column 1 is no BLOB, and asking for it as one is an error instead of an empty result.
    EXPECT_THROW(employees.ReadBatch({std::nullopt, true, 1, 0, {1}, 100}), EngineError);
}

}  // namespace
