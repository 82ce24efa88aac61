/*
 * Binds animation curves, named by path, type and attribute, to objects under a small hierarchy,
 * then writes and reads values through the bound result. Curves take one of two routes: BindCurve
 * resolves a named curve in one go, while the binding cache first turns names into a
 * GenericBinding and later binds that to a given transform. Test components with known fields and
 * small custom binders make each outcome predictable. The binding cache is shared by the whole
 * process, so a binder registered in one test stays in place for later ones unless it is taken out
 * again.
 */
#include "Modules/animation/AnimationModule.h"
#include "Modules/animation/clips/CurveBinding.h"
#include "Modules/animation/clips/GenericBinding.h"
#include "Modules/animation/runtime/human/HumanBindings.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoBehaviourAnimationBinding.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/LightAnimationBindings.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/PropertyBindingTable.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/utilities/StringChecksums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// The rect transform's class start-up and clean-up (RectTransform.cpp).
void InitializeRectTransformClass();
void CleanupRectTransformClass();

namespace
{
// A component with one field of every animatable kind and some that are not.
class BindingTarget : public Component
{
public:
    // Curves name the class by the address of this record, which RegisterBindingTarget fills in at
    // registration.
    static TypeRecord s_TypeRecord;
    BindingTarget(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Keeps each mode it is called with, so a test can tell whether and how often a write was
    // announced.
    void Awake(int32_t mode) override { awakeModes.push_back(mode); }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    struct Tint
    {
        static const char* GetTypeString() { return "Tint"; }
        float r = 0.0f;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(r, "r");
        }
    };
    float speed = 0.0f;
    bool flag = false;
    int32_t count = 0;
    uint8_t byteFlag = 0;
    uint8_t plainByte = 0;
    int32_t hidden = 0;
    uint32_t layer = 0;
    Tint tint;
    // Test bookkeeping: it is not transferred, so no curve can reach it.
    std::vector<int32_t> awakeModes;
};
TypeRecord BindingTarget::s_TypeRecord;

template<class TransferFunction>
void BindingTarget::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.Transfer(speed, "m_Speed");
    transfer.Transfer(flag, "m_Flag");
    // Differs from m_PlainByte in the 0x100 argument alone. With it the byte binds as a bool;
    // without it the byte does not bind at all, as the case table further down expects.
    transfer.Transfer(byteFlag, "m_ByteFlag", 0x100);
    transfer.Transfer(plainByte, "m_PlainByte");
    // Three one-byte fields precede this point, so one byte of padding brings m_Count back to a
    // four-byte boundary in the stream.
    transfer.Align();
    transfer.Transfer(count, "m_Count");
    // An int like m_Count, but written with 0x800000, and expected not to bind.
    transfer.Transfer(hidden, "m_Hidden", 0x800000);
    transfer.Transfer(layer, "m_Layer");
    // The struct as a whole does not bind; its float does, under the joined name m_Tint.r.
    transfer.Transfer(tint, "m_Tint");
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(BindingTarget)

// A binding target with one field more: curves of the base class land on either.
class WideBindingTarget final : public BindingTarget
{
public:
    // Hides the base class's record of the same name. Without its own record and GetType, a wide
    // target would pass for a plain one and be bound by the smaller layout.
    static TypeRecord s_TypeRecord;
    WideBindingTarget(MemoryLabel label, CreationMode mode) : BindingTarget(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()
    float extra = 0.0f;
};
TypeRecord WideBindingTarget::s_TypeRecord;

template<class TransferFunction>
void WideBindingTarget::Transfer(TransferFunction& transfer)
{
    // The base fields go first under their old names, so a curve on m_Speed finds its field in
    // either class.
    BindingTarget::Transfer(transfer);
    transfer.Transfer(extra, "m_Extra");
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(WideBindingTarget)

// A binder that accepts attributes starting with "custom." and binds any target.
class FakeBinder final : public CustomAnimationBinder
{
public:
    float GetFloatValue(const BoundCurve&) const override { return value; }
    void SetFloatValue(const BoundCurve&, float v) const override { value = v; }
    void SetPPtrValue(const BoundCurve&, int32_t) const override {}
    int32_t GetPPtrValue(const BoundCurve&) const override { return 0; }
    bool GenerateBinding(const char* attribute, bool, GenericBinding& binding) const override
    {
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test. The prefix matters beyond this class: the binder stays registered after its
        // test and must not claim names such as m_Speed that other tests bind on the same type.
        if (std::string(attribute).rfind("custom.", 0) != 0)
            return false;
        // A marker value the test looks for, to see that the attribute came from this binder and
        // not from a hash of the name.
        binding.attribute = 77;
        return true;
    }
    const TypeRecord* BindValue(Object&, const GenericBinding&, BoundCurve& bound) const override
    {
        // A second marker, set at bind time, to be told apart from the 77 set when the binding was
        // generated.
        bound.boundAttribute = 5;
        // The returned type tells the caller what kind of value the curve holds; a null return
        // means that nothing was bound.
        return &MessageParameterTypes::Float;
    }
    // Mutable because the setter is const in the interface, and one value is shared by all curves
    // bound through this binder.
    mutable float value = 0.0f;
};

void RegisterBindingTarget()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &BindingTarget::s_TypeRecord, &Component::s_TypeRecord, "BindingTarget", "", 1000741, int32_t(sizeof(BindingTarget)), false, false);
    // The factory has to be in place before the registration on the next line, as it is what
    // creates the component when a test adds one by type.
    s_Info.factory = ProduceObjectOfClass<BindingTarget>;
    TypeRegistry::RegisterType(s_Info);
}
TestTypeRegistrar s_BindingTarget(RegisterBindingTarget);

void RegisterWideBindingTarget()
{
    // Names BindingTarget as the parent class, which is what lets a curve of the base type land on
    // a wide target.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&WideBindingTarget::s_TypeRecord, &BindingTarget::s_TypeRecord,
        "WideBindingTarget", "", 1000742, int32_t(sizeof(WideBindingTarget)), false, false);
    s_Info.factory = ProduceObjectOfClass<WideBindingTarget>;
    TypeRegistry::RegisterType(s_Info);
}
// Static objects in one source file are initialized in the order written, so the registrar of the
// base class comes before this one.
TestTypeRegistrar s_WideBindingTarget(RegisterWideBindingTarget);

