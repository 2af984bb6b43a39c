// The repair engine: one verification or one repair of one table file. It finds the file
// interface for the file, lets every block check (and when repairing, repair) itself, rebuilds
// the used data block chain, turns blocks of unknown kind into free blocks, and packs the table
// when an error needs it. Everything it finds goes to its owner through the handlers; errors in
// the file are never exceptions. Create one per file, Open, run Verify or Repair once, destroy.
// Single-threaded.
#pragma once

#include "FFChain.h"
#include "RepairVerdict.h"
#include "ffFileInt.h"

#include <bitset>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::repair {

enum class TffRepairState : std::uint8_t { rsIdle = 0, rsVerifying = 2, rsRepairing = 3 };

enum class TffRepairStage : std::uint8_t {
    rstNone = 0,
    rstFileHeader = 1,
    rstBlocks = 2,
    rstDictionary = 3,
    rstBlockChains = 4,
    rstDeletedBLOBChain = 5,
    rstPack = 7,
};

// The text of a stage as the log shows it; empty for stages and states without one.
std::string StageText(TffRepairStage stage, TffRepairState state);

// Open refuses a table file that another program (the database server, usually) holds open:
// nothing was checked or changed, and the run can be made once that program lets go.
class TableInUseError : public storage::StorageError {
public:
    using storage::StorageError::StorageError;
};

class TffRepairEngine {
public:
    using CompleteEvent = std::function<void(TffRepairEngine& engine)>;
    using ProgressEvent = std::function<void(TffRepairEngine& engine, TffRepairState state, TffRepairStage stage,
                                             const std::string& stageText, std::uint64_t position, std::uint64_t total)>;
    // Lines for the operator that are neither errors nor fixes (a block whose checks failed, a
    // file that can only be read).
    using MessageEvent = std::function<void(const std::string& text)>;

    TffRepairEngine();
    ~TffRepairEngine();
    TffRepairEngine(const TffRepairEngine&) = delete;
    TffRepairEngine& operator=(const TffRepairEngine&) = delete;

    // Raises when the file does not exist, no interface handles it, or it cannot be opened.
    void Open(const std::filesystem::path& fileName);
    // Both raise when a run is going on. A run that raises still calls OnComplete, with
    // failure() set, before the exception passes on.
    void Verify();
    // On a file that can only be read, this verifies and says so through OnMessage.
    void Repair();

    CompleteEvent OnComplete;
    ProgressEvent OnProgress;
    TffReportEvent OnReportError;
    TffReportEvent OnReportFix;
    MessageEvent OnMessage;
    std::int32_t ErrorLimit = 10000;
    std::int32_t OutputVersion = 21500;
    std::bitset<8> Stages = std::bitset<8>().set();

    TffRepairState state() const { return state_; }
    TffRepairStage stage() const { return stage_; }
    std::size_t ErrorCount() const { return errorTexts_.size(); }
    std::size_t FixCount() const { return fixTexts_.size(); }
    int ErrorCode(std::size_t index) const { return errorCodes_.at(index); }
    const std::vector<int>& ErrorCodes() const { return errorCodes_; }
    const std::vector<int>& FixCodes() const { return fixCodes_; }
    const std::vector<std::string>& ErrorTexts() const { return errorTexts_; }
    const std::vector<std::string>& FixTexts() const { return fixTexts_; }
    bool ErrorLimitReached() const { return stopped_; }
    TffRepairClass highestClass() const { return highestClass_; }
    // What the last run was: a repair of a read-only file is a verification.
    RunKind lastRunKind() const { return lastRunKind_; }
    const std::optional<std::string>& failure() const { return failure_; }
    // Everything the verdict needs.
    RunOutcome Outcome() const;

private:
    void Close();
    void Run();
    void RunStages();
    void ResetRun();
    void ScanBlocks();
    void CheckEngineOpens();
    void RepairBlockChains();
    void PackIfNeeded();
    void CheckBlock(ICommonBlock& block);
    bool Repairing() const { return state_ == TffRepairState::rsRepairing; }
    bool StageWanted(TffRepairStage stage) const { return Stages.test(static_cast<std::size_t>(stage)); }

    void RecordError(ICommonBlock* block, int code, const std::string& text);
    void RecordFix(ICommonBlock* block, int code, const std::string& text);
    void ReportEngineError(ICommonBlock* block, int code, const MessageValues& values = {});
    void ReportEngineFix(ICommonBlock* block, int code, const MessageValues& values = {});
    TffGeneralFileInfo& GetInfo();
    void ReportProgress(std::uint64_t position, std::uint64_t total);

    // Chain repairs (RepairChains.cpp).
    void TerminateChain();
    void AlignChainStart();
    void RelinkUnknownBlock(BlockNumber unknown, IFileHeaderBlock& header);
    void LinkBlocks(BlockNumber a, BlockNumber c);
    void AppendBlock(BlockNumber orphan, BlockNumber last);
    std::shared_ptr<IDataBlock> DataBlock(BlockNumber block);
    bool LeadsToFreeBlock(BlockNumber next);

    std::unique_ptr<TffFileInterface> interface_;
    std::filesystem::path path_;
    std::unique_ptr<TffGeneralFileInfo> info_;
    std::shared_ptr<IFileHeaderBlock> header_;
    TffChainMgr dataChain_;
    TffChainMgr freeChain_;
    TffRepairState state_ = TffRepairState::rsIdle;
    TffRepairStage stage_ = TffRepairStage::rstNone;
    std::vector<int> errorCodes_;
    std::vector<std::string> errorTexts_;
    std::vector<int> fixCodes_;
    std::vector<std::string> fixTexts_;
    std::vector<BlockNumber> unknownBlocks_;
    TffRepairClass highestClass_ = TffRepairClass::rcReportOnly;
    bool stopped_ = false;
    bool usedBlocksTrusted_ = true;
    RunKind lastRunKind_ = RunKind::Verify;
    std::optional<std::string> failure_;
    PackSalvage salvage_;
};

}  // namespace vantrel::repair
