// The file header block (block 0): its fields and its checks.
#include "FixGroup.h"
#include "RefRules.h"
#include "ffv2blocks.h"

namespace vantrel::repair {

namespace h = storage::header;

// Gives typed access to the fields of the header block and checks them against the file, the
// dictionary and the blocks they refer to. Check runs the partial checks in order and passes along
// whether the stored logarithm of the block size was right, because record and BLOB addresses are
// judged with that logarithm. Only three values are repaired here: the logarithm, the sequential
// index flag and the used block count. Wrong block references and record sizes are reported and
// left as they are. All repairs share one FixGroup and are reported together at the end.
std::int32_t TffFileHeaderBlock::AvailableBlocks() const { return I32(h::kAvailableBlocks); }
std::uint32_t TffFileHeaderBlock::BLOBCount() const { return U32(h::kBlobCount); }
std::int32_t TffFileHeaderBlock::BlockSize() const { return I32(h::kBlockSize); }
BlockNumber TffFileHeaderBlock::DataDictBlockNum() const { return U32(h::kDataDictBlockNum); }
RefNum TffFileHeaderBlock::DeletedBLOBHead() const { return U64(h::kDeletedBlobHead); }
RefNum TffFileHeaderBlock::DeletedBLOBTail() const { return U64(h::kDeletedBlobTail); }
std::int32_t TffFileHeaderBlock::DeletedRecordCount() const { return I32(h::kDeletedRecordCount); }
std::uint32_t TffFileHeaderBlock::Encrypted() const { return U32(h::kEncrypted); }
std::uint32_t TffFileHeaderBlock::FFVersion() const { return U32(h::kFFVersion); }
std::int32_t TffFileHeaderBlock::FieldCount() const { return I32(h::kFieldCount); }
BlockNumber TffFileHeaderBlock::FirstDataBlock() const { return U32(h::kFirstDataBlock); }
RefNum TffFileHeaderBlock::FirstDeletedRecord() const { return U64(h::kFirstDeletedRecord); }
BlockNumber TffFileHeaderBlock::FirstFreeBlock() const { return U32(h::kFirstFreeBlock); }
std::uint32_t TffFileHeaderBlock::SequentialIndex() const { return U32(h::kSequentialIndex); }
std::int32_t TffFileHeaderBlock::IndexCount() const { return I32(h::kIndexCount); }
BlockNumber TffFileHeaderBlock::IndexHeaderBlockNum() const { return U32(h::kIndexHeaderBlockNum); }
std::uint32_t TffFileHeaderBlock::LastAutoincValue() const { return U32(h::kLastAutoincValue); }
BlockNumber TffFileHeaderBlock::LastDataBlock() const { return U32(h::kLastDataBlock); }
std::uint32_t TffFileHeaderBlock::Log2BlockSize() const { return U32(h::kLog2BlockSize); }
std::int32_t TffFileHeaderBlock::RecordLengthPlusTrailer() const { return I32(h::kRecordLengthPlusTrailer); }
std::int32_t TffFileHeaderBlock::RecordCount() const { return I32(h::kRecordCount); }
std::int32_t TffFileHeaderBlock::RecordLength() const { return I32(h::kRecordLength); }
std::int32_t TffFileHeaderBlock::RecordsPerBlock() const { return I32(h::kRecordsPerBlock); }
std::uint32_t TffFileHeaderBlock::UsedBlocks() const { return U32(h::kUsedBlocks); }
void TffFileHeaderBlock::SetFirstDataBlock(BlockNumber value) { SetU32(h::kFirstDataBlock, value); }
void TffFileHeaderBlock::SetFirstFreeBlock(BlockNumber value) { SetU32(h::kFirstFreeBlock, value); }
void TffFileHeaderBlock::SetSequentialIndex(std::uint32_t value) { SetU32(h::kSequentialIndex, value); }
void TffFileHeaderBlock::SetLastDataBlock(BlockNumber value) { SetU32(h::kLastDataBlock, value); }
void TffFileHeaderBlock::SetLog2BlockSize(std::uint32_t value) { SetU32(h::kLog2BlockSize, value); }
void TffFileHeaderBlock::SetUsedBlocks(std::uint32_t value) { SetU32(h::kUsedBlocks, value); }

// The order of the checks is also the order of the error reports; the reports of fixes follow
// after all of them, when the group finishes.
void TffFileHeaderBlock::Check(bool repair) {
    CommonChecks(repair);
    FixGroup group(*this);
    const bool blockSizeValid = storage::IsValidBlockSize(BlockSize());
    // Stays false even if the logarithm has just been corrected, so the address checks that depend
    // on it are skipped for this run.
    const bool log2Matched = CheckSizes(group, repair);
    CheckDictionaryReference();
    CheckDeletedBlobEnds(log2Matched);
    CheckFirstDataBlock();
    CheckFirstDeletedRecord(log2Matched);
    CheckFirstFreeBlock();
    if (SequentialIndex() != 1) {
        ReportError(err::WrongSequentialIndexFlag, {AsValue(SequentialIndex())});
        if (repair) group.Fix(err::WrongSequentialIndexFlag, {1}, [&] { SetSequentialIndex(1); });
    }
    CheckIndexHeaderReference();
    CheckLastDataBlock();
    // The used block count is compared only when the header's block size is valid; otherwise the
    // field is neither reported nor changed.
    if (blockSizeValid && CalculatedUsedBlocks() != UsedBlocks()) {
        ReportError(err::WrongUsedBlocks, {AsValue(CalculatedUsedBlocks()), AsValue(UsedBlocks())});
        if (repair) {
            // Computed once before the change, so the value written and the value reported are the
            // same.
            const std::uint32_t calculated = CalculatedUsedBlocks();
            group.Fix(err::WrongUsedBlocks, {AsValue(calculated)}, [&] { SetUsedBlocks(calculated); });
        }
    }
    CheckRecordLayout();
    // An explicit call lets a failed write raise; the destructor of the group would hide it.
    group.Finish();
}

// Block size and its logarithm; true when the logarithm was right before any repair.
bool TffFileHeaderBlock::CheckSizes(FixGroup& group, bool repair) {
    // An invalid block size cannot be corrected from the header alone. No logarithm follows from
    // it, so the stored one is not judged either.
    if (!storage::IsValidBlockSize(BlockSize())) {
        ReportError(err::InvalidBlockSize, {BlockSize()});
        return false;
    }
    const std::uint32_t expected = storage::Log2OfBlockSize(BlockSize());
    // A block size of 4096, for example, needs a stored logarithm of 12, as 2 to the 12th is 4096.
    if (expected == Log2BlockSize()) return true;
    ReportError(err::WrongLog2BlockSize, {BlockSize(), AsValue(expected), AsValue(Log2BlockSize())});
    if (repair) group.Fix(err::WrongLog2BlockSize, {AsValue(expected)}, [&] { SetLog2BlockSize(expected); });
    return false;
}

// Unlike the other block references, a missing dictionary is an error in itself, whatever the
// record count says.
void TffFileHeaderBlock::CheckDictionaryReference() {
    const BlockNumber dictionary = DataDictBlockNum();
    if (dictionary == kNoBlock) {
        ReportError(err::NoDataDictionary, {});
        return;
    }
    // Starts as false, so a block whose bytes never reach the callback counts as no dictionary.
    // Both the stream signature and the stream type must match, since other streams carry the same
    // block signature.
    bool isDictionary = false;
    file_.View(dictionary, [&](const std::uint8_t* b) {
        isDictionary = HasSignature(b, storage::signature::kStream) &&
                       HasSignature(b + storage::stream::kStreamType, storage::signature::kDictStreamType);
    });
    if (!isDictionary) ReportError(err::InvalidDataDictBlock, {AsValue(dictionary)});
}

// The two ends of the deleted BLOB chain are tested separately, for form only; whether both are
// set or both empty is not compared here.
void TffFileHeaderBlock::CheckDeletedBlobEnds(bool log2Matched) {
    const auto checkEnd = [&](RefNum ref, const char* name) {
        // An empty reference is fine. Any other is split into block and offset by the logarithm,
        // so with a wrong one even good addresses could be reported.
        if (!IsNoneRef(ref) && log2Matched && !IsValidBlobAddress(ref, file_.log2BlockSize()))
            ReportError(err::InvalidRefNum, {std::string(name), AsValue(HighWord(ref)), AsValue(LowWord(ref))});
    };
    checkEnd(DeletedBLOBHead(), "Deleted BLOB head");
    checkEnd(DeletedBLOBTail(), "Deleted BLOB tail");
}

// The reference has to agree with the deleted record count. With a count of zero it must be empty,
// which needs no logarithm to tell; with any other count it must be the address of a record slot,
// so an empty one is put to the same test.
void TffFileHeaderBlock::CheckFirstDeletedRecord(bool log2Matched) {
    const RefNum first = FirstDeletedRecord();
    const MessageValues values = {std::string("First Deleted Record"), AsValue(HighWord(first)), AsValue(LowWord(first))};
    if (DeletedRecordCount() == 0) {
        if (!IsNoneRef(first)) ReportError(err::InvalidRefNum, values);
    } else if (log2Matched && !IsValidRecordRef(first, file_.log2BlockSize(), RecordLengthPlusTrailer())) {
        ReportError(err::InvalidRefNum, values);
    }
}

// An empty reference is accepted as long as the header counts no records. A reference that is set
// must lead to a data block, even in an empty table.
void TffFileHeaderBlock::CheckFirstDataBlock() {
    if (FirstDataBlock() == kNoBlock) {
        if (RecordCount() > 0) ReportError(err::NoFirstDataBlock, {RecordCount()});
    } else if (!BlockHasSignature(file_, FirstDataBlock(), storage::signature::kData)) {
        ReportError(err::FirstDataBlockNotData, {AsValue(FirstDataBlock())});
    }
}

// No free block is a normal state. A set reference must lead to a block with the free signature,
// or a block still in use could be handed out as free.
void TffFileHeaderBlock::CheckFirstFreeBlock() {
    if (FirstFreeBlock() != kNoBlock && !BlockHasSignature(file_, FirstFreeBlock(), storage::signature::kFree))
        ReportError(err::FirstFreeBlockActive, {AsValue(FirstFreeBlock())});
}

// A table may have no index header, so kNoBlock passes without a report.
void TffFileHeaderBlock::CheckIndexHeaderReference() {
    const BlockNumber indexHeader = IndexHeaderBlockNum();
    if (indexHeader == kNoBlock) return;
    bool isIndexHeader = false;
    file_.View(indexHeader, [&](const std::uint8_t* b) {
        // The index signature alone is not enough: the type byte must be 0, which tells the header
        // from the other index blocks.
        isIndexHeader = HasSignature(b, storage::signature::kIndex) && b[storage::index::kIndexBlockType] == 0;
    });
    if (!isIndexHeader) ReportError(err::IndexHeaderNotIndex, {AsValue(indexHeader)});
}

// Mirrors CheckFirstDataBlock for the other end of the chain. That the two ends belong to the same
// chain is not tested here.
void TffFileHeaderBlock::CheckLastDataBlock() {
    if (LastDataBlock() == kNoBlock) {
        if (RecordCount() > 0) ReportError(err::NoLastDataBlock, {RecordCount()});
    } else if (!BlockHasSignature(file_, LastDataBlock(), storage::signature::kData)) {
        ReportError(err::LastDataBlockNotData, {AsValue(LastDataBlock())});
    }
}

// The record sizes of the header drive every slot walk; values that do not follow from the
// dictionary cannot be repaired in place (every data block would inherit them), so they are
// reported as invalid header values, which a pack rewrites.
void TffFileHeaderBlock::CheckRecordLayout() {
    const storage::Dictionary& dictionary = Info().dictionary();
    const auto slot = static_cast<std::int32_t>(dictionary.slotSize());
    // Whole slots only, the rest of the block is unused: with 4064 bytes left for slots and a slot
    // size of 100, 40 records fit. The data block check works out its count in the same way.
    const auto perBlock = static_cast<std::int32_t>((file_.blockSize() - storage::data::kSlots) / dictionary.slotSize());
    const auto report = [&](const char* name, std::int32_t value, std::int32_t expected) {
        // The message has room for a high and a low word, so the plain value goes into the low
        // word with 0 above it. The expected value is not part of the report.
        if (value != expected) ReportError(err::InvalidRefNum, {std::string(name), 0, value});
    };
    report("Record length", RecordLength(), static_cast<std::int32_t>(dictionary.recordLength()));
    report("Record length plus trailer", RecordLengthPlusTrailer(), slot);
    report("Records per block", RecordsPerBlock(), perBlock);
}

}  // namespace vantrel::repair
