#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

// A box of the scene for the occlusion bake (class 192), plain data at run time.
class OcclusionArea : public Component
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 192;

    OcclusionArea(MemoryLabel label, CreationMode mode);
    ~OcclusionArea() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The transform applied to the centre.
    Vector3f GetWorldCenter() const;
    // Per axis |lossy scale x size x 0.5|.
    Vector3f GetWorldExtents() const;

    Vector3f m_Size = Vector3f(0, 0, 0);
    Vector3f m_Center = Vector3f(0, 0, 0);
    bool m_IsViewVolume = false;
};

void RegisterOcclusionAreaType();
