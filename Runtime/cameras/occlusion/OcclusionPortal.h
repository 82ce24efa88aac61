#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

// An opening (door, hatch) that the baked occlusion data holds as a gate (class 41).
// It keeps its gate's bit in the registry's gate states equal to its effective open
// state; a portal on an inactive GameObject never blocks sight. Main thread.
class OcclusionPortal : public Component
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 41;

    OcclusionPortal(MemoryLabel label, CreationMode mode);
    ~OcclusionPortal() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // m_Open on a GameObject active in the hierarchy, else true.
    bool GetEffectiveOpen() const;
    bool GetOpen() const { return m_Open; }
    // Stores the flag; a portal with a gate sends its effective state to the gate.
    void SetOpen(bool open);
    int32_t GetGateIndex() const { return m_GateIndex; }
    // Written by the gate-state creation and the registry's release only.
    void SetGateIndexInternal(int32_t gate) { m_GateIndex = gate; }
    bool IsInPortalList() const { return m_Next != nullptr; }

    // The portals woken on an active GameObject, newest first (circular, this head).
    static OcclusionPortal* FirstLivePortal();
    OcclusionPortal* NextLivePortal() const;

    Vector3f m_Center = Vector3f(0, 0, 0);
    Vector3f m_Size = Vector3f(1, 1, 1);

private:
    void Link();
    void Unlink();
    void SendGateState(bool open);

    OcclusionPortal* m_Previous = nullptr;
    OcclusionPortal* m_Next = nullptr;
    int32_t m_GateIndex = -1;
    bool m_Open = true;
};

void RegisterOcclusionPortalType();
