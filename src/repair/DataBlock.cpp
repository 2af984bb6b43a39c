// Data blocks: their fields, their checks, and the repair of BLOB references in their records.
#include "FixGroup.h"
#include "RefRules.h"
#include "ffv2blocks.h"
#include "storage/Endian.h"

#include <algorithm>
#include <cstring>

namespace vantrel::repair {

namespace d = storage::data;

// Reads and writes the fields of a data block at fixed offsets and checks the block against the
// header values and the dictionary. Check first compares the record count, the record length and
// the neighbour links, then walks the records to test their BLOB references. Each of these two
// stages uses its own FixGroup, so the block's update opens only when something is really changed
// and the fixes are reported once the update has ended. Neighbour links are only reported here;
// counts, lengths and bad BLOB references can also be repaired.
BlockNumber TffDataBlock::NextDataBlock() const { return U32(d::kNextDataBlock); }
BlockNumber TffDataBlock::PrevDataBlock() const { return U32(d::kPrevDataBlock); }
std::int32_t TffDataBlock::RecordCount() const { return I32(d::kRecordCount); }
std::int32_t TffDataBlock::RecordLength() const { return I32(d::kRecordLength); }
void TffDataBlock::SetNextDataBlock(BlockNumber value) { SetU32(d::kNextDataBlock, value); }
void TffDataBlock::SetPrevDataBlock(BlockNumber value) { SetU32(d::kPrevDataBlock, value); }
void TffDataBlock::SetRecordCount(std::int32_t value) { SetU32(d::kRecordCount, static_cast<std::uint32_t>(value)); }
void TffDataBlock::SetRecordLength(std::int32_t value) { SetU32(d::kRecordLength, static_cast<std::uint32_t>(value)); }

// True when all 12 characters are '0' or all are 'F'; a mixture such as eleven zeros and one 'F'
// is an ordinary entry.
bool TffDataBlock::IsLookupEndMarker(const std::uint8_t* entry) {
    const auto allAre = [entry](std::uint8_t c) { return std::all_of(entry, entry + 12, [c](std::uint8_t b) { return b == c; }); };
    return allAre('0') || allAre('F');
}

void TffDataBlock::Check(bool repair) {
    CommonChecks(repair);
    TffGeneralFileInfo& info = Info();
    const storage::Dictionary& dictionary = info.dictionary();
    FixGroup group(*this);
    // The count is compared with the header's records per block, so it stands for the slots of the
    // block, not for the records in use.
    if (RecordCount() != info.RecordsPerBlock) {
        ReportError(err::DataBlockRecordCount, {AsValue(BlockNum()), RecordCount(), info.RecordsPerBlock});
        // Only a count that follows from the block size and the dictionary may be copied into
        // the block: a damaged header value would otherwise spread to every data block.
        const auto fitting = static_cast<std::int32_t>((file_.blockSize() - d::kSlots) / dictionary.slotSize());
        if (repair && info.RecordsPerBlock == fitting)
            group.Fix(err::DataBlockRecordCount, {AsValue(BlockNum()), fitting}, [&] { SetRecordCount(fitting); });
    }
    const auto length = static_cast<std::int32_t>(dictionary.recordLength());
    if (RecordLength() != length) {
        ReportError(err::DataBlockRecordLength, {AsValue(BlockNum()), RecordLength(), length});
        if (repair) group.Fix(err::DataBlockRecordLength, {AsValue(BlockNum()), length}, [&] { SetRecordLength(length); });
    }
    // kNoBlock marks an end of the chain and passes. A link to a block of another kind is reported
    // but left alone, since this block alone cannot tell the right neighbour.
    if (NextDataBlock() != kNoBlock && !BlockHasSignature(file_, NextDataBlock(), storage::signature::kData))
        ReportError(err::NextDataBlockNotData, {AsValue(BlockNum()), AsValue(NextDataBlock())});
    if (PrevDataBlock() != kNoBlock && !BlockHasSignature(file_, PrevDataBlock(), storage::signature::kData))
        ReportError(err::PrevDataBlockNotData, {AsValue(BlockNum()), AsValue(PrevDataBlock())});
    // Ends the first update before CheckBlobFields opens a group of its own on the same block. The
    // slot walk then also sees a repaired record count.
    group.Finish();
    if (!info.blobFields().empty() && dictionary.fileCount() == 1) CheckBlobFields(repair);
}

// Every BLOB field of every active record. The walk stays inside the block whatever the counts
// and sizes of a damaged header say.
void TffDataBlock::CheckBlobFields(bool repair) {
    TffGeneralFileInfo& info = Info();
    const storage::Dictionary& dictionary = info.dictionary();
    const std::int64_t slotSize = info.RecordLengthPlusTrailer;
    if (slotSize < 1 + static_cast<std::int64_t>(dictionary.recordLength())) return;  // no record fits such a slot
    FixGroup group(*this);
    // A negative count gives no pass at all. The 64-bit index keeps the slot offset from
    // overflowing when a damaged count and slot size are both large.
    for (std::int64_t i = 0; i < RecordCount(); ++i) {
        const std::int64_t slot = static_cast<std::int64_t>(d::kSlots) + i * slotSize;
        if (slot + slotSize > static_cast<std::int64_t>(bytes_.size())) break;
        std::uint8_t* record = bytes_.data() + slot + 1;
        // The first byte of a slot is its deletion mark and the record follows it, which is why
        // the record starts at slot + 1.
        if (bytes_[static_cast<std::size_t>(slot)] == d::kDeletedSlot) continue;
        for (std::size_t f = 0; f < info.blobFields().size(); ++f) {
            const std::size_t field = info.blobFields()[f];
            std::uint8_t& nullByte = record[dictionary.nullFlagsOffset() + field / 8];
            // Null flags are packed eight to a byte, lowest bit first: field 10 uses byte 10 / 8 =
            // 1 and the mask 1 << 2 = 4.
            const auto nullBit = static_cast<std::uint8_t>(1u << (field % 8));
            if ((nullByte & nullBit) != 0) continue;
            std::uint8_t* value = record + dictionary.fieldOffset(field);
            const RefNum address = storage::LoadU64(value);
            const int code = CheckBLOB(address);
            if (code == 0) continue;
            const std::string& name = info.blobFieldNames()[f];
            // The key text is built before the change, so a report still shows the record as it
            // was read, even if the BLOB field belongs to the key.
            const std::string key = info.KeyText(record);
            const auto index = static_cast<std::int32_t>(i);
            ReportError(code, {name, AsValue(HighWord(address)), AsValue(LowWord(address)), key, index, AsValue(BlockNum())});
            if (repair)
                group.Fix(code, {name, key, index, AsValue(BlockNum())}, [&] {
                    // The field becomes null and its eight reference bytes are zeroed. Setting the
                    // flag also makes a later check skip the field.
                    nullByte = static_cast<std::uint8_t>(nullByte | nullBit);
                    std::memset(value, 0, 8);
                });
        }
    }
    // Called here and not left to the destructor, which swallows exceptions: a failed write has to
    // reach the caller.
    group.Finish();
}

}  // namespace vantrel::repair
