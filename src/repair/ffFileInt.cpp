/*
 * Gives a block object typed access to its own copy of a block's bytes and passes its findings on
 * as catalogue texts. The integer helpers read and write that copy by offset. Repair runs the
 * virtual Check, whose findings reach the handlers through ReportError and ReportFix. The rest
 * decides from a file's first bytes whether an interface can read it, and formats version numbers.
 */
#include "ffFileInt.h"

#include "storage/Endian.h"
#include "storage/StorageError.h"

#include <cstdio>
#include <fstream>

namespace vantrel::repair {

// ---- TffFileBlock -----------------------------------------------------------------------

TffFileBlock::TffFileBlock(BlockFile& file, BlockNumber number, std::vector<std::uint8_t> bytes)
    : file_(file), bytes_(std::move(bytes)), blockNum_(number) {}

TffBlockType TffFileBlock::BlockType() const { return storage::KindOfBlock(bytes_.data()); }

// The caller must keep the offset plus the width read within bytes_; these helpers do not test it.
std::uint16_t TffFileBlock::U16(std::size_t offset) const { return storage::LoadU16(bytes_.data() + offset); }
std::uint32_t TffFileBlock::U32(std::size_t offset) const { return storage::LoadU32(bytes_.data() + offset); }
std::uint64_t TffFileBlock::U64(std::size_t offset) const { return storage::LoadU64(bytes_.data() + offset); }
void TffFileBlock::SetU32(std::size_t offset, std::uint32_t value) { storage::StoreU32(bytes_.data() + offset, value); }

void TffFileBlock::Repair() {
    try {
        Check(true);
    } catch (const FixNotWrittenError&) {
        // Has to stand before the general handler, which would otherwise catch this exception too,
        // turn it into a message and let the repair go on.
        throw;
    } catch (const std::exception& error) {
        if (onMessage_) onMessage_(this, error.what());
    }
}

void TffFileBlock::ReportError(int code, const MessageValues& values) {
    if (onReportError_) onReportError_(this, code, ErrorText(code, values));
}

void TffFileBlock::ReportFix(int code, const MessageValues& values) {
    if (onReportFix_) onReportFix_(this, code, FixText(code, values));
}

TffGeneralFileInfo& TffFileBlock::Info() const {
    if (!onGetInfo_) throw std::logic_error("File interface must provide OnGetInfo handler.");
    return onGetInfo_();
}

// ---- TffFileInterface -------------------------------------------------------------------

TffFileInterface::TffFileInterface(std::int32_t minVersion, std::int32_t maxVersion, std::int32_t outputVersion)
    : minVersion_(minVersion), maxVersion_(maxVersion), outputVersion_(outputVersion) {}

bool TffFileInterface::CanHandle(const std::filesystem::path& fileName) const {
    std::uint8_t first[storage::kMinBlockSize];
    std::ifstream in(fileName, std::ios::binary);
    in.read(reinterpret_cast<char*>(first), sizeof first);
    // A file that could not be opened ends here as well, because the failed read leaves gcount at
    // 0.
    if (in.gcount() < static_cast<std::streamsize>(sizeof first))
        throw storage::StorageError(storage::Quoted(fileName) + " is not a FlashFiler table.");
    const std::uint32_t version = storage::LoadU32(first + storage::header::kFFVersion);
    return storage::KindOfBlock(first) == TffBlockType::FileHeader && version >= static_cast<std::uint32_t>(minVersion_) &&
           version <= static_cast<std::uint32_t>(maxVersion_);
}

std::string VersionText(std::int32_t version) {
    char text[32];
    // Four decimals keep every digit of the number: 305 becomes "0.0305".
    std::snprintf(text, sizeof text, "%5.4f", version / 10000.0);
    return text;
}

}  // namespace vantrel::repair
