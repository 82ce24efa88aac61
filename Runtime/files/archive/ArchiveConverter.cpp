/*
 * Converts an archive while its bytes are still arriving, either by copying the file unchanged or
 * by unpacking it and packing it again. Write feeds a pipe, and ProcessStep drains it on the
 * caller's thread or on a worker started by Write. ProcessStep returns 0 when all data is
 * processed, 1 when more input is needed and -1 on failure. Once the header is parsed it calls
 * OnHeaderRead, and Init has to choose the output during the callbacks of that same step, or the
 * step fails. Finish processes the remaining input and closes the output.
 */
#include "Runtime/files/archive/ArchiveConverter.h"

#include "Runtime/files/FileObject.h"
#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/files/StreamingMemoryFileData.h"
#include "Runtime/files/archive/ArchiveFileReader.h"
#include "Runtime/files/archive/ArchiveFileWriter.h"
#include "Runtime/files/archive/Compression.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint64_t kCopyPiece = 65536;
constexpr uint64_t kSignatureBytes = 13;
} // namespace

ArchiveConverter::ArchiveConverter(ArchiveConverterCallbacks* callbacks, bool threaded)
    : m_Callbacks(callbacks), m_Pipe(nullptr), m_BytesWritten(0), m_BytesReleased(0), m_PipeFile(nullptr), m_Reader(nullptr), m_BytesNeeded(0),
      m_Processed(0), m_End(0), m_HeaderRead(false), m_DirectoryReported(false), m_OutputFile(nullptr), m_Writer(nullptr), m_Transfer(kMemFile),
      m_ChunkSize(0), m_Threaded(threaded), m_Failed(false)
{
    m_Pipe = QUARN_NEW(StreamingMemoryFileData, kMemFile)(kMemFile);
    // No limit until Init: nothing is given back while the header is being gathered, so a bounded
    // pipe could fill up with the writer waiting forever.
    m_Pipe->SetUnbounded(true);
    // Without a worker the same thread writes and reads, and a wait in the pipe would never end.
    m_Pipe->SetBlocking(threaded);
    FileEntry entry;
    CreateMemoryFileEntryForData(entry, kMemFile, kFileRead, m_Pipe, false);
    m_PipeFile = QUARN_NEW(FileAccessor, kMemFile)();
    m_PipeFile->Open(entry, kFileRead, 0);
    // The pipe file holds the only reference from here on.
    m_Pipe->Release();
}

ArchiveConverter::~ArchiveConverter()
{
    // A worker asleep in the pipe has to be woken before the join. The outputs and the reader are
    // used by that worker, so they are destroyed after it has ended.
    m_Pipe->SetBlocking(false);
    m_Thread.WaitForExit(true);
    QuarnDelete(m_OutputFile, kMemFile);
    m_OutputFile = nullptr;
    QuarnDelete(m_Writer, kMemFile);
    m_Writer = nullptr;
    if (m_Reader != nullptr)
    {
        m_Reader->ReleaseFile();
        m_Reader->Release();
        m_Reader = nullptr;
    }
    // Goes last because its reference keeps the pipe alive, and m_Pipe is a bare pointer.
    QuarnDelete(m_PipeFile, kMemFile);
    m_PipeFile = nullptr;
}

// Counts whole queued blocks. With the default block size an archive below 32768 bytes shows 0
// here until FinishWriting, so its header is first parsed by the ProcessStep call in Finish.
uint64_t ArchiveConverter::Readable() const
{
    return m_Pipe->Length();
}

// Positions only move forward. The pipe gives back whole blocks, so after a request for 70000 it
// has dropped 65536 bytes and still holds the rest, although m_BytesReleased says 70000.
void ArchiveConverter::ReleaseInputBefore(uint64_t position)
{
    if (position > m_BytesReleased)
    {
        m_Pipe->ReleaseConsumed(position);
        m_BytesReleased = position;
    }
}

// Without a worker the result is that of ProcessStep, so 1 is a normal answer asking for more
// input. With a worker, 0 means that the bytes were taken, and a failure shows up in a later call
// or in Finish.
int32_t ArchiveConverter::Write(const void* data, uint64_t size)
{
    const uint64_t taken = m_Pipe->WriteAt(m_BytesWritten, size, data);
    __atomic_add_fetch(&m_BytesWritten, taken, __ATOMIC_ACQ_REL);
    if (taken < size)
        return -1;
    if (!m_Threaded)
        return ProcessStep();
    if (__atomic_load_n(&m_Failed, __ATOMIC_ACQUIRE))
        return -1;
    // Starts the worker on the first write, and again if it had ended without failure.
    if (!m_Thread.IsRunning())
        m_Thread.Run(WorkerEntry, this, 0, -1);
    return 0;
}

