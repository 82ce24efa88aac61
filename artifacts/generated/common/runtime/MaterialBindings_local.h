#pragma once

// What the shader and material binding files share: the array property forms of a
// sheet (the global sheet or a material's) and the material calls' registration,
// which runs from the shader file's entry of the core table.

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <cstdint>

namespace binding
{
// A new managed array of the property's values (Single, Vector4 or Matrix4x4 elements,
// or the given element class); null when the property is missing or empty.
ManagedArrayPtr ShaderBindingGetArray(const ShaderPropertySheet* sheet, int32_t nameID, ShaderPropertyType type, ManagedClassPtr elementClass);
// The list holds the property's values afterwards (none when it is missing); a null
// list raises System.ArgumentNullException.
void ShaderBindingFillList(const ShaderPropertySheet* sheet, int32_t nameID, ShaderPropertyType type, ManagedObjectPtr list,
    ManagedClassPtr elementClass);
} // namespace binding

void RegisterMaterialBindings();
