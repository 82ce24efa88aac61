/*
 * Checks how animation curves are numbered and then tied to scene objects. CurveIDLookup gives a
 * new CurveID the next free index, and BuildBoundCurves fills one BoundCurve per index along with
 * a list of animated transforms. The expected elements are compared by position, so they follow
 * the order of the InsertCurve calls. A custom binder has to be registered before the table is
 * built.
 */
#include "Modules/animation/AnimationModule.h"
#include "Modules/animation/clips/BoundCurveTable.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoBehaviourAnimationBinding.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
CurveID MakeID(const char* path, const TypeRecord* type, const char* attribute)
{
    CurveID id;
    id.path = path;
    id.type = type;
    id.attribute = attribute;
    // Runs after the fields are set, because the hash is taken from them.
    id.CalculateHash();
    return id;
}
} // namespace

TEST(CurveIDLookupTest, EqualIdsShareAnIndexAndTheTableGrows)
{
    CurveIDLookup lookup(kMemTempAlloc);
    const CurveID a = MakeID("Arm", &Transform::s_TypeRecord, "m_LocalPosition");
    // Equal text at another address, so the two ids can match only by comparing the characters.
    const std::string otherClipPath = "Arm";
    const CurveID sameInAnotherClip = MakeID(otherClipPath.c_str(), &Transform::s_TypeRecord, "m_LocalPosition");
    const CurveID otherClass = MakeID("Arm", &GameObject::s_TypeRecord, "m_LocalPosition");
    EXPECT_EQ(a.hash, otherClass.hash) << "the class does not enter the hash";
    EXPECT_EQ(0u, lookup.InsertCurve(a));
    EXPECT_EQ(0u, lookup.InsertCurve(sameInAnotherClip));
    // The hash is the same as that of a, so the lookup has to compare the type as well to give
    // this id its own index.
    EXPECT_EQ(1u, lookup.InsertCurve(otherClass));
    EXPECT_EQ(1, lookup.Find(otherClass));

    // Hundreds of distinct ids keep their first indices through every growth.
    std::vector<std::string> paths;
    for (int i = 0; i < 700; ++i)
        paths.push_back("Bone" + std::to_string(i));
    // Indices 0 and 1 belong to a and otherClass, so Bone0 gets 2 and Bone699 gets 701.
    for (size_t i = 0; i < paths.size(); ++i)
        ASSERT_EQ(uint32_t(i + 2), lookup.InsertCurve(MakeID(paths[i].c_str(), &Transform::s_TypeRecord, "m_LocalScale")));
    for (size_t i = 0; i < paths.size(); i += 97)
        EXPECT_EQ(int32_t(i + 2), lookup.Find(MakeID(paths[i].c_str(), &Transform::s_TypeRecord, "m_LocalScale")));
    EXPECT_EQ(0, lookup.Find(a));
    // Reserving on a filled lookup has to keep its entries: the count stays at 2 + 700.
    lookup.Reserve();
    EXPECT_GE(lookup.GetBucketCount(), 2048u);
    EXPECT_EQ(702u, lookup.GetCount());
}

class BoundCurveTableTest : public GameObjectTest
{
protected:
    void TearDown() override
    {
        // The root is still null when a test stops at an assertion before building its hierarchy.
        // Other objects are created under the root and need no separate call.
        if (root != nullptr)
            DestroyObjectImmediate(root);
    }
    GameObject* root = nullptr;
};

