// Fuzz target of the Animator's stored objects: the first byte picks the class and a
// reader (streamed, or through the class's type tree marked as the current or as an
// older version); the rest is read into a new AnimatorController, AnimatorOverrideController
// or Animator, which is awakened, asked what its users ask and written again; a
// controller that passes is played in a controller playable for ten frames, every
// parameter set true or 1 halfway so that its transitions fire. A fourth
// kind builds a chain of override controllers over the fixture's controller from the
// input: one byte for the length (up to 40), then per controller the one its stored base
// reference names (another of the chain, the fixture's controller or nothing), so that
// chains, loops and overlong chains are resolved.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (the fixture's controller, an override of it and an Animator playing it, from
// the engine's own writer, in every reader mode, and a few chains) into that folder
// instead of fuzzing.

#include "Modules/RegisterCoreModuleTypes.h"
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/controllers/AnimatorController.h"
#include "Modules/animation/controllers/AnimatorOverrideController.h"
#include "Modules/animation/fuzz/AnimationStoredObjectSeeds.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Modules/director/Playable.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// 0 streamed, 1 through the current tree, 2 through the tree marked as version 1.
constexpr int kModeCount = 3;
// Controller, override controller, Animator, chain of override controllers.
constexpr int kKindCount = 4;
constexpr int kChainKind = 3;
constexpr int kMaxChain = 40;

const TypeRecord* ClassAt(int kind)
{
    switch (kind)
    {
        case 0: return &AnimatorController::s_TypeRecord;
        case 1: return &AnimatorOverrideController::s_TypeRecord;
        default: return &Animator::s_TypeRecord;
    }
}

// The fixture: two clips and the controller that plays them.
AnimationClip* s_Clips[2] = {nullptr, nullptr};
AnimatorController* s_Base = nullptr;

void StartEngine()
{
    GetMemoryManager().InitializeMainThread();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    RegisterCoreModuleTypes();
    GetTypeRegistry()->InitializeAllTypes();
    InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
    GetManagerContext().InitializeTypes();
    GetTypeRegistry()->CallClassInitializers();
    GetTypeRegistry()->CallClassPostInitializers();
    GetMessageHandler().BuildSupportTable();
    s_Clips[0] = MakeAnimationSeedClip(false);
    s_Clips[1] = MakeAnimationSeedClip(true);
    s_Base = MakeAnimationSeedController(s_Clips[0]->GetInstanceID(), s_Clips[1]->GetInstanceID());
    s_Base->Awake(kAwakeFromLoad);
}

Object* NewObject(const TypeRecord* type)
{
    Object* object = Object::Produce(type, type, 0, kMemBaseObject, CreationMode::Default);
    object->Reset();
    return object;
}

dynamic_array<uint8_t> WriteStream(Object& object)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    object.VirtualTransfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return bytes;
}

void ReadInto(Object& object, int mode, const uint8_t* data, size_t size)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data, data + size);
    ByteArrayCacheReader cache(bytes);
    if (mode == 0)
    {
        DirectReadTransfer transfer(0, kMemTempAlloc, false);
        transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
        object.VirtualTransfer(transfer);
        return;
    }
    TypeTree tree;
    {
        TypeTreeGenerateTransfer generate(tree, 0, &object, 0);
        object.VirtualTransfer(generate);
    }
    if (mode == 2)
        tree.Root()->m_Version = 1;
    TypeTreeReadTransfer transfer;
    transfer.Init(tree.Root(), 0, bytes.size(), 0, kMemTempAlloc).InitRead(&cache, 0, bytes.size());
    object.VirtualTransfer(transfer);
    transfer.GetCachedReader().End();
}

// What the Animator and the controller playable ask of a controller: its constant and
// its layers, names, clips, binding set, and every state's behaviours by key.
void AskController(RuntimeAnimatorController& controller)
{
    ControllerConstant* constant = controller.GetControllerConstant();
    if (constant != nullptr)
        for (uint32_t layer = 0; layer < constant->m_LayerCount; ++layer)
            (void)constant->GetStateMachine(constant->GetLayer(layer).m_StateMachineIndex).m_StateConstantCount;
    (void)controller.LookupNameByHash(0x1001u);
    (void)controller.GetClipList().size();
    (void)controller.CopyClipList();
    (void)controller.GetClipBindingSet();
    (void)controller.IsMultiThreadedStateMachine();
    if (constant == nullptr)
        return;
    const StateMachineBehaviourVectorDescription& description = controller.GetBehaviourDescription();
    const dynamic_array<BehaviourReference>& behaviours = controller.GetBehaviourList();
    for (const auto& [key, range] : description.m_StateMachineBehaviourRanges)
    {
        uint32_t count = 0;
        const uint32_t* indices = description.FindBehaviourIndices(key, count);
        for (uint32_t i = 0; i < count; ++i)
            (void)behaviours[indices[i]].instanceID;
    }
}

void AskOverride(AnimatorOverrideController& controller)
{
    AskController(controller);
    (void)ResolveBaseController(&controller);
    const int32_t count = int32_t(controller.GetOriginalClips().size());
    for (int32_t i = -1; i <= count; ++i)
        (void)controller.GetClip(controller.GetOriginalClip(i), true);
    controller.SetClip(s_Clips[0]->GetInstanceID(), s_Clips[1]->GetInstanceID(), true);
    (void)controller.GetClipByName(EngineString("Slide"), true);
}

