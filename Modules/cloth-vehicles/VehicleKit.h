#pragma once

// The vehicle layer over the physics world: vehicles without engine or gearbox whose
// wheels take drive torque, brake torque and steer angle one by one. Each wheel slot
// keeps suspension, wheel, tire and geometry data that can be written and read back;
// one batch of suspension rays (with a pre-filter) finds the ground, and the update
// integrates a spring and damper per wheel against it, asks the tire callback for the
// tire forces, spins the wheels and pushes the forces onto the body's actor. Offsets
// are relative to the body's centre of mass, in the actor's frame. Main thread only.

#include "Modules/physics/world/PhysicsWorld.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"

#include <cstdint>
#include <vector>

// The four words of query filter data: word 0 the layer (low byte), words 1 and 3 the
// owning collider's address (low and high half), the upper half of word 2 a vehicle tag.
struct PxFilterData
{
    uint32_t word0 = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    uint32_t word3 = 0;
    bool operator==(const PxFilterData&) const = default;
};

// A shape's query filter data as the world keeps it.
PxFilterData GetShapeQueryFilterData(const physics::Shape& shape);

struct PxVehicleSuspensionData
{
    float springStrength = 0.0f;
    float springDamperRate = 0.0f;
    float maxCompression = 0.3f;
    float maxDroop = 0.1f;
    float sprungMass = 0.0f;
    float camberAtRest = 0.0f;
    float camberAtMaxCompression = 0.0f;
    float camberAtMaxDroop = 0.0f;
};

struct PxVehicleWheelData
{
    float radius = 0.0f;
    float width = 0.0f;
    float mass = 20.0f;
    float moi = 0.0f;
    float dampingRate = 0.25f;
    float maxBrakeTorque = 1500.0f;
    float maxHandBrakeTorque = 0.0f;
    float maxSteer = 0.0f;
    float toeAngle = 0.0f;
};

struct PxVehicleTireData
{
    float latStiffX = 2.0f;
    float latStiffY = 17.90493f;
    float longitudinalStiffnessPerUnitGravity = 1000.0f;
    float camberStiffnessPerUnitGravity = 5.7295775f;
    float frictionVsSlipGraph[3][2] = {{0.0f, 1.0f}, {0.1f, 1.0f}, {1.0f, 1.0f}};
    uint32_t type = 0;
};

constexpr uint32_t kMaxWheelsPerVehicle = 20;

// What a tire callback gets and gives (the units of the vehicle update).
struct PxTireForceInput
{
    const void* shaderData = nullptr;
    float friction = 1.0f;
    float longSlip = 0.0f;
    float latSlip = 0.0f;
    float camber = 0.0f;
    float wheelOmega = 0.0f;
    float wheelRadius = 0.0f;
    float recipWheelRadius = 0.0f;
    float restTireLoad = 0.0f;
    float normalisedTireLoad = 0.0f;
    float tireLoad = 0.0f;
    float gravity = 9.81f;
    float recipGravity = 1.0f / 9.81f;
};
struct PxTireForceOutput
{
    float wheelTorque = 0.0f;
    float tireLongForceMag = 0.0f;
    float tireLatForceMag = 0.0f;
    float tireAlignMoment = 0.0f;
};
typedef void (*PxVehicleComputeTireForce)(const PxTireForceInput& in, PxTireForceOutput& out);

