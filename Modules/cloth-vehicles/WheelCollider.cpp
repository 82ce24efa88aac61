/*
 * Turns a component's wheel settings into one slot of a vehicle shared by the wheels of a
 * Rigidbody, and supplies that vehicle's tire force function. A wheel joining the manager looks
 * for a body, then takes a disabled slot or rebuilds the vehicle one slot larger. The body holds
 * the shared state: vehicle, registry index and per-slot query results. Property setters store a
 * value and push it to a live slot, while torques and steering exist only in the vehicle. Cleanup
 * gives the slot back, and the last wheel out releases the vehicle.
 */
#include "Modules/cloth-vehicles/WheelCollider.h"

#include "Modules/cloth-vehicles/VehicleKit.h"
#include "Modules/cloth-vehicles/VehicleRegistry.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/Rigidbody.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

TypeRecord WheelCollider::s_TypeRecord;

namespace
{
// Floor for sizes and masses, so that a zero radius, distance or mass still gives the kit a
// positive number.
constexpr float kMinScaled = 0.00001f;
constexpr float kPi = 3.14159265358979f;

WheelFrictionCurve DefaultForwardFriction()
{
    return {0.4f, 1.0f, 0.8f, 0.5f, 1.0f};
}

WheelFrictionCurve DefaultSidewaysFriction()
{
    return {0.2f, 1.0f, 0.5f, 0.75f, 1.0f};
}

physics::World* GetWorld()
{
    physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr();
    return manager != nullptr ? &manager->GetWorld() : nullptr;
}

const Transform* TransformOf(const Component& component)
{
    const GameObject* gameObject = component.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
}

// A fresh query result: in the air, no surface, the identity pose.
void ResetQueryResult(PxWheelQueryResult& result)
{
    new (&result) PxWheelQueryResult();
}

// The cast holds because the callback is registered on WheelCollider's own type record.
void OnLayersChangedHandler(Object* receiver, int32_t, MessageData&)
{
    static_cast<WheelCollider*>(receiver)->OnLayersChanged();
}
} // namespace

float EvaluateWheelFrictionCurve(const WheelFrictionCurve& curve, float x)
{
    const float es = curve.m_ExtremumSlip, ev = curve.m_ExtremumValue;
    const float as = curve.m_AsymptoteSlip, av = curve.m_AsymptoteValue;
    // Written as a negated comparison so that a NaN slip gives 0 as well as a negative one.
    if (!(x >= 0.0f))
        return 0.0f;
    // An extremum slip at or below 0 has no rising part: the curve eases from EV.
    if (es > 0.0f && x < es)
    {
        // The cubic has slope 0 at u = 1, so it meets the falling part without a kink. At u = 0.5
        // it gives 0.5 + 0.25 - 0.125 = 0.625 of the extremum value.
        const float u = x / es;
        return (u + u * u - u * u * u) * ev;
    }
    // An asymptote at or before the extremum leaves no falling part, and the return here also
    // keeps as - es from being zero or negative in the division below.
    if (!(as > es))
        return av;
    if (x < as)
    {
        const float u = (x - es) / (as - es);
        return ev + (av - ev) * (3.0f * u * u - 2.0f * u * u * u);
    }
    return av;
}

// Computes one wheel's tire forces from its slips and load: each curve is read on its own, then
// the pair is shrunk to fit the friction ellipse, and stiffness is applied last, outside that
// limit. With both curves at an extremum of 1, k is 2 and both forces are scaled by about 0.707,
// so a load of 1000 gives about 707 each way before stiffness.
void WheelTireForceFunction(const PxTireForceInput& in, PxTireForceOutput& out)
{
    // The shader data is the address of the wheel's m_ForwardFriction, read here as an array of
    // two. m_SidewaysFriction must therefore stay directly after it in the class.
    const WheelFrictionCurve* curves = static_cast<const WheelFrictionCurve*>(in.shaderData);
    const WheelFrictionCurve& forward = curves[0];
    const WheelFrictionCurve& sideways = curves[1];
    // The curve takes only a slip of 0 or more, so the sign is put back afterwards. The
    // longitudinal force follows the sign of its slip and the lateral force opposes its own.
    const float f = std::copysign(1.0f, in.longSlip) * EvaluateWheelFrictionCurve(forward, std::fabs(in.longSlip));
    const float s = -std::copysign(1.0f, in.latSlip) * EvaluateWheelFrictionCurve(sideways, std::fabs(in.latSlip));
    // The friction ellipse. A zero extremum value is an ellipse of no width: a force
    // along it makes k infinite and scales both forces to 0; 0/0 gives a NaN k, which
    // is not above 1 and scales nothing.
    const float fn = f / forward.m_ExtremumValue;
    const float sn = s / sideways.m_ExtremumValue;
    const float k = fn * fn + sn * sn;
    float longitudinal = in.tireLoad * f;
    float lateral = in.tireLoad * s;
    if (k > 1.0f)
    {
        const float scale = std::isinf(k) ? 0.0f : 1.0f / std::sqrt(k);
        longitudinal *= scale;
        lateral *= scale;
    }
    out.tireLongForceMag = longitudinal * forward.m_Stiffness;
    out.tireLatForceMag = lateral * sideways.m_Stiffness;
    // The ground's force on the tire acts back on the wheel with the radius as lever arm: a force
    // of 700 at radius 0.5 gives a torque of -350.
    out.wheelTorque = -out.tireLongForceMag * in.wheelRadius;
    out.tireAlignMoment = 0.0f;
}

// The spring starts at zero here, and Reset or loaded data gives it working values.
WheelCollider::WheelCollider(MemoryLabel label, CreationMode mode) : Collider(label, mode)
{
    m_SuspensionSpring = {0.0f, 0.0f, 0.0f};
    m_ForwardFriction = DefaultForwardFriction();
    m_SidewaysFriction = DefaultSidewaysFriction();
}

