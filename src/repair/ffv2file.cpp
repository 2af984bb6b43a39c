/*
 * Opens a format-2 table file and hands out its blocks as objects that match their kind. Open
 * reads the file header from block 0, follows the chain of dictionary blocks, loads the index
 * header and decodes the dictionary; these stay cached until Close, while GetBlock reads from the
 * file on each call. Blocks get the current report handlers at the moment they are handed out.
 * Open must succeed before GetBlock or CreateGeneralInfo is called, as both raise std::logic_error
 * otherwise.
 */
#include "ffv2file.h"

#include "storage/Endian.h"
#include "storage/StorageError.h"

#include <cstring>

#include <set>

namespace vantrel::repair {
namespace {

// Both ends are accepted. These limits apply to the version found in a file; SetOutputVersion has
// its own.
constexpr std::int32_t kMinVersion = 20000;
constexpr std::int32_t kMaxVersion = 29999;

// A table whose read-only attribute is set is verified, never changed.
bool HasReadOnlyAttribute(const std::filesystem::path& path) {
    using std::filesystem::perms;
    // The file counts as read-only when none of the three write bits is set: mode 0444 does, 0464
    // does not, because the group may write. The bits are tested, not whether this process may
    // write.
    const perms p = std::filesystem::status(path).permissions();
    return (p & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none;
}

// The kind comes from the block's own bytes, whatever the caller expected. An unrecognised kind
// gives a plain Tffv2FileBlock instead of an error, so a damaged block can still be handed out. No
// handlers are set here.
std::shared_ptr<ICommonBlock> MakeBlock(BlockFile& file, BlockNumber number, std::vector<std::uint8_t> bytes) {
    switch (storage::KindOfBlock(bytes.data())) {
        case TffBlockType::FileHeader: return std::make_shared<TffFileHeaderBlock>(file, number, std::move(bytes));
        case TffBlockType::IndexHeader: return std::make_shared<TffIndexHeaderBlock>(file, number, std::move(bytes));
        case TffBlockType::Data: return std::make_shared<TffDataBlock>(file, number, std::move(bytes));
        case TffBlockType::Index: return std::make_shared<TffIndexBlock>(file, number, std::move(bytes));
        case TffBlockType::Blob: return std::make_shared<TffBLOBBlock>(file, number, std::move(bytes));
        case TffBlockType::Stream: return std::make_shared<TffStreamBlock>(file, number, std::move(bytes));
        default: return std::make_shared<Tffv2FileBlock>(file, number, std::move(bytes));
    }
}

}  // namespace

Tffv2FileInterface::Tffv2FileInterface()
    : TffFileInterface(kMinVersion, kMaxVersion, static_cast<std::int32_t>(storage::kDefaultOutputVersion)) {}

Tffv2FileInterface::~Tffv2FileInterface() { Close(); }

// Carries over the description alone; the open file, the handlers and a changed output version
// stay with this instance.
std::unique_ptr<TffFileInterface> Tffv2FileInterface::NewInstance() const {
    auto instance = std::make_unique<Tffv2FileInterface>();
    instance->SetDescription(description());
    return instance;
}

// Both limits are allowed. A refused version raises before the assignment, so the earlier one
// stays in force.
void Tffv2FileInterface::SetOutputVersion(std::int32_t version) {
    const auto low = static_cast<std::int32_t>(storage::kMinOutputVersion);
    const auto high = static_cast<std::int32_t>(storage::kMaxOutputVersion);
    if (version < low || version > high)
        throw std::invalid_argument("The output version must be >= " + std::to_string(low) + " and <= " + std::to_string(high));
    outputVersion_ = version;
}

// Setting the handlers at each hand-out lets cached blocks follow handlers that were changed after
// Open. A null pointer passes through, so the header getters return null while no file is open.
template <typename Block>
std::shared_ptr<Block> Tffv2FileInterface::WithHandlers(std::shared_ptr<Block> block) {
    if (block) {
        block->SetOnReportError(onReportError_);
        block->SetOnReportFix(onReportFix_);
        block->SetOnMessage(onMessage_);
    }
    return block;
}

// Each call builds a new object with its own bytes. Asking for block 0 therefore gives a different
// object from the one GetFileHeaderBlock returns.
std::shared_ptr<ICommonBlock> Tffv2FileInterface::GetBlock(BlockNumber block) {
    if (!file_) throw std::logic_error("No table file is open.");
    return WithHandlers(MakeBlock(*file_, block, file_->Read(block)));
}

std::shared_ptr<IFileHeaderBlock> Tffv2FileInterface::GetFileHeaderBlock() { return WithHandlers(fileHeader_); }
std::shared_ptr<IIndexHeaderBlock> Tffv2FileInterface::GetIndexHeaderBlock() { return WithHandlers(indexHeader_); }

// Index 0 is the block where the dictionary starts, and the rest follow in chain order. An index
// past the chain raises std::out_of_range.
std::shared_ptr<IStreamBlock> Tffv2FileInterface::GetDictionaryBlock(std::size_t index) {
    return WithHandlers(dictionaryBlocks_.at(index));
}

std::unique_ptr<TffGeneralFileInfo> Tffv2FileInterface::CreateGeneralInfo() {
    if (!dictionary_ || !fileHeader_) throw std::logic_error("No table file is open.");
    return std::make_unique<TffGeneralFileInfo>(*dictionary_, *fileHeader_);
}

// Drops the cached blocks before the file they were made from. A shared_ptr handed out earlier can
// keep its block alive beyond this call, but file_ is destroyed here. Calling it with nothing open
// does no harm.
void Tffv2FileInterface::Close() {
    dictionary_.reset();
    fileHeader_.reset();
    indexHeader_.reset();
    dictionaryBlocks_.clear();
    file_.reset();
}

// A file that was open before is closed even if the new one then fails to open. Any failure in
// OpenChecked closes everything again, so no half-filled state remains for the getters.
void Tffv2FileInterface::Open(const std::filesystem::path& fileName) {
    Close();
    file_ = std::make_unique<BlockFile>(fileName, HasReadOnlyAttribute(fileName));
    try {
        OpenChecked(fileName);
    } catch (...) {
        Close();
        throw;
    }
}

// The order matters: DictionaryStart reads fileHeader_, and ReadDictionary needs the blocks that
// ReadDictionaryChain collects.
void Tffv2FileInterface::OpenChecked(const std::filesystem::path& fileName) {
    auto header = std::make_shared<TffFileHeaderBlock>(*file_, 0, file_->Read(0));
    fileHeader_ = header;
    // Block 0 was built as a header object without looking at its kind, so the kind is tested here
    // before any header field is relied on.
    if (header->BlockType() != TffBlockType::FileHeader)
        throw storage::CorruptTableError(storage::Quoted(fileName) + " is not a FlashFiler table.");
    const auto version = static_cast<std::int32_t>(header->FFVersion());
    // The upper limit is compared unsigned, so a stored value such as 0xFFFFFFFF counts as too
    // high and not as -1. Whatever passes is small enough for the signed comparison with the lower
    // limit.
    if (header->FFVersion() > static_cast<std::uint32_t>(maxVersion_) || version < minVersion_)
        throw storage::CorruptTableError("Table " + storage::Quoted(fileName) + " was created with version " +
                                         VersionText(version) + " of FlashFiler but this interface only supports versions " +
                                         VersionText(minVersion_) + " through " + VersionText(maxVersion_));
    ReadDictionaryChain();
    const BlockNumber indexHeader = header->IndexHeaderBlockNum();
    // A missing or unreadable index header is the header check's finding, not a reason to refuse.
    std::vector<std::uint8_t> bytes(file_->blockSize(), 0);
    if (indexHeader != kNoBlock && indexHeader < file_->blockCount()) bytes = file_->Read(indexHeader);
    // Built as an index header whatever its bytes say, so GetIndexHeaderBlock is not null after a
    // successful Open. With no block to read, the object holds zeros and keeps the number from the
    // file header, even kNoBlock.
    indexHeader_ = std::make_shared<TffIndexHeaderBlock>(*file_, indexHeader, std::move(bytes));
    ReadDictionary();
}

// The chain of dictionary blocks from DataDictBlockNum. A loop ends the walk with a message
// instead of running on for ever.
// Where the dictionary starts. A header that names no dictionary block is itself a finding of
// the checks; the dictionary is then found as the stream of type DICT that owns itself, so that
// the file can still be checked.
BlockNumber Tffv2FileInterface::DictionaryStart() {
    // The search below runs only for kNoBlock. A header that names a wrong block gets that number
    // back, and ReadDictionaryChain then refuses it if it is out of range or not a stream block.
    if (fileHeader_->DataDictBlockNum() != kNoBlock) return fileHeader_->DataDictBlockNum();
    // Starts at 1 because block 0 is the file header. If several blocks qualify, the lowest number
    // wins.
    for (BlockNumber block = 1; block < file_->blockCount(); ++block) {
        bool owning = false;
        file_->View(block, [&](const std::uint8_t* b) {
            owning = storage::KindOfBlock(b) == TffBlockType::Stream &&
                     std::memcmp(b + storage::stream::kStreamType, storage::signature::kDictStreamType, 4) == 0 &&
                     storage::LoadU32(b + storage::stream::kOwningStream) == block;
        });
        if (owning) return block;
    }
    throw storage::CorruptTableError(storage::Quoted(file_->path()) + " has no data dictionary.");
}

void Tffv2FileInterface::ReadDictionaryChain() {
    std::set<BlockNumber> seen;
    for (BlockNumber block = DictionaryStart(); block != kNoBlock;) {
        // A chain 3, 5, 3 raises at the second 3, because insert reports that the number is
        // already there.
        if (!seen.insert(block).second || seen.size() > file_->blockCount())
            throw storage::CorruptTableError("The dictionary blocks of " + storage::Quoted(file_->path()) +
                                             " loop back on themselves at block " + std::to_string(block) + ".");
        std::shared_ptr<IStreamBlock> stream;
        // A number past the end of the file is not read and leaves stream null, just as a block of
        // another kind does through the cast, so both end in the same error.
        if (block < file_->blockCount()) stream = std::dynamic_pointer_cast<IStreamBlock>(MakeBlock(*file_, block, file_->Read(block)));
        if (!stream) throw storage::CorruptTableError("Block " + std::to_string(static_cast<std::int32_t>(block)) +
                                                      " is not a dictionary block as expected.");
        dictionaryBlocks_.push_back(stream);
        // The walk follows the general NextBlock link, not the stream's own NextStreamBlock.
        block = stream->NextBlock();
    }
}

// The dictionary stream, read with the engine's own dictionary reader.
void Tffv2FileInterface::ReadDictionary() {
    if (dictionaryBlocks_.empty())
        throw storage::CorruptTableError(storage::Quoted(file_->path()) + " has no data dictionary.");
    std::vector<std::uint8_t> stream;
    // Joins the part of each block from kData to its end, in chain order. Two blocks of 4096 bytes
    // give 2 * (4096 - kData) bytes.
    for (const auto& block : dictionaryBlocks_)
        stream.insert(stream.end(), block->RawData() + storage::stream::kData, block->RawData() + file_->blockSize());
    // The first block's length counts for the whole stream. It may be shorter than the joined
    // bytes, and the resize below then cuts off the unused tail of the last blocks; a longer or
    // negative one is refused.
    const std::int32_t length = dictionaryBlocks_.front()->StreamLength();
    if (length < 0 || static_cast<std::size_t>(length) > stream.size())
        throw storage::CorruptTableError("The dictionary of " + storage::Quoted(file_->path()) + " is cut short.");
    stream.resize(static_cast<std::size_t>(length));
    try {
        dictionary_ = storage::Dictionary::Deserialize(stream.data(), stream.size(), file_->blockSize());
    } catch (const storage::StorageError& error) {
        // Turns the reader's error into a CorruptTableError that names the table. Exceptions of
        // other types pass through to Open, which closes the file and raises them again.
        throw storage::CorruptTableError("Table " + storage::Quoted(file_->path()) + ": " + error.what());
    }
}

}  // namespace vantrel::repair