void* ArchiveConverter::WorkerEntry(void* userData)
{
    ArchiveConverter* converter = static_cast<ArchiveConverter*>(userData);
    while (!converter->m_Thread.IsQuitSignaled())
    {
        const int32_t result = converter->ProcessStep();
        if (result == -1)
        {
            // The flag is set before the blocks are given back, so a Write that they allow to
            // complete finds it and returns -1.
            __atomic_store_n(&converter->m_Failed, true, __ATOMIC_RELEASE);
            // A writer waiting for room in the pipe must not wait for this thread.
            converter->m_Pipe->ReleaseConsumed(__atomic_load_n(&converter->m_BytesWritten, __ATOMIC_ACQUIRE) + StreamingMemoryFileData::kDefaultBlockSize);
            break;
        }
        if (result == 0)
            break;
        // More input is needed: wait until the pipe holds more (or stops blocking).
        uint8_t probe;
        // Length() is the first offset not yet readable, so this one-byte read sleeps until
        // another block is queued; the byte itself is not used.
        converter->m_Pipe->ReadAt(converter->Readable(), 1, &probe);
    }
    return nullptr;
}

// Parses the header into local objects just to learn how many bytes ArchiveFileReader needs; the
// reader later parses it again from offset 0. A result of 1 leaves m_BytesNeeded at 0, so the next
// step starts over.
int32_t ArchiveConverter::ReadSourceHeaderPrefix()
{
    FileEntry entry;
    CreateMemoryFileEntryForData(entry, kMemTempAlloc, kFileRead, m_Pipe, false);
    FileAccessor file;
    file.Open(entry, kFileRead, 0);
    ArchiveHeader header;
    ArchiveBlocksInfo blocks;
    // The longest signature with its zero byte fills the bytes already present.
    char prefix[kSignatureBytes];
    uint64_t read = 0;
    if (!file.Read(kSignatureBytes, prefix, &read) || read != kSignatureBytes)
        return 1;
    // No zero byte among the 13 means that this is no known signature. A signature of 7 characters
    // has its zero at index 7, and the fields are read from offset 8.
    const void* end = memchr(prefix, 0, kSignatureBytes);
    if (end == nullptr)
        return -1;
    header.m_Signature.assign(prefix, static_cast<const char*>(end) - prefix);
    if (!file.Seek(static_cast<int64_t>(header.m_Signature.size() + 1), kFileSeekBegin))
        return 1;
    int32_t result;
    if (header.IsLegacyWebOrRaw())
        result = ReadLegacyStreamHeader(file, header, blocks);
    else if (header.m_Signature.compare(kArchiveSignature) == 0)
        result = ReadArchiveHeaderFields(file, header);
    else
        return -1;
    if (result != 0)
        return result;
    m_BytesNeeded = header.GetBytesNeededForData();
    return 0;
}

