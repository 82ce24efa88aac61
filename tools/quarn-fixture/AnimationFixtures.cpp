/*
 * Builds small animation clips and a two-state controller in memory, serializes them to byte
 * streams, and steps a controller without a real Animator. The fixtures fill the runtime's
 * constant records by hand, and the stream writers pass those records through a
 * DirectWriteTransfer. WriteAnimationFixtureSet joins the two and writes good, damaged and
 * humanoid samples to a folder. FakeControllerPlayer allocates the memory, workspace, input and
 * clip set that state machine evaluation needs; parameters are set between calls of Step, and
 * state carries over in its controller memory.
 */
#include "tools/quarn-fixture/AnimationFixtures.h"
#include "tools/quarn-fixture/HumanoidFixture.h"

#include "Modules/animation/runtime/statemachine/StateMachineEvaluation.h"
#include "Modules/animation/runtime/value/BoundClipSet.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/utilities/StringChecksums.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

// One frame is the time, the key count, then for each key its curve index and its coefficients.
// Floats are stored as their bit patterns: memcpy keeps the bits, where a plain conversion would
// round 0.5 to 0.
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

// A badCurve of -1 gives a sound clip; any other value becomes the curve index of one key.
// Streamed, then dense curves share one numbering, so curve k follows the same line in either
// kind. For k = 1 the key at 1 s holds slope 2 and value 2.
RampClipFixture::RampClipFixture(int32_t badCurve)
{
    // Curve k is (k + 1) t: a key at 0 s and one at 1 s continuing the line.
    for (float time : {0.0f, 1.0f})
    {
        std::vector<StreamedKey> keys;
        for (uint32_t k = 0; k < kStreamedCurves; ++k)
            keys.push_back({int32_t(k), {0.0f, 0.0f, float(k + 1), float(k + 1) * time}});
        // Only the last key of the second frame is changed, so the first frame stays well formed.
        if (time == 1.0f && badCurve != -1)
            keys.back().curve = badCurve;
        AppendStreamedFrame(stream, time, keys);
    }
    // Samples lie frame by frame, with all dense curves of a frame side by side. Frame f stands
    // for the time f / kSampleRate, so curve k gets (k + 1) times that.
    for (int32_t frame = 0; frame < kFrames; ++frame)
        for (uint32_t k = kStreamedCurves; k < kStreamedCurves + kDenseCurves; ++k)
            samples.push_back(float(k + 1) * float(frame) / kSampleRate);
    // The extra entry is the single constant curve, which comes after the streamed and dense ones.
    for (uint32_t i = 0; i < kStreamedCurves + kDenseCurves + 1; ++i)
    {
        binding[i].m_ID = 1000 + i;
        binding[i].m_Type = kFloatType;
        binding[i].m_Index = i;
    }
    bindingConstant.m_Count = kStreamedCurves + kDenseCurves + 1;
    bindingConstant.m_ValueArray = binding;

    // The clip points into this fixture's own vectors and members, so it must not outlive the
    // fixture. The data pointers are taken after the last push_back, since a growing vector moves
    // its storage.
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

// The cache has to be set before Transfer runs, and the bytes are read only after FinishWriting.
// The result is copied into a plain vector because the working array uses the temporary allocator
// and ends with this call.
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

// State 0 is Idle and state 1 is Walk. Speed greater than 0.5 leads to Walk and less than 0.5 back
// to Idle. Everything is allocated from the fixture's heap, so the constant is usable only as long
// as the fixture lives.
LocomotionControllerFixture::LocomotionControllerFixture()
{
    const uint32_t speed = ComputeCRC32OfString("Speed");
    const uint32_t idleID = ComputeCRC32OfString("Idle");
    const uint32_t walkID = ComputeCRC32OfString("Walk");
    BlendTreeConstant* idle = CreateSingleClipBlendTree(0, heap);
    const uint32_t children[2] = {1, 2};
    const float thresholds[2] = {0.0f, 1.0f};
    // The child numbers are positions in this array: the root at 0 blends nodes 1 and 2, placed at
    // Speed 0 and 1.
    BlendTreeNodeConstant* nodes[3] = {CreateBlendTreeNode1D(speed, 2, children, thresholds, heap), CreateBlendTreeLeafNode(1, false, heap, 1, 0),
        CreateBlendTreeLeafNode(2, false, heap, 1, 0)};
    BlendTreeConstant* walk = CreateBlendTreeConstant(nodes, 3, heap);
    ConditionConstant* fast = CreateConditionConstant(kConditionGreater, speed, 0.5f, heap);
    ConditionConstant* slow = CreateConditionConstant(kConditionLess, speed, 0.5f, heap);
    // Both transitions are kept as members so that a caller can alter them after the controller is
    // built, as WriteAnimationFixtureSet does with the destination.
    toWalk = CreateTransitionConstant(&fast, 1, 1, 0.25f, 0, 0.9f, false, true, kInterruptionNone, true, false, 0, 0, 0, heap);
    toIdle = CreateTransitionConstant(&slow, 1, 0, 0.25f, 0, 0.9f, false, true, kInterruptionSource, true, false, 0, 0, 0, heap);
    // Each state has one motion per motion set. The second set has none in Idle and shares the
    // first set's tree in Walk.
    BlendTreeConstant* idleMotions[2] = {idle, nullptr};
    BlendTreeConstant* walkMotions[2] = {walk, walk};
    StateConstant* states[2] = {CreateStateConstant(&toWalk, 1, 0, true, true, false, 1, 0, 0, 0, 0, idleMotions, 2, idleID, idleID, idleID, 0, true, heap),
        CreateStateConstant(&toIdle, 1, 0, true, true, false, 1, 0, 0, 0, 0, walkMotions, 2, walkID, walkID, walkID, 0, true, heap)};
    StateMachineConstant* machine = CreateStateMachineConstant(states, 2, 0, nullptr, 0, nullptr, 0, 2, heap);
    const uint32_t types[2] = {kFloatType, kTriggerType};
    ValueArrayConstant* values = CreateValueArrayConstantFromTypes(types, 2, heap);
    // Parameters are found by the CRC-32 of their name, so this ID must equal the one given to the
    // conditions and the blend node. No condition here reads Jump.
    values->m_ValueArray[0].m_ID = speed;
    values->m_ValueArray[1].m_ID = ComputeCRC32OfString("Jump");
    ValueArray* defaults = CreateValueArray(values, heap);
    // Both layers run state machine 0; the second is a synced layer that plays motion set 1.
    LayerConstant* layers[2] = {CreateLayerConstant(0, 0, heap), CreateLayerConstant(0, 1, heap)};
    layers[0]->m_DefaultWeight = 1.0f;
    layers[1]->m_DefaultWeight = 0.5f;
    constant = CreateControllerConstant(2, layers, 1, &machine, values, defaults, heap);
    memory = CreateControllerMemory(*constant, heap);
}

// Works like WriteClipStream, except that the transfer gets the caller's allocator instead of a
// heap of its own.
std::vector<uint8_t> WriteControllerStream(ControllerConstant& constant, RuntimeAllocator& allocator)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, false);
    transfer.SetUserData(&allocator);
    transfer.GetCachedWriter().InitWrite(&cache);
    constant.Transfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Each allocation is tried only if the one before it succeeded, so a null m_Clips stands for a
