// libFuzzer target over the database protocol: each input is one connection's worth of bytes
// after a good handshake, cut into frames and handed to the request handler of a server engine
// on a small sample database. Every reply must be one well-formed message that fits a frame;
// a crash, a hang, a leak, a sanitizer report or a reply that breaks that rule is a bug.
//
// Input: the first byte picks the form of the rest. Even: payloads separated by kSeparator,
// each framed here (mutations then stay inside a request). Odd: raw stream bytes as a peer
// would send them, fed to the frame reader in slices of (first byte / 2 + 1) bytes, so lengths,
// partial frames and oversized headers are fuzzed too.
//
// Run with VANTREL_PROTOCOL_SEEDS=DIR to write seed inputs (valid request sequences) into
// DIR/seeds and a dictionary of the protocol's names into DIR/protocol.dict, then exit.
#include "dbserver/engine/ServerEngine.h"
#include "dbserver/protocol/AccessKey.h"
#include "dbserver/protocol/RequestHandler.h"
#include "tools/sample/SampleDatabase.h"
#include "tools/sample/SampleTables.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using namespace vantrel::db;

constexpr std::string_view kSeparator = "@@frame@@";
constexpr int kMaxRequestsPerInput = 64;
constexpr char kAlias[] = "sample";
constexpr char kSeedsVariable[] = "VANTREL_PROTOCOL_SEEDS";

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "protocol_fuzz: %s\n", what.c_str());
    std::abort();
}

QLatin1String Key(const char* key) { return QLatin1String(key); }

// A pristine sample database made once, and the working copy every input starts from, so that
// an input's deletes and overwrites never reach the next one.
class SampleFolders {
public:
    SampleFolders() {
        std::string pattern = (fs::temp_directory_path() / "vantrel-protocol-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a temporary folder");
        root_ = pattern;
        work_ = root_ / "work";
        vantrel::sample::SampleOptions options;
        options.employees = 3;
        options.years = 1;
        options.lastDay = 45000;
        options.scrambleKey = "fuzz";
        vantrel::sample::WriteSampleDatabase(root_ / "pristine", options);
    }
    ~SampleFolders() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    SampleFolders(const SampleFolders&) = delete;
    SampleFolders& operator=(const SampleFolders&) = delete;

    const fs::path& Reset() const {
        fs::remove_all(work_);
        fs::copy(root_ / "pristine", work_, fs::copy_options::recursive);
        return work_;
    }
    const fs::path& work() const { return work_; }

private:
    fs::path root_;
    fs::path work_;
};

// The server engine kept inside the working folder: a fuzzed request may name any absolute
// folder, and this process may run as root, so databases and table listings elsewhere are
// refused before the engine sees them. Everything below those two calls is the real engine.
class ConfinedEngine : public TffServerEngine {
public:
    ConfinedEngine(EngineConfig config, fs::path allowed) : TffServerEngine(std::move(config)), allowed_(std::move(allowed)) {}

    DatabaseId DatabaseOpen(ClientId client, SessionId session, const std::string& aliasOrPath) override {
        RequireInside(client, aliasOrPath);
        return TffServerEngine::DatabaseOpen(client, session, aliasOrPath);
    }
    std::vector<std::string> TableNames(ClientId client, const std::string& aliasOrPath) override {
        RequireInside(client, aliasOrPath);
        return TffServerEngine::TableNames(client, aliasOrPath);
    }

private:
    // Resolves the name the way the engine does: a known alias first, else the path itself.
    void RequireInside(ClientId client, const std::string& aliasOrPath) {
        std::string path = aliasOrPath;
        if (IsUsableAliasName(aliasOrPath) && AliasExists(client, aliasOrPath)) path = AliasPath(client, aliasOrPath);
        const fs::path folder(path);
        if (!folder.is_absolute()) return;  // the engine refuses it
        const fs::path relative = folder.lexically_normal().lexically_relative(allowed_);
        if (relative.empty() || *relative.begin() == "..")
            throw EngineError(ErrorCode::InvalidArgument, "The fuzz target keeps to its own folder.");
    }

