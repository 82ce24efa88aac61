#pragma once

// Archives made byte by byte, as the archive tests and the fixture tool want them stored
// (any block compression, info placement or lying size): LZ4 by liblz4, LZMA by the LZMA
// SDK's encoder (link quarn_lzma_encoder). A user may define
// QUARN_ARCHIVE_BYTES_CHECK(condition) to report a failed compression; by default it is
// not checked.

#include <lz4.h>
#include <lz4hc.h>

extern "C" {
#include <lzma/LzmaEnc.h>
}

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef QUARN_ARCHIVE_BYTES_CHECK
#define QUARN_ARCHIVE_BYTES_CHECK(condition) ((void)(condition))
#endif

namespace archive_test
{
inline void* EncoderAlloc(void*, size_t size)
{
    return malloc(size);
}
inline void EncoderFree(void*, void* address)
{
    free(address);
}

// An LZMA stream as archives store it: 5 property bytes, then the data.
inline std::string LzmaCompress(const std::string& data, bool endMark = false)
{
    ISzAlloc alloc = {EncoderAlloc, EncoderFree};
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 5;
    props.dictSize = 1 << 20;
    props.writeEndMark = endMark ? 1 : 0;
    std::vector<unsigned char> out(data.size() + data.size() / 2 + 1024);
    SizeT outSize = out.size();
    unsigned char properties[5];
    SizeT propertiesSize = 5;
    const SRes result = LzmaEncode(out.data(), &outSize, reinterpret_cast<const unsigned char*>(data.data()), data.size(), &props,
        properties, &propertiesSize, endMark ? 1 : 0, nullptr, &alloc, &alloc);
    QUARN_ARCHIVE_BYTES_CHECK(result == SZ_OK);
    return std::string(reinterpret_cast<char*>(properties), 5) + std::string(reinterpret_cast<char*>(out.data()), outSize);
}

inline std::string Lz4Compress(const std::string& data, bool high = false)
{
    std::string out(LZ4_compressBound(int(data.size())), '\0');
    const int size = high ? LZ4_compress_HC(data.data(), out.data(), int(data.size()), int(out.size()), 9)
                          : LZ4_compress_default(data.data(), out.data(), int(data.size()), int(out.size()));
    QUARN_ARCHIVE_BYTES_CHECK(size > 0);
    out.resize(size);
    return out;
}

inline void U16(std::string& out, uint16_t value)
{
    out.push_back(char(value >> 8));
    out.push_back(char(value));
}
inline void U32(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char(value >> shift));
}
inline void U64(std::string& out, uint64_t value)
{
    U32(out, uint32_t(value >> 32));
    U32(out, uint32_t(value));
}
inline void Str(std::string& out, const std::string& text)
{
    out += text;
    out.push_back('\0');
}

struct Block
{
    std::string stored;
    uint32_t uncompressed;
    uint16_t flags;
    // The stored size the table states when not 0 (a lying table).
    uint32_t statedStored = 0;
};

struct Node
{
    uint64_t offset;
    uint64_t size;
    uint32_t flags;
    std::string path;
};

// Blocks of data as the tests want them stored.
inline Block RawBlock(const std::string& data, bool streamed = false)
{
    return {data, uint32_t(data.size()), uint16_t(streamed ? 0x40 : 0)};
}
inline Block Lz4Block(const std::string& data, bool high = false)
{
    return {Lz4Compress(data, high), uint32_t(data.size()), uint16_t(high ? 3 : 2)};
}
inline Block LzmaBlock(const std::string& data, bool streamed)
{
    return {LzmaCompress(data), uint32_t(data.size()), uint16_t(1 | (streamed ? 0x40 : 0))};
}

// A "QuarnFS" archive made by hand, with any info compression the test asks for.
struct ArchiveBytes
{
    std::vector<Block> blocks;
    std::vector<Node> nodes;
    bool infoAtEnd = false;
    bool withDirectory = true;
    int infoCompression = 0;
    uint32_t version = 6;
    std::string signature = "QuarnFS";
    // The total size the header states when not 0.
    uint64_t statedTotal = 0;

    std::string Info() const
    {
        std::string info(16, '\0');
        U32(info, uint32_t(blocks.size()));
        for (const Block& block : blocks)
        {
            U32(info, block.uncompressed);
            U32(info, block.statedStored != 0 ? block.statedStored : uint32_t(block.stored.size()));
            U16(info, block.flags);
        }
        if (withDirectory)
        {
            U32(info, uint32_t(nodes.size()));
            for (const Node& node : nodes)
            {
                U64(info, node.offset);
                U64(info, node.size);
                U32(info, node.flags);
                Str(info, node.path);
            }
        }
        return info;
    }

    std::string Build() const
    {
        const std::string info = Info();
        std::string storedInfo = info;
        if (infoCompression == 2)
            storedInfo = Lz4Compress(info);
        else if (infoCompression == 1)
            storedInfo = LzmaCompress(info);
        std::string data;
        for (const Block& block : blocks)
            data += block.stored;
        std::string header;
        Str(header, signature);
        U32(header, version);
        Str(header, "5.x.x");
        Str(header, "1.8.3k2");
        const uint64_t headerSize = header.size() + 8 + 12;
        U64(header, statedTotal != 0 ? statedTotal : headerSize + storedInfo.size() + data.size());
        U32(header, uint32_t(storedInfo.size()));
        U32(header, uint32_t(info.size()));
        U32(header, uint32_t(infoCompression) | (withDirectory ? 0x40 : 0) | (infoAtEnd ? 0x80 : 0));
        return infoAtEnd ? header + data + storedInfo : header + storedInfo + data;
    }
};
} // namespace archive_test