// Each test gets a fresh root with one child that carries a BindingTarget; the root itself has
// none, which some cases rely on.
class CurveBindingTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        root = MakeGameObject("Root");
        child = MakeGameObject("Child", root);
        target = static_cast<BindingTarget*>(AddComponent(*child, &BindingTarget::s_TypeRecord));
        ASSERT_NE(nullptr, target);
        // Adding the component may already have called Awake, so the list is emptied to hold just
        // the calls a test causes.
        target->awakeModes.clear();
    }
    // The child hangs below the root, so destroying the root takes the child and its components
    // along.
    void TearDown() override { DestroyObjectImmediate(root); }
    // Paths are resolved from the root's transform: "Child" reaches the child, and an empty path
    // means the root itself.
    bool Bind(const char* path, const TypeRecord* type, const char* attribute, BoundCurve& out)
    {
        CurveID id;
        id.path = path;
        id.type = type;
        id.attribute = attribute;
        return BindCurve(id, out, *root->GetTransformPtr());
    }
    GameObject* root = nullptr;
    GameObject* child = nullptr;
    BindingTarget* target = nullptr;
};
} // namespace

// A whole vector such as m_LocalPosition binds to a transform kind of its own, while
// m_LocalPosition.x is found as a single float field. An unknown field, an unknown path or an
// unsupported GameObject field binds nothing.
TEST_F(CurveBindingTest, TransformAndGameObjectCurvesBindByNameOrField)
{
    Transform& childTransform = *child->GetTransformPtr();
    struct Case
    {
        const char* path;
        const TypeRecord* type;
        const char* attribute;
        bool binds;
        uint32_t kind;
    };
    const Case cases[] = {
        {"Child", &Transform::s_TypeRecord, "m_LocalPosition", true, kBoundTransformPosition},
        {"Child", &Transform::s_TypeRecord, "m_LocalRotation", true, kBoundTransformRotation},
        {"Child", &Transform::s_TypeRecord, "m_LocalScale", true, kBoundTransformScale},
        {"Child", &Transform::s_TypeRecord, "m_LocalEuler", true, kBoundTransformEuler},
        {"Child", &Transform::s_TypeRecord, "m_LocalPosition.x", true, kBoundFloat},
        {"Child", &Transform::s_TypeRecord, "m_NoSuchField", false, kBoundNone},
        {"Child", &GameObject::s_TypeRecord, "m_IsActive", true, kBoundGameObjectActive},
        {"Child", &GameObject::s_TypeRecord, "m_Layer", false, kBoundNone},
        {"Missing", &Transform::s_TypeRecord, "m_LocalPosition", false, kBoundNone},
        {"Child", FindTypeByClassID(kAnimatorClassID), "RootT.x", false, kBoundNone},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attribute);
        BoundCurve bound;
        ASSERT_EQ(c.binds, Bind(c.path, c.type, c.attribute, bound));
        // The kind is compared for successful rows only, so kBoundNone in the failing rows is a
        // filler.
        if (c.binds)
        {
            EXPECT_EQ(c.kind, bound.kind);
        }
    }
    BoundCurve x;
    ASSERT_TRUE(Bind("Child", &Transform::s_TypeRecord, "m_LocalPosition.x", x));
    EXPECT_EQ(&childTransform, x.targetObject);
    EXPECT_EQ(childTransform.GetInstanceID(), x.targetInstanceID);
    // The pointer leads straight to the field in memory, which is why the binding has to match the
    // layout of the very object it was made for.
    EXPECT_NE(nullptr, x.targetPointer);
}

