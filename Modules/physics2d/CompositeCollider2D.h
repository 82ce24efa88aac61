#pragma once

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/ColliderPathGeometry.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/sprites/Polygon2D.h"
#include "Runtime/utilities/dynamic_array.h"

class Transform;

// Merges the geometry of the colliders under its rigid body that are used by a
// composite into one collider: each member's geometry is kept as integer paths, the
// paths of all members are united with Clipper into closed outlines (kept in body
// space and stored), and the outlines become closed chains or convex polygons on the
// body. In Manual generation member changes only mark the outlines stale until
// GenerateGeometry. Main thread only.
class CompositeCollider2D final : public Collider2D
{
public:
    static TypeRecord s_TypeRecord;

    enum GeometryType : int32_t
    {
        kGeometryOutlines = 0,
        kGeometryPolygons = 1,
    };
    enum GenerationType : int32_t
    {
        kGenerationSynchronous = 0,
        kGenerationManual = 1,
    };

    // One member's geometry in body-space integer coordinates.
    struct SubCollider
    {
        int32_t m_Collider = 0;
        ColliderIntPaths m_ColliderPaths;

        static const char* GetTypeString() { return "SubCollider"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer);
    };

    CompositeCollider2D(MemoryLabel label, CreationMode mode);
    ~CompositeCollider2D() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void Deactivate(int32_t mode) override;
    bool HasEnabledFlag() override { return false; }
    bool GetEnabled() override { return true; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Does nothing in Manual generation.
    void RecreateShapes(const Rigidbody2D* excluded) override;
    void SetOffset(const Vector2f& offset) override;
    int32_t GetCompositeCapability() const override { return 0; }
    bool GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& relative) override;

    // The member's entry (null matches id 0), or the entry count when absent.
    size_t FindSubCollider(const Collider2D* collider) const;
    bool ListsCollider(const Collider2D* collider) const { return FindSubCollider(collider) != m_ColliderPaths.size(); }
    // The member's entry, null when it has none.
    const SubCollider* FindColliderEntry(const Collider2D* collider) const
    {
        const size_t index = FindSubCollider(collider);
        return index != m_ColliderPaths.size() ? &m_ColliderPaths[index] : nullptr;
    }
    // A shapes member's convex polygons, united (NonZero) into its entry.
    void SetColliderShapes(const Collider2D* collider, const dynamic_array<b2Shape*>& shapes);
    // A paths member's integer paths: one path copied, more united (EvenOdd).
    void SetColliderPaths(const Collider2D* collider, const ColliderIntPaths& paths);
    void RemoveCollider(const Collider2D* collider);
    // While set, member changes do not re-create the composite.
    bool GetInBatch() const { return m_InBatch; }
    void SetInBatch(bool value) { m_InBatch = value; }
    // Re-creates in both generation modes (Manual marks the outlines stale first).
    void GenerateGeometry();

    int32_t GetGeometryType() const { return m_GeometryType; }
    void SetGeometryType(int32_t value);
    int32_t GetGenerationType() const { return m_GenerationType; }
    void SetGenerationType(int32_t value) { m_GenerationType = value; }
    float GetVertexDistance() const { return m_VertexDistance; }
    void SetVertexDistance(float value);
    float GetEdgeRadius() const { return m_EdgeRadius; }
    void SetEdgeRadius(float value);
    const Polygon2D& GetCompositePaths() const { return m_CompositePaths; }
    const dynamic_array<SubCollider>& GetSubColliders() const { return m_ColliderPaths; }
    bool GetPathsDirty() const { return m_PathsDirty; }

private:
    void GatherColliders(Transform& transform);
    void SendToHierarchy(const MessageDescriptor& message);
    SubCollider& FindOrAddEntry(const Collider2D* collider);
    void MembersChanged();
    bool BuildOutlines(dynamic_array<b2Shape*>& shapes) const;

    int32_t m_GeometryType = kGeometryOutlines;
    int32_t m_GenerationType = kGenerationSynchronous;
    float m_VertexDistance = 0.0005f;
    float m_EdgeRadius = 0.0f;
    // Both under the object's memory label.
    dynamic_array<SubCollider> m_ColliderPaths;
    Polygon2D m_CompositePaths;
    bool m_PathsDirty = false;
    bool m_InBatch = false;
};

// Data: the CompositeCollider2D. Sent to the composite's GameObject and its
// descendants when the composite starts and stops taking their colliders.
extern MessageDescriptor kOnCompositeColliderAdded;
extern MessageDescriptor kOnCompositeColliderRemoved;

void RegisterCompositeCollider2DType();
