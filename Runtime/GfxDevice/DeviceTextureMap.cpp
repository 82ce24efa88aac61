#include "Runtime/GfxDevice/DeviceTextureMap.h"

#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/memory/Allocation.h"

#include <sparsehash/dense_hash_map>
// The hash of every lookup: xxHash compiled in, so that the four-byte hash is inlined
// into the probe instead of called through the shared library.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <atomic>
#include <cstddef>
#include <new>

#include <immintrin.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// A bucket array a grown table left behind; released by the deferred-delete queue.
class DeferredBucketArray : public DeferredDeletable
{
public:
    explicit DeferredBucketArray(void* buckets) : m_Buckets(buckets) {}
    void Release() override
    {
        FreeWithLabel(m_Buckets, kMemGfxDevice);
        FreeWithLabel(this, kMemGfxDevice);
    }

private:
    void* m_Buckets;
};

// Set while an insertion runs (under the map's mutex): the arrays the table frees
// then are the ones it grew out of.
thread_local bool t_DeferBucketFrees = false;

// The table's allocator: the "GfxDevice" label, and deferred frees during insertions.
template<typename T>
class TextureMapAllocator
{
public:
    typedef T value_type;
    typedef T* pointer;
    typedef const T* const_pointer;
    typedef T& reference;
    typedef const T& const_reference;
    typedef size_t size_type;
    typedef ptrdiff_t difference_type;
    template<typename U>
    struct rebind
    {
        typedef TextureMapAllocator<U> other;
    };

    TextureMapAllocator() = default;
    template<typename U>
    TextureMapAllocator(const TextureMapAllocator<U>&) {}

    pointer address(reference value) const { return &value; }
    const_pointer address(const_reference value) const { return &value; }
    pointer allocate(size_type count, const void* = nullptr)
    {
        return static_cast<pointer>(MallocWithLabel(count * sizeof(T), alignof(T), kMemGfxDevice, 0, "", __LINE__));
    }
    void deallocate(pointer block, size_type)
    {
        if (block == nullptr)
            return;
        if (t_DeferBucketFrees)
        {
            void* memory = MallocWithLabel(sizeof(DeferredBucketArray), 16, kMemGfxDevice, 0, "", __LINE__);
            EnqueueDeferredDelete(new (memory) DeferredBucketArray(block), false);
            return;
        }
        FreeWithLabel(block, kMemGfxDevice);
    }
    size_type max_size() const { return size_type(-1) / sizeof(T); }
    template<typename U, typename... Args>
    void construct(U* at, Args&&... args)
    {
        new (at) U(std::forward<Args>(args)...);
    }
    template<typename U>
    void destroy(U* at)
    {
        at->~U();
    }
    bool operator==(const TextureMapAllocator&) const { return true; }
    bool operator!=(const TextureMapAllocator&) const { return false; }
};

// The hash of a lookup is computed before the lock is taken; the table's hasher
// answers it for the looked-up id instead of computing it again inside the lock.
struct PrecomputedHash
{
    TextureID texture = 0;
    uint32_t hash = 0;
    bool set = false;
};

struct TextureIDHash
{
    const PrecomputedHash* precomputed = nullptr;
    size_t operator()(TextureID texture) const
    {
        if (precomputed != nullptr && precomputed->set && precomputed->texture == texture)
            return precomputed->hash;
        return HashDeviceTextureID(texture);
    }
};

struct TextureIDEqual
{
    bool operator()(TextureID a, TextureID b) const { return a == b; }
};

constexpr TextureID kEmptyKey = TextureID(0xFEFEFEFE);
constexpr TextureID kDeletedKey = TextureID(0xFFFFFFFF);

std::atomic<DeviceTextureMap*> s_Map{nullptr};
}

struct DeviceTextureMap::Table
{
    typedef google::dense_hash_map<TextureID, intptr_t, TextureIDHash, TextureIDEqual,
        TextureMapAllocator<std::pair<const TextureID, intptr_t>>>
        Map;
    PrecomputedHash precomputed;
    Map map;

    Table() : map(0, TextureIDHash{&precomputed})
    {
        map.set_empty_key(kEmptyKey);
        map.set_deleted_key(kDeletedKey);
    }
};

uint32_t HashDeviceTextureID(TextureID texture)
{
    return XXH32(&texture, sizeof(texture), 0x8F37154Bu);
}

DeviceTextureMap::DeviceTextureMap()
{
    m_Table = QUARN_NEW(Table, kMemGfxDevice)();
}

DeviceTextureMap::~DeviceTextureMap()
{
    QuarnDelete(m_Table, kMemGfxDevice);
}

bool DeviceTextureMap::Find(TextureID texture, intptr_t& outRecord) const
{
    Table::Map::const_iterator found = m_Table->map.find(texture);
    if (found == m_Table->map.end())
        return false;
    outRecord = found->second;
    return true;
}

void DeviceTextureMap::Set(TextureID texture, intptr_t record)
{
    t_DeferBucketFrees = true;
    m_Table->map[texture] = record;
    t_DeferBucketFrees = false;
}

bool DeviceTextureMap::Erase(TextureID texture)
{
    return m_Table->map.erase(texture) != 0;
}

size_t DeviceTextureMap::Size() const
{
    return m_Table->map.size();
}

size_t DeviceTextureMap::BucketCount() const
{
    return m_Table->map.bucket_count();
}

bool DeviceTextureMap::FindLocked(TextureID texture, intptr_t& outRecord)
{
    const uint32_t hash = HashDeviceTextureID(texture);
    Lock lock(*this);
    PrecomputedHash& precomputed = m_Table->precomputed;
    precomputed = PrecomputedHash{texture, hash, true};
    const bool found = Find(texture, outRecord);
    precomputed.set = false;
    return found;
}

// The futex call waits on the atomic's own four bytes.
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free);

void DeviceTextureMap::LockContended()
{
    // A holder is usually out within a lookup: try again a little before sleeping.
    constexpr int kSpins = 100;
    for (int spin = 0; spin < kSpins; ++spin)
    {
        _mm_pause();
        int32_t expected = 0;
        if (m_LockWord.load(std::memory_order_relaxed) == 0
            && m_LockWord.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    }
    // Marked 2 from here on, so that whoever holds it wakes a sleeper when it gives
    // it back. Taking it this way leaves it marked: the next give-back wakes one more
    // thread than needed at worst, never one too few.
    while (m_LockWord.exchange(2, std::memory_order_acquire) != 0)
        syscall(SYS_futex, reinterpret_cast<int32_t*>(&m_LockWord), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
}

void DeviceTextureMap::WakeLockWaiter()
{
    syscall(SYS_futex, reinterpret_cast<int32_t*>(&m_LockWord), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void CreateDeviceTextureMap()
{
    if (s_Map.load(std::memory_order_acquire) != nullptr)
        return;
    s_Map.store(QUARN_NEW(DeviceTextureMap, kMemRenderer)(), std::memory_order_release);
}

void DestroyDeviceTextureMap()
{
    DeviceTextureMap* map = s_Map.exchange(nullptr, std::memory_order_acq_rel);
    QuarnDelete(map, kMemRenderer);
}

DeviceTextureMap* GetDeviceTextureMap()
{
    return s_Map.load(std::memory_order_acquire);
}