int32_t ArchiveConverter::ProcessStep()
{
    if (m_Reader == nullptr)
    {
        if (m_BytesNeeded == 0 && Readable() >= kSignatureBytes)
        {
            const int32_t result = ReadSourceHeaderPrefix();
            if (result != 0)
                return result;
        }
        if (m_BytesNeeded == 0 || Readable() < m_BytesNeeded)
            return 1;
        ArchiveFileReader* reader = QUARN_NEW(ArchiveFileReader, kMemFile)(kMemFile);
        FileEntry entry;
        CreateMemoryFileEntryForData(entry, kMemFile, kFileRead, m_Pipe, false);
        const int32_t result = reader->ReadHeader(entry, 0, true);
        // The reader is kept only after a complete success; on 1 a new one is made at the next
        // step.
        if (result != 0)
        {
            reader->Release();
            return result;
        }
        // Set before the callback, because Init refuses to work without m_Reader and the getters
        // read from it.
        m_Reader = reader;
        __atomic_store_n(&m_End, reader->GetUncompressedDataSize(), __ATOMIC_RELEASE);
        __atomic_store_n(&m_Processed, 0, __ATOMIC_RELEASE);
        m_HeaderRead = true;
        if (!m_Callbacks->OnHeaderRead(this, m_Reader))
            return -1;
    }
    // The directory may become ready here or while data is read below; the flag makes sure it is
    // reported once.
    if (!m_DirectoryReported && m_Reader->IsDirectoryReady())
    {
        m_DirectoryReported = true;
        if (!m_Callbacks->OnDirectoryRead(this, m_Reader))
            return -1;
    }
    if (m_OutputFile != nullptr)
    {
        if (m_Transfer.size() < kCopyPiece)
            m_Transfer.resize_uninitialized(kCopyPiece);
        // Here m_Processed is an offset in the source file, starting at 0, so the header is copied
        // too. With m_End at 150000 the pieces are at most 65536, 65536 and 18928 bytes.
        while (m_Processed < m_End)
        {
            const uint64_t wanted = std::min(kCopyPiece, m_End - m_Processed);
            uint64_t read = 0;
            if (!m_PipeFile->ReadAt(m_Processed, wanted, m_Transfer.data(), &read))
            {
                // Nothing read at a position not yet given back means that the input has not
                // arrived; other failures are final.
                if (read == 0 && m_Processed >= m_BytesReleased)
                    return 1;
                return -1;
            }
            if (read == 0)
                return 1;
            uint64_t written = 0;
            if (!m_OutputFile->Write(read, m_Transfer.data(), &written) || written != read)
                return -1;
            __atomic_add_fetch(&m_Processed, read, __ATOMIC_ACQ_REL);
            ReleaseInputBefore(m_Processed);
        }
    }
    else if (m_Writer != nullptr)
    {
        if (m_Transfer.size() < m_ChunkSize)
            m_Transfer.resize_uninitialized(m_ChunkSize);
        while (m_Processed < m_End)
        {
            const uint64_t wanted = std::min<uint64_t>(m_ChunkSize, m_End - m_Processed);
            uint64_t read = 0;
            if (!m_Reader->ReadData(m_Processed, wanted, m_Transfer.data(), &read))
                return -1;
            if (read == 0)
                return 1;
            if (!m_Writer->AddData(m_Transfer.data(), read))
                return -1;
            __atomic_add_fetch(&m_Processed, read, __ATOMIC_ACQ_REL);
            // m_Processed counts unpacked bytes in this branch, while the pipe counts packed ones,
            // so the reader's file position decides what can be given back.
            ReleaseInputBefore(m_Reader->GetFilePosition());
            if (!m_DirectoryReported && m_Reader->IsDirectoryReady())
            {
                m_DirectoryReported = true;
                if (!m_Callbacks->OnDirectoryRead(this, m_Reader))
                    return -1;
            }
        }
    }
    else
    {
        // Neither output exists: the callbacks did not call Init, or it failed.
        return -1;
    }
    return 0;
}

bool ArchiveConverter::Init(const char* destinationPath, int32_t compression, uint32_t chunkSize)
{
    if (m_OutputFile != nullptr || m_Writer != nullptr || m_Reader == nullptr)
        return false;
    // A plain copy is chosen if all blocks already suit the request. Asking for LZ4 also accepts
    // LZ4HC, but no streamed block; for other types the compression has to match, and a streamed
    // block is accepted only uncompressed. One unsuitable block sends the whole archive through
    // the writer.
    bool copy = true;
    for (const ArchiveBlock& block : m_Reader->GetBlocks())
    {
        const int32_t type = block.GetCompression();
        if (compression == kCompressionLz4)
            copy = copy && !block.IsStreamed() && (type == kCompressionLz4 || type == kCompressionLz4HC);
        else
            copy = copy && type == compression && !(block.IsStreamed() && type != kCompressionNone);
    }
    if (copy)
    {
        FileAccessor* file = QUARN_NEW(FileAccessor, kMemFile)();
        if (!file->Open(destinationPath, kFileWrite, 0))
        {
            LogMessage(FormatString("Unable to open archive file for writing: '%s'", destinationPath).c_str(), 0, "", __LINE__, 0x1);
            QuarnDelete(file, kMemFile);
            return false;
        }
        m_OutputFile = file;
        // Replaces the unpacked size set by ProcessStep, since the copy loop counts bytes of the
        // source file.
        __atomic_store_n(&m_End, m_Reader->GetHeader().m_TotalSize, __ATOMIC_RELEASE);
    }
    else
    {
        m_ChunkSize = chunkSize;
        ArchiveFileWriter* writer = QUARN_NEW(ArchiveFileWriter, kMemFile)();
        const bool ok = writer->Open(destinationPath, false) &&
            (compression == kCompressionNone ? writer->BeginStreamedBlock(kCompressionNone, 1) : writer->BeginChunkedBlock(compression, 1, chunkSize));
        if (!ok)
        {
            QuarnDelete(writer, kMemFile);
            return false;
        }
        m_Writer = writer;
    }
    if (m_Threaded)
    {
        // From here on input is given back as it is processed, so the writer can be made to wait
        // for free blocks.
        m_Pipe->SetUnbounded(false);
        const uint32_t hint = m_Reader->GetBufferSizeHint();
        // Leaves room for what the reader holds at once: a chunk size of 131072 and a hint of
        // 65536 give 2 * 196608 = 393216 bytes, that is 12 blocks, plus 2.
        const uint32_t needed = 2 * std::max(chunkSize, 3 * hint);
        m_Pipe->RaiseBlockLimit(needed / uint32_t(StreamingMemoryFileData::kDefaultBlockSize) + 2);
    }
    return true;
}

