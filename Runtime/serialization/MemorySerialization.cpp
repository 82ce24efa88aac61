/*
 * Streams an object into a byte array and back through the direct write and read transfers, and
 * builds comparing and copying on that pair. Equality is decided on two temporary streams. A copy
 * writes the source and reads the bytes into the destination, so both must lay out their fields
 * alike, which is checked before a byte moves.
 */
#include "Runtime/serialization/MemorySerialization.h"

#include "Runtime/objects/Object.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/threads/Log.h"

#include <cstring>

namespace
{
void LogSerializationError(const char* message)
{
    LogMessage(message, 0, "", __LINE__, 0x1);
}
}

void WriteObjectToBytes(Object& object, dynamic_array<uint8_t>& out, uint32_t flags)
{
    // The length check at the end compares against the whole array, so nothing of the earlier
    // contents may remain.
    out.Deallocate();
    ByteArrayCacheWriter cache(out);
    DirectWriteTransfer transfer(flags, -2, 0, 0);
    CachedWriter& writer = transfer.GetCachedWriter();
    writer.InitWrite(&cache);
    object.VirtualTransfer(transfer);
    const size_t position = writer.GetPosition();
    // FinishWriting comes first in the condition, so the array's size is read only once the stream
    // has been finished.
    if (!writer.FinishWriting() || position != out.size())
        LogSerializationError("Error while writing serialized data.");
}

void ReadObjectFromBytes(Object& object, const dynamic_array<uint8_t>& in, uint32_t flags)
{
    ByteArrayCacheReader cache(in);
    DirectReadTransfer transfer(flags, object.GetMemoryLabel());
    CachedReader& reader = transfer.GetCachedReader();
    reader.InitRead(&cache, 0, in.size());
    object.VirtualTransfer(transfer);
    const size_t position = reader.End();
    if (uint32_t(in.size()) < position)
        LogSerializationError("Error while reading serialized data.");
}

bool IsSerializedDataEqual(Object& a, Object& b)
{
    dynamic_array<uint8_t> bytesA(kMemTempAlloc);
    dynamic_array<uint8_t> bytesB(kMemTempAlloc);
    WriteObjectToBytes(a, bytesA, kCopyBetweenLiveObjects);
    WriteObjectToBytes(b, bytesB, kCopyBetweenLiveObjects);
    // memcmp is reached only with equal, non-zero lengths, so an empty array's data pointer is not
    // passed to it; two empty streams are equal.
    return bytesA.size() == bytesB.size() && (bytesA.empty() || memcmp(bytesA.data(), bytesB.data(), bytesA.size()) == 0);
}

void CopyObjectData(Object& source, Object& destination)
{
    if (source.GetType() != destination.GetType())
    {
        LogSerializationError("Source and Destination Types do not match");
        return;
    }
    // A script component's layout is its script's: both must have the same fields.
    if (source.HasPerInstanceSerializedLayout())
    {
        // The read only notices running past the end. An int followed by a float read as a float
        // followed by an int is 8 bytes on both sides and would swap the values without an error,
        // so the trees are compared first.
        TypeTree sourceTree(kMemTempAlloc);
        TypeTree destinationTree(kMemTempAlloc);
        GenerateTypeTree(source, sourceTree, kCopyBetweenLiveObjects);
        GenerateTypeTree(destination, destinationTree, kCopyBetweenLiveObjects);
        if (!TypeTreeEqual(sourceTree.Root(), destinationTree.Root()))
        {
            LogSerializationError("Source and Destination Types do not match");
            return;
        }
    }
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    WriteObjectToBytes(source, bytes, kCopyBetweenLiveObjects);
    ReadObjectFromBytes(destination, bytes, kCopyBetweenLiveObjects);
    destination.CheckConsistency();
    destination.Awake(kAwakeDefault);
}

bool CopyObjectDataIfDifferent(Object& source, Object& destination)
{
    if (IsSerializedDataEqual(source, destination))
        return true;
    // The bytes made for the comparison are not reused: differing data means the source is
    // serialized a second time.
    CopyObjectData(source, destination);
    return false;
}