// A Transform-class field curve binds by the layout of the object it lands on: a
// RectTransform's own fields are found on a RectTransform, never on a plain Transform
// (where they would lie past the object), in either order of first use.
TEST_F(CurveBindingTest, TransformFieldsBindByTheTargetsOwnLayout)
{
    GameObject* panel = MakeGameObject("Panel", root);
    Component* rect = AddComponent(*panel, &RectTransform::s_TypeRecord);
    ASSERT_NE(nullptr, rect);
    // Adding a RectTransform replaces the transform the panel was created with, so the object's
    // transform pointer now is the added component.
    ASSERT_EQ(rect, panel->GetTransformPtr());
    // The first round binds with no layout used yet by this test, the second after both have been
    // used. A layout remembered per curve type instead of per object type would fail in one of
    // them.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        BoundCurve plain;
        EXPECT_FALSE(Bind("Child", &Transform::s_TypeRecord, "m_SizeDelta.x", plain)) << "a plain Transform has no size";
        BoundCurve sized;
        ASSERT_TRUE(Bind("Panel", &Transform::s_TypeRecord, "m_SizeDelta.x", sized));
        EXPECT_EQ(kBoundFloat, sized.kind);
        const char* begin = reinterpret_cast<const char*>(rect);
        const char* field = static_cast<const char*>(sized.targetPointer);
        // The whole float has to lie inside the object, so the end of the field is checked as well
        // as its start.
        EXPECT_TRUE(field >= begin && field + sizeof(float) <= begin + sizeof(RectTransform));
        EXPECT_TRUE(SetBoundCurveFloatValue(sized, 40.0f));
        EXPECT_EQ(40.0f, static_cast<RectTransform*>(rect)->GetSizeDelta().x);
        // Both layouts are cached now; the plain one still serves plain transforms.
        BoundCurve position;
        ASSERT_TRUE(Bind("Child", &Transform::s_TypeRecord, "m_LocalPosition.y", position));
        EXPECT_TRUE(SetBoundCurveFloatValue(position, 2.5f));
        EXPECT_EQ(2.5f, child->GetTransformPtr()->GetSerializedLocalPosition().y);
    }
}

