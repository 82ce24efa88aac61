// Fuzz target of the avatar evaluation: the first byte picks a record (an avatar
// constant or an avatar memory) and a reader (streamed, or through the record's type
// tree as the current version or marked as an older one); the rest is read through a
// linear allocator. A constant that passes its read must pass the constant check. A
// memory that passes is put on the fixtures' walking humanoid, which then runs one
// update in the avatar steps' fixed order with a delta time and a left-hand goal taken
// from the input's last bytes: a memory of sane values stays finite whatever NaN delta
// time or goal it meets (values huge enough to overflow are not held to that).
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (the humanoid avatar constant and avatar memories from the project's own
// writers, in every reader mode) into that folder instead of fuzzing.

#include "Modules/animation/fuzz/AnimFuzzSupport.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "tools/quarn-fixture/HumanoidFixture.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace animfuzz;

namespace
{
enum AvatarFuzzRecord
{
    kFuzzAvatarConstant,
    kFuzzAvatarMemory,
    kFuzzAvatarRecordCount
};

// Every float of the memory finite, and with a bound: below it too.
[[maybe_unused]] bool AvatarFuzzFinite(const AvatarMemory& memory, float bound = INFINITY)
{
    const float* f = reinterpret_cast<const float*>(&memory);
    for (size_t i = 0; i < offsetof(AvatarMemory, m_FirstEval) / sizeof(float); ++i)
        if (!std::isfinite(f[i]) || !(std::fabs(f[i]) < bound))
            return false;
    return true;
}

// NaN, or a value of a sane size (huge ones may overflow to infinity, which is not the
// point here).
[[maybe_unused]] bool AvatarFuzzNaNOrSane(float x, float bound)
{
    return std::isnan(x) || std::fabs(x) < bound;
}

// A float from four bytes of the input's end (0 when there are too few).
[[maybe_unused]] float AvatarFuzzFloat(const uint8_t* data, size_t size, size_t fromEnd)
{
    if (size < fromEnd)
        return 0.0f;
    float value;
    memcpy(&value, data + size - fromEnd, sizeof(value));
    return value;
}

// The goal of the input being run (the driver's context is the walking avatar).
float4 g_AvatarFuzzGoal{0.0f, 0.0f, 0.0f, 0.0f};

[[maybe_unused]] void AvatarFuzzIK(void*, AvatarDriver& d)
{
    HumanGoal& hand = d.m_Output->m_HumanPose->m_GoalArray[2];
    const float4& p = g_AvatarFuzzGoal;
    hand.m_X.t = float3{p.x, p.y, p.z, 0.0f};
    hand.m_WeightT = p.w;
    d.m_Output->m_HumanPose->m_LookAtPosition = p;
    d.m_Output->m_HumanPose->m_LookAtWeight = float4{p.w, p.w, p.w, p.w};
}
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
    const int record = (selector / kModeCount) % kFuzzAvatarRecordCount;
    const int mode = selector % kModeCount;
    LinearRuntimeAllocator allocator(4096, kMemAnimation);
    if (record == kFuzzAvatarConstant)
    {
        AvatarConstant* constant = new (allocator.Allocate(sizeof(AvatarConstant), 16)) AvatarConstant;
        if (ReadRecord(*constant, mode, data + 1, size - 1, allocator))
            Check(IsAvatarConstantValid(*constant), "avatar constant check");
        return 0;
    }
    AvatarMemory memory;
    if (!ReadRecord(memory, mode, data + 1, size - 1, allocator))
        return 0;
    // Of static storage, destroyed at exit before the leak check runs: the records' blocks
    // are held through offset pointers, which the check cannot follow, so a fixture kept
    // to the end would be reported as leaked on the system heap.
    static animtest::WalkingAvatar walking;
    animtest::WalkingAvatar* walk = &walking;
    if (!walk->ready)
        return 0;
    // Quaternions of a sane memory are near unit length: the poses built on them stay sane.
    bool finite = AvatarFuzzFinite(memory, 1e3f);
    for (const xform* x : {&memory.m_AvatarX, &memory.m_LeftFootX, &memory.m_RightFootX})
    {
        const float q = x->q.x * x->q.x + x->q.y * x->q.y + x->q.z * x->q.z + x->q.w * x->q.w;
        finite = finite && q > 0.5f && q < 2.0f && x->s.x > 0.1f && x->s.y > 0.1f && x->s.z > 0.1f && x->s.x < 10.0f && x->s.y < 10.0f &&
            x->s.z < 10.0f;
    }
    *walk->driver.m_Memory = memory;
    walk->driver.m_Transform = memory.m_AvatarX;
    g_AvatarFuzzGoal = float4{AvatarFuzzFloat(data, size, 16), AvatarFuzzFloat(data, size, 12), AvatarFuzzFloat(data, size, 8),
        AvatarFuzzFloat(data, size, 4)};
    const float4& goal = g_AvatarFuzzGoal;
    walk->driver.m_IK = &AvatarFuzzIK;
    walk->driver.m_Input->m_StabilizeFeet = (data[size - 1] & 1) != 0;
    walk->driver.m_Input->m_FootIK = (data[size - 1] & 2) != 0;
    const float dt = AvatarFuzzFloat(data, size, 20);
    AvatarDriverUpdate(walk->driver, dt);
    walk->driver.m_IK = nullptr;
    if (finite && AvatarFuzzNaNOrSane(dt, 10.0f) && AvatarFuzzNaNOrSane(goal.x, 1e3f) && AvatarFuzzNaNOrSane(goal.y, 1e3f) &&
        AvatarFuzzNaNOrSane(goal.z, 1e3f) && AvatarFuzzNaNOrSane(goal.w, 1e3f))
        Check(AvatarFuzzFinite(*walk->driver.m_Memory), "a finite memory stays finite");
    // The next input starts from the fixture's own state.
    walk->driver.m_Memory->~AvatarMemory();
    new (walk->driver.m_Memory) AvatarMemory();
    walk->driver.m_Transform = xformIdentity();
    walk->time = 0.0f;
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    LinearRuntimeAllocator heap(4096, kMemAnimation);
    animtest::HumanoidAvatar humanoid;
    AvatarMemory fresh;
    AvatarMemory walked;
    walked.m_AvatarX.t = float3{0.0f, 0.0f, 2.5f, 0.0f};
    walked.m_LeftFootX.t = float3{-0.1f, 0.1f, 2.4f, 0.0f};
    walked.m_RightFootX.t = float3{0.1f, 0.1f, 2.6f, 0.0f};
    walked.m_Pivot = float3{0.0f, 0.1f, 2.5f, 0.0f};
    walked.m_PivotWeight = 0.25f;
    walked.m_FirstEval = 0;
    struct Seed
    {
        AvatarFuzzRecord record;
        std::string name;
        std::vector<uint8_t> stream;
    };
    std::vector<Seed> seeds{{kFuzzAvatarConstant, "humanoid", WriteStream(*humanoid.constant, heap)},
        {kFuzzAvatarMemory, "memory-fresh", WriteStream(fresh, heap)}, {kFuzzAvatarMemory, "memory-walked", WriteStream(walked, heap)}};
    // The walked memory with a delta time and a goal behind it (read from the end).
    Seed tail{kFuzzAvatarMemory, "memory-goal", seeds.back().stream};
    const float extra[5] = {1.0f / 30.0f, -0.5f, 1.2f, 2.7f, 1.0f};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(extra);
    tail.stream.insert(tail.stream.end(), bytes, bytes + sizeof(extra));
    seeds.push_back(tail);
    // The walked memory with its pivot some units ahead of the feet, stepped by a delta
    // time just above the smallest normal one: the pivot's correction over the step once
    // overflowed the velocity and left NaN in the avatar's position.
    AvatarMemory placed = walked;
    placed.m_Pivot = float3{0.0f, 0.1f, 6.75f, 0.0f};
    Seed shortStep{kFuzzAvatarMemory, "memory-short-step", WriteStream(placed, heap)};
    const float shortExtra[5] = {0x1.7ep-126f, 0.0f, 0.0f, 0.0f, 0.0f};
    const uint8_t* shortBytes = reinterpret_cast<const uint8_t*>(shortExtra);
    shortStep.stream.insert(shortStep.stream.end(), shortBytes, shortBytes + sizeof(shortExtra));
    seeds.push_back(shortStep);
    int written = 0;
    for (const Seed& seed : seeds)
        for (int mode = 0; mode < kModeCount; ++mode)
        {
            const std::string path = folder + "/" + seed.name + "-" + std::to_string(mode);
            if (!WriteFuzzSeedFile(path, uint8_t(int(seed.record) * kModeCount + mode), seed.stream.data(), seed.stream.size()))
                return 1;
            ++written;
        }
    printf("%d seeds\n", written);
    return 0;
}
