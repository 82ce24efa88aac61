#include "Runtime/serialization/CopySerialized.h"

#include "Runtime/objects/Object.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/dynamic_array.h"

void CopySerialized(Object& source, Object& destination)
{
    if (source.GetType() != destination.GetType())
    {
        LogMessage("Source and Destination Types do not match", 0, "", __LINE__, 1, destination.GetInstanceID());
        return;
    }
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        ByteArrayCacheWriter cache(bytes);
        DirectWriteTransfer writer(kCopyBetweenLiveObjects);
        writer.GetCachedWriter().InitWrite(&cache);
        source.VirtualTransfer(writer);
        writer.GetCachedWriter().FinishWriting();
    }
    {
        ByteArrayCacheReader cache(bytes);
        DirectReadTransfer reader(kCopyBetweenLiveObjects, destination.GetMemoryLabel());
        reader.GetCachedReader().InitRead(&cache, 0, bytes.size());
        destination.VirtualTransfer(reader);
        reader.GetCachedReader().End();
    }
    destination.CheckConsistency();
    destination.Awake(kAwakeDefault);
}