// The vehicle keeps this wheel's pointer as the slot's user data, so the slot must be given up
// before the object goes.
WheelCollider::~WheelCollider()
{
    Cleanup();
}

template<class TransferFunction>
void WheelCollider::Transfer(TransferFunction& transfer)
{
    // Of the collider's state only the enabled flag is stored, last.
    Component::Transfer(transfer);
    // The order and the names of these calls form the stored layout, so a changed order or name
    // changes how existing data is read.
    transfer.Transfer(m_Center, "m_Center", 0x200000);
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_SuspensionSpring, "m_SuspensionSpring");
    transfer.Transfer(m_SuspensionDistance, "m_SuspensionDistance");
    transfer.Transfer(m_ForceAppPointDistance, "m_ForceAppPointDistance");
    transfer.Transfer(m_Mass, "m_Mass");
    transfer.Transfer(m_WheelDampingRate, "m_WheelDampingRate");
    transfer.Transfer(m_ForwardFriction, "m_ForwardFriction");
    transfer.Transfer(m_SidewaysFriction, "m_SidewaysFriction");
    transfer.Transfer(m_Enabled, "m_Enabled", kHideInEditorMask | kEditorDisplaysCheckBoxMask);
    transfer.Align();
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(WheelCollider)

void WheelCollider::Reset()
{
    // Writes the members directly and pushes nothing to a vehicle. ResetWithContext gives the same
    // values through the setters, which do reach a live wheel.
    Collider::Reset();
    m_Center = Vector3f::zero;
    m_Radius = 0.5f;
    m_SuspensionSpring = {35000.0f, 4500.0f, 0.5f};
    m_SuspensionDistance = 0.3f;
    m_ForceAppPointDistance = 0.0f;
    m_Mass = 20.0f;
    m_WheelDampingRate = 0.25f;
    m_ForwardFriction = DefaultForwardFriction();
    m_SidewaysFriction = DefaultSidewaysFriction();
}

// Goes through the setters so that a wheel already driving takes the defaults in its slot and its
// body is woken. The values must be kept equal to those in Reset.
void WheelCollider::ResetWithContext()
{
    Collider::ResetWithContext();
    SetCenter(Vector3f::zero);
    SetRadius(0.5f);
    SetSuspensionSpring({35000.0f, 4500.0f, 0.5f});
    SetSuspensionDistance(0.3f);
    SetForceAppPointDistance(0.0f);
    SetMass(20.0f);
    SetWheelDampingRate(0.25f);
    SetForwardFriction(DefaultForwardFriction());
    SetSidewaysFriction(DefaultSidewaysFriction());
}

void WheelCollider::CheckConsistency()
{
    Collider::CheckConsistency();
    // A loaded NaN takes 0, the same rule as the setter's, so no NaN limit reaches the kit.
    m_SuspensionSpring.targetPosition = std::clamp(m_SuspensionSpring.targetPosition, 0.0f, 1.0f);
    // clamp hands a NaN back unchanged because both of its comparisons are false, so the NaN test
    // is still valid after it.
    if (std::isnan(m_SuspensionSpring.targetPosition))
        m_SuspensionSpring.targetPosition = 0.0f;
}

// A wheel without a slot needs no push here, because SetupWheel reads the members when it joins a
// vehicle.
void WheelCollider::Awake(int32_t mode)
{
    if (m_WheelIndex != -1)
    {
        // Loaded values reach the wheel's slot.
        SetCenter(m_Center);
        SetRadius(m_Radius);
        SetSuspensionSpring(m_SuspensionSpring);
        SetSuspensionDistance(m_SuspensionDistance);
        SetForceAppPointDistance(m_ForceAppPointDistance);
        SetMass(m_Mass);
        SetWheelDampingRate(m_WheelDampingRate);
        SetForwardFriction(m_ForwardFriction);
        SetSidewaysFriction(m_SidewaysFriction);
    }
    Collider::Awake(mode);
}

// A wheel that already has a slot keeps it, so a repeated call does not rebuild the vehicle.
void WheelCollider::AddToManager()
{
    if (m_WheelIndex == -1)
        Create(nullptr);
}

void WheelCollider::RemoveFromManager()
{
    Cleanup();
}

void WheelCollider::ReattachToBody()
{
    if (!IsAddedToManager())
        return;
    // A wheel whose attach failed keeps the body it tried, so it is tried again (and
    // warns again) only when the body it would join changes.
    if (FindVehicleBody(nullptr) != m_VehicleBody)
        Create(nullptr);
}

// Membership ------------------------------------------------------------------------
bool WheelCollider::IsLive() const
{
    return GetLiveVehicle() != nullptr;
}

// Returns the vehicle only while the wheel has a slot and its body has an actor. A non-null result
// therefore lets callers use m_VehicleBody and m_WheelIndex without testing them again.
PxVehicleNoDrive* WheelCollider::GetLiveVehicle() const
{
    if (m_WheelIndex == -1 || m_VehicleBody == nullptr || m_VehicleBody->GetActor() == physics::kInvalidId)
        return nullptr;
    return m_VehicleBody->m_Vehicle;
}

// A sleeping body is not simulated, so a new torque or setting would have no effect on it until
// something else woke it.
void WheelCollider::WakeVehicle() const
{
    if (physics::World* world = GetWorld(); world != nullptr && m_VehicleBody != nullptr)
        world->WakeUp(m_VehicleBody->GetActor());
}

