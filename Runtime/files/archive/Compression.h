#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>

// Compression type numbers, shared by archive blocks, the archive info and every
// other user of compressed data. Type 3 is LZ4 data made by the high-compression
// encoder: the block format is that of type 2 and it is decoded the same way.
enum CompressionType : int32_t
{
    kCompressionNone = 0,
    kCompressionLzma = 1,
    kCompressionLz4 = 2,
    kCompressionLz4HC = 3,
};

// Compresses memory blocks of one format. The objects hold no state of their own, so
// one may be shared by threads; a stream state belongs to one stream and one thread
// at a time. Failures return false and promise no partial result.
class Compressor
{
public:
    virtual ~Compressor() {}
    virtual int32_t GetCompressionType() = 0;
    // Worst-case output size for a source of the given size.
    virtual int64_t GetCompressBound(int32_t sourceSize) = 0;
    // destinationSize: the capacity on entry, the produced size on return.
    virtual bool CompressMemory(const void* source, uint64_t sourceSize, void* destination, uint64_t* destinationSize, int32_t level) = 0;
    virtual bool CreateStreamState(void** state, int32_t level) = 0;
    virtual void DestroyStreamState(void* state) = 0;
    // Sizes in as available/capacity, out as consumed/produced.
    virtual bool CompressStream(void* state, const void* source, uint64_t* sourceSize, void* destination, uint64_t* destinationSize, bool finish) = 0;
};

// Decompresses data of one format, whole or as a stream continued call by call.
class Decompressor
{
public:
    virtual ~Decompressor() {}
    virtual int32_t GetCompressionType() = 0;
    // sourceSize: available in, consumed out; destinationSize: capacity in, produced out.
    virtual bool DecompressMemory(const void* source, uint64_t* sourceSize, void* destination, uint64_t* destinationSize) = 0;
    // Creates a state in *state when it is null, else resets the existing one.
    virtual bool CreateStreamState(void** state) = 0;
    virtual void DestroyStreamState(void* state) = 0;
    // Continues a stream; sizes as for DecompressMemory. With finish the stream must
    // end within this output.
    virtual bool DecompressStream(void* state, const void* source, uint64_t* sourceSize, void* destination, uint64_t* destinationSize, bool finish) = 0;
};

// LZ4 block compression; no stream form.
class Lz4Compressor : public Compressor
{
public:
    int32_t GetCompressionType() override { return kCompressionLz4; }
    int64_t GetCompressBound(int32_t sourceSize) override;
    // The level is ignored (the default acceleration is used).
    bool CompressMemory(const void* source, uint64_t sourceSize, void* destination, uint64_t* destinationSize, int32_t level) override;
    bool CreateStreamState(void** state, int32_t level) override;
    void DestroyStreamState(void* state) override;
    bool CompressStream(void* state, const void* source, uint64_t* sourceSize, void* destination, uint64_t* destinationSize, bool finish) override;
};

// Bounded LZ4 block decompression (types 2 and 3); no stream form.
class Lz4Decompressor : public Decompressor
{
public:
    int32_t GetCompressionType() override { return kCompressionLz4; }
    // The source size is left unchanged.
    bool DecompressMemory(const void* source, uint64_t* sourceSize, void* destination, uint64_t* destinationSize) override;
    bool CreateStreamState(void** state) override;
    void DestroyStreamState(void* state) override;
    bool DecompressStream(void* state, const void* source, uint64_t* sourceSize, void* destination, uint64_t* destinationSize, bool finish) override;
};

// LZMA streams as the archives store them: 5 property bytes, then the compressed
// data without a size field.
class LzmaDecompressor : public Decompressor
{
public:
    int32_t GetCompressionType() override { return kCompressionLzma; }
    // The consumed size includes the 5 property bytes.
    bool DecompressMemory(const void* source, uint64_t* sourceSize, void* destination, uint64_t* destinationSize) override;
    bool CreateStreamState(void** state) override;
    void DestroyStreamState(void* state) override;
    // The first call of a stream needs at least the 5 property bytes.
    bool DecompressStream(void* state, const void* source, uint64_t* sourceSize, void* destination, uint64_t* destinationSize, bool finish) override;
};

// Type 0 gives null silently; type 2 an Lz4Compressor; any other type logs
// "Compressing this format (<type>) is not supported on this platform." and gives
// null. The owner deletes the object with DestroyCompressor under the same label.
Compressor* CreateCompressor(int32_t type, MemoryLabel label);
// Type 0 gives null silently; 1 an LzmaDecompressor; 2 and 3 an Lz4Decompressor; any
// other logs "Decompressing this format (<type>) is not supported on this platform."
Decompressor* CreateDecompressor(int32_t type, MemoryLabel label);
void DestroyCompressor(Compressor* compressor, MemoryLabel label);
void DestroyDecompressor(Decompressor* decompressor, MemoryLabel label);
