// The installation's access key: 32 random bytes made when the server first starts (or at
// installation), kept as 64 hexadecimal digits in a file that only the service's account and
// administrators can read. The server admits a connection only after the client has proved
// that it holds the key: the hello's reply carries a fresh challenge, and the client answers
// with an HMAC-SHA256 of the challenge and its own nonce; the server proves itself the same
// way. The key itself never crosses the wire. docs/security.md says who reads which file.
#pragma once

#include <QByteArray>

#include <filesystem>
#include <stdexcept>

namespace vantrel::db::wire {

inline constexpr int kAccessKeyBytes = 32;
inline constexpr int kChallengeBytes = 32;

// Raised when a key file is missing, unreadable or not a key; the text says which and where.
class AccessKeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// <common application data>/Vantrel/Server/access.key (the sandbox relocates it).
std::filesystem::path DefaultAccessKeyFile();

QByteArray ReadAccessKey(const std::filesystem::path& file);
// Reads the key, or makes a new random one in a new file (owner-only) when there is none.
QByteArray EnsureAccessKey(const std::filesystem::path& file);
// Stores a key given as text (as `vtctl accesskey` shows it) in a new owner-only file; raises
// AccessKeyError when the text is not a key or the file exists.
void ImportAccessKey(const std::filesystem::path& file, const QByteArray& text);

QByteArray KeyText(const QByteArray& key);        // 64 hexadecimal digits
QByteArray KeyFromText(const QByteArray& text);   // empty when the text is not a key

QByteArray NewChallenge();  // random bytes for one handshake
QByteArray ClientProof(const QByteArray& key, const QByteArray& challenge, const QByteArray& nonce);
QByteArray ServerProof(const QByteArray& key, const QByteArray& challenge, const QByteArray& nonce);
// Compares in time that does not depend on where the bytes differ.
bool SameProof(const QByteArray& a, const QByteArray& b);

}  // namespace vantrel::db::wire
