#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstddef>

// Storage seen as a sequence of equally sized blocks that a CachedReader locks one at
// a time. A cache is used by one thread at a time and never owned by its readers.
class CacheReaderBase
{
public:
    virtual ~CacheReaderBase() = default;

    // Copies size bytes from the absolute position into data without the block
    // buffers. False when not every byte could be read; the missing bytes are zero.
    virtual bool ReadDirect(void* data, size_t position, size_t size) = 0;
    // Makes a block addressable: its first byte and one past its last valid byte (an
    // empty range for a block at or past the end). False when the block could not be
    // read in full; its range then holds zero bytes where the data is missing.
    virtual bool LockBlock(int block, char** start, char** end) = 0;
    virtual void UnlockBlock(int block) = 0;
    virtual size_t GetBlockSize() const = 0;
    // A name for messages.
    virtual EngineString GetPathName() const = 0;
    virtual size_t GetLength() const = 0;
    // The whole content where it lies contiguously in memory; the base logs
    // "GetAddressOfMemory called on CacheReaderBase which does not support it" and
    // returns null.
    virtual void* GetAddressOfMemory();
};

// Storage that a CachedWriter fills block by block.
class CacheWriterBase
{
public:
    virtual ~CacheWriterBase() = default;

    // Called once at the end with the number of bytes written; the cache trims itself.
    virtual bool FinishWriting(size_t size) = 0;
    // Reserved query; 0 in every cache of the engine.
    virtual int GetReservedValue() { return 0; }
    virtual void LockBlock(int block, char** start, char** end) = 0;
    virtual void UnlockBlock(int block) = 0;
    virtual size_t GetBlockSize() const = 0;
    virtual EngineString GetPathName() const = 0;
    // The base logs "GetAddressOfMemory called on CacheWriterBase which does not
    // support it" and returns null.
    virtual void* GetAddressOfMemory();
};

// Copies a byte range through the cache's lock and unlock operations. False when a
// block could not be read in full (the missing bytes are zero).
bool ReadThroughCache(CacheReaderBase& cache, void* data, size_t position, size_t size);
