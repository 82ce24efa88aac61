/*
 * Simulates wheeled vehicles without a drivetrain on top of the physics world. A step has two
 * passes over the same vehicles: the suspension raycasts store each wheel's nearest accepted hit
 * and point the vehicle at its block of results, then the update turns those hits into suspension
 * and tire forces, wheel spin and wheel poses. Both passes build the wheel ray with the same
 * helper, so hit distances and suspension travel share one origin. The sprung-mass solver is a
 * setup aid that splits a vehicle's mass over its wheels, and the friction table is a separate
 * store of tire and surface pairs.
 */
#include "Modules/cloth-vehicles/VehicleKit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

PxFilterData GetShapeQueryFilterData(const physics::Shape& shape)
{
    // Widened to 64 bits before the split, because shifting a 32-bit pointer value by 32 would be
    // undefined. An owner at 0x00007f1234567890 gives word1 0x34567890 and word3 0x00007f12, so a
    // filter can compare owners by these two words.
    const uint64_t owner = uint64_t(reinterpret_cast<uintptr_t>(shape.desc.owner));
    PxFilterData data;
    data.word0 = uint32_t(shape.desc.layer) & 0xffu;
    data.word1 = uint32_t(owner & 0xffffffffu);
    data.word2 = shape.desc.queryFilterWord2;
    data.word3 = uint32_t(owner >> 32);
    return data;
}

PxBatchQuery* CreateBatchQuery(physics::World& world, PxRaycastQueryResult* results, uint32_t capacity, PxBatchQueryPreFilterShader preFilter)
{
    // The caller owns the returned query, which only points at the world and the results array, so
    // both must outlive its use.
    PxBatchQuery* batch = new PxBatchQuery();
    batch->world = &world;
    batch->results = results;
    batch->capacity = capacity;
    batch->preFilter = preFilter;
    return batch;
}

namespace
{
bool s_VehicleSDKOpen = false;
} // namespace

void PxInitVehicleSDK()
{
    // A plain flag, not a count: one close ends any number of inits. No other function here tests
    // it apart from the getter.
    s_VehicleSDKOpen = true;
}

void PxCloseVehicleSDK()
{
    s_VehicleSDKOpen = false;
}

bool PxIsVehicleSDKOpen()
{
    return s_VehicleSDKOpen;
}

// The friction table is allocated once at its largest size, one row of maxTireTypes values per
// surface type, and every pair starts at 1.
PxVehicleDrivableSurfaceToTireFrictionPairs::PxVehicleDrivableSurfaceToTireFrictionPairs(uint32_t maxTireTypes, uint32_t maxSurfaceTypes)
    : m_MaxTireTypes(maxTireTypes)
    , m_MaxSurfaceTypes(maxSurfaceTypes)
    , m_Friction(size_t(maxTireTypes) * maxSurfaceTypes, 1.0f)
    , m_Materials(maxSurfaceTypes, nullptr)
    , m_Types(maxSurfaceTypes)
{
}

PxVehicleDrivableSurfaceToTireFrictionPairs* PxVehicleDrivableSurfaceToTireFrictionPairs::allocate(uint32_t maxTireTypes, uint32_t maxSurfaceTypes)
{
    return new PxVehicleDrivableSurfaceToTireFrictionPairs(maxTireTypes, maxSurfaceTypes);
}

void PxVehicleDrivableSurfaceToTireFrictionPairs::setup(uint32_t nbTireTypes, uint32_t nbSurfaceTypes, const void* const* drivableSurfaceMaterials,
    const PxVehicleDrivableSurfaceType* drivableSurfaceTypes)
{
    m_TireTypes = std::min(nbTireTypes, m_MaxTireTypes);
    m_SurfaceTypes = std::min(nbSurfaceTypes, m_MaxSurfaceTypes);
    // Each setup puts the whole table back to 1, so pair frictions have to be set after it. Counts
    // above the allocated maxima are cut, and the surfaces past the cut are ignored.
    std::fill(m_Friction.begin(), m_Friction.end(), 1.0f);
    for (uint32_t i = 0; i < m_SurfaceTypes; ++i)
    {
        m_Materials[i] = drivableSurfaceMaterials != nullptr ? drivableSurfaceMaterials[i] : nullptr;
        m_Types[i] = drivableSurfaceTypes != nullptr ? drivableSurfaceTypes[i] : PxVehicleDrivableSurfaceType();
    }
}

