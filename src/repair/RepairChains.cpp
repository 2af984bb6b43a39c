// The engine's repairs of block chains: linking pieces of the used data block chain, appending
// orphan data blocks, closing the chain's ends, and giving blocks of unknown kind (already made
// free blocks by their own repair) their place on the free block chain.
#include "ffrepair.h"

namespace vantrel::repair {

bool TffRepairEngine::LeadsToFreeBlock(BlockNumber next) {
    if (next == kNoBlock) return true;
    try {
        return interface_->GetBlock(next)->BlockType() == TffBlockType::Free;
    } catch (const std::exception&) {
        return false;
    }
}

std::shared_ptr<IDataBlock> TffRepairEngine::DataBlock(BlockNumber block) {
    auto data = std::dynamic_pointer_cast<IDataBlock>(interface_->GetBlock(block));
    if (!data) throw std::logic_error("Block " + std::to_string(block) + " is not a data block.");
    return data;
}

void TffRepairEngine::LinkBlocks(BlockNumber a, BlockNumber c) {
    auto first = DataBlock(a);
    first->BeginUpdate();
    first->SetNextDataBlock(c);
    first->EndUpdate();
    auto second = DataBlock(c);
    second->BeginUpdate();
    second->SetPrevDataBlock(a);
    second->EndUpdate();
}

void TffRepairEngine::AppendBlock(BlockNumber orphan, BlockNumber last) {
    auto block = DataBlock(orphan);
    block->BeginUpdate();
    block->SetPrevDataBlock(last);
    block->SetNextDataBlock(kNoBlock);
    block->EndUpdate();
    if (last == kNoBlock) return;
    auto previous = DataBlock(last);
    previous->BeginUpdate();
    previous->SetNextDataBlock(orphan);
    previous->EndUpdate();
}

void TffRepairEngine::TerminateChain() {
    const BlockNumber last = dataChain_.LastBlock();
    if (last == kNoBlock || dataChain_.LastBlockNext() == kNoBlock) return;
    auto block = DataBlock(last);
    block->BeginUpdate();
    block->SetNextDataBlock(kNoBlock);
    block->EndUpdate();
    ReportEngineFix(block.get(), err::InvalidNextBlock, {AsValue(kNoBlock)});
}

// A repaired chain also starts soundly: its first block links back to nothing and the file
// header names it, so that no data block is left before the chain's start.
void TffRepairEngine::AlignChainStart() {
    const BlockNumber first = dataChain_.FirstBlock();
    if (first == kNoBlock) return;
    if (dataChain_.FirstBlockPrev() != kNoBlock) {
        auto block = DataBlock(first);
        block->BeginUpdate();
        block->SetPrevDataBlock(kNoBlock);
        block->EndUpdate();
    }
    if (header_->FirstDataBlock() != first) {
        header_->BeginUpdate();
        header_->SetFirstDataBlock(first);
        header_->EndUpdate();
    }
}

void TffRepairEngine::RelinkUnknownBlock(BlockNumber unknown, IFileHeaderBlock& header) {
    BlockNumber predecessor = kNoBlock;
    BlockNumber follower = kNoBlock;
    if (const auto neighbour = dataChain_.FindReference(unknown, true)) {
        auto block = DataBlock(*neighbour);
        block->BeginUpdate();
        if (block->PrevDataBlock() == unknown) {
            follower = *neighbour;
            block->SetPrevDataBlock(kNoBlock);
        } else {
            predecessor = *neighbour;
            block->SetNextDataBlock(kNoBlock);
        }
        block->EndUpdate();
    }
    auto freed = interface_->GetBlock(unknown);
    if (!freeChain_.FindReference(unknown, false)) {
        if (header.FirstFreeBlock() == unknown) {
            freeChain_.Add(unknown, freed->NextBlock(), kNoBlock);
        } else {
            freed->BeginUpdate();
            freed->SetNextBlock(header.FirstFreeBlock());
            freed->EndUpdate();
            header.BeginUpdate();
            header.SetFirstFreeBlock(unknown);
            header.EndUpdate();
        }
    }
    // The damaged block's own link is not to be trusted: it may lead into live blocks, which
    // the engine would then hand out as free. It is kept only when it leads to a free block.
    if (!LeadsToFreeBlock(freed->NextBlock())) {
        freed->BeginUpdate();
        freed->SetNextBlock(kNoBlock);
        freed->EndUpdate();
    }
    if (header.FirstDataBlock() == unknown && follower != kNoBlock) {
        header.BeginUpdate();
        header.SetFirstDataBlock(follower);
        header.EndUpdate();
    }
    if (header.LastDataBlock() == unknown && predecessor != kNoBlock) {
        header.BeginUpdate();
        header.SetLastDataBlock(predecessor);
        header.EndUpdate();
    }
}

}  // namespace vantrel::repair
