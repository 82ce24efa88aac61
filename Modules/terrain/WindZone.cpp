/*
 * Keeps the active wind zones in a circular doubly linked list and sums their wind on a bounding
 * box. Each zone embeds its own node, linked at the tail by AddToManager and unlinked by
 * RemoveFromManager or the destructor, so joining the list allocates nothing for the zone. The
 * force queries and the module object walk this same list and read the zones' fields and
 * transforms afresh on each call. Nothing is locked, so linking, unlinking and queries must stay
 * on one thread.
 */
#include "Modules/terrain/WindZone.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/WindModuleInterface.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/services/TimeManager.h"

#include <cmath>

TypeRecord WindZone::s_TypeRecord;

namespace
{
// The head of the circular list, linked to itself while empty. It lives from the
// runtime's start-up to its clean-up, under "Wind".
WindZoneListNode* s_Head = nullptr;

void CreateWindZoneList(void*)
{
    // Head() may have made the list before start-up gets here; a second head would cut off the
    // zones already linked to the first.
    if (s_Head != nullptr)
        return;
    s_Head = new (NewWithLabel(sizeof(WindZoneListNode), kMemWind, 16, "", __LINE__)) WindZoneListNode();
    // The self-links let AddToManager insert into an empty list with the same four writes as into
    // a filled one, with no null checks.
    s_Head->next = s_Head->previous = s_Head;
}

// Every zone still linked is left unlinked, so its later removal or destruction
// touches nothing freed.
void DestroyWindZoneList(void*)
{
    if (s_Head == nullptr)
        return;
    WindZoneListNode* node = s_Head->next;
    while (node != s_Head)
    {
        // Read before the links are cleared, since the walk couldn't continue from a cleared node.
        WindZoneListNode* next = node->next;
        node->previous = node->next = nullptr;
        node = next;
    }
    QuarnDelete(s_Head, kMemWind);
    s_Head = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_RegisterWindZoneList(CreateWindZoneList, DestroyWindZoneList, 0);

// A zone enabled outside the runtime's start-up and clean-up (a tool's own objects)
// still finds a list.
WindZoneListNode& Head()
{
    if (s_Head == nullptr)
        CreateWindZoneList(nullptr);
    return *s_Head;
}

// Null links mark a node as outside the list, so repeated calls do nothing: after
// RemoveFromManager the destructor finds nothing left to unlink. For the only zone both neighbours
// are the head, which ends up linked to itself again.
void Unlink(WindZoneListNode& node)
{
    if (!node.IsLinked())
        return;
    node.previous->next = node.next;
    node.next->previous = node.previous;
    node.previous = node.next = nullptr;
}

const Transform* ZoneTransform(const WindZone& zone)
{
    GameObject* gameObject = zone.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}

Vector3f ZonePosition(const WindZone& zone)
{
    const Transform* transform = ZoneTransform(zone);
    return transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

Vector3f ZoneForward(const WindZone& zone)
{
    const Transform* transform = ZoneTransform(zone);
    const Vector3f forward = transform != nullptr ? transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)) : Vector3f(0.0f, 0.0f, 1.0f);
    const float length = Magnitude(forward);
    // Unit length keeps a scaled transform from changing the wind's strength. A zero vector is
    // returned as it is, avoiding a division by zero, and adds no wind.
    return length > 0.0f ? forward / length : forward;
}

// Fall-off a of a spherical zone and the unit direction d from the zone to the target
// point; false when the zone does not reach the box, or when the target point is the
// zone's position (no direction: the zone is skipped).
bool SphericalReach(const WindZone& zone, const AABB& bounds, float& falloff, Vector3f& direction)
{
    const Vector3f p = ZonePosition(zone);
    const Vector3f& c = bounds.m_Center;
    const Vector3f& e = bounds.m_Extent;
    // The y term comes to the centre plus half the extent, three quarters of the way up the box:
    // with c.y 10 and e.y 4 it is (14 - 6) * 0.25 + 10 = 12.
    const Vector3f target(c.x, ((c.y + e.y) - (c.y - e.y)) * 0.25f + c.y, c.z);
    const Vector3f d = target - p;
    const float length = Magnitude(d);
    // Measured to the box, while the direction uses the target point. With radius 20, a squared
    // distance of 100 gives 1 - 100 / 400 = 0.75, and 400 gives 0, which is out of reach.
    falloff = 1.0f - bounds.SqrDistanceToPoint(p) / (zone.m_Radius * zone.m_Radius);
    // Written as negated comparisons so that NaN is rejected as well, such as 0 / 0 from a zero
    // radius with the zone touching the box.
    if (!(falloff > 0.0f) || !(length > 0.0f))
        return false;
    direction = d / length;
    return true;
}

template<class Visit>
void ForEachZone(Visit visit)
{
    if (s_Head == nullptr)
        return;
    // The next link is read after the visit, so a visitor must not unlink the zone it is given.
    for (WindZoneListNode* node = s_Head->next; node != s_Head; node = node->next)
        visit(*node->owner);
}
} // namespace

