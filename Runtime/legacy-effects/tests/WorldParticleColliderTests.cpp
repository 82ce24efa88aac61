// The legacy particles' world collider: bounces off a floor, energy loss and the kill
// speed, the collision messages, particles at rest, local-space emitters, the stored form.
#include "Runtime/legacy-effects/EllipsoidParticleEmitter.h"
#include "Runtime/legacy-effects/LegacyParticles.h"
#include "Runtime/legacy-effects/LegacyParticlesModule.h"
#include "Runtime/legacy-effects/WorldParticleCollider.h"

#include "Runtime/math/Quaternion.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The floor y = 0, solid below, struck from above; every ray recorded.
class FloorRaycasts : public RaycastModuleInterface
{
public:
    // One recorded cast, stored with the arguments exactly as the collider passed them, so a test
    // can check where the ray started and how far it reached.
    struct Ray
    {
        Vector3f origin, direction;
        int32_t mask;
        float length;
    };
    // Reported as the collider of each hit. It also decides which game object takes part in the
    // collision messages.
    Component* floor = nullptr;
    std::vector<Ray> rays;

    // The layer mask is recorded but never filters: the plane answers every mask, so tests about
    // layers look at the recorded rays instead of at hits.
    bool Raycast(const Vector3f& origin, const Vector3f& direction, int32_t layerMask, int32_t triggerMode, RaycastModuleHit& hit, float maxDistance) override
    {
        EXPECT_EQ(0, triggerMode);
        rays.push_back(Ray{origin, direction, layerMask, maxDistance});
        // Level or rising rays miss, which also keeps the division below away from zero. A ray
        // starting below the floor misses too, even when it points down.
        if (direction.y >= 0.0f || origin.y < 0.0f)
            return false;
        // Distance along the ray, which holds for a direction of length one: from y = 0.8 straight
        // down, t = 0.8 / 1 = 0.8, within a reach of 1.5.
        const float t = origin.y / -direction.y;
        if (t > maxDistance)
            return false;
        hit.point = origin + direction * t;
        // Clears the rounding error left by the multiplication, so the hit lies exactly on the
        // plane.
        hit.point.y = 0.0f;
        hit.normal = Vector3f(0, 1, 0);
        hit.distance = t;
        hit.collider = floor;
        return true;
    }
};

// Swaps the raycast module for the lifetime of the scope. Scopes nest, because each one puts back
// the module it found.
struct RaycastScope
{
    // The old module is read in the initialiser list, before the body replaces it.
    explicit RaycastScope(RaycastModuleInterface* module) : previous(GetRaycastModule()) { SetRaycastModule(module); }
    ~RaycastScope() { SetRaycastModule(previous); }
    RaycastModuleInterface* previous;
};

// Every "OnParticleCollision" sent: receiver and parameter.
struct SentCollision
{
    GameObject* receiver;
    Object* parameter;
};
std::vector<SentCollision> s_Sent;
// The real access table that both tables below forward to. The lambdas capture nothing, so it
// lives in a static and must be set before either table is installed.
const GameObjectComponentAccess* s_Default = nullptr;
const GameObjectComponentAccess s_RecordingAccess = {
    [](const GameObject& gameObject) { return s_Default->getComponentCount(gameObject); },
    [](const GameObject& gameObject, int32_t index) { return s_Default->getComponentAt(gameObject, index); },
    [](GameObject& gameObject, const MessageDescriptor& message, MessageData& data) {
        if (std::strcmp(message.name, "OnParticleCollision") == 0)
        {
            EXPECT_EQ(&GameObject::s_TypeRecord, data.parameterType);
            s_Sent.push_back(SentCollision{&gameObject, data.GetObject()});
        }
        s_Default->sendMessage(gameObject, message, data);
    },
};

// A script's "OnParticleCollision" that empties the emitter it was sent by.
EllipsoidParticleEmitter* s_ClearedOnCollision = nullptr;
// The emptying happens inside the send, while UpdateParticleCollisions is still in the middle of
// its pass. Messages of other names go straight through to the default table.
const GameObjectComponentAccess s_ClearingAccess = {
    [](const GameObject& gameObject) { return s_Default->getComponentCount(gameObject); },
    [](const GameObject& gameObject, int32_t index) { return s_Default->getComponentAt(gameObject, index); },
    [](GameObject& gameObject, const MessageDescriptor& message, MessageData& data) {
        if (std::strcmp(message.name, "OnParticleCollision") == 0 && s_ClearedOnCollision != nullptr)
            s_ClearedOnCollision->ClearParticles();
        s_Default->sendMessage(gameObject, message, data);
    },
};

