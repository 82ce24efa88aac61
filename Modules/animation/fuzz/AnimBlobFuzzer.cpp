// Fuzz target of the animation runtime's stored blobs: the first byte picks a record
// (a clip, a skeleton with its pose, an avatar constant, a clip muscle constant, a
// controller constant with its machines, trees and conditions, or a controller memory
// for the seeds' controller) and a reader (streamed, or
// through the record's type tree as the current version or marked as an older one, so
// that the upgrades run); the rest is read through a linear allocator. What passes is
// then used as its users use it: a clip is evaluated at times forwards and back, a
// skeleton's pose is made global, an avatar constant is written as an image, copied and
// its human pose read from its skeleton; a muscle constant's clip is evaluated and its
// human pose read; a controller's per-instance records are created and every state's
// blend trees evaluated; a memory that fits the seeds' controller is copied as an
// image. A passing record must hold its invariants.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (each record's stored form from the project's own writers, in every reader
// mode) into that folder instead of fuzzing.

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/clip/Clip.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/human/MuscleSpace.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Modules/animation/fuzz/AnimFuzzSupport.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "tools/quarn-fixture/AnimationFixtures.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace animfuzz;

namespace
{
// A skeleton and its pose as one stored record.
struct SkeletonRecord
{
    static const char* GetTypeString() { return "SkeletonRecord"; }
    OffsetPtr<Skeleton> m_Skeleton;
    OffsetPtr<SkeletonPose> m_Pose;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Skeleton, "m_Skeleton");
        transfer.Transfer(m_Pose, "m_Pose");
    }
};

enum Record
{
    kClipRecord,
    kSkeletonRecord,
    kAvatarRecord,
    kMuscleRecord,
    kControllerRecord,
    kControllerMemoryRecord,
    kRecordCount
};
[[maybe_unused]] void UseClip(const Clip& clip, RuntimeAllocator& allocator)
{
    Check(IsClipValid(clip), "clip check");
    dynamic_array<uint8_t> image(kMemTempAlloc);
    WriteBlobImage(const_cast<Clip&>(clip), image);
    Clip* copy = CopyBlobImage<Clip>(image, allocator);
    if (copy == nullptr)
        return;
    Check(IsClipValid(*copy), "clip image");
    ClipMemory* memory = CreateClipMemory(*copy, allocator);
    ClipOutput* output = memory != nullptr ? CreateClipOutput(*copy, allocator) : nullptr;
    if (output == nullptr)
        return;
    for (float time : {0.0f, 0.5f, 1.0f, 3.0f, 0.25f, -1.0f, 1e9f, 0.75f})
        EvaluateClip(*copy, time, *memory, *output);
    for (uint32_t i = 0; i < copy->GetCurveCount() && i < 8; ++i)
        (void)EvaluateClipCurve(*copy, 0.5f, memory->m_StreamedClipCache, i);
}

[[maybe_unused]] void UseSkeleton(const SkeletonRecord& record, RuntimeAllocator& allocator)
{
    const Skeleton& skeleton = *record.m_Skeleton;
    Check(IsSkeletonValid(skeleton), "skeleton check");
    SkeletonPose* local = CreateSkeletonPose(skeleton.m_Count, allocator);
    SkeletonPose* global = CreateSkeletonPose(skeleton.m_Count, allocator);
    if (local == nullptr || global == nullptr)
        return;
    SkeletonPoseCopy(*record.m_Pose, *local);
    SkeletonPoseComputeGlobal(skeleton, *local, *global);
    SkeletonPoseComputeLocal(skeleton, *global, *local);
    for (uint32_t node = 0; node < skeleton.m_Count && node < 8; ++node)
        (void)NodeRotationToDoF(skeleton, *local, int32_t(node));
}

[[maybe_unused]] void UseAvatar(AvatarConstant& constant, RuntimeAllocator& allocator)
{
    Check(IsAvatarConstantValid(constant), "avatar check");
    dynamic_array<uint8_t> image(kMemTempAlloc);
    WriteBlobImage(constant, image);
    AvatarConstant* copy = CopyBlobImage<AvatarConstant>(image, allocator);
    if (copy == nullptr)
        return;
    Check(IsAvatarConstantValid(*copy), "avatar image");
    const Human* human = copy->m_Human.Get();
    if (human == nullptr || human->m_Skeleton.IsNull())
        return;
    Check(IsHumanValid(*human), "human image");
    SkeletonPose* pose = CreateSkeletonPose(human->m_Skeleton->m_Count, allocator);
    if (pose == nullptr)
        return;
    if (!human->m_SkeletonPose.IsNull())
        SkeletonPoseCopy(*human->m_SkeletonPose, *pose);
    HumanPose humanPose;
    HumanSkeletonPoseToDoF(*human, *pose, humanPose);
    HumanDoFToSkeletonPose(*human, humanPose, *pose);
}

