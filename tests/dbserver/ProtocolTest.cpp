// The wire protocol without sockets: framing, the handshake, and how broken or unknown
// requests are answered.
#include "DatabaseFixtures.h"

#include "dbserver/engine/ServerEngine.h"
#include "dbserver/protocol/AccessKey.h"
#include "dbserver/protocol/RequestHandler.h"

#include <QtEndian>

#include <functional>

#include <gtest/gtest.h>

using namespace vantrel::db;
using namespace vantrel::db::wire;

namespace {

// Feeds frames and requests straight into FrameReader and RequestHandler and reads the CBOR
// replies, so the protocol is tested without a network. The helpers build the two handshake
// messages and pick values out of replies. An exchange starts with Hello, whose reply carries a
// challenge; a proof made from the key, that challenge and the nonce goes back through
// Authenticate, and only then does the engine get a client. Each reply comes with closeConnection,
// which tells the caller whether to drop the peer.
QCborMap Parsed(const QByteArray& payload) { return ParseMessage(payload); }

// A reply without an error gives 0, because a missing CBOR value converts to an empty map and then
// to 0. The tests rely on this to tell an error reply from a good one.
std::int64_t ErrorCodeOf(const QByteArray& reply) {
    return Parsed(reply).value(QLatin1String("error")).toMap().value(QLatin1String("code")).toInteger();
}

// Fixed, so that a test can compute the proofs it expects for itself.
const QByteArray kNonce(32, 'n');

QByteArray Hello(int version = kProtocolVersion) {
    return Request(1, op::kHello, {{QLatin1String("protocol"), version}, {QLatin1String("client"), QStringLiteral("t")},
                                   {QLatin1String("timeout"), 1000}, {QLatin1String("nonce"), kNonce}});
}

// Reads a byte string out of a successful reply; an error reply gives an empty array.
QByteArray ResultBytes(const QByteArray& reply, const char* key) {
    return Parsed(reply).value(QLatin1String("ok")).toMap().value(QLatin1String(key)).toByteArray();
}

QByteArray Authenticate(const QByteArray& proof) { return Request(2, op::kAuthenticate, {{QLatin1String("proof"), proof}}); }

TEST(FrameReader, ReassemblesFramesSplitAnywhere) {
    // Each frame is a length of 4 bytes and its payload, so the stream has 9 + 4 + 15 = 28 bytes.
    // The empty frame in the middle is valid and must come out as a frame of its own.
    const QByteArray stream = EncodeFrame("first") + EncodeFrame("") + EncodeFrame("third frame");
    // Pieces of 1 and 3 bytes cut through the lengths, 4 is exactly one length, 5 runs on into the
    // payload, and 100 delivers all three frames at once.
    for (int chunk : {1, 3, 4, 5, 100}) {
        SCOPED_TRACE(chunk);
        FrameReader reader;
        QList<QByteArray> frames;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            // One piece can complete several frames, so the reader is emptied before the next
            // piece goes in.
            reader.Append(stream.mid(at, chunk));
            while (auto frame = reader.Next()) frames.append(*frame);
        }
        EXPECT_EQ(frames, (QList<QByteArray>{"first", "", "third frame"}));
        EXPECT_FALSE(reader.hasPartialFrame());
    }
}

TEST(FrameReader, RefusesAnOversizedLength) {
    QByteArray header(4, '\0');
    // The smallest length that is too large. Only the length is delivered, so the refusal has to
    // come before any payload is waited for.
    qToBigEndian<quint32>(kMaxFrameBytes + 1, header.data());
    FrameReader reader;
    reader.Append(header);
    EXPECT_THROW(reader.Next(), ProtocolError);
}

// Gives each test an engine and one handler on it. handler_ is declared last because it is built
// from the engine and the key.
class HandlerTest : public ::testing::Test {
protected:
    // Hello and authenticate with a proof of `key`; returns the authenticate's outcome.
    RequestHandler::Outcome Admit(RequestHandler& handler, const QByteArray& key) {
        const auto hello = handler.Handle(Hello());
        EXPECT_FALSE(hello.closeConnection);
        return handler.Handle(Authenticate(ClientProof(key, ResultBytes(hello.reply, "challenge"), kNonce)));
    }
    // For tests that need an admitted connection. ASSERT ends only this function and not the test
    // that calls it, though the failure is still recorded.
    void Admit() { ASSERT_FALSE(Admit(handler_, key_).closeConnection); }

    // The statistics can only be asked for by a client, so an observer joins for the question and
    // is taken off the result: with one admitted connection the engine reports 2 and this returns
    // 1.
    std::uint32_t ClientsOfEngine() {
        const ClientId observer = engine_.ClientAdd("observer", 0);
        const auto clients = engine_.Statistics(observer).clients;
        engine_.ClientRemove(observer);
        return static_cast<std::uint32_t>(clients - 1);
    }

    TffServerEngine engine_;
    const QByteArray key_ = QByteArray(kAccessKeyBytes, 'k');
    RequestHandler handler_{engine_, QStringLiteral("VantrelServer"), key_};
};

TEST_F(HandlerTest, TheFirstRequestMustBeTheHandshake) {
    const auto refused = handler_.Handle(Request(5, op::kServerTime, {}));
    EXPECT_TRUE(refused.closeConnection);
    EXPECT_EQ(ErrorCodeOf(refused.reply), static_cast<int>(ErrorCode::Protocol));

    // The first handler has already refused its peer, so the wrong version is tried on a new one.
    RequestHandler other(engine_, QStringLiteral("VantrelServer"), key_);
    const auto wrongVersion = other.Handle(Hello(99));
    EXPECT_TRUE(wrongVersion.closeConnection);
    EXPECT_EQ(ErrorCodeOf(wrongVersion.reply), static_cast<int>(ErrorCode::Protocol));
}

