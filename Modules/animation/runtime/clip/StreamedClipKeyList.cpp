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

bool StreamedClipKeyList::Build(StreamedClip& clip, RuntimeAllocator& allocator)
{
    std::stable_sort(m_Keys.begin(), m_Keys.end(), [](const StreamedClipKey& a, const StreamedClipKey& b) {
        return a.time < b.time || (a.time == b.time && a.curveIndex < b.curveIndex);
    });
    // Every frame needs 8 bytes, every key 20 and the terminator 8: 28 per key and 28
    // more are never too few, so the stream is reserved once.
    const size_t keyCount = m_Keys.size();
    dynamic_array<uint32_t> words(kMemDynamicArray);
    words.reserve((keyCount * 28 + 28) / 4);
    auto push = [&words](float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        words.push_back(bits);
    };
    for (size_t i = 0; i < keyCount;)
    {
        const float time = m_Keys[i].time;
        push(time);
        const size_t countAt = words.size();
        words.push_back(0);
        uint32_t inFrame = 0;
        for (; i < keyCount && m_Keys[i].time == time; ++i, ++inFrame)
        {
            words.push_back(uint32_t(m_Keys[i].curveIndex));
            for (float coeff : m_Keys[i].coeff)
                push(coeff);
        }
        words[countAt] = inFrame;
    }
    words.push_back(0x7F800000u);
    words.push_back(0);

    clip.data = nullptr;
    clip.dataSize = 0;
    clip.curveCount = m_CurveCount;
    uint32_t* data = static_cast<uint32_t*>(allocator.Allocate(words.size() * sizeof(uint32_t), 4));
    if (data == nullptr)
        return false;
    std::memcpy(data, words.data(), words.size() * sizeof(uint32_t));
    clip.data = data;
    clip.dataSize = uint32_t(words.size());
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
