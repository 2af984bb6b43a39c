/*
 * Puts a length in front of each outgoing payload and cuts the incoming stream back into payloads.
 * Call Next until it returns nothing, since one Append may complete several.
 */
#include "Frame.h"

#include <QtEndian>

namespace vantrel::db::wire {

QByteArray EncodeFrame(const QByteArray& payload) {
    if (static_cast<std::uint64_t>(payload.size()) > kMaxFrameBytes)
        throw ProtocolError("A message of " + std::to_string(payload.size()) + " bytes is too large to send.");
    QByteArray frame(kFrameHeaderBytes, Qt::Uninitialized);
    qToBigEndian(static_cast<quint32>(payload.size()), frame.data());
    return frame + payload;
}

std::optional<QByteArray> FrameReader::Next() {
    if (buffer_.size() < kFrameHeaderBytes) return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(buffer_.constData());
    // Checked before the payload has arrived, so an oversized frame is refused from its header
    // alone.
    if (length > limit_)
        throw ProtocolError("A message of " + std::to_string(length) + " bytes exceeds the limit of " +
                            std::to_string(limit_) + ".");
    // A length of 5 needs 9 buffered bytes.
    if (static_cast<quint32>(buffer_.size() - kFrameHeaderBytes) < length) return std::nullopt;
    QByteArray payload = buffer_.mid(kFrameHeaderBytes, static_cast<qsizetype>(length));
    buffer_.remove(0, kFrameHeaderBytes + static_cast<qsizetype>(length));
    return payload;
}

}  // namespace vantrel::db::wire
