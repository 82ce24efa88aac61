// Fuzz target of the stored forms of clips and of the legacy Animation component: the
// first byte picks the class and a reader (streamed, or through the class's type tree
// marked as the current or as an older version, so that the upgrades run); the rest is
// read into a new object. A clip that reads is woken, sampled onto a three-node
// hierarchy and played there by an Animation component for five frames; an Animation
// that reads is put on the hierarchy with a small legacy clip of its own and updated
// for five frames.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (clips with every kind of curve and events, and components, from the engine's
// own writer, in every reader mode) into that folder instead of fuzzing.

#include "Modules/RegisterCoreModuleTypes.h"
#include "Modules/animation/fuzz/AnimationStoredObjectSeeds.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/legacy/Animation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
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
#include <string>

namespace
{
// 0 streamed, 1 through the current tree, 2 through the tree marked as version 3 (the
// clip's older forms convert their curves and muscle clip).
constexpr int kModeCount = 3;
constexpr int kClassCount = 2;

const TypeRecord* ClassAt(int index)
{
    return index == 0 ? &AnimationClip::s_TypeRecord : &Animation::s_TypeRecord;
}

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
        tree.Root()->m_Version = 3;
    TypeTreeReadTransfer transfer;
    transfer.Init(tree.Root(), 0, bytes.size(), 0, kMemTempAlloc).InitRead(&cache, 0, bytes.size());
    object.VirtualTransfer(transfer);
    transfer.GetCachedReader().End();
}

// Root, Root/Arm, Root/Arm/Hand.
GameObject* MakeHierarchy()
{
    GameObject* root = CreateGameObjectWithComponents("Root", "Transform", nullptr);
    GameObject* arm = CreateGameObjectWithComponents("Arm", "Transform", nullptr);
    GameObject* hand = CreateGameObjectWithComponents("Hand", "Transform", nullptr);
    arm->GetTransformPtr()->SetParent(root->GetTransformPtr());
    hand->GetTransformPtr()->SetParent(arm->GetTransformPtr());
    return root;
}

void PlayFiveFrames(Animation& animation)
{
    animation.Play(EngineString(""), 0);
    animation.PlayDefaultAnimation(0);
    for (int frame = 0; frame < 5; ++frame)
        animation.UpdateAnimation(double(frame) * 0.25);
    animation.Stop();
}

Animation* AttachAnimation(GameObject& root, AnimationClip& clip)
{
    Animation* animation = static_cast<Animation*>(AddComponent(root, &Animation::s_TypeRecord));
    if (animation == nullptr)
        return nullptr;
    ClipReferenceByID reference;
    reference.instanceID = clip.GetInstanceID();
    animation->GetClips().push_back(reference);
    animation->SetClip(&clip);
    return animation;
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
    const int classIndex = (selector / kModeCount) % kClassCount;
    Object* object = NewObject(ClassAt(classIndex));
    ReadInto(*object, selector % kModeCount, data + 1, size - 1);
    GameObject* root = MakeHierarchy();
    if (classIndex == 0)
    {
        AnimationClip& clip = static_cast<AnimationClip&>(*object);
        clip.Awake(kAwakeFromLoad);
        (void)clip.GetRange();
        (void)clip.IsEmpty();
        AnimationClip::SampleAnimation(*root, clip, clip.GetWrapMode(), 0.5f);
        // Played as legacy, whatever it was stored as.
        clip.SetLegacy(true);
        if (Animation* animation = AttachAnimation(*root, clip))
            PlayFiveFrames(*animation);
        (void)WriteStream(clip);
        DestroyObjectImmediate(root);
        DestroyObjectImmediate(&clip);
        return 0;
    }
    // A component read as data, then woken on the hierarchy with a clip of its own
    // (its stored references name nothing in this process).
    Animation& read = static_cast<Animation&>(*object);
    (void)WriteStream(read);
    AnimationClip* clip = MakeAnimationSeedClip(false);
    Animation* animation = AttachAnimation(*root, *clip);
    if (animation != nullptr)
    {
        ReadInto(*animation, selector % kModeCount, data + 1, size - 1);
        animation->GetClips().clear();
        ClipReferenceByID reference;
        reference.instanceID = clip->GetInstanceID();
        animation->GetClips().push_back(reference);
        animation->SetCullingType(animation->GetCullingType());
        animation->Awake(kAwakeFromLoad);
        PlayFiveFrames(*animation);
    }
    DestroyObjectImmediate(root);
    DestroyObjectImmediate(clip);
    DeleteObject(object);
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartEngine();
    int written = 0;
    auto write = [&](const char* name, int classIndex, const dynamic_array<uint8_t>& stream) {
        for (int mode = 0; mode < kModeCount; ++mode)
        {
            const std::string path = folder + "/" + name + "-" + std::to_string(mode);
            FILE* file = fopen(path.c_str(), "wb");
            if (file == nullptr)
                return false;
            const uint8_t selector = uint8_t(classIndex * kModeCount + mode);
            const bool ok = fwrite(&selector, 1, 1, file) == 1 && fwrite(stream.data(), 1, stream.size(), file) == stream.size();
            if (fclose(file) != 0 || !ok)
                return false;
            ++written;
        }
        return true;
    };
    AnimationClip* clip = MakeAnimationSeedClip(false);
    AnimationClip* compact = MakeAnimationSeedClip(true);
    AnimationClip* empty = static_cast<AnimationClip*>(NewObject(&AnimationClip::s_TypeRecord));
    GameObject* root = MakeHierarchy();
    Animation* animation = AttachAnimation(*root, *clip);
    bool ok = write("AnimationClip", 0, WriteStream(*clip)) && write("AnimationClip-30fps", 0, WriteStream(*compact)) &&
              write("AnimationClip-empty", 0, WriteStream(*empty));
    if (animation != nullptr)
    {
        animation->SetCullingType(1);
        animation->SetAnimatePhysics(true);
        ok = ok && write("Animation", 1, WriteStream(*animation));
    }
    DestroyObjectImmediate(root);
    DestroyObjectImmediate(clip);
    DestroyObjectImmediate(compact);
    DestroyObjectImmediate(empty);
    printf("%d seeds\n", written);
    return ok ? 0 : 1;
}