// Puts an emitter and a collider on one game object, with FloorRaycasts as the world below them.
// Tests place particles with SetParticles, run one pass with Collide, then read the rays and the
// emitter's particles.
class WorldParticleColliderTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        RegisterModule_ParticlesLegacy();
        m_Emitter = MakeGameObject("emitter");
        m_FloorObject = MakeGameObject("floor");
        emitter = static_cast<EllipsoidParticleEmitter*>(AddComponent(*m_Emitter, &EllipsoidParticleEmitter::s_TypeRecord, nullptr, nullptr));
        collider = static_cast<WorldParticleCollider*>(AddComponent(*m_Emitter, &WorldParticleCollider::s_TypeRecord, nullptr, nullptr));
        // The tests count on the reset settings, such as the bounce factor 0.5 behind a speed of
        // 10 coming back as 5.
        collider->Reset();
        // A hit only needs some component of the floor object, and its Transform serves.
        raycasts.floor = m_FloorObject->GetTransformPtr();
        // With world space on, particle positions can be compared with the floor directly; the
        // local-space test turns this off.
        emitter->GetInfo().useWorldSpace = true;
    }
    void TearDown() override
    {
        DestroyObjectImmediate(m_Emitter);
        DestroyObjectImmediate(m_FloorObject);
    }
    // Particles of size 1 with the given positions, velocities and energies.
    void SetParticles(const std::vector<LegacyScriptParticle>& records) { emitter->SetParticles(records.data(), int32_t(records.size())); }
    static LegacyScriptParticle Particle(const Vector3f& position, const Vector3f& velocity, float energy = 10.0f)
    {
        // Starts from zero, so the fields not set below have known values.
        LegacyScriptParticle p = {};
        p.position = position;
        p.velocity = velocity;
        p.size = 1.0f;
        p.energy = p.startEnergy = energy;
        return p;
    }
    // Runs the collision pass alone, without moving anything: a particle's position counts as the
    // end of its frame's path. The pass works on the emitter's own particles and info, so
    // removals, new velocities and bounds show up there afterwards.
    void Collide(float dt = 0.1f) { collider->UpdateParticleCollisions(emitter->GetParticles(), emitter->GetInfo(), dt); }

    FloorRaycasts raycasts;
    // Declared after raycasts, so it is destroyed first and the previous module is back before the
    // recorded floor goes away.
    RaycastScope scope{&raycasts};
    EllipsoidParticleEmitter* emitter = nullptr;
    WorldParticleCollider* collider = nullptr;
    GameObject* m_Emitter = nullptr;
    GameObject* m_FloorObject = nullptr;
};
} // namespace

TEST_F(WorldParticleColliderTest, AFallingParticleBouncesOffTheFloor)
{
    // At speed 10 a frame of 0.1 s travels 1: it ended 0.2 below the floor.
    SetParticles({Particle(Vector3f(3, -0.2f, 0), Vector3f(0, -10, 0))});
    Collide();
    ASSERT_EQ(1u, raycasts.rays.size());
    const FloorRaycasts::Ray& ray = raycasts.rays[0];
    // The ray starts where the frame began: -0.2 + 10 * 0.1 = 0.8.
    EXPECT_NEAR(0.8f, ray.origin.y, 1e-5f);
    EXPECT_EQ(Vector3f(0, -1, 0), ray.direction);
    // The reset mask has all 32 bits set, which reads as -1 in the signed parameter.
    EXPECT_EQ(-1, ray.mask);
    // The travelled distance 1 plus the particle's radius 0.5, half of its size 1.
    EXPECT_NEAR(1.5f, ray.length, 1e-5f);
    ASSERT_EQ(1u, emitter->GetParticles().size());
    const LegacyParticle& p = emitter->GetParticles()[0];
    EXPECT_NEAR(5.0f, p.velocity.y, 1e-5f);
    EXPECT_NEAR(0.0f, p.velocity.x, 1e-6f);
    // The centre is put back above the hit point by the radius 0.5 and a gap of 0.01.
    EXPECT_NEAR(0.51f, p.position.y, 1e-6f);
    EXPECT_NEAR(3.0f, p.position.x, 1e-5f);
    // The bounds follow the corrected position, not the one below the floor.
    EXPECT_NEAR(0.51f, emitter->GetInfo().boundsMax.y, 1e-6f);
    EXPECT_NEAR(10.0f, p.energy, 1e-6f);
}

