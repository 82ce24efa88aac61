// The trigger module's pass: which particles count as inside, what each action does
// with them, the bit that remembers the last test, and the lists for scripts.
#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/TriggerModule.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/SweptSphereBatch4.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A 3D service whose one trigger volume is the half-space x < 0: a slot is inside when
// its sphere at its second point reaches into it. It counts its calls and keeps the
// slots it saw.
class HalfSpaceTrigger final : public RaycastModuleInterface
{
public:
    bool Raycast(const Vector3f&, const Vector3f&, int32_t, int32_t, RaycastModuleHit&, float) override { return false; }
    void TestParticleOverlaps(SweptSphereBatch4* groups, size_t groupCount, Component* const*, size_t colliderCount) override
    {
        ++calls;
        lastColliderCount = colliderCount;
        for (size_t i = 0; i < groupCount * 4; ++i)
        {
            SweptSphereBatch4::Element slot = SweptSphereBatch4::GetElement(groups, i);
            slots.push_back(slot);
            slot.flag = slot.second.x - slot.radius < 0.0f;
            SweptSphereBatch4::SetElement(groups, i, slot);
        }
    }
    int calls = 0;
    size_t lastColliderCount = 0;
    std::vector<SweptSphereBatch4::Element> slots;
};

// Particles of size 1 at the given x positions, still.
void StillAt(ParticleArrays& particles, const std::vector<float>& xs)
{
    particles.Resize(xs.size());
    for (size_t i = 0; i < xs.size(); ++i)
    {
        for (int c = 0; c < 3; ++c)
        {
            particles.position[c][i] = 0.0f;
            particles.velocity[c][i] = 0.0f;
            particles.animatedVelocity[c][i] = 0.0f;
        }
        particles.position[0][i] = xs[i];
        particles.startSize[0][i] = 1.0f;
        particles.agePercent[i] = 10.0f;
        particles.invStartLifetime[i] = 1.0f;
    }
}

TriggerModule Trigger(int32_t inside, int32_t outside, int32_t enter, int32_t exit)
{
    TriggerModule module;
    module.SetEnabled(true);
    module.inside = inside;
    module.outside = outside;
    module.enter = enter;
    module.exit = exit;
    return module;
}

// A trigger context with one (stand-in) 3D collider.
struct OneCollider
{
    explicit OneCollider(RaycastModuleInterface& service)
    {
        colliders.colliders3D[0] = reinterpret_cast<Component*>(&colliders);
        colliders.count3D = 1;
        context.colliders = &colliders;
        context.raycasts = &service;
    }
    TriggerColliders colliders;
    TriggerPassContext context;
};

std::vector<int32_t> List(const ParticleArrays& particles, int kind)
{
    return std::vector<int32_t>(particles.triggerLists[kind].begin(), particles.triggerLists[kind].end());
}

std::vector<size_t> Dead(const ParticleArrays& particles)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < particles.GetParticleCount(); ++i)
        if (particles.agePercent[i] >= 100.0f)
            out.push_back(i);
    return out;
}
} // namespace

