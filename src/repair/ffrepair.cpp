/*
 * Runs a verification or repair of one table file in stages and collects what it finds. Open picks
 * the interface for the file and routes its reports to RecordError and RecordFix. Verify and
 * Repair set the state and enter Run, which calls RunStages: file header, block scan, trial open
 * by the table engine, block chains and, in a repair, a pack if the errors need one. The scan
 * fills the chains that the chain stage mends, and the recorded errors decide whether later stages
 * and the pack run. Outcome then sums up the last run.
 */
#include "ffrepair.h"

#include "FileInterfaceRegistry.h"
#include "storage/StorageError.h"
#include "storage/Table.h"

#include "platform/RandomAccessFile.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cerrno>

namespace vantrel::repair {

std::string StageText(TffRepairStage stage, TffRepairState state) {
    const bool verifying = state == TffRepairState::rsVerifying;
    // Outside a run there is no stage text, so progress reported while idle would carry an empty
    // string.
    if (!verifying && state != TffRepairState::rsRepairing) return {};
    switch (stage) {
        case TffRepairStage::rstFileHeader: return verifying ? "Verifying file header" : "Repairing file header";
        case TffRepairStage::rstBlocks: return verifying ? "Scanning blocks" : "Repairing blocks";
        case TffRepairStage::rstDictionary: return verifying ? "Verifying dictionary" : "Repairing dictionary";
        case TffRepairStage::rstBlockChains: return verifying ? "Verifying block chains" : "Repairing block chains";
        case TffRepairStage::rstDeletedBLOBChain: return verifying ? "Verifying deleted BLOB chain" : "Repairing deleted BLOB chain";
        case TffRepairStage::rstPack: return verifying ? "" : "Packing";
        default: return {};
    }
}

namespace {

// The system's codes for a file that another process holds locked or open without sharing.
bool IsInUse(int code) {
#ifdef _WIN32
    constexpr int kSharingViolation = 32;  // ERROR_SHARING_VIOLATION
    constexpr int kLockViolation = 33;     // ERROR_LOCK_VIOLATION
    return code == kSharingViolation || code == kLockViolation;
#else
    return code == EWOULDBLOCK;
#endif
}

// Before anything reads the file: a symbolic link is refused (a repair through it would change
// another file and then replace the link), as is anything but a regular file (a FIFO or a
// device would hang the reads or never end them). A file that cannot be read says the system's
// reason, and one another program holds is left alone.
void RequireOwnRegularFile(const std::filesystem::path& fileName) {
    try {
        // The opened file is discarded at once; only whether the open succeeds matters here.
        platform::RandomAccessFile::Open(fileName, platform::FileAccess::ReadOnly, platform::FileCreation::OpenExisting, true);
    } catch (const platform::SystemError& error) {
        // A file in use gets its own exception type, so that a caller can tell it from one that is
        // unreadable for other reasons.
        if (IsInUse(error.code())) throw TableInUseError(error.what());
        throw storage::StorageError(error.what());
    }
}

}  // namespace

TffRepairEngine::TffRepairEngine() = default;

TffRepairEngine::~TffRepairEngine() { Close(); }

void TffRepairEngine::Close() {
    // The header block goes first: a block keeps a reference to the file object it was read from,
    // which the interface is about to close.
    header_.reset();
    info_.reset();
    if (interface_) interface_->Close();
    interface_.reset();
}

void TffRepairEngine::Open(const std::filesystem::path& fileName) {
    if (!std::filesystem::exists(fileName)) throw storage::StorageError("File " + fileName.string() + " does not exist.");
    RequireOwnRegularFile(fileName);
    // Comes after the checks above, so a missing or refused file leaves the table opened before in
    // place. A failure in the next few steps leaves no table open.
    Close();
    auto found = FindInterface(fileName);
    if (!found) throw storage::StorageError("Could not find an interface to handle this file.");
    found->Open(fileName);
    // The handlers capture this engine and are set once the file is open. A report may come
    // without a block, as that of a failed pack does.
    found->SetOnReportError([this](ICommonBlock* block, int code, const std::string& text) { RecordError(block, code, text); });
    found->SetOnReportFix([this](ICommonBlock* block, int code, const std::string& text) { RecordFix(block, code, text); });
    found->SetOnMessage([this](ICommonBlock* block, const std::string& text) {
        // A message without a block is shown as block 0. The signed conversion prints very high
        // block numbers as negative ones: 0xFFFFFFFF appears as -1.
        if (OnMessage) OnMessage("Block " + std::to_string(static_cast<std::int32_t>(block ? block->BlockNum() : 0)) + ": " + text);
    });
    interface_ = std::move(found);
    path_ = fileName;
    info_ = interface_->CreateGeneralInfo();
    dataChain_.Clear();
    freeChain_.Clear();
}

void TffRepairEngine::Verify() {
    if (state_ != TffRepairState::rsIdle)
        throw std::logic_error("The Verify method can be called only when the repair engine is idle.");
    state_ = TffRepairState::rsVerifying;
    Run();
}

void TffRepairEngine::Repair() {
    if (state_ != TffRepairState::rsIdle)
        throw std::logic_error("The Repair method can be called only when the repair engine is idle.");
    state_ = TffRepairState::rsRepairing;
    if (interface_ && interface_->IsReadOnly()) {
        // From here on this is a verification in every respect: Run records it as that kind, and
        // the error limit applies to it.
        state_ = TffRepairState::rsVerifying;
        if (OnMessage) OnMessage("The file is read-only: it is verified, not repaired.");
    }
    Run();
}

RunOutcome TffRepairEngine::Outcome() const {
    RunOutcome outcome;
    outcome.kind = lastRunKind_;
    outcome.errorCodes = errorCodes_;
    outcome.fixCount = fixTexts_.size();
    outcome.errorLimitReached = stopped_;
    outcome.failure = failure_;
    outcome.recordsCompleted = salvage_.completed;
    outcome.recordsSetAside = salvage_.setAside;
    // The side file is named only when it lists something: with 2 records completed and none set
    // aside the path is given, with 0 and 0 it stays empty.
    if (salvage_.completed + salvage_.setAside > 0) outcome.sideFile = salvage_.sideFile.string();
    return outcome;
}

void TffRepairEngine::Run() {
    // Noted before the stages run, because the state is back to idle by the time Outcome is asked.
    lastRunKind_ = Repairing() ? RunKind::Repair : RunKind::Verify;
    try {
        if (!interface_) throw std::logic_error("No table file is open.");
        RunStages();
    } catch (const std::exception& error) {
        // The failure is stored and the state set to idle before OnComplete, so the handler can
        // read the full outcome. The exception still reaches the caller afterwards.
        failure_ = error.what();
        header_.reset();
        state_ = TffRepairState::rsIdle;
        if (OnComplete) OnComplete(*this);
        throw;
    }
    state_ = TffRepairState::rsIdle;
    if (OnComplete) OnComplete(*this);
}

// Results of a run stay readable until the next one starts and clears them here.
void TffRepairEngine::ResetRun() {
    dataChain_.Clear();
    freeChain_.Clear();
    errorCodes_.clear();
    errorTexts_.clear();
    fixCodes_.clear();
    fixTexts_.clear();
    unknownBlocks_.clear();
    stopped_ = false;
    highestClass_ = TffRepairClass::rcReportOnly;
    failure_.reset();
    salvage_ = {};
    stage_ = TffRepairStage::rstNone;
}

void TffRepairEngine::RunStages() {
    ResetRun();
    info_ = interface_->CreateGeneralInfo();
    // Trusted until RecordError sees WrongUsedBlocks; RecordFix restores the trust once that count
    // has been corrected. ScanBlocks chooses its block count by this flag.
    usedBlocksTrusted_ = true;
    header_ = interface_->GetFileHeaderBlock();
    header_->SetOnGetInfo([this]() -> TffGeneralFileInfo& { return GetInfo(); });
    if (StageWanted(TffRepairStage::rstFileHeader)) {
        stage_ = TffRepairStage::rstFileHeader;
        ReportProgress(25, 100);
        CheckBlock(*header_);
        ReportProgress(100, 100);
    }
    if (!stopped_ && StageWanted(TffRepairStage::rstBlocks)) ScanBlocks();
    if (!stopped_ && StageWanted(TffRepairStage::rstDictionary)) CheckEngineOpens();
    if (!stopped_ && StageWanted(TffRepairStage::rstBlockChains)) RepairBlockChains();
    if (!stopped_ && StageWanted(TffRepairStage::rstDeletedBLOBChain)) stage_ = TffRepairStage::rstDeletedBLOBChain;
    PackIfNeeded();
    header_.reset();
}

void TffRepairEngine::CheckBlock(ICommonBlock& block) {
    if (Repairing()) block.Repair();
    else block.Verify();
}

void TffRepairEngine::ScanBlocks() {
    stage_ = TffRepairStage::rstBlocks;
    // Never past the file's end, whatever a damaged UsedBlocks says.
    const std::uint32_t count = std::min(usedBlocksTrusted_ ? header_->UsedBlocks() : header_->CalculatedUsedBlocks(),
                                         header_->CalculatedUsedBlocks());
    ReportProgress(0, count);
    // Block 0 is the file header, which has its own stage. If the header claims 500 used blocks
    // but the file holds 120, count is 120 and the loop visits blocks 1 to 119.
    for (BlockNumber i = 1; i < count; ++i) {
        const auto block = interface_->GetBlock(i);
        // The links are noted as they were read, before CheckBlock gets a chance to change the
        // block.
        if (const auto data = std::dynamic_pointer_cast<IDataBlock>(block))
            dataChain_.Add(data->BlockNum(), data->NextDataBlock(), data->PrevDataBlock());
        else if (block->BlockType() == TffBlockType::Free)
            freeChain_.Add(block->BlockNum(), block->NextBlock(), kNoBlock);
        // Must be set before the check, since a block's Info() raises when it has no handler.
        block->SetOnGetInfo([this]() -> TffGeneralFileInfo& { return GetInfo(); });
        CheckBlock(*block);
        // The total grows with the blocks still to be relinked: block 50 of a count of 100, with 3
        // unknown blocks so far, is reported as 50 of 103.
        ReportProgress(i, unknownBlocks_.size() + count);
        if (stopped_) return;
    }
    // The chains can be resolved only now that the loop has added all their blocks.
    dataChain_.Resolve(header_->FirstDataBlock());
    freeChain_.PromoteSingleOrphan();
    dataChain_.PromoteSingleOrphan();
    if (!Repairing()) return;
    // These blocks were not yet of type Free when the loop sorted them, so freeChain_ lacks them.
    // Each leaves the list only after its relinking has returned.
    while (!unknownBlocks_.empty()) {
        const BlockNumber unknown = unknownBlocks_.back();
        RelinkUnknownBlock(unknown, *header_);
        unknownBlocks_.pop_back();
        ReportProgress(count + unknownBlocks_.size(), unknownBlocks_.size() + count);
    }
}

// Whatever the block checks missed, a file that the table engine refuses to open is not sound;
// a pack, which writes the file anew through the engine, is its repair.
void TffRepairEngine::CheckEngineOpens() {
    stage_ = TffRepairStage::rstDictionary;
    // A pack is already due at rcNeedsPack, so a trial open would add nothing.
    if (highestClass_ >= TffRepairClass::rcNeedsPack) return;
    // Errors found by a verification are still in the file and may be why the engine refuses
    // it; a repair has fixed them in place by now.
    if (!Repairing() && !errorCodes_.empty()) return;
    try {
        storage::TableOptions options;
        options.readOnly = true;
        // The table is closed again immediately; only a refusal counts. Its error goes through
        // RecordError and so feeds the class that PackIfNeeded reads. Exceptions other than
        // StorageError end the run.
        storage::Table::Open(path_, options).reset();
    } catch (const storage::StorageError& refused) {
        ReportEngineError(nullptr, err::EngineRefusesTable, {std::string(refused.what())});
    }
}

void TffRepairEngine::RepairBlockChains() {
    stage_ = TffRepairStage::rstBlockChains;
    // Kept in a variable because JoinChains changes the chain, while AlignChainStart further down
    // still depends on how it was found.
    const bool broken = !dataChain_.IsValid();
    if (broken) {
        ReportEngineError(nullptr, err::BrokenDataChain);
        if (Repairing()) {
            dataChain_.JoinChains([this](BlockNumber a, BlockNumber c) { LinkBlocks(a, c); });
            ReportEngineFix(nullptr, err::BrokenDataChain);
        }
    }
    ReportProgress(20, 100);
    if (dataChain_.HasOrphans()) {
        ReportEngineError(nullptr, err::OrphanDataBlocks);
        if (Repairing()) {
            dataChain_.AppendOrphans([this](BlockNumber o, BlockNumber l) { AppendBlock(o, l); });
            ReportEngineFix(nullptr, err::OrphanDataBlocks);
        }
    }
    ReportProgress(40, 100);
    if (Repairing()) {
        TerminateChain();
        if (broken) AlignChainStart();
        dataChain_.TerminateEnds();
        // Compared only after joining and appending, which can move the end of the chain. If the
        // header names block 40 and the chain now ends at 57, then 57 is written.
        if (header_->LastDataBlock() != dataChain_.LastBlock()) {
            const BlockNumber last = dataChain_.LastBlock();
            header_->BeginUpdate();
            header_->SetLastDataBlock(last);
            header_->EndUpdate();
            // Reported after EndUpdate, so a write that raises there ends the run without being
            // counted as a fix.
            ReportEngineFix(header_.get(), err::LastDataBlockNotData, {AsValue(last)});
        }
    }
    ReportProgress(100, 100);
}

void TffRepairEngine::PackIfNeeded() {
    // The test is for equality, so a class above rcNeedsPack prevents the pack just as a lower one
    // does.
    if (stopped_ || !Repairing() || highestClass_ != TffRepairClass::rcNeedsPack) return;
    // The pack closes the file and puts another in its place, so the header block read from the
    // old one must not be held any longer.
    header_.reset();
    interface_->SetOnPackProgress([this](std::uint64_t position, std::uint64_t total) { ReportProgress(position, total); });
    interface_->SetOutputVersion(OutputVersion);
    stage_ = TffRepairStage::rstPack;
    interface_->Pack();
    // Pack reports its failure as an error instead of raising it, so this line is reached either
    // way; the format-2 interface then gives empty totals.
    salvage_ = interface_->LastPackSalvage();
}

// ---- reports ------------------------------------------------------------------------------

void TffRepairEngine::RecordError(ICommonBlock* block, int code, const std::string& text) {
    errorTexts_.push_back(block ? "Block " + std::to_string(static_cast<std::int32_t>(block->BlockNum())) + ", code " +
                                      std::to_string(code) + ": " + text
                                : "Code " + std::to_string(code) + ": " + text);
    errorCodes_.push_back(code);
    // The class only rises during a run, and a fix does not lower it: an error that needs a pack
    // still leads to one.
    highestClass_ = std::max(highestClass_, RepairClassOf(code));
    if (code == err::WrongUsedBlocks) usedBlocksTrusted_ = false;
    if (code == err::UnknownBlockType && block) unknownBlocks_.push_back(block->BlockNum());
    if (OnReportError) OnReportError(block, code, text);
    // With a limit of 10 the tenth error sets stopped_, but the check of the current block runs to
    // its end and may record more. A limit of 0 or less never matches, as at least one error is
    // stored by now. Repairs are not limited.
    if (state_ == TffRepairState::rsVerifying && errorTexts_.size() == static_cast<std::size_t>(std::max(ErrorLimit, 0)))
        stopped_ = true;
}

void TffRepairEngine::RecordFix(ICommonBlock* block, int code, const std::string& text) {
    fixTexts_.push_back(block ? "Block " + std::to_string(static_cast<std::int32_t>(block->BlockNum())) + " (" +
                                    std::to_string(code) + "): " + text
                              : "Code " + std::to_string(code) + ": " + text);
    fixCodes_.push_back(code);
    if (code == err::WrongUsedBlocks) usedBlocksTrusted_ = true;
    if (OnReportFix) OnReportFix(block, code, text);
}

void TffRepairEngine::ReportEngineError(ICommonBlock* block, int code, const MessageValues& values) {
    RecordError(block, code, ErrorText(code, values));
}

void TffRepairEngine::ReportEngineFix(ICommonBlock* block, int code, const MessageValues& values) {
    RecordFix(block, code, FixText(code, values));
}

TffGeneralFileInfo& TffRepairEngine::GetInfo() {
    if (!info_) throw std::logic_error("No table file is open.");
    return *info_;
}

void TffRepairEngine::ReportProgress(std::uint64_t position, std::uint64_t total) {
    if (OnProgress) OnProgress(*this, state_, stage_, StageText(stage_, state_), position, total);
}

}  // namespace vantrel::repair
