/*
 * Wraps the LZ4 and LZMA libraries behind the common compressor and decompressor interfaces, with
 * factories that pick a wrapper by type number. The wrappers keep no fields, so everything a
 * stream must remember between calls sits in the state that the LZMA wrapper allocates. A stream
 * runs from CreateStreamState through repeated DecompressStream calls to DestroyStreamState, and
 * calling CreateStreamState again on the same state starts a new stream. LZ4 works on whole blocks
 * only, so its stream methods refuse.
 */
#include "Runtime/files/archive/Compression.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <lz4.h>

extern "C" {
#include <lzma/LzmaDec.h>
}

#include <cstring>

namespace
{
constexpr unsigned kLzmaPropertiesSize = LZMA_PROPS_SIZE;

// The decoder's tables live under File, as every other part of an archive read.
void* LzmaAlloc(void*, size_t size)
{
    return MallocWithLabel(size, 16, kMemFile);
}

// The LZMA library also passes pointers it never allocated, hence the null test. The label has to
// match the one in LzmaAlloc.
void LzmaFree(void*, void* address)
{
    if (address != nullptr)
        FreeWithLabel(address, kMemFile);
}

ISzAlloc s_LzmaAllocator = {LzmaAlloc, LzmaFree};

struct LzmaStreamState
{
    CLzmaDec m_Decoder;
    // True exactly while m_Decoder owns allocated tables and a dictionary, so it also decides
    // whether LzmaDec_Free is due.
    bool m_PropertiesRead;
};

template<typename T>
T* NewWrapper(MemoryLabel label)
{
    return new (NewWithLabel(sizeof(T), label, 16, "", __LINE__)) T();
}
} // namespace

int64_t Lz4Compressor::GetCompressBound(int32_t sourceSize)
{
    // For example, 1000 bytes give 1000 + 1000/255 + 16 = 1019. LZ4 answers 0 for a size it can't
    // compress.
    return LZ4_compressBound(sourceSize);
}

bool Lz4Compressor::CompressMemory(const void* source, uint64_t sourceSize, void* destination, uint64_t* destinationSize, int32_t)
{
    // LZ4 takes int sizes, so larger values are refused before the casts below could turn them
    // negative. This early exit leaves *destinationSize at the capacity, whereas a failed
    // compression sets it to 0.
    if (sourceSize >= 0x7FFFFFFF || *destinationSize >= 0x7FFFFFFF)
        return false;
    const int produced = LZ4_compress_default(static_cast<const char*>(source), static_cast<char*>(destination),
        static_cast<int>(sourceSize), static_cast<int>(*destinationSize));
    *destinationSize = produced > 0 ? static_cast<uint64_t>(produced) : 0;
    return produced > 0;
}

bool Lz4Compressor::CreateStreamState(void**, int32_t)
{
    return false;
}

void Lz4Compressor::DestroyStreamState(void*)
{
}

bool Lz4Compressor::CompressStream(void*, const void*, uint64_t*, void*, uint64_t*, bool)
{
    return false;
}

bool Lz4Decompressor::DecompressMemory(const void* source, uint64_t* sourceSize, void* destination, uint64_t* destinationSize)
{
    if (*sourceSize >= 0x7FFFFFFF || *destinationSize > 0x7FFFFFFE)
        return false;
    const int produced = LZ4_decompress_safe(static_cast<const char*>(source), static_cast<char*>(destination),
        static_cast<int>(*sourceSize), static_cast<int>(*destinationSize));
    *destinationSize = produced > 0 ? static_cast<uint64_t>(produced) : 0;
    // LZ4 returns a negative number for malformed data or a destination that is too small. A block
    // that decodes to zero bytes also counts as a failure here.
    return produced > 0;
}

bool Lz4Decompressor::CreateStreamState(void**)
{
    return false;
}

void Lz4Decompressor::DestroyStreamState(void*)
{
}

bool Lz4Decompressor::DecompressStream(void*, const void*, uint64_t*, void*, uint64_t*, bool)
{
    return false;
}

bool LzmaDecompressor::DecompressMemory(const void* source, uint64_t* sourceSize, void* destination, uint64_t* destinationSize)
{
    if (*sourceSize < kLzmaPropertiesSize)
        return false;
    const Byte* bytes = static_cast<const Byte*>(source);
    // The decoder sees only what follows the properties: of 105 source bytes it is offered 100,
    // and if it uses 90 the caller gets 95 back.
    SizeT consumed = static_cast<SizeT>(*sourceSize - kLzmaPropertiesSize);
    SizeT produced = static_cast<SizeT>(*destinationSize);
    ELzmaStatus status;
    // The destination itself serves as the dictionary, so only the probability tables are
    // allocated. Input that ends too early is an error here, while DecompressStream accepts it and
    // waits for more.
    const SRes result = LzmaDecode(static_cast<Byte*>(destination), &produced, bytes + kLzmaPropertiesSize, &consumed, bytes,
        kLzmaPropertiesSize, LZMA_FINISH_ANY, &status, &s_LzmaAllocator);
    if (result != SZ_OK)
        return false;
    *sourceSize = consumed + kLzmaPropertiesSize;
    *destinationSize = produced;
    return true;
}

