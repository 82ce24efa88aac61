// Procedural materials and their generated textures from scripts. The input calls reach
// the material's inputs, the texture calls the procedural textures, and the rebuilds,
// cache clears, processor usage and cache size the generation system.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Modules/procedural/ProceduralEngineHandle.h"
#include "Modules/procedural/ProceduralOutputCache.h"
#include "Runtime/services/loop/ModuleServices.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/objects/Object.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/ProceduralTexture.h"
#include "Runtime/textures/Texture2D.h"

#include <vector>

using namespace binding;

namespace
{
// The size code of a material without a cache record.
constexpr int32_t kProceduralNoCacheSize = 4;
// Slot in the core scripting class table. GetProceduralPropertyDescriptions uses the class found
// there both as the array's element class and to create the elements, so the number has to stay in
// step with that table.
constexpr int32_t kCoreClassProceduralPropertyDescription = 114;

// Passed by pointer between managed code and the vector and colour calls, so its layout is part of
// the call contract: four consecutive floats, 16 bytes, with no room for extra members.
struct ProceduralFloat4
{
    // The order matters: the calls below copy x, y, z, w to and from elements 0 to 3 of a float
    // array, and a colour's four components travel in the same slots.
    float x, y, z, w;
};

// Finds a class by name on each call instead of through a table slot. The texture and pixel calls
// use it for the element class of the arrays they return.
ManagedClassPtr ProceduralCoreClass(const char* name)
{
    return scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", name);
}

bool ProceduralMaterial_get_isSupported() { return true; }
// Takes no 'this', because the usage belongs to the one generation system and not to a material.
// The answer is 1 while there is no system.
int32_t ProceduralMaterial_get_substanceProcessorUsage()
{
    SubstanceSystem* system = GetSubstanceSystem();
    return system != nullptr ? system->GetProcessorUsage() : 1;
}
// Without a generation system the value is dropped, not remembered: setting 2 then still reads
// back as 1.
void ProceduralMaterial_set_substanceProcessorUsage(int32_t usage)
{
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->SetProcessorUsage(usage);
}
// Works on the whole system: it names no material, so the queued generations of every material are
// cancelled. No frozen check applies, since no single material is touched.
void ProceduralMaterial_StopRebuilds()
{
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->CancelQueuedGenerations();
}


// The procedural material behind 'this' (after the self check), null when the object
// is of another class.
ProceduralMaterial* ProceduralSelf(ManagedObjectPtr self)
{
    // The self check asks for a plain Object, so an object of another class gets through it and is
    // sorted out by the type test that follows.
    Object& object = Self<Object>(self);
    // Compares for the exact type, so an object of a derived type would also give null;
    // ProceduralTextureSelf accepts derived types. The static_cast relies on this test having
    // passed.
    return object.GetType() == &ProceduralMaterial::s_TypeRecord ? static_cast<ProceduralMaterial*>(&object) : nullptr;
}

// The self check and the frozen check of a guarded operation; null when there is no
// procedural material to act on.
ProceduralMaterial* ProceduralGuarded(ManagedObjectPtr self, const char* operation)
{
    // Callers treat null as "do nothing", so a guarded call on an object of another class ends
    // quietly, with no frozen exception. The plain getters use ProceduralSelf instead, which keeps
    // a frozen material readable.
    ProceduralMaterial* material = ProceduralSelf(self);
    // The operation name ends up in the message the script sees. The message goes through "%s" so
    // that a percent sign inside it is not taken as a format directive.
    if (material != nullptr && material->IsFrozen())
        scripting::RaiseInvalidOperationException("%s", material->FrozenMessage(operation).c_str());
    return material;
}

// Reads without the frozen check. An object of another class answers 0, the same as a material
// whose rate is 0.
int32_t ProceduralMaterial_get_animationUpdateRate(ManagedObjectPtr self)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    return material != nullptr ? material->GetAnimationUpdateRate() : 0;
}

