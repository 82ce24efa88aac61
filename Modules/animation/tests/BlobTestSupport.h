/*
 * The helpers work in pairs: the bytes from WriteStreamed go to ReadStreamed, which expects the
 * reader's own layout, or to ReadThroughTree, which follows a TypeTree that GenerateTree took from
 * a record of the stored layout. A call builds its own cache and transfer, so just the record and
 * the allocator carry state from one call to the next. Both readers hand back a ReadResult and
 * assert nothing, which lets a test examine a failed read as well.
 */
#pragma once

// Streams blob records through the back ends into byte arrays and back, with the
// runtime allocator in each back end's user pointer.

#include "Modules/animation/runtime/blob/BlobTransfer.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"

#include <cstdint>
#include <vector>

namespace animtest
{
inline std::vector<uint8_t> ToVector(const dynamic_array<uint8_t>& bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

template<typename T>
std::vector<uint8_t> WriteStreamed(T& record, RuntimeAllocator* allocator, bool swap = false)
{
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, swap);
    // Writing needs the allocator too: a null OffsetPtr in the record is given a target during the
    // transfer.
    transfer.SetUserData(allocator);
    transfer.GetCachedWriter().InitWrite(&cache);
    record.Transfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return ToVector(bytes);
}

struct ReadResult
{
    // The reader's end position after the transfer, such as 4 for an empty PoseRecord.
    size_t used = 0;
    bool outOfBounds = false;
};

template<typename T>
ReadResult ReadStreamed(T& record, const std::vector<uint8_t>& stream, RuntimeAllocator* allocator, bool swap = false)
{
    dynamic_array<uint8_t> bytes;
    bytes.assign(stream.data(), stream.data() + stream.size());
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc, swap);
    transfer.SetUserData(allocator);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    record.Transfer(transfer);
    ReadResult result;
    result.outOfBounds = transfer.GetCachedReader().IsOutOfBounds();
    result.used = transfer.GetCachedReader().End();
    return result;
}

template<typename T>
TypeTree GenerateTree(T& record)
{
    TypeTree tree;
    TypeTreeGenerateTransfer transfer(tree, 0, &record, int32_t(sizeof(T)));
    transfer.BeginTransfer(CommonString::Base(), T::GetTypeString(), &record, 0);
    record.Transfer(transfer);
    transfer.EndTransfer();
    return tree;
}

template<typename T>
ReadResult ReadThroughTree(T& record, const TypeTree& stored, const std::vector<uint8_t>& stream, RuntimeAllocator* allocator, uint32_t flags = 0)
{
    dynamic_array<uint8_t> bytes;
    bytes.assign(stream.data(), stream.data() + stream.size());
    ByteArrayCacheReader cache(bytes);
    TypeTreeReadTransfer transfer;
    transfer.Init(stored.Root(), 0, bytes.size(), flags, kMemTempAlloc).InitRead(&cache, 0, bytes.size());
    transfer.SetUserData(allocator);
    ConversionFunction conversion = nullptr;
    // If the stored root does not match, the record keeps its values and EndTransfer is skipped
    // along with the BeginTransfer it would close.
    if (transfer.BeginTransfer(CommonString::Base(), T::GetTypeString(), &conversion, true) > 0)
    {
        record.Transfer(transfer);
        transfer.EndTransfer();
    }
    ReadResult result;
    result.outOfBounds = transfer.GetCachedReader().IsOutOfBounds();
    result.used = transfer.GetCachedReader().End();
    return result;
}
}
