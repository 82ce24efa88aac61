#pragma once

// What the animation fuzz targets share: a record's streamed form from the project's
// writer, a record read from fuzz input in one of four modes (streamed, through the
// record's type tree as the current version, or with the versioned records marked as
// stored by an older writer, so that the upgrades run), and the check that aborts when
// a record that passed its read breaks.

#include "Modules/animation/runtime/blob/BlobTransfer.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace animfuzz
{
// 0 streamed, 1 the current tree, 2 the tree marked version 1, 3 marked version 2.
constexpr int kModeCount = 4;

inline void Check(bool condition, const char* what)
{
    if (!condition)
    {
        fprintf(stderr, "a record that passed its read breaks: %s\n", what);
        abort();
    }
}

template<typename T>
std::vector<uint8_t> WriteStream(T& record, RuntimeAllocator& allocator)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, false);
    transfer.SetUserData(&allocator);
    transfer.GetCachedWriter().InitWrite(&cache);
    record.Transfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Reads record from data in the mode; true when the read passed. The type trees are
// those of Layout: the record's own, or an older stored layout of it.
template<typename T, typename Layout = T>
bool ReadRecord(T& record, int mode, const uint8_t* data, size_t size, RuntimeAllocator& allocator)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data, data + size);
    ByteArrayCacheReader cache(bytes);
    if (mode == 0)
    {
        DirectReadTransfer transfer(0, kMemTempAlloc, false);
        transfer.SetUserData(&allocator);
        transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
        record.Transfer(transfer);
        return !transfer.GetCachedReader().IsOutOfBounds();
    }
    TypeTree tree;
    {
        Layout generator;
        TypeTreeGenerateTransfer generate(tree, 0, &generator, int32_t(sizeof(Layout)));
        generate.BeginTransfer(CommonString::Base(), Layout::GetTypeString(), &generator, 0);
        generator.Transfer(generate);
        generate.EndTransfer();
    }
    // An older tree: the versioned records marked as stored by an older writer.
    if (mode >= 2)
        for (TypeTreeNode& node : tree.m_Nodes)
            if (node.m_Version > 1)
                node.m_Version = int16_t(mode - 1);
    TypeTreeReadTransfer transfer;
    transfer.Init(tree.Root(), 0, bytes.size(), 0, kMemTempAlloc).InitRead(&cache, 0, bytes.size());
    transfer.SetUserData(&allocator);
    ConversionFunction conversion = nullptr;
    if (transfer.BeginTransfer(CommonString::Base(), T::GetTypeString(), &conversion, true) > 0)
    {
        record.Transfer(transfer);
        transfer.EndTransfer();
    }
    const bool passed = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return passed;
}

} // namespace animfuzz