bool LzmaDecompressor::CreateStreamState(void** state)
{
    LzmaStreamState* stream = static_cast<LzmaStreamState*>(*state);
    if (stream == nullptr)
    {
        stream = static_cast<LzmaStreamState*>(MallocWithLabel(sizeof(LzmaStreamState), 16, kMemFile));
        if (stream == nullptr)
            return false;
        *state = stream;
    }
    else if (stream->m_PropertiesRead)
    {
        // The tables must be released before the memset below wipes the only pointers to them.
        LzmaDec_Free(&stream->m_Decoder, &s_LzmaAllocator);
    }
    // Clearing the flag makes the next DecompressStream call expect property bytes again.
    memset(stream, 0, sizeof(LzmaStreamState));
    LzmaDec_Construct(&stream->m_Decoder);
    return true;
}

void LzmaDecompressor::DestroyStreamState(void* state)
{
    LzmaStreamState* stream = static_cast<LzmaStreamState*>(state);
    if (stream == nullptr)
        return;
    if (stream->m_PropertiesRead)
        LzmaDec_Free(&stream->m_Decoder, &s_LzmaAllocator);
    // The state always comes from kMemFile, whatever label the decompressor object was created
    // with.
    FreeWithLabel(stream, kMemFile);
}

bool LzmaDecompressor::DecompressStream(void* state, const void* source, uint64_t* sourceSize, void* destination, uint64_t* destinationSize, bool finish)
{
    LzmaStreamState* stream = static_cast<LzmaStreamState*>(state);
    if (stream == nullptr)
        return false;
    const Byte* input = static_cast<const Byte*>(source);
    uint64_t available = *sourceSize;
    uint64_t consumed = 0;
    if (!stream->m_PropertiesRead)
    {
        if (available < kLzmaPropertiesSize)
            return false;
        // The dictionary size comes from the property bytes, so this allocation grows with what
        // the stream asks for. On failure the flag stays false and the next call must supply the
        // properties again.
        if (LzmaDec_Allocate(&stream->m_Decoder, input, kLzmaPropertiesSize, &s_LzmaAllocator) != SZ_OK)
            return false;
        LzmaDec_Init(&stream->m_Decoder);
        stream->m_PropertiesRead = true;
        consumed = kLzmaPropertiesSize;
    }
    const uint64_t capacity = *destinationSize;
    uint64_t produced = 0;
    while (produced < capacity)
    {
        SizeT inSize = static_cast<SizeT>(available - consumed);
        SizeT outSize = static_cast<SizeT>(capacity - produced);
        ELzmaStatus status;
        // The finish mode applies to the end of the remaining output, so a caller passing finish
        // must give a capacity that matches what is left of the stream.
        const SRes result = LzmaDec_DecodeToBuf(&stream->m_Decoder, static_cast<Byte*>(destination) + produced, &outSize,
            input + consumed, &inSize, finish ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
        // Both caller sizes keep their input values on this path, although the decoder may have
        // advanced; reset the state before using it again.
        if (result != SZ_OK)
            return false;
        consumed += inSize;
        produced += outSize;
        // Running out of input is a success with partial output. A first call with just the 5
        // property bytes returns true with 5 consumed and 0 produced.
        if (status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_NEEDS_MORE_INPUT)
            break;
        if (inSize == 0 && outSize == 0)
            break;
    }
    *sourceSize = consumed;
    *destinationSize = produced;
    return true;
}

Compressor* CreateCompressor(int32_t type, MemoryLabel label)
{
    switch (type)
    {
        case kCompressionNone: return nullptr;
        case kCompressionLz4: return NewWrapper<Lz4Compressor>(label);
        default:
            LogMessage(FormatString("Compressing this format (%d) is not supported on this platform.", type).c_str(), 0, "", __LINE__, 0x1);
            return nullptr;
    }
}

Decompressor* CreateDecompressor(int32_t type, MemoryLabel label)
{
    switch (type)
    {
        case kCompressionNone: return nullptr;
        case kCompressionLzma: return NewWrapper<LzmaDecompressor>(label);
        case kCompressionLz4:
        // Both types share one wrapper, so an object made for type 3 reports type 2 from
        // GetCompressionType.
        case kCompressionLz4HC: return NewWrapper<Lz4Decompressor>(label);
        default:
            LogMessage(FormatString("Decompressing this format (%d) is not supported on this platform.", type).c_str(), 0, "", __LINE__, 0x1);
            return nullptr;
    }
}

void DestroyCompressor(Compressor* compressor, MemoryLabel label)
{
    QuarnDelete(compressor, label);
}

void DestroyDecompressor(Decompressor* decompressor, MemoryLabel label)
{
    QuarnDelete(decompressor, label);
}
