/*
 * Checks how a GameObject keeps its component array, tells its components about changes and stays
 * linked in the class-wide lists of active GameObjects. A typical test builds a small scene with
 * the fixture's helpers, drops the events of the set-up with ClearEvents, makes a change and
 * compares the ordered strings that RecordingComponent objects wrote. Handlers hung on a recorder
 * run in the middle of a delivery, which is how re-entrant cases are reached. The active lists,
 * the scene mask query, the changed and destroy hooks and the scripting handle table are shared
 * state, so a test that replaces one puts it back before it ends.
 */
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/RectTransform.h"

#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using Strings = std::vector<std::string>;

// Walks a circular list whose end is the sentinel itself, so an empty list, where next points back
// at the sentinel, gives an empty vector. The result keeps list order, which the tag test relies
// on to see who was linked last.
std::vector<GameObject*> ListMembers(const ActiveListNode& sentinel)
{
    std::vector<GameObject*> out;
    for (const ActiveListNode* node = sentinel.next; node != &sentinel; node = node->next)
        out.push_back(node->owner);
    return out;
}

// Compares addresses and never dereferences gameObject, so the tag test can ask about one it has
// already deleted.
bool Contains(const std::vector<GameObject*>& list, const GameObject* gameObject)
{
    return std::find(list.begin(), list.end(), gameObject) != list.end();
}
}

TEST_F(GameObjectTest, ConstructionResetAndRegistration)
{
    const TypeRecord& type = GameObject::s_TypeRecord;
    EXPECT_STREQ("GameObject", type.className);
    EXPECT_EQ(1, type.persistentTypeID);
    EXPECT_EQ(&EditorExtension::s_TypeRecord, type.base);
    EXPECT_FALSE(type.isAbstract);
    EXPECT_EQ(2, Component::s_TypeRecord.persistentTypeID);
    EXPECT_STREQ("Quarn", Component::s_TypeRecord.classNamespace);

    GameObject* gameObject = NewTestObject<GameObject>();
    EXPECT_EQ(0, gameObject->GetComponentCount());
    // A new GameObject has bit 63 alone set in its own mask; Reset and CopySettingsTo are held to
    // the same default further down.
    EXPECT_EQ(0x8000000000000000ull, gameObject->GetOwnCullSceneMask());
    EXPECT_EQ(0u, gameObject->GetLayer());
    EXPECT_EQ(0, gameObject->GetTag());
    // A bare GameObject starts inactive, and 255 is what its active cache holds at that point.
    // GameObjects from MakeGameObject are active unless the third argument says otherwise.
    EXPECT_FALSE(gameObject->IsSelfActive());
    EXPECT_EQ(255, gameObject->GetActiveCacheInternal());
    EXPECT_STREQ("", gameObject->GetName());

    // Reset keeps the active flag and the name.
    gameObject->SetSelfActiveInternal(true);
    gameObject->SetName("Keeper");
    // Values that differ from the defaults, so that the checks after Reset can tell a cleared
    // field from one that was never touched.
    gameObject->SetLayer(4);
    gameObject->SetTag(3);
    gameObject->SetCullSceneMask(1);
    gameObject->Reset();
    EXPECT_EQ(0u, gameObject->GetLayer());
    EXPECT_EQ(0, gameObject->GetTag());
    EXPECT_EQ(0x8000000000000000ull, gameObject->GetOwnCullSceneMask());
    EXPECT_TRUE(gameObject->IsSelfActive());
    EXPECT_STREQ("Keeper", gameObject->GetName());
    // This GameObject has no Transform, so it is deleted as a single object and not as the root of
    // a subtree.
    DeleteObject(gameObject);

    ASSERT_NE(nullptr, GameObject::GetActiveGameObjectLists());
}

