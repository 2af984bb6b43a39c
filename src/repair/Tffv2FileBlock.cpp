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
    } catch (...) {
        file_.AbandonUpdate();
        bytes_ = file_.Read(BlockNum());
        throw;
    }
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
