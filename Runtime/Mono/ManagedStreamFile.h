#pragma once

#include "Runtime/files/FileObject.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/ManagedReference.h"

#include <cstdint>

class FileEntry;
struct MonoDomain;

// A managed stream object (an instance of a System.IO.Stream class handed over by a
// script) read as a file: read-only, in chunks of the buffer size into one managed byte
// array it owns, through the core assembly's ManagedStreamHelpers methods
// "ManagedStreamRead", "ManagedStreamSeek" and "ManagedStreamLength". Every call into
// managed code attaches the calling thread to the file's domain for its duration, so
// any thread may read; one thread at a time. Failures are logged ("ManagedStreamFile:
// ...") or, for managed exceptions, logged with their trace; reads report what they got.
class ManagedStreamFile : public FileObject
{
public:
    static constexpr uint32_t kDefaultBufferSize = 32768;

    // The stream reference (taken over) keeps the stream alive; a buffer size of 0 is
    // the default.
    ManagedStreamFile(ManagedObjectPtr stream, ManagedReference streamReference, MonoDomain* domain, uint32_t bufferSize);
    ~ManagedStreamFile() override;

    bool IsOpen() override;
    bool Close() override;
    bool ReadAt(uint64_t position, uint64_t size, void* destination, uint64_t* count) override;
    bool Read(uint64_t size, void* destination, uint64_t* count) override;
    bool WriteAt(uint64_t, uint64_t, const void*, uint64_t*) override { return false; }
    bool Write(uint64_t, const void*, uint64_t*) override { return false; }
    // Never calls the stream, but for the length that origin 3 needs; a negative target
    // is 0.
    bool Seek(int64_t offset, int32_t origin) override;
    uint64_t Position() override { return m_Position; }
    bool Truncate(uint64_t) override { return false; }
    // Asked once and kept (a length of 0 is asked again).
    uint64_t Size() override;
    bool IsDirectAccess() override { return false; }

    uint32_t GetBufferSize() const { return m_BufferSize; }

private:
    bool EnsureReadBuffer();
    // The buffer's first byte holding got bytes, or null.
    const uint8_t* ReadChunk(int32_t count, int32_t& got);
    bool StreamSeek(uint64_t position, int32_t origin, uint64_t& newPosition);
    uint64_t StreamLength();

    ManagedObjectPtr m_Stream;
    ManagedReference m_StreamReference;
    ManagedObjectPtr m_ReadBuffer = nullptr;
    ManagedReference m_ReadBufferReference;
    uint32_t m_BufferSize;
    const uint8_t* m_BufferedData = nullptr;
    uint64_t m_BufferStart = 0;
    uint64_t m_BufferedCount = 0;
    uint64_t m_Position = 0;
    uint64_t m_StreamPosition = 0;
    uint64_t m_CachedSize = 0;
    MonoDomain* m_Domain;
};

// Makes out an entry over a new ManagedStreamFile (allocated with the label, owned by
// the entry).
void CreateManagedStreamFileEntry(FileEntry& out, MemoryLabel label, ManagedObjectPtr stream, MonoDomain* domain, uint32_t bufferSize,
    ManagedReference streamReference);
