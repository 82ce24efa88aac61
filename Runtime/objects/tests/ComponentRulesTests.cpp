#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/ComponentRequirements.h"

#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/tests/ComponentSupportClasses.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/utilities/EngineString.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// Names come out in array order, so comparing the whole list checks order and count as well as
// presence. They are the registered names: StandInFlareLayer shows up as "FlareLayer".
std::vector<std::string> ClassNames(const GameObject& gameObject)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
        names.push_back(gameObject.GetComponentAtIndex(i)->GetType()->className);
    return names;
}

// A GameObject with only a Transform, deleted with whatever was added to it.
struct HolderObject
{
    GameObject* gameObject = MakeGameObject("Holder");
    ~HolderObject() { DeleteGameObjectSubtree(gameObject); }
};

using Names = std::vector<std::string>;
}

TEST_F(GameObjectTest, RequirementsHoldForSubclassesAndUnregisteredPairsAddNothing)
{
    const TypeSet& hinge = GetRequiredComponents(&HingeJoint::s_TypeRecord);
    // Stops the test here if the set is empty, since the next line reads entry 0.
    ASSERT_EQ(1u, hinge.size());
    EXPECT_EQ(&Rigidbody::s_TypeRecord, hinge[0]);
    EXPECT_EQ(&Transform::s_TypeRecord, GetRequiredComponents(&BoxCollider::s_TypeRecord)[0]);
    // Canvas (not registered here) contributes nothing; a class without declarations
    // gets an empty set.
    EXPECT_TRUE(GetRequiredComponents(&TestComponent::s_TypeRecord).empty());
    // The answer is not taken over from the base class: BoxCollider may repeat although its
    // abstract base Collider may not.
    EXPECT_TRUE(IsMultipleComponentsAllowed(&BoxCollider::s_TypeRecord));
    EXPECT_FALSE(IsMultipleComponentsAllowed(&Collider::s_TypeRecord));
    EXPECT_FALSE(IsMultipleComponentsAllowed(&MeshRenderer::s_TypeRecord));

    HolderObject holder;
    GameObject& go = *holder.gameObject;
    // The holder already has its Transform, so a second is refused. A RectTransform is accepted
    // because it takes the Transform's place.
    EXPECT_FALSE(CanAddComponent(go, &Transform::s_TypeRecord));
    EXPECT_TRUE(CanAddComponent(go, &RectTransform::s_TypeRecord));
    ASSERT_NE(nullptr, AddComponent(go, &BoxCollider::s_TypeRecord));
    EXPECT_TRUE(CanAddComponent(go, &BoxCollider::s_TypeRecord));
    // Index 0 is the Transform and index 1 the BoxCollider just added. The lookup returns the
    // component in the way, not its class.
    EXPECT_EQ(go.GetComponentAtIndex(1), FindConflictingComponent(go, &Rigidbody2D::s_TypeRecord));
    TypeSet collected;
    CollectRequiredComponentsRecursive(&HingeJoint::s_TypeRecord, collected);
    // The direct set for HingeJoint has one entry, while the recursive collection from the same
    // class ends with three. Code that needs the whole chain can't rely on GetRequiredComponents
    // alone.
    EXPECT_EQ(3u, collected.size());
}

TEST_F(GameObjectTest, AddComponentCreatesRequiredComponentsFirst)
{
    HolderObject holder;
    GameObject& go = *holder.gameObject;
    EngineString error;
    // Only the flare layer is requested. The Camera it needs is created ahead of it, and the
    // return value is still the requested component.
    Component* flare = AddComponent(go, &StandInFlareLayer::s_TypeRecord, nullptr, &error);
    ASSERT_NE(nullptr, flare);
    EXPECT_EQ(&StandInFlareLayer::s_TypeRecord, flare->GetType());
    EXPECT_EQ((Names{"Transform", "Camera", "FlareLayer"}), ClassNames(go));
    EXPECT_TRUE(error.empty());

    // The lookup accepts a name qualified with the namespace. The Rigidbody lands before the
    // HingeJoint, and the components already there are not added again.
    Component* hinge = AddComponentByName(go, "QuarnEngine.HingeJoint");
    ASSERT_NE(nullptr, hinge);
    EXPECT_EQ((Names{"Transform", "Camera", "FlareLayer", "Rigidbody", "HingeJoint"}), ClassNames(go));
}

