/*
 * Checks plane collisions in their two stages, and around them the upgrade of stored data, the
 * animated properties and the preparation of planes. Falling fills particles of radius 0.5 and
 * Collide runs both stages: the plane test writes records, and the response turns those into new
 * positions, velocities and ages and reports contacts through a callback. Contacts gathers these
 * reports so that the tests can compare them with the streams. The numbers are traced by hand from
 * a ground plane through the origin.
 */
#include "Modules/particles/modules/CollisionModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Particles of size 1 at the given heights moving along y at the given speeds.
void Falling(ParticleArrays& particles, const std::vector<float>& heights, float speed, float agePercent = 10.0f)
{
    // Movement is along y alone, so against the ground the whole velocity is the normal part and
    // no sliding part enters the results. Seeds start at 1 and differ from particle to particle.
    particles.Resize(heights.size());
    for (size_t i = 0; i < heights.size(); ++i)
    {
        for (int c = 0; c < 3; ++c)
        {
            particles.position[c][i] = 0.0f;
            particles.velocity[c][i] = 0.0f;
            particles.animatedVelocity[c][i] = 0.0f;
        }
        particles.position[1][i] = heights[i];
        particles.velocity[1][i] = speed;
        particles.startSize[0][i] = 1.0f;
        particles.agePercent[i] = agePercent;
        particles.invStartLifetime[i] = 1.0f;
        particles.randomSeed[i] = uint32_t(i + 1);
    }
}

// The ground: up-facing through the origin, from Transform 77.
const CollisionPlane kGround = { Vector3f(0.0f, 1.0f, 0.0f), 0.0f, 77 };

// The response takes a plain function and an untyped user pointer, so Record is static and finds
// its object through that pointer. Contacts are stored by value, in the order in which they are
// reported.
struct Contacts
{
    std::vector<ParticleContact> seen;
    static void Record(void* user, ParticleArrays&, const ParticleContact& contact) { static_cast<Contacts*>(user)->seen.push_back(contact); }
};

// One step of the plane test and the response; the contacts handed back.
std::vector<ParticleContact> Collide(CollisionModule& module, ParticleArrays& particles, const CollisionPlane* planes, size_t planeCount,
    const Matrix4x4f* toWorld = nullptr)
{
    // The records are the sole link between the two stages, so the particles must not be reordered
    // or resized in between. Without toWorld the contacts stay in the space of the streams.
    dynamic_array<ParticleCollisionRecord> records(kMemTempAlloc);
    module.CollidePlanes(planes, planeCount, particles, 0, records);
    Contacts contacts;
    module.ApplyResponse(records, particles, toWorld, Contacts::Record, &contacts);
    return contacts.seen;
}
// The older stored forms: plain dampen, bounce and energy loss (version 1), the radius
// scale of any module before version 3.
struct OldCollisionModule
{
    // Writes the field names and versions of older data, so that the current module can be read
    // from it. The defaults differ from those of a new module (0.25 against a dampen of 0, for
    // example), so a value that was not carried over shows up.
    int32_t version = 1;
    int32_t type = 0;
    int32_t collisionMode = 0;
    float dampen = 0.25f;
    float bounce = 0.4f;
    bool withEnergyLoss = true;
    float energyLoss = 0.3f;
    float radiusScale = 0.5f;

    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(type, "type");
        transfer.Transfer(collisionMode, "collisionMode");
        // Version 2 data from this writer has no such fields, which is why those cases expect the
        // new module's own values: dampen 0, bounce 1 and energy loss 0.
        if (version <= 1)
        {
            transfer.Transfer(dampen, "dampen");
            transfer.Transfer(bounce, "bounce");
            // Leaving the field out gives a stored form without it; the reader must then keep its
            // scalar of 0 instead of taking 0.3.
            if (withEnergyLoss)
                transfer.Transfer(energyLoss, "energyLossOnCollision");
        }
        transfer.Transfer(radiusScale, "radiusScale");
    }
};
} // namespace