// Looks on the wheel's own GameObject first and then up the parents, so the nearest body wins. The
// body in leaveOut is passed over and the search goes on above it; null leaves none out.
physics::Rigidbody* WheelCollider::FindVehicleBody(physics::Rigidbody* leaveOut) const
{
    const GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return nullptr;
    if (physics::Rigidbody* body = gameObject->QueryComponent<physics::Rigidbody>(); body != nullptr && body != leaveOut)
        return body;
    const Transform* transform = gameObject->GetTransformPtr();
    for (const Transform* parent = transform != nullptr ? transform->GetParent() : nullptr; parent != nullptr; parent = parent->GetParent())
        if (const GameObject* owner = parent->GetGameObjectPtr())
            if (physics::Rigidbody* body = owner->QueryComponent<physics::Rigidbody>(); body != nullptr && body != leaveOut)
                return body;
    return nullptr;
}

void WheelCollider::Create(physics::Rigidbody* leaveOut)
{
    // The old slot is given back before the search, so a wheel that finds no new body ends up in
    // no vehicle.
    if (m_WheelIndex != -1)
        Cleanup();
    if (FindVehicleBody(leaveOut) == nullptr)
    {
        LogMessage("WheelCollider requires an attached Rigidbody to function.", 0, "", __LINE__, 0x200, GetInstanceID());
        return;
    }
    AttachToVehicle(leaveOut);
}

// Joins the vehicle of the nearest body. A disabled slot is reused first, which leaves the other
// wheels' slots untouched; only a body with no vehicle or no free slot pays for a rebuild.
void WheelCollider::AttachToVehicle(physics::Rigidbody* leaveOut)
{
    physics::Rigidbody* body = FindVehicleBody(leaveOut);
    if (body == nullptr)
        return;
    body->EnsureActor();
    // Recorded before the actor is checked, so that a failed attach still remembers which body it
    // tried and ReattachToBody can compare against it.
    m_VehicleBody = body;
    m_Body = body;
    if (body->GetActor() == physics::kInvalidId)
    {
        LogMessage("Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?", 0, "", __LINE__, 0x1,
            GetInstanceID());
        return;
    }
    // The manager's lists carry the wheel for its Transform's changes.
    physics::GetPhysicsManager().AddCollider(this);
    if (PxVehicleNoDrive* vehicle = body->m_Vehicle; vehicle != nullptr && vehicle->mWheelsSimData.getNbWheels() > 0)
    {
        for (uint32_t slot = 0; slot < vehicle->mWheelsSimData.getNbWheels(); ++slot)
            if (vehicle->mWheelsSimData.getIsWheelDisabled(slot))
            {
                SetupWheel(*body, *vehicle, slot);
                // The slot has a new owner, so the registry has to tag this vehicle's shapes and
                // wheels again at its next update.
                VehicleRegistry::SetVehicleDirty(uint32_t(body->m_VehicleIndex));
                return;
            }
    }
    RebuildVehicle(*body);
}

// Replaces the body's vehicle with one that has a slot more, since the slot count is fixed when a
// vehicle is allocated. The existing wheels keep their slot numbers: with three wheels, slots 0 to
// 2 are copied and this wheel takes slot 3. Without an old vehicle n is 0 and only slot 0 is made.
void WheelCollider::RebuildVehicle(physics::Rigidbody& body)
{
    PxVehicleNoDrive* old = body.m_Vehicle;
    const int32_t oldIndex = body.m_VehicleIndex;
    const uint32_t n = old != nullptr ? old->mWheelsSimData.getNbWheels() : 0;
    if (n >= kMaxWheelsPerVehicle)
    {
        LogMessage("Could not create wheel collider.  Maximum number of wheels per actor is 20.", 0, "", __LINE__, 0x1, GetInstanceID());
        return;
    }
    physics::World* world = GetWorld();
    PxVehicleNoDrive* vehicle = PxVehicleNoDrive::allocate(n + 1);
    // The body's results grow by one slot (malloc: the body frees them).
    PxWheelQueryResult* results = static_cast<PxWheelQueryResult*>(std::malloc(sizeof(PxWheelQueryResult) * (n + 1)));
    // malloc leaves raw memory, so each result is constructed before the old ones are assigned
    // over the first n.
    for (uint32_t i = 0; i <= n; ++i)
        ResetQueryResult(results[i]);
    for (uint32_t i = 0; i < n && body.m_WheelQueryResults != nullptr; ++i)
        results[i] = body.m_WheelQueryResults[i];
    std::free(body.m_WheelQueryResults);
    body.m_WheelQueryResults = results;
    // The body must point at the new vehicle and index before SetupWheel runs, because the offsets
    // are written through m_Vehicle and the ray filter is built from m_VehicleIndex.
    body.m_Vehicle = vehicle;
    const uint32_t index = VehicleRegistry::AddVehicle(vehicle, n + 1, results);
    body.m_VehicleIndex = int32_t(index);
    m_WheelIndex = int32_t(n);

    PxVehicleWheelsSimData& sim = vehicle->mWheelsSimData;
    sim.setMinLongSlipDenominator(4.0f);
    if (old != nullptr)
        sim.setTireLoadFilterData(old->mWheelsSimData.getTireLoadFilterData());
    for (uint32_t i = 0; i < n; ++i)
    {
        sim.copy(old->mWheelsSimData, i, i);
        // Copied before SetupWheel, whose sprung mass pass reaches the other wheels through this
        // pointer to refresh their offsets.
        vehicle->mWheelsDynData.setUserData(i, old->mWheelsDynData.getUserData(i));
        PxFilterData data = old->mWheelsSimData.getSceneQueryFilterData(i);
        // The high half holds the vehicle index plus 1 and the low half is kept. Index 3 gives
        // 0x00040000 in the high half, and index 0 still gives a nonzero tag.
        data.word2 = (data.word2 & 0xffffu) | ((index + 1) << 16);
        sim.setSceneQueryFilterData(i, data);
    }
    SetupWheel(body, *vehicle, n);
    // setup gets a separate copy of the wheel data, so its input does not alias the vehicle's own
    // block.
    PxVehicleWheelsSimData data = sim;
    vehicle->setup(*world, body.GetActor(), data);
    for (uint32_t i = 0; i < n; ++i)
    {
        // Spin, angle and friction pointer are carried over after setup, so the wheels that were
        // already there keep rolling through the rebuild.
        vehicle->mWheelsDynData.setWheelRotationSpeed(i, old->mWheelsDynData.getWheelRotationSpeed(i));
        vehicle->mWheelsDynData.setWheelRotationAngle(i, old->mWheelsDynData.getWheelRotationAngle(i));
        vehicle->mWheelsDynData.setTireForceShaderData(i, old->mWheelsDynData.getTireForceShaderData(i));
    }
    vehicle->mWheelsDynData.setTireForceShaderData(n, &m_ForwardFriction);
    vehicle->mWheelsDynData.setTireForceShaderFunction(WheelTireForceFunction);
    if (old != nullptr)
    {
        // The new vehicle, appended last, moves into the old one's index.
        VehicleRegistry::RemoveVehicle(old, uint32_t(oldIndex));
        // Released last, since the loops above still read from the old vehicle and the registry
        // must drop it first.
        old->release();
    }
}

