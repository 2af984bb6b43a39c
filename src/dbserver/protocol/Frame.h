// Message framing on a TCP stream: a 4-byte big-endian payload length, then the payload (one
// CBOR map). A length above kMaxFrameBytes is a protocol error: the peer is broken or hostile.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace vantrel::db::wire {

inline constexpr std::uint32_t kMaxFrameBytes = 16u << 20;
inline constexpr int kFrameHeaderBytes = 4;

class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QByteArray EncodeFrame(const QByteArray& payload);

// Collects bytes as they arrive and hands out whole payloads. The buffer grows with the bytes
// that arrived, never by the length a frame announces.
class FrameReader {
public:
    void Append(const QByteArray& bytes) { buffer_.append(bytes); }
    // The next whole payload, or nothing while one is still incomplete. Raises ProtocolError
    // for a length above the limit (the stream cannot be trusted after that).
    std::optional<QByteArray> Next();
    bool hasPartialFrame() const { return !buffer_.isEmpty(); }
    qsizetype bufferedBytes() const { return buffer_.size(); }
    // The largest payload accepted from now on (at most kMaxFrameBytes).
    void setLimit(std::uint32_t bytes) { limit_ = bytes; }

private:
    QByteArray buffer_;
    std::uint32_t limit_ = kMaxFrameBytes;
};

}  // namespace vantrel::db::wire
