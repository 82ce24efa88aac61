/*
 * Implements five effectors that push, drag, float or filter the bodies touching their colliders.
 * The point, area, surface and buoyancy ones act in UpdateEffector, where they walk the base
 * class's contact records and change the forces or velocities of dynamic bodies. The platform one
 * decides when a contact begins whether it is passed through and which friction and bounce it
 * keeps, so changing one of its settings destroys the contacts to have them begin again. Each kind
 * lists its float settings in one table of member, initial value and range, shared by Reset,
 * CheckConsistency and the float setters.
 */
#include "Modules/physics2d/Effectors2D.h"

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Modules/physics2d/StoredBool.h"
#include "Modules/physics2d/engine/b2Body.h"
#include "Modules/physics2d/engine/b2Collision.h"
#include "Modules/physics2d/engine/b2Contact.h"
#include "Modules/physics2d/engine/b2ContactManager.h"
#include "Modules/physics2d/engine/b2Fixture.h"
#include "Modules/physics2d/engine/b2Settings.h"
#include "Modules/physics2d/engine/b2Shape.h"
#include "Modules/physics2d/engine/b2World.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

TypeRecord PointEffector2D::s_TypeRecord;
TypeRecord AreaEffector2D::s_TypeRecord;
TypeRecord SurfaceEffector2D::s_TypeRecord;
TypeRecord BuoyancyEffector2D::s_TypeRecord;
TypeRecord PlatformEffector2D::s_TypeRecord;

namespace
{
constexpr float kEffectorDegreesToRadians = 0.017453292f;
constexpr float kEffectorLimit = 1000000.0f;
// Just under a full turn: an angle of 360 is stored as 359.9999 and is not wrapped round to 0.
constexpr float kEffectorAngleLimit = 359.9999f;
// The threshold under which lengths, areas and arcs below count as zero.
constexpr float kEffectorEpsilon = 1.1920929e-7f;

float EffectorClamp(float value, float low, float high)
{
    // Every comparison with a NaN is false, so the negated test sends a NaN to low as well; a
    // plain value < low would let it through.
    if (!(value >= low))
        return low;
    return value > high ? high : value;
}

bool IsDynamic(const b2Body& body)
{
    return body.GetType() == b2BodyType_Dynamic;
}

void WakeIfSleeping(b2Body& body)
{
    if (!body.IsAwake())
        body.WakeUp();
}

// Adds the force at the world point to the body's accumulators.
void AddForceAt(b2Body& body, const b2Vec2& force, const b2Vec2& point)
{
    // Writing the accumulators does not wake a sleeping body, so callers do that first. The torque
    // is the arm from the centre of mass crossed with the force: an arm of (2, 0) and a force of
    // (0, 3) give 6.
    body.m_force += force;
    body.m_torque += b2Cross(point - body.GetWorldCenter(), force);
}

// Gives the middle of the child's bounding box, not its centroid: an unturned triangle (0, 0), (4,
// 0), (0, 3) answers (2, 1.5) rather than (1.33, 1).
b2Vec2 FixtureChildCentre(const b2Fixture& fixture, const b2Transform& transform, int32_t child)
{
    b2AABB box;
    fixture.GetShape()->ComputeBounds(&box, transform, child, true);
    return box.Center();
}

// The world manifold normal of the contact, pointing from the own collider to the other.
b2Vec2 OutwardNormal(const EffectorContactRecord& record, b2WorldManifold& manifold)
{
    // The caller's manifold is filled on the way, so its points can be used afterwards. Its own
    // normal still runs from A to B; only the returned one is turned.
    const b2Contact& contact = *record.contact;
    const b2Fixture& a = *contact.GetFixtureA();
    const b2Fixture& b = *contact.GetFixtureB();
    manifold.Build(contact.GetManifold(), a.GetBody()->GetTransform(), a.GetShape()->m_radius, b.GetBody()->GetTransform(),
        b.GetShape()->m_radius);
    return record.ownIsA ? manifold.normal : -manifold.normal;
}

// The geometric mean: 0.4 and 0.9 give 0.6, and one side without friction makes the whole pair
// frictionless.
float MixedFriction(const b2Contact& contact)
{
    return std::sqrt(contact.GetFixtureA()->m_friction * contact.GetFixtureB()->m_friction);
}

// The bouncier side decides: 0 and 0.8 give 0.8.
float MixedRestitution(const b2Contact& contact)
{
    return std::max(contact.GetFixtureA()->m_restitution, contact.GetFixtureB()->m_restitution);
}

// Ignored for the rest of its life: the manager disables it before every solve.
void IgnoreContact(b2Contact& contact)
{
    // Clearing kEnabled stops the contact now, and kKeepDisabled makes that last. The second flag
    // is also how one-way grouping recognises a body that is on its way through.
    contact.m_flags = (contact.m_flags & ~b2Contact::kEnabled) | b2Contact::kKeepDisabled;
}

// The submerged part of a convex polygon of local vertices under the local line
// normal · v = offset; wholly submerged polygons report -1 (the caller takes the
// fixture's stored mass data).
float SubmergedPolygon(const b2Vec2* vertices, int32_t count, const b2Vec2& normal, float offset, b2Vec2* centroid)
{
    // A depth is a vertex's signed height over the line, negative when submerged. Going round the
    // polygon, entry is the last dry vertex before the submerged run and exit is the last
    // submerged one. The vertices have to run counter-clockwise: the other way round the area
    // comes out negative, which the caller takes for a wholly submerged shape.
    float depths[b2_maxPolygonVertices];
    int32_t entry = -1;
    int32_t exit = -1;
    int32_t crossings = 0;
    bool lastSubmerged = false;
    for (int32_t i = 0; i < count; ++i)
    {
        depths[i] = b2Dot(normal, vertices[i]) - offset;
        // A vertex on the line counts as dry. A crossing edge therefore joins two different
        // depths, and the divisions further down do not meet a zero.
        const bool submerged = depths[i] < -kEffectorEpsilon;
        if (i > 0)
        {
            if (submerged && !lastSubmerged)
            {
                entry = i - 1;
                ++crossings;
            }
            else if (!submerged && lastSubmerged)
            {
                exit = i - 1;
                ++crossings;
            }
        }
        lastSubmerged = submerged;
    }
    // Without a crossing all vertices lie on the same side, so the last one answers for all of
    // them.
    if (crossings == 0)
        return lastSubmerged ? -1.0f : 0.0f;
    if (crossings == 1)
    {
        // The loop does not look at the closing edge from the last vertex to the first, so a
        // single crossing means that the other one lies there. Without an entry the submerged run
        // starts at vertex 0; without an exit it lasts to the final vertex.
        if (entry == -1)
            entry = count - 1;
        else
            exit = count - 1;
    }
    const int32_t entry2 = (entry + 1) % count;
    const int32_t exit2 = (exit + 1) % count;
    // How far along the edge the depth reaches 0: depths of 1 and -3 give -1 / (-3 - 1) = 0.25, a
    // quarter of the way.
    const float entryLambda = -depths[entry] / (depths[entry2] - depths[entry]);
    const float exitLambda = -depths[exit] / (depths[exit2] - depths[exit]);
    const b2Vec2 in = (1.0f - entryLambda) * vertices[entry] + entryLambda * vertices[entry2];
    const b2Vec2 out = (1.0f - exitLambda) * vertices[exit] + exitLambda * vertices[exit2];
    float area = 0.0f;
    b2Vec2 centre(0.0f, 0.0f);
    // Fans the submerged part into triangles around the entry point, ending at the exit point. For
    // the square (0, 0), (1, 0), (1, 1), (0, 1) under y = 0.5, in is (0, 0.5) and out is (1, 0.5);
    // two triangles of 0.25 add up to an area of 0.5 with its centroid at (0.5, 0.25).
    b2Vec2 p2 = vertices[entry2];
    int32_t j = entry2;
    while (j != exit2)
    {
        j = (j + 1) % count;
        const b2Vec2 p3 = j == exit2 ? out : vertices[j];
        const float triangle = 0.5f * b2Cross(p2 - in, p3 - in);
        area += triangle;
        centre += (triangle * 0.33333334f) * (in + p2 + p3);
        p2 = p3;
    }
    *centroid = (1.0f / area) * centre;
    return area;
}

// The closed range a float setting is held to; a NaN becomes the range's low end.
struct EffectorRange
{
    float low;
    float high;
    float Clamp(float value) const { return EffectorClamp(value, low, high); }
    // Only the two comparisons: a NaN fails both and is stored as it is.
    float ClampKeepingNaN(float value) const { return value < low ? low : (value > high ? high : value); }
};

constexpr EffectorRange kSignedRange{-kEffectorLimit, kEffectorLimit};
constexpr EffectorRange kPositiveRange{0.0f, kEffectorLimit};
constexpr EffectorRange kAngleRange{-kEffectorAngleLimit, kEffectorAngleLimit};

// One row of a kind's table. The member pointer lets the functions below serve every effector
// class without knowing its fields.
template<class Kind>
struct EffectorFloatSetting
{
    float Kind::*member;
    float initial;
    EffectorRange range;
};

// The initial values are written without clamping, so each has to lie within its own range.
template<class Kind>
void ResetFloatSettings(Kind& effector)
{
    for (const EffectorFloatSetting<Kind>& setting : EffectorFloatSettings<Kind>::kSettings)
        effector.*setting.member = setting.initial;
}

// Transfer writes the members directly, past the setters, so loaded values are brought into range
// here.
template<class Kind>
void ClampFloatSettings(Kind& effector)
{
    for (const EffectorFloatSetting<Kind>& setting : EffectorFloatSettings<Kind>::kSettings)
        effector.*setting.member = setting.range.Clamp(effector.*setting.member);
}

// Stores the value held to the member's range; the member must be in the kind's table.
template<class Kind>
void SetFloatSetting(Kind& effector, float Kind::*member, float value)
{
    // A member that is missing from the table matches no row, and its new value is dropped without
    // notice.
    for (const EffectorFloatSetting<Kind>& setting : EffectorFloatSettings<Kind>::kSettings)
        if (setting.member == member)
            effector.*member = setting.range.Clamp(value);
}

// As SetFloatSetting, but a NaN is stored unchanged (the platform's setters; its
// consistency check is what repairs a stored NaN).
template<class Kind>
void SetFloatSettingKeepingNaN(Kind& effector, float Kind::*member, float value)
{
    for (const EffectorFloatSetting<Kind>& setting : EffectorFloatSettings<Kind>::kSettings)
        if (setting.member == member)
            effector.*member = setting.range.ClampKeepingNaN(value);
}

template<class TransferFunction>
void TransferEffectorBools(TransferFunction& transfer, bool& value, const char* name)
{
    transfer.Transfer(value, name);
    NormalizeStoredBools(transfer, value);
}
} // namespace