TEST_F(GameObjectTest, ComponentLookupsKeepTheTransformFirstAndMatchClassRanges)
{
    GameObject* gameObject = MakeGameObject("Lookups");
    Transform* transform = gameObject->GetTransformPtr();
    TestComponent* base = NewTestObject<TestComponent>();
    TestDerivedComponent* derived = NewTestObject<TestDerivedComponent>();
    // The derived component goes in before the base one. The array is then Transform, derived,
    // base, and a lookup by range and a lookup by exact type have different answers.
    gameObject->AddComponentAtEnd(derived);
    gameObject->AddComponentAtEnd(base);

    ASSERT_EQ(3, gameObject->GetComponentCount());
    EXPECT_EQ(transform, gameObject->GetComponentAtIndex(0));
    EXPECT_EQ(int32_t(Transform::s_TypeRecord.runtimeTypeIndex), gameObject->GetComponentTypeIndexAt(0));
    // Every component class lies in Component's range, so this lookup returns whatever sits at
    // index 0. That is why the Transform has to stay first.
    EXPECT_EQ(transform, gameObject->GetComponentOfType(&Component::s_TypeRecord));
    EXPECT_EQ(transform, gameObject->QueryComponent<Transform>());
    // The derived class lies in its base's range, so the first entry of the range wins.
    EXPECT_EQ(derived, gameObject->GetComponentOfType(&TestComponent::s_TypeRecord));
    // An exact lookup skips the derived entry at index 1 and goes on to the base one at index 2.
    EXPECT_EQ(base, gameObject->FindComponentOfExactType(&TestComponent::s_TypeRecord));
    EXPECT_EQ(nullptr, gameObject->GetComponentOfType(&TestLargeComponent::s_TypeRecord));
    EXPECT_EQ(2, gameObject->GetComponentIndex(base));
    EXPECT_EQ(-1, gameObject->GetComponentIndex(nullptr));
    EXPECT_EQ(gameObject, derived->GetGameObjectPtr());

    // The object core reaches the real components through the installed access.
    const GameObjectComponentAccess* access = GetGameObjectComponentAccess();
    ASSERT_NE(nullptr, access);
    EXPECT_EQ(3, access->getComponentCount(*gameObject));
    EXPECT_EQ(base, access->getComponentAt(*gameObject, 2));

    const ComponentPair null = ComponentPair::FromComponent(nullptr);
    // An empty pair carries the lowest int32 value as its type index, so it cannot be taken for a
    // real class index such as 0.
    EXPECT_EQ(int32_t(0x80000000u), null.typeIndex);
    EXPECT_EQ(nullptr, null.component);

    dynamic_array<int32_t> reachable;
    gameObject->ReportComponentsReachable(reachable);
    ASSERT_EQ(3u, reachable.size());
    // Instance ids are reported in array order, so index 2 is the base component.
    EXPECT_EQ(base->GetInstanceID(), reachable[2]);
    dynamic_array<int32_t> owner;
    base->ReportGameObjectReachable(owner);
    EXPECT_EQ(gameObject->GetInstanceID(), owner[0]);
    DeleteGameObjectSubtree(gameObject);
}

// Two ways of adding a component are compared. AddComponentAtFront wakes the component and hands
// it the GameObject's hide flags; AppendComponentEntry just stores the entry and the back pointer.
// The loop runs once for an active and once for an inactive GameObject.
TEST_F(GameObjectTest, AttachingWakesByActivityPassesHideFlagsAndAppendingDoesNot)
{
    struct Case
    {
        bool active;
        const char* expectedAwake;
    };
    // The number in the event is the awake mode the component was given: 8 when its GameObject is
    // active, 0 when it is not.
    for (const Case& c : {Case{true, "front Awake 8"}, Case{false, "front Awake 0"}})
    {
        GameObject* gameObject = MakeGameObject("Attach", nullptr, c.active);
        gameObject->SetHideFlags(5);
        ClearEvents();
        RecordingComponent* back = NewTestObject<RecordingComponent>();
        back->label = "back";
        RecordingComponent* front = NewTestObject<RecordingComponent>();
        front->label = "front";
        gameObject->AppendComponentEntry(back);
        gameObject->AddComponentAtFront(front);
        // A single event is expected: had the append woken its component, "back Awake" would stand
        // before it.
        EXPECT_EQ(Strings{c.expectedAwake}, Events());
        EXPECT_EQ(gameObject, back->GetGameObjectPtr());
        // The flags were 5 before either component came, yet the appended one still has 0. It
        // catches up at the next SetHideFlags call.
        EXPECT_EQ(0u, back->GetHideFlags());
        EXPECT_EQ(5u, front->GetHideFlags());
        // The front insert shifts the others up by one: front is at 0, the Transform at 1 and back
        // at 2.
        EXPECT_EQ(front, gameObject->GetComponentAtIndex(0));
        EXPECT_EQ(back, gameObject->GetComponentAtIndex(2));
        // Hide flags of the GameObject go to every component.
        gameObject->SetHideFlags(0x83);
        // Not every bit is passed on: of 0x83 the components get 3, and 0x80 stays with the
        // GameObject.
        EXPECT_EQ(3u, back->GetHideFlags());
        EXPECT_EQ(3u, gameObject->GetTransformPtr()->GetHideFlags());
        // The Transform moved to index 1 by the front insert; restore it for destruction.
        gameObject->SwapComponents(0, 1);
        EXPECT_EQ(front, gameObject->GetComponentAtIndex(1));
        DeleteGameObjectSubtree(gameObject);
    }
}

