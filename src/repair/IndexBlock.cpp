// B-tree pages and the index header block: their fields and their checks. No error of an index
// is repaired in place; a pack rebuilds the indexes.
#include "RefRules.h"
#include "ffv2blocks.h"
#include "storage/Endian.h"

#include <cstring>

namespace vantrel::repair {

namespace ix = storage::index;

// These accessors decode the page's own bytes and check nothing, so every value may be damaged.
// The checks below must bound a count or offset taken from here before using it.
std::uint8_t TffIndexBlock::IndexBlockType() const { return U8(ix::kIndexBlockType); }
bool TffIndexBlock::IsLeafPage() const { return U8(ix::kIsLeafPage) != 0; }
std::uint8_t TffIndexBlock::NodeLevel() const { return U8(ix::kNodeLevel); }
bool TffIndexBlock::KeysAreRefs() const { return U8(ix::kKeysAreRefs) != 0; }
std::uint16_t TffIndexBlock::IndexNumber() const { return U16(ix::kIndexNumber); }
std::uint16_t TffIndexBlock::KeyLength() const { return U16(ix::kKeyLength); }
std::int32_t TffIndexBlock::KeyCount() const { return I32(ix::kKeyCount); }
std::int32_t TffIndexBlock::MaxKeyCount() const { return I32(ix::kMaxKeyCount); }
BlockNumber TffIndexBlock::PrevPageRef() const { return U32(ix::kPrevPageRef); }

namespace {

const char* ValidityText(bool valid) { return valid ? "The RefNum is valid." : "The RefNum is invalid."; }
// Stands in for ValidityText when the target block's signature could not be read: whatever the
// offset rule said about the RefNum, there is no block to confirm it against.
constexpr const char* kUndetermined = "The RefNum validity is undetermined.";

}  // namespace

// Runs the checks common to all blocks first, then the link to the previous page, then the keys.
// The leaf flag picks the key check because the two page kinds lay out their entries differently.
void TffIndexBlock::Check(bool repair) {
    CommonChecks(repair);
    // kNoBlock means there is no previous page and is accepted. A number past the end of the file
    // fails BlockHasSignature and is reported like a block of the wrong kind.
    if (PrevPageRef() != kNoBlock && !BlockHasSignature(file_, PrevPageRef(), storage::signature::kIndex))
        ReportError(err::PrevPageNotIndex, {AsValue(PrevPageRef())});
    (void)Info();
    if (IsLeafPage()) CheckLeafKeys();
    else CheckInternalKeys();
}

// (key, this block, index, target block, RefNum high, RefNum low): the start of every key error.
MessageValues TffIndexBlock::KeyValues(std::int32_t key, std::uint64_t target, RefNum ref) const {
    // The message takes only the low 32 bits of target, so callers must do their range check on
    // the full 64-bit value before this point.
    return {key, AsValue(BlockNum()), static_cast<std::int32_t>(IndexNumber()), AsValue(static_cast<std::uint32_t>(target)),
            AsValue(HighWord(ref)), AsValue(LowWord(ref))};
}

// The counts come from the page itself: only entries that lie inside the block are read.
void TffIndexBlock::CheckLeafKeys() {
    const std::uint32_t log2 = file_.log2BlockSize();
    const std::int32_t slotSize = Info().RecordLengthPlusTrailer;
    // A count of zero or less reads nothing. One that is too large is stopped by the bounds test
    // on the entry's last byte.
    for (std::int32_t k = 0; k < KeyCount(); ++k) {
        // Leaf entries are 8-byte RefNums packed one after another: key 3 starts 24 bytes after
        // kEntries.
        const std::size_t at = ix::kEntries + 8 * static_cast<std::size_t>(k);
        if (at + 8 > bytes_.size()) break;
        const RefNum ref = U64(at);
        // The RefNum splits into block and offset. With 4096-byte blocks (log2 12), 0x5084 leads
        // to block 5, offset 132; that is 100 bytes past the 32-byte block header, so it is valid
        // for a slot size of 100 and invalid for 64.
        const std::uint64_t target = BlockOfRef(ref, log2);
        const bool valid = IsValidRecordRef(ref, log2, slotSize);
        std::optional<std::uint32_t> signature;
        // The comparison uses the 64-bit number before it is narrowed. Otherwise a target of
        // 0x100000005 would become block 5, and the wrong block would be tested.
        if (target < file_.blockCount()) signature = file_.Signature(static_cast<BlockNumber>(target));
        const bool readable = signature.has_value();
        const bool isData = readable && std::memcmp(&*signature, storage::signature::kData, 4) == 0;
        if (readable && isData && valid) continue;
        MessageValues values = KeyValues(k, target, ref);
        // The kind of the target block is judged before the RefNum's offset, so a key gives at
        // most one error. An invalid RefNum into a block that is not a data block appears only as
        // the text added to LeafKeyNotData.
        if (!readable) {
            values.emplace_back(std::string(kUndetermined));
            ReportError(err::LeafKeyNotData, values);
        } else if (!isData) {
            values.emplace_back(std::string(ValidityText(valid)));
            ReportError(err::LeafKeyNotData, values);
        } else {
            ReportError(err::LeafKeyInvalidRef, values);
        }
    }
}

// An internal page holds two parallel arrays, 4-byte child page numbers and 8-byte RefNums. The
// child must be an index page; of the RefNum only the offset is checked here, not the block it
// leads to.
void TffIndexBlock::CheckInternalKeys() {
    const std::uint32_t log2 = file_.log2BlockSize();
    const std::int32_t slotSize = Info().RecordLengthPlusTrailer;
    const std::int64_t maxKeys = MaxKeyCount();
    // A negative maximum would wrap in the unsigned arithmetic below and place the RefNum array
    // before the entries.
    if (maxKeys < 0) return;
    for (std::int32_t k = 0; k < KeyCount(); ++k) {
        const std::uint64_t childAt = ix::kEntries + 4 * static_cast<std::uint64_t>(k);
        // The RefNum array starts after room for MaxKeyCount children, not after the KeyCount in
        // use. With a maximum of 100, key 2 has its child at kEntries + 8 and its RefNum at
        // kEntries + 400 + 16.
        const std::uint64_t refAt = ix::kEntries + 4 * static_cast<std::uint64_t>(maxKeys) + 8 * static_cast<std::uint64_t>(k);
        // Both offsets grow with k, so once either entry passes the end of the block no later key
        // can fit.
        if (childAt + 4 > bytes_.size() || refAt + 8 > bytes_.size()) break;
        const BlockNumber child = U32(static_cast<std::size_t>(childAt));
        const RefNum ref = U64(static_cast<std::size_t>(refAt));
        const bool valid = IsValidRecordRef(ref, log2, slotSize);
        const std::optional<std::uint32_t> signature = file_.Signature(child);
        const bool readable = signature.has_value();
        const bool isIndex = readable && std::memcmp(&*signature, storage::signature::kIndex, 4) == 0;
        if (readable && isIndex && valid) continue;
        // The target named in the message is the child page, not the block that the RefNum
        // addresses.
        MessageValues values = KeyValues(k, child, ref);
        if (!readable) {
            values.emplace_back(std::string(kUndetermined));
            ReportError(err::InternalChildNotIndex, values);
        } else if (!isIndex) {
            values.emplace_back(std::string(ValidityText(valid)));
            ReportError(err::InternalChildNotIndex, values);
        } else {
            ReportError(err::InternalKeyInvalidRef, values);
        }
    }
}

// ---- index header ---------------------------------------------------------------------------

void TffIndexHeaderBlock::Check(bool /*repair*/) {
    // The dictionary is the reference here: the header's rows are compared with what it declares,
    // row i against index i.
    const storage::Dictionary& dictionary = Info().dictionary();
    const std::size_t rows = RowCount();
    if (rows != dictionary.indexCount()) {
        ReportError(err::IndexRowCount, {static_cast<std::int32_t>(rows), static_cast<std::int32_t>(dictionary.indexCount())});
        // With different counts the rows cannot be paired with the dictionary's indexes, and
        // CheckRow would ask it about an index it may not have.
        return;
    }
    for (std::size_t row = 0; row < rows; ++row) CheckRow(row);
    // The engine reads every row: a key length left in a row past the last index makes it
    // refuse the table, so it is an error too, and the pack writes a clean header.
    for (std::size_t row = rows + 1; row < ix::kMaxIndexes; ++row)
        if (const std::uint16_t keyLength = U16(ix::kRowKeyLength + 2 * row); keyLength != 0)
            ReportError(err::IndexKeyLength, {static_cast<std::int32_t>(row), keyLength, 0});
}

// Counts rows up to the first key length of zero, or up to kMaxIndexes in a full header. Key
// lengths 8, 12, 0, 5 give 2; Check then looks for leftovers from row 3, since row 2 is known to
// be zero.
std::size_t TffIndexHeaderBlock::RowCount() const {
    std::size_t rows = 0;
    while (rows < ix::kMaxIndexes && U16(ix::kRowKeyLength + 2 * rows) != 0) ++rows;
    return rows;
}

// Needs a row below dictionary.indexCount(), which Check ensures. The tests are independent, so
// one row can report several errors.
void TffIndexHeaderBlock::CheckRow(std::size_t row) {
    TffGeneralFileInfo& info = Info();
    const storage::Dictionary& dictionary = info.dictionary();
    const auto i = static_cast<std::int32_t>(row);
    const std::uint16_t keyLength = U16(ix::kRowKeyLength + 2 * row);
    if (keyLength != dictionary.KeyLength(row)) ReportError(err::IndexKeyLength, {i, keyLength, dictionary.KeyLength(row)});
    const std::int32_t keyCount = I32(ix::kRowKeyCount + 4 * row);
    // Each index must hold exactly one key per record, so its count is compared with the record
    // count taken from the file header at the start of the run.
    if (keyCount != info.RecordCount) ReportError(err::IndexKeyCount, {i, keyCount, info.RecordCount});
    const BlockNumber root = U32(ix::kRowRootPage + 4 * row);
    // A table with records needs a root that is an index page. An empty table must have no root at
    // all, and any block number left there is reported without looking at the block.
    if (info.RecordCount != 0) {
        if (root == kNoBlock) ReportError(err::NoRootPage, {i});
        else if (!BlockHasSignature(file_, root, storage::signature::kIndex)) ReportError(err::RootPageNotIndex, {i});
    } else if (root != kNoBlock) {
        ReportError(err::RootPageNotIndex, {i});
    }
    const std::uint8_t flags = U8(ix::kRowFlags + row);
    // Row 0 must be flagged as holding RefNums as its keys. The duplicates flag below is tested
    // one way only: a flag set on an index that the dictionary declares unique gives no error.
    if (row == 0 && (flags & ix::kFlagKeysAreRefs) == 0) ReportError(err::RowZeroNotRefs, {});
    if (dictionary.AllowsDuplicates(row) && (flags & ix::kFlagAllowsDuplicates) == 0)
        ReportError(err::DuplicatesFlagMissing, {i, i});
}

}  // namespace vantrel::repair
