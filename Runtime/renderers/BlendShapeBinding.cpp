/*
 * Lets animation curves read and write a skinned renderer's blend-shape weights, through one
 * binding object handed to the animation module. An attribute name is first reduced to a hash of
 * the channel name, then binding looks that hash up in the target's current mesh and stores the
 * channel's index. Reads and writes afterwards go straight to the renderer by that index. Two
 * further conversions translate between serialized property paths and attribute names or bound
 * curves.
 */
#include "Runtime/renderers/BlendShapeBinding.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/TextConversion.h"

#include <cstring>
#include <new>

namespace
{
constexpr char kBlendShapePrefix[] = "blendShape.";
constexpr char kBlendShapeWeightsPath[] = "m_BlendShapeWeights.Array.data[";

class BlendShapeBinding final : public CustomBindingInterface
{
public:
    // The cast is unchecked: it relies on ResolveChannel having stored a SkinnedMeshRenderer in
    // targetObject.
    static SkinnedMeshRenderer& Renderer(const BoundCurve& bound) { return *static_cast<SkinnedMeshRenderer*>(bound.targetObject); }

    // The bound channel's weight.
    static float ReadWeight(const BoundCurve& bound)
    {
        // boundAttribute is a channel index here, not the name hash; it was found at bind time and
        // is not looked up again.
        return Renderer(bound).GetBlendShapeWeight(int32_t(bound.boundAttribute));
    }
    static void WriteWeight(const BoundCurve& bound, float value)
    {
        Renderer(bound).SetBlendShapeWeight(int32_t(bound.boundAttribute), value);
    }
    // "blendShape." and a channel name: the binding's attribute is the CRC-32 of the name.
    static bool ParseAttributeName(const char* attribute, bool isObjectReferenceCurve, GenericBinding& binding)
    {
        if (isObjectReferenceCurve || !BeginsWith(attribute, kBlendShapePrefix))
            return false;
        // sizeof counts the terminating zero, hence the - 1: "blendShape.Smile" leaves "Smile",
        // and only that part is hashed.
        const char* name = attribute + sizeof(kBlendShapePrefix) - 1;
        binding.attribute = CRC32End(CRC32Update(CRC32Begin(), name, strlen(name)));
        return true;
    }
    // The channel of the target's mesh with the binding's name hash; null without one.
    static const TypeRecord* ResolveChannel(Object& target, const GenericBinding& binding, BoundCurve& bound)
    {
        const Mesh* mesh = static_cast<SkinnedMeshRenderer&>(target).GetMesh();
        if (mesh == nullptr)
            return nullptr;
        // The hash is matched against the mesh the renderer has now, so the same binding can give
        // different indices on different meshes. On failure, bound is left untouched.
        const int channel = FindBlendShapeChannelByHash(mesh->GetBlendShapeData(), binding.attribute);
        if (channel < 0)
            return nullptr;
        bound.boundAttribute = uint32_t(channel);
        bound.targetObject = &target;
        return &MessageParameterTypes::Float;
    }

    float GetFloatValue(const BoundCurve& bound) const override { return ReadWeight(bound); }
    void SetFloatValue(const BoundCurve& bound, float value) const override { WriteWeight(bound, value); }
    // Weights are floats and ResolveChannel reports only the Float type, so the object-reference
    // accessors do nothing.
    void SetPPtrValue(const BoundCurve&, int32_t) const override {}
    int32_t GetPPtrValue(const BoundCurve&) const override { return 0; }
    bool GenerateBinding(const char* attribute, bool isPPtrCurve, GenericBinding& binding) const override
    {
        return ParseAttributeName(attribute, isPPtrCurve, binding);
    }
    const TypeRecord* BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const override
    {
        return ResolveChannel(target, binding, bound);
    }

    // Turns "m_BlendShapeWeights.Array.data[3]" into "blendShape." plus the name of channel 3. A
    // foreign path, a target of another type, a missing mesh or an index outside the channels
    // gives an empty string.
    EngineString PropertyPathToAttributeName(Object* target, const char* path) const override
    {
        if (!BeginsWith(path, kBlendShapeWeightsPath))
            return EngineString();
        const int32_t index = StringToInt(path + sizeof(kBlendShapeWeightsPath) - 1);
        if (target == nullptr || !target->IsDerivedFrom(&SkinnedMeshRenderer::s_TypeRecord))
            return EngineString();
        const Mesh* mesh = static_cast<SkinnedMeshRenderer*>(target)->GetMesh();
        if (mesh == nullptr || index < 0 || index >= mesh->GetBlendShapeData().GetChannelCount())
            return EngineString();
        EngineString name(kBlendShapePrefix);
        name += mesh->GetBlendShapeData().channels[size_t(index)].name.c_str();
        return name;
    }

    // Needs no mesh, because the bound index is the array index: 3 gives
    // "m_BlendShapeWeights.Array.data[3]".
    EngineString AttributeToPropertyPath(const BoundCurve& bound) const override
    {
        EngineString path(kBlendShapeWeightsPath);
        path += IntToString(int32_t(bound.boundAttribute));
        path += "]";
        return path;
    }
};

// Non-null exactly while the binding object exists, which makes repeated registration or
// unregistration harmless.
BlendShapeBinding* s_BlendShapeBinding = nullptr;
} // namespace

void RegisterBlendShapeBinding()
{
    AnimationModuleInterface* animation = GetAnimationModule();
    if (animation == nullptr || s_BlendShapeBinding != nullptr)
        return;
    void* memory = MallocWithLabel(sizeof(BlendShapeBinding), 16, kMemAnimation, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return;
    // Built in labelled memory by placement new, so the clean-up has to run the destructor itself
    // and free with the same label.
    s_BlendShapeBinding = new (memory) BlendShapeBinding();
    animation->RegisterCustomBinding(&SkinnedMeshRenderer::s_TypeRecord, kBlendShapeBindingType, s_BlendShapeBinding);
}

void UnregisterBlendShapeBinding()
{
    if (s_BlendShapeBinding == nullptr)
        return;
    s_BlendShapeBinding->~BlendShapeBinding();
    FreeWithLabel(s_BlendShapeBinding, kMemAnimation);
    // Cleared so that a later registration can build a new object.
    s_BlendShapeBinding = nullptr;
}
