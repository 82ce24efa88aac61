#pragma once

#include "Runtime/files/FileAccessor.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/profiler/ProfilerBlockWriter.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class FileEntry;
class Profiler;
class ProfilerDispatcher;
class ProfilerMarker;
class ProfilerMarkerRegistry;

// An output of the profiler's data stream: every committed thread block passes
// through it (ReceiveBlock, called by the dispatcher under its stream-list mutex),
// and its own blocks (header-less descriptions: thread and marker infos, state
// messages) are written into the same output. Before the first block the 36-byte
// header is written; thread descriptions once per stream, marker descriptions once
// per marker per stream, always before the blocks that use them.
//
// A block that cannot be written whole stays pending, with a reference of its own,
// and is written again, before any newer block, at the next operation; switching the
// stream off, replacing the file or destroying the stream drops what is pending.
class ProfilerStream : public ProfilerBlockWriter
{
public:
    ProfilerStream(MemoryLabel label, Profiler* profiler, ProfilerMarkerRegistry* registry, ProfilerDispatcher* dispatcher);
    ~ProfilerStream() override;

    ProfilerBlock* AcquireBlockFromSource(uint32_t bytes) override;
    // The stream's own committed block.
    void ReleaseBlock(ProfilerBlock* block) override;
    // True only when every byte was written.
    virtual bool Write(const void* data, uint64_t size) = 0;

    bool IsEnabled() const { return !IsDisabled(); }
    bool SetEnabled(bool enable, int32_t frameIndex);
    bool ReceiveBlock(ProfilerBlock* block);
    bool FlushPending();
    void DropPending();
    void MarkDescribed();
    void WriteDescriptions();

    size_t GetPendingCount() const { return m_PendingBlocks.size(); }

protected:
    bool WriteHeader();
    // Ends the stream's life as a writer: callback unregistered, own block committed
    // while the output is open, pending blocks dropped. Derived streams call it
    // before closing their output.
    void Shutdown();

private:
    static void OnMarkerCreated(void* userData, ProfilerMarker* marker);
    void WriteThreadInfos();
    void WriteMarkerInfos();

    bool m_HeaderWritten = false;
    bool m_ThreadInfosWritten = false;
    bool m_MarkerInfosStarted = false;
    bool m_MarkerCallbackRegistered = false;
    bool m_ShutDown = false;
    dynamic_array<ProfilerMarker*> m_NewMarkers;
    uint64_t m_NewMarkersLock = 0;
    dynamic_array<ProfilerBlock*> m_PendingBlocks;
    Profiler* m_Profiler;
    ProfilerMarkerRegistry* m_Registry;
    ProfilerDispatcher* m_Dispatcher;
    MemoryLabel m_Label;
};

// The stream of the ".raw" output file.
class ProfilerFileStream : public ProfilerStream
{
public:
    using ProfilerStream::ProfilerStream;
    ~ProfilerFileStream() override;

    // Opens the entry for writing (created or truncated) and writes the header; true
    // only when both succeed.
    bool Open(const FileEntry& entry);
    // Writes at the current position. After a failed or short write the position
    // returns to where the write began (and the torn bytes are cut off), so that the
    // block written again lands whole where it belongs.
    bool Write(const void* data, uint64_t size) override;

    FileAccessor& GetFile() { return m_File; }

private:
    FileAccessor m_File;
};