// The guard runs before the write, and a null result skips it. The other setters follow this
// pattern, each passing its own operation name for the frozen message.
void ProceduralMaterial_set_animationUpdateRate(ManagedObjectPtr self, int32_t rate)
{
    if (ProceduralMaterial* material = ProceduralGuarded(self, "animationUpdateRate"))
        material->SetAnimationUpdateRate(rate);
}

// Read only from scripts: the table below registers no matching setter.
int32_t ProceduralMaterial_get_loadingBehavior(ManagedObjectPtr self)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    return material != nullptr ? material->GetLoadingBehavior() : 0;
}

// The null test comes first and short-circuits, so an object of another class answers false
// without a call through a null pointer. The other boolean queries are built the same way.
bool ProceduralMaterial_get_isProcessing(ManagedObjectPtr self)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    return material != nullptr && material->IsProcessing();
}

bool ProceduralMaterial_get_isFrozen(ManagedObjectPtr self)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    return material != nullptr && material->IsFrozen();
}

bool ProceduralMaterial_get_isReadable(ManagedObjectPtr self)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    return material != nullptr && material->IsReadable();
}

// Changing readability counts as a modification and goes through the frozen check, while reading
// it does not.
void ProceduralMaterial_set_isReadable(ManagedObjectPtr self, bool readable)
{
    if (ProceduralMaterial* material = ProceduralGuarded(self, "isReadable"))
        material->SetReadable(readable);
}

bool ProceduralMaterial_get_isLoadTimeGenerated(ManagedObjectPtr self)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    return material != nullptr && material->IsLoadTimeGenerated();
}

void ProceduralMaterial_set_isLoadTimeGenerated(ManagedObjectPtr self, bool generated)
{
    if (ProceduralMaterial* material = ProceduralGuarded(self, "isLoadTimeGenerated"))
        material->SetLoadTimeGenerated(generated);
}

int32_t ProceduralMaterial_get_cacheSize(ManagedObjectPtr self)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    // The handle is stored untyped in the material's data, so it is cast back here, and again in
    // the setter. Both casts must name the type that was stored.
    auto* handle = material != nullptr ? static_cast<ProceduralEngineHandle*>(material->GetData().engineHandle) : nullptr;
    // The same fallback of 4 serves a material without a handle and an object of another class, so
    // a script cannot tell the two apart.
    return handle != nullptr ? handle->GetCacheSize() : kProceduralNoCacheSize;
}
void ProceduralMaterial_set_cacheSize(ManagedObjectPtr self, int32_t size)
{
    // The order of the two tests matters: the frozen check comes first, so a frozen material
    // raises even when it has no handle. A material that is not frozen and has no handle drops the
    // size, so setting 2 still reads back as 4.
    if (ProceduralMaterial* material = ProceduralGuarded(self, "cacheSize"))
        if (auto* handle = static_cast<ProceduralEngineHandle*>(material->GetData().engineHandle))
            handle->SetCacheSize(size);
}
bool ProceduralMaterial_get_isCachedDataAvailable(ManagedObjectPtr self)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    // The cache query takes a reference, so the null test has to come before the dereference.
    return material != nullptr && IsProceduralCacheAvailable(*material);
}
void ProceduralMaterial_ClearCache(ManagedObjectPtr self)
{
    // Unlike asking whether cached data is available, clearing it is a guarded operation and is
    // refused on a frozen material.
    if (ProceduralMaterial* material = ProceduralGuarded(self, "ClearCache"))
        material->ClearCache();
}
// The rebuild is guarded like a setter, so a frozen material raises. This and the immediate
// variant differ only in the material method they reach and in the operation name.
void ProceduralMaterial_RebuildTextures(ManagedObjectPtr self)
{
    if (ProceduralMaterial* material = ProceduralGuarded(self, "RebuildTextures"))
        material->RebuildTextures();
}
void ProceduralMaterial_RebuildTexturesImmediately(ManagedObjectPtr self)
{
    if (ProceduralMaterial* material = ProceduralGuarded(self, "RebuildTexturesImmediately"))
        material->RebuildTexturesImmediately();
}
// Uses the plain self lookup, not the guarded one, so freezing a material that is already frozen
// does not raise from the check in this file.
void ProceduralMaterial_FreezeAndReleaseSourceData(ManagedObjectPtr self)
{
    if (ProceduralMaterial* material = ProceduralSelf(self))
        material->FreezeAndReleaseSourceData();
}