TEST(CollisionModule, OlderStoredFormsAreUpgraded)
{
    struct Case
    {
        const char* name;
        OldCollisionModule old;
        float dampen, bounce, energyLoss, radiusScale;
    };
    // The variants are built from one another: world2D and planes2 each differ from world3D in one
    // field. Together they show that the radius scale is replaced by 0.01 for type 1 with
    // collisionMode 0, while a change in either field keeps the stored 0.5.
    OldCollisionModule plainValues;
    OldCollisionModule noEnergyLoss;
    noEnergyLoss.withEnergyLoss = false;
    OldCollisionModule world3D;
    world3D.version = 2;
    world3D.type = 1;
    OldCollisionModule world2D = world3D;
    world2D.collisionMode = 1;
    OldCollisionModule planes2 = world3D;
    planes2.type = 0;
    const Case cases[] = {
        { "version 1: the plain values become the scalars", plainValues, 0.25f, 0.4f, 0.3f, 0.5f },
        { "version 1 without energy loss keeps that scalar", noEnergyLoss, 0.25f, 0.4f, 0.0f, 0.5f },
        { "version 2, 3D world: radius scale 0.01", world3D, 0.0f, 1.0f, 0.0f, 0.01f },
        { "version 2, 2D world keeps its radius scale", world2D, 0.0f, 1.0f, 0.0f, 0.5f },
        { "version 2, planes keep their radius scale", planes2, 0.0f, 1.0f, 0.0f, 0.5f },
    };
    for (const Case& c : cases)
    {
        OldCollisionModule old = c.old;
        CollisionModule read;
        // The tree describes the old layout and the bytes come from the same object, so the reader
        // matches fields by that description and not by its own current layout.
        ReadThroughTree(read, "CollisionModule", GenerateTree(old, "CollisionModule"), WriteDirect(old));
        EXPECT_EQ(c.dampen, read.m_Dampen.GetScalar()) << c.name;
        EXPECT_EQ(kMinMaxCurveConstant, read.m_Dampen.GetMode()) << c.name;
        EXPECT_EQ(c.bounce, read.m_Bounce.GetScalar()) << c.name;
        EXPECT_EQ(c.energyLoss, read.m_EnergyLossOnCollision.GetScalar()) << c.name;
        EXPECT_EQ(c.radiusScale, read.radiusScale) << c.name;
    }
}

