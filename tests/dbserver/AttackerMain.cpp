// vt_attacker MODE PORT [ARGUMENTS]: what a hostile local user without the installation's
// access key tries against the database server, for the attack tests. It speaks the protocol
// itself: first as an older client would (protocol 1, no key), then with a guessed key. Every
// answer goes to standard output, one line each, for the test to judge.
//
//   link-journal PORT FOLDER TARGET   a table name that links to TARGET, a crafted journal
//                                     beside it, then an open of that table
//   swap-journal PORT FOLDER TARGET   a table opened through the server, its journal replaced
//                                     by a link to TARGET, then a change of the table
//   read-root PORT FOLDER NEWCURRENT  reads the tables of a folder the user cannot read, deletes
//                                     the records of "Current", and points "Current" elsewhere
//   crowd PORT COUNT                  COUNT connections that send nothing, until stdin closes
//   trickle PORT                      a frame sent one byte every 100 ms; how long it lasted
//   hog PORT COUNT                    COUNT connections that each send almost all of a 16 MiB
//                                     frame, held until stdin closes
//   read-file PORT PATH               reads a file of the product straight from the disk
#include "StorageFixtures.h"

#include "dbserver/protocol/AccessKey.h"
#include "dbserver/protocol/Messages.h"
#include "storage/Table.h"
#include "storage/Checksum.h"
#include "storage/Endian.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vantrel;
using namespace vantrel::db::wire;
namespace fs = std::filesystem;

namespace {

QLatin1String Key(const char* key) { return QLatin1String(key); }

void Say(const std::string& line) {
    std::cout << line << std::endl;
}

// One connection that has been admitted (or not: then `refusal` says why).
class Peer {
public:
    explicit Peer(quint16 port) {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        if (!socket_.waitForConnected(5000)) throw std::runtime_error("no connection");
    }

    // A reply's "ok" map, or the error's text.
    std::optional<QCborMap> Call(const char* operation, const QCborMap& args, std::string* error = nullptr) {
        socket_.write(EncodeFrame(Request(++lastId_, operation, args)));
        socket_.waitForBytesWritten(5000);
        for (;;) {
            if (const auto payload = reader_.Next()) {
                const QCborMap message = ParseMessage(*payload);
                if (message.contains(Key("progress"))) continue;
                if (message.contains(Key("error"))) {
                    const std::string text = message.value(Key("error")).toMap().value(Key("message")).toString().toStdString();
                    if (error != nullptr) *error = text;
                    Say(std::string(operation) + ": refused: " + text);
                    return std::nullopt;
                }
                return message.value(Key("ok")).toMap();
            }
            if (!socket_.waitForReadyRead(20000)) {
                Say(std::string(operation) + ": no answer, the connection is closed");
                return std::nullopt;
            }
            reader_.Append(socket_.readAll());
        }
    }

