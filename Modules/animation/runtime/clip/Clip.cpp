/*
 * Validates compiled clips, creates and frees their runtime blocks, and evaluates them at a given
 * time into a flat array of floats. Evaluation writes the streamed curves first, then dense, then
 * constant, each group starting where the previous one ended. Dense and constant values depend on
 * the clip and time alone, while streamed curves go through a cache that remembers the last time
 * and stream position, so a cache belongs to one clip and one playback at a time. The evaluators
 * rely on the array sizes and curve counts that IsClipValid checks.
 */
#include "Modules/animation/runtime/clip/Clip.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace
{
// Validation and playback both step through the stream by these sizes, so they must match the
// stored layout exactly: a frame of 3 keys takes 8 + 3 * 20 = 68 bytes.
constexpr size_t kFrameHeaderBytes = 8;
constexpr size_t kKeyBytes = 20;

// Must stay kKeyBytes long without padding, because UpdateStreamedCache copies sizeof(StreamedKey)
// bytes while it steps by kKeyBytes.
struct StreamedKey
{
    int32_t index;
    float coefficients[4];
};

float FrameTime(const uint8_t* stream, size_t position)
{
    float time;
    // Copying the bytes avoids any alignment or aliasing demand on the byte pointer.
    memcpy(&time, stream + position, 4);
    return time;
}

int32_t FrameKeyCount(const uint8_t* stream, size_t position)
{
    int32_t count;
    memcpy(&count, stream + position + 4, 4);
    return count;
}

// Bytes of the whole frame at position, 0 when it is cut or has no key.
size_t FrameBytes(const uint8_t* stream, size_t size, size_t position)
{
    // Callers keep position below size; a larger position would wrap this unsigned difference.
    if (size - position < kFrameHeaderBytes)
        return 0;
    const int32_t keys = FrameKeyCount(stream, position);
    // Dividing the bytes left, instead of multiplying the count, keeps a huge count from
    // overflowing. With 48 bytes left, (48 - 8) / 20 allows 2 keys, so a count of 3 yields 0.
    if (keys < 1 || size_t(keys) > (size - position - kFrameHeaderBytes) / kKeyBytes)
        return 0;
    return kFrameHeaderBytes + kKeyBytes * size_t(keys);
}

float Horner(const StreamedKeyCache& key, float time)
{
    // The polynomial runs in time since the key, so at the key's own time the result is
    // coefficients[3]. With key time 1, coefficients 2, 0, 3, 5 and time 1.5, d is 0.5 and the
    // value is ((1 + 0) * 0.5 + 3) * 0.5 + 5 = 6.75.
    const float d = time - key.time;
    return ((key.coefficients[0] * d + key.coefficients[1]) * d + key.coefficients[2]) * d + key.coefficients[3];
}

template<typename T>
T* AllocateZeroed(size_t count, RuntimeAllocator& allocator)
{
    // Null here means nothing was needed, not failure, which is why callers test the count
    // together with the pointer.
    if (count == 0)
        return nullptr;
    void* memory = allocator.Allocate(count * sizeof(T), alignof(T));
    if (memory != nullptr)
        memset(memory, 0, count * sizeof(T));
    return static_cast<T*>(memory);
}

// Frame a, frame b and the fraction of a dense clip at time.
void DenseFrames(const DenseClip& clip, float time, uint32_t& a, uint32_t& b, float& fraction)
{
    float integral = 0.0f;
    // At begin time 0 and rate 10, time 0.25 gives 2.5: frames 2 and 3 with fraction 0.5.
    fraction = std::modf((time - clip.m_BeginTime) * clip.m_SampleRate, &integral);
    // NaN and products outside the int32 range become INT32_MIN, which clamps both frames to 0 and
    // avoids converting a NaN to an integer. The 64-bit type lets i + 1 be formed without
    // overflow.
    const int64_t i = integral >= -2147483648.0f && integral < 2147483648.0f ? int64_t(integral) : INT32_MIN;
    // Past the end both frames become the last one, so their difference is 0 and the last sample
    // holds. This needs at least one frame, which IsClipValid demands when there are dense curves.
    const int64_t last = int64_t(clip.m_FrameCount) - 1;
    const auto clamp = [last](int64_t frame) { return frame < 0 ? 0 : frame > last ? last : frame; };
    a = uint32_t(clamp(i));
    b = uint32_t(clamp(i + 1));
}
}