void PxVehicleDrivableSurfaceToTireFrictionPairs::setTypePairFriction(uint32_t surfaceType, uint32_t tireType, float friction)
{
    // The row stride is the allocated maximum, not the count in use, so setup can change the
    // counts without moving entries: with 4 tire types at most, surface 2 and tire 1 land at 2 * 4
    // + 1 = 9. Pairs out of range are dropped.
    if (surfaceType < m_SurfaceTypes && tireType < m_TireTypes)
        m_Friction[size_t(surfaceType) * m_MaxTireTypes + tireType] = friction;
}

float PxVehicleDrivableSurfaceToTireFrictionPairs::getTypePairFriction(uint32_t surfaceType, uint32_t tireType) const
{
    // A pair out of range reads as 0, unlike a pair in range that was never set, which reads as 1.
    return surfaceType < m_SurfaceTypes && tireType < m_TireTypes ? m_Friction[size_t(surfaceType) * m_MaxTireTypes + tireType] : 0.0f;
}

PxVehicleNoDrive* PxVehicleNoDrive::allocate(uint32_t slots)
{
    return new PxVehicleNoDrive(std::min(slots, kMaxWheelsPerVehicle));
}

void PxVehicleNoDrive::setup(physics::World& world, physics::ActorId actor, const PxVehicleWheelsSimData& data)
{
    mWorld = &world;
    mActor = actor;
    mWheelsSimData = data;
    setToRestState();
}

void PxVehicleNoDrive::setToRestState()
{
    // Clears all slots, not just those in use, so no torque or steer angle survives into a setup
    // with more wheels.
    for (uint32_t slot = 0; slot < kMaxWheelsPerVehicle; ++slot)
    {
        mWheelsDynData.resetSlot(slot);
        m_Drive[slot] = m_Brake[slot] = m_Steer[slot] = 0.0f;
    }
    // Without results the update treats every enabled wheel as in the air until the next raycast
    // pass.
    mRaycastResults = nullptr;
}

namespace
{
float Determinant3(const float m[3][3])
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The rows of the balance: 1 (the masses add up), then the lever arms across gravity.
// The least-norm masses that meet them: m = Aᵀ (A Aᵀ)⁻¹ b.
bool SolveBalance(uint32_t rows, const std::vector<float>* a, uint32_t count, float totalMass, float* masses)
{
    // g is A Aᵀ. The right-hand side b is (totalMass, 0, 0), since the lever arms must balance to
    // zero, so only the first column of the inverse is needed. On false the masses are not written
    // and the caller can retry with fewer rows.
    float g[3][3] = {};
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < rows; ++c)
            for (uint32_t i = 0; i < count; ++i)
                g[r][c] += a[r][i] * a[c][i];
    float lambda[3] = {};
    if (rows == 1)
    {
        // Row 0 is all ones, so g[0][0] is the wheel count and every wheel gets an equal share:
        // 1200 over 4 wheels gives 300 each. The count must not be 0.
        lambda[0] = totalMass / g[0][0];
    }
    else if (rows == 2)
    {
        const float det = g[0][0] * g[1][1] - g[0][1] * g[1][0];
        // A determinant near zero means the rows depend on each other, as when all lever arms are
        // equal. The limit scales with the diagonal, so large vehicles are judged like small ones.
        if (std::fabs(det) < 1e-8f * std::max(1.0f, g[0][0] * g[1][1]))
            return false;
        // Two wheels at lever arms 1 and -2 under a mass of 900 give g = (2, -1; -1, 5) and det 9,
        // so lambda is (500, 100) and the masses are 600 and 300: they add up to 900 and 600 * 1
        // equals 300 * 2.
        lambda[0] = totalMass * g[1][1] / det;
        lambda[1] = -totalMass * g[1][0] / det;
    }
    else
    {
        const float det = Determinant3(g);
        if (std::fabs(det) < 1e-8f * std::max(1.0f, g[0][0] * g[1][1] * g[2][2]))
            return false;
        // First column of the inverse times totalMass.
        lambda[0] = totalMass * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) / det;
        lambda[1] = -totalMass * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) / det;
        lambda[2] = totalMass * (g[1][0] * g[2][1] - g[1][1] * g[2][0]) / det;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        masses[i] = 0.0f;
        for (uint32_t r = 0; r < rows; ++r)
            masses[i] += a[r][i] * lambda[r];
    }
    return true;
}
} // namespace