TEST_F(GameObjectTest, RemovingAComponentTellsOnlyTheRemainingOnesAfterTheEntryIsGone)
{
    GameObject* gameObject = MakeGameObject("Remove");
    RecordingComponent* a = AddRecorder(gameObject, "a");
    RecordingComponent* b = AddRecorder(gameObject, "b");
    int32_t countSeen = -1;
    // The handler reads the count during the notification. It sees 2 (Transform and b), which
    // proves that the entry of a had left the array before b was told.
    b->onMessage = [&](RecordingComponent&) { countSeen = gameObject->GetComponentCount(); };
    ClearEvents();

    // Index 1 is a, as the Transform holds index 0. The removed component gets no message itself
    // and loses its back pointer, but it stays alive.
    gameObject->RemoveComponentAtIndex(1);
    EXPECT_EQ(Strings{"b OnDidRemoveComponent"}, Events());
    EXPECT_EQ(2, countSeen);
    EXPECT_EQ(nullptr, a->GetGameObjectPtr());

    // Detaching removes the entry without a message.
    ClearEvents();
    b->DetachFromGameObject();
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(1, gameObject->GetComponentCount());
    EXPECT_EQ(nullptr, b->GetGameObjectPtr());
    // A second detach, now without a GameObject, has to be accepted quietly. Both recorders are
    // then deleted one by one, because the GameObject no longer lists them and its deletion would
    // not reach them.
    b->DetachFromGameObject();
    DeleteObject(a);
    DeleteObject(b);
    DeleteGameObjectSubtree(gameObject);
}

// An out-of-range layer is refused as a whole: one log message, the old layer kept, nobody told. A
// valid layer is announced on every call, even when it equals the current one.
TEST_F(GameObjectTest, LayerChecksItsRangeAndAlwaysNotifies)
{
    GameObject* gameObject = MakeGameObject("Layers");
    AddRecorder(gameObject, "r");
    ClearEvents();
    {
        LogCapture log;
        gameObject->SetLayer(32);
        EXPECT_EQ(1, log.Count("A game object can only be in one layer. The layer needs to be in the range [0...31]"));
    }
    EXPECT_EQ(0u, gameObject->GetLayer());
    EXPECT_TRUE(Events().empty());
    gameObject->SetLayer(5);
    // The repeated call is deliberate: it accounts for the second OnLayersChanged event expected
    // below.
    gameObject->SetLayer(5);
    EXPECT_EQ(5u, gameObject->GetLayer());
    EXPECT_EQ(1u << 5, gameObject->GetLayerMask());
    EXPECT_EQ((Strings{"r OnLayersChanged", "r OnLayersChanged"}), Events());
    DeleteGameObjectSubtree(gameObject);
}

TEST_F(GameObjectTest, TagChangesMoveActiveGameObjectsBetweenTheLists)
{
    ActiveGameObjectLists* lists = GameObject::GetActiveGameObjectLists();
    GameObject* first = MakeGameObject("First");
    GameObject* active = MakeGameObject("Active");
    GameObject* inactive = MakeGameObject("Inactive", nullptr, false);
    // This one is tagged before the other, so it must come earlier in the tagged list.
    first->SetTag(3);
    AddRecorder(active, "r");
    EXPECT_TRUE(Contains(ListMembers(lists->untaggedList), active));
    EXPECT_FALSE(Contains(ListMembers(lists->untaggedList), inactive));
    ClearEvents();

    // An active GameObject that gets a tag leaves the untagged list and joins the tail of the
    // tagged one. Its components hear of it through the same message that a layer change sends.
    active->SetTag(3);
    std::vector<GameObject*> tagged = ListMembers(lists->taggedList);
    EXPECT_FALSE(Contains(ListMembers(lists->untaggedList), active));
    // The lists are shared by the whole class, so the checks look at the last two entries and not
    // at an exact size. The assertion guards the index arithmetic below.
    ASSERT_GE(tagged.size(), 2u);
    EXPECT_EQ(active, tagged.back());
    EXPECT_EQ(first, tagged[tagged.size() - 2]);
    EXPECT_EQ(Strings{"r OnLayersChanged"}, Events());

    // A tag alone does not list a GameObject: while inactive it is in neither list, whatever its
    // tag.
    inactive->SetTag(3);
    EXPECT_FALSE(Contains(ListMembers(lists->taggedList), inactive));
    EXPECT_FALSE(Contains(ListMembers(lists->untaggedList), inactive));

    // Deleting a listed GameObject leaves no dangling node.
    DeleteGameObjectSubtree(active);
    EXPECT_FALSE(Contains(ListMembers(lists->taggedList), active));
    DeleteGameObjectSubtree(first);
    DeleteGameObjectSubtree(inactive);
}