    fs::path allowed_;
};

// One connection: a fresh engine on a fresh copy of the sample, its alias, and a handler that
// has had its handshake.
class Connection {
public:
    explicit Connection(const SampleFolders& folders)
        : engine_(EngineConfig{{}, 8}, folders.Reset()), handler_(engine_, "Fuzz", kKey) {
        const ClientId setup = engine_.ClientAdd("setup", 0);
        engine_.AliasAdd(setup, kAlias, folders.work().string());
        engine_.ClientRemove(setup);
        const QByteArray nonce(32, 'n');
        const QCborMap hello{{Key("protocol"), wire::kProtocolVersion}, {Key("client"), QStringLiteral("fuzz")},
                             {Key("timeout"), 1000}, {Key("nonce"), nonce}};
        const auto greeted = Handle(wire::Request(0, wire::op::kHello, hello));
        if (greeted.closeConnection) Fail("the hello failed");
        const QByteArray challenge = wire::MapAt(wire::ParseMessage(greeted.reply), "ok").value(Key("challenge")).toByteArray();
        const QCborMap proof{{Key("proof"), wire::ClientProof(kKey, challenge, nonce)}};
        if (Handle(wire::Request(0, wire::op::kAuthenticate, proof)).closeConnection) Fail("the handshake failed");
    }

    // Hands one payload to the handler and checks the reply (and any progress note).
    wire::RequestHandler::Outcome Handle(const QByteArray& payload) {
        auto outcome = handler_.Handle(payload, [](const QByteArray& note) { CheckMessage(note, "progress"); });
        CheckMessage(outcome.reply, "reply");
        return outcome;
    }

private:
    static void CheckMessage(const QByteArray& message, const char* what) {
        try {
            (void)wire::EncodeFrame(message);
            const QCborMap map = wire::ParseMessage(message);
            (void)wire::IntegerAt(map, "id");
            if (!map.contains(Key("ok")) && !map.contains(Key("error")) && !map.contains(Key("progress")))
                Fail(std::string("a ") + what + " without a result");
        } catch (const wire::ProtocolError& error) {
            Fail(std::string("a ") + what + " that breaks the protocol: " + error.what());
        }
    }

    inline static const QByteArray kKey = QByteArray(wire::kAccessKeyBytes, 'k');
    ConfinedEngine engine_;
    wire::RequestHandler handler_;
};

const SampleFolders& Folders() {
    static const SampleFolders folders;
    return folders;
}

// Feeds the stream to the frame reader in slices and hands every whole payload to the handler,
// until the handler or the reader gives up on the connection.
void Serve(Connection& connection, const QByteArray& stream, qsizetype slice) {
    wire::FrameReader reader;
    int requests = 0;
    for (qsizetype offset = 0; offset < stream.size(); offset += slice) {
        reader.Append(stream.mid(offset, slice));
        try {
            while (const auto payload = reader.Next()) {
                if (connection.Handle(*payload).closeConnection || ++requests == kMaxRequestsPerInput) return;
            }
        } catch (const wire::ProtocolError&) {
            return;  // an oversized length: the network front closes the connection
        }
    }
}

QByteArray FramedPieces(std::string_view rest) {
    QByteArray stream;
    for (;;) {
        const std::size_t end = rest.find(kSeparator);
        const std::string_view piece = rest.substr(0, end);
        stream += wire::EncodeFrame(QByteArray(piece.data(), static_cast<qsizetype>(piece.size())));
        if (end == std::string_view::npos) return stream;
        rest.remove_prefix(end + kSeparator.size());
    }
}

// ---- seeds ----------------------------------------------------------------------------------

// Builds a seed by running it: each request goes to a live connection, so the handles in later
// requests are the ones the engine really hands out, and a seed that the engine refuses is
// caught here rather than left to waste the fuzzer's time.
class SeedWriter {
public:
    explicit SeedWriter(const SampleFolders& folders) : connection_(folders) {}