ManagedStringPtr ProceduralMaterial_get_preset(ManagedObjectPtr self)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    // An object of another class answers an empty managed string, not null, so the script can use
    // the result without a null test.
    if (material == nullptr)
        return ReturnString("");
    // The text is held in a local so that it outlives its conversion to a managed string in the
    // return.
    const EngineString preset = material->GetPreset();
    return ReturnString(preset);
}

// The frozen message names "SetPreset" here, not the property name as the other property setters
// do.
void ProceduralMaterial_set_preset(ManagedObjectPtr self, ManagedStringPtr preset)
{
    // The marshalled string is a temporary that lives until the end of the whole call expression.
    // What Get() and c_str() give out is therefore good for the duration of the call but must not
    // be kept after it; this holds for every name passed below.
    if (ProceduralMaterial* material = ProceduralGuarded(self, "SetPreset"))
        material->SetPreset(MarshalledString(preset).Get());
}
// The name is marshalled only after the null test, so an object of another class costs no string
// conversion.
bool ProceduralMaterial_HasProceduralProperty(ManagedObjectPtr self, ManagedStringPtr name)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    return material != nullptr && material->HasProceduralProperty(MarshalledString(name).c_str());
}

bool ProceduralMaterial_IsProceduralPropertyCached(ManagedObjectPtr self, ManagedStringPtr name)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    return material != nullptr && material->IsProceduralPropertyCached(MarshalledString(name).c_str());
}
bool ProceduralMaterial_IsProceduralPropertyVisible(ManagedObjectPtr self, ManagedStringPtr name)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    return material != nullptr && material->IsInputVisible(MarshalledString(name).Get());
}
// A false answer is ambiguous, as an object of another class gives it too. The same goes for the 0
// of GetProceduralFloat.
bool ProceduralMaterial_GetProceduralBoolean(ManagedObjectPtr self, ManagedStringPtr name)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    return material != nullptr && material->GetProceduralBoolean(MarshalledString(name).c_str());
}

float ProceduralMaterial_GetProceduralFloat(ManagedObjectPtr self, ManagedStringPtr name)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    return material != nullptr ? material->GetProceduralFloat(MarshalledString(name).c_str()) : 0.0f;
}

// The four floats come back through the result pointer, which is written on every path and so must
// be valid even when 'this' is of another class.
void ProceduralMaterial_INTERNAL_CALL_GetProceduralVector(ManagedObjectPtr self, ManagedStringPtr name, ProceduralFloat4* result)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    // Starts at zero so that an object of another class answers (0, 0, 0, 0), and so that any
    // component the material leaves unwritten is zero and not stack garbage.
    float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (material != nullptr)
        material->GetProceduralVector(MarshalledString(name).c_str(), value);
    *result = ProceduralFloat4{value[0], value[1], value[2], value[3]};
}

// A colour input is read exactly as a vector: the components pass through in order, with no
// conversion at this level.
void ProceduralMaterial_INTERNAL_CALL_GetProceduralColor(ManagedObjectPtr self, ManagedStringPtr name, ProceduralFloat4* result)
{
    ProceduralMaterial_INTERNAL_CALL_GetProceduralVector(self, name, result);
}

// The fallback is -1 and not 0, because 0 could be taken for the first enum entry.
int32_t ProceduralMaterial_GetProceduralEnum(ManagedObjectPtr self, ManagedStringPtr name)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    return material != nullptr ? material->GetProceduralEnum(MarshalledString(name).c_str()) : -1;
}

ManagedStringPtr ProceduralMaterial_GetProceduralString(ManagedObjectPtr self, ManagedStringPtr name)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    if (material == nullptr)
        return ReturnString("");
    // Held in a local for the same reason as the preset text: it must last until the managed
    // string has been made.
    const EngineString text = material->GetProceduralString(MarshalledString(name).c_str());
    return ReturnString(text);
}

