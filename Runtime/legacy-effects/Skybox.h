#pragma once

#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

class Material;

// A camera's own sky: a behaviour on the camera's GameObject whose material, when it
// resolves, the camera draws instead of the scene's sky material. It holds nothing
// but that reference (an instance id, 0 none); no manager keeps skyboxes, the camera
// finds its own. Main thread only.
class Skybox : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 45;

    Skybox(MemoryLabel label, CreationMode mode);
    ~Skybox() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void AddToManager() override {}
    void RemoveFromManager() override {}

    // The material under the stored id (loaded on a miss); null for none or an object
    // that is no material.
    Material* GetMaterial() const;
    // Null stores 0.
    void SetMaterial(Material* material);
    int32_t GetMaterialInstanceID() const { return m_CustomSkybox; }

private:
    int32_t m_CustomSkybox = 0;
};

// Also installs the cameras' sky drawing and the render settings' ambient probe from
// the sky.
void RegisterSkyboxType();

// The sky's shared statics (its box and sphere buffers) at engine clean-up; the next
// draw builds them again. Main thread only.
void CleanupSkyboxStatics();
