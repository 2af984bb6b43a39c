// Hands out blocks for a table's structures and takes them back: the table reuses blocks from
// its free block chain before it grows the file.
#pragma once

#include "Pager.h"

namespace vantrel::storage {

class BlockAllocator {
public:
    virtual ~BlockAllocator() = default;
    // A block for the caller to fill (its old bytes are undefined), already writable.
    virtual Page Allocate() = 0;
    // Puts the block on the free block chain.
    virtual void Free(BlockNumber block) = 0;
};

}  // namespace vantrel::storage