// Delivery has to notice components that join while it runs. The first recorder adds another one
// from its handler, and the same round must still reach the newcomer.
TEST_F(GameObjectTest, SendMessageDeliversInArrayOrderIncludingComponentsAddedMeanwhile)
{
    GameObject* gameObject = MakeGameObject("Messages");
    RecordingComponent* a = AddRecorder(gameObject, "a");
    RecordingComponent* late = nullptr;
    a->onMessage = [&](RecordingComponent&) {
        // The check makes the handler add one component at most, however many messages arrive.
        if (late == nullptr)
        {
            late = NewTestObject<RecordingComponent>();
            late->label = "late";
            gameObject->AddComponentAtEnd(late);
        }
    };
    ClearEvents();
    MessageData data;
    gameObject->SendMessage(kTestGameObjectPing, data);
    // The order shows the nesting: a records the ping and runs its handler, the handler adds and
    // wakes the new component, and then the outer loop moves on to it.
    EXPECT_EQ((Strings{"a OnTestGameObjectPing", "late Awake 8", "late OnTestGameObjectPing"}), Events());
    EXPECT_TRUE(gameObject->WillHandleMessage(kTestGameObjectPing));
    EXPECT_FALSE(gameObject->WillHandleMessage(kOnRectTransformRemoved));

    // While sending is restricted the warning is logged and delivery goes on.
    ClearEvents();
    a->onMessage = nullptr;
    // The former value is kept and set again after the block, so the restriction does not reach
    // the deletion below or later tests.
    const uint32_t previous = SetRestrictedOperations(RestrictSendMessage);
    {
        LogCapture log;
        // Sending through one component addresses its whole GameObject, which is why the second
        // recorder is among the receivers too.
        Component::SendMessage(*a, kTestGameObjectPing, data);
        EXPECT_EQ(1, log.Count("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate"));
    }
    SetRestrictedOperations(previous);
    EXPECT_EQ((Strings{"a OnTestGameObjectPing", "late OnTestGameObjectPing"}), Events());
    DeleteGameObjectSubtree(gameObject);
}

namespace
{
// Both allocating entries of the table count up from here, so the handles given out differ from
// each other and begin at 1.
uint32_t s_NextHandle = 1;
// The one fake wrapper's native-object pointer.
void* s_WrapperNative = nullptr;
// The entries are matched to the function table by position, so their order matters. Whatever
// handle or wrapper is passed in, they act on one imaginary wrapper: its address 0x1000 is a mere
// token that no entry dereferences, and its link to the native object is s_WrapperNative.
const ScriptingHandleFunctions kFakeHandles = {
    [](ManagedObjectPtr) { return s_NextHandle++; },
    [](ManagedObjectPtr) { return s_NextHandle++; },
    [](uint32_t) {},
    [](uint32_t) { return reinterpret_cast<ManagedObjectPtr>(uintptr_t(0x1000)); },
    [](ManagedObjectPtr, void* native) { s_WrapperNative = native; },
    [](uint32_t) { return true; },
    [](ManagedObjectPtr) { return s_WrapperNative; },
};
}

// With a wrapper, delivery depends on the wrapper still being bound after each handler: once the
// first handler unbinds it, b gets nothing although the GameObject lives on. A GameObject that had
// no wrapper to begin with is not subject to that check.
TEST_F(GameObjectTest, AHandlerThatUnbindsTheWrapperStopsTheDeliveryAndWithoutAWrapperAllReceive)
{
    const ScriptingHandleFunctions* previous = GetScriptingHandleFunctions();
    // The table has to be in place before the reference is acquired, and it stays until the
    // GameObject is deleted, so that acquiring and releasing go through the same functions.
    SetScriptingHandleFunctions(&kFakeHandles);
    GameObject* gameObject = MakeGameObject("Unbound");
    RecordingComponent* a = AddRecorder(gameObject, "a");
    AddRecorder(gameObject, "b");
    gameObject->GetManagedReference().AcquireStrong(reinterpret_cast<ManagedObjectPtr>(uintptr_t(0x1000)));
    // Completes the binding by hand: the GameObject holds a handle to the wrapper, and the wrapper
    // now points back at the GameObject.
    s_WrapperNative = gameObject;
    // The wrapper no longer refers to the GameObject, which lives on.
    a->onMessage = [&](RecordingComponent&) { gameObject->SetManagedWrapper(nullptr); };
    ClearEvents();
    MessageData data;
    gameObject->SendMessage(kTestGameObjectPing, data);
    EXPECT_EQ(Strings{"a OnTestGameObjectPing"}, Events());
    EXPECT_EQ(nullptr, s_WrapperNative);

    // Without a wrapper every component receives it.
    ClearEvents();
    // The handler of a is still installed and unbinds again, but there is no wrapper left to lose,
    // so the round goes on to b.
    gameObject->SendMessage(kTestGameObjectPing, data);
    EXPECT_EQ((Strings{"a OnTestGameObjectPing", "b OnTestGameObjectPing"}), Events());
    DeleteGameObjectSubtree(gameObject);
    SetScriptingHandleFunctions(previous);
}

