/*
 * Turns the attribute strings of animation curves into compact binding words, then reads and
 * writes renderer state through them. In the two custom binding classes GenerateBinding parses a
 * string into a GenericBinding, BindValue joins that to a target object in a BoundCurve, and the
 * get and set methods work from the BoundCurve. Those classes hold no data of their own, so one
 * instance of each serves all renderers. The register functions do nothing without an animation
 * module; they keep what they create in file-level pointers, which the clean-up functions free and
 * reset so that registration can run again.
 */
#include "Runtime/renderers/RendererAnimationBindings.h"

#include "Runtime/math/Color.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/PropertyBindingTable.h"
#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/LineRenderer.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/TrailRenderer.h"
#include "Runtime/scenes/SceneLoadOperation.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/utilities/TextConversion.h"

#include <cstring>
#include <new>

namespace renderer_bindings
{
// Ends in the bracket, so once BeginsWith has matched, the first '[' in the attribute is this one
// and the slot number starts right after it.
constexpr char kMaterialSlotPrefix[] = "m_Materials.Array.data[";
constexpr char kMaterialPropertyPrefix[] = "material.";
constexpr uint32_t kIdMask = 0x0FFFFFFFu;

enum MaterialPropertyKind : uint32_t
{
    kVectorComponent = 0,
    kColorComponent = 1,
    kFloatProperty = 2,
};

// The cast is unchecked: it relies on BindValue having stored the target and on these bindings
// being registered for Renderer's type.
Renderer& TargetRenderer(const BoundCurve& bound)
{
    return *static_cast<Renderer*>(bound.targetObject);
}

// Gives null for an empty slot, for an id with no object and for an object that is not a Material,
// so callers test one result.
Material* ResolveMaterial(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&Material::s_TypeRecord) ? static_cast<Material*>(object) : nullptr;
}

// Constructs in place under the animation label; null when the allocation fails. The result must
// go back through DeleteBinding, which frees under the same label.
template<typename T>
T* NewBinding()
{
    void* memory = MallocWithLabel(sizeof(T), 16, kMemAnimation, 0, __FILE__, __LINE__);
    return memory != nullptr ? new (memory) T() : nullptr;
}

// Takes the pointer by reference and clears it, so a second call does nothing and the registration
// guard sees it as unset.
template<typename T>
void DeleteBinding(T*& binding)
{
    if (binding == nullptr)
        return;
    binding->~T();
    FreeWithLabel(binding, kMemAnimation);
    binding = nullptr;
}

// Which material sits in a slot (type 21): object-reference curves only.
class RendererMaterialBinding final : public CustomBindingInterface
{
public:
    float GetFloatValue(const BoundCurve&) const override { return 0.0f; }
    void SetFloatValue(const BoundCurve&, float) const override {}
    void SetPPtrValue(const BoundCurve& bound, int32_t instanceID) const override
    {
        Renderer& renderer = TargetRenderer(bound);
        const int32_t index = int32_t(bound.boundAttribute);
        // SetMaterialPPtrAt does no bounds check and the slot count may change after binding, so
        // the index is tested at each write. With two slots, index 2 is dropped and the list does
        // not grow.
        if (index >= 0 && index < renderer.GetMaterialCount())
            renderer.SetMaterialPPtrAt(instanceID, index);
    }
    int32_t GetPPtrValue(const BoundCurve& bound) const override
    {
        const Renderer& renderer = TargetRenderer(bound);
        const int32_t index = int32_t(bound.boundAttribute);
        return index >= 0 && index < renderer.GetMaterialCount() ? renderer.GetMaterial(index) : 0;
    }
    bool GenerateBinding(const char* attribute, bool isPPtrCurve, GenericBinding& binding) const override
    {
        const char* open = strchr(attribute, '[');
        if (open == nullptr || strchr(attribute, ']') == nullptr || !BeginsWith(attribute, kMaterialSlotPrefix))
            return false;
        const int32_t index = StringToInt(open + 1);
        // Only reference curves fit a slot: "m_Materials.Array.data[2]" gives index 2. The upper
        // bound is left to the get and set methods, since no renderer is known here.
        if (!isPPtrCurve || index == -1)
            return false;
        binding.attribute = uint32_t(index);
        return true;
    }
    const TypeRecord* BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const override
    {
        bound.boundAttribute = binding.attribute;
        bound.targetObject = &target;
        return &Material::s_TypeRecord;
    }
};

// Per-renderer material property values (type 22), written into the renderer's own
// property sheet.
class RendererMaterialPropertyBinding final : public CustomBindingInterface
{
public:
    static uint32_t Kind(uint32_t word) { return word >> kMaterialPropertyKindShift; }
    static int32_t Component(uint32_t word) { return int32_t((word >> kMaterialPropertyComponentShift) & 3); }
    static int32_t PropertyID(uint32_t word) { return int32_t(word & kIdMask); }