[[maybe_unused]] void UseMuscleConstant(ClipMuscleConstant& constant, RuntimeAllocator& allocator)
{
    Check(IsClipMuscleConstantValid(constant), "muscle constant check");
    dynamic_array<uint8_t> image(kMemTempAlloc);
    WriteBlobImage(constant, image);
    ClipMuscleConstant* copy = CopyBlobImage<ClipMuscleConstant>(image, allocator);
    if (copy == nullptr || copy->m_Clip.IsNull())
        return;
    Check(IsClipMuscleConstantValid(*copy), "muscle constant image");
    ClipMemory* memory = CreateClipMemory(*copy->m_Clip, allocator);
    ClipOutput* output = memory != nullptr ? CreateClipOutput(*copy->m_Clip, allocator) : nullptr;
    if (output == nullptr)
        return;
    EvaluateClip(*copy->m_Clip, 0.5f, *memory, *output);
    HumanPose pose;
    pose.Reset();
    copy->GetHumanPose(output->m_Values, pose);
    (void)copy->GetRootX(output->m_Values);
    (void)copy->GetMotionStartX();
}

// Every state's blend trees evaluated against the default parameters, ten times.
[[maybe_unused]] void UseController(ControllerConstant& constant, RuntimeAllocator& allocator)
{
    Check(IsControllerConstantValid(constant), "controller check");
    ControllerMemory* memory = CreateControllerMemory(constant, allocator);
    ControllerWorkspace* workspace = CreateControllerWorkspace(constant, allocator);
    ControllerInput* input = CreateControllerInput(constant, allocator);
    if (memory == nullptr || workspace == nullptr || input == nullptr)
        return;
    Check(IsControllerMemoryValid(*memory, constant), "fresh memory fits");
    for (int step = 0; step < 10; ++step)
        for (uint32_t m = 0; m < constant.m_StateMachineCount; ++m)
        {
            const StateMachineConstant& machine = constant.GetStateMachine(m);
            MotionSetBlendTreeRecords& records = *workspace->m_StateMachineWorkspaces[m]->m_BlendTreeRecords;
            for (uint32_t s = 0; s < machine.m_StateConstantCount; ++s)
                for (uint32_t set = 0; set < machine.m_MotionSetCount; ++set)
                    if (const BlendTreeConstant* tree = GetBlendTreeConstant(machine.GetState(s), set))
                    {
                        records.m_Inputs[set]->m_ValueConstant = constant.m_Values.Get();
                        records.m_Inputs[set]->m_Values = memory->m_Values.Get();
                        EvaluateBlendTree(*tree, *records.m_Inputs[set], *records.m_Outputs[set], *records.m_Workspaces[set], nullptr);
                        Check(BlendTreeMaxActiveLeaves(*tree) <= tree->m_NodeCount || tree->m_NodeCount > 32, "leaf count");
                    }
        }
    dynamic_array<uint8_t> image(kMemTempAlloc);
    WriteBlobImage(constant, image);
    ControllerConstant* copy = CopyBlobImage<ControllerConstant>(image, allocator);
    if (copy != nullptr)
        Check(IsControllerConstantValid(*copy), "controller image");
}

// The seed records, from the project's writers.
struct Seeds
{
    RampClipFixture ramp;
    std::vector<Node> nodes{{-1, 0}, {0, -1}, {1, 1}, {2, -1}};
    std::vector<uint32_t> ids{100, 101, 102, 103};
    std::vector<Axes> axes{Axes{}, Axes{}};
    std::vector<xform> transforms{xformIdentity(), xformIdentity(), xformIdentity(), xformIdentity()};
    Skeleton skeleton;
    SkeletonPose pose;
    SkeletonRecord skeletonRecord;
    Human human;
    Hand hand;
    int32_t humanIndex[4] = {0, 1, 2, 3};
    int32_t reverseIndex[4] = {0, 1, 2, 3};
    AvatarConstant avatar;

