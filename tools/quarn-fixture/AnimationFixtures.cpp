#include "tools/quarn-fixture/AnimationFixtures.h"

#include "Modules/animation/RuntimeAllocators.h"
#include "Runtime/serialization/ByteArrayCacheWriter.h"

#include <cstdio>
#include <cstring>

void AppendStreamedFrame(std::vector<uint32_t>& words, float time, const std::vector<StreamedKey>& keys)
{
    uint32_t word;
    memcpy(&word, &time, 4);
    words.push_back(word);
    words.push_back(uint32_t(keys.size()));
    for (const StreamedKey& key : keys)
    {
        words.push_back(uint32_t(key.curve));
        for (float c : key.c)
        {
            memcpy(&word, &c, 4);
            words.push_back(word);
        }
    }
}

RampClipFixture::RampClipFixture(int32_t badCurve)
{
    // Curve k is (k + 1) t: a key at 0 s and one at 1 s continuing the line.
    for (float time : {0.0f, 1.0f})
    {
        std::vector<StreamedKey> keys;
        for (uint32_t k = 0; k < kStreamedCurves; ++k)
            keys.push_back({int32_t(k), {0.0f, 0.0f, float(k + 1), float(k + 1) * time}});
        if (time == 1.0f && badCurve != -1)
            keys.back().curve = badCurve;
        AppendStreamedFrame(stream, time, keys);
    }
    for (int32_t frame = 0; frame < kFrames; ++frame)
        for (uint32_t k = kStreamedCurves; k < kStreamedCurves + kDenseCurves; ++k)
            samples.push_back(float(k + 1) * float(frame) / kSampleRate);
    for (uint32_t i = 0; i < kStreamedCurves + kDenseCurves + 1; ++i)
    {
        binding[i].m_ID = 1000 + i;
        binding[i].m_Type = kFloatType;
        binding[i].m_Index = i;
    }
    bindingConstant.m_Count = kStreamedCurves + kDenseCurves + 1;
    bindingConstant.m_ValueArray = binding;

    clip.m_StreamedClip.dataSize = uint32_t(stream.size());
    clip.m_StreamedClip.data = stream.data();
    clip.m_StreamedClip.curveCount = kStreamedCurves;
    clip.m_DenseClip.m_FrameCount = kFrames;
    clip.m_DenseClip.m_CurveCount = kDenseCurves;
    clip.m_DenseClip.m_SampleRate = kSampleRate;
    clip.m_DenseClip.m_BeginTime = 0.0f;
    clip.m_DenseClip.m_SampleArraySize = uint32_t(samples.size());
    clip.m_DenseClip.m_SampleArray = samples.data();
    clip.m_ConstantClip.curveCount = 1;
    clip.m_ConstantClip.data = &constant;
    clip.m_Binding = &bindingConstant;
}

std::vector<uint8_t> WriteClipStream(Clip& clip)
{
    HeapRuntimeAllocator heap(kMemAnimation);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, false);
    transfer.SetUserData(&heap);
    transfer.GetCachedWriter().InitWrite(&cache);
    clip.Transfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

namespace
{
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}
} // namespace

std::vector<std::string> WriteAnimationFixtureSet(const std::string& folder)
{
    RampClipFixture ramp;
    RampClipFixture bad{int32_t(RampClipFixture::kStreamedCurves)};
    const std::vector<uint8_t> rampBytes = WriteClipStream(ramp.clip);
    const std::vector<uint8_t> cut(rampBytes.begin(), rampBytes.begin() + std::ptrdiff_t(rampBytes.size() / 2));
    const std::pair<const char*, std::vector<uint8_t>> files[] = {{"ramp.clip", rampBytes}, {"bad-index.clip", WriteClipStream(bad.clip)}, {"cut.clip", cut}};
    std::vector<std::string> written;
    for (const auto& [name, bytes] : files)
    {
        if (!WriteBytes(folder + "/" + name, bytes))
            return {};
        written.push_back(name);
    }
    return written;
}