void PxVehicleComputeSprungMasses(uint32_t count, const Vector3f* offsets, const Vector3f& centerOfMass, float totalMass, uint32_t gravityAxis,
    float* masses)
{
    if (count == 0)
        return;
    // Picks the two axes across gravity: gravity along 0 gives 1 and 2, along 1 gives 0 and 2,
    // along 2 gives 0 and 1.
    const uint32_t axisA = gravityAxis == 0 ? 1 : 0;
    const uint32_t axisB = gravityAxis == 2 ? 1 : 2;
    std::vector<float> rows[3];
    rows[0].assign(count, 1.0f);
    for (uint32_t i = 0; i < count; ++i)
    {
        const Vector3f d = offsets[i] - centerOfMass;
        rows[1].push_back(d[int(axisA)]);
        rows[2].push_back(d[int(axisB)]);
    }
    if (count >= 3 && SolveBalance(3, rows, count, totalMass, masses))
        return;
    // The wheels stand on one line (or there are two): balance along the axis of the
    // larger spread, then with mass only.
    float spreadA = 0.0f, spreadB = 0.0f;
    // Spread is the largest distance from the first wheel, which is zero only when all wheels
    // share that coordinate.
    for (uint32_t i = 0; i < count; ++i)
        spreadA = std::max(spreadA, std::fabs(rows[1][i] - rows[1][0])), spreadB = std::max(spreadB, std::fabs(rows[2][i] - rows[2][0]));
    // The two-row solve reads rows 0 and 1 only, so the axis with the larger spread has to move
    // into row 1.
    if (spreadB > spreadA)
        rows[1].swap(rows[2]);
    if (count >= 2 && SolveBalance(2, rows, count, totalMass, masses))
        return;
    // Reached by a single wheel or wheels that coincide across gravity. The one-row solve cannot
    // fail for a count above 0, so masses are written on every path past the count check.
    SolveBalance(1, rows, count, totalMass, masses);
}

namespace
{
// Adds 3 and clears the two low bits: 4 stays 4, 5 becomes 8, 0 stays 0.
uint32_t RoundUp4(uint32_t n)
{
    return (n + 3u) & ~3u;
}

physics::Pose ActorPose(const physics::Body& body)
{
    return body.pose;
}

// The ray of one wheel: from the top of its travel along it, through the full travel
// and the radius.
struct WheelRay
{
    Vector3f origin;
    Vector3f direction;
    float length = 0.0f;
};

WheelRay MakeWheelRay(const PxVehicleNoDrive& vehicle, const physics::Body& body, uint32_t slot)
{
    const PxVehicleWheelsSimData& sim = vehicle.mWheelsSimData;
    const PxVehicleSuspensionData& suspension = sim.getSuspensionData(slot);
    const Vector3f travel = sim.getSuspTravelDirection(slot);
    // Wheel offsets are relative to the center of mass, so it is added to get into actor space.
    // The ray starts where the wheel center sits at full compression.
    const Vector3f top = body.centerOfMass + sim.getWheelCentreOffset(slot) - travel * suspension.maxCompression;
    const physics::Pose pose = ActorPose(body);
    WheelRay ray;
    ray.origin = physics::TransformPoint(pose, top);
    ray.direction = NormalizeSafe(RotateVectorByQuat(pose.rotation, travel), Vector3f(0.0f, -1.0f, 0.0f));
    // With compression 0.3, droop 0.1 and radius 0.35 the ray is 0.75 long, just enough for the
    // tire's lowest point at full droop.
    ray.length = std::max(suspension.maxCompression + suspension.maxDroop + sim.getWheelData(slot).radius, 0.0f);
    return ray;
}
} // namespace

