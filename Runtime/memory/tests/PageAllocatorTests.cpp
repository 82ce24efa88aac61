#include "Runtime/memory/PageAllocator.h"

#include "Runtime/memory/ArrayBlockLayout.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/tests/MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// Large: 8192 page pointers.
std::unique_ptr<PageAllocator> MakePageAllocator(const char* name)
{
    std::unique_ptr<PageAllocator> allocator(new PageAllocator());
    allocator->Initialize(name, kMemDefault);
    return allocator;
}
}

TEST(PageAllocatorTest, PagesAreAlignedAndReleasedTogether)
{
    std::unique_ptr<PageAllocator> pages = MakePageAllocator("Test");
    void* first = pages->AllocatePage(32768);
    void* second = pages->AllocatePage(1000);
    EXPECT_TRUE(IsAligned(first, 64));
    EXPECT_TRUE(IsAligned(second, 64));
    EXPECT_EQ(2, pages->GetPageCount());
    memset(first, 1, 32768);
    pages->ReleasePages();
    EXPECT_EQ(0, pages->GetPageCount());
    pages->AllocatePage(16);
    EXPECT_EQ(1, pages->GetPageCount());
    pages->ReleasePages();
}

TEST(PageAllocatorTest, PageLimitIsLoggedWithTheAllocatorsName)
{
    std::unique_ptr<PageAllocator> pages = MakePageAllocator("Render");
    for (int i = 0; i < PageAllocator::kMaxPages; ++i)
        ASSERT_NE(nullptr, pages->AllocatePage(16));
    LogCapture capture;
    EXPECT_EQ(nullptr, pages->AllocatePage(16));
    LogOutputKind kind;
    ASSERT_TRUE(capture.Contains("Render Page Allocator out of memory. Maximum allowed memory: 256.0 MB", &kind));
    EXPECT_EQ(kLogOutputKindDefault, kind);
    EXPECT_EQ(nullptr, pages->AllocatePage(16));
    EXPECT_EQ(2, capture.Count("Page Allocator out of memory"));
    pages->ReleasePages();
    EXPECT_NE(nullptr, pages->AllocatePage(16));
    pages->ReleasePages();
}

TEST(PageAllocatorTest, CursorBumpsInsideItsPage)
{
    std::unique_ptr<PageAllocator> pages = MakePageAllocator("Test");
    PageAllocatorCursor cursor;
    cursor.Reset();
    EXPECT_FALSE(cursor.Fits(1));
    cursor.Begin(*pages);
    EXPECT_EQ(32768u, cursor.GetPageSize());
    char* page = cursor.GetPage();
    EXPECT_EQ(page, cursor.Take(1000));
    EXPECT_EQ(page + 1000, cursor.Take(31768));
    EXPECT_FALSE(cursor.Fits(1));
    EXPECT_EQ(nullptr, cursor.Take(1));
    cursor.NewPage(4096);
    EXPECT_NE(page, cursor.GetPage());
    EXPECT_EQ(0u, cursor.GetUsedBytes());
    EXPECT_EQ(2, pages->GetPageCount());
    pages->ReleasePages();
}

TEST(ArrayBlockLayoutTest, ArraysAreLaidOutAtTheirAlignments)
{
    struct Twelve { char bytes[12]; };
    Twelve* first = nullptr;
    double* second = nullptr;
    char* third = nullptr;
    ArrayBlockLayoutWithEntries<3> layout;
    EXPECT_EQ(4u, layout.GetAlignment());
    layout.AddArray(&first, -1, 12, 3, 4);
    layout.AddArray(&second, -1, 8, 2, 8);
    layout.AddArray(&third, -1, 1, 5, 1);
    EXPECT_EQ(0u, layout.GetEntry(0).offset);
    EXPECT_EQ(40u, layout.GetEntry(1).offset);
    EXPECT_EQ(56u, layout.GetEntry(2).offset);
    EXPECT_EQ(61u, layout.GetTotalSize());
    EXPECT_EQ(8u, layout.GetAlignment());

    char* block = static_cast<char*>(layout.Commit(kMemDefault));
    ASSERT_NE(nullptr, block);
    EXPECT_TRUE(IsAligned(block, 8));
    EXPECT_EQ(reinterpret_cast<char*>(first), block);
    EXPECT_EQ(reinterpret_cast<char*>(second), block + 40);
    EXPECT_EQ(third, block + 56);
    FreeWithLabel(block, kMemDefault);

    layout.AlignToCacheLine();
    EXPECT_EQ(64u, layout.GetTotalSize());
    EXPECT_EQ(64u, layout.GetAlignment());
    layout.Reset();
    EXPECT_EQ(0u, layout.GetTotalSize());
    EXPECT_EQ(0u, layout.GetEntryCount());
}

TEST(ArrayBlockLayoutTest, NestedArraysAndOldContents)
{
    struct Node
    {
        int value;
        int* children;
    };
    int oldValues[4] = {1, 2, 3, 4};
    int* values = oldValues;
    Node* nodes = nullptr;
    ArrayBlockLayoutWithEntries<3> layout;
    const int valuesEntry = layout.AddArray(&values, -1, sizeof(int), 6, 4, alignof(int));
    const int nodesEntry = layout.AddArray(&nodes, -1, sizeof(Node), 2, alignof(Node));
    // The first node's children pointer lives inside the block.
    layout.AddNestedArray(offsetof(Node, children), nodesEntry, sizeof(int), 3, alignof(int));
    EXPECT_EQ(16u, layout.GetEntry(valuesEntry).copyBytes);

    char* block = static_cast<char*>(layout.Commit(kMemDefault));
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(reinterpret_cast<char*>(values), block);
    EXPECT_EQ(4, values[3]);
    EXPECT_EQ(reinterpret_cast<char*>(nodes), block + layout.GetEntry(nodesEntry).offset);
    EXPECT_EQ(reinterpret_cast<char*>(nodes[0].children), block + layout.GetEntry(2).offset);
    nodes[0].children[2] = 7; // inside the block
    FreeWithLabel(block, kMemDefault);
}