bool IsClipValid(const Clip& clip)
{
    const StreamedClip& streamed = clip.m_StreamedClip;
    // Size and pointer must agree: a size without data and data without a size are both rejected.
    if ((streamed.dataSize != 0) == streamed.data.IsNull())
        return false;
    const uint8_t* stream = reinterpret_cast<const uint8_t*>(streamed.data.Get());
    // dataSize counts 32-bit words, while positions in the stream are bytes.
    const size_t size = size_t(streamed.dataSize) * 4;
    size_t keyCount = 0;
    for (size_t position = 0; position < size;)
    {
        // The packer ends the stream with an empty frame at +infinity.
        if (position + kFrameHeaderBytes == size && FrameKeyCount(stream, position) == 0)
            break;
        // A non-zero result lies wholly within the stream, so the key loop below needs no bounds
        // check of its own.
        const size_t bytes = FrameBytes(stream, size, position);
        if (bytes == 0)
            return false;
        for (size_t key = position + kFrameHeaderBytes; key < position + bytes; key += kKeyBytes)
        {
            ++keyCount;
            int32_t index;
            memcpy(&index, stream + key, 4);
            // UpdateStreamedCache uses this index to select a cache entry, and the cache has
            // curveCount entries.
            if (index < 0 || uint32_t(index) >= streamed.curveCount)
                return false;
        }
        position += bytes;
    }
    // Every streamed curve has a key: a stored count beyond the keys would size the
    // key cache by a number the stream does not back.
    if (streamed.curveCount > keyCount)
        return false;

    const DenseClip& dense = clip.m_DenseClip;
    if (dense.m_FrameCount < 0 || (dense.m_CurveCount != 0 && dense.m_FrameCount < 1))
        return false;
    // The 64-bit product cannot wrap, so a large frame count times a large curve count cannot pass
    // as a small sample count. The negative frame count was ruled out above, before this cast.
    if (uint64_t(dense.m_FrameCount) * dense.m_CurveCount != dense.m_SampleArraySize || (dense.m_SampleArraySize != 0) == dense.m_SampleArray.IsNull())
        return false;
    if ((clip.m_ConstantClip.curveCount != 0) == clip.m_ConstantClip.data.IsNull())
        return false;

    // Summed in 64 bits so that three large counts cannot wrap round to match the binding count.
    const uint64_t total = uint64_t(streamed.curveCount) + dense.m_CurveCount + clip.m_ConstantClip.curveCount;
    const ValueArrayConstant* binding = clip.m_Binding.Get();
    // An empty binding is what the streamed writer stores for a clip without one.
    if (binding != nullptr && binding->m_Count != 0 && (binding->m_Count != total || binding->m_ValueArray.IsNull()))
        return false;
    return true;
}

bool ConstantClip::AllocateData(ConstantClip& clip, uint32_t count, RuntimeAllocator& allocator)
{
    float* values = AllocateZeroed<float>(count, allocator);
    if (count != 0 && values == nullptr)
        return false;
    // Reached only after the allocation succeeded, so a failure leaves the clip's count and
    // pointer as they were. Data already held by the clip is replaced, not freed.
    clip.curveCount = count;
    clip.data.Set(values);
    return true;
}

Clip* CreateClip(RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(Clip), alignof(Clip));
    return memory != nullptr ? new (memory) Clip : nullptr;
}

void DestroyClip(Clip* clip, RuntimeAllocator& allocator)
{
    if (clip == nullptr)
        return;
    // The data blocks go before the clip, since their pointers are read from it. m_Binding is not
    // freed here.
    CallOptionalAllocatorFree(clip->m_StreamedClip.data.Get(), allocator);
    CallOptionalAllocatorFree(clip->m_DenseClip.m_SampleArray.Get(), allocator);
    CallOptionalAllocatorFree(clip->m_ConstantClip.data.Get(), allocator);
    allocator.Deallocate(clip);
}

