#pragma once

#include <cstdint>

class Material;

// What the camera manager knows of a projector: the material it projects, which
// orders it among the projectors (Projector::GetRenderQueueKey). Projectors are not
// drawn yet. Main thread only.
class Projector
{
public:
    Material* GetMaterial() const { return m_Material; }
    void SetMaterial(Material* material) { m_Material = material; }

    // The material's render queue; the geometry queue (2000) and no material both
    // sort as 2501, just after the opaque geometry.
    int32_t GetRenderQueueKey() const;

private:
    Material* m_Material = nullptr;
};
