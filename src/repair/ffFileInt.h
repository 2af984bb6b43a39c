// The two layers between the verification code and a table file's bytes: the file interface
// (recognises a table file, opens it, hands out block objects, reads the dictionary, packs the
// table) and the block base class (a copy of one block with its common fields, its checks and
// its reports). TffFileInterface is abstract; FindInterface (FileInterfaceRegistry.h) gives the
// interface for a file. One interface serves one open file on one thread.
#pragma once

#include "PackSalvage.h"
#include "BlockFile.h"
#include "BlockInterfaces.h"
#include "GeneralFileInfo.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::repair {

// Progress of a pack: position out of total (always 100).
using TffPackProgressEvent = std::function<void(std::uint64_t position, std::uint64_t total)>;

// A block's change that did not reach the file. It ends a repair: every later fix would fail
// the same way, and a run that went on would report as repaired, or pack, a table it cannot
// write. The message says which block and the system's reason.
class FixNotWrittenError : public storage::StorageError {
public:
    using storage::StorageError::StorageError;
};

// A block as read from the file, with the common header fields and checks. Changes made by the
// setters stay in the object; this base class never writes them back (Tffv2FileBlock does).
class TffFileBlock : public virtual ICommonBlock {
public:
    TffFileBlock(BlockFile& file, BlockNumber number, std::vector<std::uint8_t> bytes);

    void BeginUpdate() override {}
    void EndUpdate() override {}
    BlockNumber BlockNum() const final { return blockNum_; }
    TffBlockType BlockType() const override;
    std::uint32_t LSN() const override { return U32(storage::block::kLsn); }
    BlockNumber NextBlock() const override { return U32(storage::block::kNextBlock); }
    const TffGetInfoEvent& GetOnGetInfo() const override { return onGetInfo_; }
    const TffReportEvent& GetOnReportError() const override { return onReportError_; }
    const TffReportEvent& GetOnReportFix() const override { return onReportFix_; }
    const std::uint8_t* RawData() const override { return bytes_.data(); }
    std::uint32_t Signature() const override { return U32(storage::block::kSignature); }
    BlockNumber ThisBlock() const override { return U32(storage::block::kThisBlock); }
    void SetLSN(std::uint32_t value) override { SetU32(storage::block::kLsn, value); }
    void SetNextBlock(BlockNumber value) override { SetU32(storage::block::kNextBlock, value); }
    void SetOnGetInfo(TffGetInfoEvent handler) override { onGetInfo_ = std::move(handler); }
    void SetOnReportError(TffReportEvent handler) override { onReportError_ = std::move(handler); }
    void SetOnReportFix(TffReportEvent handler) override { onReportFix_ = std::move(handler); }
    void SetOnMessage(TffMessageEvent handler) override { onMessage_ = std::move(handler); }
    void SetSignature(std::uint32_t value) override { SetU32(storage::block::kSignature, value); }
    void SetThisBlock(BlockNumber value) override { SetU32(storage::block::kThisBlock, value); }
    // A check that raises must not end the run: the message goes to the message handler. A fix
    // that cannot be written (FixNotWrittenError) passes on and ends it.
    void Repair() override;
    void Verify() override { Check(false); }

    // Formats the catalogue text of the code and hands it to the handler, when there is one.
    void ReportError(int code, const MessageValues& values);
    void ReportFix(int code, const MessageValues& values);

protected:
    // The checks of the block's kind; the base runs the checks common to every block.
    virtual void Check(bool repair);
    void CommonChecks(bool repair);
    // The general file information; raises when no handler gives it.
    TffGeneralFileInfo& Info() const;

    std::uint8_t U8(std::size_t offset) const { return bytes_[offset]; }
    std::uint16_t U16(std::size_t offset) const;
    std::uint32_t U32(std::size_t offset) const;
    std::int32_t I32(std::size_t offset) const { return static_cast<std::int32_t>(U32(offset)); }
    std::uint64_t U64(std::size_t offset) const;
    void SetU32(std::size_t offset, std::uint32_t value);

    BlockFile& file_;
    std::vector<std::uint8_t> bytes_;

private:
    BlockNumber blockNum_;
    TffGetInfoEvent onGetInfo_;
    TffReportEvent onReportError_;
    TffReportEvent onReportFix_;
    TffMessageEvent onMessage_;
};

class TffFileInterface {
public:
    TffFileInterface(std::int32_t minVersion, std::int32_t maxVersion, std::int32_t outputVersion);
    virtual ~TffFileInterface() = default;

    virtual std::size_t DictionaryBlockCount() const = 0;
    virtual std::shared_ptr<IStreamBlock> GetDictionaryBlock(std::size_t index) = 0;
    const TffReportEvent& GetOnReportError() const { return onReportError_; }
    const TffReportEvent& GetOnReportFix() const { return onReportFix_; }
    void SetOnReportError(TffReportEvent handler) { onReportError_ = std::move(handler); }
    void SetOnReportFix(TffReportEvent handler) { onReportFix_ = std::move(handler); }
    void SetOnMessage(TffMessageEvent handler) { onMessage_ = std::move(handler); }
    void SetOnPackProgress(TffPackProgressEvent handler) { onPackProgress_ = std::move(handler); }
    virtual void SetOutputVersion(std::int32_t version) = 0;
    // Prepares a registered instance; a failure keeps it out of the registry.
    virtual void Initialize() {}
    // True when the file is a table of a version this interface reads. Raises for a file of
    // fewer than 4096 bytes.
    virtual bool CanHandle(const std::filesystem::path& fileName) const;
    virtual void Close() = 0;
    virtual std::shared_ptr<ICommonBlock> GetBlock(BlockNumber block) = 0;
    virtual std::shared_ptr<IFileHeaderBlock> GetFileHeaderBlock() = 0;
    virtual std::unique_ptr<TffGeneralFileInfo> CreateGeneralInfo() = 0;
    virtual std::shared_ptr<IIndexHeaderBlock> GetIndexHeaderBlock() = 0;
    virtual void Open(const std::filesystem::path& fileName) = 0;
    // Rebuilds the open table into a new file of the output version; failures are reported as
    // error 41, never raised. The file is open again afterwards.
    virtual void Pack() = 0;
    // What the last pack did with records it could not store as they were.
    virtual PackSalvage LastPackSalvage() const { return {}; }
    // A fresh interface of the same kind, for one run on one file.
    virtual std::unique_ptr<TffFileInterface> NewInstance() const = 0;
    // The open file can only be read (its read-only attribute is set).
    virtual bool IsReadOnly() const = 0;

    std::int32_t minVersion() const { return minVersion_; }
    std::int32_t maxVersion() const { return maxVersion_; }
    std::int32_t outputVersion() const { return outputVersion_; }
    const std::string& description() const { return description_; }
    void SetDescription(std::string description) { description_ = std::move(description); }

protected:
    std::int32_t minVersion_;
    std::int32_t maxVersion_;
    std::int32_t outputVersion_;
    std::string description_;
    TffReportEvent onReportError_;
    TffReportEvent onReportFix_;
    TffMessageEvent onMessage_;
    TffPackProgressEvent onPackProgress_;
};

// "2.1500" for 21500: versions as messages show them.
std::string VersionText(std::int32_t version);

}  // namespace vantrel::repair