TEST(TriggerPass, ActionsListOrKillTheParticlesInsideAndOutside)
{
    using A = TriggerModule::Action;
    // Particles 0 and 2 reach into the volume (x - 0.5 < 0), 1 and 3 do not.
    const std::vector<float> xs = {-3.0f, 4.0f, 0.2f, 0.6f};
    struct Case
    {
        const char* name;
        int32_t inside, outside, enter, exit;
        std::vector<size_t> dead;
        std::vector<int32_t> insideList, outsideList, enterList;
        int calls;
    };
    const Case cases[] = {
        {"the defaults kill inside", A::kKill, A::kIgnore, A::kIgnore, A::kIgnore, {0, 2}, {}, {}, {}, 1},
        {"all ignored: no test at all", A::kIgnore, A::kIgnore, A::kIgnore, A::kIgnore, {}, {}, {}, {}, 0},
        {"callbacks list both sides", A::kCallback, A::kCallback, A::kIgnore, A::kIgnore, {}, {0, 2}, {1, 3}, {}, 1},
        {"outside kill", A::kCallback, A::kKill, A::kIgnore, A::kIgnore, {1, 3}, {0, 2}, {}, {}, 1},
        {"enter kill acts like inside kill", A::kIgnore, A::kKill, A::kKill, A::kIgnore, {0, 1, 2, 3}, {}, {}, {}, 1},
        {"enter callback", A::kIgnore, A::kIgnore, A::kCallback, A::kIgnore, {}, {}, {}, {0, 2}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleArrays particles;
        StillAt(particles, xs);
        HalfSpaceTrigger service;
        OneCollider one(service);
        const TriggerModule module = Trigger(c.inside, c.outside, c.enter, c.exit);
        module.TestParticles(particles, 0, 0.1f, one.context);
        EXPECT_EQ(service.calls, c.calls);
        EXPECT_EQ(Dead(particles), c.dead);
        EXPECT_EQ(List(particles, 0), c.insideList);
        EXPECT_EQ(List(particles, 1), c.outsideList);
        EXPECT_EQ(List(particles, 2), c.enterList);
    }
}

TEST(TriggerPass, EnteringAndLeavingAreToldOnceAndAPassWithoutCollidersEmptiesTheVolume)
{
    using A = TriggerModule::Action;
    ParticleArrays particles;
    StillAt(particles, {-1.0f, 5.0f});
    HalfSpaceTrigger service;
    OneCollider one(service);
    const TriggerModule module = Trigger(A::kIgnore, A::kIgnore, A::kCallback, A::kCallback);
    // Three frames inside: listed as entering in the first only (the core empties the
    // lists after each frame).
    std::vector<size_t> entered;
    for (int frame = 0; frame < 3; ++frame)
    {
        module.TestParticles(particles, 0, 0.1f, one.context);
        entered.push_back(particles.triggerLists[2].size());
        for (dynamic_array<int32_t>& list : particles.triggerLists)
            list.clear();
    }
    EXPECT_EQ(entered, (std::vector<size_t>{1, 0, 0}));
    // Out again: listed as leaving.
    particles.position[0][0] = 3.0f;
    module.TestParticles(particles, 0, 0.1f, one.context);
    EXPECT_EQ(List(particles, 3), (std::vector<int32_t>{0}));
    EXPECT_TRUE(particles.triggerLists[2].empty());

    // With exit kill, a particle inside at its last test dies once the shapes are gone,
    // and every bit is cleared.
    ParticleArrays inside;
    StillAt(inside, {-1.0f, 5.0f, -2.0f});
    const TriggerModule killer = Trigger(A::kIgnore, A::kIgnore, A::kIgnore, A::kKill);
    killer.TestParticles(inside, 0, 0.1f, one.context);
    EXPECT_TRUE(Dead(inside).empty());
    TriggerPassContext nothing;
    killer.TestParticles(inside, 0, 0.1f, nothing);
    EXPECT_EQ(Dead(inside), (std::vector<size_t>{0, 2}));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(ParticleArrays::GetBit(inside.triggerBits, i)) << i;
    // Without enter callback or exit actions the bits are freed.
    const TriggerModule plain = Trigger(A::kKill, A::kIgnore, A::kIgnore, A::kIgnore);
    plain.TestParticles(inside, 0, 0.1f, one.context);
    EXPECT_EQ(inside.hasTriggerBits, 0);
}

TEST(TriggerPass, SpheresRunFromAStepAgoInWorldSpaceWithHalfTheSizeTimesTheScale)
{
    ParticleArrays particles;
    StillAt(particles, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f});
    particles.startSize[0][1] = 2.0f;
    particles.velocity[1][0] = 10.0f;
    HalfSpaceTrigger service;
    OneCollider one(service);
    Matrix4x4f toWorld;
    toWorld.SetTranslate(Vector3f(0, 0, 7));
    one.context.localToWorld = &toWorld;
    TriggerModule module = Trigger(TriggerModule::kKill, TriggerModule::kIgnore, TriggerModule::kIgnore, TriggerModule::kIgnore);
    module.TestParticles(particles, 1, 0.1f, one.context);
    // Particles 1..4 in one group: particle 0 comes before the first index.
    ASSERT_EQ(service.slots.size(), 4u);
    EXPECT_EQ(service.slots[0].index, 1);
    EXPECT_FLOAT_EQ(service.slots[0].radius, 1.0f) << "size 2 and radius scale 1";
    EXPECT_FLOAT_EQ(service.slots[1].radius, 0.5f);
    EXPECT_FLOAT_EQ(service.slots[0].second.z, 7.0f) << "moved into world space";

    // A particle moving up at 10 started a step of 0.1 lower; a radius scale of 0.5
    // halves the sphere.
    HalfSpaceTrigger again;
    OneCollider other(again);
    module.radiusScale = 0.5f;
    module.TestParticles(particles, 0, 0.1f, other.context);
    ASSERT_EQ(again.slots.size(), 8u) << "five particles fill two groups";
    EXPECT_FLOAT_EQ(again.slots[0].first.y, -1.0f);
    EXPECT_FLOAT_EQ(again.slots[0].second.y, 0.0f);
    EXPECT_FLOAT_EQ(again.slots[0].radius, 0.25f);
    EXPECT_EQ(again.slots[5].index, 5) << "spare places carry the particle count";
    EXPECT_FLOAT_EQ(again.slots[5].second.x, again.slots[4].second.x) << "and the group's first particle";
}

