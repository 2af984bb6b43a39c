// The update of a format-2 block and the checks every block runs.
#include "FixGroup.h"
#include "RefRules.h"
#include "ffv2blocks.h"
#include "storage/Endian.h"

namespace vantrel::repair {

void Tffv2FileBlock::BeginUpdate() {
    if (inUpdate_) return;
    file_.BeginUpdate();
    inUpdate_ = true;
}

void Tffv2FileBlock::EndUpdate() {
    if (!inUpdate_) return;
    inUpdate_ = false;
    try {
        file_.Write(BlockNum(), bytes_);
        file_.EndUpdate();
    } catch (const std::exception& error) {
        std::string reason = error.what();
        reason += DropUpdate();
        throw FixNotWrittenError("The fix of block " + std::to_string(static_cast<std::int32_t>(BlockNum())) +
                                 " could not be written: " + reason);
    }
}

// The journal puts back whatever part of the change reached the table. When even that write
// fails, the journal stays, and the next open of the table finishes the rollback; the returned
// text says so ("" when the rollback succeeded).
std::string Tffv2FileBlock::DropUpdate() {
    try {
        file_.AbandonUpdate();
    } catch (const std::exception& error) {
        return std::string("; it is rolled back when the table is next opened (") + error.what() + ")";
    }
    try {
        bytes_ = file_.Read(BlockNum());
    } catch (const std::exception&) {
        // The failure ends the run; this copy of the block is not looked at again.
    }
    return {};
}

void TffFileBlock::Check(bool repair) { CommonChecks(repair); }

void TffFileBlock::CommonChecks(bool repair) {
    FixGroup group(*this);
    if (BlockType() == TffBlockType::Unknown) {
        ReportError(err::UnknownBlockType, {static_cast<std::int32_t>(Signature())});
        if (repair)
            group.Fix(err::UnknownBlockType, {AsValue(BlockNum())},
                      [&] { SetSignature(storage::LoadU32(storage::signature::kFree)); });
    }
    const BlockNumber next = NextBlock();
    if (next != kNoBlock && !file_.View(next, [](const std::uint8_t*) {}))
        ReportError(err::InvalidNextBlock, {AsValue(next)});
    if (ThisBlock() != BlockNum()) {
        ReportError(err::WrongThisBlock, {AsValue(BlockNum()), AsValue(ThisBlock())});
        if (repair) group.Fix(err::WrongThisBlock, {AsValue(BlockNum())}, [&] { SetThisBlock(BlockNum()); });
    }
    group.Finish();
}

}  // namespace vantrel::repair
