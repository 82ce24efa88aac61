#include "Modules/transport/TransportLinearAllocator.h"
#include "Modules/transport/TransportConfig.h"
#include "Modules/transport/TransportPools.h"

#include "Modules/networking/tests/LogLines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace qnet;

TEST(TransportLinearAllocator, BlockAllocationsAreAlignedApartAndTheirBlocksComeBack)
{
    TransportLinearAllocator allocator(kMemQnet, 1024, 16, "test allocator");
    struct Case
    {
        size_t size;
        size_t alignment;
    };
    const Case cases[] = {{1, 1}, {7, 8}, {16, 16}, {33, 32}, {100, 64}, {3, 256}};
    std::vector<std::pair<uint8_t*, size_t>> live;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.alignment);
        uint8_t* pointer = static_cast<uint8_t*>(allocator.Allocate(c.size, c.alignment));
        ASSERT_NE(nullptr, pointer);
        EXPECT_TRUE(TransportLinearAllocator::IsBlockAllocation(pointer));
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pointer) % (c.alignment < 16 ? 16 : c.alignment));
        memset(pointer, 0xA5, c.size);
        live.emplace_back(pointer, c.size);
    }
    // None overlaps another or its header.
    for (size_t i = 0; i < live.size(); ++i)
    {
        for (size_t j = i + 1; j < live.size(); ++j)
        {
            bool apart = live[i].first + live[i].second + 16 <= live[j].first || live[j].first + live[j].second + 16 <= live[i].first;
            EXPECT_TRUE(apart) << i << " and " << j;
        }
    }
    EXPECT_EQ(1u, allocator.GetBlockCount());

    // Filling past the block retires it; it waits until its last allocation is
    // freed, in any order, and is then taken again instead of a new block.
    for (int i = 0; i < 40; ++i)
        live.emplace_back(static_cast<uint8_t*>(allocator.Allocate(48, 16)), 48);
    // 40 x 64 bytes take at least two more blocks (how much of the first the aligned
    // ones left depends on where its storage lies).
    uint32_t made = allocator.GetBlockCount();
    EXPECT_GE(made, 3u);
    EXPECT_EQ(0u, allocator.GetFreeBlockCount());
    for (size_t i = live.size(); i-- > 0;)
        allocator.Deallocate(live[i].first);
    EXPECT_EQ(made - 1, allocator.GetFreeBlockCount());
    // 20 x 64 bytes is more than the rest of the current block and less than two
    // blocks: a free block is taken, none is made.
    for (int i = 0; i < 20; ++i)
        allocator.Allocate(48, 16);
    EXPECT_EQ(made, allocator.GetBlockCount());
    EXPECT_LT(allocator.GetFreeBlockCount(), made - 1);
}

TEST(TransportLinearAllocator, WhatNoBlockHoldsIsAnOverflowAllocation)
{
    TransportLinearAllocator allocator(kMemQnet, 256, 32, "test allocator");
    struct Case
    {
        const char* name;
        size_t size;
        bool inBlock;
    };
    // A block of 256 holds the 16-byte header and the allocation at 32-byte alignment.
    const Case cases[] = {
        {"fits with its header", 200, true},
        {"one block, but not with the header", 240, false},
        {"the whole block", 256, false},
        {"far beyond", 100000, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        uint8_t* pointer = static_cast<uint8_t*>(allocator.Allocate(c.size, 32));
        ASSERT_NE(nullptr, pointer);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pointer) % 32);
        memset(pointer, 1, c.size);
        EXPECT_EQ(c.inBlock, TransportLinearAllocator::IsBlockAllocation(pointer));
        EXPECT_EQ(c.inBlock ? 0u : 1u, allocator.GetLiveOverflowCount());
        allocator.Deallocate(pointer);
        EXPECT_EQ(0u, allocator.GetLiveOverflowCount());
    }
}