TEST(TriggerColliders, EachShapeGivesTheFirstColliderOfItsGameObjectIn3DOr2D)
{
    // The game objects the shapes name (through any of their components): the collider
    // taken is the first Collider or Collider2D in component order, wherever it stands.
    GameObject* third2D = CreateGameObjectWithComponents("third", "Transform", "MeshFilter", "BoxCollider2D", nullptr);
    GameObject* only3D = CreateGameObjectWithComponents("box", "Transform", "BoxCollider", nullptr);
    GameObject* both = CreateGameObjectWithComponents("both", "Transform", "CircleCollider2D", "BoxCollider2D", nullptr);
    GameObject* none = CreateGameObjectWithComponents("none", "Transform", "MeshFilter", nullptr);
    ASSERT_NE(nullptr, third2D);
    ASSERT_NE(nullptr, only3D);
    ASSERT_NE(nullptr, both);
    ASSERT_NE(nullptr, none);
    ASSERT_EQ(3, third2D->GetComponentCount());
    TriggerModule module = Trigger(TriggerModule::kKill, TriggerModule::kIgnore, TriggerModule::kIgnore, TriggerModule::kIgnore);
    module.collisionShapes[0] = third2D->GetComponentAtIndex(0)->GetInstanceID(); // named by its Transform
    module.collisionShapes[1] = only3D->GetComponentAtIndex(1)->GetInstanceID();
    module.collisionShapes[2] = 1999999999; // not loaded: skipped, nothing is read
    module.collisionShapes[3] = both->GetComponentAtIndex(2)->GetInstanceID(); // named by its second collider
    module.collisionShapes[4] = none->GetComponentAtIndex(0)->GetInstanceID();
    module.collisionShapes[5] = 0;
    TriggerColliders colliders;
    module.ResolveColliders(colliders);
    ASSERT_EQ(1u, colliders.count3D);
    EXPECT_EQ(only3D->GetComponentAtIndex(1), colliders.colliders3D[0]);
    ASSERT_EQ(2u, colliders.count2D);
    EXPECT_EQ(third2D->GetComponentAtIndex(2), colliders.colliders2D[0]) << "the third component, a Collider2D";
    EXPECT_EQ(both->GetComponentAtIndex(1), colliders.colliders2D[1]) << "the first collider of its object, not the one that names it";
    for (GameObject* gameObject : { third2D, only3D, both, none })
        DestroyObjectImmediate(gameObject);
}

TEST(TriggerPass, ParticlesWrittenFromScriptRecordsStartOutsideEveryVolume)
{
    // A script's records may hold other particles than the slots held: what the slots
    // remembered of the last test goes, so a particle written inside is told entering.
    using A = TriggerModule::Action;
    ParticleArrays particles;
    StillAt(particles, {-1.0f, 5.0f});
    HalfSpaceTrigger service;
    OneCollider one(service);
    const TriggerModule module = Trigger(A::kIgnore, A::kIgnore, A::kCallback, A::kCallback);
    module.TestParticles(particles, 0, 0.1f, one.context);
    ASSERT_EQ(List(particles, 2), (std::vector<int32_t>{0}));
    for (dynamic_array<int32_t>& list : particles.triggerLists)
        list.clear();
    ParticleSystemParticle records[2];
    particles.CopyToParticleRecords(records, 2, 0);
    particles.SetFromParticleRecords(records, 2, 0);
    EXPECT_FALSE(ParticleArrays::GetBit(particles.triggerBits, 0));
    module.TestParticles(particles, 0, 0.1f, one.context);
    EXPECT_EQ(List(particles, 2), (std::vector<int32_t>{0})) << "entering again";
    EXPECT_TRUE(List(particles, 3).empty());
}

TEST(TriggerPass, AParticleMovedIntoARemovedOnesSlotKeepsItsOwnInsideState)
{
    // Removing particle 0 moves particle 1 into its slot; the next test must judge the
    // moved particle by where it was itself, not by where the removed one was.
    using A = TriggerModule::Action;
    struct Case
    {
        const char* name;
        std::vector<float> xs;
    };
    const Case cases[] = {
        {"the removed one inside, the moved one outside", {-3.0f, 4.0f}},
        {"the removed one outside, the moved one inside", {4.0f, -3.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleArrays particles;
        StillAt(particles, c.xs);
        HalfSpaceTrigger service;
        OneCollider one(service);
        const TriggerModule module = Trigger(A::kIgnore, A::kIgnore, A::kCallback, A::kCallback);
        module.TestParticles(particles, 0, 0.1f, one.context);
        ASSERT_EQ(1u, List(particles, 2).size());
        for (dynamic_array<int32_t>& list : particles.triggerLists)
            list.clear();
        particles.CopyParticle(0, 1);
        particles.Resize(1);
        module.TestParticles(particles, 0, 0.1f, one.context);
        EXPECT_TRUE(List(particles, 2).empty()) << "no enter";
        EXPECT_TRUE(List(particles, 3).empty()) << "no exit";
    }
}
