// Engine-handle records: budgets by level and cache size, the processors a usage mode
// allows, and the shared buffers' counts and kept size.
#include "Modules/procedural/ProceduralEngineHandle.h"
#include "Modules/procedural/SubstanceGenerationSystem.h"
#include "Modules/procedural/kit/SubstancePackage.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Failing allocations must give null under the sanitizer instead of aborting.
extern "C" const char* __asan_default_options()
{
    // The sanitizer's runtime looks this function up by its C name at startup, hence the extern
    // "C". The last test here needs it, because it asks for 2^60 bytes.
    return "allocator_may_return_null=1";
}

TEST(ProceduralEngineHandle, BudgetsFollowTheLevelAndTheCacheSize)
{
    ProceduralEngineHandle* record = ProceduralEngineHandle::Create();
    ASSERT_NE(record, nullptr);
    record->AddReference();
    EXPECT_EQ(record->GetCacheSize(), 4);
    EXPECT_EQ(record->GetGenerationBudget(), 134217728u) << "level 0 while the cache size was never set";
    EXPECT_EQ(record->GetCacheBudget(), 1u) << "cache size 4 falls back to one byte";
    struct Case
    {
        int32_t cacheSize;
        uint64_t generation;
        uint64_t cache;
    };
    // Going up from size 0, each row's generation budget is the next row's cache budget: 268435456
    // is generation for size 0 and cache for size 1. Size 7 lies outside that run and gets the
    // same pair as a fresh record.
    const Case cases[] = {{0, 268435456u, 134217728u}, {1, 536870912u, 268435456u}, {2, 0u, 536870912u}, {3, 0u, 0u}, {7, 134217728u, 1u}};
    for (const Case& c : cases)
    {
        record->SetCacheSize(c.cacheSize);
        EXPECT_EQ(record->GetGenerationBudget(), c.generation) << c.cacheSize;
        EXPECT_EQ(record->GetCacheBudget(), c.cache) << c.cacheSize;
    }
    // The engine asking for more raises the level one step, never past 3.
    record->SetCacheSize(1);
    // Size 1 corresponds to level 2, so one raise reaches level 3, where the generation budget is
    // 0, and the second raise has nowhere to go.
    EXPECT_TRUE(record->RaiseBudgetLevel());
    EXPECT_EQ(record->GetGenerationBudget(), 0u);
    EXPECT_FALSE(record->RaiseBudgetLevel());
    EXPECT_EQ(record->GetBudgetLevel(), 3);
    record->Release();
}

TEST(ProceduralEngineHandle, UsageModesAllowTheirProcessors)
{
    struct Case
    {
        int32_t mode;
        int32_t processors;
        int32_t allowed;
    };
    // Mode 1 allows one processor. Mode 2 allows half of them, rounded down but at least one: 8
    // gives 4, 3 gives 1, and both 1 and 0 give 1. Modes 0 and 3 allow all 32 entries whatever the
    // processor count.
    const Case cases[] = {{1, 8, 1}, {2, 8, 4}, {2, 1, 1}, {2, 0, 1}, {2, 3, 1}, {0, 8, 32}, {3, 2, 32}};
    for (const Case& c : cases)
    {
        const SubstanceHardwareResources resources = MakeSubstanceResources(c.mode, c.processors, 42);
        // Allowed entries read 9 and come first; the remaining ones read 1.
        for (int32_t i = 0; i < 32; ++i)
            ASSERT_EQ(resources.processors[i], i < c.allowed ? 9 : 1) << "mode " << c.mode << " of " << c.processors << ", entry " << i;
        EXPECT_EQ(resources.memoryBudget, 42u);
        EXPECT_EQ(resources.reserved0, 0u);
    }
    // The budget sits at bytes 72-79 of the 112-byte record.
    const SubstanceHardwareResources resources = MakeSubstanceResources(1, 1, 0x0102030405060708ull);
    // Checks the raw layout, since the engine's record must keep its offsets even if the members
    // still compile. Each byte of the budget differs, so a shifted or swapped field shows: the low
    // byte 0x08 is at 72 and the high byte 0x01 at 79.
    uint8_t bytes[112];
    std::memcpy(bytes, &resources, sizeof(bytes));
    EXPECT_EQ(bytes[72], 0x08);
    EXPECT_EQ(bytes[79], 0x01);
    // With one processor allowed, entry 0 is at byte 4 and entry 1 directly after it, one byte
    // each.
    EXPECT_EQ(bytes[4], 9);
    EXPECT_EQ(bytes[5], 1);
}