ManagedObjectPtr ProceduralMaterial_GetProceduralTexture(ManagedObjectPtr self, ManagedStringPtr name)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    // The material knows its input texture by instance ID, so the ID is turned into the managed
    // Texture2D wrapper here. SetProceduralTexture does the reverse.
    return material != nullptr ? WrapInstanceID<Texture2D>(material->GetProceduralTextureID(MarshalledString(name).c_str())) : nullptr;
}

// The guard runs before the name is marshalled, so neither a frozen material nor an object of
// another class reaches the write.
void ProceduralMaterial_SetProceduralBoolean(ManagedObjectPtr self, ManagedStringPtr name, bool value)
{
    if (ProceduralMaterial* material = ProceduralGuarded(self, "SetProceduralBoolean"))
        material->SetProceduralBoolean(MarshalledString(name).c_str(), value);
}

void ProceduralMaterial_SetProceduralFloat(ManagedObjectPtr self, ManagedStringPtr name, float value)
{
    if (ProceduralMaterial* material = ProceduralGuarded(self, "SetProceduralFloat"))
        material->SetProceduralFloat(MarshalledString(name).c_str(), value);
}

void ProceduralMaterial_INTERNAL_CALL_SetProceduralVector(ManagedObjectPtr self, ManagedStringPtr name, const ProceduralFloat4* value)
{
    if (ProceduralMaterial* material = ProceduralGuarded(self, "SetProceduralVector"))
    {
        // The members are copied into a real array because the material takes a pointer to four
        // floats; this avoids treating separate struct members as array elements.
        const float components[4] = {value->x, value->y, value->z, value->w};
        material->SetProceduralVector(MarshalledString(name).c_str(), components);
    }
}

// Ends in the same material method as the vector setter but does not forward to that binding,
// because the frozen message would then name SetProceduralVector instead of the call the script
// made.
void ProceduralMaterial_INTERNAL_CALL_SetProceduralColor(ManagedObjectPtr self, ManagedStringPtr name, const ProceduralFloat4* value)
{
    if (ProceduralMaterial* material = ProceduralGuarded(self, "SetProceduralColor"))
    {
        const float components[4] = {value->x, value->y, value->z, value->w};
        material->SetProceduralVector(MarshalledString(name).c_str(), components);
    }
}

void ProceduralMaterial_SetProceduralEnum(ManagedObjectPtr self, ManagedStringPtr name, int32_t index)
{
    if (ProceduralMaterial* material = ProceduralGuarded(self, "SetProceduralEnum"))
        material->SetProceduralEnum(MarshalledString(name).c_str(), index);
}

void ProceduralMaterial_SetProceduralTexture(ManagedObjectPtr self, ManagedStringPtr name, ManagedObjectPtr texture)
{
    // The managed texture is reduced to its instance ID, so the material is handed a number and
    // not a managed reference.
    if (ProceduralMaterial* material = ProceduralGuarded(self, "SetProceduralTexture"))
        material->SetProceduralTexture(MarshalledString(name).c_str(), WrapperInstanceID(texture));
}

void ProceduralMaterial_SetProceduralString(ManagedObjectPtr self, ManagedStringPtr name, ManagedStringPtr text)
{
    // Both strings are temporaries of the same expression, so the name and the text stay valid
    // together until the material's setter returns.
    if (ProceduralMaterial* material = ProceduralGuarded(self, "SetProceduralString"))
        material->SetProceduralString(MarshalledString(name).c_str(), MarshalledString(text).c_str());
}

void ProceduralMaterial_CacheProceduralProperty(ManagedObjectPtr self, ManagedStringPtr name, bool cached)
{
    if (ProceduralMaterial* material = ProceduralGuarded(self, "CacheProceduralProperty"))
        material->CacheProceduralProperty(MarshalledString(name).c_str(), cached);
}