TEST_F(CurveBindingTest, FieldsOfOtherComponentsBindThroughTheGenericBinding)
{
    struct Case
    {
        const char* attribute;
        bool binds;
        uint32_t kind;
    };
    // One row per field of BindingTarget, plus the struct as a whole. The unsigned m_Layer is not
    // bindable although the signed m_Count is.
    const Case cases[] = {
        {"m_Speed", true, kBoundFloat}, {"m_Flag", true, kBoundBool}, {"m_ByteFlag", true, kBoundBool}, {"m_PlainByte", false, kBoundNone},
        {"m_Count", true, kBoundInt}, {"m_Hidden", false, kBoundNone}, {"m_Layer", false, kBoundNone}, {"m_Tint.r", true, kBoundFloat},
        {"m_Tint", false, kBoundNone},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attribute);
        BoundCurve bound;
        ASSERT_EQ(c.binds, Bind("Child", &BindingTarget::s_TypeRecord, c.attribute, bound));
        if (c.binds)
        {
            EXPECT_EQ(c.kind, bound.kind);
            EXPECT_EQ(target, bound.targetObject);
        }
    }

    // Values as each kind stores them, and the target's Awake with mode 16 after.
    BoundCurve flag, count, speed, tint;
    ASSERT_TRUE(Bind("Child", &BindingTarget::s_TypeRecord, "m_Flag", flag));
    ASSERT_TRUE(Bind("Child", &BindingTarget::s_TypeRecord, "m_Count", count));
    ASSERT_TRUE(Bind("Child", &BindingTarget::s_TypeRecord, "m_Speed", speed));
    ASSERT_TRUE(Bind("Child", &BindingTarget::s_TypeRecord, "m_Tint.r", tint));
    struct Write
    {
        const BoundCurve* bound;
        float value;
        float read;
    };
    // A bool turns true by the size of the value and not its sign: 0.0005 still reads as 0 while
    // -0.002 reads as 1. An int rounds halves upwards, as the floor of the value plus one half
    // does: 2.5 gives 3 and -2.5 gives -2. NaN is stored as 0.
    const Write writes[] = {
        {&flag, 0.0005f, 0.0f}, {&flag, -0.002f, 1.0f}, {&count, 2.5f, 3.0f}, {&count, -2.5f, -2.0f}, {&count, NAN, 0.0f},
        {&speed, 1.25f, 1.25f}, {&tint, 0.5f, 0.5f},
    };
    for (const Write& w : writes)
    {
        SetBoundCurveFloatValue(*w.bound, w.value);
        EXPECT_EQ(w.read, GetBoundFloatValue(*w.bound)) << w.value;
    }
    EXPECT_EQ(0.5f, target->tint.r);
    // The speed already holds 1.25 from the table above, so the write reports no change. Moving
    // this check ahead of the loop would turn the result around.
    EXPECT_FALSE(SetBoundFloatValue(speed, 1.25f)) << "unchanged";
    EXPECT_TRUE(SetBoundFloatValue(speed, NAN)) << "a NaN counts as changed";
    NotifyBoundCurveWritten(speed);
    // Exactly one entry: none of the writes above called Awake on the target, the explicit
    // notification did.
    EXPECT_EQ((std::vector<int32_t>{16}), target->awakeModes);
}

// A curve of a base class binds by the layout of the component it lands on: the field
// of a derived class is found on that class's components and never on a plain one
// (where it would lie past the object), whichever of the two was bound first.
TEST_F(CurveBindingTest, BaseClassCurvesBindByTheComponentsOwnLayout)
{
    GenericBindingCache* cache = GetGenericBindingCache();
    ASSERT_NE(nullptr, cache);
    GameObject* wideObject = MakeGameObject("Wide", root);
    WideBindingTarget* wide = static_cast<WideBindingTarget*>(AddComponent(*wideObject, &WideBindingTarget::s_TypeRecord));
    ASSERT_NE(nullptr, wide);
    GenericBinding extra;
    // The binding keeps names and type but no address, so one and the same binding can be tried on
    // several transforms. The path given here does not limit it, as BindGeneric is handed the
    // transform directly.
    cache->CreateGenericBinding(EngineString("Wide"), &BindingTarget::s_TypeRecord, 0, EngineString("m_Extra"), false, extra);
    GenericBinding speed;
    cache->CreateGenericBinding(EngineString("Wide"), &BindingTarget::s_TypeRecord, 0, EngineString("m_Speed"), false, speed);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        BoundCurve onWide;
        // In each round the wide target is bound before the plain one, the case in which a
        // remembered wide layout could leak to the smaller object.
        ASSERT_EQ(&MessageParameterTypes::Float, cache->BindGeneric(extra, *wideObject->GetTransformPtr(), onWide));
        EXPECT_EQ(static_cast<void*>(&wide->extra), onWide.targetPointer);
        BoundCurve onPlain;
        EXPECT_EQ(nullptr, cache->BindGeneric(extra, *child->GetTransformPtr(), onPlain)) << "a plain target has no such field";
        // A failed bind must also leave the pointer null, so that a caller that overlooks the
        // return value has no stray address to write to.
        EXPECT_EQ(nullptr, onPlain.targetPointer);
        // The fields both share bind on each at its own place.
        BoundCurve plainSpeed;
        ASSERT_EQ(&MessageParameterTypes::Float, cache->BindGeneric(speed, *child->GetTransformPtr(), plainSpeed));
        EXPECT_EQ(static_cast<void*>(&target->speed), plainSpeed.targetPointer);
        BoundCurve wideSpeed;
        ASSERT_EQ(&MessageParameterTypes::Float, cache->BindGeneric(speed, *wideObject->GetTransformPtr(), wideSpeed));
        EXPECT_EQ(static_cast<void*>(&wide->speed), wideSpeed.targetPointer);
    }
}