    // Looks in the renderer's sheet first and then in its materials in slot order, so an animated
    // override wins over the material's value. Gives 0 when neither has the property.
    float GetFloatValue(const BoundCurve& bound) const override
    {
        const uint32_t word = bound.boundAttribute;
        const uint32_t kind = Kind(word);
        const int32_t id = PropertyID(word);
        Renderer& renderer = TargetRenderer(bound);
        if (const ShaderPropertySheet* sheet = renderer.GetCustomProperties())
        {
            if (kind == kFloatProperty)
            {
                const int32_t index = sheet->FindProperty(id, kShaderPropFloat);
                if (index >= 0)
                    return sheet->GetFloatAtIndex(index);
            }
            else if (kind == kVectorComponent || kind == kColorComponent)
            {
                const int32_t index = sheet->FindProperty(id, kShaderPropVector);
                if (index >= 0)
                {
                    float color[4];
                    sheet->GetColorAtIndex(index, color);
                    return color[Component(word)];
                }
            }
        }
        for (int32_t slot = 0; slot < renderer.GetMaterialCount(); ++slot)
        {
            Material* material = ResolveMaterial(renderer.GetMaterial(slot));
            // The first material that has the property decides, even if later slots hold another
            // value; empty slots are passed over.
            if (material == nullptr || !material->HasProperty(id))
                continue;
            if (kind == kFloatProperty)
                return material->GetFloat(id);
            if (kind == kVectorComponent || kind == kColorComponent)
            {
                float color[4];
                material->GetColor(id, color);
                return color[Component(word)];
            }
        }
        return 0.0f;
    }

    void SetFloatValue(const BoundCurve& bound, float value) const override
    {
        const uint32_t word = bound.boundAttribute;
        const uint32_t kind = Kind(word);
        const int32_t id = PropertyID(word);
        const int32_t component = Component(word);
        Renderer& renderer = TargetRenderer(bound);
        ShaderPropertySheet& sheet = renderer.GetWritableCustomProperties();
        static const float kDefaultVector[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // The vector and colour branches differ only in the flag: ".r" to ".a" mark the value as
        // gamma colour, ".x" to ".w" pass no flag.
        if (kind == kFloatProperty)
            sheet.SetFloat(id, value, 0);
        else if (kind == kVectorComponent)
            sheet.SetVectorComponent(id, component, kDefaultVector, value, 0);
        else if (kind == kColorComponent)
            sheet.SetVectorComponent(id, component, kDefaultVector, value, kShaderPropFlagGammaColor);
        // SetPropertyBlock skips a block whose hash equals the held sheet's, so the hash has to
        // follow each write; a stale one could make it ignore a block that differs.
        sheet.ComputeHash();
        // Realtime GI learns the renderer's emission colour when its blue component is
        // written, for renderers with a realtime lightmap.
        static const int32_t s_EmissionColor = PropertyNameToID("_EmissionColor");
        const uint16_t realtimeIndex = renderer.GetLightmapIndexRaw(1);
        EnlightenModuleInterface* gi = GetEnlightenModule();
        // Components arrive as separate writes, so testing for component 2 sends the colour once
        // per set instead of up to four times. A float property has component bits 0 and does not
        // pass. 0xFFFF means no lightmap.
        if (component == 2 && id == s_EmissionColor && realtimeIndex != 0xFFFE && realtimeIndex != 0xFFFF && gi != nullptr)
        {
            const int32_t index = sheet.FindProperty(id, kShaderPropVector);
            if (index >= 0)
            {
                float color[4];
                sheet.GetColorAtIndex(index, color);
                gi->SetRendererEmissionColor(renderer, ColorRGBA(color[0], color[1], color[2], color[3]));
            }
        }
    }

    void SetPPtrValue(const BoundCurve&, int32_t) const override {}
    int32_t GetPPtrValue(const BoundCurve&) const override { return 0; }

    bool GenerateBinding(const char* attribute, bool isPPtrCurve, GenericBinding& binding) const override
    {
        if (isPPtrCurve || !BeginsWith(attribute, kMaterialPropertyPrefix))
            return false;
        // sizeof counts the terminating zero, hence the -1: 10 - 1 skips the nine characters of
        // the prefix.
        const char* rest = attribute + sizeof(kMaterialPropertyPrefix) - 1;
        const char* dot = strchr(rest, '.');
        if (dot == nullptr)
        {
            // BindValue has only a hash to find the property by, so the name is made a
            // FastPropertyName here while its text is known.
            FastPropertyName name(rest);
            // No dot means a float: kind 2 shifted by 30 puts 0x80000000 above the hash, with
            // component bits 0.
            binding.attribute = HashPropertyName(rest) | kFloatProperty << kMaterialPropertyKindShift;
            return true;
        }
        const EngineString name(rest, size_t(dot - rest));
        FastPropertyName interned(name.c_str());
        // Exactly one character must follow the dot: "material._Color." and "material._Color.rg"
        // are refused. dot[1] is tested first so that dot[2] is not read past the end of the
        // string.
        if (dot[1] == '\0' || dot[2] != '\0')
            return false;
        uint32_t component = 0;
        uint32_t kind = kVectorComponent;
        switch (dot[1])
        {
        case 'x': component = 0; break;
        case 'y': component = 1; break;
        case 'z': component = 2; break;
        case 'w': component = 3; break;
        case 'r': component = 0; kind = kColorComponent; break;
        case 'g': component = 1; kind = kColorComponent; break;
        case 'b': component = 2; kind = kColorComponent; break;
        case 'a': component = 3; kind = kColorComponent; break;
        default: return false;
        }
        // Shifts bind tighter than |. For "material._Color.g" component 1 gives 0x10000000 and
        // kind 1 gives 0x40000000, so the word is the hash | 0x50000000.
        binding.attribute = HashPropertyName(name.c_str()) | component << kMaterialPropertyComponentShift | kind << kMaterialPropertyKindShift;
        return true;
    }

    const TypeRecord* BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const override
    {
        const int32_t id = FindPropertyNameByHash(binding.attribute & kIdMask);
        // The property id replaces the hash, so playback needs no lookup by hash; the top four
        // bits carry over unchanged. An unknown hash gives all ones in the id bits, masked so that
        // a negative id cannot spill into component and kind.
        bound.boundAttribute = (id >= 0 ? uint32_t(id) & kIdMask : kIdMask) | (binding.attribute & ~kIdMask);
        bound.targetObject = &target;
        return &MessageParameterTypes::Float;
    }
};

RendererMaterialBinding* s_MaterialBinding = nullptr;
RendererMaterialPropertyBinding* s_MaterialPropertyBinding = nullptr;
PropertyBindingTable* s_RendererProperties = nullptr;
} // namespace renderer_bindings

