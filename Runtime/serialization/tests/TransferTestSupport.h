#pragma once

// Helpers of the transfer tests: streaming plain structures (not objects) through the
// back ends into byte arrays and back.

#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <cstdint>
#include <vector>

// A reference as the object core's PPtr will transfer it.
struct TestReference
{
    static const char* GetTypeString() { return CommonString::At(633); } // "PPtr<Object>"
    static constexpr bool kTransferIgnoreTypeMismatch = true;
    static constexpr size_t kMinimumSerializedSize = 12;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferPPtrData(instanceID, transfer);
    }

    int32_t instanceID = 0;
};

template<typename T>
std::vector<uint8_t> ToVector(const dynamic_array<T>& bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Writes data with its Transfer through the direct writer.
template<typename T>
std::vector<uint8_t> WriteDirect(T& data, uint32_t flags = 0, bool swap = false)
{
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(flags, -2, 0, 0, swap);
    transfer.GetCachedWriter().InitWrite(&cache);
    data.Transfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return ToVector(bytes);
}

// Reads data with its Transfer through the direct reader; returns the bytes used.
template<typename T>
size_t ReadDirect(T& data, const std::vector<uint8_t>& stream, uint32_t flags = 0, bool swap = false, bool* outOfBounds = nullptr)
{
    dynamic_array<uint8_t> bytes;
    bytes.assign(stream.data(), stream.data() + stream.size());
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(flags, kMemTempAlloc, swap);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    data.Transfer(transfer);
    if (outOfBounds != nullptr)
        *outOfBounds = transfer.GetCachedReader().IsOutOfBounds();
    return transfer.GetCachedReader().End();
}

// The layout of T's Transfer under a root "Base" of the type name.
template<typename T>
TypeTree GenerateTree(T& data, const char* typeName, uint32_t flags = 0)
{
    TypeTree tree;
    TypeTreeGenerateTransfer transfer(tree, flags, &data, int32_t(sizeof(T)));
    transfer.BeginTransfer(CommonString::Base(), typeName, &data, 0);
    data.Transfer(transfer);
    transfer.EndTransfer();
    return tree;
}

// Reads data with its Transfer through a stored tree; returns the bytes used.
template<typename T>
size_t ReadThroughTree(T& data, const char* typeName, const TypeTree& stored, const std::vector<uint8_t>& stream, uint32_t flags = 0,
    bool* outOfBounds = nullptr)
{
    dynamic_array<uint8_t> bytes;
    bytes.assign(stream.data(), stream.data() + stream.size());
    ByteArrayCacheReader cache(bytes);
    TypeTreeReadTransfer transfer;
    transfer.Init(stored.Root(), 0, bytes.size(), flags, kMemTempAlloc).InitRead(&cache, 0, bytes.size());
    ConversionFunction conversion = nullptr;
    if (transfer.BeginTransfer(CommonString::Base(), typeName, &conversion, true) > 0)
    {
        data.Transfer(transfer);
        transfer.EndTransfer();
    }
    if (outOfBounds != nullptr)
        *outOfBounds = transfer.GetCachedReader().IsOutOfBounds();
    return transfer.GetCachedReader().End();
}