// Fills one slot from the component's members, for a new slot as well as a reused one. The body's
// m_Vehicle and m_VehicleIndex must already be set. The slot is enabled first because the sprung
// mass pass skips disabled ones.
void WheelCollider::SetupWheel(physics::Rigidbody& body, PxVehicleNoDrive& vehicle, uint32_t slot)
{
    PxVehicleWheelsSimData& sim = vehicle.mWheelsSimData;
    sim.enableWheel(slot);
    // This setting belongs to the whole vehicle, so a wheel that joins puts it back to 5 steps
    // below speed 5 and 1 step above. Values from ConfigureVehicleSubsteps have to be set again
    // after that.
    sim.setSubStepCount(5.0f, 5, 1);
    m_WheelIndex = int32_t(slot);
    m_VehicleBody = &body;
    m_Body = &body;
    const float t = m_SuspensionSpring.targetPosition;
    const float d = GetScaledSuspensionDistance();
    const float r = GetScaledRadius();
    PxVehicleSuspensionData suspension;
    suspension.springStrength = m_SuspensionSpring.spring;
    suspension.springDamperRate = m_SuspensionSpring.damper;
    // The target position splits the travel between the two directions. With a distance of 0.4 and
    // a target of 0.25, the wheel can rise 0.3 and drop 0.1 from its rest point.
    suspension.maxCompression = (1.0f - t) * d;
    suspension.maxDroop = t * d;
    // A provisional value; UpdateVehicleSprungMasses below replaces it with the wheel's share of
    // the body's mass.
    suspension.sprungMass = body.GetMass();
    sim.setSuspensionData(slot, suspension);
    PxVehicleWheelData wheel;
    wheel.radius = r;
    wheel.width = 0.1f;
    wheel.mass = std::max(m_Mass, kMinScaled);
    // Moment of inertia of a solid cylinder about its axle: a mass of 20 and a radius of 0.5 give
    // 2.5.
    wheel.moi = 0.5f * wheel.mass * r * r;
    wheel.dampingRate = m_WheelDampingRate;
    wheel.maxBrakeTorque = 1500.0f;
    sim.setWheelData(slot, wheel);
    sim.setTireData(slot, PxVehicleTireData());
    // Straight down in the body's space. It must be set before UpdateWheelOffsets, which reads it
    // back to place the wheel along the travel.
    sim.setSuspTravelDirection(slot, Vector3f(0.0f, -1.0f, 0.0f));
    UpdateWheelOffsets();
    vehicle.mWheelsDynData.setUserData(slot, this);
    // -1 tells the kit that no shape of the actor stands for this wheel, so there is none to pose.
    sim.setWheelShapeMapping(slot, -1);
    PxFilterData filter;
    const GameObject* gameObject = GetGameObjectPtr();
    filter.word0 = gameObject != nullptr ? gameObject->GetLayer() : 0;
    // The collider's pointer is split over two 32-bit words, with the layer in word0 and the
    // vehicle tag in word2.
    Collider::SplitPointerWords(this, filter.word1, filter.word3);
    filter.word2 = uint32_t(body.m_VehicleIndex + 1) << 16;
    sim.setSceneQueryFilterData(slot, filter);
    UpdateVehicleSprungMasses(vehicle, body.GetMass());
    vehicle.mWheelsDynData.setTireForceShaderData(slot, &m_ForwardFriction);
    // Kept on purpose: a reused slot starts still. The departed wheel's spin, angle and
    // jounce belong to that wheel, not to the one that takes its slot.
    vehicle.mWheelsDynData.resetSlot(slot);
}

void WheelCollider::UpdateWheelOffsets()
{
    if (m_WheelIndex == -1 || m_VehicleBody == nullptr || m_VehicleBody->m_Vehicle == nullptr)
        return;
    PxVehicleWheelsSimData& sim = m_VehicleBody->m_Vehicle->mWheelsSimData;
    const uint32_t slot = uint32_t(m_WheelIndex);
    const Transform* bodyTransform = TransformOf(*m_VehicleBody);
    const Transform* own = TransformOf(*this);
    if (bodyTransform == nullptr || own == nullptr)
        return;
    const Vector3f travel = sim.getSuspTravelDirection(slot);
    const Vector3f com = bodyTransform->GetLocalToWorldMatrixNoScale().MultiplyPoint3(m_VehicleBody->GetCenterOfMass());
    const Vector3f top = own->TransformPoint(m_Center);
    // The difference of two world points is a direction with length, so it is turned by the vector
    // transform; a point transform would add the body's translation.
    const Vector3f c = bodyTransform->GetWorldToLocalMatrixNoScale().MultiplyVector3(top - com);
    const float t = m_SuspensionSpring.targetPosition;
    const Vector3f centre = c + travel * ((1.0f - t) * GetScaledSuspensionDistance());
    const Vector3f force = centre + travel * (GetScaledRadius() - GetScaledForceAppPointDistance());
    sim.setWheelCentreOffset(slot, centre);
    sim.setTireForceAppPointOffset(slot, force);
    sim.setSuspForceAppPointOffset(slot, force);
}

