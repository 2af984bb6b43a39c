// CRC-32 (IEEE 802.3), for the rollback journal's records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantrel::storage {

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace vantrel::storage
