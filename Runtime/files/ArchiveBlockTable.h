#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class FileAccessor;

// One block of an archive as its block table describes it. The low six bits of the
// flags name the block's compression.
struct ArchiveBlockInfo
{
    uint32_t m_UncompressedSize;
    uint32_t m_CompressedSize;
    uint16_t m_Flags;
};

// An archive's header as the block table gives it: 16 bytes kept as they are, then
// one record per block.
struct ArchiveHeader
{
    uint8_t m_Head[16] = {};
    dynamic_array<ArchiveBlockInfo> m_Blocks{kMemFile};
};

// Reads a block table (all numbers big-endian: 16 bytes, the block count, then 4 + 4
// + 2 bytes per block) from the accessor's position. 0 on success, 1 at the first
// short read (the blocks read so far stay filled).
int32_t ReadArchiveBlockTable(FileAccessor& file, ArchiveHeader& header);
