// World collision of the collision module: which particles a step sweeps through the
// physics query and along what, the cache that answers the others, and the way back
// into a local simulation space.
#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/CollisionModule.h"
#include "Runtime/math/CollisionVoxelCache.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/SweptSphereBatch4.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A query service whose world is the floor y = 0 (collider 55 on body 66): it keeps
// every live slot it was asked and hits those whose sphere reaches the floor.
class FloorQueries final : public RaycastModuleInterface
{
public:
    bool Raycast(const Vector3f&, const Vector3f&, int32_t, int32_t, RaycastModuleHit&, float) override { return false; }
    void CollideParticles(float, const SweptSphereBatch4* blocks, size_t blockCount, uint32_t windowEnd, const ParticleCollisionQuerySettings& settings,
        dynamic_array<ParticleCollisionRecord>& records, dynamic_array<ParticleColliderForce>&) override
    {
        // Kept for the checks on dynamicColliders. A later call overwrites it, while slots and
        // records are appended to.
        lastSettings = settings;
        for (size_t i = 0; i < blockCount * 4; ++i)
        {
            const SweptSphereBatch4::Element slot = SweptSphereBatch4::GetElement(blocks, i);
            // Blocks hold four places, so the last block may have spare ones, whose index is not
            // below windowEnd. The unsigned compare would drop a negative index as well.
            if (uint32_t(slot.index) >= windowEnd)
                continue;
            slots.push_back(slot);
            // A hit means the lower end of the segment is within a radius of y = 0: a fall ending
            // at -0.02 hits, one ending at 5 does not. The record's third value is the travel from
            // first to second, not the end point, and the contact lies directly under or over
            // first.
            if (std::min(slot.first.y, slot.second.y) <= slot.radius)
                records.push_back({uint32_t(slot.index), slot.first, slot.second - slot.first, Vector3f(0, 1, 0),
                    Vector3f(slot.first.x, 0, slot.first.z), 55, 66});
        }
    }
    std::vector<int32_t> Indices() const
    {
        std::vector<int32_t> out;
        for (const SweptSphereBatch4::Element& slot : slots)
            out.push_back(slot.index);
        return out;
    }
    std::vector<SweptSphereBatch4::Element> slots;
    ParticleCollisionQuerySettings lastSettings;
};

std::vector<int32_t> Range(int32_t begin, int32_t end)
{
    std::vector<int32_t> out;
    for (int32_t i = begin; i < end; ++i)
        out.push_back(i);
    return out;
}

// count particles of size 0.1 in one voxel corner, at the given height, falling at 1.
void Falling(ParticleArrays& particles, size_t count, float height)
{
    particles.Resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        for (int c = 0; c < 3; ++c)
        {
            particles.position[c][i] = 0.1f;
            particles.velocity[c][i] = 0.0f;
            particles.animatedVelocity[c][i] = 0.0f;
        }
        // Has to follow the loop above, which gave all three axes the same position and no
        // velocity.
        particles.position[1][i] = height;
        particles.velocity[1][i] = -1.0f;
        particles.startSize[0][i] = 0.1f;
        particles.agePercent[i] = 10.0f;
        particles.invStartLifetime[i] = 1.0f;
        particles.randomSeed[i] = uint32_t(i + 1);
    }
}

// Quality is set before EnsureCache because it decides whether there is a cache: 1 makes one, 0
// leaves GetCache null.
CollisionModule& WorldModule(CollisionModule& module, int32_t quality)
{
    module.SetEnabled(true);
    module.type = 1;
    module.quality = quality;
    module.EnsureCache();
    return module;
}

// The counters live outside the step, which only points at them, so they carry over from one step
// to the next: budget is the number of queries left, next is the particle where the following
// window starts.
struct Budget
{
    int64_t budget = 0;
    int64_t next = 0;
};

// No matrices are set, which stands for simulation in world space; the tests in local space add
// them. The queries and the budget must outlive the returned step.
CollisionWorldStep Step(FloorQueries& queries, Budget& budget, float stepLength = 0.1f)
{
    CollisionWorldStep step;
    step.raycasts = &queries;
    step.queryBudget = &budget.budget;
    step.nextQueryStart = &budget.next;
    step.stepLength = stepLength;
    return step;
}
} // namespace

