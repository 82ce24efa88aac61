#pragma once

// Stand-ins for what an Animator hands its state machines: clips of a given length
// built as the player's are,
// state mixers with a clip playable per leaf and a fallback pose input, state machine
// mixers that record the calls they get, and a message sink whose Animator can go
// away. Everything is sized up front: a step allocates nothing through them.

#include "Modules/animation/AnimationPlayables.h"
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/MuscleClipBuilder.h"
#include "Modules/animation/runtime/blob/BlobTransfer.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A clip asset as the player gets one: curves, then the muscle clip the builder makes
// of them. Its one curve moves the root from (0, 0, 0) at time 0 to (1, 0, 0) at its
// length; it may play another muscle clip that the caller keeps alive instead.
class BuilderAnimationClip final : public AnimationClip
{
public:
    explicit BuilderAnimationClip(float length = 1.0f) : AnimationClip(kMemAnimation, CreationMode::Default) { SetLength(length); }
    // New curves over [0, length] and the muscle clip built from them.
    void SetLength(float length)
    {
        m_Length = length;
        ReleaseMuscleClip();
        Vector3Curve slide;
        slide.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(0.0f, 0.0f, 0.0f)));
        slide.curve.AddKey(KeyframeTpl<Vector3f>(length, Vector3f(1.0f, 0.0f, 0.0f)));
        GetPositionCurves().clear();
        GetPositionCurves().push_back(slide);
        MuscleClipBuilder builder;
        builder.m_StartTime = 0.0f;
        builder.m_StopTime = length;
        builder.m_SampleRate = GetSampleRate();
        builder.AddPositionCurve(GetPositionCurves()[0], false);
        ClipMuscleConstant* built = builder.ComputeTotals() ? builder.Build(GetBindingConstant(), GetClipAllocator()) : nullptr;
        if (built == nullptr)
            return;
        // The clip's settings: its whole range, the start and stop values taken.
        built->m_StartTime = 0.0f;
        built->m_StopTime = length;
        built->Precompute(false);
        dynamic_array<uint8_t> image(kMemTempAlloc);
        WriteBlobImage(*built, image);
        SetMuscleClip(built, uint32_t(image.size()));
    }
    // Another muscle clip instead of its own (null: its own, built again).
    void SetMuscleClipConstant(const ClipMuscleConstant* muscle)
    {
        if (muscle == nullptr)
            SetLength(m_Length);
        else
            SetMuscleClip(const_cast<ClipMuscleConstant*>(muscle), uint32_t(sizeof(ClipMuscleConstant)));
    }

private:
    float m_Length = 1.0f;
};

class FakeClipPlayable final : public StateClipView
{
};

namespace fakeplayables
{
struct StateMixerStorage
{
    explicit StateMixerStorage(uint32_t leaves) : clips(leaves), inputs(size_t(leaves) + 1)
    {
        for (uint32_t i = 0; i < leaves; ++i)
            inputs[i].m_Playable = &clips[i];
        inputs[leaves].m_Playable = &fallback;
    }
    std::vector<FakeClipPlayable> clips;
    StatePoseView fallback;
    std::vector<StateMixerInput> inputs;
};
} // namespace fakeplayables

// A clip playable per leaf, then the fallback pose input.
class FakeStateMixer final : private fakeplayables::StateMixerStorage, public StateMixerView
{
public:
    explicit FakeStateMixer(uint32_t leaves) : StateMixerStorage(leaves), StateMixerView(inputs.data(), uint32_t(inputs.size())) {}
    FakeStateMixer(const FakeStateMixer&) = delete;
    FakeStateMixer& operator=(const FakeStateMixer&) = delete;

    FakeClipPlayable& Clip(uint32_t leaf) { return clips[leaf]; }
    StatePoseView& Fallback() { return fallback; }
    uint32_t LeafCount() const { return uint32_t(clips.size()); }
};

class FakeStateMachineMixer final : public StateMachineMixerView
{
public:
    explicit FakeStateMachineMixer(uint32_t leaves) : m_Current(leaves), m_Next(leaves) {}

    StateMixerView* GetStateMixer(bool isCurrent) const override
    {
        return isCurrent ? const_cast<FakeStateMixer*>(&m_Current) : const_cast<FakeStateMixer*>(&m_Next);
    }
    StatePoseView* GetInterruptedInput() const override { return const_cast<StatePoseView*>(&m_Interrupted); }
    void CleanAfterTransition() override
    {
        ++m_Cleans;
        m_CurrentHadNoMotion = false;
    }
    void BeginInterruption(bool ikOnFeet, bool currentStateHadNoMotion) override
    {
        ++m_Interruptions;
        m_InterruptionIKOnFeet = ikOnFeet;
        m_CurrentHadNoMotion = currentStateHadNoMotion;
    }
    bool CurrentStateHadNoMotion() const override { return m_CurrentHadNoMotion; }
    void SetInputWeight(uint32_t index, float weight) override { m_Weights[index & 1] = weight; }

    FakeStateMixer m_Current;
    FakeStateMixer m_Next;
    StatePoseView m_Interrupted;
    float m_Weights[2] = {0.0f, 0.0f};
    int m_Cleans = 0;
    int m_Interruptions = 0;
    bool m_InterruptionIKOnFeet = false;
    bool m_CurrentHadNoMotion = false;
};

// Records the state machine messages; the Animator goes away after goneAfter messages
// (never when 0) or when valid is cleared.
class FakeMessageSink final : public StateMachineMessageSink
{
public:
    bool IsAnimatorValid() const override { return valid; }
    bool WantsStateMachineMessages() const override { return true; }
    bool AreStateMachineMessagesSuppressed() const override { return false; }
    void SendStateMachineMessage(uint32_t fullPathID, int32_t layerIndex, uint32_t flag) override
    {
        if (count < kRecorded)
            messages[count] = {fullPathID, layerIndex, flag};
        ++count;
        if (count == goneAfter)
            valid = false;
    }

    struct Message
    {
        uint32_t fullPathID = 0;
        int32_t layerIndex = 0;
        uint32_t flag = 0;
    };
    static constexpr size_t kRecorded = 8;
    Message messages[kRecorded];
    size_t count = 0;
    size_t goneAfter = 0;
    bool valid = true;
};