// Goes through UpdateEmitter instead of calling the collider. The collision has to see the
// particle where it was placed: after a further move to y = -1.2 the ray would start at -0.2,
// under the floor, and miss.
TEST_F(WorldParticleColliderTest, TheEmittersFrameStepCollides)
{
    // No new particles may appear, as the ray count below stands for the single placed one.
    emitter->SetEmit(false);
    SetParticles({Particle(Vector3f(0, -0.2f, 0), Vector3f(0, -10, 0))});
    emitter->UpdateEmitter(0.1f);
    ASSERT_EQ(1u, raycasts.rays.size());
    EXPECT_NEAR(5.0f, emitter->GetParticles()[0].velocity.y, 1e-5f);
}

TEST_F(WorldParticleColliderTest, EnergyLossAndKillSpeedRemoveParticles)
{
    struct Case
    {
        const char* name;
        float killVelocity, energyLoss;
        std::vector<LegacyScriptParticle> particles;
        std::vector<float> survivingSpeeds; // upward speeds of the survivors, in order
        size_t rays;
    };
    const Case cases[] = {
        // Speed 5 leaves at 2.5, below 3: removed; 7 leaves at 3.5 and stays.
        {"kill speed", 3.0f, 0.0f, {Particle(Vector3f(0, -0.1f, 0), Vector3f(0, -5, 0)), Particle(Vector3f(1, -0.1f, 0), Vector3f(0, -7, 0))},
            {3.5f}, 2},
        // The first loses more than it has; the last one takes its slot and is tested in
        // the same pass (three rays for three particles).
        {"energy loss", 0.0f, 2.0f,
            {Particle(Vector3f(0, -0.1f, 0), Vector3f(0, -5, 0), 1.0f), Particle(Vector3f(1, 5, 0), Vector3f(1, 0, 0)),
                Particle(Vector3f(2, -0.1f, 0), Vector3f(0, -8, 0))},
            {4.0f, 0.0f}, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        raycasts.rays.clear();
        // Both settings are written in every case, so nothing carries over from the case before.
        collider->minKillVelocity = c.killVelocity;
        collider->collisionEnergyLoss = c.energyLoss;
        SetParticles(c.particles);
        Collide();
        // The count shows whether a particle moved into a freed slot still gets its test: skipping
        // it would give two rays instead of three in the energy case.
        EXPECT_EQ(c.rays, raycasts.rays.size());
        // Stops here on a wrong count, since the loop indexes the particles by the expected size.
        ASSERT_EQ(c.survivingSpeeds.size(), emitter->GetParticles().size());
        for (size_t i = 0; i < c.survivingSpeeds.size(); ++i)
            EXPECT_NEAR(c.survivingSpeeds[i], emitter->GetParticles()[i].velocity.y, 1e-5f);
    }
}

TEST_F(WorldParticleColliderTest, OneHitSendsTwoMessages)
{
    // Read before the recording table goes in; afterwards it would be that table itself, and
    // forwarding would call itself without end.
    s_Default = GetGameObjectComponentAccess();
    SetGameObjectComponentAccess(&s_RecordingAccess);
    s_Sent.clear();
    SetParticles({Particle(Vector3f(0, -0.1f, 0), Vector3f(0, -5, 0))});
    Collide();
    // The first pass ran with the flag off and must send nothing, so both messages counted below
    // come from the second pass.
    collider->sendCollisionMessage = true;
    // The particle is placed again because the first pass left it moving up, where it cannot hit
    // the floor.
    SetParticles({Particle(Vector3f(0, -0.1f, 0), Vector3f(0, -5, 0))});
    Collide();
    // Done before the assertions: a failed ASSERT leaves the test at once and would keep the
    // recording table installed for later tests.
    SetGameObjectComponentAccess(nullptr);
    ASSERT_EQ(2u, s_Sent.size());
    // The emitter's object is told first, with the floor as parameter, then the floor with the
    // emitter.
    EXPECT_EQ(m_Emitter, s_Sent[0].receiver);
    EXPECT_EQ(m_FloorObject, s_Sent[0].parameter);
    EXPECT_EQ(m_FloorObject, s_Sent[1].receiver);
    EXPECT_EQ(m_Emitter, s_Sent[1].parameter);
}

// A message handler may change the particles while the pass runs: the pass goes on
// with what is left (here nothing) instead of the particle it held before.
TEST_F(WorldParticleColliderTest, AHandlerThatEmptiesTheEmitterEndsThePass)
{
    s_Default = GetGameObjectComponentAccess();
    SetGameObjectComponentAccess(&s_ClearingAccess);
    s_ClearedOnCollision = emitter;
    collider->sendCollisionMessage = true;
    collider->collisionEnergyLoss = 100.0f; // each hit particle is killed after its messages
    // Two particles, so that at the first hit both a removal and a further particle are still
    // ahead when the handler empties the array.
    SetParticles({Particle(Vector3f(0, -0.1f, 0), Vector3f(0, -5, 0)), Particle(Vector3f(2, -0.1f, 0), Vector3f(0, -5, 0))});
    Collide();
    s_ClearedOnCollision = nullptr;
    SetGameObjectComponentAccess(nullptr);
    EXPECT_EQ(0u, emitter->GetParticles().size());
}

TEST_F(WorldParticleColliderTest, NothingIsTestedWithoutMotionPhysicsOrLayers)
{
    const std::vector<LegacyScriptParticle> inside = {Particle(Vector3f(0, -0.1f, 0), Vector3f(0, -5, 0)), Particle(Vector3f(0, -3, 0), Vector3f(0, 0, 0))};
    // At rest inside the floor: never tested.
    SetParticles({inside[1]});
    Collide();
    EXPECT_TRUE(raycasts.rays.empty());
    // A zero layer mask, or no physics module: nothing changes.
    collider->collidesWith = 0;
    SetParticles(inside);
    Collide();
    EXPECT_TRUE(raycasts.rays.empty());
    collider->collidesWith = 1u << 4;
    {
        // Holds only for this block; the recording floor is back for the last pass.
        RaycastScope none(nullptr);
        Collide();
    }
    EXPECT_TRUE(raycasts.rays.empty());
    // The falling particle kept its speed through both passes, so it can still hit in the last
    // one.
    EXPECT_EQ(-5.0f, emitter->GetParticles()[0].velocity.y);
    Collide();
    // One ray for two particles, as the resting one is skipped here too.
    ASSERT_EQ(1u, raycasts.rays.size());
    EXPECT_EQ(16, raycasts.rays[0].mask);
}

TEST_F(WorldParticleColliderTest, LocalSpaceParticlesCollideInTheWorld)
{
    // The emitter sits at (0, 2, 0) turned half a turn about z: local down is world up,
    // so a particle at local (0, 2.1) is 0.1 below the floor moving down.
    Transform& transform = *m_Emitter->GetTransformPtr();
    transform.SetPosition(Vector3f(0, 2, 0));
    transform.SetRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), 3.1415927f));
    // The scale must have no effect: applied, it would put the particle at 2 - 6.3 = -4.3 instead
    // of -0.1.
    transform.SetLocalScale(Vector3f(3, 3, 3));
    emitter->GetInfo().useWorldSpace = false;
    SetParticles({Particle(Vector3f(0, 2.1f, 0), Vector3f(0, 5, 0))});
    Collide();
    ASSERT_EQ(1u, raycasts.rays.size());
    // World height -0.1 plus the 0.5 travelled at speed 5 in 0.1 s.
    EXPECT_NEAR(0.4f, raycasts.rays[0].origin.y, 1e-5f);
    const LegacyParticle& p = emitter->GetParticles()[0];
    // World (0, 0.51) and up 2.5 back in local space: (0, 1.49) and down 2.5.
    EXPECT_NEAR(1.49f, p.position.y, 1e-5f);
    EXPECT_NEAR(0.0f, p.position.x, 1e-5f);
    EXPECT_NEAR(-2.5f, p.velocity.y, 1e-5f);
}