    QCborMap Send(const char* operation, const QCborMap& args, bool mayFail = false) {
        const QByteArray payload = wire::Request(++lastId_, operation, args);
        payloads_.push_back(payload);
        const QCborMap reply = wire::ParseMessage(connection_.Handle(payload).reply);
        if (reply.contains(Key("error")) && !mayFail)
            Fail(std::string("seed request ") + operation + " failed: " + reply.toCborValue().toDiagnosticNotation().toStdString());
        return reply.value(Key("ok")).toMap();
    }
    qint64 SendFor(const char* operation, const QCborMap& args, const char* handle) {
        return Send(operation, args).value(Key(handle)).toInteger();
    }

    // Opens a session and the sample database; returns the database handle.
    qint64 OpenSample() {
        const qint64 session = SendFor(wire::op::kSessionAdd, {{Key("timeout"), 1000}}, "session");
        return SendFor(wire::op::kDatabaseOpen, {{Key("session"), session}, {Key("alias"), Key(kAlias)}}, "database");
    }
    qint64 OpenCursor(qint64 database, const char* table, const char* index) {
        return SendFor(wire::op::kCursorOpen, {{Key("database"), database}, {Key("table"), Key(table)}, {Key("index"), Key(index)}},
                       "cursor");
    }

    // Both input forms of the same requests.
    void Write(const fs::path& folder, const std::string& name) const {
        QByteArray pieces(1, '\0');
        QByteArray stream(1, static_cast<char>(2 * 6 + 1));  // slices of 7 bytes
        for (std::size_t i = 0; i < payloads_.size(); ++i) {
            if (i > 0) pieces += QByteArray(kSeparator.data(), static_cast<qsizetype>(kSeparator.size()));
            pieces += payloads_[i];
            stream += wire::EncodeFrame(payloads_[i]);
        }
        WriteFile(folder / (name + ".pieces"), pieces);
        WriteFile(folder / (name + ".stream"), stream);
    }

    static void WriteFile(const fs::path& path, const QByteArray& bytes) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.constData(), bytes.size());
        if (!file.flush()) Fail("cannot write " + path.string());
    }

private:
    Connection connection_;
    qint64 lastId_ = 0;
    std::vector<QByteArray> payloads_;
};

QCborArray DayRow(double day) { return QCborArray{day}; }

void BrowseSeed(SeedWriter& s) {
    s.Send(wire::op::kServerTime, {});
    s.Send(wire::op::kStatistics, {});
    s.Send(wire::op::kAliasList, {});
    s.Send(wire::op::kAliasExists, {{Key("alias"), Key(kAlias)}});
    s.Send(wire::op::kTableNames, {{Key("alias"), Key(kAlias)}});
    const qint64 cursor = s.OpenCursor(s.OpenSample(), vantrel::sample::times::kName, "Date");
    s.Send(wire::op::kCursorDefinition, {{Key("cursor"), cursor}});
    s.Send(wire::op::kCursorRecordCount, {{Key("cursor"), cursor}});
    for (const char* move : {"first", "next", "last", "prior"}) s.Send(wire::op::kCursorMove, {{Key("cursor"), cursor}, {Key("move"), Key(move)}});
    s.Send(wire::op::kCursorCurrent, {{Key("cursor"), cursor}});
    const QCborMap batch = s.Send(wire::op::kCursorReadBatch, {{Key("cursor"), cursor}, {Key("forward"), true}, {Key("count"), 20}});
    const QCborValue from = batch.value(Key("refs")).toArray().at(10);
    s.Send(wire::op::kCursorReadBatch, {{Key("cursor"), cursor}, {Key("from"), from}, {Key("forward"), false}, {Key("count"), 5}});
    s.Send(wire::op::kCursorLocate, {{Key("cursor"), cursor}, {Key("field"), Key("Employee")}, {Key("value"), 1002}});
    s.Send(wire::op::kCursorClose, {{Key("cursor"), cursor}});
}

