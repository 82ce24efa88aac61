#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Hands out large pages under one label and releases them all at once; used for
// data that lives until the next release, such as one frame's render commands.
// Pages are numbered with an atomic increment, so several threads may take pages
// at once; releasing must not overlap with taking. At most kMaxPages pages exist
// between two releases; a request beyond that logs and gives null.
class PageAllocator
{
public:
    static constexpr int kMaxPages = 8192;
    static constexpr size_t kUsualPageSize = 32768;

    void Initialize(const char* name, MemoryLabel label);
    // 64-byte aligned; null after the out-of-memory report or past the page limit.
    void* AllocatePage(size_t size);
    // Frees every page taken so far; the next page is page 0 again.
    void ReleasePages();

    int GetPageCount() const;
    const char* GetName() const { return m_Name; }

private:
    MemoryLabel m_Label = kMemDefault;
    const char* m_Name = "";
    void* m_Pages[kMaxPages];
    std::atomic<int32_t> m_PageCount{0};
};

// Bump allocation inside the current page of a PageAllocator; one user at a time.
// A request of n bytes fits when used + n <= page size; otherwise the user takes a
// fresh page with NewPage first.
class PageAllocatorCursor
{
public:
    void Reset();
    // Binds the cursor and takes a first page of 32 KiB.
    void Begin(PageAllocator& allocator);
    // Takes a fresh page; the used bytes restart at 0.
    void NewPage(size_t size);

    bool Fits(size_t bytes) const { return m_Page != nullptr && m_UsedBytes + bytes <= m_PageSize; }
    // The next n bytes of the page, or null when they do not fit.
    void* Take(size_t bytes)
    {
        if (!Fits(bytes))
            return nullptr;
        void* result = m_Page + m_UsedBytes;
        m_UsedBytes += uint32_t(bytes);
        return result;
    }

    char* GetPage() const { return m_Page; }
    uint32_t GetUsedBytes() const { return m_UsedBytes; }
    uint32_t GetPageSize() const { return m_PageSize; }

private:
    char* m_Page = nullptr;
    uint32_t m_UsedBytes = 0;
    uint32_t m_PageSize = 0;
    PageAllocator* m_Allocator = nullptr;
};
