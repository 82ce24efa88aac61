#include "Runtime/memory/PageAllocator.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/LogHook.h"

#include <cstdio>

void PageAllocator::Initialize(const char* name, MemoryLabel label)
{
    m_Name = name;
    m_Label = label;
    m_PageCount.store(0, std::memory_order_relaxed);
}

void* PageAllocator::AllocatePage(size_t size)
{
    const int index = m_PageCount.fetch_add(1, std::memory_order_acq_rel);
    if (index < kMaxPages)
    {
        void* page = MallocWithLabel(size, 64, m_Label, 0, "", __LINE__);
        m_Pages[index] = page;
        return page;
    }
    // The limit as FormatBytes (Runtime/utilities/TextConversion.h) writes sizes from
    // 512 KB to below 512 MB.
    constexpr int64_t kLimitKilobytes = int64_t(kMaxPages) * int64_t(kUsualPageSize) / 1024;
    static_assert(kLimitKilobytes >= 512 && kLimitKilobytes < 512 * 1024, "the limit is no longer written in MB");
    char message[256];
    snprintf(message, sizeof(message), "%s Page Allocator out of memory. Maximum allowed memory: %01.1f MB", m_Name, double(kLimitKilobytes) / 1024.0);
    LogThroughHook(message, 0, "", 27, 0x11);
    return nullptr;
}

void PageAllocator::ReleasePages()
{
    int count = m_PageCount.load(std::memory_order_acquire);
    if (count > kMaxPages)
        count = kMaxPages;
    for (int i = 0; i < count; ++i)
        FreeWithLabel(m_Pages[i], m_Label);
    m_PageCount.store(0, std::memory_order_release);
}

int PageAllocator::GetPageCount() const
{
    return m_PageCount.load(std::memory_order_acquire);
}

void PageAllocatorCursor::Reset()
{
    m_Page = nullptr;
    m_UsedBytes = 0;
    m_PageSize = 0;
    m_Allocator = nullptr;
}

void PageAllocatorCursor::Begin(PageAllocator& allocator)
{
    m_Allocator = &allocator;
    NewPage(PageAllocator::kUsualPageSize);
}

void PageAllocatorCursor::NewPage(size_t size)
{
    m_Page = static_cast<char*>(m_Allocator->AllocatePage(size));
    m_UsedBytes = 0;
    m_PageSize = uint32_t(size);
}