bool CreateStreamedClipCache(StreamedClipCache& cache, uint32_t curveCount, RuntimeAllocator& allocator)
{
    cache.keys = AllocateZeroed<StreamedKeyCache>(curveCount, allocator);
    if (curveCount != 0 && cache.keys == nullptr)
        return false;
    cache.curveCount = curveCount;
    // Minus infinity lies before any finite time, so the first update reads the stream from its
    // start instead of returning early.
    cache.time = -std::numeric_limits<float>::infinity();
    cache.position = 0;
    return true;
}

bool CloneStreamedClipCache(const StreamedClipCache& source, StreamedClipCache& cache, RuntimeAllocator& allocator)
{
    // Copies the curve count but not the keys or the playback position; the clone rebuilds its
    // keys from the stream at its first update.
    return CreateStreamedClipCache(cache, source.curveCount, allocator);
}

void DestroyStreamedClipCache(StreamedClipCache& cache, RuntimeAllocator& allocator)
{
    CallOptionalAllocatorFree(cache.keys, allocator);
    cache.keys = nullptr;
    cache.curveCount = 0;
}

ClipMemory* CreateClipMemoryForCurveCount(const Clip& clip, uint32_t totalCount, RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(ClipMemory), alignof(ClipMemory));
    if (memory == nullptr)
        return nullptr;
    ClipMemory* clipMemory = new (memory) ClipMemory;
    if (!CreateStreamedClipCache(clipMemory->m_StreamedClipCache, clip.m_StreamedClip.curveCount, allocator))
    {
        // The cache holds no block when its creation fails, so only the outer block is given back.
        allocator.Deallocate(clipMemory);
        return nullptr;
    }
    const uint32_t leading = clip.m_StreamedClip.curveCount + clip.m_DenseClip.m_CurveCount;
    // Constants fill what totalCount leaves after the streamed and dense curves: with 10 streamed,
    // 5 dense and a total of 18, 3 constants are written. A total below 15 gives 0 instead of
    // wrapping, but EvaluateClip still writes all 15 leading values, so the output must have room
    // for them.
    clipMemory->m_ConstantClipValueCount = totalCount > leading ? totalCount - leading : 0;
    return clipMemory;
}

ClipMemory* CreateClipMemory(const Clip& clip, RuntimeAllocator& allocator)
{
    return CreateClipMemoryForCurveCount(clip, clip.GetCurveCount(), allocator);
}

ClipMemory* CloneClipMemory(const ClipMemory& source, RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(ClipMemory), alignof(ClipMemory));
    if (memory == nullptr)
        return nullptr;
    ClipMemory* clipMemory = new (memory) ClipMemory;
    if (!CloneStreamedClipCache(source.m_StreamedClipCache, clipMemory->m_StreamedClipCache, allocator))
    {
        allocator.Deallocate(clipMemory);
        return nullptr;
    }
    clipMemory->m_ConstantClipValueCount = source.m_ConstantClipValueCount;
    return clipMemory;
}

void DestroyClipMemory(ClipMemory* memory, RuntimeAllocator& allocator)
{
    if (memory == nullptr)
        return;
    DestroyStreamedClipCache(memory->m_StreamedClipCache, allocator);
    allocator.Deallocate(memory);
}

ClipOutput* CreateClipOutputForCurveCount(uint32_t count, RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(ClipOutput), alignof(ClipOutput));
    if (memory == nullptr)
        return nullptr;
    ClipOutput* output = new (memory) ClipOutput;
    output->m_Values = AllocateZeroed<float>(count, allocator);
    if (count != 0 && output->m_Values == nullptr)
    {
        // The output block is already taken here and must be returned before reporting failure.
        allocator.Deallocate(output);
        return nullptr;
    }
    return output;
}