    Seeds()
    {
        transforms[2].t.y = 1.0f;
        skeleton.m_Count = 4;
        skeleton.m_Node = nodes.data();
        skeleton.m_ID = ids.data();
        skeleton.m_AxesCount = 2;
        skeleton.m_AxesArray = axes.data();
        pose.m_Count = 4;
        pose.m_X = transforms.data();
        skeletonRecord.m_Skeleton = &skeleton;
        skeletonRecord.m_Pose = &pose;
        hand.m_HandBoneIndex[0] = 3;
        human.m_Skeleton = &skeleton;
        human.m_SkeletonPose = &pose;
        human.m_LeftHand = &hand;
        human.m_HasLeftHand = true;
        human.m_HumanBoneIndex[kHips] = 0;
        human.m_HumanBoneIndex[kSpine] = 1;
        human.m_HumanBoneIndex[kHead] = 2;
        avatar.m_AvatarSkeleton = &skeleton;
        avatar.m_AvatarSkeletonPose = &pose;
        avatar.m_DefaultPose = &pose;
        avatar.m_SkeletonNameIDCount = 4;
        avatar.m_SkeletonNameIDArray = ids.data();
        avatar.m_Human = &human;
        avatar.m_HumanSkeletonIndexCount = 4;
        avatar.m_HumanSkeletonIndexArray = humanIndex;
        avatar.m_HumanSkeletonReverseIndexCount = 4;
        avatar.m_HumanSkeletonReverseIndexArray = reverseIndex;
        avatar.m_RootMotionBoneIndex = 1;
        muscle = CreateClipMuscleConstant(&ramp.clip, heap);
        muscle->m_IndexArray[kFirstRootBinding] = 0;
        muscle->m_IndexArray[kFirstMuscleBinding + 3] = int32_t(ramp.clip.GetCurveCount() - 1);
    }

    LinearRuntimeAllocator heap{4096, kMemAnimation};
    ClipMuscleConstant* muscle = nullptr;
    LocomotionControllerFixture controller;
};
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int selector = data[0];
    const int record = (selector / kModeCount) % kRecordCount;
    const int mode = selector % kModeCount;
    LinearRuntimeAllocator allocator(4096, kMemAnimation);
    if (record == kClipRecord)
    {
        Clip clip;
        if (ReadRecord(clip, mode, data + 1, size - 1, allocator))
            UseClip(clip, allocator);
    }
    else if (record == kSkeletonRecord)
    {
        SkeletonRecord skeleton;
        if (ReadRecord(skeleton, mode, data + 1, size - 1, allocator) && !skeleton.m_Skeleton.IsNull() && !skeleton.m_Pose.IsNull())
            UseSkeleton(skeleton, allocator);
    }
    else if (record == kAvatarRecord)
    {
        AvatarConstant avatar;
        if (ReadRecord(avatar, mode, data + 1, size - 1, allocator))
            UseAvatar(avatar, allocator);
    }
    else if (record == kMuscleRecord)
    {
        ClipMuscleConstant* muscle = new (allocator.Allocate(sizeof(ClipMuscleConstant), 16)) ClipMuscleConstant;
        if (ReadRecord(*muscle, mode, data + 1, size - 1, allocator))
            UseMuscleConstant(*muscle, allocator);
    }
    else if (record == kControllerRecord)
    {
        ControllerConstant controller;
        if (ReadRecord(controller, mode, data + 1, size - 1, allocator))
            UseController(controller, allocator);
    }
    else
    {
        static LocomotionControllerFixture fixture;
        ControllerMemory memory;
        if (ReadRecord(memory, mode, data + 1, size - 1, allocator) && IsControllerMemoryValid(memory, *fixture.constant))
        {
            dynamic_array<uint8_t> image(kMemTempAlloc);
            WriteBlobImage(memory, image);
            const ControllerMemory* copy = CopyBlobImage<ControllerMemory>(image, allocator);
            Check(copy == nullptr || IsControllerMemoryValid(*copy, *fixture.constant), "memory image");
        }
    }
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    Seeds seeds;
    // The streamed writer gives null pointers default targets; they go with it.
    LinearRuntimeAllocator heap(4096, kMemAnimation);
    const std::vector<uint8_t> streams[kRecordCount] = {WriteStream(seeds.ramp.clip, heap), WriteStream(seeds.skeletonRecord, heap),
        WriteStream(seeds.avatar, heap), WriteStream(*seeds.muscle, heap), WriteStream(*seeds.controller.constant, heap),
        WriteStream(*seeds.controller.memory, heap)};
    const char* const names[kRecordCount] = {"clip", "skeleton", "avatar", "muscle", "controller", "controller-memory"};
    int written = 0;
    for (int record = 0; record < kRecordCount; ++record)
        for (int mode = 0; mode < kModeCount; ++mode)
        {
            const std::string path = folder + "/" + names[record] + "-" + std::to_string(mode);
            const std::vector<uint8_t>& stream = streams[record];
            if (!WriteFuzzSeedFile(path, uint8_t(record * kModeCount + mode), stream.data(), stream.size()))
                return 1;
            ++written;
        }
    printf("%d seeds\n", written);
    return 0;
}
