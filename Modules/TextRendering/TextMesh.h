#pragma once

#include "Runtime/objects/Component.h"

// 3D text drawn through the GameObject's MeshRenderer. Registered with the text module;
// its fields, mesh and drawing come with the text layout.
class TextMesh final : public Component
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 102;

    TextMesh(MemoryLabel label, CreationMode mode);
    ~TextMesh() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
};

void RegisterTextMeshType();