// Binds m_IsActive once on the root and once on the child. The root is refused with a null type;
// on the child a write of 0 has to switch off the object's own active flag and read back as 0.
TEST_F(CurveBindingTest, ActiveStateOfChildrenOnly)
{
    GenericBindingCache* cache = GetGenericBindingCache();
    ASSERT_NE(nullptr, cache);
    for (const char* path : {"", "Child"})
    {
        SCOPED_TRACE(path);
        GenericBinding binding;
        cache->CreateGenericBinding(EngineString(path), &GameObject::s_TypeRecord, 0, EngineString("m_IsActive"), false, binding);
        BoundCurve bound;
        // Picks the transform that the path would lead to, since BindGeneric does not resolve the
        // path itself.
        Transform& transform = path[0] == '\0' ? *root->GetTransformPtr() : *child->GetTransformPtr();
        const TypeRecord* type = cache->BindGeneric(binding, transform, bound);
        if (path[0] == '\0')
            EXPECT_EQ(nullptr, type) << "the root's own active state is never bound";
        else
        {
            EXPECT_EQ(&MessageParameterTypes::Bool, type);
            EXPECT_EQ(kBoundGameObjectActive, bound.kind);
            SetBoundFloatValue(bound, 0.0f);
            EXPECT_FALSE(child->IsSelfActive());
            EXPECT_EQ(0.0f, GetBoundFloatValue(bound));
        }
    }
}

// The same muscle name is treated in two ways. Under the Animator type it becomes a muscle binding
// whose attribute is the index, 60; under another type it stays a plain field name and the
// attribute is its CRC32. The rest of the test follows a custom binder from registration to a
// write.
TEST_F(CurveBindingTest, MuscleNamesAndCustomBinders)
{
    GenericBindingCache* cache = GetGenericBindingCache();
    ASSERT_NE(nullptr, cache);
    // The name table is set up first, because this test may run before anything else has needed
    // muscle names.
    InitMuscleNameHashTable();
    const EngineString muscle = GetMuscleNameByIndex(60);
    GenericBinding binding;
    cache->CreateGenericBinding(EngineString("Hips"), FindTypeByClassID(kAnimatorClassID), 0, muscle, false, binding);
    EXPECT_EQ(kMuscleBindingType, binding.customType);
    EXPECT_EQ(60u, binding.attribute);
    cache->CreateGenericBinding(EngineString("Hips"), &BindingTarget::s_TypeRecord, 0, muscle, false, binding);
    EXPECT_EQ(0, binding.customType);
    EXPECT_EQ(ComputeCRC32OfString(muscle.c_str()), binding.attribute);

    // Static because the cache holds on to the pointer and nothing here takes the binder out
    // again; a local one would be gone when the next test uses the cache.
    static FakeBinder binder;
    // Both 31 and -1 are refused, so a caller has to look at the result. Slot 29 is accepted for
    // the same type and binder.
    EXPECT_FALSE(cache->RegisterCustomBinding(&BindingTarget::s_TypeRecord, 31, &binder));
    EXPECT_FALSE(cache->RegisterCustomBinding(&BindingTarget::s_TypeRecord, -1, &binder));
    ASSERT_TRUE(cache->RegisterCustomBinding(&BindingTarget::s_TypeRecord, 29, &binder));
    cache->CreateGenericBinding(EngineString("Child"), &BindingTarget::s_TypeRecord, 0, EngineString("custom.size"), false, binding);
    EXPECT_EQ(29, binding.customType);
    EXPECT_EQ(77u, binding.attribute);
    BoundCurve bound;
    EXPECT_EQ(&MessageParameterTypes::Float, cache->BindGeneric(binding, *child->GetTransformPtr(), bound));
    EXPECT_EQ(&binder, bound.customBinding);
    EXPECT_EQ(5u, bound.boundAttribute);
    EXPECT_EQ(target, bound.targetObject);
    EXPECT_TRUE(SetBoundCurveFloatValue(bound, 4.0f));
    // The value arrives in the binder itself, which shows that writes to a custom-bound curve go
    // through it and not to a field of the component.
    EXPECT_EQ(4.0f, binder.value);

    // A binding type without binder binds nothing.
    binding.customType = 28;
    EXPECT_EQ(nullptr, cache->BindGeneric(binding, *child->GetTransformPtr(), bound));
}