TEST(CollisionModule, APlaneContactReflectsWithBounceAndDampen)
{
    struct PlaneCase
    {
        const char* name;
        float height;
        float speed;
        float dampen;
        float bounce;
        bool hits;
        float endHeight;
        float endSpeed;
    };
    // The crossing time is t = -(height - 0.5) / speed. For height 0.4 and speed -2 it is -0.05,
    // so the contact lies at 0.5, a little in the past. The new speed is 2 * bounce * (1 -
    // dampen), and the particle then travels for the 0.05 s since the contact: 0.5 + 2 * 0.05 =
    // 0.6, or 0.5 + 0.8 * 0.05 = 0.54. At -50 the time is -25.25, which gives 0.5 + 50.5 = 51.
    const PlaneCase cases[] = {
        { "0.4 falling at 2: back to 0.6 rising at 2", 0.4f, -2.0f, 0.0f, 1.0f, true, 0.6f, 2.0f },
        { "bounce 0.5, dampen 0.2: 0.54 rising at 0.8", 0.4f, -2.0f, 0.2f, 0.5f, true, 0.54f, 0.8f },
        { "above its radius: untouched", 0.6f, -2.0f, 0.0f, 1.0f, false, 0.6f, -2.0f },
        { "far behind the plane still collides", -50.0f, -2.0f, 0.0f, 1.0f, true, 51.0f, 2.0f },
        { "rising out of it collides too", 0.4f, 2.0f, 0.0f, 1.0f, true, 0.6f, -2.0f },
        { "at rest on it: parallel, no contact", 0.4f, 0.0f, 0.0f, 1.0f, false, 0.4f, 0.0f },
    };
    for (const PlaneCase& c : cases)
    {
        CollisionModule module;
        module.m_Dampen.Reset(kMinMaxCurveConstant, c.dampen);
        module.m_Bounce.Reset(kMinMaxCurveConstant, c.bounce);
        ParticleArrays particles;
        Falling(particles, { c.height }, c.speed);
        const std::vector<ParticleContact> contacts = Collide(module, particles, &kGround, 1);
        EXPECT_EQ(c.hits ? 1u : 0u, contacts.size()) << c.name;
        EXPECT_NEAR(c.endHeight, particles.position[1][0], 1e-4f) << c.name;
        EXPECT_NEAR(c.endSpeed, particles.velocity[1][0], 1e-4f) << c.name;
        // The row at rest has speed 0 and no contact, so this test also keeps the division by the
        // speed below from running for it.
        if (!contacts.empty())
        {
            EXPECT_EQ(77, contacts[0].collider) << c.name;
            EXPECT_EQ(77, contacts[0].receiver) << c.name;
            EXPECT_EQ(c.speed, contacts[0].velocity.y) << c.name << ": the velocity before the contact";
            // The expression comes to 0.5 for each row that hits: the reported point is the
            // particle's centre at the moment of contact, not the spot on the plane.
            EXPECT_NEAR(c.height + c.speed * (-(c.height - 0.5f) / c.speed), contacts[0].point.y, 1e-4f) << c.name;
        }
    }

    // Two planes that both qualify: only the first in list order.
    CollisionModule module;
    // A d of -0.2 puts the second plane at y 0.2. The particle at 0.1 is deeper behind that one,
    // yet the first is reported, so the order of the list decides and not the depth.
    const CollisionPlane planes[2] = { { Vector3f(0.0f, 1.0f, 0.0f), 0.0f, 5 }, { Vector3f(0.0f, 1.0f, 0.0f), -0.2f, 6 } };
    ParticleArrays particles;
    Falling(particles, { 0.1f }, -1.0f);
    const std::vector<ParticleContact> contacts = Collide(module, particles, planes, 2);
    ASSERT_EQ(1u, contacts.size());
    EXPECT_EQ(5, contacts[0].collider);
}

TEST(CollisionModule, LifetimeLossAndKillSpeedsDecideWhoDies)
{
    struct LossCase
    {
        const char* name;
        float loss;
        float minKill;
        float maxKill;
        float age;
        float endAge;
        bool contact;
        float normalizedAge;
    };
    // The smallest float above 100. An age must exceed 100 to count as dead, and the response
    // gives this value to a particle it kills as well as to one that arrives at 101.
    const float dead = 100.00000762939453f;
    // Loss is a share of the whole lifetime, so 0.3 adds 30 to the age: 50 becomes 80, while 80
    // would become 110 and ends as dead. The speed is 4 before and after the contact because a new
    // module has bounce 1 and dampen 0; it dies below minKillSpeed or above maxKillSpeed.
    const LossCase cases[] = {
        { "loss 0.3 at 50: 80", 0.3f, 0.0f, 10000.0f, 50.0f, 80.0f, true, 0.8f },
        { "loss 0.3 at 80 dies, still firing at age 1", 0.3f, 0.0f, 10000.0f, 80.0f, dead, true, 1.0f },
        { "min kill speed 5 at speed 4", 0.0f, 5.0f, 10000.0f, 10.0f, dead, true, 1.0f },
        { "max kill speed 3 at speed 4", 0.0f, 0.0f, 3.0f, 10.0f, dead, true, 1.0f },
        { "speed 4 within 3..5 lives", 0.0f, 3.0f, 5.0f, 10.0f, 10.0f, true, 0.1f },
        { "dead before the contact: moved but no contact", 0.0f, 0.0f, 10000.0f, 101.0f, dead, false, 0.0f },
    };
    for (const LossCase& c : cases)
    {
        CollisionModule module;
        module.m_EnergyLossOnCollision.Reset(kMinMaxCurveConstant, c.loss);
        module.minKillSpeed = c.minKill;
        module.maxKillSpeed = c.maxKill;
        ParticleArrays particles;
        Falling(particles, { 0.4f }, -4.0f, c.age);
        const std::vector<ParticleContact> contacts = Collide(module, particles, &kGround, 1);
        EXPECT_NEAR(c.endAge, particles.agePercent[0], 1e-5f) << c.name;
        // Has to end the test on a mismatch, since the first contact is read right after it.
        ASSERT_EQ(c.contact ? 1u : 0u, contacts.size()) << c.name;
        if (c.contact)
        {
            EXPECT_NEAR(c.normalizedAge, contacts[0].normalizedAge, 1e-5f) << c.name;
        }
        EXPECT_GT(particles.velocity[1][0], 0.0f) << c.name << ": the response runs either way";
    }
}

