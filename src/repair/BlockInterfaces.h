// What a block object of a table file offers, by kind: ICommonBlock for every block, and one
// interface per kind on top of it. A caller asks whether a block supports a kind's interface
// with std::dynamic_pointer_cast; block objects are shared (std::shared_ptr) and live until the
// last holder lets go. The handlers are how blocks report what their checks find.
#pragma once

#include "ffrepcnst.h"
#include "storage/Format.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vantrel::repair {

using storage::BlockNumber;
using storage::RefNum;
using TffBlockType = storage::BlockKind;

class ICommonBlock;
class TffGeneralFileInfo;

// Gives a block the general information of its file (dictionary, key fields, header copies).
using TffGetInfoEvent = std::function<TffGeneralFileInfo&()>;
// One error found or one repair made; the block is null for findings about the whole file.
using TffReportEvent = std::function<void(ICommonBlock* block, int code, const std::string& text)>;
// A repair of a block that failed with an exception: the message, for the operator.
using TffMessageEvent = std::function<void(ICommonBlock* block, const std::string& text)>;

class ICommonBlock {
public:
    virtual ~ICommonBlock() = default;

    // Changes to the block go between BeginUpdate and EndUpdate, which writes it to the file.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual BlockNumber BlockNum() const = 0;
    virtual TffBlockType BlockType() const = 0;
    virtual std::uint32_t LSN() const = 0;
    virtual BlockNumber NextBlock() const = 0;
    virtual const TffGetInfoEvent& GetOnGetInfo() const = 0;
    virtual const TffReportEvent& GetOnReportError() const = 0;
    virtual const TffReportEvent& GetOnReportFix() const = 0;
    virtual const std::uint8_t* RawData() const = 0;
    virtual std::uint32_t Signature() const = 0;
    virtual BlockNumber ThisBlock() const = 0;
    virtual void SetLSN(std::uint32_t value) = 0;
    virtual void SetNextBlock(BlockNumber value) = 0;
    virtual void SetOnGetInfo(TffGetInfoEvent handler) = 0;
    virtual void SetOnReportError(TffReportEvent handler) = 0;
    virtual void SetOnReportFix(TffReportEvent handler) = 0;
    virtual void SetOnMessage(TffMessageEvent handler) = 0;
    virtual void SetSignature(std::uint32_t value) = 0;
    virtual void SetThisBlock(BlockNumber value) = 0;
    // Runs the block's checks and repairs what they find; never raises (see TffFileBlock).
    virtual void Repair() = 0;
    // Runs the block's checks without changing anything; exceptions pass.
    virtual void Verify() = 0;
};

class IFileHeaderBlock : public virtual ICommonBlock {
public:
    virtual std::int32_t AvailableBlocks() const = 0;
    virtual std::uint32_t BLOBCount() const = 0;
    virtual std::int32_t BlockSize() const = 0;
    virtual BlockNumber DataDictBlockNum() const = 0;
    virtual RefNum DeletedBLOBHead() const = 0;
    virtual RefNum DeletedBLOBTail() const = 0;
    virtual std::int32_t DeletedRecordCount() const = 0;
    virtual std::uint32_t Encrypted() const = 0;
    virtual std::uint32_t CalculatedUsedBlocks() const = 0;  // whole blocks in the file
    virtual std::uint32_t FFVersion() const = 0;
    virtual std::int32_t FieldCount() const = 0;
    virtual BlockNumber FirstDataBlock() const = 0;
    virtual RefNum FirstDeletedRecord() const = 0;
    virtual BlockNumber FirstFreeBlock() const = 0;
    virtual std::uint32_t SequentialIndex() const = 0;
    virtual std::int32_t IndexCount() const = 0;
    virtual BlockNumber IndexHeaderBlockNum() const = 0;
    virtual std::uint32_t LastAutoincValue() const = 0;
    virtual BlockNumber LastDataBlock() const = 0;
    virtual std::uint32_t Log2BlockSize() const = 0;
    virtual std::int32_t RecordLengthPlusTrailer() const = 0;
    virtual std::int32_t RecordCount() const = 0;
    virtual std::int32_t RecordLength() const = 0;
    virtual std::int32_t RecordsPerBlock() const = 0;
    virtual std::uint32_t UsedBlocks() const = 0;
    virtual void SetFirstDataBlock(BlockNumber value) = 0;
    virtual void SetFirstFreeBlock(BlockNumber value) = 0;
    virtual void SetSequentialIndex(std::uint32_t value) = 0;
    virtual void SetLastDataBlock(BlockNumber value) = 0;
    virtual void SetLog2BlockSize(std::uint32_t value) = 0;
    virtual void SetUsedBlocks(std::uint32_t value) = 0;
};

class IDataBlock : public virtual ICommonBlock {
public:
    virtual std::int32_t RecordCount() const = 0;
    virtual std::int32_t RecordLength() const = 0;
    virtual BlockNumber NextDataBlock() const = 0;
    virtual BlockNumber PrevDataBlock() const = 0;
    virtual void SetNextDataBlock(BlockNumber value) = 0;
    virtual void SetPrevDataBlock(BlockNumber value) = 0;
    virtual void SetRecordCount(std::int32_t value) = 0;
    virtual void SetRecordLength(std::int32_t value) = 0;
};

class IIndexBlock : public virtual ICommonBlock {
public:
    virtual std::uint8_t IndexBlockType() const = 0;
    virtual bool IsLeafPage() const = 0;
    virtual std::uint8_t NodeLevel() const = 0;
    virtual bool KeysAreRefs() const = 0;
    virtual std::uint16_t IndexNumber() const = 0;
    virtual std::uint16_t KeyLength() const = 0;
    virtual std::int32_t KeyCount() const = 0;
    virtual std::int32_t MaxKeyCount() const = 0;
    virtual BlockNumber PrevPageRef() const = 0;
};

class IIndexHeaderBlock : public virtual IIndexBlock {};

class IStreamBlock : public virtual ICommonBlock {
public:
    virtual BlockNumber NextStreamBlock() const = 0;
    virtual std::uint32_t StreamType() const = 0;
    virtual std::int32_t StreamLength() const = 0;
    virtual std::int32_t OwningStream() const = 0;
};

class IBLOBBlock : public virtual ICommonBlock {};

}  // namespace vantrel::repair
