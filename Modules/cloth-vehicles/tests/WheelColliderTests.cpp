// Wheel colliders and vehicles: the component's properties and their clamps, joining
// and leaving a body's vehicle, sprung masses and offsets, the tire model, the
// registry's indices, tags and ray buffer, the ray pre-filter, and a car on a floor.
#include "Modules/cloth-vehicles/VehicleKit.h"
#include "Modules/cloth-vehicles/VehicleRegistry.h"
#include "Modules/cloth-vehicles/VehiclesModule.h"
#include "Modules/cloth-vehicles/WheelCollider.h"
#include "Modules/physics/Collider.h"
#include "Modules/physics/PhysicMaterial.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/PhysicsModuleAccess.h"
#include "Modules/physics/Rigidbody.h"
#include "Modules/physics/VehiclesModuleInterface.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/TypeTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Runs once through the registrar and again from a test below, so the calls have to bear
// repetition. The wheel type comes after the collider types it derives from.
void RegisterVehicleTestTypes()
{
    physics::RegisterPhysicsManagerType();
    physics::RegisterColliderTypes();
    physics::RegisterRigidbodyTypes();
    physics::RegisterPhysicMaterialType();
    RegisterWheelColliderType();
}
// Constructed during static initialisation, ahead of the test bodies that look these types up.
TestTypeRegistrar s_VehicleRegistrar(RegisterVehicleTestTypes);

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Installs the physics and vehicles modules around each test and owns the GameObjects in m_Made.
// The list is destroyed front to back, so its order is a rule: children and wheels go in at the
// front, the bodies above them at the back.
class WheelColliderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_PreviousPhysics = GetPhysicsModule();
        SetPhysicsModule(&physics::GetPhysicsModuleImplementation());
        CreateVehiclesModule();
    }
    void TearDown() override
    {
        // Objects go before the modules, because destroying a wheel still has to take it out of
        // its vehicle.
        for (Object* object : m_Made)
            DestroyObjectImmediate(object);
        DestroyVehiclesModule();
        SetPhysicsModule(m_PreviousPhysics);
    }
    // A body of the given mass at the origin, without colliders.
    physics::Rigidbody& MakeBody(float mass, const char* name = "Car")
    {
        GameObject* object = CreateGameObjectWithComponents(name, "Transform", "Rigidbody", nullptr);
        // Appended, so that the body outlives the wheels put in at the front. A body that went
        // first would make its wheels look for another one during clean-up.
        m_Made.push_back(object);
        physics::Rigidbody& body = *object->QueryComponent<physics::Rigidbody>();
        body.SetMass(mass);
        return body;
    }
    // A wheel on a child of the parent at the local position.
    WheelCollider& MakeWheel(GameObject& parent, const Vector3f& position)
    {
        GameObject* object = CreateGameObjectWithComponents("Wheel", "Transform", nullptr);
        // Parent and position are set before the component is added: the wheel looks for its body
        // as it comes to life, and without a parent it would log the missing Rigidbody warning.
        object->GetTransformPtr()->SetParent(parent.GetTransformPtr());
        object->GetTransformPtr()->SetLocalPosition(position);
        m_Made.insert(m_Made.begin(), object);
        return *static_cast<WheelCollider*>(AddComponent(*object, &WheelCollider::s_TypeRecord));
    }
    // Four wheels at (±x, 0, ±z).
    std::vector<WheelCollider*> MakeFourWheels(physics::Rigidbody& body, float x = 1.0f, float z = 1.5f)
    {
        std::vector<WheelCollider*> wheels;
        // The order fixes the indices used by the tests: 0 and 1 are at +z, 2 and 3 at −z, with
        // the −x wheel first in each pair. With the defaults wheel 0 is at (−1, 0, 1.5).
        for (const Vector3f& at : {Vector3f(-x, 0.0f, z), Vector3f(x, 0.0f, z), Vector3f(-x, 0.0f, -z), Vector3f(x, 0.0f, -z)})
            wheels.push_back(&MakeWheel(*body.GetGameObjectPtr(), at));
        return wheels;
    }
    GameObject& MakeFloor()
    {
        GameObject* floor = CreateGameObjectWithComponents("Floor", "Transform", "BoxCollider", nullptr);
        m_Made.insert(m_Made.begin(), floor);
        floor->QueryComponent<physics::BoxCollider>()->SetSize(Vector3f(200.0f, 1.0f, 200.0f));
        // The box is 1 high, so a centre at −0.5 puts its top face at y = 0, the height the
        // contact points are compared with.
        floor->GetTransformPtr()->SetPosition(Vector3f(0.0f, -0.5f, 0.0f));
        return *floor;
    }
    // Needs a body with at least one wheel in its vehicle, since the pointer is null otherwise.
    // Fetch the vehicle again after adding a wheel that needs a new slot: a vehicle's wheel count
    // is fixed when it is allocated, so growth replaces it.
    static PxVehicleNoDrive& VehicleOf(const physics::Rigidbody& body) { return *body.m_Vehicle; }

    PhysicsModuleInterface* m_PreviousPhysics = nullptr;
    std::vector<Object*> m_Made;
};
} // namespace

TEST_F(WheelColliderTest, TheClassIsRegisteredInItsModuleAndTheModuleIsPublished)
{
    const TypeRecord* type = FindTypeByClassID(146);
    // Asserted rather than expected, because the lines below read through the pointer.
    ASSERT_NE(nullptr, type);
    EXPECT_EQ(&WheelCollider::s_TypeRecord, type);
    EXPECT_STREQ("WheelCollider", type->className);
    EXPECT_STREQ("Vehicles", type->module);
    EXPECT_TRUE(type->IsDerivedFrom(&physics::Collider::s_TypeRecord));
    EXPECT_NE(nullptr, GetVehiclesModule());
}

// Each module's test classes and the physics module register the physics classes;
// a class already registered is not registered again (no ClassID conflict logged).
TEST_F(WheelColliderTest, RegisteringThePhysicsClassesAgainLogsNoConflict)
{
    // The start-up lines are checked as well as the fresh capture, since the first registration
    // happened before this test could listen.
    for (const std::string& line : GetStartupLog())
        EXPECT_EQ(std::string::npos, line.find("conflicts")) << line;
    LogCapture log;
    RegisterVehicleTestTypes();
    EXPECT_EQ(0, log.Count("conflicts"));
    EXPECT_EQ(&physics::PhysicsManager::s_TypeRecord, FindTypeByClassID(55));
}