// Turns native strings into a managed string array of the same length and order. An empty vector
// gives an array of length 0, which is how an input without options or labels appears to a script.
ManagedArrayPtr ProceduralStrings(const std::vector<EngineString>& texts)
{
    // The elements are references, so the element size is that of a string pointer and does not
    // depend on the length of any text.
    ManagedArrayPtr array = scripting::CreateArray(GetCommonScriptingClasses().Class(CommonManagedClassTable::kString), sizeof(ManagedStringPtr),
        int32_t(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i)
        scripting::SetArrayStringElement(array, int32_t(i), ReturnString(texts[i]));
    return array;
}

// One description per input, in input order, each a new object made without its
// constructor and filled from the input.
ManagedArrayPtr ProceduralMaterial_GetProceduralPropertyDescriptions(ManagedObjectPtr self)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    ManagedClassPtr descriptionClass = GetCoreScriptingClasses().Class(kCoreClassProceduralPropertyDescription);
    // An object of another class counts as having no inputs, so it takes the normal path and
    // answers an empty array.
    const size_t count = material != nullptr ? material->GetInputs().size() : 0;
    ManagedArrayPtr array = scripting::CreateArray(descriptionClass, sizeof(void*), int32_t(count));
    // Without the class there are no fields to look up and no objects to create, and without the
    // array there is nowhere to store them, so the result is handed back before any filling.
    if (array == nullptr || descriptionClass == nullptr)
        return array;
    // Looks a field up by its managed name each time it is used: ten fields per input, so three
    // inputs make 30 lookups. The names must match the managed class exactly.
    auto field = [descriptionClass](const char* name) { return scripting::GetClassField(descriptionClass, name); };
    for (size_t i = 0; i < count; ++i)
    {
        // A reference into the material's input list, so nothing in the loop body may add or
        // remove inputs.
        const SubstanceInput& input = material->GetInputs()[i];
        // As no constructor runs, the object holds only what is set below. A field added to the
        // managed class needs its own line here to get a value other than its default.
        ManagedObjectPtr description = scripting::CreateObject(descriptionClass);
        scripting::SetFieldValue(description, field("name"), ReturnString(input.name));
        scripting::SetFieldValue(description, field("label"), ReturnString(input.label));
        scripting::SetFieldValue(description, field("group"), ReturnString(input.group));
        // Value fields are set through the address of a local of the field's exact width, here 32
        // bits, while strings and arrays are passed as the reference itself. Mixing up the two
        // forms would store an address as data or read an object as a value.
        int32_t type = input.type;
        scripting::SetFieldValue(description, field("type"), &type);
        // The flag test yields a temporary, so it is stored in a local to have an address to pass.
        bool hasRange = input.HasFlag(kSubstanceInputHasRange);
        scripting::SetFieldValue(description, field("hasRange"), &hasRange);
        // The three range values are handed over whether or not hasRange is set, so a script has
        // to look at hasRange before relying on them.
        float minimum = input.minimum;
        float maximum = input.maximum;
        float step = input.step;
        scripting::SetFieldValue(description, field("minimum"), &minimum);
        scripting::SetFieldValue(description, field("maximum"), &maximum);
        scripting::SetFieldValue(description, field("step"), &step);
        // Only the text of each enum item goes to the script, in the order of enumValues. An input
        // without enum values gets an empty array, not null.
        std::vector<EngineString> options;
        for (const SubstanceEnumItem& item : input.enumValues)
            options.push_back(item.text);
        scripting::SetFieldValue(description, field("enumOptions"), ProceduralStrings(options));
        // The component labels are already a list of strings, so they need no intermediate copy
        // like the one made for the enum items.
        scripting::SetFieldValue(description, field("componentLabels"), ProceduralStrings(input.componentLabels));
        scripting::SetArrayObjectElement(array, int32_t(i), description);
    }
    return array;
}

ManagedObjectPtr ProceduralMaterial_GetGeneratedTexture(ManagedObjectPtr self, ManagedStringPtr name)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    // The lookup needs a real material, so the null test guards the dereference. The native
    // texture it finds is returned as its managed wrapper.
    return material != nullptr ? Wrap(FindGeneratedTexture(*material, MarshalledString(name).c_str())) : nullptr;
}

