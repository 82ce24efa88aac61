/*
 * Writes the profiler's blocks to an output in order, with the descriptions they rely on ahead of
 * them. Thread blocks arrive through ReceiveBlock, while the stream's own messages gather in its
 * block and reach ReleaseBlock when committed. Both paths try the pending queue first and join its
 * end if it is not empty or the write fails. Markers created on other threads come in through a
 * callback and a list under a spin lock. ProfilerFileStream supplies the actual write and undoes
 * partial ones.
 */
#include "Runtime/profiler/ProfilerStream.h"

#include "Runtime/profiler/Profiler.h"
#include "Runtime/profiler/ProfilerDispatcher.h"
#include "Runtime/profiler/ProfilerMarkerRegistry.h"
#include "Runtime/profiler/internal/ProfilerSpinLock.h"
#include "Runtime/files/FileSystemTypes.h"

ProfilerStream::ProfilerStream(MemoryLabel label, Profiler* profiler, ProfilerMarkerRegistry* registry, ProfilerDispatcher* dispatcher)
    : m_NewMarkers(label)
    , m_PendingBlocks(label)
    , m_Profiler(profiler)
    , m_Registry(registry)
    , m_Dispatcher(dispatcher)
    , m_Label(label)
{
    // ReceiveBlock refuses thread blocks until SetEnabled has written the opening descriptions.
    SetDisabled(true);
    SetShared(false);
}

ProfilerStream::~ProfilerStream()
{
    // A derived stream shuts down while its output is open; here the output is gone,
    // so the own block is only given back.
    if (!m_ShutDown)
    {
        if (m_MarkerCallbackRegistered && m_Registry != nullptr)
            m_Registry->UnregisterSamplerCreatedCallback(&ProfilerStream::OnMarkerCreated, this);
        DropPending();
    }
    if (m_Block != nullptr)
    {
        m_Dispatcher->ReleaseBlockReference(m_Block);
        m_Block = nullptr;
    }
}

// Unregistering comes first, so that no new marker is reported to a stream that is ending. The
// flag set last makes a second call, and the base destructor's own clean-up, skip this work.
void ProfilerStream::Shutdown()
{
    if (m_ShutDown)
        return;
    if (m_MarkerCallbackRegistered && m_Registry != nullptr)
        m_Registry->UnregisterSamplerCreatedCallback(&ProfilerStream::OnMarkerCreated, this);
    m_MarkerCallbackRegistered = false;
    // Written while the output is still open; what cannot be written is dropped.
    if (HoldsData())
        CommitBlock();
    DropPending();
    m_ShutDown = true;
}

ProfilerBlock* ProfilerStream::AcquireBlockFromSource(uint32_t bytes) { return m_Dispatcher->GetBlock(bytes); }

void ProfilerStream::ReleaseBlock(ProfilerBlock* block)
{
    WriteHeader();
    FlushPending();
    // Writing past a waiting block would break the order. On failure the queue takes over the
    // reference that came with the block, so none is added here.
    if (m_PendingBlocks.empty() && Write(block->GetData(), block->GetUsed()))
    {
        m_Dispatcher->ReleaseBlockReference(block);
        return;
    }
    m_PendingBlocks.push_back(block);
}

bool ProfilerStream::WriteHeader()
{
    if (m_HeaderWritten)
        return true;
    // The fields fill the 36 bytes exactly: 4 + 1 + 1 + 2 + 4 + 8 + 8 + 8.
    uint8_t header[kProfilerFileHeaderSize];
    uint8_t* out = Put<uint32_t>(header, kProfilerFileMagic);
    out = Put<uint8_t>(out, 1);
    out = Put<uint8_t>(out, 0);
    out = Put<uint16_t>(out, 0);
    out = Put<uint32_t>(out, kProfilerFileVersion);
    const TicksToNanosecondsConversion conversion = GetTicksToNanosecondsConversion();
    out = Put<uint64_t>(out, conversion.numerator);
    out = Put<uint64_t>(out, conversion.denominator);
    Put<uint64_t>(out, m_Profiler != nullptr ? m_Profiler->GetMainThreadId() : 0);
    if (Write(header, sizeof(header)))
        m_HeaderWritten = true;
    return m_HeaderWritten;
}

void ProfilerStream::WriteThreadInfos()
{
    if (m_ThreadInfosWritten || m_Profiler == nullptr)
        return;
    dynamic_array<ProfilerThreadDescription> threads(m_Label);
    m_Profiler->GetThreadInfos(threads);
    for (const ProfilerThreadDescription& thread : threads)
        WriteThreadInfoFor(thread.threadId, thread.groupName, thread.threadName, thread.shared);
    m_ThreadInfosWritten = true;
}

void ProfilerStream::OnMarkerCreated(void* userData, ProfilerMarker* marker)
{
    ProfilerStream* stream = static_cast<ProfilerStream*>(userData);
    ProfilerSpinLockScope lock(&stream->m_NewMarkersLock);
    stream->m_NewMarkers.push_back(marker);
}