// failure anywhere in the chain. m_Ready is set only at the very end; until then SetParameter and
// LoadMemory return false and Step does nothing.
FakeControllerPlayer::FakeControllerPlayer(const ControllerConstant& constant, uint32_t clipCount) : m_Constant(constant), m_ClipObjects(clipCount)
{
    m_Memory = CreateControllerMemory(constant, m_Allocator);
    m_Workspace = m_Memory != nullptr ? CreateControllerWorkspace(constant, m_Allocator) : nullptr;
    m_Input = m_Workspace != nullptr ? CreateControllerInput(constant, m_Allocator) : nullptr;
    m_Clips = m_Input != nullptr ? CreateBoundClipSet(clipCount, m_Allocator) : nullptr;
    if (m_Clips == nullptr)
        return;
    for (uint32_t i = 0; i < clipCount; ++i)
        m_Clips->m_Clips[i].m_Clip = &m_ClipObjects[i];
    m_MixerLists.resize(constant.m_StateMachineCount);
    for (uint32_t m = 0; m < constant.m_StateMachineCount; ++m)
    {
        const StateMachineConstant& machine = constant.GetStateMachine(m);
        const uint32_t leaves = GetMaxBlendTreeNodeCount(machine);
        for (uint32_t set = 0; set < machine.m_MotionSetCount; ++set)
        {
            // The mixers are held through unique_ptr, so their addresses stay the same while
            // m_Mixers grows. The raw pointers in m_MixerLists depend on that.
            m_Mixers.push_back(std::make_unique<FakeStateMachineMixer>(leaves));
            m_MixerLists[m].push_back(m_Mixers.back().get());
        }
        StateMachineWorkspace& workspace = *m_Workspace->m_StateMachineWorkspaces[m];
        workspace.m_ValuesConstant = constant.m_Values.Get();
        // All state machines mark used triggers in this one mask, which Step clears and reads.
        workspace.m_TriggerResetMask = &m_Workspace->m_TriggerResetMask;
        // Taken after the inner loop, because adding to the list could still move its storage.
        m_Workspace->m_StateMachineOutputs[m]->m_StateMixers = m_MixerLists[m].data();
    }
    m_Memory->m_FirstEval = 1;
    m_Ready = true;
}