TEST(CollisionModule, FactorsAreReadAtTimeZeroAndEventsLeaveInWorldSpace)
{
    // A bounce curve whose value at time 0 is 0.2 acts as 0.2 however old the particle.
    CollisionModule module;
    // Reset brings a default curve, which the two keys then replace. The optimized form is rebuilt
    // after that edit, so that evaluation sees the new keys.
    module.m_Bounce.Reset(kMinMaxCurveCurve, 1.0f);
    const Keyframe ramp[2] = { Keyframe(0.0f, 0.2f, 0.8f, 0.8f), Keyframe(1.0f, 1.0f, 0.8f, 0.8f) };
    module.m_Bounce.EditMaxCurve().Assign(ramp, ramp + 2);
    module.m_Bounce.SetOptimized(module.m_Bounce.RebuildOptimizedCurves());
    ParticleArrays particles;
    Falling(particles, { 0.4f, 0.4f }, -2.0f, 90.0f);
    // Ages of 90 and 5 make the curve's time visible: read at the particle's age the bounce would
    // be 0.92 and 0.24, but both particles must leave at 2 * 0.2 = 0.4.
    particles.agePercent[1] = 5.0f;
    // The system moved 10 along x and turned half a turn about z: local up is world down.
    Matrix4x4f toWorld;
    // The quaternion is a half turn about z, which negates x and y. The local contact (0, 0.5, 0)
    // becomes (10, -0.5, 0), while the normal and the velocity are turned without the offset: 1
    // becomes -1 and -2 becomes 2.
    toWorld.SetTRS(Vector3f(10.0f, 0.0f, 0.0f), Quaternionf(0.0f, 0.0f, 1.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
    const std::vector<ParticleContact> contacts = Collide(module, particles, &kGround, 1, &toWorld);
    ASSERT_EQ(2u, contacts.size());
    EXPECT_NEAR(0.4f, particles.velocity[1][0], 1e-4f);
    EXPECT_NEAR(0.4f, particles.velocity[1][1], 1e-4f);
    // Handled last to first; the streams stay local.
    EXPECT_EQ(1u, contacts[0].particle);
    EXPECT_NEAR(10.0f, contacts[0].point.x, 1e-4f);
    EXPECT_NEAR(-0.5f, contacts[0].point.y, 1e-4f);
    EXPECT_NEAR(-1.0f, contacts[0].normal.y, 1e-4f);
    EXPECT_NEAR(2.0f, contacts[0].velocity.y, 1e-4f);
    // The local height is now 0.5 + 0.4 * 0.05 = 0.52; a position written back in world space
    // would be negative.
    EXPECT_GT(particles.position[1][0], 0.4f);

    // Three draws per block of four records advance the generator.
    Rand4 expected(0);
    // Two records fill part of one block, so three draws are used up; five records would take two
    // blocks and six draws. The module's generator starts from seed 0, and the next draw of each
    // is compared to show that both stand at the same place.
    uint32_t words[4];
    for (int d = 0; d < 3; ++d)
        expected.Get(words);
    uint32_t next[4], reference[4];
    module.m_Random.Get(next);
    expected.Get(reference);
    EXPECT_EQ(std::vector<uint32_t>(reference, reference + 4), std::vector<uint32_t>(next, next + 4));
}

TEST(CollisionModule, AnimatedPropertiesKeepTheStoredRanges)
{
    struct PropertyCase
    {
        int index;
        float value;
        float readBack;
    };
    // Indices 0 and 9 are switches that take 0.0005 as off and -0.5 as on. Index 3 allows up to 2
    // where index 1 ends at 1, and index 10 has a floor of 0.0001, so it can't be set to zero. A 5
    // given to index 12 is not kept.
    const PropertyCase cases[] = {
        { 0, -0.5f, 1.0f }, { 1, 3.0f, 1.0f }, { 3, 3.0f, 2.0f }, { 4, -1.0f, 0.0f }, { 5, 0.3f, 0.3f }, { 7, -2.0f, 0.0f },
        { 8, 12.0f, 12.0f }, { 9, 0.0005f, 0.0f }, { 10, 0.0f, 0.0001f }, { 11, -4.0f, 0.0f }, { 12, 5.0f, 0.0f },
    };
    CollisionModule module;
    for (const PropertyCase& c : cases)
    {
        module.SetAnimatedProperty(c.index, c.value);
        EXPECT_EQ(c.readBack, module.GetAnimatedProperty(c.index)) << c.index << " " << c.value;
    }
    EXPECT_STREQ("CollisionModule.colliderForce", CollisionModule::GetAnimatedPropertyName(11));
}

// A plane whose normal is off an axis by no more than 1e-5 in a component is taken
// as exactly aligned, in world and in the system's local space; the distance is
// scaled with the normal.
TEST(CollisionModule, NearlyAlignedPlanesAreMadeExactlyAligned)
{
    GameObject* holder = MakeGameObject("plane");
    Transform& transform = *holder->GetTransformPtr();
    // The far x makes the tiny tilt measurable. The plane's normal is about (-0.000005, 1, 0), so
    // d is -(-0.05 + 2) = -1.95. Working d out again from the straightened normal would give -2,
    // which the check below rejects.
    transform.SetPosition(Vector3f(10000.0f, 2.0f, 0.0f));
    transform.SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), 5e-6f));
    CollisionModule module;
    module.type = 0;
    // The module holds the instance ID of the Transform, not a pointer, so the object has to live
    // until the last PreparePlanes call.
    module.planes[0] = holder->GetTransformPtr()->GetInstanceID();

    Matrix4x4f tilted;
    // Tilts about x, so in local space the normal also gets a z part of about 0.000004, still
    // under the threshold. There is no offset, which leaves d as it was.
    tilted.SetTRS(Vector3f(0.0f, 0.0f, 0.0f), AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), 4e-6f), Vector3f(1.0f, 1.0f, 1.0f));
    const Matrix4x4f* spaces[] = { nullptr, &tilted };
    for (const Matrix4x4f* worldToLocal : spaces)
    {
        // PreparePlanes allocates the array and the caller owns it, so each pass frees its own
        // with the matching label.
        CollisionPlane* planes = nullptr;
        size_t count = 0;
        module.PreparePlanes(planes, count, worldToLocal);
        ASSERT_EQ(1u, count);
        EXPECT_EQ(0.0f, planes[0].normal.x) << (worldToLocal != nullptr);
        EXPECT_EQ(1.0f, planes[0].normal.y) << (worldToLocal != nullptr);
        EXPECT_EQ(0.0f, planes[0].normal.z) << (worldToLocal != nullptr);
        EXPECT_NEAR(-1.95f, planes[0].d, 1e-4f) << (worldToLocal != nullptr);
        FreeWithLabel(planes, kMemTempJobAlloc);
    }
    DestroyObjectImmediate(holder);
}
