/*
 * Plays one muscle clip on one avatar for a number of equal time steps and prints the avatar
 * position and left hand after each. RunAvatar parses the options, reads both records from disk,
 * then hands an AvatarRunPlayer to the driver as callback context. Each update works through the
 * player's Graph and IK callbacks, which share its clip time, clip outputs and scratch pose with
 * the loop. Bad arguments return 2, and rejected files or failed allocation return 1.
 */
#include "tools/quarn-load/AvatarRun.h"

#include "Modules/animation/AvatarDriver.h"
#include "Modules/animation/ClipPlayableRootMotion.h"
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Keeps an accepted count small enough that the cast from long to int in RunAvatar loses nothing.
constexpr int kAvatarRunMaxFrames = 100000;

int AvatarUsage(const char* program)
{
    fprintf(stderr, "usage: %s --avatar <file> --muscle-clip <file> --frames N --dt S [--left-hand-goal-offset X,Y,Z]\n", program);
    return 2;
}

// Accepts text only when all of it is one finite number: "0.5" passes, while "", "0.5s", "nan" and
// the overflowing "1e99" fail. The value is written even on failure, so callers must check the
// result first.
bool AvatarRunFloat(const char* text, float& value)
{
    char* end = nullptr;
    value = strtof(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

// Parses three finite numbers, each of the first two followed directly by a comma and the third by
// the end of the text. "0.1,0,-0.2" gives (0.1, 0, -0.2, 0); "0.1,0" fails at the second number,
// where a comma is due. The offset is left untouched on failure.
bool AvatarRunOffset(const char* text, float4& offset)
{
    float v[3];
    const char* p = text;
    for (int i = 0; i < 3; ++i)
    {
        char* end = nullptr;
        v[i] = strtof(p, &end);
        if (end == p || !std::isfinite(v[i]) || *end != (i < 2 ? ',' : '\0'))
            return false;
        p = end + 1;
    }
    offset = float4{v[0], v[1], v[2], 0.0f};
    return true;
}

bool AvatarRunReadFile(const char* path, dynamic_array<uint8_t>& bytes)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    uint8_t buffer[4096];
    size_t read;
    while ((read = fread(buffer, 1, sizeof(buffer), file)) != 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    // fread returns 0 both at the end of the file and on an error, so the error flag has to be
    // read before the file is closed. An empty file succeeds with no bytes.
    const bool failed = ferror(file) != 0;
    fclose(file);
    return !failed;
}

// Reads a whole streamed record; false when it does not fit or is rejected.
template<typename T>
bool AvatarRunRead(const char* path, T& record, RuntimeAllocator& allocator)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if (!AvatarRunReadFile(path, bytes))
        return false;
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc, false);
    transfer.SetUserData(&allocator);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    record.Transfer(transfer);
    // Requires the record to use up the file exactly: running past the end fails, and so do bytes
    // left over after the transfer.
    return !transfer.GetCachedReader().IsOutOfBounds() && transfer.GetCachedReader().End() == bytes.size();
}

// Recomputes the global pose from the driver's current output, overwriting the scratch pose passed
// in, and returns the left hand's position. The bone is mapped twice: human bone to human skeleton
// node, then to avatar skeleton node. If the first lookup gives 7 and entry 7 of the index array
// holds 12, node 12 is read. A negative or out-of-range index at either lookup's result gives the
// origin.
float3 AvatarRunHand(const AvatarDriver& d, SkeletonPose& global)
{
    const Skeleton& skeleton = *d.m_Constant->m_AvatarSkeleton;
    SkeletonPoseComputeGlobal(skeleton, *d.m_Output->m_SkeletonPoseOutput, global);
    const int32_t humanNode = d.m_Constant->m_Human->m_HumanBoneIndex[kLeftHand];
    const int32_t node = humanNode >= 0 && uint32_t(humanNode) < d.m_Constant->m_HumanSkeletonIndexCount ? d.m_Constant->m_HumanSkeletonIndexArray[humanNode] : -1;
    return node >= 0 ? global.m_X[node].t : float3{0.0f, 0.0f, 0.0f, 0.0f};
}
struct AvatarRunPlayer
{
    const ClipMuscleConstant* muscle = nullptr;
    ClipMemory* memory = nullptr;
    ClipOutput* previous = nullptr;
    ClipOutput* current = nullptr;
    ClipMuscleInput input;
    // Clip time reached so far, in the units of the driver's delta time; it starts at 0 and grows
    // by one step per root motion pass.
    float time = 0.0f;
    bool hasGoal = false;
    float4 offset{0.0f, 0.0f, 0.0f, 0.0f};
    // Last goal set by IK, kept so that RunAvatar can print it after the update.
    float4 goal{0.0f, 0.0f, 0.0f, 0.0f};

