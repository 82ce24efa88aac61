#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class EngineString;

// Collects text of unknown final length without ever moving what was written: the
// text lives in a list of fixed-size chunks, only the last one is written, and a full
// chunk is followed by a new one instead of being reallocated. ToString copies the
// whole text once into an EngineString. Chunks are not NUL-terminated.
//
// Direct writers fill the chunks themselves through GetWriteRange:
//     char* end = nullptr;
//     char* out = builder.GetWriteRange(end, true);
//     ... write while out < end; when out reaches end and bytes remain:
//     end = out; out = builder.GetWriteRange(end, true);    // commits, adds a chunk
//     ... when done: end = out; builder.GetWriteRange(end, false); // commits only
//
// Chunks, and the array that lists them, live under the builder's label. Allocation
// failure follows MallocWithLabel. Belongs to one thread at a time; no lock.
class StringBuilder
{
public:
    StringBuilder(size_t chunkSize, MemoryLabel label);
    ~StringBuilder();

    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;

    // A non-null end on entry is the position up to which the caller has written into
    // the last chunk, and becomes that chunk's used count. Returns the first free byte
    // of the last chunk and sets end to that chunk's end. A chunk is added first when
    // there is none, or when needSpace is set and the last chunk is full; with
    // needSpace clear the returned range may be empty.
    char* GetWriteRange(char*& end, bool needSpace);

    // A builder made with chunk size 0 can hold no text: Append then does nothing
    // rather than adding empty chunks without end.
    void Append(const char* characters, size_t length);
    // Decimal text of the number: "%i" for the signed types up to 32 bits, "%u" for
    // the unsigned ones, "%lli" and "%llu" for 64 bits, "%f" for float and double.
    void Append(int8_t value);
    void Append(int16_t value);
    void Append(int32_t value);
    void Append(uint8_t value);
    void Append(uint16_t value);
    void Append(uint32_t value);
    void Append(int64_t value);
    void Append(uint64_t value);
    void Append(float value);
    void Append(double value);

    // Characters written so far.
    size_t GetLength() const;
    // The whole text as one string under the builder's label.
    EngineString ToString() const;

private:
    struct Chunk
    {
        char* data;
        size_t used;
        size_t size;

        // A chunk of size 0 also counts as full.
        bool IsFull() const { return used == size; }
    };

    void AddChunk();
    void AppendText(const EngineString& text);

    size_t m_PreviousLength;
    size_t m_ChunkSize;
    dynamic_array<Chunk> m_Chunks;
};