// "ForceRecreateCollider" makes a wheel (and any other collider) that left the world
// join it again, unless it is disabled.
TEST_F(WheelColliderTest, ForceRecreateColliderRebuildsEnabledCollidersOnly)
{
    physics::Rigidbody& body = MakeBody(100.0f);
    WheelCollider& wheel = MakeWheel(*body.GetGameObjectPtr(), Vector3f(1.0f, 0.0f, 0.0f));
    GameObject& floor = MakeFloor();
    physics::BoxCollider& box = *floor.QueryComponent<physics::BoxCollider>();
    // One row per collider and end state. The inWorld function hides how presence is told: a wheel
    // is in the world when it is live, a box when it holds a valid shape id.
    struct Case
    {
        const char* name;
        physics::Collider* collider;
        bool enabled;
        std::function<bool()> inWorld;
    };
    const Case cases[] = {
        {"wheel", &wheel, true, [&] { return wheel.IsLive(); }},
        {"disabled wheel", &wheel, false, [&] { return wheel.IsLive(); }},
        {"box", &box, true, [&] { return box.GetShape() != physics::kInvalidId; }},
        {"disabled box", &box, false, [&] { return box.GetShape() != physics::kInvalidId; }},
    };
    for (const Case& c : cases)
    {
        c.collider->SetEnabled(true);
        ASSERT_TRUE(c.inWorld()) << c.name;
        // Takes the collider out of the world directly, without going through SetEnabled, which is
        // the state the message has to repair.
        c.collider->Cleanup();
        ASSERT_FALSE(c.inWorld()) << c.name;
        // The disabled rows are switched off only now, after the collider has left, so the message
        // is the one thing that could bring it back and must not.
        c.collider->SetEnabled(c.enabled);
        MessageData data;
        c.collider->GetGameObjectPtr()->SendMessage(physics::kForceRecreateCollider, data);
        EXPECT_EQ(c.enabled, c.inWorld()) << c.name;
        // Two rows share each collider, so it is handed on enabled. This also puts the wheel back
        // into its vehicle for the check after the loop.
        c.collider->SetEnabled(true);
    }
    EXPECT_EQ(&body, wheel.GetVehicleBody());
}

