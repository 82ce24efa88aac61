#pragma once

#include "Runtime/legacy-effects/LegacyParticles.h"

#include <cstdint>

class Mesh;

// The legacy emitter that spawns particles on a mesh (class 87): at its vertices, in
// order or at random, or at random points of its triangles, with an extra speed along
// the surface normal. It follows the mesh of its GameObject's MeshFilter.
class MeshParticleEmitter : public ParticleEmitter
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 87;

    MeshParticleEmitter(MemoryLabel label, CreationMode mode);
    ~MeshParticleEmitter() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void InitNewParticles(LegacyParticleArray& particles, const Vector3f& velocity, const Matrix3x3f& rotation, size_t firstIndex) override;
    // The MeshFilter's mesh when it differs from ours.
    void TakeMeshFromMeshFilter();

    Mesh* GetMesh() const;
    int32_t GetMeshID() const { return m_Mesh; }
    void SetMeshID(int32_t instanceID) { m_Mesh = instanceID; }
    int32_t GetVertexCursor() const { return m_VertexCursor; }

    bool m_InterpolateTriangles = false;
    bool m_Systematic = false;
    float m_MinNormalVelocity = 0.0f;
    float m_MaxNormalVelocity = 0.0f;

private:
    int32_t m_VertexCursor = 0;
    int32_t m_Mesh = 0;
};

void RegisterMeshParticleEmitterType();