void RegisterRendererAnimationBindings()
{
    using namespace renderer_bindings;
    AnimationModuleInterface* animation = GetAnimationModule();
    // The material binding's pointer stands for the whole set, so a repeated call returns before
    // it makes second instances.
    if (animation == nullptr || s_MaterialBinding != nullptr)
        return;
    s_MaterialBinding = NewBinding<RendererMaterialBinding>();
    s_MaterialPropertyBinding = NewBinding<RendererMaterialPropertyBinding>();
    s_RendererProperties = PropertyBindingTable::Create();
    // Each of the three is registered on its own, so a failed creation leaves out that one alone.
    if (s_MaterialBinding != nullptr)
        animation->RegisterCustomBinding(&Renderer::s_TypeRecord, kRendererMaterialBindingType, s_MaterialBinding);
    if (s_MaterialPropertyBinding != nullptr)
        animation->RegisterCustomBinding(&Renderer::s_TypeRecord, kRendererMaterialPropertyBindingType, s_MaterialPropertyBinding);
    if (s_RendererProperties != nullptr)
    {
        s_RendererProperties->Register("m_ReceiveShadows", &MessageParameterTypes::Bool,
            [](Object* target) { return GetReceiveShadowsForAnimation(*static_cast<Renderer*>(target)); },
            [](Object* target, float value) { SetReceiveShadowsFromAnimation(*static_cast<Renderer*>(target), value); });
        animation->RegisterCustomBinding(&Renderer::s_TypeRecord, kRendererPropertiesBindingType, s_RendererProperties);
    }
}

void CleanupRendererAnimationBindings()
{
    using namespace renderer_bindings;
    DeleteBinding(s_MaterialBinding);
    DeleteBinding(s_MaterialPropertyBinding);
    PropertyBindingTable::Destroy(s_RendererProperties);
    s_RendererProperties = nullptr;
}

namespace
{
PropertyBindingTable* s_LineProperties = nullptr;
PropertyBindingTable* s_TrailProperties = nullptr;

// One table with the width multiplier of the class's line parameters; setting it gives
// the renderer a private copy of shared parameters first.
template<class LineClass>
void RegisterWidthMultiplierBinding(PropertyBindingTable*& table, int32_t customType)
{
    AnimationModuleInterface* animation = GetAnimationModule();
    // The table is the caller's static pointer, so a non-null one means this class already has its
    // binding.
    if (animation == nullptr || table != nullptr)
        return;
    table = PropertyBindingTable::Create();
    if (table == nullptr)
        return;
    table->Register("m_Parameters.widthMultiplier", &MessageParameterTypes::Float,
        [](Object* target) { return static_cast<LineClass*>(target)->GetWidthMultiplier(); },
        [](Object* target, float value) { static_cast<LineClass*>(target)->SetWidthMultiplier(value); });
    animation->RegisterCustomBinding(&LineClass::s_TypeRecord, customType, table);
}
} // namespace

void RegisterLineRendererAnimationBindings()
{
    RegisterWidthMultiplierBinding<LineRenderer>(s_LineProperties, kLineRendererBindingType);
}

void CleanupLineRendererAnimationBindings()
{
    PropertyBindingTable::Destroy(s_LineProperties);
    s_LineProperties = nullptr;
}

void RegisterTrailRendererAnimationBindings()
{
    RegisterWidthMultiplierBinding<TrailRenderer>(s_TrailProperties, kTrailRendererBindingType);
}

void CleanupTrailRendererAnimationBindings()
{
    PropertyBindingTable::Destroy(s_TrailProperties);
    s_TrailProperties = nullptr;
}