TEST(TransportLinearAllocator, PointersItDidNotGiveAreRefusedWithAMessage)
{
    TransportLinearAllocator allocator(kMemQnet, 512, 16, "test allocator");
    TransportLinearAllocator other(kMemQnet, 512, 16, "other allocator");
    void* block = allocator.Allocate(64, 16);
    void* overflow = allocator.Allocate(4096, 16);
    void* foreign = other.Allocate(64, 16);
    alignas(16) uint8_t plain[64] = {};

    LogLines log;
    allocator.Deallocate(plain + 32);
    allocator.Deallocate(foreign);
    allocator.Deallocate(block);
    // A second time: the block's memory stays the allocator's, so the cleared tag is
    // seen (an overflow allocation's memory is gone once freed).
    allocator.Deallocate(block);
    allocator.Deallocate(overflow);
    size_t refused = 0;
    for (const std::string& line : log.Lines())
        refused += line.find("Invalid memory pointer was detected in ThreadsafeLinearAllocator::Deallocate!") != std::string::npos;
    EXPECT_EQ(3u, refused);
    EXPECT_EQ(0u, allocator.GetLiveOverflowCount());
    // The other allocator's allocation is still its own.
    other.Deallocate(foreign);
    EXPECT_EQ(0u, other.GetLiveOverflowCount());
}

TEST(TransportLinearAllocator, OneThreadAllocatesAndAnotherFrees)
{
    TransportLinearAllocator allocator(kMemQnet, 4096, 16, "test allocator");
    constexpr int kCount = 20000;
    // A ring of hand-overs: the producer waits for a free place, the consumer for a
    // filled one.
    constexpr int kRing = 64;
    std::atomic<uint8_t*> ring[kRing];
    for (auto& place : ring)
        place.store(nullptr);
    std::atomic<bool> corrupt{false};
    std::thread consumer([&] {
        for (int i = 0; i < kCount; ++i)
        {
            std::atomic<uint8_t*>& place = ring[i % kRing];
            uint8_t* pointer = nullptr;
            while ((pointer = place.load(std::memory_order_acquire)) == nullptr)
                std::this_thread::yield();
            place.store(nullptr, std::memory_order_release);
            size_t size = 8 + static_cast<size_t>(i % 200);
            for (size_t b = 0; b < size; ++b)
            {
                if (pointer[b] != static_cast<uint8_t>(i))
                    corrupt = true;
            }
            allocator.Deallocate(pointer);
        }
    });
    for (int i = 0; i < kCount; ++i)
    {
        size_t size = 8 + static_cast<size_t>(i % 200);
        uint8_t* pointer = static_cast<uint8_t*>(allocator.Allocate(size, 16));
        memset(pointer, static_cast<uint8_t>(i), size);
        std::atomic<uint8_t*>& place = ring[i % kRing];
        while (place.load(std::memory_order_acquire) != nullptr)
            std::this_thread::yield();
        place.store(pointer, std::memory_order_release);
    }
    consumer.join();
    EXPECT_FALSE(corrupt.load());
    // At most a ring's worth is live at once: a few blocks go round, all but the
    // current one back on the free list.
    EXPECT_LE(allocator.GetBlockCount(), 8u);
    EXPECT_EQ(allocator.GetBlockCount() - 1, allocator.GetFreeBlockCount());
}

TEST(TransportPools, TheThreeMessageAllocatorsAndTheirBlocks)
{
    struct Case
    {
        uint16_t maxPacketSize;
        uint16_t sentMessages;
        size_t fragmented, events, webSocket;
    };
    const Case cases[] = {
        {2000, 1024, 2000 * 128 + 176, 56 * 1024, 17 + 2000 * 128 + 176},
        {1500, 0, 1500 * 128 + 176, 56 * 65535, 17 + 1500 * 128 + 176},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sentMessages);
        GlobalConfig config;
        config.maxPacketSize = c.maxPacketSize;
        config.reactorMaximumSentMessages = c.sentMessages;
        TransportPools pools;
        pools.Init(config);
        EXPECT_STREQ("Received fragmented message allocator", pools.fragmentedMessages->GetName());
        EXPECT_EQ(c.fragmented, pools.fragmentedMessages->GetBlockSize());
        EXPECT_EQ(32u, pools.fragmentedMessages->GetAlignment());
        EXPECT_STREQ("Worker events allocator", pools.workerEvents->GetName());
        EXPECT_EQ(c.events, pools.workerEvents->GetBlockSize());
        EXPECT_EQ(16u, pools.workerEvents->GetAlignment());
        EXPECT_STREQ("web socket allocator", pools.webSocketFrames->GetName());
        EXPECT_EQ(c.webSocket, pools.webSocketFrames->GetBlockSize());
        EXPECT_EQ(32u, pools.webSocketFrames->GetAlignment());
        // Nothing is made before it is asked for.
        EXPECT_EQ(0u, pools.fragmentedMessages->GetBlockCount());
    }
}