TEST_F(GameObjectTest, AddComponentRefusalsNameTheirReason)
{
    struct Case
    {
        // Component added before the request; null leaves the holder with its Transform only.
        const TypeRecord* present;
        const TypeRecord* requested;
        // The whole message, compared character by character, so a change to the wording in the
        // runtime has to be repeated here.
        const char* expected;
    };
    const Case cases[] = {
        {&BoxCollider::s_TypeRecord, &Rigidbody2D::s_TypeRecord,
            "Can't add component 'Rigidbody2D' to Holder because it conflicts with the existing 'BoxCollider' derived component!"},
        {&MeshRenderer::s_TypeRecord, &MeshRenderer::s_TypeRecord,
            "Can't add component 'MeshRenderer' to Holder because such a component is already added to the game object!"},
        {nullptr, &Collider::s_TypeRecord,
            "Cannot add component of type 'Collider' because it is abstract. Add component of type that is derived from 'Collider' instead."},
        {nullptr, &StandInAudioEchoFilter::s_TypeRecord,
            "Adding component failed. Add required component of type 'AudioListener' or 'AudioSource' to the game object 'Holder' first."},
        {nullptr, &GameObject::s_TypeRecord, "Can't add component because 'GameObject' is not derived from Component."},
        {nullptr, &Transform::s_TypeRecord,
            "Can't add component 'Transform' to Holder because such a component is already added to the game object!"},
    };
    for (const Case& c : cases)
    {
        // Puts the expected message into the output of a failure in this round, which tells the
        // table rows apart.
        SCOPED_TRACE(c.expected);
        // Each row gets a fresh object, so a component from one row can't cause the refusal in the
        // next.
        HolderObject holder;
        GameObject& go = *holder.gameObject;
        if (c.present != nullptr)
        {
            ASSERT_NE(nullptr, AddComponent(go, c.present));
        }
        // A refusal must leave no half-done work behind. With nothing added beforehand the count
        // is 1, and it has to be 1 again after the failed request.
        const int32_t before = go.GetComponentCount();
        EngineString error;
        EXPECT_EQ(nullptr, AddComponent(go, c.requested, nullptr, &error));
        EXPECT_STREQ(c.expected, error.c_str());
        EXPECT_EQ(before, go.GetComponentCount());
        // Quietly, the same refusal.
        EXPECT_EQ(nullptr, AddComponent(go, c.requested));
    }

    HolderObject holder;
    EngineString error;
    // Class names are matched with their case: "Rigidbody" is registered, "rigidbody" is not
    // found.
    EXPECT_EQ(nullptr, AddComponentByName(*holder.gameObject, "rigidbody", &error));
    EXPECT_STREQ("Can't add component because class 'rigidbody' doesn't exist!", error.c_str());
    // An audio source satisfies the abstract requirement.
    ASSERT_NE(nullptr, AddComponent(*holder.gameObject, &StandInAudioSource::s_TypeRecord));
    // The same request failed in the table above, where the object had no audio component. The
    // requirement is an abstract class, which can't be created on demand, so one of its subclasses
    // has to be present first.
    EXPECT_NE(nullptr, AddComponent(*holder.gameObject, &StandInAudioEchoFilter::s_TypeRecord));
}

// A required component whose creation fails stops the request: the component that
// needs it is not made without it.
TEST_F(GameObjectTest, AFailedRequiredComponentStopsTheRequest)
{
    HolderObject holder;
    GameObject& go = *holder.gameObject;
    g_FailRigidbodyFactory = true;
    EngineString error;
    Component* hinge = AddComponent(go, &HingeJoint::s_TypeRecord, nullptr, &error);
    // Switched off before the first check, so a failing check can't leave the factory broken for
    // later tests.
    g_FailRigidbodyFactory = false;
    EXPECT_EQ(nullptr, hinge);
    // The number in the message is the class id in hexadecimal: 0x36 is 3 * 16 + 6 = 54, the id
    // Rigidbody is registered with.
    EXPECT_STREQ("Failure to create component of type 'Rigidbody' (0x00000036)", error.c_str());
    EXPECT_EQ((Names{"Transform"}), ClassNames(go));
}