ClipOutput* CreateClipOutput(const Clip& clip, RuntimeAllocator& allocator)
{
    return CreateClipOutputForCurveCount(clip.GetCurveCount(), allocator);
}

void DestroyClipOutput(ClipOutput* output, RuntimeAllocator& allocator)
{
    if (output == nullptr)
        return;
    CallOptionalAllocatorFree(output->m_Values, allocator);
    allocator.Deallocate(output);
}

namespace ClipEvaluation
{
void UpdateStreamedCache(const StreamedClip& clip, StreamedClipCache& cache, float time)
{
    // Evaluating several curves at the same time therefore reads the stream once.
    if (time == cache.time)
        return;
    // Frames can be read forward only, so going back in time restarts at the first frame and
    // replays up to the new time. Steady forward playback reads just the new frames.
    if (time < cache.time)
    {
        cache.time = -std::numeric_limits<float>::infinity();
        cache.position = 0;
    }
    const uint8_t* stream = reinterpret_cast<const uint8_t*>(clip.data.Get());
    const size_t size = size_t(clip.dataSize) * 4;
    size_t position = size_t(cache.position);
    while (position < size)
    {
        const size_t bytes = FrameBytes(stream, size, position);
        const float frameTime = bytes != 0 ? FrameTime(stream, position) : 0.0f;
        // A size of 0 marks the closing empty frame or a cut one; it is tested first so that no
        // header beyond the data is read. The negated comparison also stops on NaN.
        if (bytes == 0 || !(time >= frameTime))
            break;
        for (size_t at = position + kFrameHeaderBytes; at < position + bytes; at += kKeyBytes)
        {
            StreamedKey key;
            memcpy(&key, stream + at, sizeof(key));
            // Checked clips hold only indices in range; others skip stray keys.
            if (uint32_t(key.index) >= cache.curveCount)
                continue;
            // Later frames overwrite earlier ones, leaving each touched curve with its latest key
            // not after time.
            StreamedKeyCache& entry = cache.keys[key.index];
            entry.time = frameTime;
            memcpy(entry.coefficients, key.coefficients, sizeof(entry.coefficients));
        }
        position += bytes;
    }
    // This is the first frame not yet applied, where the next forward update resumes.
    cache.position = int32_t(position);
    cache.time = time;
}

void EvaluateStreamed(const StreamedClip& clip, StreamedClipCache& cache, float time, float* values)
{
    UpdateStreamedCache(clip, cache, time);
    // The smaller count keeps both the key reads and the writes in range when the cache was made
    // for a different curve count.
    const uint32_t count = clip.curveCount < cache.curveCount ? clip.curveCount : cache.curveCount;
    // Four keys at a time: their 20 floats in five loads, regrouped into the key times
    // and the four coefficient vectors, then Horner's scheme lane by lane in the
    // scalar order of operations (the same values as Horner, bit for bit).
    static_assert(sizeof(StreamedKeyCache) == 20, "keys are five packed floats");
    const float* f = &cache.keys[0].time;
    const __m128 t = _mm_set1_ps(time);
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4, f += 20)
    {
        // Key k starts at float 5 * k, so the four key times are floats 0, 5, 10 and 15: lane 0 of
        // a, 1 of b, 2 of c and 3 of d. Each later vector takes the floats one place further on,
        // c3 ending with 4, 9, 14 and 19. The inner shuffles double the wanted lanes and the outer
        // ones pick one of each pair.
        const __m128 a = _mm_loadu_ps(f), b = _mm_loadu_ps(f + 4), c = _mm_loadu_ps(f + 8), d = _mm_loadu_ps(f + 12), e = _mm_loadu_ps(f + 16);
        const __m128 keyTime = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 0, 0)), _mm_shuffle_ps(c, d, _MM_SHUFFLE(3, 3, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 c0 = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 2, 1, 1)), _mm_shuffle_ps(c, e, _MM_SHUFFLE(0, 0, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 c1 = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 3, 2, 2)), _mm_shuffle_ps(d, e, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 c2 = _mm_shuffle_ps(_mm_shuffle_ps(a, c, _MM_SHUFFLE(0, 0, 3, 3)), _mm_shuffle_ps(d, e, _MM_SHUFFLE(2, 2, 1, 1)), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 c3 = _mm_shuffle_ps(_mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 0, 0)), _mm_shuffle_ps(d, e, _MM_SHUFFLE(3, 3, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 delta = _mm_sub_ps(t, keyTime);
        const __m128 value = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c0, delta), c1), delta), c2), delta), c3);
        _mm_storeu_ps(values + i, value);
    }
    // Handles the last one to three curves: with 6 curves, one block covers 0 to 3 and this loop
    // does 4 and 5.
    for (; i < count; ++i)
        values[i] = Horner(cache.keys[i], time);
}