void PxVehicleSuspensionRaycasts(PxBatchQuery* batch, uint32_t vehicleCount, PxVehicleNoDrive* const* vehicles, uint32_t capacity,
    PxRaycastQueryResult* results)
{
    if (batch == nullptr || batch->world == nullptr)
        return;
    const physics::World& world = *batch->world;
    // Every live wheel's ray first, then all of them through the world at once.
    std::vector<physics::World::BatchRay> rays;
    std::vector<uint32_t> rayResults;
    std::vector<PxFilterData> rayFilters;
    uint32_t base = 0;
    for (uint32_t v = 0; v < vehicleCount; ++v)
    {
        PxVehicleNoDrive& vehicle = *vehicles[v];
        const uint32_t slots = vehicle.mWheelsSimData.getNbWheels();
        // A vehicle whose block does not fit in the capacity gets no results at all rather than
        // some of its wheels, and later vehicles are still tried at their own offsets.
        vehicle.mRaycastResults = base + slots <= capacity ? results + base : nullptr;
        const physics::Body* body = world.GetBody(vehicle.mActor);
        for (uint32_t slot = 0; vehicle.mRaycastResults != nullptr && slot < slots; ++slot)
        {
            // Reset before the skip below, so a disabled wheel or a dead body shows no hit instead
            // of one from an earlier step.
            results[base + slot] = PxRaycastQueryResult();
            if (body == nullptr || !body->alive || vehicle.mWheelsSimData.getIsWheelDisabled(slot))
                continue;
            const WheelRay ray = MakeWheelRay(vehicle, *body, slot);
            rays.push_back({ray.origin, ray.direction, ray.length});
            rayResults.push_back(base + slot);
            rayFilters.push_back(vehicle.mWheelsSimData.getSceneQueryFilterData(slot));
        }
        // Blocks start at multiples of 4, so a vehicle with 6 wheels uses up 8 entries; capacity
        // has to allow for the padding between vehicles.
        base += RoundUp4(slots);
    }
    std::vector<physics::Hit> hits;
    std::vector<uint32_t> offsets;
    physics::QueryFilter filter;
    filter.triggerInteraction = 2; // the pre-filter decides about triggers
    world.RaycastAllBatch(rays.data(), rays.size(), filter, hits, offsets);
    // The hits of ray r lie between offsets[r] and offsets[r + 1]. Skipped wheels cast no ray, so
    // rayResults maps the ray back to its result entry.
    for (size_t r = 0; r < rays.size(); ++r)
    {
        PxRaycastQueryResult& result = results[rayResults[r]];
        const PxFilterData& query = rayFilters[r];
        for (uint32_t h = offsets[r]; h < offsets[r + 1]; ++h)
        {
            const physics::Hit& hit = hits[h];
            const physics::Shape* shape = world.GetShape(hit.shape);
            // Keeps the nearest accepted hit without relying on the order of the hits. Testing the
            // distance first spares the pre-filter hits that could not win anyway.
            if (shape == nullptr || (result.hasBlock && hit.distance >= result.block.distance))
                continue;
            uint32_t flags = 0;
            // Only a return of 2 keeps the hit. Without a pre-filter every shape counts, triggers
            // included.
            if (batch->preFilter != nullptr && batch->preFilter(query, GetShapeQueryFilterData(*shape), nullptr, 0, flags) != 2)
                continue;
            result.hasBlock = true;
            result.block = hit;
        }
    }
}