// Measures the part of the fixture below the horizontal world line y = surface. The centroid is in
// world space and is left unwritten when nothing is submerged, so callers have to look at the area
// before they use it.
float ComputeSubmergedArea(const b2Fixture& fixture, const b2Transform& transform, float surface, b2Vec2* centroid)
{
    const b2Shape& shape = *fixture.GetShape();
    if (shape.GetType() == b2ShapeType_Circle)
    {
        const b2CircleShape& circle = static_cast<const b2CircleShape&>(shape);
        const float radius = circle.m_radius;
        const b2Vec2 p = b2TransformPoint(transform, circle.m_p);
        // The height of the surface over the circle's centre, negative when the centre is above
        // the surface.
        const float l = surface - p.y;
        if (l < FLT_MIN - radius)
            return 0.0f;
        if (l > radius)
        {
            *centroid = p;
            return 3.1415927f * radius * radius;
        }
        const double r = radius;
        const double depth = l;
        // The circle segment below the line. With the surface through the centre of a unit circle,
        // depth is 0 and the area is pi / 2, about 1.571; the centroid then lies 0.6667 / 1.571,
        // about 0.424, below the centre.
        const float area = float(r * r * (std::asin(depth / r) + 3.14159265358979323846 / 2.0) + depth * std::sqrt(r * r - depth * depth));
        const float offset = -0.6666667f * std::pow(radius * radius - l * l, 1.5f) / area;
        *centroid = b2Vec2(p.x, p.y + offset);
        return area;
    }
    b2Vec2 vertices[b2_maxPolygonVertices];
    int32_t count = 0;
    if (shape.GetType() == b2ShapeType_Polygon)
    {
        const b2PolygonShape& polygon = static_cast<const b2PolygonShape&>(shape);
        count = polygon.m_pointCount;
        for (int32_t i = 0; i < count; ++i)
            vertices[i] = polygon.m_points[i];
    }
    else if (shape.GetType() == b2ShapeType_Capsule)
    {
        // Measured by its box, the rounded ends counted as corners.
        const b2CapsuleShape& capsule = static_cast<const b2CapsuleShape&>(shape);
        const float radius = capsule.m_radius;
        b2Vec2 u = capsule.m_center2 - capsule.m_center1;
        const float length = u.Length();
        if (length >= kEffectorEpsilon)
            u = (1.0f / length) * u;
        const b2Vec2 w(-u.y, u.x);
        // The corners run counter-clockwise, as SubmergedPolygon needs. Centres (0, 0) and (2, 0)
        // with a radius of 1 give (-1, 1), (-1, -1), (3, -1), (3, 1), an area of 8 where the
        // capsule itself has about 7.14.
        vertices[0] = capsule.m_center1 - radius * u + radius * w;
        vertices[1] = capsule.m_center1 - radius * u - radius * w;
        vertices[2] = capsule.m_center2 + radius * u - radius * w;
        vertices[3] = capsule.m_center2 + radius * u + radius * w;
        count = 4;
    }
    // A shape of any other type has left the count at 0 and displaces nothing.
    if (count < 1)
        return 0.0f;
    // The world's up direction seen from the body's local space. Turning the line into local space
    // once spares transforming each vertex: a vertex's world height is s * x + c * y plus the
    // height of the body's origin, which is taken off the surface instead.
    const b2Vec2 normal(transform.q.s, transform.q.c);
    b2Vec2 local;
    const float area = SubmergedPolygon(vertices, count, normal, surface - transform.p.y, &local);
    // Wholly submerged shapes use the stored mass properties, so a capsule counts with its stored
    // area here and by its box only while it is partly submerged.
    if (area < 0.0f)
    {
        *centroid = b2TransformPoint(transform, fixture.m_massProperties.center);
        return fixture.m_massProperties.area;
    }
    if (area > 0.0f)
        *centroid = b2TransformPoint(transform, local);
    return area;
}