    static void Graph(void* context, AvatarDriver& d, bool rootMotionPass)
    {
        AvatarRunPlayer& self = *static_cast<AvatarRunPlayer*>(context);
        // Clip time moves only in this pass. With dt 0.5 the first call evaluates from 0 to 0.5
        // and the next from 0.5 to 1. The pose pass reuses the same input and current output
        // without advancing time again.
        if (rootMotionPass)
        {
            const float dt = d.m_Input->m_DeltaTime;
            ClipPlayableRootMotionStep step;
            step.m_PreviousTime = self.time;
            step.m_Time = self.time + dt;
            self.time = step.m_Time;
            ClipPlayableEvaluateRootMotion(*self.muscle, step, *self.memory, *self.previous, *self.current, self.input, *d.m_Output->m_Motion, true);
            return;
        }
        self.muscle->EvaluatePose(self.input, self.current->m_Values, *d.m_Output->m_Motion, *d.m_Output->m_HumanPose);
        HumanPoseCopy(*d.m_Output->m_BaseHumanPose, *d.m_Output->m_HumanPose);
    }
    static void IK(void* context, AvatarDriver& d)
    {
        AvatarRunPlayer& self = *static_cast<AvatarRunPlayer*>(context);
        if (!self.hasGoal)
            return;
        // The first IK pass wrote the animated pose: the hand before any goal.
        HumanGoal& hand = d.m_Output->m_HumanPose->m_GoalArray[2];
        const float3 t = AvatarRunHand(d, *self.global);
        // The goal is relative to the animated hand and is worked out anew on each call, so it
        // follows the clip: a hand at x 0.3 with an offset of 0.1 gives a goal at x 0.4.
        self.goal = float4{t.x + self.offset.x, t.y + self.offset.y, t.z + self.offset.z, 0.0f};
        hand.m_X.t = float3{self.goal.x, self.goal.y, self.goal.z, 0.0f};
        hand.m_WeightT = 1.0f;
    }
    SkeletonPose* global = nullptr;
};

} // namespace

