#include "Runtime/Mono/ManagedListView.h"

#include "Runtime/Mono/ScriptingLookup.h"

#include <atomic>

namespace
{
// The offsets of the class last seen, published as one 64-bit word beside its class:
// the class pointer is written last and read first, so a reader that sees the class
// sees its offsets.
struct ListLayout
{
    std::atomic<uint64_t> offsets{0};
    std::atomic<ManagedClassPtr> klass{nullptr};
};
ListLayout s_Layout;
std::atomic<bool> s_CallbacksRegistered{false};

void ForgetListLayout()
{
    s_Layout.klass.store(nullptr, std::memory_order_release);
}

uint64_t Pack(uint32_t items, uint32_t size, uint32_t version)
{
    return uint64_t(items) | uint64_t(size) << 21 | uint64_t(version) << 42;
}

uint64_t ReadLayout(ManagedClassPtr klass)
{
    uint32_t items = kManagedObjectHeaderSize;
    uint32_t size = kManagedObjectHeaderSize + sizeof(ManagedArrayPtr);
    uint32_t version = kManagedObjectHeaderSize + sizeof(ManagedArrayPtr) + sizeof(int32_t);
    ManagedFieldPtr itemsField = scripting::GetClassField(klass, "_items");
    ManagedFieldPtr sizeField = scripting::GetClassField(klass, "_size");
    ManagedFieldPtr versionField = scripting::GetClassField(klass, "_version");
    if (itemsField != nullptr && sizeField != nullptr && versionField != nullptr)
    {
        items = uint32_t(scripting::GetFieldOffset(itemsField));
        size = uint32_t(scripting::GetFieldOffset(sizeField));
        version = uint32_t(scripting::GetFieldOffset(versionField));
    }
    return Pack(items, size, version);
}
} // namespace

ManagedListView::ManagedListView(ManagedObjectPtr list) : m_List(reinterpret_cast<char*>(list))
{
    ManagedClassPtr klass = scripting::GetObjectClass(list);
    uint64_t packed = 0;
    if (s_Layout.klass.load(std::memory_order_acquire) == klass)
        packed = s_Layout.offsets.load(std::memory_order_relaxed);
    // The class may have changed between the two loads: the offsets are taken only when
    // the class still matches afterwards.
    if (packed == 0 || s_Layout.klass.load(std::memory_order_acquire) != klass)
    {
        packed = ReadLayout(klass);
        if (!s_CallbacksRegistered.exchange(true))
            scripting::RegisterDomainCallbacks(ForgetListLayout, ForgetListLayout);
        s_Layout.klass.store(nullptr, std::memory_order_release);
        s_Layout.offsets.store(packed, std::memory_order_relaxed);
        s_Layout.klass.store(klass, std::memory_order_release);
    }
    constexpr uint64_t kMask = (uint64_t(1) << 21) - 1;
    m_Items = uint32_t(packed & kMask);
    m_Size = uint32_t(packed >> 21 & kMask);
    m_Version = uint32_t(packed >> 42 & kMask);
}