// A peer that cannot prove it holds the key gets "access denied", the connection closes, and
// the engine never sees a client: nothing else is answered.
TEST_F(HandlerTest, OnlyAPeerThatProvesTheKeyIsAdmitted) {
    const QByteArray otherKey(kAccessKeyBytes, 'o');
    struct Case {
        const char* what;
        std::function<QByteArray(const QByteArray& challenge)> request;
    };
    // The server's proof uses the same key, challenge and nonce as the client's, so the two must
    // be computed differently, or a peer could pass by returning what it was sent.
    const Case cases[] = {
        {"a request before authenticating", [](const QByteArray&) { return Request(2, op::kAliasList, {}); }},
        {"another key's proof", [&](const QByteArray& c) { return Authenticate(ClientProof(otherKey, c, kNonce)); }},
        {"the server's proof sent back", [&](const QByteArray& c) { return Authenticate(ServerProof(key_, c, kNonce)); }},
        {"the key itself", [&](const QByteArray&) { return Authenticate(key_); }},
        {"no proof", [](const QByteArray&) { return Authenticate({}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A refusal ends the exchange, so each case starts with a new handler and a new challenge.
        RequestHandler handler(engine_, QStringLiteral("VantrelServer"), key_);
        const auto hello = handler.Handle(Hello());
        ASSERT_FALSE(hello.closeConnection);
        const auto outcome = handler.Handle(c.request(ResultBytes(hello.reply, "challenge")));
        EXPECT_TRUE(outcome.closeConnection);
        EXPECT_EQ(ErrorCodeOf(outcome.reply), static_cast<int>(ErrorCode::AccessDenied));
        EXPECT_FALSE(handler.admitted());
        // Checked on the engine as well as on the handler, so a client added too early would be
        // noticed.
        EXPECT_EQ(ClientsOfEngine(), 0u);
    }
    // Each hello draws a new challenge, so a recorded proof is worth nothing later.
    EXPECT_NE(ResultBytes(RequestHandler(engine_, QStringLiteral("x"), key_).Handle(Hello()).reply, "challenge"),
              ResultBytes(RequestHandler(engine_, QStringLiteral("x"), key_).Handle(Hello()).reply, "challenge"));
}

TEST_F(HandlerTest, AnAdmittedConnectionGetsAnswersAndTheServersProof) {
    const auto hello = handler_.Handle(Hello());
    ASSERT_FALSE(hello.closeConnection);
    EXPECT_EQ(Parsed(hello.reply).value(QLatin1String("ok")).toMap().value(QLatin1String("server")).toString(),
              QStringLiteral("VantrelServer"));
    const QByteArray challenge = ResultBytes(hello.reply, "challenge");
    const auto admitted = handler_.Handle(Authenticate(ClientProof(key_, challenge, kNonce)));
    ASSERT_FALSE(admitted.closeConnection);
    // The server proves in turn that it holds the key, over the challenge and nonce of this same
    // handshake.
    EXPECT_TRUE(SameProof(ResultBytes(admitted.reply, "proof"), ServerProof(key_, challenge, kNonce)));
    EXPECT_EQ(ClientsOfEngine(), 1u);
    const auto time = handler_.Handle(Request(2, op::kServerTime, {}));
    // The reply repeats the id of its request, which lets a client match the two.
    EXPECT_EQ(Parsed(time.reply).value(QLatin1String("id")).toInteger(), 2);
    EXPECT_TRUE(Parsed(time.reply).value(QLatin1String("ok")).toMap().value(QLatin1String("time")).isDouble());
}

// Unknown operations and bad arguments are the request's fault: an error reply, and the
// connection stays. A message that cannot be read at all ends the connection.
TEST_F(HandlerTest, BrokenRequestsGetErrorReplies) {
    Admit();
    struct Case {
        const char* what;
        QByteArray payload;
        bool closes;
    };
    // The first five can be read as requests, so their ids can be answered and the connection goes
    // on. The last three give no operation to answer.
    const Case cases[] = {
        {"unknown operation", Request(3, "dropEverything", {}), false},
        {"argument of the wrong kind", Request(4, op::kAliasExists, {{QLatin1String("alias"), 12}}), false},
        {"missing argument", Request(5, op::kCursorMove, {{QLatin1String("cursor"), 1}}), false},
        {"handle out of range", Request(6, op::kCursorClose, {{QLatin1String("cursor"), -1}}), false},
        {"second handshake", Hello(), false},
        {"not CBOR", QByteArray("\xff\xfe garbage", 10), true},
        {"not a map", QCborValue(42).toCbor(), true},
        {"no operation", QCborMap{{QLatin1String("id"), 7}}.toCborValue().toCbor(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases go through the one admitted handler. closeConnection is only a signal to the
        // caller, so the handler still answers the cases after one that closes.
        const auto outcome = handler_.Handle(c.payload);
        EXPECT_EQ(outcome.closeConnection, c.closes);
        // Even a message that cannot be read gets an error reply before the connection ends.
        EXPECT_NE(ErrorCodeOf(outcome.reply), 0);
    }
}

}  // namespace