WindZone::WindZone(MemoryLabel label, CreationMode mode) : Behaviour(label, mode)
{
    m_ListNode.owner = this;
}

WindZone::~WindZone()
{
    Unlink(m_ListNode);
}

void WindZone::Reset()
{
    Behaviour::Reset();
    m_Mode = 0;
    m_Radius = 20.0f;
    m_WindMain = 1.0f;
    m_WindTurbulence = 1.0f;
    m_WindPulseMagnitude = 0.5f;
    m_WindPulseFrequency = 0.01f;
}

void WindZone::AddToManager()
{
    // Adding a zone that is already linked moves it to the tail; without this its old neighbours
    // would keep pointing at it and the ring would break.
    Unlink(m_ListNode);
    WindZoneListNode& head = Head();
    // The slot before the head is the tail, which keeps the zones in the order they were added.
    // The old tail has to be used before head.previous is overwritten.
    m_ListNode.previous = head.previous;
    m_ListNode.next = &head;
    head.previous->next = &m_ListNode;
    head.previous = &m_ListNode;
}

void WindZone::RemoveFromManager()
{
    Unlink(m_ListNode);
}

template<class TransferFunction>
void WindZone::Transfer(TransferFunction& transfer)
{
    // Reading and writing share this one sequence, so the order of the calls is also the order of
    // the fields in a stream.
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_Mode, "m_Mode");
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_WindMain, "m_WindMain");
    transfer.Transfer(m_WindTurbulence, "m_WindTurbulence");
    transfer.Transfer(m_WindPulseMagnitude, "m_WindPulseMagnitude");
    transfer.Transfer(m_WindPulseFrequency, "m_WindPulseFrequency");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(WindZone)

QUARN_INSTANTIATE_TRANSFERS(WindZone);

WindZoneListNode& WindZoneRegistry::GetList()
{
    return Head();
}

Vector4f WindZoneRegistry::ComputeWindForce(const AABB& bounds)
{
    TimeManager* time = GetTimeManagerPtr();
    // Without a time manager the pulse is frozen at time 0.
    return ComputeWindForceAt(bounds, time != nullptr ? float(time->GetTimeSinceLevelLoad()) : 0.0f);
}

Vector4f WindZoneRegistry::ComputeWindForceAt(const AABB& bounds, float t)
{
    const float tPi = t * 3.1415927f;
    const Vector3f& c = bounds.m_Center;
    Vector4f result(0.0f, 0.0f, 0.0f, 0.0f);
    ForEachZone([&](const WindZone& zone) {
        // The box's x and z shift the phase, so trees standing apart don't pulse in step. At the
        // default frequency of 0.01 the angle grows by pi every 100 seconds.
        const float angle = tPi * zone.m_WindPulseFrequency + 0.1f * c.x + 0.1f * c.z;
        // Three cosines of different speed average to roughly -1 to 1, so the pulse swings around
        // 1 by about the magnitude. At angle 0 with magnitude 0.5 it is 3 * 0.333 * 0.5 + 1 =
        // 1.4995.
        const float pulse = (std::cos(angle) + std::cos(0.375f * angle) + std::cos(0.05f * angle)) * 0.333f * zone.m_WindPulseMagnitude + 1.0f;
        float k = pulse;
        Vector3f wind;
        if (zone.m_Mode == 0)
            wind = ZoneForward(zone) * zone.m_WindMain * k;
        else
        {
            float falloff;
            Vector3f direction;
            // This return leaves only the visitor; the remaining zones are still summed.
            if (!SphericalReach(zone, bounds, falloff, direction))
                return;
            // The fall-off goes into k so that it weakens the turbulence below as well as the
            // wind.
            k = pulse * falloff;
            wind = direction * zone.m_WindMain * k;
        }
        result.x += wind.x;
        result.y += wind.y;
        result.z += wind.z;
        result.w += zone.m_WindTurbulence * k;
    });
    return result;
}