// Material attributes are taken apart as text: an optional index in the form "[2].", the property
// name, and a component after the last dot. Colours accept r, g, b, a as well as x.
TEST_F(CurveBindingTest, MaterialAttributes)
{
    const int32_t color = FastPropertyName("_Color").index;
    const int32_t texture = FastPropertyName("_MainTex").index;
    const int32_t glossiness = FastPropertyName("_Glossiness").index;
    struct Case
    {
        const char* attribute;
        bool binds;
        uint32_t kind;
        int32_t property;
        int32_t component;
        intptr_t material;
    };
    // Components count from 0, so r and x give 0, g gives 1 and a gives 3. For texture transforms
    // the scale comes before the offset, which puts scale.x at 0 and offset.y at 3.
    // "[1]_Glossiness" fails because the dot after the bracket is absent, and "_Color.red" because
    // the component is more than one letter.
    const Case cases[] = {
        {"_Color.a", true, kBoundMaterialColor, color, 3, 0},
        {"_Color.r", true, kBoundMaterialColor, color, 0, 0},
        {"_Color.red", false, 0, 0, 0, 0},
        {"_Color.x", true, kBoundMaterialColor, color, 0, 0},
        {"_Color.g", true, kBoundMaterialColor, color, 1, 0},
        {"[2]._MainTex.offset.y", true, kBoundMaterialScaleOffset, texture, 3, 2},
        {"_MainTex.scale.x", true, kBoundMaterialScaleOffset, texture, 0, 0},
        {"_Glossiness", true, kBoundMaterialFloat, glossiness, 0, 0},
        {"[1]_Glossiness", false, 0, 0, 0, 0},
        {"_Color.q", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attribute);
        void* pointer = nullptr;
        uint32_t kind = 0;
        // For materials the two outputs change their meaning: the kind packs the bound kind, the
        // property and the component into one number, and the pointer carries the material index,
        // not an address.
        ASSERT_EQ(c.binds, BindCurveToObject(&Material::s_TypeRecord, *target, c.attribute, pointer, kind));
        if (!c.binds)
            continue;
        EXPECT_EQ(c.kind, MaterialBoundKind(kind));
        EXPECT_EQ(c.property, MaterialBoundProperty(kind));
        EXPECT_EQ(c.component, MaterialBoundComponent(kind));
        EXPECT_EQ(c.material, reinterpret_cast<intptr_t>(pointer));
    }
    // An id beyond 24 bits would name another property: the binding fails.
    const FastPropertyName builtin("quarn_LightColor0");
    // Makes sure the name really has a built-in id, since the failure expected below rests on
    // that.
    ASSERT_TRUE(builtin.IsBuiltin());
    void* pointer = nullptr;
    uint32_t kind = 0;
    EXPECT_FALSE(BindCurveToObject(&Material::s_TypeRecord, *target, "quarn_LightColor0.r", pointer, kind));
    // No Renderer on the GameObject: a material curve does not bind.
    BoundCurve bound;
    EXPECT_FALSE(Bind("Child", &Material::s_TypeRecord, "_Color.r", bound));
}

namespace
{
// Stands in for the animation module: classes' binders go to the binding cache.
class CacheModule final : public AnimationModuleInterface
{
public:
    // Passes the call on to the cache and drops its result, so a refused registration would show
    // only later, when the binding is used.
    void RegisterCustomBinding(const TypeRecord* type, int32_t customType, CustomBindingInterface* binding) override
    {
        GetGenericBindingCache()->RegisterCustomBinding(type, customType, binding);
    }
};
} // namespace