TEST_F(WheelColliderTest, AWheelJoinsItsOwnBodyOrTheNearestAncestorsAndWarnsWithoutOne)
{
    physics::Rigidbody& parent = MakeBody(100.0f);
    WheelCollider& onChild = MakeWheel(*parent.GetGameObjectPtr(), Vector3f(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(&parent, onChild.GetVehicleBody());
    EXPECT_EQ(&parent, onChild.GetRigidbody());
    EXPECT_TRUE(onChild.IsLive());

    // A body on the wheel's own GameObject wins over the parent's.
    GameObject& child = *CreateGameObjectWithComponents("Own", "Transform", "Rigidbody", nullptr);
    m_Made.insert(m_Made.begin(), &child);
    // Parented before the wheel is added, so that both bodies are candidates when the wheel makes
    // its choice.
    child.GetTransformPtr()->SetParent(parent.GetGameObjectPtr()->GetTransformPtr());
    WheelCollider& own = *static_cast<WheelCollider*>(AddComponent(child, &WheelCollider::s_TypeRecord));
    EXPECT_EQ(child.QueryComponent<physics::Rigidbody>(), own.GetVehicleBody());

    LogCapture log;
    // The wheel is created together with its object, which has no parent yet, so the search finds
    // no body on the object or above it.
    GameObject& alone = *CreateGameObjectWithComponents("Alone", "Transform", "WheelCollider", nullptr);
    m_Made.insert(m_Made.begin(), &alone);
    WheelCollider& lonely = *alone.QueryComponent<WheelCollider>();
    EXPECT_EQ(1, log.Count("WheelCollider requires an attached Rigidbody to function."));
    EXPECT_EQ(-1, lonely.GetWheelIndex());
    EXPECT_FALSE(lonely.IsLive());
    // Nothing live: inputs are lost and queries answer 0.
    lonely.SetMotorTorque(100.0f);
    lonely.SetSteerAngle(30.0f);
    EXPECT_EQ(0.0f, lonely.GetMotorTorque());
    EXPECT_EQ(0.0f, lonely.GetSteerAngle());
    EXPECT_EQ(0.0f, lonely.GetRpm());
    EXPECT_EQ(0.0f, lonely.GetSprungMass());
    EXPECT_FALSE(lonely.IsGrounded());

    // A body that comes to life on an ancestor later takes the wheel.
    GameObject& later = *CreateGameObjectWithComponents("Later", "Transform", nullptr);
    // Put at the back because it becomes the parent of an object at the front; the child is then
    // destroyed first.
    m_Made.push_back(&later);
    // Reparenting comes before the body exists, so it is the body's arrival, not the new parent,
    // that makes the wheel join.
    alone.GetTransformPtr()->SetParent(later.GetTransformPtr());
    physics::Rigidbody* body = static_cast<physics::Rigidbody*>(AddComponent(later, &physics::Rigidbody::s_TypeRecord));
    EXPECT_EQ(body, lonely.GetVehicleBody());
    EXPECT_TRUE(lonely.IsLive());
}

TEST_F(WheelColliderTest, ABodyThatGoesHandsItsWheelsToTheNextBodyUp)
{
    // Chassis (body) > Axle (body) > two wheels; a third wheel under a disabled one.
    physics::Rigidbody& chassis = MakeBody(1000.0f, "Chassis");
    GameObject& axle = *CreateGameObjectWithComponents("Axle", "Transform", "Rigidbody", nullptr);
    m_Made.insert(m_Made.begin(), &axle);
    axle.GetTransformPtr()->SetParent(chassis.GetGameObjectPtr()->GetTransformPtr());
    physics::Rigidbody& axleBody = *axle.QueryComponent<physics::Rigidbody>();
    WheelCollider& left = MakeWheel(axle, Vector3f(-1.0f, 0.0f, 0.0f));
    WheelCollider& right = MakeWheel(axle, Vector3f(1.0f, 0.0f, 0.0f));
    WheelCollider& off = MakeWheel(axle, Vector3f(0.0f, 0.0f, 1.0f));
    ASSERT_EQ(&axleBody, left.GetVehicleBody());
    ASSERT_EQ(&axleBody, off.GetVehicleBody());
    // Disabling gives up the slot at once, while the object stays under the axle. It is there to
    // show that the handover below skips wheels that are switched off.
    off.SetEnabled(false);
    EXPECT_EQ(-1, off.GetWheelIndex());

    // Destroys the component alone. The axle object and its wheels remain, so the wheels search
    // upwards from where they are and reach the chassis.
    DestroyObjectImmediate(&axleBody);
    EXPECT_EQ(&chassis, left.GetVehicleBody());
    EXPECT_EQ(&chassis, right.GetVehicleBody());
    EXPECT_TRUE(left.IsLive());
    EXPECT_TRUE(right.IsLive());
    // The chassis had no wheels until now, so this pointer was null before the handover; VehicleOf
    // would dereference it.
    ASSERT_NE(nullptr, chassis.m_Vehicle);
    EXPECT_EQ(2u, VehicleOf(chassis).mWheelsSimData.getNbWheels());
    EXPECT_NE(left.GetWheelIndex(), right.GetWheelIndex());
    EXPECT_EQ(-1, off.GetWheelIndex()) << "a disabled wheel stays out";

    // The last body going leaves the wheels out of any vehicle, with the warning.
    LogCapture log;
    DestroyObjectImmediate(&chassis);
    // Two warnings, one for each enabled wheel. The disabled one does not look for a body and so
    // stays silent.
    EXPECT_EQ(2, log.Count("WheelCollider requires an attached Rigidbody to function."));
    EXPECT_FALSE(left.IsLive());
    EXPECT_EQ(nullptr, left.GetVehicleBody());

    // A deactivated car takes its wheels along: none looks for another body.
    physics::Rigidbody& car = MakeBody(500.0f, "Parked");
    WheelCollider& parked = MakeWheel(*car.GetGameObjectPtr(), Vector3f::zero);
    ASSERT_TRUE(parked.IsLive());
    LogCapture quiet;
    // Body and wheels go inactive together here, unlike the destroyed bodies above, where the
    // wheels stayed active and had to search.
    car.GetGameObjectPtr()->SetActive(false);
    EXPECT_EQ(0, quiet.Count("WheelCollider requires an attached Rigidbody to function."));
    EXPECT_FALSE(parked.IsLive());
    car.GetGameObjectPtr()->SetActive(true);
    EXPECT_TRUE(parked.IsLive());
}

TEST_F(WheelColliderTest, WheelsGrowTheVehicleBySlotsKeepItsIndexAndReuseAFreedSlot)
{
    // Takes index 0 in the registry, so the vehicle under test gets index 1 and a mix-up with a
    // default of 0 would show.
    physics::Rigidbody& other = MakeBody(10.0f, "Other");
    MakeWheel(*other.GetGameObjectPtr(), Vector3f::zero);
    physics::Rigidbody& body = MakeBody(1000.0f);
    std::vector<WheelCollider*> wheels;
    const Vector3f places[] = {{-1, 0, 1}, {1, 0, 1}, {-1, 0, -1}, {1, 0, -1}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        wheels.push_back(&MakeWheel(*body.GetGameObjectPtr(), places[i]));
        ASSERT_NE(nullptr, body.m_Vehicle);
        EXPECT_EQ(i + 1, VehicleOf(body).mWheelsSimData.getNbWheels());
        // The vehicle is replaced as it grows from one slot to four, yet its place in the registry
        // must not move.
        EXPECT_EQ(1, body.m_VehicleIndex);
        EXPECT_EQ(int32_t(i), wheels.back()->GetWheelIndex());
    }
    EXPECT_EQ(2u, VehicleRegistry::GetVehicleCount());
    // Ray results are reserved in blocks of four slots: the one wheel of the other vehicle takes
    // 4, and the four wheels here take 4.
    EXPECT_EQ(4u + 4u, VehicleRegistry::GetRaycastCount());
    // The earlier wheels kept their slots and their data.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(wheels[i], VehicleOf(body).mWheelsDynData.getUserData(i));

    PxVehicleNoDrive* vehicle = body.m_Vehicle;
    DestroyObjectImmediate(wheels[1]);
    EXPECT_EQ(vehicle, body.m_Vehicle);
    // A leaving wheel does not shrink the vehicle. Its slot is disabled and its filter data
    // cleared, which makes the ray pre-filter skip it, and the slot waits for the next wheel.
    EXPECT_EQ(4u, vehicle->mWheelsSimData.getNbWheels());
    EXPECT_TRUE(vehicle->mWheelsSimData.getIsWheelDisabled(1));
    EXPECT_EQ(PxFilterData(), vehicle->mWheelsSimData.getSceneQueryFilterData(1));
    WheelCollider& again = MakeWheel(*body.GetGameObjectPtr(), Vector3f(1.0f, 0.0f, 1.0f));
    EXPECT_EQ(vehicle, body.m_Vehicle); // no rebuild
    EXPECT_EQ(1, again.GetWheelIndex());
    // The 1 is the vehicle's registry index, not the reused slot, although both happen to be 1.
    EXPECT_TRUE(VehicleRegistry::IsDirty(1));

    // The last wheel's leaving releases the vehicle.
    for (WheelCollider* wheel : {wheels[0], wheels[2], wheels[3], &again})
        DestroyObjectImmediate(wheel);
    // Once no slot is in use the body drops the vehicle and its index returns to −1. The other
    // body's vehicle accounts for the count of 1 that remains.
    EXPECT_EQ(nullptr, body.m_Vehicle);
    EXPECT_EQ(-1, body.m_VehicleIndex);
    EXPECT_EQ(1u, VehicleRegistry::GetVehicleCount());
}

TEST_F(WheelColliderTest, TheTwentyFirstWheelIsRefused)
{
    physics::Rigidbody& body = MakeBody(1000.0f);
    // Lays the wheels out in two columns of ten. The integer division gives the row: wheel 7 is at
    // x = 1 and z = 3 − 5 = −2.
    for (int i = 0; i < 20; ++i)
        MakeWheel(*body.GetGameObjectPtr(), Vector3f(float(i % 2) * 2.0f - 1.0f, 0.0f, float(i / 2) - 5.0f));
    PxVehicleNoDrive* vehicle = body.m_Vehicle;
    LogCapture log;
    WheelCollider& extra = MakeWheel(*body.GetGameObjectPtr(), Vector3f::zero);
    EXPECT_EQ(1, log.Count("Could not create wheel collider.  Maximum number of wheels per actor is 20."));
    EXPECT_EQ(-1, extra.GetWheelIndex());
    // The refusal has to come before any rebuild, so the old vehicle is kept with its twenty
    // slots.
    EXPECT_EQ(vehicle, body.m_Vehicle);
    EXPECT_EQ(20u, vehicle->mWheelsSimData.getNbWheels());

    // The refused wheel keeps the body it tried: a body event that leaves it the one
    // to join does not try again, nor log again.
    extra.ReattachToBody();
    extra.ReattachToBody();
    EXPECT_EQ(1, log.Count("Could not create wheel collider.  Maximum number of wheels per actor is 20."));
    EXPECT_EQ(&body, extra.GetVehicleBody());
    // When that body goes, the refused wheel lets it go with the others and finds no
    // body above it.
    DestroyObjectImmediate(&body);
    EXPECT_EQ(nullptr, extra.GetVehicleBody());
    EXPECT_EQ(nullptr, extra.GetRigidbody());
    EXPECT_EQ(-1, extra.GetWheelIndex());
}

TEST_F(WheelColliderTest, SprungMassesOffsetsAndTheWheelsScale)
{
    physics::Rigidbody& body = MakeBody(1000.0f);
    std::vector<WheelCollider*> wheels = MakeFourWheels(body);
    // The wheels are symmetric about the body's origin, so each carries a quarter: 1000 / 4 = 250.
    for (WheelCollider* wheel : wheels)
        EXPECT_NEAR(250.0f, wheel->GetSprungMass(), 0.01f);
    // Defaults: targetPosition 0.5 and a travel of 0.3 rest the wheel 0.15 below its top.
    const PxVehicleWheelsSimData& sim = VehicleOf(body).mWheelsSimData;
    const Vector3f centre = sim.getWheelCentreOffset(0);
    EXPECT_NEAR(-1.0f, centre.x, 1e-5f);
    EXPECT_NEAR(-0.15f, centre.y, 1e-5f);
    EXPECT_NEAR(1.5f, centre.z, 1e-5f);
    // Force height 0: the force acts at the bottom of the wheel; equal to R: at its centre.
    EXPECT_NEAR(-0.65f, sim.getSuspForceAppPointOffset(0).y, 1e-5f);
    wheels[0]->SetForceAppPointDistance(0.5f);
    EXPECT_NEAR(-0.15f, sim.getSuspForceAppPointOffset(0).y, 1e-5f);
    EXPECT_NEAR(-0.15f, sim.getTireForceAppPointOffset(0).y, 1e-5f);

    // Changing the body's mass shares it out again.
    body.SetMass(2000.0f);
    // The wheels are not touched here; the body's setter alone must pass the new shares on, 2000 /
    // 4 = 500.
    EXPECT_NEAR(500.0f, wheels[3]->GetSprungMass(), 0.01f);

    // A scale of (2, -3, 2): radius and force height by 3.
    wheels[1]->SetForceAppPointDistance(0.1f);
    wheels[1]->GetGameObjectPtr()->GetTransformPtr()->SetLocalScale(Vector3f(2.0f, -3.0f, 2.0f));
    // The scale change reaches the wheel's slot when transforms are synchronised, so the values
    // are read after this call.
    physics::GetPhysicsManager().SyncTransforms();
    // The sign of the scale is dropped: 0.5 × 3 = 1.5 for the radius and 0.1 × 3 = 0.3 for the
    // force height.
    EXPECT_FLOAT_EQ(1.5f, wheels[1]->GetScaledRadius());
    EXPECT_FLOAT_EQ(0.3f, wheels[1]->GetScaledForceAppPointDistance());
    EXPECT_FLOAT_EQ(1.5f, sim.getWheelData(1).radius);
    // The inertia of a solid cylinder, half the mass times the radius squared. With the default
    // mass of 20 it is 0.5 × 20 × 2.25 = 22.5, so it must follow the scaled radius too.
    EXPECT_FLOAT_EQ(0.5f * 20.0f * 1.5f * 1.5f, sim.getWheelData(1).moi);
}

TEST_F(WheelColliderTest, PropertySettersClampAndRefuse)
{
    physics::Rigidbody& body = MakeBody(1000.0f);
    WheelCollider& wheel = MakeWheel(*body.GetGameObjectPtr(), Vector3f::zero);
    const PxVehicleWheelsSimData& sim = VehicleOf(body).mWheelsSimData;
    EXPECT_EQ(35000.0f, wheel.GetSuspensionSpring().spring); // the defaults of Reset

    struct SteerCase
    {
        float in;
        float degrees;
    };
    // Angles are limited to 360 either way, not wrapped: −720 becomes −360, not 0. NaN and
    // infinity read back as 0 instead of keeping the previous angle, unlike mass and damping
    // further down.
    for (const SteerCase& c : {SteerCase{400.0f, 360.0f}, {-720.0f, -360.0f}, {30.0f, 30.0f}, {0.000001f, 0.0f}, {kNaN, 0.0f}, {kInf, 0.0f}})
    {
        wheel.SetSteerAngle(c.in);
        EXPECT_NEAR(c.degrees, wheel.GetSteerAngle(), 1e-3f) << c.in;
    }
    wheel.SetSteerAngle(400.0f);
    // The property is in degrees and the vehicle's input in radians, so the limit of 360 arrives
    // as 2π.
    EXPECT_NEAR(6.2831855f, VehicleOf(body).getSteerAngle(0), 1e-5f);

    wheel.SetRadius(-1.0f);
    EXPECT_EQ(0.0f, wheel.GetRadius());
    // The component keeps the 0 it was given, while the slot gets a tiny positive radius so that
    // the simulation never works with a wheel of no size.
    EXPECT_FLOAT_EQ(0.00001f, sim.getWheelData(0).radius);
    wheel.SetRadius(kNaN);
    EXPECT_EQ(0.0f, wheel.GetRadius());

    // The values are spring, damper and targetPosition, in that order.
    wheel.SetSuspensionSpring({100.0f, 10.0f, 1.5f});
    EXPECT_EQ(1.0f, wheel.GetSuspensionSpring().targetPosition);
    // targetPosition 1: the wheel rests at m_Center, all of the travel as droop.
    EXPECT_NEAR(0.0f, sim.getSuspensionData(0).maxCompression, 1e-6f);
    EXPECT_NEAR(0.3f, sim.getSuspensionData(0).maxDroop, 1e-6f);
    EXPECT_NEAR(0.0f, sim.getWheelCentreOffset(0).y, 1e-6f);
    EXPECT_EQ(100.0f, sim.getSuspensionData(0).springStrength);
    wheel.SetSuspensionSpring({100.0f, 10.0f, kNaN});
    EXPECT_EQ(0.0f, wheel.GetSuspensionSpring().targetPosition);
    wheel.SetSuspensionDistance(-2.0f);
    EXPECT_EQ(0.0f, wheel.GetSuspensionDistance());

    // Mass and damping have floors above 0, so a zero is raised, not refused, and the getter
    // returns the raised value.
    wheel.SetMass(0.0f);
    EXPECT_FLOAT_EQ(0.00001f, wheel.GetMass());
    wheel.SetWheelDampingRate(0.0f);
    EXPECT_FLOAT_EQ(0.001f, wheel.GetWheelDampingRate());
    EXPECT_FLOAT_EQ(0.001f, sim.getWheelData(0).dampingRate);

    // Values that are not finite are refused: the stored value stays.
    wheel.SetMass(30.0f);
    wheel.SetWheelDampingRate(0.5f);
    wheel.SetForceAppPointDistance(0.2f);
    wheel.SetCenter(Vector3f(0.0f, 0.5f, 0.0f));
    // NaN and +infinity never reach the slot; -infinity is below the mass and damping
    // floors and takes them, and is refused by the centre and force point.
    struct BadCase
    {
        float in;
        float mass;
        float damping;
    };
    // NaN and +infinity leave 30 and 0.5 in place, while −infinity ends at the floors. In all
    // three rows the force point and the centre keep their earlier values.
    for (const BadCase& c : {BadCase{kNaN, 30.0f, 0.5f}, {kInf, 30.0f, 0.5f}, {-kInf, 0.00001f, 0.001f}})
    {
        // Good values are stored again for each row, because the −infinity row leaves the floors
        // behind and a row after it would compare against those.
        wheel.SetMass(30.0f);
        wheel.SetWheelDampingRate(0.5f);
        wheel.SetMass(c.in);
        wheel.SetWheelDampingRate(c.in);
        wheel.SetForceAppPointDistance(c.in);
        wheel.SetCenter(Vector3f(c.in, 0.0f, 0.0f));
        EXPECT_EQ(c.mass, wheel.GetMass()) << c.in;
        // The slot is checked beside the property: a bad value kept out of the component could
        // still have been written to the simulation.
        EXPECT_EQ(c.mass, sim.getWheelData(0).mass) << c.in;
        EXPECT_EQ(c.damping, wheel.GetWheelDampingRate()) << c.in;
        EXPECT_EQ(0.2f, wheel.GetForceAppPointDistance()) << c.in;
        EXPECT_EQ(Vector3f(0.0f, 0.5f, 0.0f), wheel.GetCenter()) << c.in;
    }
    EXPECT_TRUE(std::isfinite(sim.getWheelData(0).moi));
    EXPECT_TRUE(IsFinite(sim.getWheelCentreOffset(0)));

    // Reset with context: the defaults reach the live wheel's slot through the setters.
    wheel.ResetWithContext();
    EXPECT_EQ(0.5f, wheel.GetRadius());
    EXPECT_EQ(Vector3f::zero, wheel.GetCenter());
    EXPECT_FLOAT_EQ(0.5f, sim.getWheelData(0).radius);
    EXPECT_EQ(20.0f, sim.getWheelData(0).mass);
    EXPECT_EQ(35000.0f, sim.getSuspensionData(0).springStrength);
    EXPECT_NEAR(-0.15f, sim.getWheelCentreOffset(0).y, 1e-6f);
}

TEST_F(WheelColliderTest, SubstepsAreCheckedAndEveryNewWheelResetsThem)
{
    physics::Rigidbody& body = MakeBody(1000.0f);
    WheelCollider& wheel = MakeWheel(*body.GetGameObjectPtr(), Vector3f::zero);
    const PxVehicleWheelsSimData& sim = VehicleOf(body).mWheelsSimData;
    wheel.ConfigureVehicleSubsteps(10.0f, 8, 2);
    EXPECT_EQ(10.0f, VehicleOf(body).mWheelsSimData.getSubStepThreshold());
    LogCapture log;
    // Each row breaks one rule: a threshold that is not positive, no steps below it, and a
    // negative count above it.
    for (const auto& [threshold, below, above] : {std::tuple{0.0f, 1, 1}, {5.0f, 0, 1}, {5.0f, 1, -1}})
        wheel.ConfigureVehicleSubsteps(threshold, below, above);
    EXPECT_EQ(3, log.Count("Invalid configuration of vehicle substeps."));
    // The refused calls change nothing, so the 8 of the accepted call is still there.
    EXPECT_EQ(8u, sim.getSubStepsBelow());
    MakeWheel(*body.GetGameObjectPtr(), Vector3f(1.0f, 0.0f, 0.0f));
    // The vehicle is fetched again instead of read through sim, since the second wheel replaced
    // it. The new one starts from 5, 5 and 1, so a script must configure substeps after its last
    // wheel has joined.
    EXPECT_EQ(5.0f, VehicleOf(body).mWheelsSimData.getSubStepThreshold());
    EXPECT_EQ(5u, VehicleOf(body).mWheelsSimData.getSubStepsBelow());
    EXPECT_EQ(1u, VehicleOf(body).mWheelsSimData.getSubStepsAbove());
}

TEST_F(WheelColliderTest, TheTireModelFollowsTheCurvesAndTheFrictionEllipse)
{
    // In order: extremum slip and value, asymptote slip and value, stiffness. The curve climbs
    // from 0 to 1 at slip 0.4 and eases down to 0.5 at slip 0.8.
    const WheelFrictionCurve forward{0.4f, 1.0f, 0.8f, 0.5f, 1.0f};
    struct Case
    {
        float slip;
        float value;
    };
    // Between the named points the curve is not straight. At slip 0.2, t = 0.5 and the rise is t +
    // t² − t³ = 0.625. At slip 0.6, halfway down, the smooth step gives 1 − 0.5 × 0.5 = 0.75. From
    // 0.8 on the value stays at 0.5.
    for (const Case& c : {Case{0.4f, 1.0f}, {0.8f, 0.5f}, {1.5f, 0.5f}, {0.2f, 0.625f}, {0.0f, 0.0f}, {0.6f, 0.75f}})
        EXPECT_NEAR(c.value, EvaluateWheelFrictionCurve(forward, c.slip), 1e-6f) << c.slip;

    // The tire callback takes the two curves as one array, forward at index 0 and sideways at
    // index 1.
    WheelFrictionCurve curves[2] = {forward, {0.2f, 1.0f, 0.5f, 0.75f, 1.0f}};
    struct ForceCase
    {
        float longSlip;
        float latSlip;
        float longForce;
        float latForce;
    };
    const float load = 1000.0f;
    // With both slips at their extremum each force alone would fill its axis of the ellipse. The
    // pair has length √2, so both are scaled by 1/√2, to about 707.
    const float r = 1.0f / std::sqrt(2.0f);
    // The longitudinal force has the sign of its slip and the lateral force the opposite one: a
    // lateral slip of −0.2 gives +1000. A single force at its peak is not scaled.
    for (const ForceCase& c : {ForceCase{-0.2f, 0.0f, -625.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.4f, 0.0f, 1000.0f, 0.0f},
             {0.4f, 0.2f, 1000.0f * r, -1000.0f * r}, {0.0f, -0.2f, 0.0f, 1000.0f}})
    {
        PxTireForceInput in;
        in.shaderData = curves;
        in.longSlip = c.longSlip;
        in.latSlip = c.latSlip;
        in.tireLoad = load;
        in.wheelRadius = 0.5f;
        PxTireForceOutput out;
        WheelTireForceFunction(in, out);
        EXPECT_NEAR(c.longForce, out.tireLongForceMag, 0.01f) << c.longSlip << " " << c.latSlip;
        EXPECT_NEAR(c.latForce, out.tireLatForceMag, 0.01f) << c.longSlip << " " << c.latSlip;
        // The road pushes back on the wheel with the force times the radius: −625 × 0.5 gives a
        // torque of +312.5.
        EXPECT_NEAR(-c.longForce * 0.5f, out.wheelTorque, 0.01f);
        EXPECT_EQ(0.0f, out.tireAlignMoment);
    }
    // The stiffness scales the force.
    curves[0].m_Stiffness = 2.0f;
    PxTireForceInput in;
    in.shaderData = curves;
    in.longSlip = 0.4f;
    in.tireLoad = load;
    PxTireForceOutput out;
    WheelTireForceFunction(in, out);
    EXPECT_NEAR(2000.0f, out.tireLongForceMag, 0.01f);
}

TEST_F(WheelColliderTest, CurvesWithoutARisingOrEasingPartSkipItAndNeverGiveNaN)
{
    struct Case
    {
        WheelFrictionCurve curve;
        float slip;
        float value;
    };
    // An extremum slip at or below 0: no rising part, the easing from EV starts at once.
    for (const Case& c : {Case{{0.0f, 1.0f, 0.8f, 0.5f, 1.0f}, 0.3f, 0.841796875f}, {{0.0f, 1.0f, 0.8f, 0.5f, 1.0f}, 0.0f, 1.0f},
             {{-1.0f, 1.0f, 0.8f, 0.5f, 1.0f}, 0.3f, 0.5943073f}, {{0.0f, 1.0f, 0.0f, 0.5f, 1.0f}, 0.0f, 0.5f},
             {{-1.0f, 1.0f, -2.0f, 0.5f, 1.0f}, 0.0f, 0.5f}, {{0.4f, 1.0f, 0.4f, 0.5f, 1.0f}, 0.6f, 0.5f},
             {{0.4f, 1.0f, 0.2f, 0.5f, 1.0f}, 0.5f, 0.5f}, {{0.4f, 1.0f, 0.2f, 0.5f, 1.0f}, 0.3f, 0.890625f}})
    {
        // Traced by row: with the extremum at 0, slip 0.3 of 0.8 is t = 0.375 and a smooth step of
        // 0.3164, so 1 − 0.5 × 0.3164 = 0.8418. With the extremum at −1, t is 1.3 / 1.8. In the
        // last row the rise still runs to 0.4 although the asymptote slip is 0.2: t = 0.75 gives
        // 0.890625.
        const float value = EvaluateWheelFrictionCurve(c.curve, c.slip);
        EXPECT_FALSE(std::isnan(value)) << c.curve.m_ExtremumSlip << " " << c.curve.m_AsymptoteSlip << " " << c.slip;
        EXPECT_FLOAT_EQ(c.value, value) << c.curve.m_ExtremumSlip << " " << c.curve.m_AsymptoteSlip << " " << c.slip;
    }
    // Through the tire callback: finite forces for zero and negative slips.
    WheelFrictionCurve curves[2] = {{0.0f, 1.0f, 0.0f, 0.5f, 1.0f}, {-0.5f, 1.0f, -1.0f, 0.75f, 1.0f}};
    // Zero is the slip most likely to divide by nothing; the negative value covers the sign
    // handling, as the curves above are given slips of 0 or more.
    for (float slip : {0.0f, 0.3f, -0.3f})
    {
        PxTireForceInput in;
        in.shaderData = curves;
        in.longSlip = in.latSlip = slip;
        in.tireLoad = 1000.0f;
        PxTireForceOutput out;
        WheelTireForceFunction(in, out);
        EXPECT_TRUE(std::isfinite(out.tireLongForceMag) && std::isfinite(out.tireLatForceMag) && std::isfinite(out.wheelTorque)) << slip;
    }
}

// A zero extremum value is a friction ellipse of no width along that curve: any force
// along it scales both forces to nothing; with no force along it (0/0) nothing is scaled.
TEST_F(WheelColliderTest, AZeroExtremumValueClosesTheFrictionEllipse)
{
    struct Case
    {
        float forwardEV;
        float sidewaysEV;
        float longSlip;
        float latSlip;
        float longForce;
        float latForce;
    };
    // In the first two rows the forward force would be 1000 against a width of 0, so even the
    // lateral force at its peak is lost. In the fourth row the forward slip is 0 and so is the
    // force, the closed axis is left out, and the lateral −1000 comes through whole.
    for (const Case& c : {Case{0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 1.0f, 0.2f, 0.0f, 0.0f},
             {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.2f, 0.0f, -1000.0f}, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}})
    {
        // Past the asymptote slip (0.5) a curve gives its asymptote value 1 whatever EV is.
        WheelFrictionCurve curves[2] = {{0.2f, c.forwardEV, 0.5f, 1.0f, 1.0f}, {0.2f, c.sidewaysEV, 0.5f, 1.0f, 1.0f}};
        PxTireForceInput in;
        in.shaderData = curves;
        in.longSlip = c.longSlip;
        in.latSlip = c.latSlip;
        in.tireLoad = 1000.0f;
        in.wheelRadius = 0.5f;
        PxTireForceOutput out;
        WheelTireForceFunction(in, out);
        EXPECT_NEAR(c.longForce, out.tireLongForceMag, 0.01f) << c.forwardEV << " " << c.sidewaysEV << " " << c.longSlip << " " << c.latSlip;
        EXPECT_NEAR(c.latForce, out.tireLatForceMag, 0.01f) << c.forwardEV << " " << c.sidewaysEV << " " << c.longSlip << " " << c.latSlip;
        EXPECT_FALSE(std::isnan(out.wheelTorque));
    }
}

// A physics manager waking is the physics start-up: the vehicle layer opens and the
// registry binds to the manager's world with room for 256 indices, 128 rays and a
// friction table of one tire type on one surface (no material, type 0). The manager's
// going releases them; a second manager leaves vehicles driving in the first alone.
TEST_F(WheelColliderTest, APhysicsManagerWakingOpensTheVehicleLayerAndBindsItsWorld)
{
    // A manager left from an earlier test would have opened the layer already, so it is released
    // first and its waking can be watched.
    physics::ReleaseCreatedPhysicsManager();
    EXPECT_EQ(nullptr, VehicleRegistry::GetWorld());
    EXPECT_EQ(nullptr, VehicleRegistry::GetFrictionPairs());
    DestroyVehiclesModule();
    EXPECT_FALSE(PxIsVehicleSDKOpen());
    CreateVehiclesModule();
    // Creating the module by itself does not open the vehicle layer; that waits for a manager.
    EXPECT_FALSE(PxIsVehicleSDKOpen());

    // Asking for the manager creates and wakes it, which triggers the start-up checked below.
    physics::PhysicsManager& manager = physics::GetPhysicsManager();
    EXPECT_TRUE(PxIsVehicleSDKOpen());
    EXPECT_EQ(&manager.GetWorld(), VehicleRegistry::GetWorld());
    EXPECT_EQ(128u, VehicleRegistry::GetRaycastCapacity());
    EXPECT_EQ(256u, VehicleRegistry::GetDirtyBitCount());
    const PxVehicleDrivableSurfaceToTireFrictionPairs* pairs = VehicleRegistry::GetFrictionPairs();
    ASSERT_NE(nullptr, pairs);
    EXPECT_EQ(1u, pairs->getNbTireTypes());
    EXPECT_EQ(1u, pairs->getNbSurfaceTypes());
    EXPECT_EQ(nullptr, pairs->getMaterial(0));
    EXPECT_EQ(0u, pairs->getSurfaceType(0));
    EXPECT_EQ(1.0f, pairs->getTypePairFriction(0, 0));
    // With no vehicle registered there is nothing for a physics step to update.
    EXPECT_FALSE(VehicleRegistry::NeedsUpdate());

    physics::Rigidbody& body = MakeBody(10.0f);
    MakeWheel(*body.GetGameObjectPtr(), Vector3f::zero);
    ASSERT_EQ(1u, VehicleRegistry::GetVehicleCount());
    physics::PhysicsManager* other = static_cast<physics::PhysicsManager*>(
        Object::Produce(&physics::PhysicsManager::s_TypeRecord, &physics::PhysicsManager::s_TypeRecord, 0, kMemPhysics, CreationMode::Default));
    ASSERT_NE(nullptr, other);
    // Produced and woken by hand beside the existing manager, while a vehicle is registered. A
    // second binding would leave that vehicle in a registry tied to the wrong world.
    other->Awake(0);
    EXPECT_EQ(&manager.GetWorld(), VehicleRegistry::GetWorld());
    // The same pointer as before, so the friction table was not rebuilt either.
    EXPECT_EQ(pairs, VehicleRegistry::GetFrictionPairs());
    EXPECT_EQ(1u, VehicleRegistry::GetVehicleCount());
    DestroyObjectImmediate(other);
    EXPECT_EQ(&manager.GetWorld(), VehicleRegistry::GetWorld());
    EXPECT_EQ(1u, VehicleRegistry::GetVehicleCount());
    // Compares the address of the wheel data inside each object, which shows that index 0 still
    // refers to this body's own vehicle.
    EXPECT_EQ(&VehicleRegistry::GetVehicle(0)->mWheelsSimData, &body.m_Vehicle->mWheelsSimData);
}

TEST_F(WheelColliderTest, TheRegistryMovesTheLastVehicleIntoARemovedIndexAndGrowsItsRayBuffer)
{
    physics::Rigidbody& a = MakeBody(10.0f, "A");
    physics::Rigidbody& b = MakeBody(10.0f, "B");
    physics::Rigidbody& c = MakeBody(10.0f, "C");
    // The wheels are added body by body, so A, B and C get the vehicle indices 0, 1 and 2.
    WheelCollider& wheelA = MakeWheel(*a.GetGameObjectPtr(), Vector3f::zero);
    for (int i = 0; i < 3; ++i)
        MakeWheel(*b.GetGameObjectPtr(), Vector3f(float(i), 0.0f, 0.0f));
    for (int i = 0; i < 5; ++i)
        MakeWheel(*c.GetGameObjectPtr(), Vector3f(float(i), 0.0f, 0.0f));
    // 1, 3 and 5 slots need 4 + 4 + 8 results.
    EXPECT_EQ(16u, VehicleRegistry::GetRaycastCount());
    GameObject& box = *CreateGameObjectWithComponents("Box", "Transform", "BoxCollider", nullptr);
    m_Made.insert(m_Made.begin(), &box);
    box.GetTransformPtr()->SetParent(c.GetGameObjectPtr()->GetTransformPtr());
    box.QueryComponent<physics::BoxCollider>()->ReattachToBody();
    // A step works through the dirty list and empties it, so a dirty mark seen after this line
    // comes from the removal below.
    physics::GetPhysicsManager().Simulate(0.02f);
    EXPECT_TRUE(VehicleRegistry::GetDirtyList().empty());

    DestroyObjectImmediate(&wheelA);
    EXPECT_EQ(2u, VehicleRegistry::GetVehicleCount());
    // C was last at index 2 and fills the gap at 0, while B stays at 1. The body's stored index
    // must follow the move, or a later removal would hit the wrong vehicle.
    EXPECT_EQ(0, c.m_VehicleIndex);
    EXPECT_EQ(c.m_Vehicle, VehicleRegistry::GetVehicle(0));
    EXPECT_TRUE(VehicleRegistry::IsDirty(0));
    // The mark for the vacated index must go as well, since there is no vehicle 2 any more.
    EXPECT_FALSE(VehicleRegistry::IsDirty(2));
    physics::GetPhysicsManager().Simulate(0.02f);
    // The moved vehicle's wheels carry its new tag.
    EXPECT_EQ(1u, c.m_Vehicle->mWheelsSimData.getSceneQueryFilterData(4).word2 >> 16);
    EXPECT_EQ(2u, b.m_Vehicle->mWheelsSimData.getSceneQueryFilterData(0).word2 >> 16);

    // With 4 slots more on B and 30 more vehicles of 4 slots, 4 + 8 + 120 = 132 results
    // replace the 128 of the scene's start by 164.
    for (int i = 0; i < 30; ++i)
    {
        physics::Rigidbody& body = MakeBody(10.0f, "Many");
        for (int w = 0; w < 4; ++w)
            MakeWheel(*body.GetGameObjectPtr(), Vector3f(float(w), 0.0f, 0.0f));
    }
    MakeWheel(*b.GetGameObjectPtr(), Vector3f(4.0f, 0.0f, 0.0f));
    ASSERT_EQ(32u, VehicleRegistry::GetVehicleCount());
    EXPECT_EQ(132u, VehicleRegistry::GetRaycastCount());
    // Adding wheels raises the need to 132 but leaves the buffer at 128; it is replaced in the
    // next step.
    EXPECT_EQ(128u, VehicleRegistry::GetRaycastCapacity());
    // The new buffer is one allocation of physics memory: a step that replaces it makes
    // one more than a step that does not.
    MemoryManager& memory = GetMemoryManager();
    // Counts the physics allocations of one step. The counts are reset first and limited to the
    // calling thread, so that worker threads cannot disturb the comparison.
    const auto physicsAllocationsOfAStep = [&memory] {
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        physics::GetPhysicsManager().Simulate(0.02f);
        memory.SetLabelCounting(false);
        return memory.GetLabelAllocationCount(kMemPhysics);
    };
    // The order of the two measurements matters: the first step replaces the buffer, the second
    // runs the same scene with room to spare. The new capacity is the 132 needed plus 32.
    const uint64_t growing = physicsAllocationsOfAStep();
    EXPECT_EQ(164u, VehicleRegistry::GetRaycastCapacity());
    const uint64_t steady = physicsAllocationsOfAStep();
    EXPECT_EQ(steady + 1u, growing);
}

TEST_F(WheelColliderTest, TheRayPreFilterSkipsWhatAWheelMustNotStandOn)
{
    GameObject& ground = *CreateGameObjectWithComponents("Ground", "Transform", "BoxCollider", nullptr);
    GameObject& trigger = *CreateGameObjectWithComponents("Trigger", "Transform", "BoxCollider", nullptr);
    m_Made.insert(m_Made.begin(), {&ground, &trigger});
    trigger.QueryComponent<physics::BoxCollider>()->SetIsTrigger(true);
    physics::BoxCollider* solid = ground.QueryComponent<physics::BoxCollider>();
    physics::Rigidbody& body = MakeBody(10.0f);
    WheelCollider& wheel = MakeWheel(*body.GetGameObjectPtr(), Vector3f::zero);

    PxFilterData q = VehicleOf(body).mWheelsSimData.getSceneQueryFilterData(0);
    // Builds the filter data of a shape as the pre-filter reads it: the layer in word0, the
    // collider's pointer split over word1 and word3, and the vehicle tag and flag bits in word2.
    auto with = [](const physics::Collider* collider, uint32_t layer, uint32_t word2) {
        PxFilterData data;
        physics::Collider::SplitPointerWords(collider, data.word1, data.word3);
        data.word0 = layer;
        data.word2 = word2;
        return data;
    };
    // Changes the manager's layer table, not this test's objects, so it is undone at the end.
    physics::GetPhysicsManager().IgnoreLayerCollision(0, 9, true);
    struct Case
    {
        const char* what;
        PxFilterData query;
        PxFilterData object;
        uint32_t expected;
    };
    const uint32_t ownTag = q.word2;
    // The results are PhysX query hit types: 2 is a blocking hit, 0 is no hit. Adding 1 << 16
    // raises the tag in the upper half by one, which stands for a neighbouring vehicle, while the
    // 16 in the lower half is a flag that keeps wheel rays off.
    const Case cases[] = {
        {"ground", q, with(solid, 0, 0), 2},
        {"own vehicle's shape", q, with(solid, 0, ownTag), 0},
        {"another vehicle's shape", q, with(solid, 0, ownTag + (1u << 16)), 2},
        {"cleared slot", PxFilterData(), with(solid, 0, 0), 0},
        {"trigger", q, with(trigger.QueryComponent<physics::BoxCollider>(), 0, 0), 0},
        {"no collider", q, with(nullptr, 0, 0), 0},
        {"wheel rays kept off", q, with(solid, 0, 16), 0},
        {"ignored layers", q, with(solid, 9, 0), 0},
    };
    for (const Case& c : cases)
    {
        uint32_t flags = 0;
        EXPECT_EQ(c.expected, VehicleRaycastPreFilter(c.query, c.object, nullptr, 0, flags)) << c.what;
    }
    // The same query and shape as in the first row, which gave 2; the ignored pair alone turns it
    // into 0.
    physics::GetPhysicsManager().IgnoreCollision(wheel, *solid, true);
    uint32_t flags = 0;
    EXPECT_EQ(0u, VehicleRaycastPreFilter(q, with(solid, 0, 0), nullptr, 0, flags)) << "ignored pair";
    physics::GetPhysicsManager().IgnoreLayerCollision(0, 9, false);
}

TEST_F(WheelColliderTest, FourWheelsSettleOnTheFloorAndAMotorDrivesTheBodyForward)
{
    GameObject& floor = MakeFloor();
    physics::Rigidbody& body = MakeBody(1000.0f);
    GameObject& car = *body.GetGameObjectPtr();
    AddComponent(car, &physics::BoxCollider::s_TypeRecord);
    // Half of the height is 0.25, so at a rest height of 0.65 the box stays 0.4 above the floor
    // and the wheels alone carry the car.
    car.QueryComponent<physics::BoxCollider>()->SetSize(Vector3f(2.0f, 0.5f, 4.0f));
    car.GetTransformPtr()->SetPosition(Vector3f(0.0f, 1.2f, 0.0f));
    std::vector<WheelCollider*> wheels = MakeFourWheels(body);
    physics::PhysicsManager& manager = physics::GetPhysicsManager();
    // Five seconds of simulated time, for the drop from 1.2 to about 0.65 and the springs to come
    // to rest.
    for (int i = 0; i < 250; ++i)
        manager.Simulate(0.02f);
    // At rest the wheel centres hang 0.15 below their tops, the wheels touch the floor:
    // the body sits at radius + 0.15.
    for (WheelCollider* wheel : wheels)
    {
        EXPECT_TRUE(wheel->IsGrounded());
        WheelGroundContact hit;
        ASSERT_TRUE(wheel->GetGroundHit(hit));
        EXPECT_EQ("Floor", std::string(hit.collider->GetGameObjectPtr()->GetName()));
        // Each wheel bears a quarter of the weight, 250 × 9.81 = 2452.5. The margin of 50 leaves
        // room for what is left of the bouncing.
        EXPECT_NEAR(250.0f * 9.81f, hit.force, 50.0f);
        EXPECT_NEAR(0.0f, hit.point.y, 1e-3f);
    }
    const float settled = car.GetTransformPtr()->GetPosition().y;
    EXPECT_NEAR(0.65f, settled, 0.05f);
    EXPECT_NEAR(0.0f, car.GetTransformPtr()->GetPosition().z, 0.01f);
    Vector3f position;
    Quaternionf rotation;
    wheels[0]->GetWorldPose(position, rotation);
    // The pose is that of the wheel's centre, one radius above the floor.
    EXPECT_NEAR(0.5f, position.y, 0.05f);

    for (WheelCollider* wheel : wheels)
        wheel->SetMotorTorque(400.0f);
    // Two more seconds, with the same torque on all four wheels, so the car should run along +z
    // without drifting sideways.
    for (int i = 0; i < 100; ++i)
        manager.Simulate(0.02f);
    const Vector3f moved = car.GetTransformPtr()->GetPosition();
    EXPECT_GT(moved.z, 1.0f);
    EXPECT_NEAR(0.0f, moved.x, 0.05f);
    EXPECT_NEAR(settled, moved.y, 0.05f);
    EXPECT_GT(wheels[0]->GetRpm(), 0.0f);

    // Taking the floor away clears the contacts at once.
    m_Made.erase(std::find(m_Made.begin(), m_Made.end(), &floor));
    DestroyObjectImmediate(&floor);
    for (WheelCollider* wheel : wheels)
    {
        WheelGroundContact hit;
        // No step runs after the floor goes, so the contact has to be dropped by the collider's
        // removal itself and not by the next ray.
        EXPECT_FALSE(wheel->GetGroundHit(hit));
        EXPECT_FALSE(wheel->IsGrounded());
    }
}

TEST_F(WheelColliderTest, TheStoredFormEndsWithTheEnabledFlagAndRoundTripsDirectAndByTree)
{
    GameObject& object = *CreateGameObjectWithComponents("Stored", "Transform", "WheelCollider", nullptr);
    m_Made.insert(m_Made.begin(), &object);
    // There is no body here, so the setters below act on the component's stored values alone.
    WheelCollider& source = *object.QueryComponent<WheelCollider>();
    source.SetCenter(Vector3f(0.5f, -1.0f, 2.0f));
    source.SetRadius(0.4f);
    source.SetSuspensionSpring({20000.0f, 3000.0f, 0.25f});
    source.SetMass(35.0f);
    source.SetForwardFriction({0.0f, 1.0f, -0.5f, 0.5f, 2.0f}); // zero and negative slips are stored as they are
    // Switched off because enabled is the default: a flag that was not read back would show as
    // true.
    source.SetEnabled(false);
    const TypeTree tree = GenerateObjectTree(source);
    std::vector<std::string> names;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        names.push_back(child.GetName());
    // Pins the order of the fields as well as their names, since the direct read below takes the
    // bytes in sequence.
    EXPECT_EQ((std::vector<std::string>{"m_GameObject", "m_Center", "m_Radius", "m_SuspensionSpring", "m_SuspensionDistance",
                  "m_ForceAppPointDistance", "m_Mass", "m_WheelDampingRate", "m_ForwardFriction", "m_SidewaysFriction", "m_Enabled"}),
        names);

    const std::vector<uint8_t> bytes = WriteObject(source);
    // The direct read must consume exactly the bytes that were written; the read through the tree
    // goes by the stored description of the fields.
    for (bool byTree : {false, true})
    {
        GameObject& target = *CreateGameObjectWithComponents("Copy", "Transform", nullptr);
        m_Made.insert(m_Made.begin(), &target);
        // A new component with default values, so a field that the read skipped would show as a
        // mismatch.
        WheelCollider& copy = *static_cast<WheelCollider*>(AddComponent(target, &WheelCollider::s_TypeRecord));
        if (byTree)
            ReadObjectThroughTree(copy, tree, bytes);
        else
            EXPECT_EQ(bytes.size(), ReadObject(copy, bytes));
        EXPECT_EQ(Vector3f(0.5f, -1.0f, 2.0f), copy.GetCenter()) << byTree;
        EXPECT_EQ(0.4f, copy.GetRadius()) << byTree;
        EXPECT_EQ(3000.0f, copy.GetSuspensionSpring().damper) << byTree;
        EXPECT_EQ(0.25f, copy.GetSuspensionSpring().targetPosition) << byTree;
        EXPECT_EQ(35.0f, copy.GetMass()) << byTree;
        EXPECT_EQ((WheelFrictionCurve{0.0f, 1.0f, -0.5f, 0.5f, 2.0f}), copy.GetForwardFriction()) << byTree;
        // This curve was not set on the source, so it checks that the defaults survive the trip as
        // well.
        EXPECT_EQ((WheelFrictionCurve{0.2f, 1.0f, 0.5f, 0.75f, 1.0f}), copy.GetSidewaysFriction()) << byTree;
        EXPECT_FALSE(copy.GetEnabled()) << byTree;
    }
}

TEST_F(WheelColliderTest, LayersReachTheWheelsRayAndInputsOfAWheelOutsideAVehicleAreLost)
{
    physics::Rigidbody& body = MakeBody(1000.0f);
    WheelCollider& wheel = MakeWheel(*body.GetGameObjectPtr(), Vector3f::zero);
    wheel.GetGameObjectPtr()->SetLayer(7);
    // Changing the layer of a live wheel must update its ray filter at once; no step runs in
    // between.
    EXPECT_EQ(7u, VehicleOf(body).mWheelsSimData.getSceneQueryFilterData(0).word0);
    // The collider's pointer is split over these two words. They are tested together, because one
    // half of a valid pointer may be zero.
    EXPECT_NE(0u, VehicleOf(body).mWheelsSimData.getSceneQueryFilterData(0).word1 | VehicleOf(body).mWheelsSimData.getSceneQueryFilterData(0).word3);

    // Out of the vehicle (disabled): the pose is left as it was, a motor torque is lost.
    wheel.SetEnabled(false);
    EXPECT_FALSE(wheel.IsLive());
    // Recognisable values that differ from zero and identity, so an overwrite by GetWorldPose
    // would show.
    Vector3f position(1.0f, 2.0f, 3.0f);
    Quaternionf rotation(0.0f, 1.0f, 0.0f, 0.0f);
    wheel.GetWorldPose(position, rotation);
    EXPECT_EQ(Vector3f(1.0f, 2.0f, 3.0f), position);
    EXPECT_EQ(Quaternionf(0.0f, 1.0f, 0.0f, 0.0f), rotation);
    wheel.SetMotorTorque(300.0f);
    // Rejoining gives the wheel a slot with zero inputs: the 300 set while it was out was not kept
    // for later.
    wheel.SetEnabled(true);
    ASSERT_TRUE(wheel.IsLive());
    EXPECT_EQ(0.0f, wheel.GetMotorTorque());
    EXPECT_EQ(0.0f, wheel.GetSteerAngle());
}