TEST_F(GameObjectTest, AHandlerThatDestroysAWrappedGameObjectStopsTheDelivery)
{
    const ScriptingHandleFunctions* previous = GetScriptingHandleFunctions();
    SetScriptingHandleFunctions(&kFakeHandles);
    GameObject* gameObject = MakeGameObject("Wrapped");
    RecordingComponent* a = AddRecorder(gameObject, "a");
    RecordingComponent* b = AddRecorder(gameObject, "b");
    gameObject->GetManagedReference().AcquireStrong(reinterpret_cast<ManagedObjectPtr>(uintptr_t(0x1000)));
    // The handler leaves b listed and frees the GameObject: going on would read freed memory.
    a->onMessage = [&](RecordingComponent& self) {
        // Component a leaves the GameObject first because its own handler is running: deleting the
        // subtree would otherwise delete it in mid-call. For the same reason it is deleted
        // separately at the end, while b goes with the GameObject.
        self.DetachFromGameObject();
        DeleteGameObjectSubtree(gameObject);
    };
    ClearEvents();
    MessageData data;
    gameObject->SendMessage(kTestGameObjectPing, data);
    EXPECT_EQ(Strings{"a OnTestGameObjectPing"}, Events());
    (void)b;
    DeleteObject(a);
    SetScriptingHandleFunctions(previous);
}

// The GameObject caches the OR of its components' masks and tells them when that value changes.
// Here 1 and 4 give 5, and an added component is told the new mask before it is woken.
TEST_F(GameObjectTest, SupportedMessagesAreTheUnionAndChangesAreTold)
{
    GameObject* gameObject = MakeGameObject("Supported");
    RecordingComponent* a = AddRecorder(gameObject, "a");
    a->supportedMessages = 1;
    RecordingComponent* b = NewTestObject<RecordingComponent>();
    b->label = "b";
    b->supportedMessages = 4;
    ClearEvents();
    gameObject->AddComponentAtEnd(b);
    EXPECT_EQ(5u, gameObject->GetSupportedMessages());
    EXPECT_EQ((Strings{"a Supported 5", "b Supported 5", "b Awake 8"}), Events());

    // No change, no notification.
    ClearEvents();
    // The masks still add up to 5, so the round of notifications is skipped.
    gameObject->UpdateSupportedMessages();
    EXPECT_TRUE(Events().empty());

    // An update started while the components are told does not change what the rest
    // of the outer round is told.
    a->supportedMessages = 2;
    b->supportedMessages = 0;
    a->onSupportedChanged = [&](RecordingComponent& self) {
        self.onSupportedChanged = nullptr;
        b->supportedMessages = 8;
        gameObject->UpdateSupportedMessages();
    };
    gameObject->UpdateSupportedMessages();
    // The union first becomes 2 and a is told so. Its handler raises b to 8 and starts an inner
    // update, which tells both components 2 | 8 = 10. The outer round then resumes and tells b its
    // own value, 2. The cached mask stays 10, so the last value a component heard may be older
    // than the mask.
    EXPECT_EQ((Strings{"a Supported 2", "a Supported 10", "b Supported 10", "b Supported 2"}), Events());
    EXPECT_EQ(10u, gameObject->GetSupportedMessages());
    // Brings the union back to 5, so that the zero seen below must come from the destruction and
    // not from empty components.
    a->supportedMessages = 1;
    b->supportedMessages = 4;
    gameObject->UpdateSupportedMessages();
    ClearEvents();

    // A GameObject being destroyed keeps a zero mask and tells nobody.
    gameObject->WillDestroyGameObject();
    EXPECT_EQ((Strings{"a WillDestroy", "b WillDestroy"}), Events());
    EXPECT_TRUE(gameObject->IsDestroying());
    ClearEvents();
    gameObject->UpdateSupportedMessages();
    EXPECT_EQ(0u, gameObject->GetSupportedMessages());
    EXPECT_TRUE(Events().empty());
    // Recalculating directly ignores the destroying state and yields the union 5 again, whereas
    // UpdateSupportedMessages left it at zero.
    gameObject->RecalculateSupportedMessages();
    EXPECT_EQ(5u, gameObject->GetSupportedMessages());
    DeleteGameObjectSubtree(gameObject);
}