TEST_F(BoundCurveTableTest, EveryEntryGetsItsElementAndOnlyTopmostTransformsAreListed)
{
    root = MakeGameObject("Root");
    GameObject* arm = MakeGameObject("Arm", root);
    MakeGameObject("Hand", arm);
    GameObject* leg = MakeGameObject("Leg", root);
    CurveIDLookup lookup(kMemTempAlloc);
    lookup.Reserve();
    const CurveID ids[] = {
        MakeID("Arm", &Transform::s_TypeRecord, "m_LocalRotation"),
        MakeID("Arm/Hand", &Transform::s_TypeRecord, "m_LocalPosition"),
        MakeID("Nowhere", &Transform::s_TypeRecord, "m_LocalPosition"),
        MakeID("Leg", &GameObject::s_TypeRecord, "m_IsActive"),
        MakeID("Leg", FindTypeByClassID(kAnimatorClassID), "RootT.x"),
    };
    for (const CurveID& id : ids)
        lookup.InsertCurve(id);
    dynamic_array<BoundCurve> bound(kMemTempAlloc);
    dynamic_array<Transform*> animated(kMemTempAlloc);
    BuildBoundCurves(lookup, *root->GetTransformPtr(), bound, animated);
    // The two curves that bind to nothing keep their elements, so an index from the lookup is also
    // valid in this array.
    ASSERT_EQ(5u, bound.size());
    EXPECT_EQ(kBoundTransformRotation, bound[0].kind);
    EXPECT_EQ(kBoundTransformPosition, bound[1].kind);
    EXPECT_EQ(kBoundNone, bound[2].kind) << "no transform at the path";
    EXPECT_EQ(kBoundGameObjectActive, bound[3].kind);
    EXPECT_EQ(leg, bound[3].targetObject);
    EXPECT_EQ(kBoundNone, bound[4].kind) << "Animator curves never bind here";
    // Hand is animated too but lies below Arm, so Arm stands for both. Leg is missing because its
    // curve changes the active state and not a transform.
    EXPECT_EQ((std::vector<Transform*>{arm->GetTransformPtr()}), std::vector<Transform*>(animated.begin(), animated.end()));

    // An empty lookup empties the table.
    CurveIDLookup empty(kMemTempAlloc);
    // Both arrays still hold the earlier results. The capacity of 0 shows that the memory is given
    // back and not just the size reset.
    BuildBoundCurves(empty, *root->GetTransformPtr(), bound, animated);
    EXPECT_TRUE(bound.empty());
    EXPECT_EQ(0u, bound.capacity());
    EXPECT_TRUE(animated.empty());
}

namespace
{
// Hands the binders the classes register to the binding cache.
class CacheModule final : public AnimationModuleInterface
{
public:
    void RegisterCustomBinding(const TypeRecord* type, int32_t customType, CustomBindingInterface* binding) override
    {
        GetGenericBindingCache()->RegisterCustomBinding(type, customType, binding);
    }
};
} // namespace

// A curve the generic binding gives to a class's own binder (a script's enabled state)
// keeps that binder in its element, and writing the element goes through it.
TEST_F(BoundCurveTableTest, ACustomBoundCurveKeepsItsBinder)
{
    CacheModule module;
    AnimationModuleInterface* previous = GetAnimationModule();
    // The module is a local object, so it is installed just for the registration and the previous
    // one is put back at once.
    SetAnimationModule(&module);
    RegisterMonoBehaviourAnimationBinding();
    SetAnimationModule(previous);
    ASSERT_NE(nullptr, GetMonoBehaviourEnabledBinding());

    root = MakeGameObject("Root");
    GameObject* leg = MakeGameObject("Leg", root);
    MonoBehaviour* script = static_cast<MonoBehaviour*>(AddComponent(*leg, &MonoBehaviour::s_TypeRecord));
    ASSERT_NE(nullptr, script);
    ASSERT_TRUE(script->GetEnabled());
    CurveIDLookup lookup(kMemTempAlloc);
    lookup.Reserve();
    lookup.InsertCurve(MakeID("Leg", &MonoBehaviour::s_TypeRecord, "m_Enabled"));
    dynamic_array<BoundCurve> bound(kMemTempAlloc);
    dynamic_array<Transform*> animated(kMemTempAlloc);
    BuildBoundCurves(lookup, *root->GetTransformPtr(), bound, animated);
    ASSERT_EQ(1u, bound.size());
    // For a custom binding the kind holds the registered binding type, not one of the built-in
    // kinds.
    EXPECT_EQ(uint32_t(kMonoBehaviourEnabledBindingType), bound[0].kind);
    EXPECT_EQ(script, bound[0].targetObject);
    EXPECT_NE(nullptr, bound[0].customBinding);
    // The float acts as a switch: 0 disables the script and 1 enables it, and true reports that
    // the value was written.
    EXPECT_TRUE(SetBoundCurveFloatValue(bound[0], 0.0f));
    EXPECT_FALSE(script->GetEnabled());
    EXPECT_TRUE(SetBoundCurveFloatValue(bound[0], 1.0f));
    EXPECT_TRUE(script->GetEnabled());
    EXPECT_TRUE(animated.empty());
}
