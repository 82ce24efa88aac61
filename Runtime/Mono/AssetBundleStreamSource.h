#pragma once

#include "Runtime/asset-bundles/AssetBundleStreamingLoadOperation.h"
#include "Runtime/utilities/ManagedReference.h"

#include <cstdint>

class FileEntry;
struct MonoDomain;

// A bundle load from a script's stream (a System.IO.Stream), under the name
// "IO.Stream": probed in place through a managed stream file, or read in pieces of
// min(131072, the stream's length) bytes through the converter. The operation keeps
// the stream alive with a strong handle of its own from the start of the load until
// it is destroyed, and releases it then, once; every managed stream file it opens (the
// one an in-place archive keeps for the loaded bundle among them) holds a handle of
// its own, released when that file closes. LoadSync finishes inside the call;
// LoadAsync probes and reads in jobs of the background job queue (inline when there is
// none) and hands the operation to the preload queue, which completes it on the main
// thread.
class AssetBundleFromStreamOperation : public AssetBundleStreamingLoadOperation
{
public:
    // The stream is read in the scripting domain current here; a buffer size of 0 is the
    // stream file's default.
    AssetBundleFromStreamOperation(MemoryLabel label, ManagedObjectPtr stream, uint32_t readBufferSize);
    ~AssetBundleFromStreamOperation() override;

    void LoadSync();
    void LoadAsync();

private:
    void HoldStream();
    void MakeStreamEntry(FileEntry& out);
    int32_t TryOpenStream();
    void ReadStreamInChunks();
    static void ProbeJob(void* userData);
    static void ReadJob(void* userData);

    ManagedObjectPtr m_Stream;
    ManagedReference m_StreamReference;
    uint32_t m_ReadBufferSize;
    MonoDomain* m_Domain;
};

// The bundle in the stream, loaded on the calling thread; its instance id, 0 on
// failure (already logged).
int32_t LoadAssetBundleFromStreamNow(ManagedObjectPtr stream, uint32_t crc, uint32_t readBufferSize);
