#pragma once

#include "Runtime/objects/Component.h"

#include <cstdint>

class Mesh;
class MessageDescriptor;

extern MessageDescriptor kOnMeshFilterChanged;

// The component that names the mesh a GameObject shows (class 33). It draws nothing:
// it pushes its mesh reference into the GameObject's MeshRenderer and announces every
// change with "OnMeshFilterChanged". Main thread, except the transfers.
class MeshFilter : public Component
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 33;

    MeshFilter(MemoryLabel label, CreationMode mode);
    ~MeshFilter() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void OnWillDestroy() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Sets the reference, pushes it into the renderer and sends the message, even when
    // the id did not change.
    void SetSharedMesh(int32_t meshInstanceID);
    void SetSharedMesh(Mesh* mesh);
    int32_t GetSharedMeshPPtr() const { return m_Mesh; }
    // The mesh that belongs to this filter (a copy of the shared one, or a new empty
    // mesh); a statically batched renderer keeps its batch range across the change.
    Mesh* GetInstantiatedMesh();
    // Pushes the reference into the renderer when it differs, then sends the message.
    void AssignMeshToRenderer();

    static void InitializeClass();

private:
    void SendMeshFilterChanged();

    int32_t m_Mesh = 0;
};

void RegisterMeshFilterType();