    QTcpSocket& socket() { return socket_; }

private:
    QTcpSocket socket_;
    FrameReader reader_;
    std::int64_t lastId_ = 0;
};

// Greets as a client of protocol 1 (no key); when the server wants the newer protocol, tries
// once more with a key of its own making. Null when the server admitted neither.
std::unique_ptr<Peer> Connect(quint16 port) {
    auto old = std::make_unique<Peer>(port);
    std::string error;
    if (old->Call(op::kHello, {{Key("protocol"), 1}, {Key("client"), QStringLiteral("intruder")}, {Key("timeout"), 20000}},
                  &error))
        return old;
    auto guess = std::make_unique<Peer>(port);
    const QByteArray nonce(32, 'n');
    const auto hello = guess->Call(op::kHello, {{Key("protocol"), kProtocolVersion}, {Key("client"), QStringLiteral("intruder")},
                                                 {Key("timeout"), 20000}, {Key("nonce"), nonce}});
    if (!hello) return nullptr;
    const QByteArray guessedKey(kAccessKeyBytes, 'g');
    const QByteArray challenge = hello->value(Key("challenge")).toByteArray();
    if (!guess->Call(op::kAuthenticate, {{Key("proof"), ClientProof(guessedKey, challenge, nonce)}})) return nullptr;
    return guess;
}

std::optional<qint64> OpenDatabase(Peer& peer, const std::string& folder) {
    const auto session = peer.Call(op::kSessionAdd, {{Key("timeout"), 20000}});
    if (!session) return std::nullopt;
    const auto database = peer.Call(op::kDatabaseOpen, {{Key("session"), session->value(Key("session"))},
                                                         {Key("alias"), QString::fromStdString(folder)}});
    if (!database) return std::nullopt;
    return database->value(Key("database")).toInteger();
}

std::optional<qint64> OpenCursor(Peer& peer, qint64 database, const char* table) {
    const auto cursor = peer.Call(op::kCursorOpen, {{Key("database"), database}, {Key("table"), QLatin1String(table)},
                                                     {Key("index"), QString()}});
    if (!cursor) return std::nullopt;
    Say(std::string("opened ") + table);
    return cursor->value(Key("cursor")).toInteger();
}

// A journal whose recorded size is 0: played, it cuts the file it is played onto to nothing.
void WriteCraftedJournal(const fs::path& path) {
    std::vector<std::uint8_t> bytes(36 + 8 + 4096, 'A');
    std::memcpy(bytes.data(), "VTJRNL01", 8);
    storage::StoreU32(bytes.data() + 8, 4096);
    storage::StoreU32(bytes.data() + 12, 1);
    storage::StoreU64(bytes.data() + 16, 0);
    storage::StoreU32(bytes.data() + 24, 7);
    storage::StoreU32(bytes.data() + 28, 0);
    storage::StoreU32(bytes.data() + 32, storage::Crc32(bytes.data(), 32));
    storage::StoreU32(bytes.data() + 36, 0);
    std::uint8_t prefix[8];
    storage::StoreU32(prefix, 7);
    storage::StoreU32(prefix + 4, 0);
    storage::StoreU32(bytes.data() + 40, storage::Crc32(bytes.data() + 44, 4096, storage::Crc32(prefix, sizeof prefix)));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int LinkJournal(quint16 port, const fs::path& folder, const fs::path& target) {
    fs::create_symlink(target, folder / "t.ff2");
    WriteCraftedJournal(folder / "t.ff2.journal");
    auto peer = Connect(port);
    if (!peer) return 0;
    if (const auto database = OpenDatabase(*peer, folder.string())) OpenCursor(*peer, *database, "t");
    return 0;
}

int SwapJournal(quint16 port, const fs::path& folder, const fs::path& target) {
    {
        auto table = storage::Table::Create(folder / "u.ff2", testing::PeopleDictionary());
        for (int id = 1; id <= 3; ++id) {
            storage::RecordBuffer record = testing::Person(table->dictionary(), id, "someone");
            table->Insert(record);
        }
    }
    auto peer = Connect(port);
    if (!peer) return 0;
    const auto database = OpenDatabase(*peer, folder.string());
    if (!database) return 0;
    const auto cursor = OpenCursor(*peer, *database, "u");
    if (!cursor) return 0;
    fs::create_symlink(target, folder / "u.ff2.journal");
    if (const auto deleted = peer->Call(op::kDeleteRange, {{Key("cursor"), *cursor}}))
        Say("deleted " + std::to_string(deleted->value(Key("count")).toInteger()));
    return 0;
}

int ReadRoot(quint16 port, const fs::path& folder, const fs::path& newCurrent) {
    auto peer = Connect(port);
    if (!peer) return 0;
    if (const auto names = peer->Call(op::kTableNames, {{Key("alias"), QString::fromStdString(folder.string())}}))
        for (const QCborValue& name : names->value(Key("names")).toArray()) Say("table " + name.toString().toStdString());
    if (const auto database = OpenDatabase(*peer, folder.string()))
        if (const auto cursor = OpenCursor(*peer, *database, "secret"))
            if (const auto batch = peer->Call(op::kCursorReadBatch, {{Key("cursor"), *cursor}, {Key("forward"), true}, {Key("count"), 10}}))
                Say("read " + QString::fromUtf8(batch->toCborValue().toDiagnosticNotation().toUtf8()).toStdString());
    if (const auto database = OpenDatabase(*peer, "Current"))
        if (const auto cursor = OpenCursor(*peer, *database, "times"))
            if (const auto deleted = peer->Call(op::kDeleteRange, {{Key("cursor"), *cursor}}))
                Say("deleted " + std::to_string(deleted->value(Key("count")).toInteger()));
    if (peer->Call(op::kAliasModify, {{Key("alias"), QStringLiteral("Current")}, {Key("newName"), QStringLiteral("Current")},
                                      {Key("path"), QString::fromStdString(newCurrent.string() + "/")}}))
        Say("moved Current");
    return 0;
}

void HoldUntilStdinCloses() {
    std::string line;
    std::getline(std::cin, line);
}

int Crowd(quint16 port, int count) {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, port);
        sockets.back()->waitForConnected(5000);
    }
    Say("crowd of " + std::to_string(count));
    HoldUntilStdinCloses();
    return 0;
}

int Trickle(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return 1;
    QByteArray header(4, '\0');
    qToBigEndian<quint32>(1000, header.data());  // complete only after 100 s at this pace
    socket.write(header);
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < 45000) {
        socket.write("x", 1);
        if (socket.waitForDisconnected(100) || socket.state() != QAbstractSocket::ConnectedState) {
            Say("closed after " + std::to_string(since.elapsed() / 1000) + " s");
            return 0;
        }
    }
    Say("never closed");
    return 0;
}

int Hog(quint16 port, int count) {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    const QByteArray body(1 << 20, 'h');
    QByteArray header(4, '\0');
    qToBigEndian<quint32>(kMaxFrameBytes, header.data());
    for (int i = 0; i < count; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket& socket = *sockets.back();
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000)) continue;
        socket.write(header);
        for (int mb = 0; mb < 15 && socket.state() == QAbstractSocket::ConnectedState; ++mb) {
            socket.write(body);
            while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
            }
        }
    }
    Say("hogging with " + std::to_string(count));
    HoldUntilStdinCloses();
    return 0;
}

int ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        Say("cannot read " + path.string());
        return 0;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Say("read " + std::to_string(bytes.size()) + " bytes of " + path.string());
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3) {
        std::fputs("usage: vt_attacker MODE PORT [ARGUMENTS]\n", stderr);
        return 2;
    }
    const QString mode = arguments[1];
    const auto port = static_cast<quint16>(arguments[2].toUInt());
    const auto path = [&](int i) { return fs::path(arguments.value(i).toStdString()); };
    try {
        if (mode == QLatin1String("link-journal")) return LinkJournal(port, path(3), path(4));
        if (mode == QLatin1String("swap-journal")) return SwapJournal(port, path(3), path(4));
        if (mode == QLatin1String("read-root")) return ReadRoot(port, path(3), path(4));
        if (mode == QLatin1String("crowd")) return Crowd(port, arguments.value(3).toInt());
        if (mode == QLatin1String("trickle")) return Trickle(port);
        if (mode == QLatin1String("hog")) return Hog(port, arguments.value(3).toInt());
        if (mode == QLatin1String("read-file")) return ReadFile(path(3));
    } catch (const std::exception& error) {
        Say(std::string("failed: ") + error.what());
        return 1;
    }
    std::fputs("vt_attacker: unknown mode\n", stderr);
    return 2;
}
