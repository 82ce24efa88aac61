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

#include "Modules/animation/fuzz/AnimationStoredObjectSeeds.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/legacy/Animation.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"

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

void ReadInto(Object& object, int mode, const uint8_t* data, size_t size)
{
    if (mode == 0)
        ReadFuzzStream(object, data, size);
    else
        ReadFuzzThroughOwnTree(object, data, size, mode == 2 ? 3 : kFuzzTreeAsGenerated);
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
    StartFuzzEngine({.postInitializers = true});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int selector = data[0];
    const int classIndex = (selector / kModeCount) % kClassCount;
    Object* object = NewFuzzObject(ClassAt(classIndex));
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
        (void)WriteFuzzStream(clip);
        DestroyObjectImmediate(root);
        DestroyObjectImmediate(&clip);
        return 0;
    }
    // A component read as data, then woken on the hierarchy with a clip of its own
    // (its stored references name nothing in this process).
    Animation& read = static_cast<Animation&>(*object);
    (void)WriteFuzzStream(read);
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
    StartFuzzEngine({.postInitializers = true});
    int written = 0;
    auto write = [&](const char* name, int classIndex, const dynamic_array<uint8_t>& stream) {
        for (int mode = 0; mode < kModeCount; ++mode)
        {
            const std::string path = folder + "/" + name + "-" + std::to_string(mode);
            if (!WriteFuzzSeedFile(path, uint8_t(classIndex * kModeCount + mode), stream.data(), stream.size()))
                return false;
            ++written;
        }
        return true;
    };
    AnimationClip* clip = MakeAnimationSeedClip(false);
    AnimationClip* compact = MakeAnimationSeedClip(true);
    AnimationClip* empty = static_cast<AnimationClip*>(NewFuzzObject(&AnimationClip::s_TypeRecord));
    GameObject* root = MakeHierarchy();
    Animation* animation = AttachAnimation(*root, *clip);
    bool ok = write("AnimationClip", 0, WriteFuzzStream(*clip)) && write("AnimationClip-30fps", 0, WriteFuzzStream(*compact)) &&
              write("AnimationClip-empty", 0, WriteFuzzStream(*empty));
    if (animation != nullptr)
    {
        animation->SetCullingType(1);
        animation->SetAnimatePhysics(true);
        ok = ok && write("Animation", 1, WriteFuzzStream(*animation));
    }
    DestroyObjectImmediate(root);
    DestroyObjectImmediate(clip);
    DestroyObjectImmediate(compact);
    DestroyObjectImmediate(empty);
    printf("%d seeds\n", written);
    return ok ? 0 : 1;
}
