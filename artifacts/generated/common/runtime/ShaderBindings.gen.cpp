// The native side of QuarnEngine.Shader and QuarnEngine.ShaderVariantCollection:
// property names travel as ids the managed side computes; global values go to the
// global pass context's sheet, built-in ids to the calling thread's device.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/ComputeBufferBinding_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"
#include "artifacts/generated/common/runtime/MaterialBindings_local.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderGlobals.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/shaders/ShaderVariantCollection.h"
#include "Runtime/cameras/ShaderWarmup.h"
#include "Runtime/textures/Texture.h"

#include <algorithm>
#include <cstring>

using namespace binding;

namespace
{
// The global sheet; null before graphics start-up and after clean-up.
ShaderPropertySheet* ShaderBindingGlobalSheet()
{
    // Asked for anew on every call and not kept, so a context created or dropped between two calls
    // is noticed. The sheet is a member of the context, so the pointer is good only as long as the
    // context lives and must not be stored or freed.
    ShaderPassContext* context = GetDefaultPassContextPtr();
    return context != nullptr ? &context->properties : nullptr;
}

// The device's built-in table slot of a built-in id of the kind; null for any other id
// or without a device.
BuiltinShaderValues* ShaderBindingBuiltins(int32_t nameID, uint32_t kind, int32_t count)
{
    // The -1 test comes first because -1 has all bits set, so its masked bits could pass for a
    // kind. The range test matters because the setters use the same low bits as a table slot: with
    // a count of 10, slot 9 is accepted and slot 10 gives null.
    if (nameID == -1 || (uint32_t(nameID) & kShaderPropBuiltinMask) != kind || int32_t(uint32_t(nameID) & kShaderPropIndexMask) >= count)
        return nullptr;
    // The device is asked for only once the id has passed, so ordinary ids never depend on one
    // being there.
    GfxDevice* device = GetGfxDevice();
    return device != nullptr ? &device->GetBuiltinParamValues() : nullptr;
}

ManagedObjectPtr Shader_Find(ManagedStringPtr name)
{
    ScriptMapper* mapper = GetScriptMapper();
    // With no mapper the lookup yields null to the managed caller, the same answer as for an
    // unknown name.
    if (mapper == nullptr)
        return nullptr;
    // The marshalled string is a temporary that lives until the end of the full statement, which
    // covers the whole call. Keeping the result of Get() for a later line would leave it dangling.
    Shader* shader = mapper->FindShader(MarshalledString(name).Get());
    return shader != nullptr ? Wrap(shader) : nullptr;
}

// A shader of the built-in resources (null outside the run-time's life or when absent).
ManagedObjectPtr Shader_FindBuiltin(ManagedStringPtr name)
{
    BuiltinResourceManager* resources = GetBuiltinResourceManagerPtr();
    if (resources == nullptr)
        return nullptr;
    // The type record limits the lookup to shaders, so the result can be wrapped as a plain Object
    // without a cast.
    Object* object = resources->GetResource(&Shader::s_TypeRecord, MarshalledString(name).Get());
    return object != nullptr ? Wrap(object) : nullptr;
}

int32_t Shader_PropertyToID(ManagedStringPtr name)
{
    return ScriptStringToPropertyID(name);
}

int32_t Shader_TagToID(ManagedStringPtr name)
{
    // A null name is answered with 0 here, before any string is marshalled or handed to the tag
    // table.
    if (name == nullptr)
        return 0;
    return GetShaderTagID(MarshalledString(name).Get());
}

ManagedStringPtr Shader_IDToTag(int32_t id)
{
    // GetShaderTagName writes into this local string, and ReturnString then makes the managed
    // result from it.
    EngineString name;
    GetShaderTagName(name, id);
    return ReturnString(name);
}

int32_t Shader_get_globalMaximumLOD() { return Shader::GetGlobalMaximumLOD(); }
void Shader_set_globalMaximumLOD(int32_t lod) { Shader::SetGlobalMaximumLOD(lod); }
ManagedStringPtr Shader_get_globalRenderPipeline() { return ReturnString(Shader::GetGlobalRenderPipeline()); }
void Shader_set_globalRenderPipeline(ManagedStringPtr name) { Shader::SetGlobalRenderPipeline(MarshalledString(name).Get()); }
void Shader_WarmupAllShaders() { WarmupAllShaders(); }

// The keyword's index (registered when new; -1 past the maximum, which sets no bit).
int ShaderBindingKeywordIndex(ManagedStringPtr keyword)
{
    return GetShaderKeywordIndex(MarshalledString(keyword).c_str());
}

// Asking counts as a use of the name: the index helper registers a keyword it has not seen, so
// even a query that answers false can take up an index.
bool Shader_IsKeywordEnabled(ManagedStringPtr keyword)
{
    const int index = ShaderBindingKeywordIndex(keyword);
    ShaderPassContext* context = GetDefaultPassContextPtr();
    // The index is tested before the keyword set is touched, so -1 never reaches IsEnabled.
    // Without a context every keyword reads as disabled.
    return index >= 0 && context != nullptr && context->keywords.IsEnabled(index);
}

void Shader_EnableKeyword(ManagedStringPtr keyword)
{
    // The index is taken before the context is looked up, so the keyword is registered even when
    // there is no context to hold its bit. In that case the enable itself is dropped and not
    // replayed later.
    const int index = ShaderBindingKeywordIndex(keyword);
    if (ShaderPassContext* context = GetDefaultPassContextPtr(); index >= 0 && context != nullptr)
        context->keywords.Enable(index);
}

void Shader_DisableKeyword(ManagedStringPtr keyword)
{
    // As with enabling, an unseen name is registered first; a missing context or an index of -1
    // then leaves nothing to clear.
    const int index = ShaderBindingKeywordIndex(keyword);
    if (ShaderPassContext* context = GetDefaultPassContextPtr(); index >= 0 && context != nullptr)
        context->keywords.Disable(index);
}

void Shader_SetGlobalFloatImpl(int32_t nameID, float value)
{
    // Floats have no built-in route: whatever the id, the value goes to the global sheet, and it
    // is dropped when there is no sheet.
    if (ShaderPropertySheet* sheet = ShaderBindingGlobalSheet())
        sheet->SetFloat(nameID, value);
}

void Shader_SetGlobalIntImpl(int32_t nameID, int32_t value)
{
    // Integers share the float property of the same id, so a later float read sees them too. A
    // float holds whole numbers exactly only up to 16777216; 16777217 is stored as 16777216.
    Shader_SetGlobalFloatImpl(nameID, float(value));
}

// Vectors and colours alike: a colour is stored as given, without conversion. Any id
// that is not a built-in of the call's kind (-1 included) is kept in the global sheet.
void Shader_SetGlobalVectorImpl(int32_t nameID, const float* value)
{
    // A null from the helper covers three cases: an id of another kind, a slot out of range, or no
    // device. All three fall through to the global sheet, so the value is lost only when the sheet
    // is missing as well. The slot passed on is the id with its kind bits masked away.
    if (BuiltinShaderValues* builtins = ShaderBindingBuiltins(nameID, kShaderPropBuiltinVector, kBuiltinVectorCount))
        builtins->SetVector(int32_t(uint32_t(nameID) & kShaderPropIndexMask), value);
    else if (ShaderPropertySheet* sheet = ShaderBindingGlobalSheet())
        sheet->SetVector(nameID, value);
}

void Shader_SetGlobalMatrixImpl(int32_t nameID, const Matrix4x4f* value)
{
    // The same routing as for vectors, but with the matrix kind and the matrix table's own count.
    // The device takes the matrix object, the sheet a pointer to its floats.
    if (BuiltinShaderValues* builtins = ShaderBindingBuiltins(nameID, kShaderPropBuiltinMatrix, kBuiltinMatrixCount))
        builtins->SetMatrix(int32_t(uint32_t(nameID) & kShaderPropIndexMask), *value);
    else if (ShaderPropertySheet* sheet = ShaderBindingGlobalSheet())
        sheet->SetMatrix(nameID, value->GetPtr());
}

// The global sheet's value of that kind under the id, or null. Built-in ids are looked
// up there too: the device answers only the getter of the id's own kind.
const uint8_t* ShaderBindingSheetValue(int32_t nameID, ShaderPropertyType type)
{
    // The pointer returned leads into the sheet's own storage. Callers copy from it at once and
    // must not hold it across a change to the sheet.
    const ShaderPropertySheet* sheet = ShaderBindingGlobalSheet();
    const int32_t index = sheet != nullptr ? sheet->FindProperty(nameID, type) : -1;
    return index >= 0 ? sheet->GetValue(index) : nullptr;
}

bool ShaderBindingIsBuiltin(int32_t nameID, uint32_t tag)
{
    // Decides from the id's bits alone, without asking for a device, so the getters can choose
    // their source before any lookup.
    return nameID != -1 && (uint32_t(nameID) & kShaderPropBuiltinMask) == tag;
}

float Shader_GetGlobalFloatImpl(int32_t nameID)
{
    // The default stays in place when the property is absent or stored as another type, so a
    // missing float reads as 0. The copy goes through memcpy because the sheet hands out raw
    // bytes, which must not be read through a float pointer without regard to alignment.
    float value = 0.0f;
    if (const uint8_t* stored = ShaderBindingSheetValue(nameID, kShaderPropFloat))
        std::memcpy(&value, stored, sizeof(value));
    return value;
}

int32_t Shader_GetGlobalIntImpl(int32_t nameID)
{
    // The cast drops the fraction towards zero: a stored 2.9 reads as 2 and -2.9 as -2. An integer
    // written through the integer setter comes back unchanged as long as a float can hold it
    // exactly.
    return int32_t(Shader_GetGlobalFloatImpl(nameID));
}

void Shader_GetGlobalVectorImpl(int32_t nameID, float* out)
{
    ShaderPropertyLookup found;
    // An id of the built-in vector kind is looked up by FindVectorProperty, and any other id
    // straight in the global sheet. Both branches leave their answer in found.value, so the copy
    // below serves either source.
    if (ShaderBindingIsBuiltin(nameID, kShaderPropBuiltinVector))
        FindVectorProperty(found, nullptr, nullptr, nameID);
    else
        found.value = reinterpret_cast<const float*>(ShaderBindingSheetValue(nameID, kShaderPropVector));
    // The output buffer belongs to the caller and is written on both paths. A missing vector gives
    // four zeros, not whatever the buffer held before.
    if (found.value != nullptr)
        std::memcpy(out, found.value, 4 * sizeof(float));
    else
        std::memset(out, 0, 4 * sizeof(float));
}

void Shader_GetGlobalMatrixImpl(int32_t nameID, Matrix4x4f* out)
{
    ShaderPropertyLookup found;
    if (ShaderBindingIsBuiltin(nameID, kShaderPropBuiltinMatrix))
        FindMatrixProperty(found, nullptr, nullptr, nameID);
    else
        found.value = reinterpret_cast<const float*>(ShaderBindingSheetValue(nameID, kShaderPropMatrix));
    // A missing matrix reads as identity, unlike a missing vector or float, which reads as zero.
    // Code that tests for an unset matrix has to compare with identity.
    if (found.value != nullptr)
        std::memcpy(out->GetPtr(), found.value, 16 * sizeof(float));
    else
        out->SetIdentity();
}

void Shader_SetGlobalTextureImpl(int32_t nameID, ManagedObjectPtr texture)
{
    // A null managed texture is passed on as a null native one, so the call still reaches the
    // sheet and is not skipped.
    if (ShaderPropertySheet* sheet = ShaderBindingGlobalSheet())
        sheet->SetTextureByNameID(nameID, NativeOrNull<Texture>(texture));
}

void Shader_SetGlobalBuffer(int32_t nameID, ManagedObjectPtr buffer)
{
    // The sheet is given the buffer's device handle as a 32-bit number, not the managed object, so
    // nothing here ties the property to the wrapper's lifetime.
    if (ShaderPropertySheet* sheet = ShaderBindingGlobalSheet())
        sheet->SetBuffer(nameID, uint32_t(ComputeBufferDeviceHandle(buffer)));
}

ManagedObjectPtr Shader_GetGlobalTextureImpl(int32_t nameID)
{
    const ShaderPropertySheet* sheet = ShaderBindingGlobalSheet();
    const int32_t index = sheet != nullptr ? sheet->FindProperty(nameID, kShaderPropTexture) : -1;
    if (index < 0)
        return nullptr;
    // The sheet's entry holds the texture's id and not a pointer. The id is resolved on each read,
    // so one that the map no longer knows gives null instead of a stale object. An id of 0 means
    // no texture and skips the lookup.
    const int32_t textureID = sheet->GetTextureEntry(index).textureID;
    Texture* texture = textureID != 0 ? TextureIdMap::Find(textureID) : nullptr;
    return texture != nullptr ? Wrap(texture) : nullptr;
}

// The managed element classes and sizes of the array kinds: float, Vector4, Matrix4x4.
constexpr int32_t kShaderBindingCoreClassMatrix4x4 = 93;
// Both constants are slots in the core scripting class table and have to change together with that
// table's order.
constexpr int32_t kShaderBindingCoreClassVector4 = 162;

// Used when the caller names no element class. Any type other than float or vector ends at
// Matrix4x4, so a caller with a further type has to pass its own class.
ManagedClassPtr ShaderBindingArrayClass(ShaderPropertyType type)
{
    if (type == kShaderPropFloat)
        return GetCommonScriptingClasses().Class(CommonManagedClassTable::kSingle);
    return GetCoreScriptingClasses().Class(type == kShaderPropVector ? kShaderBindingCoreClassVector4 : kShaderBindingCoreClassMatrix4x4);
}

// Writes an array property; a count past the managed array is cut to its length.
void ShaderBindingSetArray(ShaderPropertySheet* sheet, int32_t nameID, ShaderPropertyType type, ManagedArrayPtr values, int32_t count)
{
    // The smaller of the two counts wins: a count of 10 with an array of 4 writes 4 elements, and
    // a count of 3 writes only the first 3. Zero or negative counts return below without touching
    // the sheet, so an array set earlier keeps its contents.
    count = std::min(count, scripting::GetArrayLength(values));
    if (sheet == nullptr || count <= 0)
        return;
    // The sheet receives the address of the first element and reads on from there, so the element
    // size for the type must match the managed array's layout.
    sheet->SetArrayProperty(nameID, type, scripting::GetArrayElementAddress(values, 0, int64_t(ShaderPropertyElementSize(type))), count);
}

// The index of a non-empty array property, or -1.
int32_t ShaderBindingFindArray(const ShaderPropertySheet* sheet, int32_t nameID, ShaderPropertyType type, int32_t& outCount)
{
    const int32_t index = sheet != nullptr ? sheet->FindProperty(nameID, type) : -1;
    // The count is set on every path, so callers may read it even after -1. A property whose
    // descriptor gives an array size of 0 is treated as if it were absent.
    outCount = index >= 0 ? ShaderPropArraySize(sheet->GetDescriptor(index)) : 0;
    return outCount > 0 ? index : -1;
}

// The three array setters differ only in the property type, which selects the element size and the
// kind under which the getters must later ask for the array.
void Shader_SetGlobalFloatArrayImpl(int32_t nameID, ManagedArrayPtr values, int32_t count)
{
    ShaderBindingSetArray(ShaderBindingGlobalSheet(), nameID, kShaderPropFloat, values, count);
}
void Shader_SetGlobalVectorArrayImpl(int32_t nameID, ManagedArrayPtr values, int32_t count)
{
    ShaderBindingSetArray(ShaderBindingGlobalSheet(), nameID, kShaderPropVector, values, count);
}
void Shader_SetGlobalMatrixArrayImpl(int32_t nameID, ManagedArrayPtr values, int32_t count)
{
    ShaderBindingSetArray(ShaderBindingGlobalSheet(), nameID, kShaderPropMatrix, values, count);
}
// The null element class lets the shared helper pick the class from the type. An absent property
// comes back as a null array, not an empty one.
ManagedArrayPtr Shader_GetGlobalFloatArrayImpl(int32_t nameID)
{
    return ShaderBindingGetArray(ShaderBindingGlobalSheet(), nameID, kShaderPropFloat, nullptr);
}
ManagedArrayPtr Shader_GetGlobalVectorArrayImpl(int32_t nameID)
{
    return ShaderBindingGetArray(ShaderBindingGlobalSheet(), nameID, kShaderPropVector, nullptr);
}
ManagedArrayPtr Shader_GetGlobalMatrixArrayImpl(int32_t nameID)
{
    return ShaderBindingGetArray(ShaderBindingGlobalSheet(), nameID, kShaderPropMatrix, nullptr);
}
// The list forms fill a list the caller supplies, so no array is returned. An absent property is
// passed on as zero elements, and a null list raises an exception.
void Shader_GetGlobalFloatArrayImplList(int32_t nameID, ManagedObjectPtr list)
{
    ShaderBindingFillList(ShaderBindingGlobalSheet(), nameID, kShaderPropFloat, list, nullptr);
}
void Shader_GetGlobalVectorArrayImplList(int32_t nameID, ManagedObjectPtr list)
{
    ShaderBindingFillList(ShaderBindingGlobalSheet(), nameID, kShaderPropVector, list, nullptr);
}
void Shader_GetGlobalMatrixArrayImplList(int32_t nameID, ManagedObjectPtr list)
{
    ShaderBindingFillList(ShaderBindingGlobalSheet(), nameID, kShaderPropMatrix, list, nullptr);
}

bool Shader_get_isSupported(ManagedObjectPtr self)
{
    return Self<Shader>(self).IsSupported();
}

int32_t Shader_get_maximumLOD(ManagedObjectPtr self)
{
    return Self<Shader>(self).GetMaximumLOD();
}

void Shader_set_maximumLOD(ManagedObjectPtr self, int32_t lod)
{
    Shader& shader = Self<Shader>(self);
    // Setting the value already in force does nothing, so SetMaximumLOD and whatever it triggers
    // run only on a real change.
    if (shader.GetMaximumLOD() != lod)
        shader.SetMaximumLOD(lod);
}

int32_t Shader_get_renderQueue(ManagedObjectPtr self)
{
    // A shader object can exist without a runtime shader, so the pointer is tested and a fixed
    // 2000 is reported in its place.
    const RuntimeShader* runtime = Self<Shader>(self).GetRuntimeShader();
    return runtime != nullptr ? runtime->renderQueue : 2000;
}

int32_t Shader_get_disableBatching(ManagedObjectPtr self)
{
    // Follows the same pattern as the render queue, with 0 reported when there is no runtime
    // shader.
    const RuntimeShader* runtime = Self<Shader>(self).GetRuntimeShader();
    return runtime != nullptr ? runtime->batchingMode : 0;
}

void ShaderVariantCollection_Internal_Create(ManagedObjectPtr self)
{
    // Builds the native half of a managed object that already exists. The order matters: Reset
    // gives the fields their starting values, the wrapper is then bound to the object, and Awake
    // runs last, when both are in place. The static_cast holds because Produce is asked for
    // exactly this type.
    auto* collection = static_cast<ShaderVariantCollection*>(Object::Produce(&ShaderVariantCollection::s_TypeRecord,
        &ShaderVariantCollection::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    collection->Reset();
    scripting::BindManagedWrapper(self, collection);
    collection->Awake(kAwakeComponentCreation);
}

int32_t ShaderVariantCollection_get_shaderCount(ManagedObjectPtr self)
{
    return Self<ShaderVariantCollection>(self).GetShaderCount();
}

int32_t ShaderVariantCollection_get_variantCount(ManagedObjectPtr self)
{
    return Self<ShaderVariantCollection>(self).GetVariantCount();
}

bool ShaderVariantCollection_get_isWarmedUp(ManagedObjectPtr self)
{
    return Self<ShaderVariantCollection>(self).IsWarmedUp();
}

void ShaderVariantCollection_WarmUp(ManagedObjectPtr self)
{
    Self<ShaderVariantCollection>(self).WarmUp();
}

void ShaderVariantCollection_Clear(ManagedObjectPtr self)
{
    Self<ShaderVariantCollection>(self).Clear();
}

// The keyword set of a managed string array (null: none): each name without its
// leading and trailing blanks and tabs; an empty name names no keyword (and registers
// none), and names past the keyword maximum set no bit.
ShaderKeywordSet BuildKeywordSetFromStrings(ManagedArrayPtr keywords)
{
    ShaderKeywordSet set;
    const int32_t count = scripting::GetArrayLength(keywords);
    for (int32_t i = 0; i < count; ++i)
    {
        // The marshalled copy must be a named local, because name below is a reference into it and
        // is used until the end of the pass.
        const MarshalledString marshalled(*scripting::GetArrayStringElementAddress(keywords, i));
        const EngineString& name = marshalled.Get();
        size_t begin = 0;
        size_t end = name.size();
        // Trimming moves two marks and leaves the string alone. For two blanks, FOG and one blank,
        // size 6, begin stops at 2 and end at 5, leaving 3 characters. For three blanks begin
        // reaches 3, the second loop has nothing to do, and the marks meet.
        while (begin < end && (name[begin] == ' ' || name[begin] == '\t'))
            ++begin;
        while (end > begin && (name[end - 1] == ' ' || name[end - 1] == '\t'))
            --end;
        // This has to come before the index lookup, since the lookup registers any name it is
        // given.
        if (begin == end)
            continue;
        // The trimmed part is copied into a string of its own so that it ends where the name ends;
        // the original's c_str would still carry the trailing blanks. Without the trim, the same
        // keyword with and without blanks would be registered as two.
        const int index = GetShaderKeywordIndex(EngineString(name.c_str() + begin, end - begin).c_str());
        if (index >= 0)
            set.Enable(index);
    }
    return set;
}

bool ShaderVariantCollection_AddInternal(ManagedObjectPtr self, ManagedObjectPtr shader, int32_t passType, ManagedArrayPtr keywords)
{
    // The strings become a keyword set first, and the variant is then identified by shader, pass
    // type and set. Order and repeats in the array make no difference, since each name only sets
    // its bit.
    const ShaderKeywordSet set = BuildKeywordSetFromStrings(keywords);
    return Self<ShaderVariantCollection>(self).Add(NativeOrNull<Shader>(shader), passType, set);
}

bool ShaderVariantCollection_RemoveInternal(ManagedObjectPtr self, ManagedObjectPtr shader, int32_t passType, ManagedArrayPtr keywords)
{
    // Builds the set exactly as adding does, so a variant added with padded or reordered names can
    // be removed with plain ones. Names not seen before are registered here too.
    const ShaderKeywordSet set = BuildKeywordSetFromStrings(keywords);
    return Self<ShaderVariantCollection>(self).Remove(NativeOrNull<Shader>(shader), passType, set);
}

bool ShaderVariantCollection_ContainsInternal(ManagedObjectPtr self, ManagedObjectPtr shader, int32_t passType, ManagedArrayPtr keywords)
{
    // The lookup also registers unseen keyword names, so a query that answers false may still take
    // up keyword indices.
    const ShaderKeywordSet set = BuildKeywordSetFromStrings(keywords);
    return Self<ShaderVariantCollection>(self).Contains(NativeOrNull<Shader>(shader), passType, set);
}

// Accepts any variant: no check and no error.
void ShaderVariant_Internal_CheckVariant(ManagedObjectPtr, int32_t, ManagedArrayPtr) {}

// Each row binds a managed method, spelled as namespace, class and method, to its native function;
// the text must match the managed declaration exactly. A slash marks a nested class, as with
// ShaderVariant. The vector and colour rows point at the same two functions, so a change to either
// function affects both kinds.
const InternalCallEntry kShaderCalls[] = {
    {"QuarnEngine.Shader::Find", Fn(Shader_Find)},
    {"QuarnEngine.Shader::FindBuiltin", Fn(Shader_FindBuiltin)},
    {"QuarnEngine.Shader::PropertyToID", Fn(Shader_PropertyToID)},
    {"QuarnEngine.Shader::TagToID", Fn(Shader_TagToID)},
    {"QuarnEngine.Shader::IDToTag", Fn(Shader_IDToTag)},
    {"QuarnEngine.Shader::get_globalMaximumLOD", Fn(Shader_get_globalMaximumLOD)},
    {"QuarnEngine.Shader::set_globalMaximumLOD", Fn(Shader_set_globalMaximumLOD)},
    {"QuarnEngine.Shader::get_globalRenderPipeline", Fn(Shader_get_globalRenderPipeline)},
    {"QuarnEngine.Shader::set_globalRenderPipeline", Fn(Shader_set_globalRenderPipeline)},
    {"QuarnEngine.Shader::WarmupAllShaders", Fn(Shader_WarmupAllShaders)},
    {"QuarnEngine.Shader::IsKeywordEnabled", Fn(Shader_IsKeywordEnabled)},
    {"QuarnEngine.Shader::EnableKeyword", Fn(Shader_EnableKeyword)},
    {"QuarnEngine.Shader::DisableKeyword", Fn(Shader_DisableKeyword)},
    {"QuarnEngine.Shader::SetGlobalFloatImpl", Fn(Shader_SetGlobalFloatImpl)},
    {"QuarnEngine.Shader::SetGlobalIntImpl", Fn(Shader_SetGlobalIntImpl)},
    {"QuarnEngine.Shader::INTERNAL_CALL_SetGlobalVectorImpl", Fn(Shader_SetGlobalVectorImpl)},
    {"QuarnEngine.Shader::INTERNAL_CALL_SetGlobalColorImpl", Fn(Shader_SetGlobalVectorImpl)},
    {"QuarnEngine.Shader::INTERNAL_CALL_SetGlobalMatrixImpl", Fn(Shader_SetGlobalMatrixImpl)},
    {"QuarnEngine.Shader::GetGlobalFloatImpl", Fn(Shader_GetGlobalFloatImpl)},
    {"QuarnEngine.Shader::GetGlobalIntImpl", Fn(Shader_GetGlobalIntImpl)},
    {"QuarnEngine.Shader::INTERNAL_CALL_GetGlobalVectorImpl", Fn(Shader_GetGlobalVectorImpl)},
    {"QuarnEngine.Shader::INTERNAL_CALL_GetGlobalColorImpl", Fn(Shader_GetGlobalVectorImpl)},
    {"QuarnEngine.Shader::INTERNAL_CALL_GetGlobalMatrixImpl", Fn(Shader_GetGlobalMatrixImpl)},
    {"QuarnEngine.Shader::SetGlobalTextureImpl", Fn(Shader_SetGlobalTextureImpl)},
    {"QuarnEngine.Shader::SetGlobalBuffer", Fn(Shader_SetGlobalBuffer)},
    {"QuarnEngine.Shader::GetGlobalTextureImpl", Fn(Shader_GetGlobalTextureImpl)},
    {"QuarnEngine.Shader::SetGlobalFloatArrayImpl", Fn(Shader_SetGlobalFloatArrayImpl)},
    {"QuarnEngine.Shader::SetGlobalVectorArrayImpl", Fn(Shader_SetGlobalVectorArrayImpl)},
    {"QuarnEngine.Shader::SetGlobalMatrixArrayImpl", Fn(Shader_SetGlobalMatrixArrayImpl)},
    {"QuarnEngine.Shader::GetGlobalFloatArrayImpl", Fn(Shader_GetGlobalFloatArrayImpl)},
    {"QuarnEngine.Shader::GetGlobalVectorArrayImpl", Fn(Shader_GetGlobalVectorArrayImpl)},
    {"QuarnEngine.Shader::GetGlobalMatrixArrayImpl", Fn(Shader_GetGlobalMatrixArrayImpl)},
    {"QuarnEngine.Shader::GetGlobalFloatArrayImplList", Fn(Shader_GetGlobalFloatArrayImplList)},
    {"QuarnEngine.Shader::GetGlobalVectorArrayImplList", Fn(Shader_GetGlobalVectorArrayImplList)},
    {"QuarnEngine.Shader::GetGlobalMatrixArrayImplList", Fn(Shader_GetGlobalMatrixArrayImplList)},
    {"QuarnEngine.Shader::get_isSupported", Fn(Shader_get_isSupported)},
    {"QuarnEngine.Shader::get_maximumLOD", Fn(Shader_get_maximumLOD)},
    {"QuarnEngine.Shader::set_maximumLOD", Fn(Shader_set_maximumLOD)},
    {"QuarnEngine.Shader::get_renderQueue", Fn(Shader_get_renderQueue)},
    {"QuarnEngine.Shader::get_disableBatching", Fn(Shader_get_disableBatching)},
    {"QuarnEngine.ShaderVariantCollection::Internal_Create", Fn(ShaderVariantCollection_Internal_Create)},
    {"QuarnEngine.ShaderVariantCollection::get_shaderCount", Fn(ShaderVariantCollection_get_shaderCount)},
    {"QuarnEngine.ShaderVariantCollection::get_variantCount", Fn(ShaderVariantCollection_get_variantCount)},
    {"QuarnEngine.ShaderVariantCollection::get_isWarmedUp", Fn(ShaderVariantCollection_get_isWarmedUp)},
    {"QuarnEngine.ShaderVariantCollection::WarmUp", Fn(ShaderVariantCollection_WarmUp)},
    {"QuarnEngine.ShaderVariantCollection::Clear", Fn(ShaderVariantCollection_Clear)},
    {"QuarnEngine.ShaderVariantCollection::AddInternal", Fn(ShaderVariantCollection_AddInternal)},
    {"QuarnEngine.ShaderVariantCollection::RemoveInternal", Fn(ShaderVariantCollection_RemoveInternal)},
    {"QuarnEngine.ShaderVariantCollection::ContainsInternal", Fn(ShaderVariantCollection_ContainsInternal)},
    {"QuarnEngine.ShaderVariantCollection/ShaderVariant::Internal_CheckVariant", Fn(ShaderVariant_Internal_CheckVariant)},
};
} // namespace

// Works on any sheet it is given, not just the global one, and accepts a null sheet. The result is
// a new managed array holding a copy, so changing it does not alter the property.
ManagedArrayPtr binding::ShaderBindingGetArray(const ShaderPropertySheet* sheet, int32_t nameID, ShaderPropertyType type, ManagedClassPtr elementClass)
{
    int32_t count = 0;
    const int32_t index = ShaderBindingFindArray(sheet, nameID, type, count);
    if (index < 0)
        return nullptr;
    const size_t elementSize = ShaderPropertyElementSize(type);
    ManagedArrayPtr array = scripting::CreateArray(elementClass != nullptr ? elementClass : ShaderBindingArrayClass(type), elementSize, count);
    // The count is above zero here, so element 0 exists and its address is valid. The sheet's
    // values are packed end to end, so one copy suffices: 3 elements of 16 bytes take 48 bytes.
    std::memcpy(scripting::GetArrayElementAddress(array, 0, int64_t(elementSize)), sheet->GetValue(index), elementSize * size_t(count));
    return array;
}

void binding::ShaderBindingFillList(const ShaderPropertySheet* sheet, int32_t nameID, ShaderPropertyType type, ManagedObjectPtr list,
    ManagedClassPtr elementClass)
{
    // Checked before the sheet is searched, so a null list raises the exception even when the
    // property does not exist.
    if (list == nullptr)
        scripting::RaiseArgumentNullException("values");
    int32_t count = 0;
    const int32_t index = ShaderBindingFindArray(sheet, nameID, type, count);
    const size_t elementSize = ShaderPropertyElementSize(type);
    // The source is null when the property is absent, and the count passed below is then 0, so
    // there is no element to copy from it.
    const uint8_t* source = index >= 0 ? sheet->GetValue(index) : nullptr;
    ManagedClassPtr arrayClass = elementClass != nullptr ? elementClass : ShaderBindingArrayClass(type);
    // The lambda captures this function's locals by reference, so it may run only during the call
    // and must not be kept.
    FillManagedList(list, arrayClass, elementSize, index >= 0 ? count : 0, [&](ManagedArrayPtr array, int32_t i) {
        // Element i sits at the same multiple of the element size on both sides: with 16-byte
        // elements, element 2 is read from byte offset 32.
        std::memcpy(scripting::GetArrayElementAddress(array, i, int64_t(elementSize)), source + elementSize * size_t(i), elementSize);
    });
}

// The shader file's entry: the Shader and variant-collection calls, then the Material calls.
void RegisterShaderBindings()
{
    RegisterTable(kShaderCalls);
    RegisterMaterialBindings();
}
