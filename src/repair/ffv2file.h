// The file interface of format-2 table files (versions 2.0000 to 2.9999): opens a table file
// through the table engine's block cache, hands out block objects of the class of their kind,
// reads the dictionary with the engine's dictionary reader, and packs the table into a new file
// of the output version. One instance serves one open file; FindInterface makes a fresh one
// per run.
#pragma once

#include "ffFileInt.h"
#include "PackSalvage.h"
#include "ffv2blocks.h"
#include "storage/Dictionary.h"

#include <memory>
#include <optional>
#include <vector>

namespace vantrel::repair {

class Tffv2FileInterface : public TffFileInterface {
public:
    Tffv2FileInterface();
    ~Tffv2FileInterface() override;

    std::size_t DictionaryBlockCount() const override { return dictionaryBlocks_.size(); }
    std::shared_ptr<IStreamBlock> GetDictionaryBlock(std::size_t index) override;
    // Raises for a version outside 21000..21500.
    void SetOutputVersion(std::int32_t version) override;
    void Close() override;
    // Raises storage::StorageError when the block cannot be read.
    std::shared_ptr<ICommonBlock> GetBlock(BlockNumber block) override;
    std::shared_ptr<IFileHeaderBlock> GetFileHeaderBlock() override;
    std::unique_ptr<TffGeneralFileInfo> CreateGeneralInfo() override;
    std::shared_ptr<IIndexHeaderBlock> GetIndexHeaderBlock() override;
    // Raises, with the file closed again, when the file is not a table this interface reads or
    // its dictionary cannot be read.
    void Open(const std::filesystem::path& fileName) override;
    void Pack() override;
    PackSalvage LastPackSalvage() const override { return lastSalvage_; }
    std::unique_ptr<TffFileInterface> NewInstance() const override;
    bool IsReadOnly() const override { return file_ && file_->readOnly(); }

private:
    void OpenChecked(const std::filesystem::path& fileName);
    BlockNumber DictionaryStart();
    void ReadDictionaryChain();
    void ReadDictionary();
    template <typename Block>
    std::shared_ptr<Block> WithHandlers(std::shared_ptr<Block> block);
    enum class PackMode { Trusting, Checking };
    void RebuildInto(const std::filesystem::path& packed, PackMode mode, SalvageLog& salvage);
    PackSalvage Rebuild(const std::filesystem::path& packed);
    void ReportPackFailure(const std::string& message);

    std::unique_ptr<BlockFile> file_;
    std::optional<storage::Dictionary> dictionary_;
    std::vector<std::shared_ptr<IStreamBlock>> dictionaryBlocks_;
    std::shared_ptr<IFileHeaderBlock> fileHeader_;
    std::shared_ptr<IIndexHeaderBlock> indexHeader_;
    PackSalvage lastSalvage_;
};

}  // namespace vantrel::repair