namespace
{
struct TireFrame
{
    Vector3f longitudinal;
    Vector3f lateral;
};

// Steer turns the forward axis from local +z towards +x. Forward is flattened onto the contact
// plane, so tire forces run along the ground; on level ground with no rotation, lateral comes out
// as +x. The fallbacks serve a forward axis parallel to the normal.
TireFrame MakeTireFrame(const Quaternionf& rotation, float steer, const Vector3f& normal)
{
    const Vector3f forwardLocal(std::sin(steer), 0.0f, std::cos(steer));
    const Vector3f forward = RotateVectorByQuat(rotation, forwardLocal);
    TireFrame frame;
    frame.longitudinal = NormalizeSafe(forward - normal * Dot(normal, forward), forward);
    frame.lateral = NormalizeSafe(Cross(normal, frame.longitudinal), RotateVectorByQuat(rotation, Vector3f(1.0f, 0.0f, 0.0f)));
    return frame;
}

// The wheel's spin after drive, tire, damping and brake torques over dt; a brake
// stops the wheel but never turns it backwards.
float SpinWheel(float omega, float torque, float brake, float damping, float inertia, float dt)
{
    // The inertia must be above 0. With no other torque, a brake of 300, inertia 1 and dt 0.02
    // take off up to 6 per call: a spin of 10 drops to 4, then to exactly 0.
    omega += (torque - damping * omega) * dt / inertia;
    const float stop = std::fabs(brake) * dt / inertia;
    if (std::fabs(omega) <= stop)
        return 0.0f;
    return omega - std::copysign(stop, omega);
}

void UpdateVehicle(float dt, const Vector3f& gravity, PxVehicleNoDrive& vehicle, const PxVehicleWheelQueryResult& query)
{
    physics::World* world = vehicle.mWorld;
    const physics::Body* body = world != nullptr ? world->GetBody(vehicle.mActor) : nullptr;
    if (body == nullptr || !body->alive || query.wheelQueryResults == nullptr)
        return;
    PxVehicleWheelsSimData& sim = vehicle.mWheelsSimData;
    PxVehicleWheelsDynData& dyn = vehicle.mWheelsDynData;
    const physics::Pose pose = ActorPose(*body);
    const bool dynamic = body->kind == physics::ActorKind::kDynamic;
    const float g = Magnitude(gravity);
    const Vector3f forwardAxis = RotateVectorByQuat(pose.rotation, Vector3f(0.0f, 0.0f, 1.0f));
    const float forwardSpeed = Dot(body->linearVelocity, forwardAxis);
    // Speed along the body's forward axis picks the substep count, at least 1 so that dt can be
    // divided. Only wheel spin and tire forces are substepped; the body's velocity and the contact
    // stay fixed meanwhile.
    const uint32_t substeps = std::max(1u, std::fabs(forwardSpeed) < sim.getSubStepThreshold() ? sim.getSubStepsBelow() : sim.getSubStepsAbove());
    const float subDt = dt / float(substeps);
    // A floor for the slip divisors, which would otherwise reach zero at standstill.
    const float minDenominator = std::max(sim.getMinLongSlipDenominator(), 1e-3f);
    const uint32_t slots = std::min(sim.getNbWheels(), query.nbWheelQueryResults);
    for (uint32_t slot = 0; slot < slots; ++slot)
    {
        PxWheelQueryResult& result = query.wheelQueryResults[slot];
        if (sim.getIsWheelDisabled(slot))
            continue;
        const PxVehicleSuspensionData& suspension = sim.getSuspensionData(slot);
        const PxVehicleWheelData& wheel = sim.getWheelData(slot);
        const Vector3f travel = sim.getSuspTravelDirection(slot);
        const float steer = vehicle.getSteerAngle(slot);
        const WheelRay ray = MakeWheelRay(vehicle, *body, slot);
        const PxRaycastQueryResult* hit = vehicle.mRaycastResults != nullptr ? &vehicle.mRaycastResults[slot] : nullptr;
        // How far the wheel center can move from full compression until the tire touches. No hit
        // gives FLT_MAX, which forces the in-air branch, so the ground branch can rely on a valid
        // hit.
        const float reach = hit != nullptr && hit->hasBlock ? hit->block.distance - wheel.radius : FLT_MAX;
        float omega = dyn.getWheelRotationSpeed(slot);
        const float inertia = std::max(wheel.moi, 1e-6f);
        result.steerAngle = steer;
        if (reach > suspension.maxCompression + suspension.maxDroop)
        {
            // In the air: the suspension hangs at full droop, the wheel spins freely.
            for (uint32_t s = 0; s < substeps; ++s)
                omega = SpinWheel(omega, vehicle.getDriveTorque(slot), vehicle.getBrakeTorque(slot), wheel.dampingRate, inertia, subDt);
            result.isInAir = true;
            result.tireContactShape = result.tireContactActor = physics::kInvalidId;
            result.suspJounce = -suspension.maxDroop;
            result.suspSpringForce = 0.0f;
            result.longitudinalSlip = result.lateralSlip = 0.0f;
            result.tireSurfaceType = 0xffffffffu;
        }
        else
        {
            // Jounce is positive in compression and negative in droop. With compression 0.3 and
            // radius 0.35, a hit at 0.5 gives reach 0.15 and jounce 0.15. Ground above the top of
            // the travel is held at full compression.
            const float jounce = std::clamp(suspension.maxCompression - reach, -suspension.maxDroop, suspension.maxCompression);
            const Vector3f contact = hit->block.point;
            const Vector3f normal = hit->block.normal;
            const Vector3f attach = physics::TransformPoint(pose, body->centerOfMass + sim.getSuspForceAppPointOffset(slot));
            // The suspension compresses as the body moves along the travel towards the ground.
            const float jounceSpeed = Dot(world->GetPointVelocity(vehicle.mActor, attach), ray.direction);
            // At jounce 0 and no speed the spring carries exactly the wheel's sprung mass, so that
            // is the rest position. The lower bound of 0 keeps the suspension from pulling the
            // body down.
            const float springForce =
                std::max(suspension.sprungMass * g + suspension.springStrength * jounce + suspension.springDamperRate * jounceSpeed, 0.0f);
            const TireFrame frame = MakeTireFrame(pose.rotation, steer, normal);
            const Vector3f velocity = world->GetPointVelocity(vehicle.mActor, contact);
            const float vLong = Dot(velocity, frame.longitudinal);
            const float vLat = Dot(velocity, frame.lateral);
            PxTireForceInput in;
            in.shaderData = dyn.getTireForceShaderData(slot);
            // The slip angle comes from velocities that stay fixed during the step, so it is
            // computed once, while the longitudinal slip follows the spin in each substep.
            in.latSlip = std::atan2(vLat, std::max(std::fabs(vLong), minDenominator));
            in.wheelRadius = wheel.radius;
            in.recipWheelRadius = wheel.radius > 0.0f ? 1.0f / wheel.radius : 0.0f;
            in.restTireLoad = suspension.sprungMass * g;
            in.tireLoad = springForce;
            in.normalisedTireLoad = in.restTireLoad > 0.0f ? springForce / in.restTireLoad : 0.0f;
            in.gravity = g;
            in.recipGravity = g > 0.0f ? 1.0f / g : 0.0f;
            float longForce = 0.0f, latForce = 0.0f;
            const PxVehicleComputeTireForce function = dyn.getTireForceShaderFunction();
            for (uint32_t s = 0; s < substeps; ++s)
            {
                in.wheelOmega = omega;
                // Positive when the tread outruns the ground: spin 20 at radius 0.35 is 7 against
                // a ground speed of 5, so the slip is 2 / 5 = 0.4.
                in.longSlip = (omega * wheel.radius - vLong) / std::max(std::fabs(vLong), minDenominator);
                PxTireForceOutput out;
                if (function != nullptr && in.shaderData != nullptr)
                    function(in, out);
                // One bad value discards the whole output, so a NaN from the tire function reaches
                // neither the body nor the wheel spin.
                if (!std::isfinite(out.tireLongForceMag) || !std::isfinite(out.tireLatForceMag) || !std::isfinite(out.wheelTorque))
                    out = PxTireForceOutput();
                omega = SpinWheel(omega, vehicle.getDriveTorque(slot) + out.wheelTorque, vehicle.getBrakeTorque(slot), wheel.dampingRate, inertia, subDt);
                // The force is applied once for the whole step, so the substeps add up to their
                // average.
                longForce += out.tireLongForceMag / float(substeps);
                latForce += out.tireLatForceMag / float(substeps);
                result.longitudinalSlip = in.longSlip;
            }
            // Actors of other kinds still get contacts, slip and wheel poses, but no forces.
            if (dynamic)
            {
                world->AddForceAtPosition(vehicle.mActor, -ray.direction * springForce, attach, physics::ForceMode::kForce);
                const Vector3f tirePoint = physics::TransformPoint(pose, body->centerOfMass + sim.getTireForceAppPointOffset(slot));
                world->AddForceAtPosition(vehicle.mActor, frame.longitudinal * longForce + frame.lateral * latForce, tirePoint, physics::ForceMode::kForce);
            }
            result.isInAir = false;
            result.tireContactShape = hit->block.shape;
            const physics::Shape* shape = world->GetShape(hit->block.shape);
            result.tireContactActor = shape != nullptr ? shape->actor : physics::kInvalidId;
            result.tireContactPoint = contact;
            result.tireContactNormal = normal;
            result.tireLongitudinalDir = frame.longitudinal;
            result.tireLateralDir = frame.lateral;
            result.suspJounce = jounce;
            result.suspSpringForce = springForce;
            result.lateralSlip = in.latSlip;
            result.tireSurfaceType = 0;
        }
        if (!std::isfinite(omega))
            omega = 0.0f;
        dyn.setWheelRotationSpeed(slot, omega);
        // Wrapped to within half a turn either way, so the angle keeps its precision on long
        // drives: 3.0 plus 0.5 becomes about -2.78.
        dyn.setWheelRotationAngle(slot, std::remainder(dyn.getWheelRotationAngle(slot) + omega * dt, 6.2831855f));
        dyn.jounce(slot) = result.suspJounce;
        const Quaternionf rotation = AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), steer) *
                                     AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), dyn.getWheelRotationAngle(slot));
        // Pose in actor space. Compression moves the wheel against the travel direction, and the
        // negative jounce of droop moves it along.
        result.localPose = {sim.getWheelCentreOffset(slot) - travel * result.suspJounce + body->centerOfMass, rotation};
    }
}
} // namespace

void PxVehicleUpdates(float dt, const Vector3f& gravity, const PxVehicleDrivableSurfaceToTireFrictionPairs*, uint32_t vehicleCount,
    PxVehicleNoDrive* const* vehicles, PxVehicleWheelQueryResult* results)
{
    // Written as a negated comparison so that NaN is rejected along with zero and negative steps;
    // the results then keep their earlier values.
    if (!(dt > 0.0f) || !std::isfinite(dt))
        return;
    for (uint32_t v = 0; v < vehicleCount; ++v)
        UpdateVehicle(dt, gravity, *vehicles[v], results[v]);
}
