#pragma once

#include "Modules/navigation/NavMeshTypes.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>
#include <limits>

class Transform;

// The Behaviour (class 191) that joins the positions of two Transforms by one off-mesh
// connection of the run-time nav mesh while it is enabled on an active GameObject. The
// connection is (re)built at the next navigation frame after registration, when a
// setting demands it and, with autoUpdatePositions, when an end Transform moved farther
// than the agent type's climb or radius. Every rebuild gives a new reference; the
// manager keeps agents crossing the old one on the new one. Main thread only.
class OffMeshLink : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 191;

    OffMeshLink(MemoryLabel label, CreationMode mode);
    ~OffMeshLink() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void Reset() override {}
    void ResetWithContext() override {}
    void AddToManager() override;
    void RemoveFromManager() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    PolygonRef GetConnectionReference() const { return m_ConnectionReference; }
    int32_t& GetManagerIndex() { return m_ManagerIndex; }
    int32_t GetManagerIndexValue() const { return m_ManagerIndex; }
    Transform* GetStartTransform() const;
    Transform* GetEndTransform() const;
    // The same Transform changes nothing (nor does none for an end whose Transform is
    // gone); another one is stored and asks for a rebuild when autoUpdatePositions is on
    // (and cancels one asked for when it is off).
    void SetStartTransform(Transform* transform);
    void SetEndTransform(Transform* transform);
    float GetCostOverride() const { return m_CostOverride; }
    void SetCostOverride(float cost);
    bool GetBiDirectional() const { return m_BiDirectional; }
    // Takes effect at the next rebuild.
    void SetBiDirectional(bool value) { m_BiDirectional = value; }
    bool GetActivated() const { return m_Activated; }
    void SetActivated(bool activated);
    uint32_t GetArea() const { return m_AreaIndex; }
    void SetArea(uint32_t area);
    int32_t GetAgentTypeID() const { return m_AgentTypeID; }
    void SetAgentTypeID(int32_t agentTypeID) { m_AgentTypeID = agentTypeID; }
    bool GetAutoUpdatePositions() const { return m_AutoUpdatePositions; }
    void SetAutoUpdatePositions(bool value) { m_AutoUpdatePositions = value; }
    bool GetNeedsRebuild() const { return m_NeedsRebuild; }
    float GetPositionTolerance() const { return m_PositionTolerance; }
    const Vector3f& GetStartPosition() const { return m_StartPosition; }
    const Vector3f& GetEndPosition() const { return m_EndPosition; }
    bool IsOccupied() const;

    // Rebuilds when the GameObject is active and the component enabled.
    void UpdatePositions();
    // The navigation frame's call while the world plays.
    void UpdateIfNeeded();
    bool HaveEndPointsMoved() const;
    void OnNavMeshAdded();
    void OnNavMeshCleanup();

private:
    bool IsActiveAndEnabled();
    void RemoveConnection();
    void Rebuild();
    void CreateConnection();

    static constexpr float kInf = std::numeric_limits<float>::infinity();

    PolygonRef m_ConnectionReference = 0;
    int32_t m_Start = 0;
    int32_t m_End = 0;
    Vector3f m_EndPosition{kInf, kInf, kInf};
    Vector3f m_StartPosition{kInf, kInf, kInf};
    float m_PositionTolerance = 0.5f;
    float m_CostOverride = -1.0f;
    uint32_t m_AreaIndex = 0;
    int32_t m_AgentTypeID = 0;
    int32_t m_ManagerIndex = -1;
    bool m_AutoUpdatePositions = false;
    bool m_NeedsRebuild = false;
    bool m_BiDirectional = true;
    bool m_Activated = true;
};

void RegisterOffMeshLinkType();
