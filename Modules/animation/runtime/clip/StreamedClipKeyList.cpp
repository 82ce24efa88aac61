#include "Modules/animation/runtime/clip/StreamedClipKeyList.h"

#include "Modules/animation/runtime/blob/Blob.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <new>

StreamedClipKeyList::StreamedClipKeyList(uint32_t curveCount, uint32_t expectedKeyCount)
    : m_Keys(kMemTempAlloc)
    , m_CurveCount(curveCount)
{
    m_Keys.reserve(expectedKeyCount);
}

void StreamedClipKeyList::AddConstant(float time, int32_t curveIndex, float value)
{
    m_Keys.push_back(StreamedClipKey{time, curveIndex, {0.0f, 0.0f, 0.0f, value}});
}

void StreamedClipKeyList::AddDiscreteKeys(int32_t curveIndex, const float* times, const int32_t* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        AddConstant(i == 0 ? -FLT_MAX : times[i], curveIndex, float(values[i]));
}

template<typename T>
void StreamedClipKeyList::AddCurveKeys(int32_t firstCurveIndex, const AnimationCurveTpl<T>& curve)
{
    const int count = curve.GetKeyCount();
    if (count == 0)
        return;
    constexpr int kComponents = kCurveComponentCount<T>;
    const auto& first = curve.GetKey(0);
    if (first.time != -FLT_MAX)
    {
        const float* value = CurveComponents(first.value);
        for (int c = 0; c < kComponents; ++c)
            AddConstant(-FLT_MAX, firstCurveIndex + c, value[c]);
    }
    typename AnimationCurveTpl<T>::Cache segment;
    for (int i = 0; i + 1 < count; ++i)
    {
        curve.CalculateCacheData(segment, i, i + 1, 0.0f);
        for (int c = 0; c < kComponents; ++c)
        {
            StreamedClipKey key;
            key.time = segment.time;
            key.curveIndex = firstCurveIndex + c;
            for (int k = 0; k < 4; ++k)
                key.coeff[k] = CurveComponents(segment.coeff[k])[c];
            m_Keys.push_back(key);
        }
    }
    const auto& last = curve.GetKey(count - 1);
    const float* value = CurveComponents(last.value);
    for (int c = 0; c < kComponents; ++c)
        AddConstant(last.time, firstCurveIndex + c, value[c]);
}

void StreamedClipKeyList::AddFloatCurveKeys(int32_t curveIndex, const AnimationCurveTpl<float>& curve)
{
    AddCurveKeys(curveIndex, curve);
}

void StreamedClipKeyList::AddVector3CurveKeys(int32_t firstCurveIndex, const AnimationCurveTpl<Vector3f>& curve)
{
    AddCurveKeys(firstCurveIndex, curve);
}

void StreamedClipKeyList::AddQuaternionCurveKeys(int32_t firstCurveIndex, const AnimationCurveTpl<Quaternionf>& curve)
{
    AddCurveKeys(firstCurveIndex, curve);
}

void StreamedClipKeyList::AddKeyFromSegment(const AnimationCurveCacheTpl<float>& segment, int32_t curveIndex)
{
    m_Keys.push_back(StreamedClipKey{segment.time, curveIndex, {segment.coeff[0], segment.coeff[1], segment.coeff[2], segment.coeff[3]}});
}

namespace
{
// Time then curve index as one unsigned number: the float's bits made to order as
// unsigned (negative values flipped whole, positive ones with the sign bit set; -0 as
// +0) above the index moved to order as unsigned too.
inline uint64_t SortKey(const StreamedClipKey& key)
{
    const float time = key.time == 0.0f ? 0.0f : key.time;
    uint32_t bits;
    std::memcpy(&bits, &time, 4);
    bits = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
    return uint64_t(bits) << 32 | (uint32_t(key.curveIndex) ^ 0x80000000u);
}

inline uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}
} // namespace

bool StreamedClipKeyList::Build(StreamedClip& clip, RuntimeAllocator& allocator)
{
    // The order: time, then curve index, then the order the keys were added in (so
    // keys of one time and curve keep it). Sorting (order key, position) pairs, half
    // the size of the keys and all distinct, is faster than a stable sort of the keys;
    // the frames are then written from the keys in that order.
    const size_t keyCount = m_Keys.size();
    struct Order
    {
        uint64_t key;
        uint64_t position;
        bool operator<(const Order& other) const { return key < other.key || (key == other.key && position < other.position); }
    };
    dynamic_array<Order> order(kMemDynamicArray);
    order.resize_uninitialized(keyCount);
    for (size_t i = 0; i < keyCount; ++i)
        order[i] = Order{SortKey(m_Keys[i]), i};
    std::sort(order.begin(), order.end());
    // Every frame needs 8 bytes, every key 20 and the terminator 8: 28 per key and 28
    // more are never too few, so the stream is reserved once and written through a
    // pointer.
    dynamic_array<uint32_t> words(kMemDynamicArray);
    words.resize_uninitialized((keyCount * 28 + 28) / 4);
    uint32_t* out = words.data();
    for (size_t i = 0; i < keyCount;)
    {
        const float time = m_Keys[size_t(order[i].position)].time;
        *out++ = FloatBits(time);
        uint32_t* count = out++;
        const size_t first = i;
        for (; i < keyCount; ++i)
        {
            const StreamedClipKey& key = m_Keys[size_t(order[i].position)];
            if (key.time != time)
                break;
            out[0] = uint32_t(key.curveIndex);
            std::memcpy(out + 1, key.coeff, sizeof(key.coeff));
            out += 5;
        }
        *count = uint32_t(i - first);
    }
    *out++ = 0x7F800000u;
    *out++ = 0;
    const size_t wordCount = size_t(out - words.data());

    clip.data = nullptr;
    clip.dataSize = 0;
    clip.curveCount = m_CurveCount;
    uint32_t* data = static_cast<uint32_t*>(allocator.Allocate(wordCount * sizeof(uint32_t), 4));
    if (data == nullptr)
        return false;
    std::memcpy(data, words.data(), wordCount * sizeof(uint32_t));
    clip.data = data;
    clip.dataSize = uint32_t(wordCount);
    return true;
}

StreamedClipKeyList* CreateStreamedClipKeyList(uint32_t curveCount, uint32_t expectedKeyCount)
{
    void* memory = MallocWithLabel(sizeof(StreamedClipKeyList), 16, kMemTempAlloc, 0, __FILE__, __LINE__);
    return new (memory) StreamedClipKeyList(curveCount, expectedKeyCount);
}

void DestroyStreamedClipKeyList(StreamedClipKeyList* list)
{
    if (list == nullptr)
        return;
    list->~StreamedClipKeyList();
    FreeWithLabel(list, kMemTempAlloc);
}