// Setting the mask on a root writes it to every GameObject below and notifies from the leaves up,
// so when a parent hears of the change its children have already been told.
TEST_F(GameObjectTest, CullSceneMaskReachesTheSubtreeChildrenFirst)
{
    GameObject* root = MakeGameObject("Root");
    GameObject* child = MakeGameObject("Child", root);
    GameObject* grandChild = MakeGameObject("GrandChild", child);
    AddRecorder(root, "root");
    AddRecorder(child, "child");
    AddRecorder(grandChild, "grandChild");
    ClearEvents();
    root->SetCullSceneMask(6);
    EXPECT_EQ((Strings{"grandChild OnCullSceneChanged", "child OnCullSceneChanged", "root OnCullSceneChanged"}), Events());
    EXPECT_EQ(6u, grandChild->GetOwnCullSceneMask());
    // Outside any scene, and with no scene manager, every bit is set.
    EXPECT_EQ(~uint64_t(0), child->GetCullSceneMask());
    GameObject::SetSceneCullingMaskQuery([](const GameObject&, uint64_t& mask) {
        mask = 0x8000000000000000ull;
        return true;
    });
    EXPECT_EQ(0x8000000000000000ull, child->GetCullSceneMask());
    // The query is class-wide, so it is removed again before the GameObjects go.
    GameObject::SetSceneCullingMaskQuery(nullptr);
    DeleteGameObjectSubtree(root);
}

namespace
{
// The hooks below capture nothing, so what they see is collected at namespace scope.
std::vector<std::string> s_Changed;
}

TEST_F(GameObjectTest, NamesHooksAndCopiedSettings)
{
    GameObject::SetChangedCallback([](GameObject& g) { s_Changed.push_back(g.GetName()); });
    GameObject::SetWillDestroyCallback([](GameObject& g) { s_Changed.push_back(std::string("destroy ") + g.GetName()); });
    GameObject* gameObject = MakeGameObject("Source");
    gameObject->SetName("Renamed");
    GameObject::InvokeWillDestroyCallback(*gameObject);
    // MakeGameObject fires the changed hook twice, both times with the name already set, and
    // SetName once more. The destroy entry comes from the explicit call, which runs the hook
    // without destroying anything.
    EXPECT_EQ((Strings{"Source", "Source", "Renamed", "destroy Renamed"}), s_Changed);
    GameObject::SetChangedCallback(nullptr);
    GameObject::SetWillDestroyCallback(nullptr);
    // With no hook installed the call has to do nothing.
    GameObject::InvokeWillDestroyCallback(*gameObject);

    gameObject->SetLayer(9);
    gameObject->SetTag(6);
    gameObject->SetHideFlags(2);
    gameObject->SetCullSceneMask(3);
    // The clone starts bare and inactive. Every source setting above differs from the default, so
    // each check below shows whether that setting was copied.
    GameObject* clone = NewTestObject<GameObject>();
    EXPECT_FALSE(clone->IsActive());
    gameObject->CopySettingsTo(*clone);
    EXPECT_EQ(9u, clone->GetLayer());
    EXPECT_EQ(6, clone->GetTag());
    EXPECT_TRUE(clone->IsSelfActive());
    EXPECT_STREQ("Renamed", clone->GetName());
    // The clone was asked for its effective activity before the copy; afterwards the cache must
    // hold 255 like a new GameObject's, although the active flag has just become true.
    EXPECT_EQ(255, clone->GetActiveCacheInternal());
    // Hide flags and the own scene mask are not part of the copy: the source has 2 and 3, the
    // clone keeps its defaults.
    EXPECT_EQ(0u, clone->GetHideFlags());
    EXPECT_EQ(0x8000000000000000ull, clone->GetOwnCullSceneMask());
    EXPECT_FALSE(clone->IsStatic());
    DeleteObject(clone);
    DeleteGameObjectSubtree(gameObject);
}