// Shares the body's mass among the enabled wheels by where they stand around the centre of mass.
// It runs over the whole vehicle, because moving or adding one wheel changes the load on the
// others.
void UpdateVehicleSprungMasses(PxVehicleNoDrive& vehicle, float totalMass)
{
    PxVehicleWheelsSimData& sim = vehicle.mWheelsSimData;
    std::vector<uint32_t> slots;
    std::vector<Vector3f> offsets;
    for (uint32_t slot = 0; slot < sim.getNbWheels(); ++slot)
    {
        if (sim.getIsWheelDisabled(slot))
            continue;
        // Offsets are refreshed first because the shares are computed from them.
        if (WheelCollider* wheel = static_cast<WheelCollider*>(vehicle.mWheelsDynData.getUserData(slot)))
            wheel->UpdateWheelOffsets();
        // Slot numbers are kept beside the offsets because disabled slots leave gaps: with slot 1
        // free, masses[1] belongs to slot 2.
        slots.push_back(slot);
        offsets.push_back(sim.getWheelCentreOffset(slot));
    }
    if (slots.empty())
        return;
    std::vector<float> masses(slots.size());
    // The offsets are already relative to the centre of mass, so that point is passed as zero. The
    // 1 selects Y as the gravity axis.
    PxVehicleComputeSprungMasses(uint32_t(slots.size()), offsets.data(), Vector3f::zero, totalMass, 1, masses.data());
    // A centre of mass outside the wheels' footprint can only be balanced with a negative share.
    // The mass is then split evenly, so 1200 over four wheels gives 300 each.
    if (std::any_of(masses.begin(), masses.end(), [](float m) { return m < 0.0f; }))
        std::fill(masses.begin(), masses.end(), totalMass / float(slots.size()));
    for (size_t i = 0; i < slots.size(); ++i)
    {
        PxVehicleSuspensionData suspension = sim.getSuspensionData(slots[i]);
        suspension.sprungMass = std::max(masses[i], kMinScaled);
        sim.setSuspensionData(slots[i], suspension);
    }
}

// Takes the wheel out of its vehicle and out of the manager's lists. The slot is disabled rather
// than removed, so the other wheels keep their numbers and a later wheel can take it. Calling it
// again on a wheel without a slot only clears the body pointers.
void WheelCollider::Cleanup()
{
    if (m_WheelIndex == -1)
    {
        // Kept: a wheel that failed to attach still forgets the body it tried. A wheel
        // out of the manager is not told when that body goes, so the pointer would dangle.
        m_VehicleBody = nullptr;
        m_Body = nullptr;
        return;
    }
    if (m_VehicleBody != nullptr && m_VehicleBody->m_Vehicle != nullptr)
    {
        PxVehicleNoDrive* vehicle = m_VehicleBody->m_Vehicle;
        const uint32_t slot = uint32_t(m_WheelIndex);
        // Cleared so that the sprung mass pass and GetWheelCollider no longer reach this wheel
        // through the slot.
        vehicle->mWheelsDynData.setUserData(slot, nullptr);
        vehicle->mWheelsSimData.disableWheel(slot);
        vehicle->mWheelsSimData.setSceneQueryFilterData(slot, PxFilterData());
        // Kept on purpose: a freed slot drops its inputs, so the next wheel in it is not
        // driven, braked or steered by a script that set them on the wheel that left.
        vehicle->setDriveTorque(slot, 0.0f);
        vehicle->setBrakeTorque(slot, 0.0f);
        vehicle->setSteerAngle(slot, 0.0f);
        bool anyEnabled = false;
        for (uint32_t i = 0; i < vehicle->mWheelsSimData.getNbWheels(); ++i)
            anyEnabled = anyEnabled || !vehicle->mWheelsSimData.getIsWheelDisabled(i);
        if (!anyEnabled)
        {
            // The registry drops the vehicle before it is released, and the index is reset only
            // afterwards because the removal needs it. The query results stay with the body, which
            // frees them.
            VehicleRegistry::RemoveVehicle(vehicle, uint32_t(m_VehicleBody->m_VehicleIndex));
            vehicle->release();
            m_VehicleBody->m_VehicleIndex = -1;
            m_VehicleBody->m_Vehicle = nullptr;
        }
    }
    m_WheelIndex = -1;
    m_VehicleBody = nullptr;
    m_Body = nullptr;
    if (physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr())
        manager->RemoveCollider(this);
}