TEST_F(CurveBindingTest, AScriptComponentsEnabledCurve)
{
    CacheModule module;
    AnimationModuleInterface* previous = GetAnimationModule();
    SetAnimationModule(&module);
    RegisterMonoBehaviourAnimationBinding();
    SetAnimationModule(previous);
    ASSERT_NE(nullptr, GetMonoBehaviourEnabledBinding());

    MonoBehaviour* script = static_cast<MonoBehaviour*>(AddComponent(*child, &MonoBehaviour::s_TypeRecord));
    ASSERT_NE(nullptr, script);
    GenericBinding binding;
    GetGenericBindingCache()->CreateGenericBinding(EngineString("Child"), &MonoBehaviour::s_TypeRecord, 0, EngineString("m_Enabled"), false, binding);
    EXPECT_EQ(kMonoBehaviourEnabledBindingType, binding.customType);
    BoundCurve bound;
    ASSERT_EQ(&MessageParameterTypes::Bool, GetGenericBindingCache()->BindGeneric(binding, *child->GetTransformPtr(), bound));
    struct Write
    {
        float value;
        bool enabled;
    };
    // After the first write each value flips the state, so a write without effect would be
    // noticed. Small values and NaN count as off, a negative value of some size as on.
    for (const Write& w : {Write{0.0005f, false}, Write{-0.5f, true}, Write{NAN, false}, Write{2.0f, true}})
    {
        SetBoundCurveFloatValue(bound, w.value);
        EXPECT_EQ(w.enabled, script->GetEnabled()) << w.value;
        // Reads give exactly 0 or 1, not the number that was written.
        EXPECT_EQ(w.enabled ? 1.0f : 0.0f, GetBoundFloatValue(bound));
    }
    GenericBinding reference;
    GetGenericBindingCache()->CreateGenericBinding(EngineString("Child"), &MonoBehaviour::s_TypeRecord, 0, EngineString("m_Enabled"), true, reference);
    EXPECT_EQ(0, reference.customType) << "not for object-reference curves";
    // The binder stays registered with the process-wide cache, as in the player.
}

namespace
{
// A binder that also translates between its attributes ("path.*") and serialized
// property paths ("m_Size" <-> "path.size").
class PathBinder final : public CustomAnimationBinder
{
public:
    float GetFloatValue(const BoundCurve&) const override { return 0.0f; }
    void SetFloatValue(const BoundCurve&, float) const override {}
    void SetPPtrValue(const BoundCurve&, int32_t) const override {}
    int32_t GetPPtrValue(const BoundCurve&) const override { return 0; }
    // Accepts by prefix alone and leaves the binding as it was passed in. Like FakeBinder's
    // prefix, this keeps the binder off the plain field names of the other tests.
    bool GenerateBinding(const char* attribute, bool, GenericBinding&) const override { return std::string(attribute).rfind("path.", 0) == 0; }
    const TypeRecord* BindValue(Object&, const GenericBinding&, BoundCurve&) const override { return &MessageParameterTypes::Float; }
    EngineString PropertyPathToAttributeName(Object*, const char* path) const override
    {
        // An empty string means that the path has no attribute here; the cache is expected to hand
        // it on as its own answer.
        return std::string(path) == "m_Size" ? EngineString("path.size") : EngineString();
    }
    // The answer is the same for any curve, so the test can tell that the cache asked this binder
    // but not which curve it passed.
    EngineString AttributeToPropertyPath(const BoundCurve&) const override { return EngineString("m_Size"); }
};
} // namespace

