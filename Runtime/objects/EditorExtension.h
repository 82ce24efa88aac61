#pragma once

#include "Runtime/objects/Object.h"

// The common base of GameObject, Component and NamedObject. Abstract; adds nothing
// to Object but its own type record.
class EditorExtension : public Object
{
public:
    static TypeRecord s_TypeRecord;

    EditorExtension(MemoryLabel label, CreationMode mode);
    ~EditorExtension() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
};