// A setter that only stores its value held to the setting's range.
#define QUARN_EFFECTOR2D_FLOAT_SETTER(ClassName, Name) \
    void ClassName::Set##Name(float value) { SetFloatSetting(*this, &ClassName::m_##Name, value); }

// The constructor only forwards to the base and does not apply the settings table; that is left to
// Reset. A kind without class set-up passes nullptr as its initializer.
#define QUARN_REGISTER_EFFECTOR2D(ClassName, ClassID, Initializer)                                                              \
    ClassName::ClassName(MemoryLabel label, CreationMode mode)                                                                  \
        : Effector2D(label, mode)                                                                                               \
    {                                                                                                                           \
    }                                                                                                                           \
    ClassName::~ClassName() = default;                                                                                          \
    QUARN_IMPLEMENT_OBJECT_SERIALIZE(ClassName)                                                                                 \
    void Register##ClassName##Type()                                                                                            \
    {                                                                                                                           \
        static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(                                                          \
            &ClassName::s_TypeRecord, &Effector2D::s_TypeRecord, #ClassName, "", ClassID, int32_t(sizeof(ClassName)), false, true); \
        s_Info.factory = ProduceObjectOfClass<ClassName>;                                                                       \
        s_Info.initializeClass = Initializer;                                                                                   \
        s_Info.module = "Physics2D";                                                                                            \
        TypeRegistry::RegisterType(s_Info);                                                                                     \
    }

// ---- PointEffector2D

template<>
struct EffectorFloatSettings<PointEffector2D>
{
    // Forces run from the source to the target, so the initial negative magnitude pulls bodies in
    // and a positive one pushes them away.
    static constexpr EffectorFloatSetting<PointEffector2D> kSettings[] = {
        {&PointEffector2D::m_ForceMagnitude, -10.0f, kSignedRange},
        {&PointEffector2D::m_ForceVariation, 0.0f, kSignedRange},
        {&PointEffector2D::m_DistanceScale, 1.0f, {0.0001f, kEffectorLimit}},
        {&PointEffector2D::m_Drag, 0.0f, kPositiveRange},
        {&PointEffector2D::m_AngularDrag, 0.0f, kPositiveRange},
    };
};

void PointEffector2D::Reset()
{
    Effector2D::Reset();
    ResetFloatSettings(*this);
    m_ForceSource = 0;
    m_ForceTarget = 0;
    m_ForceMode = 0;
}

void PointEffector2D::CheckConsistency()
{
    Effector2D::CheckConsistency();
    ClampFloatSettings(*this);
    // A source or target out of range falls back to 0, while a mode above 2 is held at 2, the
    // inverse-square law.
    if (m_ForceSource > 1)
        m_ForceSource = 0;
    if (m_ForceTarget > 1)
        m_ForceTarget = 0;
    if (m_ForceMode > 2)
        m_ForceMode = 2;
}

template<class TransferFunction>
void PointEffector2D::Transfer(TransferFunction& transfer)
{
    // The order of these calls is the order of the stored fields, base class first. It differs
    // from the order of the settings table, and moving a line changes the layout.
    Effector2D::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.Transfer(m_ForceMagnitude, "m_ForceMagnitude");
    transfer.Transfer(m_ForceVariation, "m_ForceVariation");
    transfer.Transfer(m_DistanceScale, "m_DistanceScale");
    transfer.Transfer(m_ForceSource, "m_ForceSource");
    transfer.Transfer(m_ForceTarget, "m_ForceTarget");
    transfer.Transfer(m_ForceMode, "m_ForceMode");
    transfer.Transfer(m_Drag, "m_Drag");
    transfer.Transfer(m_AngularDrag, "m_AngularDrag");
}

// These setters neither wake bodies nor refresh contacts: UpdateEffector reads the members afresh,
// so a new value counts from the next update.
QUARN_EFFECTOR2D_FLOAT_SETTER(PointEffector2D, ForceMagnitude)
QUARN_EFFECTOR2D_FLOAT_SETTER(PointEffector2D, ForceVariation)
QUARN_EFFECTOR2D_FLOAT_SETTER(PointEffector2D, DistanceScale)
QUARN_EFFECTOR2D_FLOAT_SETTER(PointEffector2D, Drag)
QUARN_EFFECTOR2D_FLOAT_SETTER(PointEffector2D, AngularDrag)

void PointEffector2D::OnContactBegin(EffectorContactRecord&)
{
}

// Needs at least one record, as the first is read without a check. One draw serves the whole
// update, so all bodies share the same strength: a magnitude of 10, a variation of 4 and a draw of
// 0.5 give 12.
void PointEffector2D::UpdateEffector(float deltaTime)
{
    const float force = m_ForceMagnitude + m_ForceVariation * m_Rand.GetFloat();
    GroupRecordsByBody();
    b2Vec2 source(0.0f, 0.0f);
    if (m_ForceSource == 0)
    {
        // With source 0 one point serves every body: the own body's position if it has user data,
        // otherwise the GameObject's position, or the world origin when there is no transform.
        const b2Body& own = *m_Records[0].ownBody;
        if (own.m_userData != nullptr)
            source = own.GetPosition();
        else if (GameObject* gameObject = GetGameObjectPtr(); gameObject != nullptr && gameObject->GetTransformPtr() != nullptr)
        {
            const Vector3f position = gameObject->GetTransformPtr()->GetPosition();
            source = b2Vec2(position.x, position.y);
        }
    }
    for (size_t first = 0; first < m_Records.size();)
    {
        const size_t last = FindLastRecordOfBody(first);
        b2Body& body = *m_Records[first].otherBody;
        if (IsDynamic(body))
        {
            b2Vec2 forceSum(0.0f, 0.0f);
            b2Vec2 targetSum(0.0f, 0.0f);
            for (size_t i = first; i <= last; ++i)
            {
                const EffectorContactRecord& record = m_Records[i];
                // With the other source setting the point changes with each contact, as it is the
                // middle of the own collider child that touches.
                if (m_ForceSource != 0)
                    source = FixtureChildCentre(*record.ownFixture, record.ownBody->GetTransform(), record.ownChildIndex);
                const b2Vec2 target = m_ForceTarget == 0 ? body.GetWorldCenter()
                                                         : FixtureChildCentre(*record.otherFixture, body.GetTransform(), record.otherChildIndex);
                b2Vec2 direction = target - source;
                const float length = direction.Length();
                float distance = 0.0f;
                // When source and target coincide there is no direction to normalise. It stays
                // practically zero, and so does the force.
                if (length >= kEffectorEpsilon)
                {
                    direction = (1.0f / length) * direction;
                    distance = length;
                }
                // Held to at least 1, so that the inverse laws do not grow past the full force
                // close to the source. With a force of -10 and a scaled distance of 4, mode 1
                // gives -2.5 and mode 2 gives -0.625; at 0.5 both give the full -10.
                const float scaled = std::max(distance * m_DistanceScale, 1.0f);
                b2Vec2 f = direction;
                if (m_ForceMode == 0)
                    f = force * direction;
                else if (m_ForceMode == 1)
                    f = (force / scaled) * direction;
                else if (m_ForceMode == 2)
                    f = (force / (scaled * scaled)) * direction;
                forceSum += f;
                targetSum += target;
            }
            // Force and target are averaged over the body's contacts, so a body that touches with
            // three colliders is not pushed three times as hard.
            const float inverseCount = 1.0f / float(last - first + 1);
            WakeIfSleeping(body);
            AddForceAt(body, inverseCount * forceSum, inverseCount * targetSum);
            // Applied once for each body. Drag changes the velocity at once, while the force waits
            // in the accumulators for the next step.
            ApplyVelocityDrag(body, m_Drag, m_AngularDrag, deltaTime);
        }
        first = last + 1;
    }
}

QUARN_REGISTER_EFFECTOR2D(PointEffector2D, 250, nullptr)

// ---- AreaEffector2D

template<>
struct EffectorFloatSettings<AreaEffector2D>
{
    static constexpr EffectorFloatSetting<AreaEffector2D> kSettings[] = {
        {&AreaEffector2D::m_ForceAngle, 0.0f, kAngleRange},
        {&AreaEffector2D::m_ForceMagnitude, 10.0f, kSignedRange},
        {&AreaEffector2D::m_ForceVariation, 0.0f, kSignedRange},
        {&AreaEffector2D::m_Drag, 0.0f, kPositiveRange},
        {&AreaEffector2D::m_AngularDrag, 0.0f, kPositiveRange},
    };
};

void AreaEffector2D::Reset()
{
    Effector2D::Reset();
    ResetFloatSettings(*this);
    m_ForceTarget = 0;
    m_UseGlobalAngle = false;
}

void AreaEffector2D::CheckConsistency()
{
    Effector2D::CheckConsistency();
    ClampFloatSettings(*this);
    if (m_ForceTarget > 1)
        m_ForceTarget = 0;
}

template<class TransferFunction>
void AreaEffector2D::Transfer(TransferFunction& transfer)
{
    Effector2D::Transfer(transfer);
    transfer.SetVersion(2);
    TransferEffectorBools(transfer, m_UseGlobalAngle, "m_UseGlobalAngle");
    transfer.Align();
    transfer.Transfer(m_ForceAngle, "m_ForceAngle");
    transfer.Transfer(m_ForceMagnitude, "m_ForceMagnitude");
    transfer.Transfer(m_ForceVariation, "m_ForceVariation");
    transfer.Transfer(m_ForceTarget, "m_ForceTarget");
    transfer.Transfer(m_Drag, "m_Drag");
    transfer.Transfer(m_AngularDrag, "m_AngularDrag");
    // Data of version 1 always ends up with a global angle. This comes after the field's own
    // transfer so that it has the last word.
    if constexpr (TransferFunction::IsSafeReading())
        if (transfer.IsVersionAtMost(1))
            m_UseGlobalAngle = true;
}

void AreaEffector2D::InitializeClass()
{
    // Data that stores the angle as m_ForceDirection is read into m_ForceAngle.
    RegisterRenamedSerializedField("AreaEffector2D", "m_ForceDirection", "m_ForceAngle");
}

QUARN_EFFECTOR2D_FLOAT_SETTER(AreaEffector2D, ForceAngle)
QUARN_EFFECTOR2D_FLOAT_SETTER(AreaEffector2D, ForceMagnitude)
QUARN_EFFECTOR2D_FLOAT_SETTER(AreaEffector2D, ForceVariation)
QUARN_EFFECTOR2D_FLOAT_SETTER(AreaEffector2D, Drag)
QUARN_EFFECTOR2D_FLOAT_SETTER(AreaEffector2D, AngularDrag)

void AreaEffector2D::OnContactBegin(EffectorContactRecord&)
{
}

// The angle runs counter-clockwise from the x axis. Unless it is global, the GameObject's z
// rotation is added: 30 degrees on an object turned by 60 points straight up, and a magnitude of
// 10 then gives about (0, 10).
Vector2f AreaEffector2D::ComputeForce(float draw) const
{
    const float magnitude = m_ForceMagnitude + m_ForceVariation * draw;
    float angle = m_ForceAngle * kEffectorDegreesToRadians;
    if (!m_UseGlobalAngle)
        if (GameObject* gameObject = GetGameObjectPtr(); gameObject != nullptr && gameObject->GetTransformPtr() != nullptr)
            angle += ZAngleOfRotation(gameObject->GetTransformPtr()->GetRotation());
    return Vector2f(std::cos(angle) * magnitude, std::sin(angle) * magnitude);
}

// Each dynamic body gets the full force once, however many of its colliders touch; grouping the
// records by body is what makes that possible.
void AreaEffector2D::UpdateEffector(float deltaTime)
{
    const Vector2f computed = ComputeForce(m_Rand.GetFloat());
    const b2Vec2 force(computed.x, computed.y);
    GroupRecordsByBody();
    for (size_t first = 0; first < m_Records.size();)
    {
        const size_t last = FindLastRecordOfBody(first);
        b2Body& body = *m_Records[first].otherBody;
        if (IsDynamic(body))
        {
            b2Vec2 point = body.GetWorldCenter();
            // The other target is the middle of one box around all touching children of the body.
            // It can lie away from the centre of mass, and the force then turns the body too.
            if (m_ForceTarget != 0)
            {
                b2AABB bounds;
                for (size_t i = first; i <= last; ++i)
                {
                    b2AABB box;
                    m_Records[i].otherFixture->GetShape()->ComputeBounds(&box, body.GetTransform(), m_Records[i].otherChildIndex, true);
                    // The first box is copied and not merged, as bounds holds nothing to merge
                    // with before that.
                    if (i == first)
                        bounds = box;
                    else
                    {
                        bounds.lower = b2Vec2(std::min(bounds.lower.x, box.lower.x), std::min(bounds.lower.y, box.lower.y));
                        bounds.upper = b2Vec2(std::max(bounds.upper.x, box.upper.x), std::max(bounds.upper.y, box.upper.y));
                    }
                }
                point = bounds.Center();
            }
            WakeIfSleeping(body);
            AddForceAt(body, force, point);
            ApplyVelocityDrag(body, m_Drag, m_AngularDrag, deltaTime);
        }
        first = last + 1;
    }
}

QUARN_REGISTER_EFFECTOR2D(AreaEffector2D, 249, AreaEffector2D::InitializeClass)

// ---- SurfaceEffector2D

template<>
struct EffectorFloatSettings<SurfaceEffector2D>
{
    // A force scale of 1 closes the whole gap to the wanted speed in one update; more would
    // overshoot, hence the upper end of its range.
    static constexpr EffectorFloatSetting<SurfaceEffector2D> kSettings[] = {
        {&SurfaceEffector2D::m_Speed, 1.0f, kSignedRange},
        {&SurfaceEffector2D::m_SpeedVariation, 0.0f, kSignedRange},
        {&SurfaceEffector2D::m_ForceScale, 0.1f, {0.0f, 1.0f}},
    };
};

void SurfaceEffector2D::Reset()
{
    Effector2D::Reset();
    ResetFloatSettings(*this);
    m_UseContactForce = false;
    m_UseFriction = true;
    m_UseBounce = true;
}

void SurfaceEffector2D::CheckConsistency()
{
    Effector2D::CheckConsistency();
    ClampFloatSettings(*this);
}

template<class TransferFunction>
void SurfaceEffector2D::Transfer(TransferFunction& transfer)
{
    Effector2D::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.Transfer(m_Speed, "m_Speed");
    transfer.Transfer(m_SpeedVariation, "m_SpeedVariation");
    transfer.Transfer(m_ForceScale, "m_ForceScale");
    TransferEffectorBools(transfer, m_UseContactForce, "m_UseContactForce");
    TransferEffectorBools(transfer, m_UseFriction, "m_UseFriction");
    TransferEffectorBools(transfer, m_UseBounce, "m_UseBounce");
    transfer.Align();
}

QUARN_EFFECTOR2D_FLOAT_SETTER(SurfaceEffector2D, Speed)
QUARN_EFFECTOR2D_FLOAT_SETTER(SurfaceEffector2D, SpeedVariation)
QUARN_EFFECTOR2D_FLOAT_SETTER(SurfaceEffector2D, ForceScale)

void SurfaceEffector2D::SetUseFriction(bool value)
{
    m_UseFriction = value;
    ApplyContactMaterials();
}

void SurfaceEffector2D::SetUseBounce(bool value)
{
    m_UseBounce = value;
    ApplyContactMaterials();
}

// OnContactBegin sees only new contacts, so a changed switch has to be written into the live ones
// here. Switching back on restores the values mixed from the two fixtures.
void SurfaceEffector2D::ApplyContactMaterials()
{
    for (EffectorContactRecord& record : m_Records)
    {
        b2Contact& contact = *record.contact;
        contact.m_friction = m_UseFriction ? MixedFriction(contact) : 0.0f;
        contact.m_restitution = m_UseBounce ? MixedRestitution(contact) : 0.0f;
    }
}

void SurfaceEffector2D::OnContactBegin(EffectorContactRecord& record)
{
    // Only a switch that is off changes the contact; otherwise it keeps the friction and
    // restitution it began with.
    if (!m_UseFriction)
        record.contact->m_friction = 0.0f;
    if (!m_UseBounce)
        record.contact->m_restitution = 0.0f;
}

void SurfaceEffector2D::UpdateEffector(float)
{
    for (EffectorContactRecord& record : m_Records)
    {
        b2WorldManifold manifold;
        const b2Vec2 normal = OutwardNormal(record, manifold);
        // Drawn for each record and before the test for a dynamic body, so every contact has its
        // own variation and skipped ones use up a draw too.
        const float draw = m_Rand.GetFloat();
        // The normal turned a quarter clockwise. For a body lying on top of the surface the normal
        // is (0, 1) and the tangent (1, 0), so a positive speed carries it to the right.
        const b2Vec2 tangent(normal.y, -normal.x);
        b2Body& body = *record.otherBody;
        // At the first contact point the impulse can also spin the body; at the centre of mass the
        // arm is zero and it cannot.
        const b2Vec2 point = m_UseContactForce ? manifold.points[0] : body.GetWorldCenter();
        if (!IsDynamic(body))
            continue;
        WakeIfSleeping(body);
        // Read anew for each record, so a further contact of the same body starts from the
        // velocity the one before has left.
        const float current = b2Dot(body.m_linearVelocity, tangent);
        const float target = m_Speed + m_SpeedVariation * draw;
        // Closes the share m_ForceScale of the gap to the wanted speed. A speed of 1, a resting
        // body of mass 2 and a scale of 0.1 give an impulse of 0.2, which changes the velocity by
        // 0.1.
        const b2Vec2 impulse = ((target - current) * m_ForceScale * body.GetMass()) * tangent;
        body.m_linearVelocity += body.m_invMass * impulse;
        body.m_angularVelocity += body.m_invI * b2Cross(point - body.GetWorldCenter(), impulse);
    }
}

QUARN_REGISTER_EFFECTOR2D(SurfaceEffector2D, 252, nullptr)

// ---- BuoyancyEffector2D

template<>
struct EffectorFloatSettings<BuoyancyEffector2D>
{
    static constexpr EffectorFloatSetting<BuoyancyEffector2D> kSettings[] = {
        {&BuoyancyEffector2D::m_SurfaceLevel, 0.0f, kSignedRange},
        {&BuoyancyEffector2D::m_Density, 2.0f, kPositiveRange},
        {&BuoyancyEffector2D::m_LinearDrag, 5.0f, kPositiveRange},
        {&BuoyancyEffector2D::m_AngularDrag, 5.0f, kPositiveRange},
        {&BuoyancyEffector2D::m_FlowAngle, 0.0f, kAngleRange},
        {&BuoyancyEffector2D::m_FlowMagnitude, 0.0f, kSignedRange},
        {&BuoyancyEffector2D::m_FlowVariation, 0.0f, kSignedRange},
    };
};

void BuoyancyEffector2D::Reset()
{
    Effector2D::Reset();
    ResetFloatSettings(*this);
}

void BuoyancyEffector2D::CheckConsistency()
{
    Effector2D::CheckConsistency();
    ClampFloatSettings(*this);
}

template<class TransferFunction>
void BuoyancyEffector2D::Transfer(TransferFunction& transfer)
{
    Effector2D::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.Transfer(m_SurfaceLevel, "m_SurfaceLevel");
    transfer.Transfer(m_Density, "m_Density");
    transfer.Transfer(m_LinearDrag, "m_LinearDrag");
    transfer.Transfer(m_AngularDrag, "m_AngularDrag");
    transfer.Transfer(m_FlowAngle, "m_FlowAngle");
    transfer.Transfer(m_FlowMagnitude, "m_FlowMagnitude");
    transfer.Transfer(m_FlowVariation, "m_FlowVariation");
}

void BuoyancyEffector2D::SetDensity(float value)
{
    // Unlike the other setters of this effector, this one also wakes the touching bodies, so that
    // a resting one answers to the new density.
    SetFloatSetting(*this, &BuoyancyEffector2D::m_Density, value);
    WakeContactBodies();
}

QUARN_EFFECTOR2D_FLOAT_SETTER(BuoyancyEffector2D, SurfaceLevel)
QUARN_EFFECTOR2D_FLOAT_SETTER(BuoyancyEffector2D, LinearDrag)
QUARN_EFFECTOR2D_FLOAT_SETTER(BuoyancyEffector2D, AngularDrag)
QUARN_EFFECTOR2D_FLOAT_SETTER(BuoyancyEffector2D, FlowAngle)
QUARN_EFFECTOR2D_FLOAT_SETTER(BuoyancyEffector2D, FlowMagnitude)
QUARN_EFFECTOR2D_FLOAT_SETTER(BuoyancyEffector2D, FlowVariation)

void BuoyancyEffector2D::OnContactBegin(EffectorContactRecord&)
{
}

void BuoyancyEffector2D::UpdateEffector(float deltaTime)
{
    const float flow = m_FlowMagnitude + m_FlowVariation * m_Rand.GetFloat();
    const float flowAngle = m_FlowAngle * kEffectorDegreesToRadians;
    const b2Vec2 flowVector(std::cos(flowAngle) * flow, std::sin(flowAngle) * flow);
    float surface = m_SurfaceLevel;
    if (GameObject* gameObject = GetGameObjectPtr(); gameObject != nullptr && gameObject->GetTransformPtr() != nullptr)
    {
        const Transform& transform = *gameObject->GetTransformPtr();
        // The level is scaled and moved with the GameObject but not rotated, so the surface stays
        // horizontal: a height of 2, a y scale of 3 and a level of 0.5 put it at 3.5.
        surface = transform.GetPosition().y + transform.GetLossyScale().y * m_SurfaceLevel;
    }
    const Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    const b2Vec2 gravity = settings != nullptr ? b2Vec2(settings->GetGravity().x, settings->GetGravity().y) : b2Vec2(0.0f, -9.81f);
    const float linearTolerance = g_b2Tuning.linearSleepTolerance;
    const float angularTolerance = g_b2Tuning.angularSleepTolerance;
    for (EffectorContactRecord& record : m_Records)
    {
        b2Body& body = *record.otherBody;
        const b2Fixture& fixture = *record.otherFixture;
        if (!IsDynamic(body) || fixture.IsSensor() || fixture.m_massProperties.area == 0.0f)
            continue;
        // The body's user data is taken to be its Rigidbody2D, or null.
        const Rigidbody2D* rigidbody = static_cast<const Rigidbody2D*>(body.m_userData);
        // With automatic mass a fixture of density 0 adds no weight to its body, so it gets no
        // lift either.
        if (rigidbody != nullptr && rigidbody->GetUseAutoMass() && rigidbody->GetBodyType() == kRigidbody2DDynamic && fixture.m_density == 0.0f)
            continue;
        b2Vec2 centroid(0.0f, 0.0f);
        const float area = ComputeSubmergedArea(fixture, body.GetTransform(), surface, &centroid);
        // This also keeps the unwritten centroid of a dry fixture from being used.
        if (area < kEffectorEpsilon)
            continue;
        // The weight of the displaced fluid, turned against gravity. A density of 2, an area of
        // 0.5 and a gravity scale of 1 under (0, -9.81) give a lift of (0, 9.81). The body's own
        // gravity scale counts, so a body without gravity does not rise.
        const b2Vec2 buoyancy = (-m_Density * area * body.m_gravityScale) * gravity;
        // The velocity of a body's material at the centroid, its spin included. Taking off the own
        // body's makes the drag work against a moving fluid and not against the world.
        const auto velocityAt = [&centroid](const b2Body& b) {
            const b2Vec2 r = centroid - b.GetWorldCenter();
            return b2Vec2(b.m_linearVelocity.x - b.m_angularVelocity * r.y, b.m_linearVelocity.y + b.m_angularVelocity * r.x);
        };
        const b2Vec2 relative = velocityAt(body) - velocityAt(*record.ownBody);
        // Mass over time step is the drag that would stop the relative motion in a single step, so
        // it is the cap; more would throw the body back. A mass of 1 and a step of 0.02 s allow at
        // most 50.
        const float drag = std::min(body.GetMass() / deltaTime, m_LinearDrag * area);
        const b2Vec2 force = area * flowVector + buoyancy - drag * relative;
        // A force within the sleep tolerance is dropped, so it neither acts on the body nor wakes
        // it.
        if (force.LengthSquared() > linearTolerance * linearTolerance)
        {
            WakeIfSleeping(body);
            AddForceAt(body, force, centroid);
        }
        // The cap is the inertia about the centre of mass (the spin's axis), not the one
        // about the body origin that GetInertia answers.
        const float torque = -body.m_angularVelocity * std::min(body.m_I / deltaTime, m_AngularDrag * area);
        if (torque * torque > angularTolerance * angularTolerance)
        {
            WakeIfSleeping(body);
            body.m_torque += torque;
        }
    }
}

QUARN_REGISTER_EFFECTOR2D(BuoyancyEffector2D, 253, nullptr)

// ---- PlatformEffector2D

template<>
struct EffectorFloatSettings<PlatformEffector2D>
{
    static constexpr EffectorFloatSetting<PlatformEffector2D> kSettings[] = {
        {&PlatformEffector2D::m_SurfaceArc, 180.0f, {0.0f, 360.0f}},
        {&PlatformEffector2D::m_SideArc, 1.0f, {0.0f, 180.0f}},
        {&PlatformEffector2D::m_RotationalOffset, 0.0f, kAngleRange},
    };
};

void PlatformEffector2D::Reset()
{
    Effector2D::Reset();
    m_UseOneWay = true;
    m_UseOneWayGrouping = false;
    m_UseSideFriction = false;
    m_UseSideBounce = false;
    ResetFloatSettings(*this);
}

void PlatformEffector2D::CheckConsistency()
{
    Effector2D::CheckConsistency();
    // Stored arcs that are not finite read as 0 (an infinite one is not held to its end).
    for (const EffectorFloatSetting<PlatformEffector2D>& setting : EffectorFloatSettings<PlatformEffector2D>::kSettings)
        if (!std::isfinite(this->*setting.member))
            this->*setting.member = 0.0f;
    ClampFloatSettings(*this);
}

template<class TransferFunction>
void PlatformEffector2D::Transfer(TransferFunction& transfer)
{
    Effector2D::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.Transfer(m_RotationalOffset, "m_RotationalOffset");
    TransferEffectorBools(transfer, m_UseOneWay, "m_UseOneWay");
    TransferEffectorBools(transfer, m_UseOneWayGrouping, "m_UseOneWayGrouping");
    // Each run of bools is followed by an Align, so that the next float starts at an aligned place
    // in the stored data.
    transfer.Align();
    transfer.Transfer(m_SurfaceArc, "m_SurfaceArc");
    TransferEffectorBools(transfer, m_UseSideFriction, "m_UseSideFriction");
    TransferEffectorBools(transfer, m_UseSideBounce, "m_UseSideBounce");
    transfer.Align();
    transfer.Transfer(m_SideArc, "m_SideArc");
}

void PlatformEffector2D::InitializeClass()
{
    RegisterRenamedSerializedField("PlatformEffector2D", "m_OneWay", "m_UseOneWay");
    RegisterRenamedSerializedField("PlatformEffector2D", "m_SideFriction", "m_UseSideFriction");
    RegisterRenamedSerializedField("PlatformEffector2D", "m_SideBounce", "m_UseSideBounce");
    RegisterRenamedSerializedField("PlatformEffector2D", "m_SideAngleVariance", "m_SideArc");
}

// One-way passage and contact materials are settled when a contact begins, so each setter of this
// effector refreshes; live contacts would otherwise keep the decision made under the old value.
void PlatformEffector2D::SetUseOneWay(bool value)
{
    m_UseOneWay = value;
    RefreshEffector();
}

void PlatformEffector2D::SetUseOneWayGrouping(bool value)
{
    m_UseOneWayGrouping = value;
    RefreshEffector();
}

void PlatformEffector2D::SetUseSideFriction(bool value)
{
    m_UseSideFriction = value;
    RefreshEffector();
}

void PlatformEffector2D::SetUseSideBounce(bool value)
{
    m_UseSideBounce = value;
    RefreshEffector();
}

void PlatformEffector2D::SetSurfaceArc(float degrees)
{
    SetFloatSettingKeepingNaN(*this, &PlatformEffector2D::m_SurfaceArc, degrees);
    RefreshEffector();
}

void PlatformEffector2D::SetSideArc(float degrees)
{
    SetFloatSettingKeepingNaN(*this, &PlatformEffector2D::m_SideArc, degrees);
    RefreshEffector();
}

void PlatformEffector2D::SetRotationalOffset(float degrees)
{
    SetFloatSettingKeepingNaN(*this, &PlatformEffector2D::m_RotationalOffset, degrees);
    RefreshEffector();
}

// Runs once when the contact begins, and the outcome lasts for the contact's life. It first
// settles whether the body passes through, then whether the contact is on a side and loses
// friction or bounce.
void PlatformEffector2D::OnContactBegin(EffectorContactRecord& record)
{
    b2Contact& contact = *record.contact;
    // Every contact is solid and keeps its materials with these settings, so there is nothing to
    // decide.
    if (!m_UseOneWay && m_UseSideFriction && m_UseSideBounce)
        return;
    if (contact.GetFixtureA()->IsSensor() || contact.GetFixtureB()->IsSensor())
        return;
    if (m_UseOneWayGrouping)
    {
        // A body already passing through keeps passing with all its colliders.
        for (b2ContactLink* link = record.otherBody->GetContactList(); link != nullptr; link = link->next)
        {
            // Looks for another contact of the same body that is being ignored and has a collider
            // of this effector on either side; the first one found is enough.
            const b2Contact& other = *link->contact;
            if ((other.m_flags & b2Contact::kKeepDisabled) == 0)
                continue;
            const Collider2D* a = static_cast<const Collider2D*>(other.GetFixtureA()->m_userData);
            const Collider2D* b = static_cast<const Collider2D*>(other.GetFixtureB()->m_userData);
            if ((a != nullptr && a->GetUsedByEffector() && a->GetEffector() == this) ||
                (b != nullptr && b->GetUsedByEffector() && b->GetEffector() == this))
            {
                IgnoreContact(contact);
                break;
            }
        }
    }
    // Set by the grouping just above, or by the effector of the other collider, as both sides are
    // told of the begin. An ignored contact needs no further decision.
    if ((contact.m_flags & b2Contact::kKeepDisabled) != 0)
        return;
    // With no arc everything passes. The test further down would still stop a body whose normal is
    // exactly up, as its limit would be cos 0 = 1.
    if (m_UseOneWay && m_SurfaceArc < kEffectorEpsilon)
    {
        IgnoreContact(contact);
        return;
    }
    const GameObject* gameObject = record.ownCollider != nullptr ? record.ownCollider->GetGameObjectPtr() : nullptr;
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    // The minus makes a positive offset turn the up direction counter-clockwise: 90 degrees give
    // (-1, 0).
    const float beta = -(m_RotationalOffset * kEffectorDegreesToRadians);
    Vector3f up(std::sin(beta), std::cos(beta), 0.0f);
    if (transform != nullptr)
        up = transform->TransformVector(up);
    // Measured after the transform, which may have changed the length, and in x and y only. When
    // nothing is left of it in the plane there is no up to compare with, and the contact stays as
    // it is.
    const float upLength = std::sqrt(up.x * up.x + up.y * up.y);
    if (upLength < kEffectorEpsilon)
        return;
    const b2Vec2 u(up.x / upLength, up.y / upLength);
    b2WorldManifold manifold;
    const b2Vec2 normal = OutwardNormal(record, manifold);
    if (m_UseOneWay)
    {
        // The limit is the cosine of half the arc. 180 degrees give 0, so normals in the upper
        // half collide and those pointing down pass; 90 degrees give 0.707, which is 45 degrees to
        // either side of up.
        const float arc = std::cos(0.5f * m_SurfaceArc * kEffectorDegreesToRadians);
        const float d = b2Dot(u, normal);
        // The small tolerance keeps a normal right at the edge of the arc solid, where rounding
        // could otherwise decide it either way.
        if (std::fabs(d - arc) > 1e-6f && d < arc)
        {
            IgnoreContact(contact);
            return;
        }
    }
    if (m_UseSideFriction && m_UseSideBounce)
        return;
    // The sine of the angle between up and the normal: 1 when the normal points along the surface
    // to the right, -1 to the left, 0 on top or underneath. A side arc of 1 degree gives a limit
    // of cos 0.5, about 0.99996, so only normals within half a degree of either side count as side
    // contacts.
    const float side = normal.x * u.y - normal.y * u.x;
    const float sideArc = std::cos(0.5f * m_SideArc * kEffectorDegreesToRadians);
    if (side < -sideArc || side > sideArc)
    {
        if (!m_UseSideFriction)
            contact.m_friction = 0.0f;
        if (!m_UseSideBounce)
            contact.m_restitution = 0.0f;
    }
    else
    {
        // Away from the sides the fixtures' mixed values are written outright, in place of
        // whatever the contact held.
        contact.m_friction = MixedFriction(contact);
        contact.m_restitution = MixedRestitution(contact);
    }
}

void PlatformEffector2D::UpdateEffector(float)
{
}

// Destroys the contacts so that they begin again and OnContactBegin decides anew under the current
// settings. A disabled effector does this too, though the base refresh at the end then does
// nothing.
void PlatformEffector2D::RefreshEffector()
{
    // Has to come first: it finds the bodies through the records, which go away together with the
    // contacts.
    WakeContactBodies();
    // Destroying a contact removes its record: the contacts are taken first.
    dynamic_array<b2Contact*> contacts(kMemTempAlloc);
    for (const EffectorContactRecord& record : m_Records)
        contacts.push_back(record.contact);
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    b2World* world = manager != nullptr ? manager->GetWorld() : nullptr;
    // A locked world is inside its step, where contacts cannot be destroyed; the
    // setters that refresh are not reached from there, so this only guards.
    if (world != nullptr && !world->IsLocked())
        for (b2Contact* contact : contacts)
            world->GetContactManager().RemoveContact(contact);
    Effector2D::RefreshEffector();
}

QUARN_REGISTER_EFFECTOR2D(PlatformEffector2D, 251, PlatformEffector2D::InitializeClass)

#undef QUARN_REGISTER_EFFECTOR2D