bool ArchiveConverter::Finish(uint32_t* crc)
{
    // The order matters: the partly filled last block has to become readable, then the worker has
    // to be released from its wait, and only after the join may this thread run ProcessStep on the
    // same reader and output.
    m_Pipe->FinishWriting();
    m_Pipe->SetBlocking(false);
    m_Thread.WaitForExit(true);
    // The last step handles what the worker left over. A result of 1 now means that the input
    // ended too early and counts as failure.
    if (m_Failed || ProcessStep() != 0)
        return false;
    if (m_OutputFile != nullptr)
    {
        const bool closed = m_OutputFile->Close();
        QuarnDelete(m_OutputFile, kMemFile);
        m_OutputFile = nullptr;
        if (!closed)
        {
            LogMessage("Failed to close archive file after conversion", 0, "", __LINE__, 0x1);
            return false;
        }
        // The copy computes no checksum and reports 0.
        if (crc != nullptr)
            *crc = 0;
        return true;
    }
    if (m_Writer == nullptr || !m_Reader->IsDirectoryReady())
        return false;
    // Node offsets refer to the unpacked data, which was added in its original order, so they are
    // carried over unchanged.
    for (const ArchiveNode& node : m_Reader->GetNodes())
        m_Writer->AddNode(node.m_Path.c_str(), node.m_Flags, node.m_Offset, node.m_Size);
    return m_Writer->Finish(crc);
}

const ArchiveNodeList* ArchiveConverter::GetNodes() const
{
    return m_Reader != nullptr && m_Reader->IsDirectoryReady() ? &m_Reader->GetNodes() : nullptr;
}

uint64_t ArchiveConverter::GetSourceSize() const
{
    return m_HeaderRead ? m_Reader->GetHeader().m_TotalSize : 0;
}

// Leaves compression out of account: when the archive is packed again, m_End is the unpacked size.
uint64_t ArchiveConverter::EstimateOutputSize() const
{
    if (!m_HeaderRead)
        return 0;
    return m_End + m_Reader->GetHeader().GetHeaderSize() + GetBlockTableSize(m_Reader->GetBlocks().size()) + GetDirectorySize(m_Reader->GetNodes());
}

// Position and end share a unit in both modes, source bytes when copying and unpacked bytes
// otherwise: 65536 of 262144 gives 0.25. An end of 0 would divide by zero and is reported as 0.
float ArchiveConverter::GetProgress() const
{
    const uint64_t end = __atomic_load_n(&m_End, __ATOMIC_ACQUIRE);
    if (!m_HeaderRead || end == 0)
        return 0.0f;
    return float(GetProcessedPosition()) / float(end);
}

void ArchiveConverter::SetThreadPriority(int32_t priority)
{
    m_Thread.SetPriority(priority);
}

const dynamic_array<ArchiveBlock>* ArchiveConverter::GetSourceBlocks() const
{
    return m_HeaderRead ? &m_Reader->GetBlocks() : nullptr;
}