// A chain over the fixture's controller: byte i names the base of controller i
// (another of the chain, the fixture's controller or nothing).
void RunChain(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    const int count = 1 + data[0] % kMaxChain;
    std::vector<AnimatorOverrideController*> chain;
    for (int i = 0; i < count; ++i)
    {
        AnimatorOverrideController* controller = static_cast<AnimatorOverrideController*>(NewObject(&AnimatorOverrideController::s_TypeRecord));
        controller->SetController(s_Base->GetInstanceID());
        controller->SetClip(s_Clips[0]->GetInstanceID(), s_Clips[1]->GetInstanceID(), false);
        chain.push_back(controller);
    }
    for (int i = 0; i < count; ++i)
    {
        const size_t at = size_t(i) + 1;
        const int pick = at < size ? data[at] % (count + 2) : count;
        const int32_t target = pick < count ? chain[size_t(pick)]->GetInstanceID() : pick == count ? s_Base->GetInstanceID() : 0;
        // The stored base reference holds the raw instance id outside serialized files.
        dynamic_array<uint8_t> bytes = WriteStream(*chain[size_t(i)]);
        const size_t nameBytes = (strlen(chain[size_t(i)]->GetName()) + 3) & ~size_t(3);
        if (bytes.size() >= 4 + nameBytes + 4)
            memcpy(bytes.data() + 4 + nameBytes, &target, 4);
        ReadInto(*chain[size_t(i)], 0, bytes.data(), bytes.size());
        chain[size_t(i)]->ClearCaches();
    }
    for (AnimatorOverrideController* controller : chain)
    {
        controller->Awake(kAwakeFromLoad);
        AskOverride(*controller);
    }
    s_Base->NotifyModified();
    for (AnimatorOverrideController* controller : chain)
        DestroyObjectImmediate(controller);
}

// Ten frames of the controller in a playable of its own graph, every parameter set
// true or 1 halfway.
void PlayController(RuntimeAnimatorController& controller)
{
    PlayableGraph graph;
    AnimatorControllerPlayable* playable = new AnimatorControllerPlayable();
    graph.AddPlayable(playable);
    playable->SetAnimatorController(&controller);
    for (int frame = 0; frame < 10 && playable->IsInitialized(); ++frame)
    {
        if (frame == 5 && playable->GetMemory()->m_Values.Get() != nullptr)
        {
            ValueArray& values = *playable->GetMemory()->m_Values;
            for (uint32_t i = 0; i < values.m_BoolCount; ++i)
                values.m_BoolValues[i] = true;
            for (uint32_t i = 0; i < values.m_FloatCount; ++i)
                values.m_FloatValues[i] = 1.0f;
            for (uint32_t i = 0; i < values.m_IntCount; ++i)
                values.m_IntValues[i] = 1;
        }
        playable->UpdateStateMachines(0.1f);
    }
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int selector = data[0];
    const int kind = (selector / kModeCount) % kKindCount;
    if (kind == kChainKind)
    {
        RunChain(data + 1, size - 1);
        return 0;
    }
    Object* object = NewObject(ClassAt(kind));
    ReadInto(*object, selector % kModeCount, data + 1, size - 1);
    object->Awake(kAwakeFromLoad);
    if (kind == 0)
    {
        AskController(static_cast<AnimatorController&>(*object));
        PlayController(static_cast<AnimatorController&>(*object));
    }
    else if (kind == 1)
    {
        AskOverride(static_cast<AnimatorOverrideController&>(*object));
        PlayController(static_cast<AnimatorOverrideController&>(*object));
    }
    else
    {
        Animator& animator = static_cast<Animator&>(*object);
        (void)animator.GetAvatar();
        if (RuntimeAnimatorController* controller = ResolveBaseController(animator.GetRuntimeAnimatorController()))
            AskController(*controller);
        // Another mode than the stored one, wrapping at the top of the range (a stored
        // mode may be any int).
        animator.SetUpdateMode(int32_t(uint32_t(animator.GetUpdateMode()) + 1u));
    }
    (void)WriteStream(*object);
    DestroyObjectImmediate(object);
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartEngine();
    int written = 0;
    auto write = [&](const char* name, int kind, const dynamic_array<uint8_t>& stream, int modes) {
        for (int mode = 0; mode < modes; ++mode)
        {
            const std::string path = folder + "/" + name + "-" + std::to_string(mode);
            FILE* file = fopen(path.c_str(), "wb");
            if (file == nullptr)
                return false;
            const uint8_t selector = uint8_t(kind * kModeCount + mode);
            const bool ok = fwrite(&selector, 1, 1, file) == 1 && fwrite(stream.data(), 1, stream.size(), file) == stream.size();
            if (fclose(file) != 0 || !ok)
                return false;
            ++written;
        }
        return true;
    };
    AnimatorOverrideController* override = MakeAnimationSeedOverride(*s_Base, s_Clips[0]->GetInstanceID(), s_Clips[1]->GetInstanceID());
    Animator* animator = MakeAnimationSeedAnimator(s_Base->GetInstanceID());
    auto chain = [](std::initializer_list<uint8_t> bytes) {
        dynamic_array<uint8_t> out(kMemTempAlloc);
        for (uint8_t byte : bytes)
            out.push_back(byte);
        return out;
    };
    // A chain of three ending in the controller, a loop of two, and one of 40 links.
    dynamic_array<uint8_t> longChain = chain({39});
    for (uint8_t i = 1; i <= 40; ++i)
        longChain.push_back(i);
    const bool ok = write("AnimatorController", 0, WriteStream(*s_Base), kModeCount) &&
        write("AnimatorOverrideController", 1, WriteStream(*override), kModeCount) && write("Animator", 2, WriteStream(*animator), kModeCount) &&
        write("chain-3", kChainKind, chain({2, 1, 2, 3}), 1) && write("chain-loop", kChainKind, chain({1, 1, 0}), 1) &&
        write("chain-40", kChainKind, longChain, 1);
    DestroyObjectImmediate(animator);
    DestroyObjectImmediate(override);
    printf("%d seeds\n", written);
    return ok ? 0 : 1;
}