void ProfilerStream::WriteMarkerInfos()
{
    if (m_Registry == nullptr)
        return;
    dynamic_array<ProfilerMarker*> markers(m_Label);
    if (!m_MarkerInfosStarted)
    {
        // Registered before the existing markers are listed, so that one created between the two
        // calls is not missed.
        m_Registry->RegisterSamplerCreatedCallback(&ProfilerStream::OnMarkerCreated, this);
        m_MarkerCallbackRegistered = true;
        m_Registry->GetMarkersCreatedSince(0, markers);
        m_MarkerInfosStarted = true;
    }
    else
    {
        ProfilerSpinLockScope lock(&m_NewMarkersLock);
        if (m_NewMarkers.empty())
            return;
        // The list is taken over under the lock and written after it, so threads creating markers
        // do not spin while messages are written.
        markers = std::move(m_NewMarkers);
        m_NewMarkers.clear();
    }
    for (ProfilerMarker* marker : markers)
        WriteMarkerInfo(*marker);
}

// Returns the resulting state, not success. When enabling, the descriptions and state message are
// committed before the stream accepts blocks, so no thread block can precede them.
bool ProfilerStream::SetEnabled(bool enable, int32_t frameIndex)
{
    if (enable == IsEnabled())
        return enable;
    if (enable)
    {
        WriteHeader();
        WriteThreadInfos();
        WriteMarkerInfos();
        WriteProfilerState(1, GetProfilerTicks(), uint32_t(frameIndex));
        CommitBlock();
        SetDisabled(false);
        return true;
    }
    SetDisabled(true);
    FlushPending();
    // Blocks that still fail are given up here, so the closing state message does not queue behind
    // them.
    DropPending();
    WriteHeader();
    WriteThreadInfos();
    WriteMarkerInfos();
    WriteProfilerState(0, GetProfilerTicks(), uint32_t(frameIndex));
    CommitBlock();
    return false;
}

bool ProfilerStream::ReceiveBlock(ProfilerBlock* block)
{
    // Done even when disabled, because the closing block of SetEnabled may still be waiting.
    FlushPending();
    if (IsDisabled())
        return false;
    WriteHeader();
    WriteThreadInfos();
    WriteMarkerInfos();
    // Committed now so that the descriptions precede the block that uses them. If that write
    // fails, they are pending and this block queues behind them.
    if (HoldsData())
        CommitBlock();
    if (m_PendingBlocks.empty() && Write(block->GetData(), block->GetUsed()))
        return true;
    // The caller keeps its own reference, so the queue needs another, which FlushPending or
    // DropPending gives back.
    block->AddReference();
    m_PendingBlocks.push_back(block);
    return false;
}

bool ProfilerStream::FlushPending()
{
    if (!WriteHeader())
        return false;
    size_t written = 0;
    bool result = true;
    for (; written < m_PendingBlocks.size(); ++written)
    {
        ProfilerBlock* block = m_PendingBlocks[written];
        if (!Write(block->GetData(), block->GetUsed()))
        {
            result = false;
            break;
        }
        m_Dispatcher->ReleaseBlockReference(block);
    }
    if (written > 0)
    {
        // With three blocks waiting and the second failing, written is 1: the first is released
        // and the other two move to the front, still in order.
        const size_t remaining = m_PendingBlocks.size() - written;
        memmove(m_PendingBlocks.data(), m_PendingBlocks.data() + written, remaining * sizeof(ProfilerBlock*));
        m_PendingBlocks.resize_uninitialized(remaining);
    }
    return result && m_PendingBlocks.empty();
}

void ProfilerStream::DropPending()
{
    for (ProfilerBlock* block : m_PendingBlocks)
        m_Dispatcher->ReleaseBlockReference(block);
    m_PendingBlocks.clear();
}

// Treats the header, threads and existing markers as already written without writing them. The
// callback is still needed, since markers created from now on must be described.
void ProfilerStream::MarkDescribed()
{
    m_HeaderWritten = true;
    m_ThreadInfosWritten = true;
    if (m_Registry != nullptr && !m_MarkerInfosStarted)
    {
        m_Registry->RegisterSamplerCreatedCallback(&ProfilerStream::OnMarkerCreated, this);
        m_MarkerCallbackRegistered = true;
    }
    m_MarkerInfosStarted = true;
}

void ProfilerStream::WriteDescriptions()
{
    WriteHeader();
    WriteThreadInfos();
    WriteMarkerInfos();
}

ProfilerFileStream::~ProfilerFileStream()
{
    // Must run here, before Close: the final commit needs the open file and this class's Write,
    // which the base destructor can no longer reach.
    Shutdown();
    m_File.Close();
}

bool ProfilerFileStream::Open(const FileEntry& entry)
{
    if (!m_File.Open(entry, kFileWrite, 0))
        return false;
    return WriteHeader();
}

bool ProfilerFileStream::Write(const void* data, uint64_t size)
{
    // If 300 of 500 bytes land from position 1000, the file is cut back to 1000 and the position
    // returns there.
    const uint64_t start = m_File.Position();
    uint64_t written = 0;
    const bool ok = m_File.Write(size, data, &written);
    if (ok && written == size)
        return true;
    // The block is written again whole from here: leave no torn bytes behind it.
    if (written != 0)
    {
        m_File.Seek(int64_t(start), kFileSeekBegin);
        m_File.Truncate(start);
    }
    return false;
}
