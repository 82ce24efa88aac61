#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/Component.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Renderer;

enum LODFadeMode : int32_t
{
    kLODFadeModeNone = 0,
    kLODFadeModeCrossFade = 1,
    kLODFadeModeSpeedTree = 2,
};

inline constexpr char kRendererReferenceTypeString[] = "PPtr<Renderer>";

// One renderer entry of a level: the renderer's instance id (0 is an empty entry).
struct LODRenderer
{
    static const char* GetTypeString() { return "LODRenderer"; }
    static constexpr size_t kMinimumSerializedSize = 12;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        ReferenceByID<kRendererReferenceTypeString> renderer;
        renderer.instanceID = instanceID;
        transfer.Transfer(renderer, "renderer");
        instanceID = renderer.instanceID;
    }
    int32_t instanceID = 0;
};

// One level of detail: the renderers drawn while the group's relative screen height
// (times the LOD bias) is above screenRelativeHeight and not above the previous
// level's.
struct LOD
{
    static const char* GetTypeString() { return "LOD"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(screenRelativeHeight, "screenRelativeHeight");
        transfer.Transfer(fadeTransitionWidth, "fadeTransitionWidth");
        transfer.Transfer(renderers, "renderers");
        transfer.Align();
    }
    float screenRelativeHeight = 0.0f;
    float fadeTransitionWidth = 0.0f;
    dynamic_array<LODRenderer> renderers{kMemDynamicArray};
};

// Gathers the renderers of a hierarchy into up to eight levels of detail, so that each
// camera draws only the level whose band holds the group's projected size. While
// enabled in an active GameObject the group owns a record in the global
// LODGroupManager (m_ManagerIndex not 0) and its renderers are linked to it. Main
// thread, except the transfers.
class LODGroup : public Component
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 205;

    LODGroup(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    ~LODGroup() override = default;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void ResetWithContext() override;
    void Deactivate(int32_t mode) override;
    bool HasEnabledFlag() override { return true; }
    bool GetEnabled() override { return m_Enabled; }
    void SetEnabled(bool value) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Setters refresh the record while registered (fade mode and animation only when
    // changed; size and reference point always, and relink the renderers).
    void SetFadeMode(int32_t mode);
    void SetAnimateCrossFading(bool value);
    void SetSize(float size);
    void SetLocalReferencePoint(const Vector3f& point);
    // At most 8 levels with falling heights in 0..1 (the script layer checks).
    void SetLODs(const LOD* lods, size_t count);
    // Negative: normal selection; an index at or past the level count, or a disabled
    // group, logs and changes nothing.
    void ForceLOD(int32_t index);
    // Reference point and size from the renderers' local bounds.
    void RecalculateBounds();

    int32_t GetFadeMode() const { return m_FadeMode; }
    bool GetAnimateCrossFading() const { return m_AnimateCrossFading; }
    float GetSize() const { return m_Size; }
    const Vector3f& GetLocalReferencePoint() const { return m_LocalReferencePoint; }
    const dynamic_array<LOD>& GetLODs() const { return m_LODs; }
    int32_t GetLODCount() const { return int32_t(m_LODs.size()); }
    // No range check: callers stay below the count.
    const LOD& GetLOD(int32_t index) const { return m_LODs[size_t(index)]; }
    uint32_t GetManagerIndex() const { return m_ManagerIndex; }
    Vector3f GetWorldReferencePoint() const;
    float GetWorldSpaceSize() const;

    // index = the manager index; mask bit i set when LOD i lists the renderer.
    void GetLODGroupIndexAndMask(const Renderer& renderer, uint32_t& index, uint8_t& mask) const;
    // Forgets a linked renderer (the last entry takes its place); nothing when absent.
    void RemoveRenderer(Renderer& renderer);
    // The manager moved the group's record.
    void SetManagerIndex(uint32_t index);
    int32_t GetRegisteredRendererCount() const { return int32_t(m_RegisteredRenderers.size()); }

private:
    void RegisterRenderers();
    void UnregisterRenderers();
    void Leave();
    void Join();
    void RefreshRecord();
    void RefreshRecordAndRelink();
    template<class Legacy>
    void ConvertLegacyLODs(const dynamic_array<Legacy>& legacy);

    Vector3f m_LocalReferencePoint = Vector3f::zero;
    float m_Size = 1.0f;
    int32_t m_FadeMode = kLODFadeModeNone;
    bool m_AnimateCrossFading = false;
    dynamic_array<LOD> m_LODs{kMemDynamicArray};
    uint32_t m_ManagerIndex = 0;
    bool m_Enabled = true;
    dynamic_array<Renderer*> m_RegisteredRenderers{kMemDynamicArray};
};

// Widens the box by the bounds each renderer of the group draws (a MeshRenderer's mesh
// from its MeshFilter), carried into the group's local space by the renderer's world
// matrix; renderers without such bounds, or with non-finite ones, add nothing. An
// unchanged box means that no renderer gave bounds. Main thread.
void CalculateLODGroupMeshBounds(MinMaxAABB& box, LODGroup& group);

void RegisterLODGroupType();
