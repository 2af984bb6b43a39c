// The block classes of format-2 table files, one per block kind. Each reads its fields from
// its copy of the block, writes changes back inside an update (Tffv2FileBlock) and runs the
// checks of its kind in Check. Made by Tffv2FileInterface::GetBlock; used by the repair engine
// on one thread.
#pragma once

#include "ffFileInt.h"

namespace vantrel::repair {

class FixGroup;

// Every block handed out by the format-2 interface: updates write the block back to the file.
class Tffv2FileBlock : public TffFileBlock {
public:
    using TffFileBlock::TffFileBlock;
    // Nested calls join the running update; the outermost EndUpdate commits it. A failed write
    // drops the update, puts the block's bytes back as the file holds them and raises
    // FixNotWrittenError.
    void BeginUpdate() override;
    void EndUpdate() override;

private:
    std::string DropUpdate();

    bool inUpdate_ = false;
};

class TffFileHeaderBlock : public Tffv2FileBlock, public IFileHeaderBlock {
public:
    using Tffv2FileBlock::Tffv2FileBlock;
    std::int32_t AvailableBlocks() const override;
    std::uint32_t BLOBCount() const override;
    std::int32_t BlockSize() const override;
    BlockNumber DataDictBlockNum() const override;
    RefNum DeletedBLOBHead() const override;
    RefNum DeletedBLOBTail() const override;
    std::int32_t DeletedRecordCount() const override;
    std::uint32_t Encrypted() const override;
    std::uint32_t CalculatedUsedBlocks() const override { return file_.blockCount(); }
    std::uint32_t FFVersion() const override;
    std::int32_t FieldCount() const override;
    BlockNumber FirstDataBlock() const override;
    RefNum FirstDeletedRecord() const override;
    BlockNumber FirstFreeBlock() const override;
    std::uint32_t SequentialIndex() const override;
    std::int32_t IndexCount() const override;
    BlockNumber IndexHeaderBlockNum() const override;
    std::uint32_t LastAutoincValue() const override;
    BlockNumber LastDataBlock() const override;
    std::uint32_t Log2BlockSize() const override;
    std::int32_t RecordLengthPlusTrailer() const override;
    std::int32_t RecordCount() const override;
    std::int32_t RecordLength() const override;
    std::int32_t RecordsPerBlock() const override;
    std::uint32_t UsedBlocks() const override;
    void SetFirstDataBlock(BlockNumber value) override;
    void SetFirstFreeBlock(BlockNumber value) override;
    void SetSequentialIndex(std::uint32_t value) override;
    void SetLastDataBlock(BlockNumber value) override;
    void SetLog2BlockSize(std::uint32_t value) override;
    void SetUsedBlocks(std::uint32_t value) override;

protected:
    void Check(bool repair) override;

private:
    bool CheckSizes(FixGroup& group, bool repair);
    void CheckDictionaryReference();
    void CheckDeletedBlobEnds(bool log2Matched);
    void CheckFirstDataBlock();
    void CheckFirstDeletedRecord(bool log2Matched);
    void CheckFirstFreeBlock();
    void CheckIndexHeaderReference();
    void CheckLastDataBlock();
    void CheckRecordLayout();
};

class TffDataBlock : public Tffv2FileBlock, public IDataBlock {
public:
    using Tffv2FileBlock::Tffv2FileBlock;
    BlockNumber NextDataBlock() const override;
    BlockNumber PrevDataBlock() const override;
    std::int32_t RecordCount() const override;
    std::int32_t RecordLength() const override;
    // Twelve '0' or twelve 'F' characters end the entries of a BLOB lookup segment.
    static bool IsLookupEndMarker(const std::uint8_t* entry);
    void SetNextDataBlock(BlockNumber value) override;
    void SetPrevDataBlock(BlockNumber value) override;
    void SetRecordCount(std::int32_t value) override;
    void SetRecordLength(std::int32_t value) override;
    // 0 when the BLOB at `address` reads soundly, else the error code (34, 36..40) of the fault.
    int CheckBLOB(RefNum address) const;

protected:
    void Check(bool repair) override;

private:
    void CheckBlobFields(bool repair);
};

class TffIndexBlock : public Tffv2FileBlock, public virtual IIndexBlock {
public:
    using Tffv2FileBlock::Tffv2FileBlock;
    std::uint8_t IndexBlockType() const override;
    bool IsLeafPage() const override;
    std::uint8_t NodeLevel() const override;
    bool KeysAreRefs() const override;
    std::uint16_t IndexNumber() const override;
    std::uint16_t KeyLength() const override;
    std::int32_t KeyCount() const override;
    std::int32_t MaxKeyCount() const override;
    BlockNumber PrevPageRef() const override;

protected:
    void Check(bool repair) override;

private:
    void CheckLeafKeys();
    void CheckInternalKeys();
    MessageValues KeyValues(std::int32_t key, std::uint64_t target, RefNum ref) const;
};

class TffIndexHeaderBlock : public TffIndexBlock, public IIndexHeaderBlock {
public:
    using TffIndexBlock::TffIndexBlock;

protected:
    // Its own checks only: the rows against the dictionary and the file's record count.
    void Check(bool repair) override;

private:
    std::size_t RowCount() const;
    void CheckRow(std::size_t row);
};

class TffBLOBBlock : public Tffv2FileBlock, public IBLOBBlock {
public:
    using Tffv2FileBlock::Tffv2FileBlock;
};

class TffStreamBlock : public Tffv2FileBlock, public IStreamBlock {
public:
    using Tffv2FileBlock::Tffv2FileBlock;
    BlockNumber NextStreamBlock() const override { return U32(storage::stream::kNextStreamBlock); }
    std::uint32_t StreamType() const override { return U32(storage::stream::kStreamType); }
    std::int32_t StreamLength() const override { return I32(storage::stream::kStreamLength); }
    std::int32_t OwningStream() const override { return I32(storage::stream::kOwningStream); }
};

}  // namespace vantrel::repair