// Per-slot data of a vehicle's wheels; every slot starts disabled.
class PxVehicleWheelsSimData
{
public:
    explicit PxVehicleWheelsSimData(uint32_t slots = 0) : m_Slots(slots) {}
    uint32_t getNbWheels() const { return m_Slots; }
    void enableWheel(uint32_t slot) { m_Slot[slot].disabled = false; }
    void disableWheel(uint32_t slot) { m_Slot[slot].disabled = true; }
    bool getIsWheelDisabled(uint32_t slot) const { return m_Slot[slot].disabled; }
    // Copies one slot of another vehicle's data into one of these.
    void copy(const PxVehicleWheelsSimData& source, uint32_t sourceSlot, uint32_t targetSlot) { m_Slot[targetSlot] = source.m_Slot[sourceSlot]; }
    void setSuspensionData(uint32_t slot, const PxVehicleSuspensionData& data) { m_Slot[slot].suspension = data; }
    const PxVehicleSuspensionData& getSuspensionData(uint32_t slot) const { return m_Slot[slot].suspension; }
    void setWheelData(uint32_t slot, const PxVehicleWheelData& data) { m_Slot[slot].wheel = data; }
    const PxVehicleWheelData& getWheelData(uint32_t slot) const { return m_Slot[slot].wheel; }
    void setTireData(uint32_t slot, const PxVehicleTireData& data) { m_Slot[slot].tire = data; }
    const PxVehicleTireData& getTireData(uint32_t slot) const { return m_Slot[slot].tire; }
    void setSuspTravelDirection(uint32_t slot, const Vector3f& direction) { m_Slot[slot].travel = direction; }
    const Vector3f& getSuspTravelDirection(uint32_t slot) const { return m_Slot[slot].travel; }
    void setSuspForceAppPointOffset(uint32_t slot, const Vector3f& offset) { m_Slot[slot].suspForcePoint = offset; }
    const Vector3f& getSuspForceAppPointOffset(uint32_t slot) const { return m_Slot[slot].suspForcePoint; }
    void setTireForceAppPointOffset(uint32_t slot, const Vector3f& offset) { m_Slot[slot].tireForcePoint = offset; }
    const Vector3f& getTireForceAppPointOffset(uint32_t slot) const { return m_Slot[slot].tireForcePoint; }
    void setWheelCentreOffset(uint32_t slot, const Vector3f& offset) { m_Slot[slot].centre = offset; }
    const Vector3f& getWheelCentreOffset(uint32_t slot) const { return m_Slot[slot].centre; }
    void setWheelShapeMapping(uint32_t slot, int32_t shape) { m_Slot[slot].shapeMapping = shape; }
    int32_t getWheelShapeMapping(uint32_t slot) const { return m_Slot[slot].shapeMapping; }
    void setSceneQueryFilterData(uint32_t slot, const PxFilterData& data) { m_Slot[slot].queryFilter = data; }
    const PxFilterData& getSceneQueryFilterData(uint32_t slot) const { return m_Slot[slot].queryFilter; }
    void setTireLoadFilterData(const PxFilterData& data) { m_TireLoadFilter = data; }
    const PxFilterData& getTireLoadFilterData() const { return m_TireLoadFilter; }
    // Substeps per update: stepsBelow under the forward speed threshold, stepsAbove from it.
    void setSubStepCount(float threshold, uint32_t stepsBelow, uint32_t stepsAbove)
    {
        m_SubStepThreshold = threshold, m_StepsBelow = stepsBelow, m_StepsAbove = stepsAbove;
    }
    float getSubStepThreshold() const { return m_SubStepThreshold; }
    uint32_t getSubStepsBelow() const { return m_StepsBelow; }
    uint32_t getSubStepsAbove() const { return m_StepsAbove; }
    void setMinLongSlipDenominator(float value) { m_MinLongSlipDenominator = value; }
    float getMinLongSlipDenominator() const { return m_MinLongSlipDenominator; }

private:
    struct Slot
    {
        bool disabled = true;
        PxVehicleSuspensionData suspension;
        PxVehicleWheelData wheel;
        PxVehicleTireData tire;
        Vector3f travel = Vector3f(0.0f, -1.0f, 0.0f);
        Vector3f suspForcePoint;
        Vector3f tireForcePoint;
        Vector3f centre;
        int32_t shapeMapping = -1;
        PxFilterData queryFilter;
    };
    uint32_t m_Slots = 0;
    Slot m_Slot[kMaxWheelsPerVehicle];
    PxFilterData m_TireLoadFilter;
    float m_SubStepThreshold = 5.0f;
    uint32_t m_StepsBelow = 3;
    uint32_t m_StepsAbove = 1;
    float m_MinLongSlipDenominator = 4.0f;
};