void RangeSeed(SeedWriter& s) {
    const qint64 cursor = s.OpenCursor(s.OpenSample(), vantrel::sample::times::kName, "Date");
    s.Send(wire::op::kCursorSetRange, {{Key("cursor"), cursor}, {Key("low"), DayRow(44900)}, {Key("high"), DayRow(44930)}});
    s.Send(wire::op::kCursorRecordCount, {{Key("cursor"), cursor}});
    s.Send(wire::op::kCursorReadBatch, {{Key("cursor"), cursor}, {Key("forward"), true}, {Key("count"), 50}});
    s.Send(wire::op::kCursorSetRange, {{Key("cursor"), cursor}, {Key("low"), DayRow(44990)}});
    s.Send(wire::op::kCursorMove, {{Key("cursor"), cursor}, {Key("move"), Key("last")}});
    s.Send(wire::op::kCursorCancelRange, {{Key("cursor"), cursor}});
}

void CopySeed(SeedWriter& s) {
    const qint64 database = s.OpenSample();
    const qint64 source = s.OpenCursor(database, vantrel::sample::times::kName, "Date");
    s.Send(wire::op::kCursorSetRange, {{Key("cursor"), source}, {Key("low"), DayRow(44800)}, {Key("high"), DayRow(44900)}});
    const QCborMap definition = s.Send(wire::op::kCursorDefinition, {{Key("cursor"), source}});
    s.Send(wire::op::kTableCreate,
           {{Key("database"), database}, {Key("table"), Key("copy")}, {Key("definition"), definition}, {Key("overwrite"), true}});
    const qint64 target = s.OpenCursor(database, "copy", "");
    s.Send(wire::op::kCopyRecords, {{Key("source"), source}, {Key("target"), target}});
    s.Send(wire::op::kCursorRecordCount, {{Key("cursor"), target}});
    s.Send(wire::op::kCursorReadBatch, {{Key("cursor"), target}, {Key("forward"), false}, {Key("count"), 10}});
}

void DeleteAndPackSeed(SeedWriter& s) {
    const qint64 database = s.OpenSample();
    const qint64 cursor = s.OpenCursor(database, vantrel::sample::times::kName, "Date");
    s.Send(wire::op::kCursorSetRange, {{Key("cursor"), cursor}, {Key("low"), DayRow(44700)}, {Key("high"), DayRow(44800)}});
    s.Send(wire::op::kDeleteRange, {{Key("cursor"), cursor}});
    s.Send(wire::op::kCursorCancelRange, {{Key("cursor"), cursor}});
    s.Send(wire::op::kCursorRecordCount, {{Key("cursor"), cursor}});
    s.Send(wire::op::kCursorClose, {{Key("cursor"), cursor}});
    const qint64 task = s.SendFor(wire::op::kTablePack, {{Key("database"), database}, {Key("table"), Key("times")}}, "task");
    s.Send(wire::op::kTaskStatus, {{Key("task"), task}});
}

void BlobSeed(SeedWriter& s) {
    const qint64 cursor = s.OpenCursor(s.OpenSample(), vantrel::sample::employees::kName, "");
    s.Send(wire::op::kCursorMove, {{Key("cursor"), cursor}, {Key("move"), Key("next")}});
    s.Send(wire::op::kCursorReadBlob, {{Key("cursor"), cursor},
                                       {Key("field"), static_cast<int>(vantrel::sample::employees::kPicture)},
                                       {Key("offset"), 0},
                                       {Key("length"), 600}});
}