// A component has no name of its own. Without a GameObject it answers with its class name and
// ignores SetName; with one, both calls go to the GameObject.
TEST_F(GameObjectTest, ComponentNamesEnabledFlagAndConsistency)
{
    TestComponent* component = NewTestObject<TestComponent>();
    EXPECT_STREQ("TestComponent", component->GetName());
    component->SetName("Ignored");
    EXPECT_STREQ("TestComponent", component->GetName());
    EXPECT_FALSE(component->HasEnabledFlag());
    // A class without an enabled flag counts as enabled, and trying to change that is answered
    // with a log message.
    EXPECT_TRUE(component->GetEnabled());
    {
        LogCapture log;
        component->SetEnabled(false);
        EXPECT_EQ(1, log.Count("Component of class 'TestComponent' does not support SetEnabled calls. Do not call SetEnabled on this class."));
    }

    GameObject* gameObject = MakeGameObject("Owner");
    // Sets the back pointer alone. The GameObject does not list the component yet, which is the
    // one-sided state that CheckConsistency has to repair below.
    component->SetGameObjectInternal(gameObject);
    EXPECT_STREQ("Owner", component->GetName());
    component->SetName("Renamed");
    EXPECT_STREQ("Renamed", gameObject->GetName());

    // A component whose GameObject does not list it is appended.
    {
        LogCapture log;
        component->CheckConsistency();
        EXPECT_EQ(1, log.Count("CheckConsistency: GameObject does not reference component TestComponent. Fixing."));
        component->CheckConsistency();
        // The shorter text matches any message of this check, so a count of still 1 shows that the
        // second call found nothing to do and did not append the component twice.
        EXPECT_EQ(1, log.Count("CheckConsistency"));
    }
    EXPECT_EQ(1, gameObject->GetComponentIndex(component));
    DeleteGameObjectSubtree(gameObject);
}

// An id is looked up and accepted if it names a component. Any other object empties the slot, but
// the slot itself stays, so the indices of the other entries do not move.
TEST_F(GameObjectTest, SetComponentAtIndexResolvesTheId)
{
    GameObject* gameObject = MakeGameObject("Slots");
    TestComponent* component = NewTestObject<TestComponent>();
    gameObject->AppendComponentEntry(component);
    TestAsset* asset = NewTestObject<TestAsset>();
    gameObject->SetComponentAtIndex(1, asset->GetInstanceID());
    EXPECT_EQ(nullptr, gameObject->GetComponentAtIndex(1));
    EXPECT_EQ(int32_t(0x80000000u), gameObject->GetComponentTypeIndexAt(1));
    // Putting the component back also makes sure that the deletion of the GameObject takes it
    // along.
    gameObject->SetComponentAtIndex(1, component->GetInstanceID());
    EXPECT_EQ(component, gameObject->GetComponentAtIndex(1));
    EXPECT_EQ(int32_t(TestComponent::s_TypeRecord.runtimeTypeIndex), gameObject->GetComponentTypeIndexAt(1));
    DeleteObject(asset);
    DeleteGameObjectSubtree(gameObject);
}

// The new Transform takes over everything that belongs to the old one's place: parent, position
// among the siblings, children, local pose and storage slot. The replaced Transform is destroyed,
// so the test notes its id, hierarchy and slot beforehand and does not touch the pointer again.
TEST_F(GameObjectTest, ReplaceTransformHandsOverParentSlotChildrenAndPose)
{
    GameObject* root = MakeGameObject("Root");
    GameObject* first = MakeGameObject("First", root);
    GameObject* middle = MakeGameObject("Middle", root);
    GameObject* last = MakeGameObject("Last", root);
    GameObject* leaf = MakeGameObject("Leaf", middle);
    Transform* old = middle->GetTransformPtr();
    old->SetLocalPosition(Vector3f(1, 2, 3));
    leaf->GetTransformPtr()->SetLocalPosition(Vector3f(0, 0, 5));
    const int32_t oldID = old->GetInstanceID();
    RecordingComponent* recorder = AddRecorder(middle, "middle");
    TransformHierarchy* hierarchy = old->GetHierarchy();
    const uint32_t slot = old->GetHierarchyIndex();

    // The position (9, 9, 9) is there to be overwritten; the checks below expect the old (1, 2,
    // 3).
    Transform* replacement = NewTransform(Vector3f(9, 9, 9));
    middle->ReplaceTransform(replacement);

    // The new transform sits in the old one's slot of the same storage, so handles
    // taken before stay valid.
    EXPECT_EQ(hierarchy, replacement->GetHierarchy());
    EXPECT_EQ(slot, replacement->GetHierarchyIndex());
    EXPECT_EQ(replacement, hierarchy->transforms[slot]);
    EXPECT_EQ(Vector3f(1, 2, 3), replacement->GetSerializedLocalPosition());

    EXPECT_EQ(nullptr, FindInstanceIDInTable(oldID));
    EXPECT_EQ(replacement, middle->GetComponentAtIndex(0));
    EXPECT_EQ(recorder, middle->GetComponentAtIndex(1));
    EXPECT_EQ(middle, replacement->GetGameObjectPtr());
    Transform* rootTransform = root->GetTransformPtr();
    ASSERT_EQ(3u, rootTransform->GetChildrenCount());
    // Index 1 is between First and Last, where the old Transform was; a plain re-parenting at the
    // end would give index 2.
    EXPECT_EQ(replacement, &rootTransform->GetChild(1));
    EXPECT_EQ(rootTransform, replacement->GetParent());
    ASSERT_EQ(1u, replacement->GetChildrenCount());
    EXPECT_EQ(leaf->GetTransformPtr(), &replacement->GetChild(0));
    EXPECT_EQ(replacement, leaf->GetTransformPtr()->GetParent());
    EXPECT_EQ(Vector3f(1, 2, 3), replacement->GetLocalPosition());
    // The leaf's local (0, 0, 5) on top of its parent's (1, 2, 3) gives (1, 2, 8), so the leaf has
    // not moved in the world.
    EXPECT_EQ(Vector3f(1, 2, 8), leaf->GetTransformPtr()->GetPosition());
    // Root, three children and one leaf: the replacement neither adds a slot nor drops one.
    EXPECT_EQ(5u, rootTransform->GetHierarchyCount());
    EXPECT_EQ(rootTransform->GetHierarchy(), replacement->GetHierarchy());
    EXPECT_EQ(rootTransform->GetHierarchy(), leaf->GetTransformPtr()->GetHierarchy());
    (void)first;
    (void)last;
    DeleteGameObjectSubtree(root);
}