FakeControllerPlayer::~FakeControllerPlayer() = default;

namespace
{
// A float past the int range (or NaN) has no int conversion: it saturates (NaN 0).
int32_t SaturatedInt(float value)
{
    // NaN fails every ordered comparison, so without this test it would reach the cast, which is
    // undefined for it.
    if (std::isnan(value))
        return 0;
    // 2147483520 is the largest float below 2^31, where floats are 128 apart; from there on the
    // result is INT32_MAX.
    if (value >= 2147483520.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}
} // namespace

// The ID leads to an entry, and the entry's m_Index to the slot in the array of its type; the two
// numbers need not agree. Bools and triggers share one array, and any value but 0 sets them. An
// unknown ID or another type changes nothing and gives false.
bool FakeControllerPlayer::SetParameter(uint32_t id, float value)
{
    const int32_t entry = ValueArrayConstant::FindValueIndex(m_Constant.m_Values.Get(), id);
    if (!m_Ready || entry < 0)
        return false;
    const ValueConstant& parameter = m_Constant.m_Values->m_ValueArray[uint32_t(entry)];
    ValueArray& values = *m_Memory->m_Values;
    switch (parameter.m_Type)
    {
        case kFloatType: values.m_FloatValues[parameter.m_Index] = value; return true;
        case kInt32Type: values.m_IntValues[parameter.m_Index] = SaturatedInt(value); return true;
        case kBoolType:
        case kTriggerType: values.m_BoolValues[parameter.m_Index] = value != 0.0f; return true;
        default: return false;
    }
}

// The stored memory is checked against this controller first, and m_Memory is replaced only once
// the copy exists, so a failure leaves the current state in place. The first-evaluation flag then
// comes from the stored state too.
bool FakeControllerPlayer::LoadMemory(const ControllerMemory& stored)
{
    if (!m_Ready || !IsControllerMemoryValid(stored, m_Constant))
        return false;
    // As an Animator restores a saved state: a copy of its blob image.
    dynamic_array<uint8_t> image(kMemTempAlloc);
    WriteBlobImage(const_cast<ControllerMemory&>(stored), image);
    ControllerMemory* copy = CopyBlobImage<ControllerMemory>(image, m_Allocator);
    if (copy == nullptr)
        return false;
    m_Memory = copy;
    return true;
}

// The clip set points at these same objects, so it needs no new binding.
void FakeControllerPlayer::SetClipMuscleConstant(const ClipMuscleConstant* muscle)
{
    for (BuilderAnimationClip& clip : m_ClipObjects)
        clip.SetMuscleClipConstant(muscle);
}

// Triggers are cleared only after the last state machine has run, so one machine using a trigger
// does not hide it from the next.
void FakeControllerPlayer::Step(float deltaTime)
{
    if (!m_Ready)
        return;
    for (uint32_t i = 0; i < m_Workspace->m_TriggerResetCount; ++i)
        m_Workspace->m_TriggerResetMask[i] = false;
    for (uint32_t m = 0; m < m_Constant.m_StateMachineCount; ++m)
    {
        const StateMachineConstant& machine = m_Constant.GetStateMachine(m);
        StateMachineInput input;
        input.m_DeltaTime = deltaTime;
        input.m_BoundClipSet = m_Clips;
        input.m_Speed = m_Input->m_Speed;
        input.m_Values = m_Memory->m_Values.Get();
        input.m_FirstEval = m_Memory->m_FirstEval;
        input.m_MessageSink = &m_Sink;
        // Motion set 0 weighs 1; a synced layer its weight when it affects the timing.
        float* weights = m_Workspace->m_MotionSetWeights;
        // The weight buffer is shared by all state machines, so it is filled anew for each. A
        // synced layer that does not affect the timing leaves its set at 0.
        for (uint32_t set = 0; set < machine.m_MotionSetCount; ++set)
            weights[set] = set == 0 ? 1.0f : 0.0f;
        input.m_LayerIndex = -1;
        for (uint32_t l = 0; l < m_Constant.m_LayerCount; ++l)
        {
            const LayerConstant& layer = m_Constant.GetLayer(l);
            if (layer.m_StateMachineIndex != m)
                continue;
            // The first layer on motion set 0 supplies the layer index and the state request; the
            // test for -1 keeps later layers from replacing them.
            if (layer.m_StateMachineMotionSetIndex == 0 && input.m_LayerIndex == -1)
            {
                input.m_LayerIndex = int32_t(l);
                input.m_StateRequest = &m_Input->m_StateRequests[l];
            }
            else if (layer.m_StateMachineMotionSetIndex != 0 && layer.m_SyncedLayerAffectsTiming)
                weights[layer.m_StateMachineMotionSetIndex] = m_Memory->m_LayerWeights[l];
        }
        input.m_MotionSetWeights = weights;
        StateMachineMemory& memory = *m_Memory->m_StateMachineMemory[m];
        EvaluateStateMachine(machine, input, *m_Workspace->m_StateMachineOutputs[m], memory, *m_Workspace->m_StateMachineWorkspaces[m]);
        // Dropped after each evaluation, so a reset raised in one step is not still set in the
        // next.
        memory.m_ResetPlayableGraph = false;
    }
    // The mask is indexed like m_BoolValues. A trigger that nothing marked stays set for the next
    // step.
    for (uint32_t i = 0; i < m_Workspace->m_TriggerResetCount; ++i)
        if (m_Workspace->m_TriggerResetMask[i])
            m_Memory->m_Values->m_BoolValues[i] = false;
    m_Memory->m_FirstEval = 0;
}

namespace
{
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first in the condition so that the file is closed even after a short write.
    return fclose(file) == 0 && written;
}
} // namespace