// Gives the wheel's pose in the body's space, and leaves both outputs untouched when there is no
// live vehicle or no results.
void WheelCollider::GetLocalWheelPose(Vector3f& position, Quaternionf& rotation) const
{
    PxVehicleNoDrive* vehicle = GetLiveVehicle();
    if (vehicle == nullptr || m_VehicleBody->m_WheelQueryResults == nullptr)
        return;
    const uint32_t slot = uint32_t(m_WheelIndex);
    const PxWheelQueryResult& result = m_VehicleBody->m_WheelQueryResults[slot];
    const PxVehicleWheelsSimData& sim = vehicle->mWheelsSimData;
    // Jounce counts upwards, against the travel direction: a centre at -0.15 with a jounce of 0.05
    // ends at -0.10. The centre of mass is added because the stored offset is relative to it.
    position = sim.getWheelCentreOffset(slot) - sim.getSuspTravelDirection(slot) * result.suspJounce + m_VehicleBody->GetCenterOfMass();
    // The right-hand factor acts first, so the wheel spins about its axle and the spinning wheel
    // is then steered about Y.
    rotation = AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), result.steerAngle) *
               AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), vehicle->mWheelsDynData.getWheelRotationAngle(slot));
}

void WheelCollider::PushSuspensionLimits(bool springToo)
{
    PxVehicleNoDrive* vehicle = GetLiveVehicle();
    if (vehicle == nullptr)
        return;
    const uint32_t slot = uint32_t(m_WheelIndex);
    // Reads the slot's data, changes part of it and writes it back, so the sprung mass computed
    // for the whole vehicle survives.
    PxVehicleSuspensionData suspension = vehicle->mWheelsSimData.getSuspensionData(slot);
    if (springToo)
    {
        suspension.springStrength = m_SuspensionSpring.spring;
        suspension.springDamperRate = m_SuspensionSpring.damper;
    }
    const float d = GetScaledSuspensionDistance();
    suspension.maxCompression = (1.0f - m_SuspensionSpring.targetPosition) * d;
    suspension.maxDroop = m_SuspensionSpring.targetPosition * d;
    vehicle->mWheelsSimData.setSuspensionData(slot, suspension);
}

// Moves only the force points. The wheel centre does not depend on the radius or the application
// distance, so the stored centre offset can be used as it is.
void WheelCollider::PushForcePoints()
{
    PxVehicleNoDrive* vehicle = GetLiveVehicle();
    if (vehicle == nullptr)
        return;
    const uint32_t slot = uint32_t(m_WheelIndex);
    PxVehicleWheelsSimData& sim = vehicle->mWheelsSimData;
    const Vector3f force = sim.getWheelCentreOffset(slot) + sim.getSuspTravelDirection(slot) * (GetScaledRadius() - GetScaledForceAppPointDistance());
    sim.setTireForceAppPointOffset(slot, force);
    sim.setSuspForceAppPointOffset(slot, force);
}

// Recomputes what depends on the wheel's place or scale: offsets, the mass shares of the whole
// vehicle, radius, inertia and travel limits. The limits can follow the mass shares because
// PushSuspensionLimits keeps the stored sprung mass.
void WheelCollider::PoseChanged()
{
    if (m_WheelIndex == -1 || m_VehicleBody == nullptr || m_VehicleBody->m_Vehicle == nullptr)
        return;
    PxVehicleNoDrive* vehicle = m_VehicleBody->m_Vehicle;
    const uint32_t slot = uint32_t(m_WheelIndex);
    UpdateWheelOffsets();
    UpdateVehicleSprungMasses(*vehicle, m_VehicleBody->GetMass());
    PxVehicleWheelData wheel = vehicle->mWheelsSimData.getWheelData(slot);
    wheel.radius = GetScaledRadius();
    wheel.moi = 0.5f * wheel.mass * wheel.radius * wheel.radius;
    vehicle->mWheelsSimData.setWheelData(slot, wheel);
    PushSuspensionLimits(false);
    WakeVehicle();
}

// Only word0 holds the layer; the pointer words and the vehicle tag in the other words must be
// kept.
void WheelCollider::OnLayersChanged()
{
    PxVehicleNoDrive* vehicle = GetLiveVehicle();
    if (vehicle == nullptr || GetGameObjectPtr() == nullptr)
        return;
    PxFilterData data = vehicle->mWheelsSimData.getSceneQueryFilterData(uint32_t(m_WheelIndex));
    data.word0 = GetGameObjectPtr()->GetLayer();
    vehicle->mWheelsSimData.setSceneQueryFilterData(uint32_t(m_WheelIndex), data);
}

// Derived sizes -----------------------------------------------------------------------
namespace
{
// Wheel sizes follow the Y scale alone, and a wheel without a Transform counts as unscaled.
float ScaleY(const WheelCollider& wheel)
{
    const Transform* transform = TransformOf(wheel);
    return transform != nullptr ? transform->GetLossyScale().y : 1.0f;
}
} // namespace

// A mirrored scale still gives a positive size: a radius of 0.5 at a Y scale of -2 gives 1. A zero
// radius or scale gives the floor of 0.00001.
float WheelCollider::GetScaledRadius() const
{
    return std::max(std::fabs(m_Radius * ScaleY(*this)), kMinScaled);
}

float WheelCollider::GetScaledSuspensionDistance() const
{
    return std::max(std::fabs(m_SuspensionDistance * ScaleY(*this)), kMinScaled);
}

// Has no floor and keeps the sign of the stored distance, so a negative distance puts the force
// point below the wheel's lowest point.
float WheelCollider::GetScaledForceAppPointDistance() const
{
    return m_ForceAppPointDistance * std::fabs(ScaleY(*this));
}

// Property setters: store, then push into a live wheel's slot and wake its body ------------
void WheelCollider::SetCenter(const Vector3f& center)
{
    // Refused when not finite: the wheel's offsets and ray would carry it into the kit.
    if (!IsFinite(center))
        return;
    m_Center = center;
    PoseChanged();
}