float EvaluateStreamedCurve(const StreamedClip& clip, StreamedClipCache& cache, uint32_t index, float time)
{
    // Advances the keys of all streamed curves, not just this one, because the cache has a single
    // position. index must be below the cache's curve count.
    UpdateStreamedCache(clip, cache, time);
    return Horner(cache.keys[index], time);
}

void EvaluateDense(const DenseClip& clip, float* values, float time)
{
    uint32_t a, b;
    float fraction;
    DenseFrames(clip, time, a, b, fraction);
    // The offset is widened before multiplying, so large clips do not wrap at 32 bits.
    const float* frameA = clip.m_SampleArray.Get() + size_t(a) * clip.m_CurveCount;
    const float* frameB = clip.m_SampleArray.Get() + size_t(b) * clip.m_CurveCount;
    for (uint32_t c = 0; c < clip.m_CurveCount; ++c)
        values[c] = frameA[c] + (frameB[c] - frameA[c]) * fraction;
}

float EvaluateDenseCurve(const DenseClip& clip, uint32_t index, float time)
{
    uint32_t a, b;
    float fraction;
    DenseFrames(clip, time, a, b, fraction);
    const float sampleA = clip.m_SampleArray[size_t(a) * clip.m_CurveCount + index];
    const float sampleB = clip.m_SampleArray[size_t(b) * clip.m_CurveCount + index];
    return sampleA + (sampleB - sampleA) * fraction;
}
}

void EvaluateClip(const Clip& clip, float time, ClipMemory& memory, ClipOutput& output)
{
    float* values = output.m_Values;
    if (clip.m_StreamedClip.curveCount != 0)
        ClipEvaluation::EvaluateStreamed(clip.m_StreamedClip, memory.m_StreamedClipCache, time, values);
    // The offset uses the clip's counts even where a smaller cache wrote fewer values, so dense
    // and constant curves keep their places.
    values += clip.m_StreamedClip.curveCount;
    if (clip.m_DenseClip.m_CurveCount != 0)
        ClipEvaluation::EvaluateDense(clip.m_DenseClip, values, time);
    values += clip.m_DenseClip.m_CurveCount;
    // The memory may ask for fewer constants than the clip has, and values beyond them are left
    // untouched.
    const uint32_t constants = memory.m_ConstantClipValueCount < clip.m_ConstantClip.curveCount ? memory.m_ConstantClipValueCount : clip.m_ConstantClip.curveCount;
    if (constants != 0)
        memcpy(values, clip.m_ConstantClip.data.Get(), size_t(constants) * sizeof(float));
}

float EvaluateClipCurve(const Clip& clip, float time, StreamedClipCache& cache, uint32_t index)
{
    if (index < clip.m_StreamedClip.curveCount)
        return ClipEvaluation::EvaluateStreamedCurve(clip.m_StreamedClip, cache, index, time);
    // The index is rebased group by group: with 10 streamed and 5 dense curves, index 17 becomes
    // 7, which is past the dense curves, and reads constant 2. The caller must pass an index below
    // the clip's curve count.
    index -= clip.m_StreamedClip.curveCount;
    if (index < clip.m_DenseClip.m_CurveCount)
        return ClipEvaluation::EvaluateDenseCurve(clip.m_DenseClip, index, time);
    return clip.m_ConstantClip.data[index - clip.m_DenseClip.m_CurveCount];
}