ManagedArrayPtr ProceduralMaterial_GetGeneratedTextures(ManagedObjectPtr self)
{
    ProceduralMaterial* material = ProceduralSelf(self);
    // The list is taken once, so the array length and the fill loop work from the same textures.
    // An object of another class gives an empty list and so an empty array.
    const std::vector<ProceduralTexture*> textures =
        material != nullptr ? GetGeneratedTextureSlots(*material) : std::vector<ProceduralTexture*>();
    ManagedArrayPtr array = scripting::CreateArray(ProceduralCoreClass("ProceduralTexture"), sizeof(void*), int32_t(textures.size()));
    // The array test sits in the loop condition, so a failed allocation skips the filling and null
    // is returned. Element i is the wrapper of list entry i, which keeps the order.
    for (size_t i = 0; array != nullptr && i < textures.size(); ++i)
        scripting::SetArrayObjectElement(array, int32_t(i), Wrap(textures[i]));
    return array;
}

// The procedural texture behind 'this' (after the self check), null when the object is
// of another class.
ProceduralTexture* ProceduralTextureSelf(ManagedObjectPtr self)
{
    Object& object = Self<Object>(self);
    // Accepts the type itself and types derived from it, unlike the exact comparison made for
    // materials.
    return object.IsDerivedFrom(&ProceduralTexture::s_TypeRecord) ? static_cast<ProceduralTexture*>(&object) : nullptr;
}

// An object of another class answers 0, which a script cannot tell from a real output type of 0.
// The format query falls back in the same way.
int32_t ProceduralTexture_GetProceduralOutputType(ManagedObjectPtr self)
{
    ProceduralTexture* texture = ProceduralTextureSelf(self);
    return texture != nullptr ? texture->GetProceduralOutputType() : 0;
}

bool ProceduralTexture_get_hasAlpha(ManagedObjectPtr self)
{
    ProceduralTexture* texture = ProceduralTextureSelf(self);
    return texture != nullptr && texture->HasAlpha();
}

bool ProceduralTexture_HasBeenGenerated(ManagedObjectPtr self)
{
    ProceduralTexture* texture = ProceduralTextureSelf(self);
    return texture != nullptr && texture->HasBeenGenerated();
}

ManagedObjectPtr ProceduralTexture_GetProceduralMaterial(ManagedObjectPtr self)
{
    ProceduralTexture* texture = ProceduralTextureSelf(self);
    // Leads from a texture back to the material that owns it, the opposite direction to
    // GetGeneratedTexture.
    return texture != nullptr ? Wrap(texture->GetOwnerMaterial()) : nullptr;
}

int32_t ProceduralTexture_get_format(ManagedObjectPtr self)
{
    ProceduralTexture* texture = ProceduralTextureSelf(self);
    return texture != nullptr ? texture->GetScriptFormat() : 0;
}

// An array of the readable copy's width × height colours (each side at least 1, so a
// 0 × 0 texture answers one element), returned even when the copy cannot be read.
ManagedArrayPtr ProceduralTexture_GetPixels32(ManagedObjectPtr self)
{
    ProceduralTexture* texture = ProceduralTextureSelf(self);
    // The count fixes the array length and, further down, the byte size of the destination, so
    // both come from this one value. An object of another class gets 0 and an empty array.
    const size_t count = texture != nullptr ? ProceduralPixels32Count(*texture) : 0;
    // Each element is a four-byte colour, so the 4 here, the 4 in the element address and the
    // factor in count * 4 must agree.
    ManagedArrayPtr array = scripting::CreateArray(ProceduralCoreClass("Color32"), 4, int32_t(count));
    // An empty array has no element 0 to take the address of, hence the count test. The pixels are
    // written straight into the array's storage with its size in bytes: a 4 × 2 copy has 8
    // elements and passes 32.
    if (texture != nullptr && array != nullptr && count != 0)
        texture->GetPixels32(static_cast<uint8_t*>(scripting::GetArrayElementAddress(array, 0, 4)), count * 4);
    return array;
}