TEST(ProceduralEngineHandle, ASharedBufferKeepsItsSizeSoReusedLinkedDataMakesAHandle)
{
    SubstancePackageGraph graph;
    graph.linked = true;
    // Everything but the uid keeps its default, which is a solid output without a parameter input.
    // The package is then 108 bytes: 16 of header and 92 for the output.
    SubstancePackageOutput output;
    output.uid = 5;
    graph.outputs.push_back(output);
    const std::vector<uint8_t> linked = WriteSubstancePackage(graph);
    SubstanceSharedBuffer* buffer = SubstanceSharedBuffer::Create(linked.size(), 32);
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer->m_Data, linked.data(), linked.size());
    EXPECT_EQ(buffer->m_Size, linked.size());

    ProceduralEngineHandle* record = ProceduralEngineHandle::Create();
    record->AddReference();
    record->AssignSharedBuffer(buffer);
    buffer->Release(); // the record keeps its own reference
    // Create hands out one reference and AssignSharedBuffer adds another, so after the creator's
    // release exactly the record's own remains.
    EXPECT_EQ(record->GetSharedBuffer()->m_References.load(), 1);

    SubstanceContext* context = nullptr;
    ASSERT_EQ(SubstanceEngine::CreateContext(&context, nullptr, 0x10005, 0), 0u);
    const SubstanceSharedBuffer* kept = record->GetSharedBuffer();
    // Both calls pass the same bytes and differ only in the size, so the acceptance below depends
    // on the buffer having kept m_Size.
    EXPECT_NE(substanceHandleInit(&record->m_EngineHandle, context, kept->m_Data, 0, 0), 0u) << "size 0 is no package";
    ASSERT_EQ(substanceHandleInit(&record->m_EngineHandle, context, kept->m_Data, kept->m_Size, 0), 0u);
    record->AddPendingOutput();
    EXPECT_EQ(record->GetPendingOutputs(), 1);
    // The engine handle was made in this context, so the record has to let go of it before the
    // context is released.
    record->Release(); // releases the engine handle and the buffer
    SubstanceEngine::ReleaseContext(context);
}

TEST(ProceduralEngineHandle, EngineMemoryThatCannotBeHadIsNullWithoutTheOutOfMemoryReport)
{
    // The engine and the linker get null back and say so themselves; the memory
    // manager's own report would be a second error for the same failure.
    const size_t huge = size_t(1) << 60;
    struct Case
    {
        const char* what;
        std::function<bool()> allocatesNothing;
        const char* ownMessage; // nullptr: nothing is logged here
    };
    const Case cases[] = {
        {"engine allocation", [&] { return SubstanceGenerationSystem::OnMalloc(huge, 16) == nullptr; },
            "Could not allocate 0 bytes in OnMalloc (SubstanceSystem)"},
        {"shared buffer", [&] {
             // A failed data allocation still yields a buffer object, with m_Data null, so callers
             // must test m_Data as well as the pointer. The answer is taken before Release, after
             // which the buffer may not be touched.
             SubstanceSharedBuffer* buffer = SubstanceSharedBuffer::Create(huge, 32);
             const bool empty = buffer != nullptr && buffer->m_Data == nullptr;
             if (buffer != nullptr)
                 buffer->Release();
             return empty;
         },
            nullptr},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case keeps one case's messages out of the next one's counts.
        LogCapture log;
        EXPECT_TRUE(c.allocatesNothing()) << c.what;
        EXPECT_EQ(log.Count("Could not allocate memory"), 0) << c.what;
        if (c.ownMessage != nullptr)
            EXPECT_EQ(log.Count(c.ownMessage), 1) << c.what;
    }
}
