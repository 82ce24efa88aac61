// The native side of QuarnEngine.Material: creation, the shader and its passes,
// keywords, tags and property values by id (computed on the managed side).
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/ComputeBufferBinding_local.h"
#include "artifacts/generated/common/runtime/MaterialBindings_local.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/objects/Object.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>

using namespace binding;

namespace
{
// The shader is resolved before the material is created, so if that step raises, no native
// material is left behind without a wrapper.
void Material_Internal_CreateWithShader(ManagedObjectPtr self, ManagedObjectPtr shader)
{
    Shader& source = Self<Shader>(shader);
    scripting::BindManagedWrapper(self, Material::CreateMaterial(&source, 0));
}

// The same order as above: the source material first, then the copy, then the binding of the copy
// to the managed object under construction.
void Material_Internal_CreateWithMaterial(ManagedObjectPtr self, ManagedObjectPtr material)
{
    Material& source = Self<Material>(material);
    scripting::BindManagedWrapper(self, Material::CreateMaterialFromMaterial(source, 0));
}

// The string parameter has no name because its text is not read: whatever is passed, the same
// creation call runs.
void Material_Internal_CreateWithString(ManagedObjectPtr self, ManagedStringPtr)
{
    scripting::BindManagedWrapper(self, Material::CreateMaterialWithString());
}

ManagedObjectPtr Material_get_shader(ManagedObjectPtr self)
{
    Shader* shader = Self<Material>(self).GetShader();
    // A material without a shader gives a managed null here, so Wrap is called only with a real
    // object.
    return shader != nullptr ? Wrap(shader) : nullptr;
}

// NativeOrNull, unlike Self, hands back a pointer that may be null, so a null shader is passed on
// to SetShader as a value.
void Material_set_shader(ManagedObjectPtr self, ManagedObjectPtr shader)
{
    Self<Material>(self).SetShader(NativeOrNull<Shader>(shader));
}

// The two halves of this property use different calls: the getter asks for the actual queue, the
// setter stores a custom one. Do not count on reading back the number just written.
int32_t Material_get_renderQueue(ManagedObjectPtr self) { return Self<Material>(self).GetActualRenderQueue(); }
void Material_set_renderQueue(ManagedObjectPtr self, int32_t queue) { Self<Material>(self).SetCustomRenderQueue(queue); }
int32_t Material_get_passCount(ManagedObjectPtr self) { return Self<Material>(self).GetPassCount(); }

ManagedStringPtr Material_GetPassName(ManagedObjectPtr self, int32_t pass)
{
    return ReturnString(Self<Material>(self).GetPassName(pass));
}

int32_t Material_FindPass(ManagedObjectPtr self, ManagedStringPtr name)
{
    // The material is resolved on its own line before the string is converted, so a failing self
    // raises while no converted string is alive. The other calls here that take strings keep the
    // same order.
    Material& material = Self<Material>(self);
    return material.FindPass(MarshalledString(name).c_str());
}

// Applies one pass of the active subshader. Each check that fails returns false, but only a pass
// number out of range is logged; a missing shader, an unsupported pass or a missing context is
// silent.
bool Material_SetPass(ManagedObjectPtr self, int32_t pass)
{
    Material& material = Self<Material>(self);
    const int32_t passCount = material.GetPassCount();
    // With a pass count of 3, passes 0 to 2 go on, while 3 and -1 are logged and refused.
    if (pass < 0 || pass >= passCount)
    {
        LogMessage(FormatString("Trying to access pass %d, but material '%s' subshader (0) has only %d valid passes.", pass,
                       material.GetName(), passCount)
                       .c_str(),
            0, "", 0, 1);
        return false;
    }
    // The pass count is the active subshader's, and so is the pass applied.
    Shader* shader = material.GetShader();
    // A null shader leaves runtime null, which the next test turns into false, so the 0 chosen for
    // subShader in that case is not used.
    RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    const int32_t subShader = shader != nullptr ? shader->GetActiveSubShaderIndex() : 0;
    // GetSubShader takes a plain index, so both ends of the range are tested before the call.
    if (runtime == nullptr || subShader < 0 || subShader >= runtime->GetSubShaderCount())
        return false;
    const RuntimeSubShader& active = runtime->GetSubShader(subShader);
    // The order of the tests matters: the size test guards the indexing, and the null test guards
    // the dereference in the device check. The pass list is tested against its own size as well as
    // against the material's pass count.
    if (size_t(pass) >= active.passes.size() || active.passes[size_t(pass)] == nullptr ||
        !IsShaderPassSupportedByDevice(*active.passes[size_t(pass)]))
        return false;
    ShaderPassContext* context = GetDefaultPassContextPtr();
    if (context == nullptr)
        return false;
    // This is a reference to shared state, reached only after the checks above, so a refused call
    // leaves the record of the previous SetPass as it was.
    LastSetPassRecord& record = LastSetPassState();
    // Both ids go in before the pass is applied and the result after it, so during the SetPass
    // call the record already names this material but still holds the earlier result.
    record.materialInstanceID = material.GetInstanceID();
    record.shaderInstanceID = material.GetShaderInstanceID();
    record.result = material.SetPass(pass, *context, subShader, true);
    // A result of -1 is the only one reported as failure; any other value counts as applied.
    return record.result != -1;
}

bool Material_GetShaderPassEnabled(ManagedObjectPtr self, ManagedStringPtr passName)
{
    const Material& material = Self<Material>(self);
    // The pass name is looked up by shader tag id, not by text. The converted string is a
    // temporary that lives until the end of the full expression, long enough for GetShaderTagID to
    // read it.
    return material.GetShaderPassEnabled(GetShaderTagID(MarshalledString(passName).Get()));
}

void Material_SetShaderPassEnabled(ManagedObjectPtr self, ManagedStringPtr passName, bool enabled)
{
    Material& material = Self<Material>(self);
    material.SetShaderPassEnabled(GetShaderTagID(MarshalledString(passName).Get()), enabled);
}

// The flags are unsigned in the material and signed in the managed call. The casts on both sides
// keep the bits, so a value with the top bit set survives the round trip.
int32_t Material_get_globalIlluminationFlags(ManagedObjectPtr self) { return int32_t(Self<Material>(self).GetLightmapFlags()); }
void Material_set_globalIlluminationFlags(ManagedObjectPtr self, int32_t flags) { Self<Material>(self).SetLightmapFlags(uint32_t(flags)); }
bool Material_get_enableInstancing(ManagedObjectPtr self) { return Self<Material>(self).GetEnableInstancingVariants(); }
void Material_set_enableInstancing(ManagedObjectPtr self, bool enabled) { Self<Material>(self).SetEnableInstancingVariants(enabled); }
bool Material_get_doubleSidedGI(ManagedObjectPtr self) { return Self<Material>(self).GetDoubleSidedGI(); }
void Material_set_doubleSidedGI(ManagedObjectPtr self, bool enabled) { Self<Material>(self).SetDoubleSidedGI(enabled); }

ManagedArrayPtr Material_get_shaderKeywords(ManagedObjectPtr self)
{
    // The names are gathered natively first, because the managed array needs its length when it is
    // created. A material without keywords gives an array of length 0, not null.
    dynamic_array<EngineString> names(kMemTempAlloc);
    Self<Material>(self).GetShaderKeywords(names);
    // The elements are string references, hence the element size of 8 bytes rather than a size
    // that depends on the text.
    ManagedArrayPtr array = scripting::CreateArray(GetCommonScriptingClasses().Class(CommonManagedClassTable::kString), 8, int32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        *scripting::GetArrayStringElementAddress(array, int32_t(i)) = ReturnString(names[i]);
    return array;
}

void Material_set_shaderKeywords(ManagedObjectPtr self, ManagedArrayPtr keywords)
{
    // The strings are converted first; the self check raises after they are freed.
    Material* material = NativeOrNull<Material>(self);
    {
        // The inner block ends the life of the names before the null check below. An invalid self
        // therefore still pays for the conversion, and a failure in the conversion comes before
        // the one about self.
        dynamic_array<EngineString> names(kMemTempAlloc);
        ConvertManagedStringArray(keywords, names);
        if (material != nullptr)
            material->SetShaderKeywords(names);
    }
    if (material == nullptr)
        scripting::RaiseNullReferenceExceptionForObject(self);
}

void Material_EnableKeyword(ManagedObjectPtr self, ManagedStringPtr keyword)
{
    Material& material = Self<Material>(self);
    material.EnableKeyword(MarshalledString(keyword).c_str());
}

void Material_DisableKeyword(ManagedObjectPtr self, ManagedStringPtr keyword)
{
    Material& material = Self<Material>(self);
    material.DisableKeyword(MarshalledString(keyword).c_str());
}

bool Material_IsKeywordEnabled(ManagedObjectPtr self, ManagedStringPtr keyword)
{
    Material& material = Self<Material>(self);
    return material.IsKeywordEnabled(MarshalledString(keyword).c_str());
}

void Material_SetOverrideTag(ManagedObjectPtr self, ManagedStringPtr tag, ManagedStringPtr value)
{
    Material& material = Self<Material>(self);
    // Both converted strings are temporaries of this one statement and are gone once it ends, so
    // neither pointer may be kept for use after the call.
    material.SetOverrideTag(MarshalledString(tag).Get(), MarshalledString(value).Get());
}

ManagedStringPtr Material_GetTag(ManagedObjectPtr self, ManagedStringPtr tag, bool searchFallbacks, ManagedStringPtr defaultValue)
{
    const Material& material = Self<Material>(self);
    // The flag is turned round on the way: the managed side says whether to search the fallbacks,
    // while GetTag's second argument has the opposite sense, so true arrives as false.
    return ReturnString(material.GetTag(MarshalledString(tag).Get(), !searchFallbacks, MarshalledString(defaultValue).Get()));
}

void Material_CopyPropertiesFromMaterial(ManagedObjectPtr self, ManagedObjectPtr source)
{
    Material* from = NativeOrNull<Material>(source);
    // The source is checked before self is resolved: with a null source the call logs and returns,
    // whatever the state of self.
    if (from == nullptr)
    {
        LogMessage("Trying to copy properties from null material.", 0, "", 0, 1);
        return;
    }
    Self<Material>(self).CopyPropertiesFromMaterial(*from);
}

void Material_Lerp(ManagedObjectPtr self, ManagedObjectPtr start, ManagedObjectPtr end, float t)
{
    // The two ends are resolved before the target, so a bad start or end is met before anything is
    // written. The blend factor t is passed on as given, with no clamping here.
    Material& from = Self<Material>(start);
    Material& to = Self<Material>(end);
    Self<Material>(self).LerpProperties(from, to, t);
}

bool Material_HasProperty(ManagedObjectPtr self, int32_t nameID) { return Self<Material>(self).HasProperty(nameID); }
void Material_SetFloatImpl(ManagedObjectPtr self, int32_t nameID, float value) { Self<Material>(self).SetFloat(nameID, value); }
// Integers are stored as floats, so values beyond 24 bits of precision are rounded: 16777217 is
// stored as 16777216.
void Material_SetIntImpl(ManagedObjectPtr self, int32_t nameID, int32_t value) { Self<Material>(self).SetFloat(nameID, float(value)); }
float Material_GetFloatImpl(ManagedObjectPtr self, int32_t nameID) { return Self<Material>(self).GetFloat(nameID); }
// The stored float is cut towards zero, not rounded: 2.9 reads as 2 and -2.9 as -2.
int32_t Material_GetIntImpl(ManagedObjectPtr self, int32_t nameID) { return int32_t(Self<Material>(self).GetFloat(nameID)); }
// Also registered under the vector name, as is the getter below, so at this point a colour and a
// vector property are the same four floats and nothing tells them apart.
void Material_SetColorImpl(ManagedObjectPtr self, int32_t nameID, const float* value) { Self<Material>(self).SetColor(nameID, value); }
void Material_GetColorImpl(ManagedObjectPtr self, int32_t nameID, float* out) { Self<Material>(self).GetColor(nameID, out); }
// A matrix crosses as a pointer to its 16 floats, the same element size the matrix array setter
// uses.
void Material_SetMatrixImpl(ManagedObjectPtr self, int32_t nameID, const float* value) { Self<Material>(self).SetMatrix(nameID, value); }
void Material_GetMatrixImpl(ManagedObjectPtr self, int32_t nameID, float* out) { Self<Material>(self).GetMatrix(nameID, out); }

void Material_SetTextureImpl(ManagedObjectPtr self, int32_t nameID, ManagedObjectPtr texture)
{
    // A null texture is a legal argument and reaches SetTexture as a null pointer.
    Self<Material>(self).SetTexture(nameID, NativeOrNull<Texture>(texture));
}

// The buffer's device handle; 0 for a null or released buffer, as the property block does.
void Material_SetBufferImpl(ManagedObjectPtr self, int32_t nameID, ManagedObjectPtr buffer)
{
    Self<Material>(self).SetBuffer(nameID, uint32_t(ComputeBufferDeviceHandle(buffer)));
}

ManagedObjectPtr Material_GetTextureImpl(ManagedObjectPtr self, int32_t nameID)
{
    Texture* texture = Self<Material>(self).GetTexture(nameID);
    return texture != nullptr ? Wrap(texture) : nullptr;
}

// Replaces the offset (or the scale) and keeps the other pair.
void MaterialBindingSetScaleOrOffset(ManagedObjectPtr self, int32_t nameID, const float* pair, bool offset)
{
    Material& material = Self<Material>(self);
    // The layout is scale x, scale y, offset x, offset y, as the write at the end shows by passing
    // current as the scale and current + 2 as the offset.
    float current[4];
    material.GetTextureScaleAndOffset(nameID, current);
    // With {1, 1, 0, 0} stored, setting the offset to (0.5, 0.25) writes slots 2 and 3 and gives
    // {1, 1, 0.5, 0.25}; setting the scale writes slots 0 and 1.
    float* target = offset ? current + 2 : current;
    target[0] = pair[0];
    target[1] = pair[1];
    // The setter takes both pairs together, which is why the current values had to be read first:
    // without them, a change of the offset would overwrite the scale.
    material.SetTextureScaleAndOffset(nameID, current, current + 2);
}

void Material_SetTextureOffsetImpl(ManagedObjectPtr self, int32_t nameID, const float* offset)
{
    MaterialBindingSetScaleOrOffset(self, nameID, offset, true);
}

void Material_SetTextureScaleImpl(ManagedObjectPtr self, int32_t nameID, const float* scale)
{
    MaterialBindingSetScaleOrOffset(self, nameID, scale, false);
}

void Material_GetTextureScaleAndOffsetImpl(ManagedObjectPtr self, int32_t nameID, float* out)
{
    // The out pointer must have room for four floats, the scale pair followed by the offset pair.
    Self<Material>(self).GetTextureScaleAndOffset(nameID, out);
}

// The array setters: a count past the managed array is cut to its length.
template<void (Material::*Set)(int32_t, const float*, int32_t)>
void MaterialBindingSetArray(ManagedObjectPtr self, int32_t nameID, ManagedArrayPtr values, int32_t count, int32_t elementFloats)
{
    Material& material = Self<Material>(self);
    // A count of 10 for an array of 4 becomes 4. A count below the array's length is kept, so a
    // script can send just the front part of a larger array.
    count = std::min(count, scripting::GetArrayLength(values));
    // A zero or negative count returns without calling the setter, so it leaves the property as it
    // was and cannot be used to clear it.
    if (count <= 0)
        return;
    (material.*Set)(nameID, static_cast<const float*>(scripting::GetArrayElementAddress(values, 0, int64_t(elementFloats) * 4)), count);
}

void Material_SetFloatArrayImpl(ManagedObjectPtr self, int32_t nameID, ManagedArrayPtr values, int32_t count)
{
    // The last argument is the number of floats in one element and gives the element size in
    // bytes: 1 here is 4 bytes, 4 for vectors is 16, and 16 for matrices is 64. It must fit the
    // setter named in the template argument.
    MaterialBindingSetArray<&Material::SetFloatArray>(self, nameID, values, count, 1);
}
// Also serves the colour array name in the table, since both kinds of element are four floats.
void Material_SetVectorArrayImpl(ManagedObjectPtr self, int32_t nameID, ManagedArrayPtr values, int32_t count)
{
    MaterialBindingSetArray<&Material::SetVectorArray>(self, nameID, values, count, 4);
}
void Material_SetMatrixArrayImpl(ManagedObjectPtr self, int32_t nameID, ManagedArrayPtr values, int32_t count)
{
    MaterialBindingSetArray<&Material::SetMatrixArray>(self, nameID, values, count, 16);
}

// An index into the core scripting class table, used only for the element class of colour arrays.
// It has to follow that table if its order changes.
constexpr int32_t kMaterialBindingCoreClassColor = 39;

ManagedArrayPtr Material_GetFloatArrayImpl(ManagedObjectPtr self, int32_t nameID)
{
    // A null element class asks for the default class of the property type. The values come from
    // the material's own property sheet.
    return ShaderBindingGetArray(&Self<Material>(self).GetProperties(), nameID, kShaderPropFloat, nullptr);
}
ManagedArrayPtr Material_GetVectorArrayImpl(ManagedObjectPtr self, int32_t nameID)
{
    return ShaderBindingGetArray(&Self<Material>(self).GetProperties(), nameID, kShaderPropVector, nullptr);
}
ManagedArrayPtr Material_GetColorArrayImpl(ManagedObjectPtr self, int32_t nameID)
{
    // Colours are kept under the vector type, so only the element class sets this apart from the
    // vector getter. With null here, scripts would receive Vector4 elements instead of colours.
    return ShaderBindingGetArray(&Self<Material>(self).GetProperties(), nameID, kShaderPropVector,
        GetCoreScriptingClasses().Class(kMaterialBindingCoreClassColor));
}
ManagedArrayPtr Material_GetMatrixArrayImpl(ManagedObjectPtr self, int32_t nameID)
{
    return ShaderBindingGetArray(&Self<Material>(self).GetProperties(), nameID, kShaderPropMatrix, nullptr);
}
void Material_GetFloatArrayImplList(ManagedObjectPtr self, int32_t nameID, ManagedObjectPtr list)
{
    // The list forms read the same sheet and type as the array forms above but fill a list the
    // caller owns, so a missing property gives an empty list rather than null.
    ShaderBindingFillList(&Self<Material>(self).GetProperties(), nameID, kShaderPropFloat, list, nullptr);
}
void Material_GetVectorArrayImplList(ManagedObjectPtr self, int32_t nameID, ManagedObjectPtr list)
{
    ShaderBindingFillList(&Self<Material>(self).GetProperties(), nameID, kShaderPropVector, list, nullptr);
}
void Material_GetColorArrayImplList(ManagedObjectPtr self, int32_t nameID, ManagedObjectPtr list)
{
    // As in the array form, the colour class is given explicitly because the property type alone
    // says only vector.
    ShaderBindingFillList(&Self<Material>(self).GetProperties(), nameID, kShaderPropVector, list,
        GetCoreScriptingClasses().Class(kMaterialBindingCoreClassColor));
}
void Material_GetMatrixArrayImplList(ManagedObjectPtr self, int32_t nameID, ManagedObjectPtr list)
{
    ShaderBindingFillList(&Self<Material>(self).GetProperties(), nameID, kShaderPropMatrix, list, nullptr);
}

// The managed names are plain strings, so a misspelt one is not caught when this is compiled.
// Several vector and colour names share one function, and SetFloatImpl is absent because it is
// registered separately below.
const InternalCallEntry kMaterialCalls[] = {
    {"QuarnEngine.Material::Internal_CreateWithShader", Fn(Material_Internal_CreateWithShader)},
    {"QuarnEngine.Material::Internal_CreateWithMaterial", Fn(Material_Internal_CreateWithMaterial)},
    {"QuarnEngine.Material::Internal_CreateWithString", Fn(Material_Internal_CreateWithString)},
    {"QuarnEngine.Material::get_shader", Fn(Material_get_shader)},
    {"QuarnEngine.Material::set_shader", Fn(Material_set_shader)},
    {"QuarnEngine.Material::get_renderQueue", Fn(Material_get_renderQueue)},
    {"QuarnEngine.Material::set_renderQueue", Fn(Material_set_renderQueue)},
    {"QuarnEngine.Material::get_passCount", Fn(Material_get_passCount)},
    {"QuarnEngine.Material::GetPassName", Fn(Material_GetPassName)},
    {"QuarnEngine.Material::FindPass", Fn(Material_FindPass)},
    {"QuarnEngine.Material::SetPass", Fn(Material_SetPass)},
    {"QuarnEngine.Material::GetShaderPassEnabled", Fn(Material_GetShaderPassEnabled)},
    {"QuarnEngine.Material::SetShaderPassEnabled", Fn(Material_SetShaderPassEnabled)},
    {"QuarnEngine.Material::get_globalIlluminationFlags", Fn(Material_get_globalIlluminationFlags)},
    {"QuarnEngine.Material::set_globalIlluminationFlags", Fn(Material_set_globalIlluminationFlags)},
    {"QuarnEngine.Material::get_enableInstancing", Fn(Material_get_enableInstancing)},
    {"QuarnEngine.Material::set_enableInstancing", Fn(Material_set_enableInstancing)},
    {"QuarnEngine.Material::get_doubleSidedGI", Fn(Material_get_doubleSidedGI)},
    {"QuarnEngine.Material::set_doubleSidedGI", Fn(Material_set_doubleSidedGI)},
    {"QuarnEngine.Material::get_shaderKeywords", Fn(Material_get_shaderKeywords)},
    {"QuarnEngine.Material::set_shaderKeywords", Fn(Material_set_shaderKeywords)},
    {"QuarnEngine.Material::EnableKeyword", Fn(Material_EnableKeyword)},
    {"QuarnEngine.Material::DisableKeyword", Fn(Material_DisableKeyword)},
    {"QuarnEngine.Material::IsKeywordEnabled", Fn(Material_IsKeywordEnabled)},
    {"QuarnEngine.Material::SetOverrideTag", Fn(Material_SetOverrideTag)},
    {"QuarnEngine.Material::GetTag", Fn(Material_GetTag)},
    {"QuarnEngine.Material::Lerp", Fn(Material_Lerp)},
    {"QuarnEngine.Material::CopyPropertiesFromMaterial", Fn(Material_CopyPropertiesFromMaterial)},
    {"QuarnEngine.Material::HasProperty", Fn(Material_HasProperty)},
    {"QuarnEngine.Material::SetIntImpl", Fn(Material_SetIntImpl)},
    {"QuarnEngine.Material::GetFloatImpl", Fn(Material_GetFloatImpl)},
    {"QuarnEngine.Material::GetIntImpl", Fn(Material_GetIntImpl)},
    {"QuarnEngine.Material::INTERNAL_CALL_SetColorImpl", Fn(Material_SetColorImpl)},
    {"QuarnEngine.Material::INTERNAL_CALL_SetVectorImpl", Fn(Material_SetColorImpl)},
    {"QuarnEngine.Material::INTERNAL_CALL_GetColorImpl", Fn(Material_GetColorImpl)},
    {"QuarnEngine.Material::INTERNAL_CALL_GetVectorImpl", Fn(Material_GetColorImpl)},
    {"QuarnEngine.Material::INTERNAL_CALL_SetMatrixImpl", Fn(Material_SetMatrixImpl)},
    {"QuarnEngine.Material::INTERNAL_CALL_GetMatrixImpl", Fn(Material_GetMatrixImpl)},
    {"QuarnEngine.Material::SetTextureImpl", Fn(Material_SetTextureImpl)},
    {"QuarnEngine.Material::SetBufferImpl", Fn(Material_SetBufferImpl)},
    {"QuarnEngine.Material::GetTextureImpl", Fn(Material_GetTextureImpl)},
    {"QuarnEngine.Material::INTERNAL_CALL_SetTextureOffsetImpl", Fn(Material_SetTextureOffsetImpl)},
    {"QuarnEngine.Material::INTERNAL_CALL_SetTextureScaleImpl", Fn(Material_SetTextureScaleImpl)},
    {"QuarnEngine.Material::INTERNAL_CALL_GetTextureScaleAndOffsetImpl", Fn(Material_GetTextureScaleAndOffsetImpl)},
    {"QuarnEngine.Material::SetFloatArrayImpl", Fn(Material_SetFloatArrayImpl)},
    {"QuarnEngine.Material::SetVectorArrayImpl", Fn(Material_SetVectorArrayImpl)},
    {"QuarnEngine.Material::SetColorArrayImpl", Fn(Material_SetVectorArrayImpl)},
    {"QuarnEngine.Material::SetMatrixArrayImpl", Fn(Material_SetMatrixArrayImpl)},
    {"QuarnEngine.Material::GetFloatArrayImpl", Fn(Material_GetFloatArrayImpl)},
    {"QuarnEngine.Material::GetVectorArrayImpl", Fn(Material_GetVectorArrayImpl)},
    {"QuarnEngine.Material::GetColorArrayImpl", Fn(Material_GetColorArrayImpl)},
    {"QuarnEngine.Material::GetMatrixArrayImpl", Fn(Material_GetMatrixArrayImpl)},
    {"QuarnEngine.Material::GetFloatArrayImplList", Fn(Material_GetFloatArrayImplList)},
    {"QuarnEngine.Material::GetVectorArrayImplList", Fn(Material_GetVectorArrayImplList)},
    {"QuarnEngine.Material::GetColorArrayImplList", Fn(Material_GetColorArrayImplList)},
    {"QuarnEngine.Material::GetMatrixArrayImplList", Fn(Material_GetMatrixArrayImplList)},
};
} // namespace

void RegisterMaterialBindings()
{
    RegisterTable(kMaterialCalls);
    // Setting a float edits the material's own sheet and never blocks: entered without
    // the switch to a collector-safe state, which costs a short call most of its time.
    scripting::RegisterRawInternalCall("QuarnEngine.Material::SetFloatImpl", Fn(Material_SetFloatImpl));
}