// Pairs each managed method name with its native function. The names must match the managed
// declarations letter for letter, and the parameters must match in order and type. Calls that pass
// a four-float struct by pointer carry the INTERNAL_CALL_ prefix, and the static ones take no
// 'this'.
const InternalCallEntry kProceduralMaterialCalls[] = {
    {"QuarnEngine.ProceduralMaterial::GetProceduralPropertyDescriptions", Fn(ProceduralMaterial_GetProceduralPropertyDescriptions)},
    {"QuarnEngine.ProceduralMaterial::HasProceduralProperty", Fn(ProceduralMaterial_HasProceduralProperty)},
    {"QuarnEngine.ProceduralMaterial::GetProceduralBoolean", Fn(ProceduralMaterial_GetProceduralBoolean)},
    {"QuarnEngine.ProceduralMaterial::IsProceduralPropertyVisible", Fn(ProceduralMaterial_IsProceduralPropertyVisible)},
    {"QuarnEngine.ProceduralMaterial::SetProceduralBoolean", Fn(ProceduralMaterial_SetProceduralBoolean)},
    {"QuarnEngine.ProceduralMaterial::GetProceduralFloat", Fn(ProceduralMaterial_GetProceduralFloat)},
    {"QuarnEngine.ProceduralMaterial::SetProceduralFloat", Fn(ProceduralMaterial_SetProceduralFloat)},
    {"QuarnEngine.ProceduralMaterial::INTERNAL_CALL_GetProceduralVector", Fn(ProceduralMaterial_INTERNAL_CALL_GetProceduralVector)},
    {"QuarnEngine.ProceduralMaterial::INTERNAL_CALL_SetProceduralVector", Fn(ProceduralMaterial_INTERNAL_CALL_SetProceduralVector)},
    {"QuarnEngine.ProceduralMaterial::INTERNAL_CALL_GetProceduralColor", Fn(ProceduralMaterial_INTERNAL_CALL_GetProceduralColor)},
    {"QuarnEngine.ProceduralMaterial::INTERNAL_CALL_SetProceduralColor", Fn(ProceduralMaterial_INTERNAL_CALL_SetProceduralColor)},
    {"QuarnEngine.ProceduralMaterial::GetProceduralEnum", Fn(ProceduralMaterial_GetProceduralEnum)},
    {"QuarnEngine.ProceduralMaterial::SetProceduralEnum", Fn(ProceduralMaterial_SetProceduralEnum)},
    {"QuarnEngine.ProceduralMaterial::GetProceduralTexture", Fn(ProceduralMaterial_GetProceduralTexture)},
    {"QuarnEngine.ProceduralMaterial::SetProceduralTexture", Fn(ProceduralMaterial_SetProceduralTexture)},
    {"QuarnEngine.ProceduralMaterial::GetProceduralString", Fn(ProceduralMaterial_GetProceduralString)},
    {"QuarnEngine.ProceduralMaterial::SetProceduralString", Fn(ProceduralMaterial_SetProceduralString)},
    {"QuarnEngine.ProceduralMaterial::IsProceduralPropertyCached", Fn(ProceduralMaterial_IsProceduralPropertyCached)},
    {"QuarnEngine.ProceduralMaterial::CacheProceduralProperty", Fn(ProceduralMaterial_CacheProceduralProperty)},
    {"QuarnEngine.ProceduralMaterial::ClearCache", Fn(ProceduralMaterial_ClearCache)},
    {"QuarnEngine.ProceduralMaterial::get_cacheSize", Fn(ProceduralMaterial_get_cacheSize)},
    {"QuarnEngine.ProceduralMaterial::set_cacheSize", Fn(ProceduralMaterial_set_cacheSize)},
    {"QuarnEngine.ProceduralMaterial::get_animationUpdateRate", Fn(ProceduralMaterial_get_animationUpdateRate)},
    {"QuarnEngine.ProceduralMaterial::set_animationUpdateRate", Fn(ProceduralMaterial_set_animationUpdateRate)},
    {"QuarnEngine.ProceduralMaterial::RebuildTextures", Fn(ProceduralMaterial_RebuildTextures)},
    {"QuarnEngine.ProceduralMaterial::RebuildTexturesImmediately", Fn(ProceduralMaterial_RebuildTexturesImmediately)},
    {"QuarnEngine.ProceduralMaterial::StopRebuilds", Fn(ProceduralMaterial_StopRebuilds)},
    {"QuarnEngine.ProceduralMaterial::get_isProcessing", Fn(ProceduralMaterial_get_isProcessing)},
    {"QuarnEngine.ProceduralMaterial::get_isCachedDataAvailable", Fn(ProceduralMaterial_get_isCachedDataAvailable)},
    {"QuarnEngine.ProceduralMaterial::get_isLoadTimeGenerated", Fn(ProceduralMaterial_get_isLoadTimeGenerated)},
    {"QuarnEngine.ProceduralMaterial::set_isLoadTimeGenerated", Fn(ProceduralMaterial_set_isLoadTimeGenerated)},
    {"QuarnEngine.ProceduralMaterial::get_loadingBehavior", Fn(ProceduralMaterial_get_loadingBehavior)},
    {"QuarnEngine.ProceduralMaterial::get_isSupported", Fn(ProceduralMaterial_get_isSupported)},
    {"QuarnEngine.ProceduralMaterial::get_substanceProcessorUsage", Fn(ProceduralMaterial_get_substanceProcessorUsage)},
    {"QuarnEngine.ProceduralMaterial::set_substanceProcessorUsage", Fn(ProceduralMaterial_set_substanceProcessorUsage)},
    {"QuarnEngine.ProceduralMaterial::get_preset", Fn(ProceduralMaterial_get_preset)},
    {"QuarnEngine.ProceduralMaterial::set_preset", Fn(ProceduralMaterial_set_preset)},
    {"QuarnEngine.ProceduralMaterial::GetGeneratedTextures", Fn(ProceduralMaterial_GetGeneratedTextures)},
    {"QuarnEngine.ProceduralMaterial::GetGeneratedTexture", Fn(ProceduralMaterial_GetGeneratedTexture)},
    {"QuarnEngine.ProceduralMaterial::get_isReadable", Fn(ProceduralMaterial_get_isReadable)},
    {"QuarnEngine.ProceduralMaterial::set_isReadable", Fn(ProceduralMaterial_set_isReadable)},
    {"QuarnEngine.ProceduralMaterial::FreezeAndReleaseSourceData", Fn(ProceduralMaterial_FreezeAndReleaseSourceData)},
    {"QuarnEngine.ProceduralMaterial::get_isFrozen", Fn(ProceduralMaterial_get_isFrozen)},
    {"QuarnEngine.ProceduralTexture::GetProceduralOutputType", Fn(ProceduralTexture_GetProceduralOutputType)},
    {"QuarnEngine.ProceduralTexture::GetProceduralMaterial", Fn(ProceduralTexture_GetProceduralMaterial)},
    {"QuarnEngine.ProceduralTexture::HasBeenGenerated", Fn(ProceduralTexture_HasBeenGenerated)},
    {"QuarnEngine.ProceduralTexture::get_hasAlpha", Fn(ProceduralTexture_get_hasAlpha)},
    {"QuarnEngine.ProceduralTexture::get_format", Fn(ProceduralTexture_get_format)},
    {"QuarnEngine.ProceduralTexture::GetPixels32", Fn(ProceduralTexture_GetPixels32)},
};
// Stops the build when an entry is added or lost without the number being updated: 43 material
// calls and 6 texture calls make 49.
static_assert(sizeof(kProceduralMaterialCalls) / sizeof(kProceduralMaterialCalls[0]) == 49, "the procedural material calls");
} // namespace

// The only function here visible outside the file, since everything else sits in the unnamed
// namespace. It has to run before a script makes any of these calls.
void RegisterProceduralMaterialBindings()
{
    RegisterTable(kProceduralMaterialCalls);
}