TEST_F(WorldParticleColliderTest, StoredForm)
{
    // The order of the names is the order of the stored fields, so a reordered or renamed field
    // fails here.
    const TypeTree tree = GenerateObjectTree(*collider);
    std::vector<std::string> names;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        names.push_back(child.GetName());
    const std::vector<std::string> expected = {"m_GameObject", "m_BounceFactor", "m_CollisionEnergyLoss", "m_CollidesWith", "m_SendCollisionMessage",
        "m_MinKillVelocity"};
    EXPECT_EQ(expected, names);
    EXPECT_EQ(0xFFFFFFFFu, collider->collidesWith);
    EXPECT_EQ(0.5f, collider->bounceFactor);

    collider->bounceFactor = 0.25f;
    collider->collisionEnergyLoss = 1.5f;
    collider->collidesWith = 0x21u;
    collider->sendCollisionMessage = true;
    collider->minKillVelocity = 2.0f;
    const std::vector<uint8_t> stream = WriteObject(*collider);
    GameObject* other = MakeGameObject("other");
    auto* copy = static_cast<WorldParticleCollider*>(AddComponent(*other, &WorldParticleCollider::s_TypeRecord, nullptr, nullptr));
    // The returned size must match the whole stream, with no bytes left over.
    EXPECT_EQ(stream.size(), ReadObject(*copy, stream));
    EXPECT_EQ(0.25f, copy->bounceFactor);
    EXPECT_EQ(1.5f, copy->collisionEnergyLoss);
    // Version 2 keeps the mask as stored.
    EXPECT_EQ(0x21u, copy->collidesWith);
    EXPECT_TRUE(copy->sendCollisionMessage);
    EXPECT_EQ(2.0f, copy->minKillVelocity);
    // This object belongs to the test alone; TearDown destroys only the emitter and the floor.
    DestroyObjectImmediate(other);
}

