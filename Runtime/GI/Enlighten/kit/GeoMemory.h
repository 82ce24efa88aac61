#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

// The GI kit's allocation entry points. Everything the kit hands out, and everything
// the engine shares with it, is taken and returned here with a short description text
// (kept for the kit's memory tracking). The allocator may be replaced by the host
// before the kit is used; the default one is the C heap. Any thread may call.
namespace Geo
{
class AnsiAllocator
{
public:
    virtual ~AnsiAllocator() = default;
    // Null on failure or for a size of 0.
    virtual void* Allocate(size_t size, size_t alignment, const char* file, int line, const char* description);
    virtual void Free(void* pointer, const char* description);
};

// The allocator in use (never null).
AnsiAllocator& GetAllocator();
// Null restores the default allocator.
void SetAllocator(AnsiAllocator* allocator);

void* GeoAlloc(size_t size, size_t alignment, const char* file, int line, const char* description);
// Null is ignored.
void GeoFree(void* pointer, const char* description);

// Live kit allocations, for the host's leak checks.
int64_t GetLiveAllocationCount();

template <class T, class... Args>
T* GeoNew(const char* description, Args&&... args)
{
    void* memory = GeoAlloc(sizeof(T), alignof(T) < 8 ? 8 : alignof(T), __FILE__, __LINE__, description);
    return memory != nullptr ? new (memory) T(static_cast<Args&&>(args)...) : nullptr;
}

template <class T>
void GeoDelete(T* object, const char* description)
{
    if (object == nullptr)
        return;
    object->~T();
    GeoFree(object, description);
}
} // namespace Geo