// Per-slot state of a vehicle's wheels.
class PxVehicleWheelsDynData
{
public:
    void setUserData(uint32_t slot, void* data) { m_Slot[slot].userData = data; }
    void* getUserData(uint32_t slot) const { return m_Slot[slot].userData; }
    void setWheelRotationSpeed(uint32_t slot, float speed) { m_Slot[slot].speed = speed; }
    float getWheelRotationSpeed(uint32_t slot) const { return m_Slot[slot].speed; }
    void setWheelRotationAngle(uint32_t slot, float angle) { m_Slot[slot].angle = angle; }
    float getWheelRotationAngle(uint32_t slot) const { return m_Slot[slot].angle; }
    void setTireForceShaderData(uint32_t slot, const void* data) { m_Slot[slot].shaderData = data; }
    const void* getTireForceShaderData(uint32_t slot) const { return m_Slot[slot].shaderData; }
    void setTireForceShaderFunction(PxVehicleComputeTireForce function) { m_Function = function; }
    PxVehicleComputeTireForce getTireForceShaderFunction() const { return m_Function; }
    // The suspension's compression at the end of the last update (for its damping).
    float& jounce(uint32_t slot) { return m_Slot[slot].jounce; }
    void resetSlot(uint32_t slot) { m_Slot[slot].speed = m_Slot[slot].angle = m_Slot[slot].jounce = 0.0f; }

private:
    struct Slot
    {
        void* userData = nullptr;
        float speed = 0.0f;
        float angle = 0.0f;
        float jounce = 0.0f;
        const void* shaderData = nullptr;
    };
    Slot m_Slot[kMaxWheelsPerVehicle];
    PxVehicleComputeTireForce m_Function = nullptr;
};

// One wheel's state after an update.
struct PxWheelQueryResult
{
    physics::ShapeId tireContactShape = physics::kInvalidId;
    physics::ActorId tireContactActor = physics::kInvalidId;
    Vector3f tireContactPoint;
    Vector3f tireContactNormal;
    Vector3f tireLongitudinalDir;
    Vector3f tireLateralDir;
    float suspJounce = 0.0f;
    float suspSpringForce = 0.0f;
    float longitudinalSlip = 0.0f;
    float lateralSlip = 0.0f;
    float steerAngle = 0.0f;
    bool isInAir = true;
    uint32_t tireSurfaceType = 0xffffffffu;
    physics::Pose localPose;
};

// A vehicle's wheel results: the body's array and its slot count.
struct PxVehicleWheelQueryResult
{
    PxWheelQueryResult* wheelQueryResults = nullptr;
    uint32_t nbWheelQueryResults = 0;
};

// One suspension ray's answer.
struct PxRaycastQueryResult
{
    bool hasBlock = false;
    physics::Hit block;
};

// The batch pre-filter: the ray's filter data and the candidate shape's; 0 no hit, 2 a
// blocking hit.
typedef uint32_t (*PxBatchQueryPreFilterShader)(PxFilterData queryFilterData, PxFilterData objectFilterData, const void* constantBlock,
    uint32_t constantBlockSize, uint32_t& hitFlags);

// The suspension rays of all vehicles, cast against one world through the pre-filter.
struct PxBatchQuery
{
    physics::World* world = nullptr;
    PxRaycastQueryResult* results = nullptr;
    uint32_t capacity = 0;
    PxBatchQueryPreFilterShader preFilter = nullptr;
    void release() { delete this; }
};
PxBatchQuery* CreateBatchQuery(physics::World& world, PxRaycastQueryResult* results, uint32_t capacity, PxBatchQueryPreFilterShader preFilter);

// The vehicle layer's process-wide state: opened once before vehicles are made, closed
// when the last user shuts down. Opening an open layer or closing a closed one does
// nothing.
void PxInitVehicleSDK();
void PxCloseVehicleSDK();
bool PxIsVehicleSDKOpen();

// The type a drivable surface has in the friction table.
struct PxVehicleDrivableSurfaceType
{
    uint32_t mType = 0;
};

// The surface-to-tire friction table the vehicle update takes: a friction factor per
// (surface type, tire type), 1 until set, and the drivable surfaces' materials with
// their types. Our tire model ignores surface friction, so the update only carries it.
class PxVehicleDrivableSurfaceToTireFrictionPairs
{
public:
    static PxVehicleDrivableSurfaceToTireFrictionPairs* allocate(uint32_t maxTireTypes, uint32_t maxSurfaceTypes);
    // Takes nbSurfaceTypes materials and their types; counts above the allocated ones
    // are cut to them.
    void setup(uint32_t nbTireTypes, uint32_t nbSurfaceTypes, const void* const* drivableSurfaceMaterials,
        const PxVehicleDrivableSurfaceType* drivableSurfaceTypes);
    void release() { delete this; }

