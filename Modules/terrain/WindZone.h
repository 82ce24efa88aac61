#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/objects/Behaviour.h"

#include <cstdint>

class WindZone;

// Membership of a zone in the registry's circular list.
struct WindZoneListNode
{
    WindZoneListNode* previous = nullptr;
    WindZoneListNode* next = nullptr;
    WindZone* owner = nullptr;
    bool IsLinked() const { return next != nullptr; }
};

// Wind that blows on trees: everywhere along the transform's forward direction
// (directional, mode 0) or outward from its position within a radius (any other
// mode), with a main strength, a turbulence and a slow pulse. While enabled in an
// active GameObject it is in the registry's list. Main thread.
class WindZone final : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 182;

    WindZone(MemoryLabel label, CreationMode mode);
    ~WindZone() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }

    void Reset() override;
    void ResetWithContext() override { Reset(); }
    void AddToManager() override;
    void RemoveFromManager() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t m_Mode = 0;
    float m_Radius = 20.0f;
    float m_WindMain = 1.0f;
    float m_WindTurbulence = 1.0f;
    float m_WindPulseMagnitude = 0.5f;
    float m_WindPulseFrequency = 0.01f;
    WindZoneListNode m_ListNode;
};

// The process-wide list of active wind zones, oldest first, and the wind they sum to
// on a box.
namespace WindZoneRegistry
{
// The head; the zones run from its next node back to it.
WindZoneListNode& GetList();
// x, y, z the summed wind with pulses, w the summed turbulence, at the time since the
// level was loaded.
Vector4f ComputeWindForce(const AABB& bounds);
// The same at time t (seconds since the level was loaded).
Vector4f ComputeWindForceAt(const AABB& bounds, float t);
// The summed wind of the zones of one mode, without pulse or turbulence.
Vector3f ComputeWind(const AABB& bounds, int32_t mode);
} // namespace WindZoneRegistry

// The "Wind" module: the WindZone class and its script calls.
void RegisterWindModule();
// The twelve "QuarnEngine.WindZone" script calls.
void RegisterWindZoneBindings();