int RunAvatar(int argc, char** argv)
{
    const char* avatarPath = nullptr;
    const char* clipPath = nullptr;
    // Negative values mean "not given yet", for frames and dt alike. Zero is a valid setting for
    // both, so it can't serve as the marker.
    int frames = -1;
    float dt = -1.0f;
    AvatarRunPlayer player;
    for (int i = 1; i < argc; ++i)
    {
        // An option that is repeated, or that comes last without its value, fails its condition
        // and falls through to the usage message.
        if (strcmp(argv[i], "--avatar") == 0 && i + 1 < argc && avatarPath == nullptr)
            avatarPath = argv[++i];
        else if (strcmp(argv[i], "--muscle-clip") == 0 && i + 1 < argc && clipPath == nullptr)
            clipPath = argv[++i];
        else if (strcmp(argv[i], "--frames") == 0 && i + 1 < argc && frames < 0)
        {
            char* end = nullptr;
            const long value = strtol(argv[++i], &end, 10);
            // The index has already moved to the value, so argv[i] is the text being parsed here
            // and in the message. A number too large for long comes back as LONG_MAX and fails the
            // upper limit.
            if (end == argv[i] || *end != '\0' || value < 0 || value > kAvatarRunMaxFrames)
            {
                fprintf(stderr, "--frames needs a count of frames (0 to %d), not '%s'\n", kAvatarRunMaxFrames, argv[i]);
                return 2;
            }
            frames = int(value);
        }
        else if (strcmp(argv[i], "--dt") == 0 && i + 1 < argc && dt < 0.0f)
        {
            if (!AvatarRunFloat(argv[++i], dt) || dt < 0.0f)
            {
                fprintf(stderr, "--dt needs a length in seconds (0 or more), not '%s'\n", argv[i]);
                return 2;
            }
        }
        else if (strcmp(argv[i], "--left-hand-goal-offset") == 0 && i + 1 < argc && !player.hasGoal)
        {
            if (!AvatarRunOffset(argv[++i], player.offset))
            {
                fprintf(stderr, "--left-hand-goal-offset needs X,Y,Z, not '%s'\n", argv[i]);
                return 2;
            }
            player.hasGoal = true;
        }
        else
            return AvatarUsage(argv[0]);
    }
    if (avatarPath == nullptr || clipPath == nullptr || frames < 0 || dt < 0.0f)
        return AvatarUsage(argv[0]);

    // Both records are built in this allocator's memory, and the player and driver work through
    // pointers to them, so it must outlive the playback loop.
    LinearRuntimeAllocator stored(4096, kMemAnimation);
    AvatarConstant* constant = new (stored.Allocate(sizeof(AvatarConstant), 16)) AvatarConstant;
    // The skeleton check runs only on a record that was read in full; AvatarRunHand later follows
    // the human and skeleton pointers without testing them.
    if (!AvatarRunRead(avatarPath, *constant, stored) || !AvatarHasHumanSkeleton(*constant))
    {
        printf("avatar rejected\n");
        return 1;
    }
    ClipMuscleConstant* muscle = new (stored.Allocate(sizeof(ClipMuscleConstant), 16)) ClipMuscleConstant;
    if (!AvatarRunRead(clipPath, *muscle, stored) || muscle->m_Clip.IsNull())
    {
        printf("muscle clip rejected\n");
        return 1;
    }

    HeapRuntimeAllocator heap(kMemAnimation);
    player.muscle = muscle;
    player.memory = CreateClipMemory(*muscle->m_Clip, heap);
    player.previous = CreateClipOutput(*muscle->m_Clip, heap);
    player.current = CreateClipOutput(*muscle->m_Clip, heap);
    AvatarDriver driver;
    driver.m_Graph = &AvatarRunPlayer::Graph;
    driver.m_IK = &AvatarRunPlayer::IK;
    driver.m_Context = &player;
    // The count passed below is 0, so the entry is not part of the value list; it is there because
    // a C++ array can't have zero length.
    const uint32_t noValueTypes[1] = {kFloatType};
    ValueArrayConstant* values = CreateValueArrayConstantFromTypes(noValueTypes, 0, heap);
    // Sized by the avatar skeleton, since AvatarRunHand indexes it by avatar node.
    SkeletonPose* global = CreateSkeletonPose(constant->m_AvatarSkeleton->m_Count, heap);
    // Set-up comes last in the chain, so it runs only once every allocation above has succeeded.
    if (player.memory == nullptr || player.previous == nullptr || player.current == nullptr || values == nullptr || global == nullptr ||
        !AvatarDriverSetUp(driver, constant, true, values, heap))
    {
        printf("out of memory\n");
        return 1;
    }
    // IK dereferences this pose when a goal is set, so it must be assigned before the first
    // update.
    player.global = global;
    driver.m_Input->m_LinearVelocityBlending = true;
    driver.m_Workspace->m_IKPassActive = true;

    printf("human scale=%g\n", double(constant->m_Human->m_Scale));
    for (int frame = 1; frame <= frames; ++frame)
    {
        AvatarDriverUpdate(driver, dt);
        const float3& a = driver.m_Memory->m_AvatarX.t;
        // Measured after the update, so this is the final hand, while the printed goal was built
        // from the hand as it stood inside the IK callback. Comparing the two shows how closely
        // the goal was met.
        const float3 hand = AvatarRunHand(driver, *global);
        printf("frame %d avatar=%g %g %g lefthand=%g %g %g", frame, double(a.x), double(a.y), double(a.z), double(hand.x), double(hand.y),
            double(hand.z));
        if (player.hasGoal)
            printf(" goal=%g %g %g", double(player.goal.x), double(player.goal.y), double(player.goal.z));
        printf("\n");
    }
    // The driver goes first, while the value list it was set up with still exists. The rest return
    // to the heap allocator they came from.
    AvatarDriverTearDown(driver);
    DestroySkeletonPose(global, heap);
    DestroyValueArrayConstant(values, heap);
    DestroyClipOutput(player.current, heap);
    DestroyClipOutput(player.previous, heap);
    DestroyClipMemory(player.memory, heap);
    return 0;
}
