/*
 * Decodes an archive's block table field by field from a file accessor, moving its position
 * forward. Small helpers treat a short read as failure and assemble big-endian numbers byte by
 * byte, so the result doesn't depend on the machine's byte order.
 */
#include "Runtime/files/ArchiveBlockTable.h"

#include "Runtime/files/FileAccessor.h"

namespace
{
bool ReadExactly(FileAccessor& file, void* destination, uint64_t size)
{
    uint64_t read = 0;
    return file.Read(size, destination, &read) && read == size;
}

bool ReadBigEndian32(FileAccessor& file, uint32_t& value)
{
    uint8_t bytes[4];
    if (!ReadExactly(file, bytes, 4))
        return false;
    // The bytes 00 01 02 03 give 0x00010203, which is 66051.
    value = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
    return true;
}

bool ReadBigEndian16(FileAccessor& file, uint16_t& value)
{
    uint8_t bytes[2];
    if (!ReadExactly(file, bytes, 2))
        return false;
    value = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    return true;
}
} // namespace

int32_t ReadArchiveBlockTable(FileAccessor& file, ArchiveHeader& header)
{
    if (!ReadExactly(file, header.m_Head, sizeof(header.m_Head)))
        return 1;
    uint32_t count = 0;
    if (!ReadBigEndian32(file, count))
        return 1;
    // A damaged count must not reserve more records than the rest of the file can
    // hold: the table is cut to the whole records present and reported short.
    const uint64_t size = file.Size();
    const uint64_t position = file.Position();
    // A record takes 4 + 4 + 2 = 10 bytes in the file, less than the padded struct, hence the
    // reading by field. With 25 bytes left and a count of 5, two records are read and the result
    // is 1.
    const uint64_t present = size > position ? (size - position) / 10 : 0;
    const bool truncated = count > present;
    header.m_Blocks.resize_initialized(truncated ? static_cast<size_t>(present) : count);
    for (ArchiveBlockInfo& block : header.m_Blocks)
    {
        if (!ReadBigEndian32(file, block.m_UncompressedSize) || !ReadBigEndian32(file, block.m_CompressedSize) ||
            !ReadBigEndian16(file, block.m_Flags))
            return 1;
    }
    return truncated ? 1 : 0;
}