TEST(WorldCollision, TheContactCacheIsMadeUnderTheParticlesLabel)
{
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    {
        CollisionModule module;
        // Read after the module is constructed and before EnsureCache, so that the difference of 1
        // is the cache alone.
        const uint64_t before = memory.GetLabelAllocationCount(kMemParticles);
        WorldModule(module, 1);
        EXPECT_EQ(before + 1, memory.GetLabelAllocationCount(kMemParticles));
    }
    memory.SetLabelCounting(false);
    // The counts stay readable after counting stops. Zero here shows that the cache did not also
    // allocate under the general new/delete label.
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
}

TEST(WorldCollision, QualityOneWalksItsWindowOverTheParticlesWithinTheBudget)
{
    ParticleArrays particles;
    Falling(particles, 100, 5.0f);
    CollisionModule module;
    WorldModule(module, 1);
    ASSERT_NE(module.GetCache(), nullptr);
    Budget budget;
    struct Update
    {
        int32_t begin, end;
        int64_t left;
    };
    // Budget 40 a frame: 0-39, 40-79, 80-99 (20 of it left for a later step), 0-39.
    const Update updates[] = {{0, 40, 0}, {40, 80, 0}, {80, 100, 20}, {0, 40, 0}};
    for (const Update& update : updates)
    {
        SCOPED_TRACE(update.begin);
        FloorQueries queries;
        // Refilled for each frame, while next is left alone, since it carries the window from one
        // update to the next.
        budget.budget = 40;
        dynamic_array<ParticleCollisionRecord> records(kMemTempAlloc);
        module.CollideWorld(records, particles, 0, Step(queries, budget));
        EXPECT_EQ(queries.Indices(), Range(update.begin, update.end));
        EXPECT_EQ(budget.budget, update.left);
        EXPECT_FALSE(queries.lastSettings.dynamicColliders) << "budgeted queries leave moving colliders out";
    }
    // Quality 0 sweeps every particle from the step's first one, whatever the budget.
    CollisionModule exact;
    WorldModule(exact, 0);
    EXPECT_EQ(exact.GetCache(), nullptr);
    FloorQueries queries;
    // A budget of 8 and a window start of 50 would both cut the range if they were heeded, yet the
    // sweep covers 10 to 99.
    budget = Budget{8, 50};
    dynamic_array<ParticleCollisionRecord> records(kMemTempAlloc);
    exact.CollideWorld(records, particles, 10, Step(queries, budget));
    EXPECT_EQ(queries.Indices(), Range(10, 100));
    EXPECT_TRUE(queries.lastSettings.dynamicColliders);
}

TEST(WorldCollision, SegmentsRunFromAStepAgoOrFourVoxelsAlongTheMotionInWorldSpace)
{
    ParticleArrays particles;
    Falling(particles, 1, 5.0f);
    particles.velocity[0][0] = 3.0f; // moving (3, -1, 0)
    struct Case
    {
        const char* name;
        int32_t quality;
        bool local;
        Vector3f first, second;
    };
    // One step of 0.1 before the current position (0.1, 5, 0.1): x goes back by 0.3 and y up by
    // 0.1.
    const Vector3f start(0.1f - 0.3f, 5.1f, 0.1f);
    // Exact and cached segments share their start, but the cached one is 2 long, against about
    // 0.32 travelled in the step. It ends near (1.70, 4.47, 0.1).
    const Vector3f along = Vector3f(3, -1, 0) / Magnitude(Vector3f(3, -1, 0));
    const Case cases[] = {
        {"exact", 0, false, start, Vector3f(0.1f, 5.0f, 0.1f)},
        {"cached: 4 voxels of 0.5", 1, false, start, start + along * 2.0f},
        {"exact, local space moved by +10 x", 0, true, start + Vector3f(10, 0, 0), Vector3f(10.1f, 5.0f, 0.1f)},
    };
    Matrix4x4f toWorld, toLocal;
    toWorld.SetTranslate(Vector3f(10, 0, 0));
    toLocal.SetTranslate(Vector3f(-10, 0, 0));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CollisionModule module;
        WorldModule(module, c.quality);
        module.radiusScale = 3.0f;
        FloorQueries queries;
        Budget budget{4, 0};
        CollisionWorldStep step = Step(queries, budget);
        if (c.local)
        {
            step.localToWorld = &toWorld;
            step.worldToLocal = &toLocal;
        }
        dynamic_array<ParticleCollisionRecord> records(kMemTempAlloc);
        module.CollideWorld(records, particles, 0, step);
        // Must hold before slots[0] is read. The three spare places of the block were dropped by
        // the service.
        ASSERT_EQ(queries.slots.size(), 1u);
        const SweptSphereBatch4::Element& slot = queries.slots[0];
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(slot.first[k], c.first[k], 1e-5f) << k;
            EXPECT_NEAR(slot.second[k], c.second[k], 1e-5f) << k;
        }
        EXPECT_FLOAT_EQ(slot.radius, 0.15f) << "size 0.1, half of it times the radius scale";
    }
}