TEST_F(GameObjectTest, AddedComponentsAreAttachedAwakeAndAnnounced)
{
    HolderObject holder;
    GameObject& go = *holder.gameObject;
    // Drops the events from making the holder, so that an Awake found below stems from the add.
    ClearEvents();
    Component* added = AddComponent(go, &RecordingComponent::s_TypeRecord);
    ASSERT_NE(nullptr, added);
    static_cast<RecordingComponent*>(added)->label = "new";
    EXPECT_EQ(&go, added->GetGameObjectPtr());
    bool awoken = false;
    // One matching event is enough; its position and the rest of its text don't matter, so further
    // events may be recorded without upsetting the test.
    for (const std::string& event : Events())
        awoken |= event.find("Awake 4") != std::string::npos;
    EXPECT_TRUE(awoken);

    // A RectTransform replaces the plain Transform and keeps the children.
    GameObject* child = MakeGameObject("child", &go);
    Component* rect = AddComponent(go, &RectTransform::s_TypeRecord);
    ASSERT_NE(nullptr, rect);
    // The new transform must sit at index 0, the place of the one it replaced, and not at the end
    // of the array.
    EXPECT_EQ(rect, go.GetComponentAtIndex(0));
    ASSERT_EQ(1u, go.GetTransformPtr()->GetChildrenCount());
    EXPECT_EQ(child, go.GetTransformPtr()->GetChild(0).GetGameObjectPtr());
}

TEST_F(GameObjectTest, CanRemoveComponentNamesDependents)
{
    HolderObject holder;
    GameObject& go = *holder.gameObject;
    Component* hinge = AddComponent(go, &HingeJoint::s_TypeRecord);
    ASSERT_NE(nullptr, hinge);
    // Requirements are created first, so the order is Transform 0, Rigidbody 1, HingeJoint 2.
    Component* rigidbody = go.GetComponentAtIndex(1);
    // Starts with text in it because the check has to write the string in both outcomes: a refusal
    // replaces the content, and a success empties it.
    EngineString error("stale");
    EXPECT_FALSE(CanRemoveComponent(*rigidbody, &error));
    EXPECT_STREQ("Can't remove Rigidbody because HingeJoint depends on it", error.c_str());
    EXPECT_TRUE(CanRemoveComponent(*hinge, &error));
    EXPECT_TRUE(error.empty());
    // Refused by a rule of its own, with a message that names the object and not a dependent
    // component.
    EXPECT_FALSE(CanRemoveComponent(*go.GetComponentAtIndex(0), &error));
    EXPECT_STREQ("Can't destroy Transform component of 'Holder'. If you want to destroy the game object, please call 'Destroy' on the game object instead. Destroying the transform component is not allowed.",
        error.c_str());

    // A second component of exactly the removed class keeps the requirement met.
    Component* second = AddComponentWithoutChecks(go, &Rigidbody::s_TypeRecord);
    ASSERT_NE(nullptr, second);
    EXPECT_TRUE(CanRemoveComponent(*rigidbody, &error));
    // An audio filter requires the abstract base, not the source itself.
    HolderObject audio;
    Component* source = AddComponent(*audio.gameObject, &StandInAudioSource::s_TypeRecord);
    ASSERT_NE(nullptr, AddComponent(*audio.gameObject, &StandInAudioEchoFilter::s_TypeRecord));
    // Adding and removing differ here. A source is needed to add the filter, yet it may be removed
    // while the filter stays, because the removal check looks for the exact class that is
    // required, and that is the abstract base.
    EXPECT_TRUE(CanRemoveComponent(*source, &error));
}

TEST(ComponentRequirementLabels, TheRequirementTablesAreMadeUnderTheResourceLabel)
{
    // Every block the requirement tables make (map nodes and sets alike) carries
    // "Resource"; none comes from the plain heap.
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    // The std::function objects are built before counting begins, so memory they may take stays
    // out of the counts. The rebuild comes first, so the second case queries fresh tables and not
    // ones that earlier tests have used.
    const struct
    {
        const char* what;
        std::function<void()> operation;
    } cases[] = {
        {"rebuilding the tables",
            [] {
                // Cleanup is followed by Initialize in the same step, which leaves the tables
                // ready for whatever test runs next.
                ComponentRequirements::Cleanup();
                ComponentRequirements::Initialize();
            }},
        {"asking about a class without entries", [] { GetRequiredComponents(&RectTransform::s_TypeRecord); }},
    };
    for (const auto& c : cases)
    {
        // The counts restart for each case. Counting covers this thread only and ends before the
        // checks, so allocations made by a failing check are not included.
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        c.operation();
        memory.SetLabelCounting(false);
        // Also proves that the operation allocated at all; without it the zero count below could
        // pass on an operation that did nothing.
        EXPECT_LT(0u, memory.GetLabelAllocationCount(kMemResource)) << c.what;
        EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete)) << c.what;
    }
}