Vector3f WindZoneRegistry::ComputeWind(const AABB& bounds, int32_t mode)
{
    Vector3f result(0.0f, 0.0f, 0.0f);
    ForEachZone([&](const WindZone& zone) {
        // An exact match: a zone of mode 2 acts as spherical in ComputeWindForceAt, but counts
        // here only when mode 2 is asked for.
        if (zone.m_Mode != mode)
            return;
        if (zone.m_Mode == 0)
        {
            result += ZoneForward(zone) * zone.m_WindMain;
            return;
        }
        float falloff;
        Vector3f direction;
        // The fall-off only decides whether the zone counts; its strength is added in full
        // anywhere within reach.
        if (SphericalReach(zone, bounds, falloff, direction))
            result += direction * zone.m_WindMain;
    });
    return result;
}

namespace
{
// The zones for other modules (the particles' external forces), read on the main thread.
class WindModule final : public WindModuleInterface
{
public:
    size_t GetWindZoneCount() const override
    {
        size_t count = 0;
        ForEachZone([&count](const WindZone&) { ++count; });
        return count;
    }
    size_t GetWindZones(WindZoneDescription* out, size_t capacity) const override
    {
        size_t written = 0;
        ForEachZone([&](const WindZone& zone) {
            // Zones past the capacity are skipped while the walk runs on: three zones and room for
            // two give two descriptions and a result of 2.
            if (written >= capacity)
                return;
            WindZoneDescription& description = out[written++];
            const Transform* transform = ZoneTransform(zone);
            description.localToWorld = transform != nullptr ? transform->GetLocalToWorldMatrix() : Matrix4x4f::identity;
            description.mode = zone.m_Mode;
            description.radius = zone.m_Radius;
            description.windMain = zone.m_WindMain;
            description.windTurbulence = zone.m_WindTurbulence;
            description.pulseMagnitude = zone.m_WindPulseMagnitude;
            description.pulseFrequency = zone.m_WindPulseFrequency;
        });
        return written;
    }
};

WindModule s_WindModule;

// The list follows the runtime; the module publishes its zones from its registration
// until shutdown.
void WindModuleStartup() {}

void WindModuleShutdown()
{
    // Only this module's own registration is withdrawn; another one set in the meantime stays.
    if (GetWindModule() == &s_WindModule)
        SetWindModule(nullptr);
}
} // namespace

void RegisterWindModule()
{
    // An ID of -1 means the type isn't registered yet, so a repeated call doesn't register the
    // class twice.
    if (GetTypeRegistry() != nullptr && WindZone::s_TypeRecord.persistentTypeID == -1)
    {
        static TypeRegistrationInfo s_WindZone = MakeTypeRegistrationInfo(&WindZone::s_TypeRecord, &Behaviour::s_TypeRecord, "WindZone", "",
            WindZone::kClassID, int32_t(sizeof(WindZone)), false, true);
        s_WindZone.factory = ProduceObjectOfClass<WindZone>;
        s_WindZone.module = "Wind";
        TypeRegistry::RegisterType(s_WindZone);
    }
    SetWindModule(&s_WindModule);
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterWindZoneBindings);
    callbacks.initialize.Register(WindModuleStartup);
    callbacks.cleanup.Register(WindModuleShutdown);
}
