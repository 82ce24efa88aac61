/*
 * Checks how GameObject::CheckConsistency repairs a component array that is in a state normal
 * adding would not produce. Each test makes an object without a Transform, fills the array by hand
 * with duplicates, empty or foreign entries or two transforms, and runs the repair once. It then
 * compares the log messages, the order of the remaining classes and the links between objects. For
 * a persistent object the two transforms are reported but left in place.
 */
#include "Runtime/objects/GameObject.h"

#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A bare registered GameObject whose array the test fills directly, as loading does.
GameObject* NewBareGameObject(const char* name)
{
    // No Transform is added, unlike with MakeGameObject, so the repair meets exactly the entries a
    // test puts in.
    GameObject* gameObject = NewTestObject<GameObject>();
    gameObject->Reset();
    gameObject->SetName(name);
    return gameObject;
}

// Appends through AppendComponentEntry, which also makes the object the component's owner; pushing
// a pair straight into the array does not. Only Transform and classes derived from it are awoken
// here, and the condition is settled at compile time.
template<typename T>
T* Attach(GameObject& gameObject)
{
    T* component = NewTestObject<T>();
    gameObject.AppendComponentEntry(component);
    if constexpr (std::is_base_of_v<Transform, T>)
        component->Awake(kAwakeDefault);
    return component;
}

// Lists the type records in array order, so one comparison covers the order, the count and the
// exact classes.
std::vector<const TypeRecord*> Classes(const GameObject& gameObject)
{
    std::vector<const TypeRecord*> out;
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
        out.push_back(gameObject.GetComponentAtIndex(i)->GetType());
    return out;
}
}

TEST_F(GameObjectTest, RepairKeepsTheFirstOfDuplicateEntriesAndMovesTheTransformFirst)
{
    GameObject* go = NewBareGameObject("dup");
    TestComponent* a = Attach<TestComponent>(*go);
    // The same component a second time, not another of its class. The array is now TestComponent,
    // the same TestComponent, TestDerivedComponent and Transform; the repair must leave Transform,
    // TestComponent, TestDerivedComponent.
    go->GetComponentArrayInternal().push_back(ComponentPair::FromComponent(a));
    TestDerivedComponent* b = Attach<TestDerivedComponent>(*go);
    Transform* transform = Attach<Transform>(*go);
    LogCapture log;
    go->CheckConsistency();
    EXPECT_EQ(1, log.Count("Object GameObject (named 'dup') has multiple entries of the same TestComponent component. Removing it!"));
    EXPECT_EQ((std::vector<const TypeRecord*>{&Transform::s_TypeRecord, &TestComponent::s_TypeRecord, &TestDerivedComponent::s_TypeRecord}),
        Classes(*go));
    // The existing Transform was moved to the front; a newly made one would fail here.
    EXPECT_EQ(transform, go->GetComponentAtIndex(0));
    (void)b;
    DestroyObjectImmediate(go);
}

TEST_F(GameObjectTest, RepairAddsAMissingTransformAndDropsForeignAndMissingComponents)
{
    GameObject* go = NewBareGameObject("empty");
    GameObject* other = MakeGameObject("other");
    TestComponent* foreign = NewTestObject<TestComponent>();
    other->AppendComponentEntry(foreign);
    // Listed in go but owned by other. This entry is dropped, and the message can still name its
    // class.
    go->GetComponentArrayInternal().push_back(ComponentPair::FromComponent(foreign));
    // An entry without a component, so its message has no class to name.
    go->GetComponentArrayInternal().push_back(ComponentPair());
    TestComponent* orphan = NewTestObject<TestComponent>();
    // This one has no owner at all, so it is kept and its reference is set to go. With the
    // Transform that the repair adds, two of the possible four entries remain.
    go->GetComponentArrayInternal().push_back(ComponentPair::FromComponent(orphan));
    LogCapture log;
    go->CheckConsistency();
    EXPECT_EQ(1, log.Count("Component could not be loaded when loading game object. Cleaning up!"));
    EXPECT_EQ(1, log.Count("Failed to load component (TestComponent)! Removing it!"));
    EXPECT_EQ(1, log.Count("Component (TestComponent) has a broken GameObject reference. Fixing!"));
    EXPECT_EQ(1, log.Count("Transform component could not be found on game object. Adding one!"));
    EXPECT_EQ(61u, foreign->GetHideFlags());
    // Dropping the entry neither deletes the component nor takes it from its real owner.
    EXPECT_EQ(other, foreign->GetGameObjectPtr());
    EXPECT_EQ(go, orphan->GetGameObjectPtr());
    EXPECT_EQ((std::vector<const TypeRecord*>{&Transform::s_TypeRecord, &TestComponent::s_TypeRecord}), Classes(*go));
    DestroyObjectImmediate(go);
    DestroyObjectImmediate(other);
}

TEST_F(GameObjectTest, ARectTransformWinsOverAPlainTransformAndTakesItsPlace)
{
    GameObject* parent = MakeGameObject("parent");
    GameObject* go = NewBareGameObject("two");
    Transform* plain = Attach<Transform>(*go);
    // The parent, position and child are given to the plain transform alone, so whatever the
    // RectTransform has after the repair was handed over.
    plain->SetParent(parent->GetTransformPtr());
    plain->SetLocalPosition(Vector3f(1, 2, 3));
    GameObject* child = MakeGameObject("child");
    child->GetTransformPtr()->SetParent(plain);
    // Added last, so the RectTransform wins by its class and not by coming first.
    RectTransform* rect = Attach<RectTransform>(*go);
    LogCapture log;
    go->CheckConsistency();
    EXPECT_EQ(1, log.Count("GameObject has multiple Transform components! Merged into single one."));
    ASSERT_EQ(1, go->GetComponentCount());
    EXPECT_EQ(rect, go->GetComponentAtIndex(0));
    EXPECT_EQ(parent->GetTransformPtr(), rect->GetParent());
    ASSERT_EQ(1u, rect->GetChildrenCount());
    EXPECT_EQ(child->GetTransformPtr(), &rect->GetChild(0));
    // The link is stored at both ends, so the child's parent pointer is checked as well as the
    // list of children.
    EXPECT_EQ(rect, child->GetTransformPtr()->GetParent());
    EXPECT_EQ(Vector3f(1, 2, 3), rect->GetLocalPosition());
    // Still one child: the RectTransform replaced the plain transform in the parent's list and was
    // not added beside it.
    EXPECT_EQ(1u, parent->GetTransformPtr()->GetChildrenCount());
    // By now go hangs below parent and child below go, so they get no calls of their own.
    DestroyObjectImmediate(parent);
}

TEST_F(GameObjectTest, AStoredFileObjectKeepsBothTransforms)
{
    GameObject* go = NewBareGameObject("prefab");
    // Has to be set before the repair, as this flag is what makes it keep both transforms.
    go->SetIsPersistent(true);
    Attach<Transform>(*go);
    Attach<RectTransform>(*go);
    LogCapture log;
    go->CheckConsistency();
    EXPECT_EQ(1, log.Count("Prefab has multiple Transform components! Removing them automatically would not be safe."));
    EXPECT_EQ(2, go->GetComponentCount());
    go->SetIsPersistent(false);
    DeleteGameObjectQuiet(*go);
}
