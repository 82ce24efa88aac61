/*
 * Turns a curve's path, class and attribute name into a target pointer and a kind word, then
 * writes float values through that pair. BindCurve finds the Transform, picks the object that the
 * class asks for and hands the attribute to the special names, to a type tree lookup of the field,
 * to the material parser or to the generic binding cache. The kind word decides how the pointer is
 * read later: as an object, a field address or, for materials, a plain index. The type trees are
 * cached per class between runtime initialization and cleanup, and field binding fails outside
 * that span.
 */
#include "Modules/animation/clips/CurveBinding.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/serialization/core/SerializeTraits.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/TextConversion.h"

#include <cstring>
#include <map>
#include <new>

namespace
{
constexpr uint32_t kNeverAnimatedMetaFlag = 0x800000;
constexpr uint32_t kBoolByteMetaFlag = 0x100;

// The type tree generated once per class for field bindings, keyed by the class of the
// object it was generated from: a curve's class (Transform) also binds objects of a
// derived class (RectTransform), whose fields lie past the base class's end.
typedef std::map<const TypeRecord*, TypeTree*> BindingTreeCache;
// Owns the trees it points to. Null before initialization and after cleanup, which BindingTreeOf
// checks; it is filled without a lock.
BindingTreeCache* s_TreeCache = nullptr;

void InitializeBindingTreeCache(void*)
{
    s_TreeCache = new (MallocWithLabel(sizeof(BindingTreeCache), 16, kMemAnimation)) BindingTreeCache();
}

void CleanupBindingTreeCache(void*)
{
    if (s_TreeCache == nullptr)
        return;
    // The map holds raw pointers, so each tree is destroyed by hand before the map goes. Placement
    // new on labelled memory needs the explicit destructor call and a free under the label of the
    // allocation.
    for (auto& entry : *s_TreeCache)
    {
        entry.second->~TypeTree();
        FreeWithLabel(entry.second, kMemTypeTree);
    }
    s_TreeCache->~BindingTreeCache();
    FreeWithLabel(s_TreeCache, kMemAnimation);
    s_TreeCache = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_TreeCacheLifetime(InitializeBindingTreeCache, CleanupBindingTreeCache, 0);

// Generates the tree from the first object of a class that is bound and reuses it for later ones,
// so it relies on a field having the same byte offset in all objects of that class.
const TypeTree* BindingTreeOf(const TypeRecord* type, Object& target)
{
    if (s_TreeCache == nullptr)
        return nullptr;
    auto found = s_TreeCache->find(type);
    if (found != s_TreeCache->end())
        return found->second;
    TypeTree* tree = new (MallocWithLabel(sizeof(TypeTree), 16, kMemTypeTree)) TypeTree(kMemTypeTree);
    GenerateTypeTree(target, *tree, 0);
    s_TreeCache->emplace(type, tree);
    return tree;
}

// The resulting pointer is an address inside the target, valid only as long as that object lives.
// Both outputs are cleared first, so a failed lookup leaves null and kBoundNone.
bool BindField(Object& target, const char* attribute, void*& targetPointer, uint32_t& kind)
{
    targetPointer = nullptr;
    kind = kBoundNone;
    const TypeTree* tree = BindingTreeOf(target.GetType(), target);
    if (tree == nullptr)
        return false;
    TypeTreeIterator node = FindTypeTreeChildByPath(tree->Root(), attribute);
    if (!node)
        return false;
    const uint32_t offset = node.GetByteOffset();
    // A node without a byte offset, or with the top bit set in it, does not give a distance from
    // the start of the object, so no field address can be formed.
    if (offset == kNoByteOffset || (offset & 0x80000000u) != 0)
        return false;
    uint32_t found = ClassifyAnimatableNode(node);
    if (found == kBoundNone)
    {
        // ClassifyAnimatableNode knows only number and bool fields; the two reference types that
        // can be bound are recognized here by their exact type name.
        const char* typeName = node.GetTypeName();
        if (strcmp(typeName, "PPtr<Material>") == 0)
            found = kBoundMaterialReference;
        else if (strcmp(typeName, "PPtr<Sprite>") == 0)
            found = kBoundSpriteReference;
        else
            return false;
    }
    targetPointer = reinterpret_cast<char*>(&target) + offset;
    kind = found;
    return true;
}

// The material attribute forms: "[index].property", "property", "property.x" (or
// r, g, b, a; y, z, w), "property.scale.x", "property.offset.y".
bool BindMaterialAttribute(const char* attribute, void*& targetPointer, uint32_t& kind)
{
    targetPointer = nullptr;
    kind = kBoundNone;
    int32_t materialIndex = 0;
    const char* property = attribute;
    if (attribute[0] == '[')
    {
        const char* dot = strchr(attribute, '.');
        if (dot == nullptr)
            return false;
        materialIndex = StringToInt(attribute + 1);
        property = dot + 1;
    }
    // The search starts at the property, past any index prefix. For "[2]._Color.g" the index is 2,
    // the name "_Color" and the suffix "g", which gives color component 1.
    const char* dot = strchr(property, '.');
    const size_t attributeLength = strlen(attribute);
    const char last = attributeLength != 0 ? attribute[attributeLength - 1] : '\0';
    FastPropertyName name;
    uint32_t boundKind = kBoundMaterialFloat;
    uint32_t component = 0;
    if (dot == nullptr)
        name.Init(property);
    else
    {
        // The name ends at the dot and not at a terminator, so it is copied before it is looked
        // up.
        EngineString propertyName(property, size_t(dot - property), kMemTempAlloc);
        name.Init(propertyName.c_str());
        const char* after = dot + 1;
        switch (after[0])
        {
            case 'x': boundKind = kBoundMaterialColor; component = 0; break;
            case 'r':
                if (after[1] != '\0')
                    return false;
                boundKind = kBoundMaterialColor;
                component = 0;
                break;
            case 'y':
            case 'g': boundKind = kBoundMaterialColor; component = 1; break;
            case 'z':
            case 'b': boundKind = kBoundMaterialColor; component = 2; break;
            case 'w':
            case 'a': boundKind = kBoundMaterialColor; component = 3; break;
            // Scale and offset share four components: scale x and y are 0 and 1, offset x and y
            // are 2 and 3. The axis is the last character of the whole attribute, so
            // "_MainTex.offset.y" gives 3.
            case 's': boundKind = kBoundMaterialScaleOffset; component = last == 'x' ? 0 : 1; break;
            case 'o': boundKind = kBoundMaterialScaleOffset; component = last == 'x' ? 2 : 3; break;
            default: return false;
        }
    }
    // The word keeps 24 bits of the id: a larger id (the built-in ones among them)
    // would name another property.
    if (name.index < 0 || uint32_t(name.index) >= kMaterialPropertyIdLimit || materialIndex < 0)
        return false;
    // Not an address: the material index travels in the pointer, and SetBoundCurveFloatValue casts
    // it back.
    targetPointer = reinterpret_cast<void*>(intptr_t(materialIndex));
    // The kind takes the low 5 bits, the property id the next 24 and the component the bits from
    // 29 up. Id 10 with component 1 gives 320 + 536870912 plus the kind.
    kind = (uint32_t(name.index) << 5) | (component << 29) | boundKind;
    return true;
}
} // namespace

uint32_t ClassifyAnimatableNode(TypeTreeIterator node)
{
    if ((node->m_MetaFlag & kNeverAnimatedMetaFlag) != 0)
        return kBoundNone;
    const char* typeName = node.GetTypeName();
    if (TypeTreeNamesEqual(typeName, CommonString::Float()))
        return kBoundFloat;
    if (TypeTreeNamesEqual(typeName, CommonString::Bool()))
        return kBoundBool;
    // A byte counts as a bool only when its node carries the flag; a plain byte field is not
    // animatable.
    if (TypeTreeNamesEqual(typeName, CommonString::UInt8()) && (node->m_MetaFlag & kBoolByteMetaFlag) != 0)
        return kBoundBool;
    if (TypeTreeNamesEqual(typeName, CommonString::Int()))
        return kBoundInt;
    return kBoundNone;
}

// Compares the class record by address, so a derived class's record matches none of the branches
// and fails. The target must really be of the given class, since the Transform cast is unchecked.
bool BindCurveToObject(const TypeRecord* type, Object& target, const char* attribute, void*& targetPointer, uint32_t& kind)
{
    if (type == &Transform::s_TypeRecord)
    {
        Transform& transform = static_cast<Transform&>(target);
        struct Special
        {
            const char* name;
            uint32_t kind;
        };
        static const Special kSpecial[] = {{"m_LocalPosition", kBoundTransformPosition}, {"m_LocalScale", kBoundTransformScale},
            {"m_LocalRotation", kBoundTransformRotation}, {"m_LocalEuler", kBoundTransformEuler}};
        // These names are tested before the type tree, so they bind the Transform itself with a
        // kind of their own instead of a field address.
        for (const Special& special : kSpecial)
            if (strcmp(attribute, special.name) == 0)
            {
                kind = special.kind;
                targetPointer = &transform;
                return true;
            }
        return BindField(target, attribute, targetPointer, kind);
    }
    if (type == &GameObject::s_TypeRecord)
    {
        if (strcmp(attribute, "m_IsActive") == 0)
        {
            kind = kBoundGameObjectActive;
            targetPointer = &target;
            return true;
        }
        return BindField(target, attribute, targetPointer, kind);
    }
    if (type == &Material::s_TypeRecord)
        return BindMaterialAttribute(attribute, targetPointer, kind);
    return false;
}

// An empty path means the root. The built-in branches write to out only on success and set four
// fields, leaving the others, such as customBinding, as they came in.
bool BindCurve(const CurveID& id, BoundCurve& out, Transform& root)
{
    Transform* transform = &root;
    if (id.path[0] != '\0')
        transform = root.FindByPath(id.path);
    if (transform == nullptr || id.type == nullptr)
        return false;
    GameObject* gameObject = transform->GetGameObjectPtr();
    Object* target = nullptr;
    void* targetPointer = nullptr;
    uint32_t kind = kBoundNone;
    if (id.type == &GameObject::s_TypeRecord)
    {
        target = gameObject;
        if (target == nullptr || !BindCurveToObject(id.type, *target, id.attribute, targetPointer, kind))
            return false;
    }
    else if (id.type == &Transform::s_TypeRecord)
    {
        target = transform;
        if (!BindCurveToObject(id.type, *target, id.attribute, targetPointer, kind))
            return false;
    }
    else if (id.type == &Material::s_TypeRecord)
    {
        // Material curves are bound to the Renderer beside the Transform, not to a Material,
        // because the material is fetched by index at each write.
        target = gameObject != nullptr ? gameObject->GetComponentOfType(&Renderer::s_TypeRecord) : nullptr;
        if (target == nullptr || !BindCurveToObject(id.type, *target, id.attribute, targetPointer, kind))
            return false;
    }
    else if (id.type->persistentTypeID == kAnimatorClassID)
        return false;
    else
    {
        // The cache fills out directly; its values are copied to the locals so that the common
        // ending stores them back unchanged.
        if (!BindCurveGeneric(id, *transform, out))
            return false;
        target = out.targetObject;
        targetPointer = out.targetPointer;
        kind = out.kind;
    }
    out.targetPointer = targetPointer;
    out.kind = kind;
    out.targetObject = target;
    out.targetInstanceID = target != nullptr ? target->GetInstanceID() : 0;
    return true;
}

// Path and attribute must be non-null. Their string copies are temporary and serve only to build
// the binding; a missing script is passed as id 0.
bool BindCurveGeneric(const CurveID& id, Transform& transform, BoundCurve& out)
{
    GenericBindingCache* cache = GetGenericBindingCache();
    if (cache == nullptr)
        return false;
    GenericBinding binding;
    const EngineString path(id.path, strlen(id.path), kMemTempAlloc);
    const EngineString attribute(id.attribute, strlen(id.attribute), kMemTempAlloc);
    cache->CreateGenericBinding(path, id.type, id.script != nullptr ? id.script->GetInstanceID() : 0, attribute, false, binding);
    return cache->BindGeneric(binding, transform, out) != nullptr;
}

bool SetBoundCurveFloatValue(const BoundCurve& bound, float value)
{
    // Material words must compare greater than kBoundSpriteReference for this test to send them on
    // to the Renderer code below. A custom binding takes the direct route whatever its kind.
    if (bound.kind <= kBoundSpriteReference || bound.customBinding != nullptr)
    {
        SetBoundFloatValue(bound, value);
        return true;
    }
    Renderer* renderer = static_cast<Renderer*>(bound.targetObject);
    const int32_t index = int32_t(reinterpret_cast<intptr_t>(bound.targetPointer));
    // The index is checked at each write because binding never compared it with the renderer's
    // material count, which may also change afterwards.
    if (renderer == nullptr || index >= renderer->GetMaterialCount())
        return false;
    Material* material = renderer->GetInstantiatedMaterial(index, true);
    if (material == nullptr)
        return false;
    const int32_t property = MaterialBoundProperty(bound.kind);
    const int32_t component = MaterialBoundComponent(bound.kind);
    switch (MaterialBoundKind(bound.kind))
    {
        case kBoundMaterialFloat: material->SetFloat(property, value); return true;
        case kBoundMaterialColor: material->SetColorComponent(property, component, value); return true;
        case kBoundMaterialScaleOffset: material->SetTextureScaleAndOffsetComponent(property, component, value); return true;
        default: return false;
    }
}

void NotifyBoundCurveWritten(const BoundCurve& bound)
{
    // Only these plain value kinds wake the target after a write; for Transform, active-state,
    // reference and material kinds the call does nothing.
    if (bound.kind == kBoundFloat || bound.kind == kBoundBool || bound.kind == kBoundInt || bound.kind == kBoundEnum)
        AwakeBoundTarget(bound.targetObject);
}