// Names to targets and back: the object a named binding drives, the attribute of a
// property path and the property path of a custom-bound binding.
TEST_F(CurveBindingTest, NamedBindingsAndPropertyPaths)
{
    GenericBindingCache* cache = GetGenericBindingCache();
    static PathBinder binder;
    // Slot 27 differs from the 29 used by FakeBinder on the same type, so both can stay registered
    // side by side.
    ASSERT_TRUE(cache->RegisterCustomBinding(&BindingTarget::s_TypeRecord, 27, &binder));
    ASSERT_NE(nullptr, target);
    // Rows that expect null cover a component the object does not have, a path that leads nowhere
    // and a null type.
    const struct
    {
        const char* path;
        const TypeRecord* type;
        Object* expected;
    } kTargets[] = {
        {"Child", &GameObject::s_TypeRecord, child},
        {"Child", &BindingTarget::s_TypeRecord, static_cast<Object*>(target)},
        {"", &Transform::s_TypeRecord, root->GetTransformPtr()},
        {"", &BindingTarget::s_TypeRecord, nullptr},
        {"Missing", &GameObject::s_TypeRecord, nullptr},
        {"Child", nullptr, nullptr},
    };
    for (const auto& entry : kTargets)
    {
        NamedCurveBinding named;
        named.path = entry.path;
        named.type = entry.type;
        EXPECT_EQ(entry.expected, cache->FindBindingTarget(*root, named)) << entry.path;
    }

    EXPECT_EQ("path.size", std::string(cache->AttributeFromPropertyPath(*target, "m_Size").c_str()));
    EXPECT_EQ("", std::string(cache->AttributeFromPropertyPath(*target, "m_Other").c_str()));
    // The binder belongs to BindingTarget, so the same property path on a GameObject finds no
    // translator.
    EXPECT_EQ("", std::string(cache->AttributeFromPropertyPath(*child, "m_Size").c_str())) << "no binder of its class";

    NamedCurveBinding named;
    named.path = "Child";
    named.type = &BindingTarget::s_TypeRecord;
    named.attribute = "path.size";
    EXPECT_EQ("m_Size", std::string(cache->PropertyPathFromBinding(*root, named).c_str()));
    named.attribute = "m_Plain";
    EXPECT_EQ("", std::string(cache->PropertyPathFromBinding(*root, named).c_str())) << "not custom-bound";
    // The good attribute is restored so that the path is the only thing wrong in the last check.
    named.attribute = "path.size";
    named.path = "Missing";
    EXPECT_EQ("", std::string(cache->PropertyPathFromBinding(*root, named).c_str()));
}

// The module's start-up gives lights and rect transforms the registration through which
// their property tables reach the binding cache: a light's "m_Intensity" curve binds
// through the table and sets the intensity the light's own way.
TEST_F(CurveBindingTest, LightAndRectTransformTablesReachTheBindingCache)
{
    // Remembers whether this test started the module itself; only then may it shut it down at the
    // end, as other tests may be using a module that was already there.
    const bool started = GetAnimationModule() == nullptr;
    if (started)
        InitializeAnimationModule();
    GenericBindingCache* cache = GetGenericBindingCache();
    ASSERT_NE(nullptr, cache);
    // Releasing first makes the registration start from nothing, whatever an earlier start-up had
    // left.
    ReleaseLightAnimationBindings();
    RegisterLightAnimationBindings();
    const PropertyBindingTable* lights = GetLightAnimationBindings();
    ASSERT_NE(nullptr, lights);
    // The table is its own binder: the cache must hold the very same pointer.
    EXPECT_EQ(lights, cache->GetBinder(kLightAnimationBindingKind));
    auto* light = static_cast<Light*>(AddComponent(*child, &Light::s_TypeRecord));
    ASSERT_NE(nullptr, light);
    GenericBinding binding;
    cache->CreateGenericBinding(EngineString("Child"), &Light::s_TypeRecord, 0, EngineString("m_Intensity"), false, binding);
    EXPECT_EQ(kLightAnimationBindingKind, binding.customType);
    BoundCurve bound;
    EXPECT_NE(nullptr, cache->BindGeneric(binding, *child->GetTransformPtr(), bound));
    EXPECT_TRUE(SetBoundCurveFloatValue(bound, 3.5f));
    // Read from the light's own data and not through the bound curve, so a value that stopped in
    // the table would not pass.
    EXPECT_EQ(3.5f, light->GetLightData().m_Intensity);

    // The rect transform registers its table at class start-up, which is run again here now that
    // the animation module is there to receive it.
    CleanupRectTransformClass();
    InitializeRectTransformClass();
    EXPECT_NE(nullptr, cache->GetBinder(28));

    // The binders go before their tables do.
    cache->RegisterCustomBinding(&Light::s_TypeRecord, kLightAnimationBindingKind, nullptr);
    // Passing null empties the slot. MuscleNamesAndCustomBinders expects type 28 to bind nothing,
    // so a table left here would disturb it when both run in one process.
    cache->RegisterCustomBinding(&RectTransform::s_TypeRecord, 28, nullptr);
    ReleaseLightAnimationBindings();
    if (started)
        CleanupAnimationModule();
}