void WheelCollider::SetRadius(float radius)
{
    // The negated comparison catches NaN together with negative values, and isfinite catches
    // infinity. All of them store 0, which reaches the kit as the scaled floor.
    m_Radius = !(radius >= 0.0f) || !std::isfinite(radius) ? 0.0f : radius;
    PxVehicleNoDrive* vehicle = GetLiveVehicle();
    if (vehicle == nullptr)
        return;
    PushForcePoints();
    const uint32_t slot = uint32_t(m_WheelIndex);
    PxVehicleWheelData wheel = vehicle->mWheelsSimData.getWheelData(slot);
    wheel.radius = GetScaledRadius();
    // Inertia grows with the square of the radius, so it has to be rewritten with it: at a mass of
    // 20, going from 0.5 to 1 takes it from 2.5 to 10.
    wheel.moi = 0.5f * wheel.mass * wheel.radius * wheel.radius;
    vehicle->mWheelsSimData.setWheelData(slot, wheel);
    WakeVehicle();
}

void WheelCollider::SetSuspensionSpring(const physics::JointSpring& spring)
{
    m_SuspensionSpring = spring;
    float& t = m_SuspensionSpring.targetPosition;
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    if (GetLiveVehicle() == nullptr)
        return;
    // The target position and the distance set how far below m_Center the wheel rests, so the
    // offsets change along with the travel limits.
    UpdateWheelOffsets();
    PushSuspensionLimits(true);
    WakeVehicle();
}

void WheelCollider::SetSuspensionDistance(float distance)
{
    // NaN passes the first comparison as false and is caught by isfinite. Unlike
    // SetForceAppPointDistance, a bad value here is stored as 0 instead of being refused.
    m_SuspensionDistance = distance < 0.0f || !std::isfinite(distance) ? 0.0f : distance;
    if (GetLiveVehicle() == nullptr)
        return;
    UpdateWheelOffsets();
    PushSuspensionLimits(false);
    WakeVehicle();
}

void WheelCollider::SetForceAppPointDistance(float distance)
{
    // Refused when not finite: the force application points would carry it into the kit.
    if (!std::isfinite(distance))
        return;
    m_ForceAppPointDistance = distance;
    if (GetLiveVehicle() == nullptr)
        return;
    PushForcePoints();
    WakeVehicle();
}

void WheelCollider::SetMass(float mass)
{
    // NaN and +infinity are refused: they would reach the kit's wheel data as a NaN
    // moment of inertia. -infinity is below the floor and takes it.
    if (std::isnan(mass) || mass == std::numeric_limits<float>::infinity())
        return;
    m_Mass = std::max(mass, kMinScaled);
    PxVehicleNoDrive* vehicle = GetLiveVehicle();
    if (vehicle == nullptr)
        return;
    const uint32_t slot = uint32_t(m_WheelIndex);
    PxVehicleWheelData wheel = vehicle->mWheelsSimData.getWheelData(slot);
    wheel.mass = m_Mass;
    const float r = GetScaledRadius();
    // The inertia uses the scaled radius, as in SetupWheel, so both paths give the same value for
    // the same settings.
    wheel.moi = 0.5f * m_Mass * r * r;
    vehicle->mWheelsSimData.setWheelData(slot, wheel);
    WakeVehicle();
}

void WheelCollider::SetWheelDampingRate(float rate)
{
    // NaN and +infinity are refused: they would reach the kit's wheel data. -infinity is
    // below the floor and takes it.
    if (std::isnan(rate) || rate == std::numeric_limits<float>::infinity())
        return;
    // The floor means that a rate of 0 is stored and read back as 0.001.
    m_WheelDampingRate = std::max(rate, 0.001f);
    PxVehicleNoDrive* vehicle = GetLiveVehicle();
    if (vehicle == nullptr)
        return;
    PxVehicleWheelData wheel = vehicle->mWheelsSimData.getWheelData(uint32_t(m_WheelIndex));
    wheel.dampingRate = m_WheelDampingRate;
    vehicle->mWheelsSimData.setWheelData(uint32_t(m_WheelIndex), wheel);
    WakeVehicle();
}

// Nothing is copied to the vehicle: its shader data points at this member, so the next tire force
// reads the new curve and the body only has to be awake.
void WheelCollider::SetForwardFriction(const WheelFrictionCurve& curve)
{
    m_ForwardFriction = curve;
    if (GetLiveVehicle() != nullptr)
        WakeVehicle();
}

void WheelCollider::SetSidewaysFriction(const WheelFrictionCurve& curve)
{
    m_SidewaysFriction = curve;
    if (GetLiveVehicle() != nullptr)
        WakeVehicle();
}

// Drive inputs and queries ------------------------------------------------------------------
void WheelCollider::SetMotorTorque(float torque)
{
    if (PxVehicleNoDrive* vehicle = GetLiveVehicle())
    {
        vehicle->setDriveTorque(uint32_t(m_WheelIndex), torque);
        WakeVehicle();
    }
}

float WheelCollider::GetMotorTorque() const
{
    PxVehicleNoDrive* vehicle = GetLiveVehicle();
    return vehicle != nullptr ? vehicle->getDriveTorque(uint32_t(m_WheelIndex)) : 0.0f;
}

void WheelCollider::SetBrakeTorque(float torque)
{
    if (PxVehicleNoDrive* vehicle = GetLiveVehicle())
    {
        vehicle->setBrakeTorque(uint32_t(m_WheelIndex), torque);
        WakeVehicle();
    }
}

float WheelCollider::GetBrakeTorque() const
{
    PxVehicleNoDrive* vehicle = GetLiveVehicle();
    return vehicle != nullptr ? vehicle->getBrakeTorque(uint32_t(m_WheelIndex)) : 0.0f;
}