// Masks of older data read through their stored layout: a 16-bit mask widens with its
// sign (its top layer set means every higher layer too), and a mask stored at version 1 with
// layer 5 also collides with layers 16 to 31.
TEST_F(WorldParticleColliderTest, OlderStoredMasksWiden)
{
    // Four equal bytes, so the mask can be found in the stream whatever the byte order.
    collider->collidesWith = 0xA5A5A5A5u;
    collider->minKillVelocity = 2.0f;
    const std::vector<uint8_t> wide = WriteObject(*collider);
    const TypeTree tree = GenerateObjectTree(*collider);
    const uint8_t marker[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    const auto found = std::search(wide.begin(), wide.end(), marker, marker + 4);
    ASSERT_NE(wide.end(), found);
    const size_t offset = size_t(found - wide.begin());
    // The padding after the message flag is worked out from the stream's length below, which needs
    // the mask to start on a multiple of four.
    ASSERT_EQ(0u, offset % 4);

    // Looks at direct children only and returns an empty iterator, which tests false, when no name
    // matches.
    auto findChild = [](TypeTreeIterator node, const char* name) {
        for (TypeTreeIterator child = node.FirstChild(); child; child = child.NextSibling())
            if (std::strcmp(child.GetName(), name) == 0)
                return child;
        return TypeTreeIterator();
    };
    struct Case
    {
        const char* what;
        bool narrow;
        int16_t version;
        uint32_t stored;
        uint32_t read;
    };
    const Case cases[] = {
        {"16-bit, top layer set", true, 2, 0x8001u, 0xFFFF8001u},
        {"16-bit, low layers", true, 2, 0x0021u, 0x0021u},
        {"version 1, layer 5", false, 1, 0x0021u, 0xFFFF0021u},
        {"version 1, no layer 5", false, 1, 0x0001u, 0x0001u},
        {"version 2, layer 5", false, 2, 0x0021u, 0x0021u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case edits its own copy, starting again from the current layout.
        TypeTree old = tree;
        TypeTreeIterator field = findChild(old.Root(), "m_CollidesWith");
        ASSERT_TRUE(field);
        field->m_Version = c.version;
        std::vector<uint8_t> stream(wide.begin(), wide.begin() + std::ptrdiff_t(offset));
        if (c.narrow)
        {
            TypeTreeIterator bits = findChild(field, "m_Bits");
            ASSERT_TRUE(bits);
            old.SetTypeName(bits, "UInt16");
            bits->m_ByteSize = 2;
            int counter = 0;
            // A smaller m_Bits changes the size of the nodes around it, so the sizes are worked
            // out again.
            old.RecomputeIndicesAndByteSizes(old.Root(), counter);
            // Low byte first: 0x8001 is stored as 01 80.
            stream.push_back(uint8_t(c.stored));
            stream.push_back(uint8_t(c.stored >> 8));
        }
        else
        {
            for (int k = 0; k < 4; ++k)
                stream.push_back(uint8_t(c.stored >> (8 * k)));
        }
        // The message flag, its alignment, the kill speed.
        stream.push_back(wide[offset + 4]);
        // A narrow mask and the flag take 3 bytes and need 1 of padding; a wide one takes 5 and
        // needs 3.
        while (stream.size() % 4 != 0)
            stream.push_back(0);
        // Skips mask, flag and padding of the full stream, 4 + 1 + 3 bytes, and copies the rest.
        stream.insert(stream.end(), wide.begin() + std::ptrdiff_t(offset + 8), wide.end());
        GameObject* other = MakeGameObject("old");
        auto* read = static_cast<WorldParticleCollider*>(AddComponent(*other, &WorldParticleCollider::s_TypeRecord, nullptr, nullptr));
        ReadObjectThroughTree(*read, old, stream);
        EXPECT_EQ(c.read, read->collidesWith);
        // The field behind the mask arrives whole only if the reader stepped over the stored width
        // and padding correctly.
        EXPECT_EQ(2.0f, read->minKillVelocity);
        DestroyObjectImmediate(other);
    }
}