// Returns the names written, without the folder, or an empty list at the first failure; files
// written before it stay on disk. The folder must exist, since fopen does not create one.
std::vector<std::string> WriteAnimationFixtureSet(const std::string& folder)
{
    RampClipFixture ramp;
    // Valid streamed curves are 0 to kStreamedCurves - 1, so this index is the first one out of
    // range.
    RampClipFixture bad{int32_t(RampClipFixture::kStreamedCurves)};
    const std::vector<uint8_t> rampBytes = WriteClipStream(ramp.clip);
    // The first half of a good stream, rounded down: 101 bytes would give 50.
    const std::vector<uint8_t> cut(rampBytes.begin(), rampBytes.begin() + std::ptrdiff_t(rampBytes.size() / 2));
    LocomotionControllerFixture locomotion;
    const std::vector<uint8_t> controller = WriteControllerStream(*locomotion.constant, locomotion.heap);
    // The good controller must be serialized before this change, as both streams come from the
    // same fixture. With two states, only destinations 0 and 1 exist, so 7 points at none.
    locomotion.toWalk->m_DestinationState = 7;
    const std::vector<uint8_t> badDestination = WriteControllerStream(*locomotion.constant, locomotion.heap);
    animtest::HumanoidAvatar humanoid;
    animtest::WalkClip walk;
    const std::pair<const char*, std::vector<uint8_t>> files[] = {{"ramp.clip", rampBytes}, {"bad-index.clip", WriteClipStream(bad.clip)}, {"cut.clip", cut},
        {"locomotion.controller", controller}, {"bad-destination.controller", badDestination},
        {"humanoid.avatar", WriteRecordStream(*humanoid.constant, humanoid.rig.heap)}, {"walk.muscle", WriteRecordStream(*walk.muscle, walk.heap)}};
    std::vector<std::string> written;
    for (const auto& [name, bytes] : files)
    {
        if (!WriteBytes(folder + "/" + name, bytes))
            return {};
        written.push_back(name);
    }
    return written;
}