TEST_F(GameObjectTest, ARectTransformReplacingATransformTakesItsLocalPositionAsAnchoredPosition)
{
    GameObject* root = MakeGameObject("Root");
    GameObject* child = MakeGameObject("Child", root);
    child->GetTransformPtr()->SetLocalPosition(Vector3f(4, 5, 6));

    RectTransform* rect = static_cast<RectTransform*>(
        Object::Produce(&RectTransform::s_TypeRecord, &RectTransform::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    rect->Reset();
    child->ReplaceTransform(rect);

    EXPECT_EQ(rect, child->GetComponentAtIndex(0));
    // Lookups by class find the RectTransform as a Transform, but not as exactly one.
    EXPECT_EQ(rect, child->GetComponentOfType(&Transform::s_TypeRecord));
    EXPECT_EQ(nullptr, child->FindComponentOfExactType(&Transform::s_TypeRecord));
    EXPECT_EQ(rect, child->FindComponentOfExactType(&RectTransform::s_TypeRecord));
    EXPECT_EQ(Vector3f(4, 5, 6), rect->GetLocalPosition());
    // From the local position (4, 5, 6), x and y become the anchored position, while z remains
    // visible in the local position alone.
    const Vector2f anchored = rect->GetAnchoredPosition();
    EXPECT_EQ(4.0f, anchored.x);
    EXPECT_EQ(5.0f, anchored.y);
    DeleteGameObjectSubtree(root);
}

TEST_F(GameObjectTest, GameObjectsThatOutliveTheActiveListsAreUnlinkedWithThem)
{
    GameObject* listed = MakeGameObject("Listed");
    listed->SetTag(2);
    GameObject* untagged = MakeGameObject("Untagged");
    // Frees the lists while both GameObjects are still linked in them. Their nodes have to be
    // unlinked at that moment, or later deletion would write into freed memory.
    GameObject::CleanupClass();
    EXPECT_FALSE(listed->IsInActiveList());
    EXPECT_FALSE(untagged->IsInActiveList());
    // Needed by the tests that follow as well. New lists start empty: GameObjects that already
    // exist are not linked again by themselves.
    GameObject::InitializeClass();
    const ActiveGameObjectLists* lists = GameObject::GetActiveGameObjectLists();
    ASSERT_NE(nullptr, lists);
    EXPECT_TRUE(ListMembers(lists->taggedList).empty());
    EXPECT_TRUE(ListMembers(lists->untaggedList).empty());
    // The nodes hold nothing of the freed lists: relinking and deleting touch only the new ones.
    listed->Awake(kAwakeDefault);
    // Awake links the GameObject according to its tag, 2, so it lands in the tagged list. The
    // other one is deleted without ever being linked again.
    EXPECT_EQ(std::vector<GameObject*>{listed}, ListMembers(lists->taggedList));
    DeleteGameObjectSubtree(listed);
    DeleteGameObjectSubtree(untagged);
    EXPECT_TRUE(ListMembers(lists->taggedList).empty());
    EXPECT_TRUE(ListMembers(lists->untaggedList).empty());
}