    uint32_t getNbTireTypes() const { return m_TireTypes; }
    uint32_t getNbSurfaceTypes() const { return m_SurfaceTypes; }
    const void* getMaterial(uint32_t surface) const { return surface < m_SurfaceTypes ? m_Materials[surface] : nullptr; }
    uint32_t getSurfaceType(uint32_t surface) const { return surface < m_SurfaceTypes ? m_Types[surface].mType : 0u; }
    void setTypePairFriction(uint32_t surfaceType, uint32_t tireType, float friction);
    float getTypePairFriction(uint32_t surfaceType, uint32_t tireType) const;

private:
    PxVehicleDrivableSurfaceToTireFrictionPairs(uint32_t maxTireTypes, uint32_t maxSurfaceTypes);
    uint32_t m_MaxTireTypes;
    uint32_t m_MaxSurfaceTypes;
    uint32_t m_TireTypes = 0;
    uint32_t m_SurfaceTypes = 0;
    std::vector<float> m_Friction;
    std::vector<const void*> m_Materials;
    std::vector<PxVehicleDrivableSurfaceType> m_Types;
};

class PxVehicleNoDrive
{
public:
    // A vehicle of the given slot count (at most 20), all slots disabled.
    static PxVehicleNoDrive* allocate(uint32_t slots);
    // Binds the vehicle to a dynamic actor of the world with the given wheel data.
    void setup(physics::World& world, physics::ActorId actor, const PxVehicleWheelsSimData& data);
    // Wheels still, suspensions at rest, inputs cleared.
    void setToRestState();
    void release() { delete this; }

    void setDriveTorque(uint32_t slot, float torque) { m_Drive[slot] = torque; }
    float getDriveTorque(uint32_t slot) const { return m_Drive[slot]; }
    void setBrakeTorque(uint32_t slot, float torque) { m_Brake[slot] = torque; }
    float getBrakeTorque(uint32_t slot) const { return m_Brake[slot]; }
    void setSteerAngle(uint32_t slot, float radians) { m_Steer[slot] = radians; }
    float getSteerAngle(uint32_t slot) const { return m_Steer[slot]; }

    PxVehicleWheelsSimData mWheelsSimData;
    PxVehicleWheelsDynData mWheelsDynData;
    physics::World* mWorld = nullptr;
    physics::ActorId mActor = physics::kInvalidId;
    // This update's rays: the batch's results from this vehicle's first slot.
    const PxRaycastQueryResult* mRaycastResults = nullptr;

private:
    explicit PxVehicleNoDrive(uint32_t slots) : mWheelsSimData(slots) {}
    float m_Drive[kMaxWheelsPerVehicle] = {};
    float m_Brake[kMaxWheelsPerVehicle] = {};
    float m_Steer[kMaxWheelsPerVehicle] = {};
};

// Shares total mass out over wheels at the given offsets from the centre of mass
// (gravity along axis gravityAxis) so that the sprung masses balance about it: equal
// for a symmetric layout. The masses may come out negative for wheels all on one side.
void PxVehicleComputeSprungMasses(uint32_t count, const Vector3f* offsets, const Vector3f& centerOfMass, float totalMass, uint32_t gravityAxis,
    float* masses);
// Casts each enabled wheel's ray from the top of its travel down through its reach;
// every vehicle takes its slot count rounded up to 4 of the results. Wheels past
// capacity find no ground.
void PxVehicleSuspensionRaycasts(PxBatchQuery* batch, uint32_t vehicleCount, PxVehicleNoDrive* const* vehicles, uint32_t capacity,
    PxRaycastQueryResult* results);
// One update of every vehicle by dt with the rays of the last batch.
void PxVehicleUpdates(float dt, const Vector3f& gravity, const PxVehicleDrivableSurfaceToTireFrictionPairs* frictionPairs, uint32_t vehicleCount,
    PxVehicleNoDrive* const* vehicles, PxVehicleWheelQueryResult* results);