TEST(WorldCollision, HitsComeBackIntoTheLocalSpaceAndCachedOnesMustCrossTheSurface)
{
    // Eight particles of one voxel falling at 1 through the floor in this step: four
    // queried (budget 4), the other four answered from what the query just found.
    // Particle 6 is high up in the same voxel: the cache names the floor, but its step
    // does not cross it.
    ParticleArrays particles;
    Falling(particles, 8, -0.02f);
    // Index 6 lies beyond the four queried, so this particle is given the floor from the cache
    // although its step only runs from 1.6 down to 1.5.
    particles.position[1][6] = 1.5f;
    CollisionModule module;
    WorldModule(module, 1);
    Matrix4x4f toWorld, toLocal;
    toWorld.SetTranslate(Vector3f(0, 0, 4));
    toLocal.SetTranslate(Vector3f(0, 0, -4));
    FloorQueries queries;
    Budget budget{4, 0};
    CollisionWorldStep step = Step(queries, budget);
    step.localToWorld = &toWorld;
    step.worldToLocal = &toLocal;
    dynamic_array<ParticleCollisionRecord> records(kMemTempAlloc);
    module.CollideWorld(records, particles, 0, step);
    EXPECT_EQ(queries.Indices(), Range(0, 4));
    ASSERT_EQ(records.size(), 8u) << "four queried, four from the cache";
    for (const ParticleCollisionRecord& record : records)
    {
        EXPECT_NEAR(record.point.z, 0.1f, 1e-5f) << "the contact in the system's space";
        EXPECT_NEAR(record.start.z, 4.1f, 1e-5f) << "the segment stays in world space";
        EXPECT_EQ(record.collider, 55);
        EXPECT_EQ(record.receiver, 66);
    }
    EXPECT_EQ(module.GetCache()->size(), 1u) << "one voxel, one direction";

    // The response re-tests the cached surfaces against each particle's step.
    struct Seen
    {
        std::vector<size_t> particles;
        // Static, so it can be passed as a plain callback. The user pointer must be the Seen that
        // is handed to ApplyResponse beside it.
        static void Record(void* user, ParticleArrays&, const ParticleContact& contact)
        {
            static_cast<Seen*>(user)->particles.push_back(contact.particle);
        }
    } seen;
    module.ApplyResponse(records, particles, &toWorld, Seen::Record, &seen, 0.1f);
    // Contacts are told from the highest particle index down. 6 is missing: it had a record, but
    // the re-test against its own step finds no crossing.
    std::vector<size_t> expected = {7, 5, 4, 3, 2, 1, 0};
    EXPECT_EQ(seen.particles, expected);
    // Both particles fell at -1 before the response, so the sign alone tells the two outcomes
    // apart. With the module's default settings the bounce keeps the full speed.
    EXPECT_FLOAT_EQ(particles.velocity[1][6], -1.0f) << "the high particle goes on falling";
    EXPECT_FLOAT_EQ(particles.velocity[1][5], 1.0f) << "bounced off the floor";
}
