/*
 * Loads an asset bundle from a managed stream in up to two stages. The stream is first probed as
 * an archive that can be used in place, and only when the probe returns 1 is it opened again and
 * fed through in chunks. The synchronous path runs both stages and completes inside the call. The
 * asynchronous path makes each stage a job, and the last job to run hands the operation to the
 * preload queue. Both paths take a strong handle on the stream before they touch it.
 */
#include "Runtime/Mono/AssetBundleStreamSource.h"

#include "Runtime/Mono/ManagedStreamFile.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingThreadAttachment.h"
#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/serialization/PreloadQueue.h"

// No handle is taken here, so the caller must keep the stream alive until a load starts. The
// domain is remembered because jobs and the destructor may run on threads not attached to it.
AssetBundleFromStreamOperation::AssetBundleFromStreamOperation(MemoryLabel label, ManagedObjectPtr stream, uint32_t readBufferSize)
    : AssetBundleStreamingLoadOperation(label, false), m_Stream(stream), m_ReadBufferSize(readBufferSize), m_Domain(scripting::GetCurrentDomain())
{
    SetName(EngineString("IO.Stream"));
}

AssetBundleFromStreamOperation::~AssetBundleFromStreamOperation()
{
    // The last reference may go on any thread.
    if (m_StreamReference.HasHandle())
    {
        scripting::ScopedThreadAttach attach(m_Domain);
        m_StreamReference.Release();
    }
}

void AssetBundleFromStreamOperation::HoldStream()
{
    // Taken at most once, so the destructor has a single handle to release.
    if (!m_StreamReference.HasHandle())
        m_StreamReference.AcquireStrong(m_Stream);
}

// Jobs make entries too: the handle is taken attached to the stream's domain.
void AssetBundleFromStreamOperation::MakeStreamEntry(FileEntry& out)
{
    ManagedReference reference;
    {
        // The attachment covers only the taking of the handle and ends with this block.
        scripting::ScopedThreadAttach attach(m_Domain);
        reference.AcquireStrong(m_Stream);
    }
    CreateManagedStreamFileEntry(out, kMemFile, m_Stream, m_Domain, m_ReadBufferSize, reference);
}

// A result of 1 tells the callers to read the stream in chunks; after any other result they go
// straight to finishing the load.
int32_t AssetBundleFromStreamOperation::TryOpenStream()
{
    FileEntry entry;
    MakeStreamEntry(entry);
    // A stream file is gone once closed: the reader keeps it open while it lives.
    return TryOpenArchive(entry, 0, false);
}

void AssetBundleFromStreamOperation::ReadStreamInChunks()
{
    FileEntry entry;
    MakeStreamEntry(entry);
    FileAccessor file;
    // When the stream cannot be opened nothing is fed, but the callers still finish the operation.
    if (!file.Open(entry, 0, 0))
        return;
    FeedFileInChunks(file, 0);
    file.Close();
}

void AssetBundleFromStreamOperation::LoadSync()
{
    HoldStream();
    if (TryOpenStream() == 1)
        ReadStreamInChunks();
    Complete();
}

void AssetBundleFromStreamOperation::LoadAsync()
{
    // Taken before scheduling, since the script may drop its own reference before a job runs.
    HoldStream();
    // The jobs hand the operation to the preload queue: it is made here, on the main
    // thread.
    GetPreloadQueue();
    ScheduleJob(ProbeJob);
}

void AssetBundleFromStreamOperation::ProbeJob(void* userData)
{
    AssetBundleFromStreamOperation& operation = *static_cast<AssetBundleFromStreamOperation*>(userData);
    if (operation.GetResult() != kAssetBundleLoadCancelled && operation.TryOpenStream() == 1)
    {
        // The read job now does the handing over; without the return it would happen twice.
        operation.ScheduleJob(ReadJob);
        return;
    }
    operation.HandOverToPreloadQueue();
}

void AssetBundleFromStreamOperation::ReadJob(void* userData)
{
    AssetBundleFromStreamOperation& operation = *static_cast<AssetBundleFromStreamOperation*>(userData);
    // A load cancelled between the two jobs skips the reading but is still handed over.
    if (operation.GetResult() != kAssetBundleLoadCancelled)
        operation.ReadStreamInChunks();
    operation.HandOverToPreloadQueue();
}

int32_t LoadAssetBundleFromStreamNow(ManagedObjectPtr stream, uint32_t crc, uint32_t readBufferSize)
{
    AssetBundleFromStreamOperation* operation = QUARN_NEW(AssetBundleFromStreamOperation, kMemTempAlloc)(kMemTempAlloc, stream, readBufferSize);
    operation->SetCRC(crc);
    operation->LoadSync();
    // Read before Release, which may destroy the operation.
    const int32_t id = operation->GetAssetBundleInstanceID();
    operation->Release();
    return id;
}
