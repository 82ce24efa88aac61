#pragma once

#include "Runtime/objects/EditorExtension.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/SharedCString.h"

// The base of every asset that carries its own name (meshes, materials, textures,
// clips ...). Abstract.
class NamedObject : public EditorExtension
{
public:
    static TypeRecord s_TypeRecord;

    NamedObject(MemoryLabel label, CreationMode mode);
    ~NamedObject() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    const char* GetName() const override { return m_Name.c_str(); }
    // Assigns under the object's own label when the name differs (byte comparison);
    // an equal name changes nothing.
    void SetName(const char* name) override;

    // The name as "m_Name" (meta flags 1); a read assigns it under the label "String".
    // Derived classes call NamedObject::Transfer first in their own transfer functions.
    QUARN_DECLARE_OBJECT_SERIALIZE()

protected:
    // The shared empty string after construction.
    SharedCString m_Name;
};
