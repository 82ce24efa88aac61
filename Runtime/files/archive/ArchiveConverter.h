#pragma once

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/archive/ArchiveFormat.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class ArchiveConverter;
class ArchiveFileReader;
class ArchiveFileWriter;
class StreamingMemoryFileData;

// What the owner of a conversion hears. Either returning false fails the conversion.
class ArchiveConverterCallbacks
{
public:
    virtual ~ArchiveConverterCallbacks() {}
    // Once, when the source header has been parsed; the owner normally calls
    // ArchiveConverter::Init from here.
    virtual bool OnHeaderRead(ArchiveConverter* converter, ArchiveFileReader* reader) = 0;
    // Once, when the source directory is known.
    virtual bool OnDirectoryRead(ArchiveConverter* converter, ArchiveFileReader* reader) = 0;
};

// Stores an archive that arrives as a byte stream (a bundle being downloaded): the
// bytes go into a pipe, an archive reader reads the pipe as the bytes come in, and
// the archive is copied unchanged when its blocks already have the wanted
// compression, otherwise re-written through an archive writer.
//
// Threaded, the conversion runs on a worker thread of its own while Write only
// appends (waiting when the bounded pipe is full); otherwise each Write runs the
// conversion as far as the bytes allow. The owner's thread constructs, writes,
// finishes and destroys the converter; the destructor wakes and joins the worker.
class ArchiveConverter
{
public:
    ArchiveConverter(ArchiveConverterCallbacks* callbacks, bool threaded);
    ~ArchiveConverter();
    ArchiveConverter(const ArchiveConverter&) = delete;
    ArchiveConverter& operator=(const ArchiveConverter&) = delete;

    // Appends downloaded bytes: negative when the conversion has failed; otherwise
    // (unthreaded) the result of the conversion step: 0 done, 1 more input needed.
    int32_t Write(const void* data, uint64_t size);
    // Chooses the copy or the re-compression into the destination; false when an
    // output exists already, no source header is known yet, or the output cannot be
    // made.
    bool Init(const char* destinationPath, int32_t compression, uint32_t chunkSize);
    // After the last Write: completes the output; crc as ArchiveFileWriter::Finish
    // (0 for a copy).
    bool Finish(uint32_t* crc);

    const ArchiveNodeList* GetNodes() const;
    uint64_t GetSourceSize() const;
    uint64_t EstimateOutputSize() const;
    float GetProgress() const;
    void SetThreadPriority(int32_t priority);
    bool IsHeaderRead() const { return m_HeaderRead; }
    const dynamic_array<ArchiveBlock>* GetSourceBlocks() const;
    uint64_t GetProcessedPosition() const { return __atomic_load_n(&m_Processed, __ATOMIC_ACQUIRE); }
    bool IsThreadRunning() const { return m_Thread.IsRunning(); }

private:
    static void* WorkerEntry(void* userData);
    // 0 all data through, 1 more input needed, -1 failure.
    int32_t ProcessStep();
    int32_t ReadSourceHeaderPrefix();
    void ReleaseInputBefore(uint64_t position);
    uint64_t Readable() const;

    ArchiveConverterCallbacks* m_Callbacks;
    StreamingMemoryFileData* m_Pipe;
    uint64_t m_BytesWritten;
    uint64_t m_BytesReleased;
    FileAccessor* m_PipeFile;
    ArchiveFileReader* m_Reader;
    uint64_t m_BytesNeeded;
    uint64_t m_Processed;
    uint64_t m_End;
    bool m_HeaderRead;
    bool m_DirectoryReported;
    FileAccessor* m_OutputFile;
    ArchiveFileWriter* m_Writer;
    dynamic_array<uint8_t> m_Transfer;
    uint32_t m_ChunkSize;
    Thread m_Thread;
    bool m_Threaded;
    bool m_Failed;
};