// Takes degrees and stores radians in the slot: 90 becomes about 1.571. Values beyond a full turn
// are clamped, so 400 reads back as 360, and a value that is not finite steers straight ahead.
void WheelCollider::SetSteerAngle(float degrees)
{
    PxVehicleNoDrive* vehicle = GetLiveVehicle();
    if (vehicle == nullptr)
        return;
    float angle = std::isfinite(degrees) ? std::clamp(degrees, -360.0f, 360.0f) : 0.0f;
    // Tiny angles become exactly 0, so rounding noise in the input does not leave the wheel
    // slightly turned.
    if (std::fabs(angle) < 0.00001f)
        angle = 0.0f;
    vehicle->setSteerAngle(uint32_t(m_WheelIndex), angle / 360.0f * 2.0f * kPi);
    WakeVehicle();
}

float WheelCollider::GetSteerAngle() const
{
    PxVehicleNoDrive* vehicle = GetLiveVehicle();
    return vehicle != nullptr ? vehicle->getSteerAngle(uint32_t(m_WheelIndex)) * 0.5f / kPi * 360.0f : 0.0f;
}

// Answers from the slot's stored query result, so it tells the state at the last vehicle update
// and not at the moment of the call.
bool WheelCollider::IsGrounded() const
{
    if (GetLiveVehicle() == nullptr || m_VehicleBody->m_WheelQueryResults == nullptr)
        return false;
    return !m_VehicleBody->m_WheelQueryResults[m_WheelIndex].isInAir;
}

bool WheelCollider::GetGroundHit(WheelGroundContact& hit) const
{
    if (GetLiveVehicle() == nullptr || m_VehicleBody->m_WheelQueryResults == nullptr)
        return false;
    const PxWheelQueryResult& result = m_VehicleBody->m_WheelQueryResults[m_WheelIndex];
    physics::World* world = GetWorld();
    // The result holds only a shape id, which is looked up again because the shape may have been
    // removed since the query. In that case the call returns false and hit stays as it was.
    const physics::Shape* shape = world != nullptr ? world->GetShape(result.tireContactShape) : nullptr;
    if (result.tireContactShape == physics::kInvalidId || shape == nullptr)
        return false;
    hit.point = result.tireContactPoint;
    hit.normal = result.tireContactNormal;
    hit.forwardDir = result.tireLongitudinalDir;
    hit.sidewaysDir = result.tireLateralDir;
    hit.force = result.suspSpringForce;
    hit.forwardSlip = result.longitudinalSlip;
    hit.sidewaysSlip = result.lateralSlip;
    hit.collider = static_cast<physics::Collider*>(shape->desc.owner);
    return true;
}

float WheelCollider::GetRpm() const
{
    PxVehicleNoDrive* vehicle = GetLiveVehicle();
    // Converts radians per second to turns per minute: 10 becomes about 95.5.
    return vehicle != nullptr ? vehicle->mWheelsDynData.getWheelRotationSpeed(uint32_t(m_WheelIndex)) / 6.2831855f * 60.0f : 0.0f;
}

float WheelCollider::GetSprungMass() const
{
    PxVehicleNoDrive* vehicle = GetLiveVehicle();
    return vehicle != nullptr ? vehicle->mWheelsSimData.getSuspensionData(uint32_t(m_WheelIndex)).sprungMass : 0.0f;
}

void WheelCollider::GetWorldPose(Vector3f& position, Quaternionf& rotation) const
{
    if (m_VehicleBody == nullptr)
        return;
    // Pending Transform changes are applied before the wheel is tested and its pose is read, so
    // the pose matches the body's current Transform.
    if (physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr())
        manager->SyncTransformsIfNeeded();
    if (GetLiveVehicle() == nullptr)
        return;
    const Transform* bodyTransform = TransformOf(*m_VehicleBody);
    if (bodyTransform == nullptr)
        return;
    Vector3f localPosition = position;
    Quaternionf localRotation = rotation;
    GetLocalWheelPose(localPosition, localRotation);
    position = bodyTransform->GetLocalToWorldMatrixNoScale().MultiplyPoint3(localPosition);
    rotation = bodyTransform->GetRotation() * localRotation;
}

void WheelCollider::ConfigureVehicleSubsteps(float speedThreshold, int32_t stepsBelow, int32_t stepsAbove)
{
    PxVehicleNoDrive* vehicle = GetLiveVehicle();
    if (vehicle == nullptr)
        return;
    // All three values must be above 0, which also refuses a NaN threshold. A refused call leaves
    // the earlier counts in force for the whole vehicle.
    if (speedThreshold > 0.0f && stepsBelow > 0 && stepsAbove > 0)
        vehicle->mWheelsSimData.setSubStepCount(speedThreshold, uint32_t(stepsBelow), uint32_t(stepsAbove));
    else
        LogMessage("Invalid configuration of vehicle substeps.", 0, "", __LINE__, 0x1, GetInstanceID());
}

void RegisterWheelColliderType()
{
    // A persistent type id other than -1 marks the type as registered, so a second call does
    // nothing.
    if (GetTypeRegistry() == nullptr || WheelCollider::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&WheelCollider::s_TypeRecord, &physics::Collider::s_TypeRecord, "WheelCollider",
        "", WheelCollider::kClassID, int32_t(sizeof(WheelCollider)), false, false);
    s_Info.factory = ProduceObjectOfClass<WheelCollider>;
    // Connects the messages to the class: a layer change updates the ray filter through
    // OnLayersChanged, and a forced recreate goes to the handler shared with Collider.
    s_Info.initializeClass = [] {
        GetMessageHandler().RegisterMessageCallback(&WheelCollider::s_TypeRecord, kOnLayersChanged, OnLayersChangedHandler, nullptr);
        GetMessageHandler().RegisterMessageCallback(
            &WheelCollider::s_TypeRecord, physics::kForceRecreateCollider, physics::Collider::OnForceRecreateHandler, nullptr);
    };
    s_Info.module = "Vehicles";
    TypeRegistry::RegisterType(s_Info);
}
