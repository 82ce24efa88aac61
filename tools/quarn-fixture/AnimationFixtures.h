#pragma once

// Animation clips and controllers of the project's own writers: the key stream
// encoder, the ramp clip (three streamed and two dense curves where curve k is
// (k + 1) * t over one second, and one constant 7), the locomotion controller, a
// player that steps a controller on fake playables as an Animator would, and the
// "anim" set written from them.

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/clip/Clip.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "tools/quarn-fixture/AnimationPlayableFakes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct StreamedKey
{
    int32_t curve;
    float c[4]; // value = c0 u^3 + c1 u^2 + c2 u + c3, u the time since the key
};

// Appends one frame (time, key count, keys) to a streamed clip's key stream.
void AppendStreamedFrame(std::vector<uint32_t>& words, float time, const std::vector<StreamedKey>& keys);

struct RampClipFixture
{
    static constexpr uint32_t kStreamedCurves = 3;
    static constexpr uint32_t kDenseCurves = 2;
    static constexpr int32_t kFrames = 31;
    static constexpr float kSampleRate = 30.0f;

    std::vector<uint32_t> stream;
    std::vector<float> samples;
    float constant = 7.0f;
    ValueConstant binding[kStreamedCurves + kDenseCurves + 1];
    ValueArrayConstant bindingConstant;
    Clip clip;

    // badCurve, when not -1, is stored as the curve index of the last streamed key.
    explicit RampClipFixture(int32_t badCurve = -1);
    RampClipFixture(const RampClipFixture&) = delete;
    RampClipFixture& operator=(const RampClipFixture&) = delete;
};

// The clip's streamed form.
std::vector<uint8_t> WriteClipStream(Clip& clip);

// Idle (state 0, clip 0) and Walk (state 1, a 1D tree of clips 1 and 2 over the float
// "Speed"): a fixed 0.25 s transition to Walk when Speed is greater than 0.5, without
// exit time, and one back when it is less, interruptible from its source. Layer 0 owns
// the machine; layer 1 (weight 0.5) plays it synced, Walk only. Parameters "Speed"
// (default 0) and the trigger "Jump"; ids are the CRC-32 of the names.
struct LocomotionControllerFixture
{
    // Everything goes with the fixture.
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    TransitionConstant* toWalk = nullptr;
    TransitionConstant* toIdle = nullptr;
    ControllerConstant* constant = nullptr;
    ControllerMemory* memory = nullptr;

    LocomotionControllerFixture();
    LocomotionControllerFixture(const LocomotionControllerFixture&) = delete;
    LocomotionControllerFixture& operator=(const LocomotionControllerFixture&) = delete;
};

// The controller's streamed form.
std::vector<uint8_t> WriteControllerStream(ControllerConstant& constant, RuntimeAllocator& allocator);

// Plays a controller as an Animator does, on fake playables: per frame it fills each
// state machine's input (the owning layer's request and index, motion set weights
// from the synced layers), steps the machines in order and then resets the triggers
// that transitions consumed. Its bound clip set holds clipCount builder clips of 1 s.
class FakeControllerPlayer
{
public:
    FakeControllerPlayer(const ControllerConstant& constant, uint32_t clipCount);
    ~FakeControllerPlayer();
    FakeControllerPlayer(const FakeControllerPlayer&) = delete;
    FakeControllerPlayer& operator=(const FakeControllerPlayer&) = delete;

    // False when the records could not be made.
    bool IsReady() const { return m_Ready; }
    // Sets a float, int or bool parameter (bools and triggers: value != 0); false when
    // the controller has no parameter of that id.
    bool SetParameter(uint32_t id, float value);
    // Takes over a stored memory that fits the controller; false (nothing changed)
    // when it does not.
    bool LoadMemory(const ControllerMemory& stored);
    // Every clip gets this muscle clip (its timing) instead of its own.
    void SetClipMuscleConstant(const ClipMuscleConstant* muscle);
    void Step(float deltaTime);

    uint32_t GetStateMachineCount() const { return m_Constant.m_StateMachineCount; }
    const StateMachineMemory& GetMemory(uint32_t machine) const { return *m_Memory->m_StateMachineMemory[machine]; }
    const StateMachineOutput& GetOutput(uint32_t machine) const { return *m_Workspace->m_StateMachineOutputs[machine]; }
    FakeMessageSink& GetSink() { return m_Sink; }

private:
    const ControllerConstant& m_Constant;
    LinearRuntimeAllocator m_Allocator{4096, kMemAnimation};
    ControllerMemory* m_Memory = nullptr;
    ControllerWorkspace* m_Workspace = nullptr;
    ControllerInput* m_Input = nullptr;
    BoundClipSet* m_Clips = nullptr;
    std::vector<BuilderAnimationClip> m_ClipObjects;
    std::vector<std::unique_ptr<FakeStateMachineMixer>> m_Mixers;
    std::vector<std::vector<StateMachineMixerView*>> m_MixerLists;
    FakeMessageSink m_Sink;
    bool m_Ready = false;
};

// A record's streamed form from the project's writer.
template<typename T>
std::vector<uint8_t> WriteRecordStream(T& record, RuntimeAllocator& allocator)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, false);
    transfer.SetUserData(&allocator);
    transfer.GetCachedWriter().InitWrite(&cache);
    record.Transfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// ramp.clip, bad-index.clip (a key of curve 3 of 3), cut.clip (ramp.clip cut in
// half), locomotion.controller and bad-destination.controller (the locomotion
// controller with a transition to state 7 of 2), humanoid.avatar (the T-pose humanoid
// avatar) and walk.muscle (its looping walk) into folder; the names written, none
// on a failed write.
std::vector<std::string> WriteAnimationFixtureSet(const std::string& folder);