void SessionSeed(SeedWriter& s) {
    const qint64 session = s.SendFor(wire::op::kSessionAdd, {{Key("timeout"), 500}}, "session");
    const QString path = QString::fromStdString(Folders().work().string());
    s.Send(wire::op::kAliasAdd, {{Key("alias"), Key("other")}, {Key("path"), path}});
    s.Send(wire::op::kAliasModify, {{Key("alias"), Key("other")}, {Key("newName"), Key("Other2")}, {Key("path"), path}});
    s.Send(wire::op::kAliasPath, {{Key("alias"), Key("OTHER2")}});
    const qint64 database = s.SendFor(wire::op::kDatabaseOpen, {{Key("session"), session}, {Key("alias"), path}}, "database");
    s.Send(wire::op::kCloseInactiveTables, {{Key("session"), session}});
    s.Send(wire::op::kTransportStatistics, {{Key("handler"), 0}, {Key("transport"), 0}});
    s.Send(wire::op::kDatabaseClose, {{Key("database"), database}});
    s.Send(wire::op::kSessionRemove, {{Key("session"), session}});
    s.Send("noSuchRequest", {}, true);
    s.Send(wire::op::kHello, {{Key("protocol"), 1}, {Key("client"), Key("again")}, {Key("timeout"), 0}}, true);
}

// Every operation and argument name as a CBOR text string, in libFuzzer's dictionary form.
void WriteDictionary(const fs::path& path) {
    const char* names[] = {
        "id", "op", "args", "ok", "error", "progress", "protocol", "client", "timeout", "session", "database", "cursor",
        "alias", "path", "newName", "table", "index", "definition", "dictionary", "blockSize", "overwrite", "task",
        "low", "high", "move", "first", "next", "last", "prior", "field", "value", "from", "forward", "count", "offset",
        "length", "source", "target", "handler", "transport", "readOnly", "skip", "blobFields", "blobLimit",
        "conditions", "kind", "contains", "equals", "between", kAlias, "times", "employees", "log", "loc", "Date",
        "Employee", "Id", wire::op::kHello, wire::op::kSessionAdd, wire::op::kSessionRemove, wire::op::kServerTime,
        wire::op::kStatistics, wire::op::kTransportStatistics, wire::op::kAliasExists, wire::op::kAliasPath,
        wire::op::kAliasAdd, wire::op::kAliasModify, wire::op::kAliasList, wire::op::kTableNames, wire::op::kDatabaseOpen,
        wire::op::kDatabaseClose, wire::op::kTableCreate, wire::op::kTablePack, wire::op::kTaskStatus,
        wire::op::kCloseInactiveTables, wire::op::kCursorOpen, wire::op::kCursorClose, wire::op::kCursorDefinition,
        wire::op::kCursorSetRange, wire::op::kCursorCancelRange, wire::op::kCursorMove, wire::op::kCursorCurrent,
        wire::op::kCursorLocate, wire::op::kCursorRecordCount, wire::op::kCursorReadBatch, wire::op::kCursorReadBlob,
        wire::op::kCopyRecords, wire::op::kDeleteRange, wire::op::kCursorSetFilter,
    };
    std::ofstream file(path, std::ios::trunc);
    for (const char* name : names) {
        file << '"';
        for (const char byte : QCborValue(QString::fromLatin1(name)).toCbor()) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(byte));
            file << escaped;
        }
        file << "\"\n";
    }
    file << '"' << kSeparator << "\"\n";
    if (!file.flush()) Fail("cannot write " + path.string());
}

void WriteSeeds(const fs::path& folder) {
    fs::create_directories(folder / "seeds");
    const std::pair<const char*, void (*)(SeedWriter&)> seeds[] = {
        {"browse", BrowseSeed}, {"range", RangeSeed}, {"copy", CopySeed},
        {"delete-pack", DeleteAndPackSeed}, {"blob", BlobSeed}, {"session", SessionSeed},
    };
    for (const auto& [name, build] : seeds) {
        SeedWriter writer(Folders());
        build(writer);
        writer.Write(folder / "seeds", name);
    }
    WriteDictionary(folder / "protocol.dict");
    std::printf("protocol_fuzz: seeds and dictionary written to %s\n", folder.string().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)Folders();
    if (const char* folder = std::getenv(kSeedsVariable)) {
        WriteSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Connection connection(Folders());
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        const QByteArray stream = FramedPieces(rest);
        Serve(connection, stream, stream.size());
    } else {
        Serve(connection, QByteArray(rest.data(), static_cast<qsizetype>(rest.size())), data[0] / 2 + 1);
    }
    return 0;
}
