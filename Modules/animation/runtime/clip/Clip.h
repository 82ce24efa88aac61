#pragma once

// Compiled clips: every animated value of a clip as a curve in one of three forms,
// streamed (time-ordered cubic keys read incrementally through a per-instance cache),
// dense (uniform samples, linearly interpolated) or constant. Curves are numbered
// streamed first, then dense, then constant; the clip output follows that order.

#include "Modules/animation/runtime/blob/BlobTransfer.h"
#include "Modules/animation/runtime/value/ValueArray.h"

#include <cstdint>

struct StreamedClip
{
    static const char* GetTypeString() { return "StreamedClip"; }
    // The key stream: frames of (float time, int32 keyCount, keyCount keys of int32
    // curve index and float c0, c1, c2, c3).
    uint32_t dataSize = 0;
    OffsetPtr<uint32_t> data;
    uint32_t curveCount = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        AlignBlobRecord(*this, transfer);
        TransferBlobArray(dataSize, data, "data", transfer);
        transfer.Transfer(curveCount, "curveCount");
    }
};

struct DenseClip
{
    static const char* GetTypeString() { return "DenseClip"; }
    int32_t m_FrameCount = 0;
    uint32_t m_CurveCount = 0;
    float m_SampleRate = 0.0f;
    float m_BeginTime = 0.0f;
    // Frame-major: curve c at frame f is element f * m_CurveCount + c.
    uint32_t m_SampleArraySize = 0;
    OffsetPtr<float> m_SampleArray;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        AlignBlobRecord(*this, transfer);
        transfer.Transfer(m_FrameCount, "m_FrameCount");
        transfer.Transfer(m_CurveCount, "m_CurveCount");
        transfer.Transfer(m_SampleRate, "m_SampleRate");
        transfer.Transfer(m_BeginTime, "m_BeginTime");
        TransferBlobArray(m_SampleArraySize, m_SampleArray, "m_SampleArray", transfer);
    }
};

struct ConstantClip
{
    static const char* GetTypeString() { return "ConstantClip"; }
    uint32_t curveCount = 0;
    OffsetPtr<float> data;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        AlignBlobRecord(*this, transfer);
        TransferBlobArray(curveCount, data, "data", transfer);
    }

    // n zero-filled values (none for 0); false when the allocator refuses.
    static bool AllocateData(ConstantClip& clip, uint32_t count, RuntimeAllocator& allocator);
};

struct Clip
{
    static const char* GetTypeString() { return "Clip"; }
    StreamedClip m_StreamedClip;
    DenseClip m_DenseClip;
    ConstantClip m_ConstantClip;
    // One entry per curve, in curve order; null without a binding.
    OffsetPtr<ValueArrayConstant> m_Binding;

    uint32_t GetCurveCount() const { return m_StreamedClip.curveCount + m_DenseClip.m_CurveCount + m_ConstantClip.curveCount; }

    // Reading checks the clip (IsClipValid) and rejects a bad one: it is left empty
    // and the read is reported corrupt.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Key indices inside the streamed curves, key counts of at least 1, whole frames
// within the stream, no more streamed curves than keys, m_FrameCount x m_CurveCount
// samples (at least one frame with dense curves) and, with a non-empty binding, one
// binding entry per curve.
bool IsClipValid(const Clip& clip);

struct StreamedKeyCache
{
    float time;
    float coefficients[4];
};

struct StreamedClipCache
{
    StreamedKeyCache* keys = nullptr;
    uint32_t curveCount = 0;
    float time;
    int32_t position = 0;
};

struct ClipMemory
{
    StreamedClipCache m_StreamedClipCache;
    uint32_t m_ConstantClipValueCount = 0;
};

struct ClipOutput
{
    float* m_Values = nullptr;
};

// Creation returns null, having freed what it took, when the allocator runs dry.
Clip* CreateClip(RuntimeAllocator& allocator);
void DestroyClip(Clip* clip, RuntimeAllocator& allocator);

ClipMemory* CreateClipMemory(const Clip& clip, RuntimeAllocator& allocator);
ClipMemory* CreateClipMemoryForCurveCount(const Clip& clip, uint32_t totalCount, RuntimeAllocator& allocator);
ClipMemory* CloneClipMemory(const ClipMemory& memory, RuntimeAllocator& allocator);
void DestroyClipMemory(ClipMemory* memory, RuntimeAllocator& allocator);
bool CreateStreamedClipCache(StreamedClipCache& cache, uint32_t curveCount, RuntimeAllocator& allocator);
bool CloneStreamedClipCache(const StreamedClipCache& source, StreamedClipCache& cache, RuntimeAllocator& allocator);
void DestroyStreamedClipCache(StreamedClipCache& cache, RuntimeAllocator& allocator);

ClipOutput* CreateClipOutput(const Clip& clip, RuntimeAllocator& allocator);
ClipOutput* CreateClipOutputForCurveCount(uint32_t count, RuntimeAllocator& allocator);
void DestroyClipOutput(ClipOutput* output, RuntimeAllocator& allocator);

void EvaluateClip(const Clip& clip, float time, ClipMemory& memory, ClipOutput& output);
float EvaluateClipCurve(const Clip& clip, float time, StreamedClipCache& cache, uint32_t index);

namespace ClipEvaluation
{
void UpdateStreamedCache(const StreamedClip& clip, StreamedClipCache& cache, float time);
void EvaluateStreamed(const StreamedClip& clip, StreamedClipCache& cache, float time, float* values);
float EvaluateStreamedCurve(const StreamedClip& clip, StreamedClipCache& cache, uint32_t index, float time);
void EvaluateDense(const DenseClip& clip, float* values, float time);
float EvaluateDenseCurve(const DenseClip& clip, uint32_t index, float time);
}

template<class TransferFunction>
void Clip::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_StreamedClip, "m_StreamedClip");
    transfer.Transfer(m_DenseClip, "m_DenseClip");
    transfer.Transfer(m_ConstantClip, "m_ConstantClip");
    transfer.Transfer(m_Binding, "m_Binding");
    if constexpr (TransferFunction::IsReading())
    {
        if (!IsClipValid(*this))
        {
            // The blocks stay with the owner's allocator, which reclaims them whole.
            m_StreamedClip.dataSize = 0;
            m_StreamedClip.data.Set(nullptr);
            m_StreamedClip.curveCount = 0;
            m_DenseClip.m_FrameCount = 0;
            m_DenseClip.m_CurveCount = 0;
            m_DenseClip.m_SampleArraySize = 0;
            m_DenseClip.m_SampleArray.Set(nullptr);
            m_ConstantClip.curveCount = 0;
            m_ConstantClip.data.Set(nullptr);
            m_Binding.Set(nullptr);
            BlobTransferDetail::FailRead(transfer);
        }
    }
}
