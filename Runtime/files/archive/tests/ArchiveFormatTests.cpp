#include "Runtime/files/archive/ArchiveFormat.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileObject.h"
#include "Runtime/files/FileSystemTypes.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string BlockTable(uint32_t declared, uint32_t present)
{
    std::string table(16, 'h');
    for (int shift = 24; shift >= 0; shift -= 8)
        table.push_back(char(declared >> shift));
    for (uint32_t i = 0; i < present; ++i)
    {
        const unsigned char record[10] = {0, 0, 1, 0, 0, 0, 0, uint8_t(0x10 + i), 0, 3};
        table.append(reinterpret_cast<const char*>(record), 10);
    }
    return table;
}

int32_t ReadTable(const std::string& table, ArchiveBlocksInfo& header)
{
    FileEntry entry;
    std::string copy = table;
    CreateMemoryFileEntry(entry, kMemFile, kFileRead, copy.data(), copy.size(), false);
    FileAccessor file;
    file.Open(entry, kFileRead, 0);
    return ReadArchiveBlockTable(file, header);
}
} // namespace

TEST(ArchiveBlockTable, ReadsBigEndianRecordsAndReportsShortTables)
{
    ArchiveBlocksInfo header;
    EXPECT_EQ(0, ReadTable(BlockTable(2, 2), header));
    ASSERT_EQ(2u, header.m_Blocks.size());
    EXPECT_EQ('h', header.m_Head[15]);
    EXPECT_EQ(256u, header.m_Blocks[1].m_UncompressedSize);
    EXPECT_EQ(0x11u, header.m_Blocks[1].m_CompressedSize);
    EXPECT_EQ(3u, header.m_Blocks[1].m_Flags);

    ArchiveBlocksInfo empty;
    EXPECT_EQ(0, ReadTable(BlockTable(0, 0), empty));
    EXPECT_TRUE(empty.m_Blocks.empty());

    ArchiveBlocksInfo shortTable;
    EXPECT_EQ(1, ReadTable(BlockTable(3, 2), shortTable));
    ASSERT_GE(shortTable.m_Blocks.size(), 2u);
    EXPECT_EQ(0x10u, shortTable.m_Blocks[0].m_CompressedSize);
    EXPECT_EQ(0x11u, shortTable.m_Blocks[1].m_CompressedSize);

    // A damaged count does not reserve records the file cannot hold.
    ArchiveBlocksInfo damaged;
    EXPECT_EQ(1, ReadTable(BlockTable(0xFFFFFFFFu, 1), damaged));
    EXPECT_EQ(1u, damaged.m_Blocks.size());
    EXPECT_EQ(1, ReadTable(std::string(10, 'h'), damaged));
}
