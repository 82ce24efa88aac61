/*
 * Tests the functions that search a GameObject tree for components, paths, tags and the main
 * camera, and the two-sided UserList links that carry messages between objects. Results are mostly
 * compared by pointer against small trees built through the GameObjectTest fixture. The message
 * tests count what the recorders put into the fixture's event list, so ClearEvents() has to run
 * after set-up and before the send.
 */
#include "Runtime/objects/GameObjectUtility.h"

#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/UserList.h"
#include "Runtime/objects/tests/ComponentSupportClasses.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST_F(GameObjectTest, ComponentQueriesWalkParentsAndChildren)
{
    // The root is inactive, which makes the two objects below it inactive in the hierarchy too.
    // The search that skips inactive objects therefore finds nothing, while the one that includes
    // them finds all three recorders.
    GameObject* root = MakeGameObject("root", nullptr, false);
    GameObject* child = MakeGameObject("child", root);
    GameObject* grandChild = MakeGameObject("grandChild", child);
    RecordingComponent* rootRecorder = AddRecorder(root, "root");
    RecordingComponent* childRecorder = AddRecorder(child, "child");
    RecordingComponent* grandRecorder = AddRecorder(grandChild, "grand");

    EXPECT_EQ(grandRecorder, GetComponentInParent(*grandChild, &RecordingComponent::s_TypeRecord));
    EXPECT_EQ(grandChild->GetTransformPtr(), GetComponentInParent(*grandChild, &Component::s_TypeRecord));
    // The lookup above accepts derived types, so the Transform at index 0 answers for Component.
    // The exact variant finds nothing because no object holds a component whose type is Component
    // itself.
    EXPECT_EQ(nullptr, GetComponentInParentExact(*grandChild, &Component::s_TypeRecord));

    dynamic_array<Component*> found;
    GetComponentsInChildren(*root, false, &RecordingComponent::s_TypeRecord, found);
    EXPECT_TRUE(found.empty());
    GetComponentsInChildren(*root, true, &RecordingComponent::s_TypeRecord, found);
    ASSERT_EQ(3u, found.size());
    EXPECT_EQ(rootRecorder, found[0]);
    EXPECT_EQ(childRecorder, found[1]);
    // Emptied so that the count of 3 below is made of transforms alone, one per object.
    found.clear();
    GetComponentsInHierarchy(*root, &Transform::s_TypeRecord, found);
    EXPECT_EQ(3u, found.size());
    EXPECT_EQ(2, CountComponentsOfType(*root, &Component::s_TypeRecord));
    EXPECT_EQ(child->GetTransformPtr(), GetTransformOfObject(childRecorder));

    root->SetName("r");
    EXPECT_STREQ("r/child/grandChild", GetHierarchyPath(grandRecorder).c_str());
    EXPECT_STREQ("Scene hierarchy path \"r/child\"", GetHierarchyPathDescription(child).c_str());
    EXPECT_STREQ("", GetHierarchyPath(nullptr).c_str());
    EXPECT_STREQ("child (QuarnEngine.GameObject)", GetObjectDisplayString(child).c_str());
    EXPECT_STREQ("null", GetObjectDisplayString(nullptr).c_str());

    // Hidden objects and what they hold are left out.
    child->SetHideFlags(1);
    std::vector<Object*> objects;
    CollectHierarchyObjectsWithoutHideFlags(*root, 1, objects);
    // grandChild has no flag of its own but is missing as well, so the walk stops at the flagged
    // child instead of filtering object by object.
    EXPECT_EQ((std::vector<Object*>{root, root->GetTransformPtr(), rootRecorder}), objects);
    DestroyObjectImmediate(root);
}

TEST_F(GameObjectTest, CreatedGameObjectsAreAwakeActiveAndHoldTheirComponents)
{
    LogCapture log;
    GameObject* created = CreateGameObjectFromScript(nullptr);
    EXPECT_STREQ("New Game Object", created->GetName());
    ASSERT_EQ(1, created->GetComponentCount());
    EXPECT_EQ(&Transform::s_TypeRecord, created->GetComponentAtIndex(0)->GetType());
    EXPECT_TRUE(created->IsActive());

    // The names run up to the closing nullptr. An unknown class is logged and skipped without
    // ending the call. The count of 3 is one more than the two names that resolve, so it includes
    // a component that was not listed.
    GameObject* camera = CreateGameObjectWithComponents("cam", "Transform", "FlareLayer", "NoSuchClass", nullptr);
    EXPECT_EQ(3, camera->GetComponentCount());
    EXPECT_EQ(1, log.Count("Can't add component because class 'NoSuchClass' doesn't exist!"));

    GameObject* hidden = CreateGameObjectWithHideFlags("hidden", false, 1, "Transform", nullptr);
    EXPECT_EQ(1u, hidden->GetHideFlags());
    EXPECT_FALSE(hidden->IsActive());
    for (GameObject* each : {created, camera, hidden})
        DestroyObjectImmediate(each);
}

TEST_F(GameObjectTest, TagLookupsAndBroadcastReachActiveGameObjects)
{
    GameObject* tagged = MakeGameObject("tagged");
    tagged->SetTag(5);
    GameObject* inactive = MakeGameObject("inactive", nullptr, false);
    inactive->SetTag(5);
    // Both objects carry tag 5, yet only the active one can be found.
    EXPECT_EQ(tagged, FindGameObjectWithTag(5));
    EXPECT_EQ(nullptr, FindGameObjectWithTag(7));

    AddRecorder(tagged, "tagged");
    AddRecorder(inactive, "inactive");
    ClearEvents();
    MessageData data;
    SendMessageToEveryActiveGameObject(kTestGameObjectPing, data);
    int tagHeard = 0;
    for (const std::string& event : Events())
    {
        EXPECT_EQ(std::string::npos, event.find("inactive"));
        tagHeard += event.find("tagged") != std::string::npos;
    }
    EXPECT_EQ(1, tagHeard);

    LogCapture log;
    EXPECT_EQ(-1, TagFromScriptStringLogged("", 0));
    EXPECT_EQ(1, log.Count("Tag: tag name is null or empty."));
    DestroyObjectImmediate(tagged);
    DestroyObjectImmediate(inactive);
}

TEST_F(GameObjectTest, TheMainCameraIsTheFirstEnabledCameraTaggedMainCamera)
{
    // Neither object qualifies: the first has a camera but not tag 5, the second has both but is
    // inactive.
    GameObject* untagged = MakeGameObject("untagged");
    AddComponent(*untagged, &Camera::s_TypeRecord, nullptr, nullptr);
    GameObject* inactive = MakeGameObject("inactive", nullptr, false);
    inactive->SetTag(5);
    AddComponent(*inactive, &Camera::s_TypeRecord, nullptr, nullptr);
    EXPECT_EQ(nullptr, FindMainCamera());

    GameObject* one = MakeGameObject("one");
    GameObject* two = MakeGameObject("two");
    GameObject* withoutCamera = MakeGameObject("without camera");
    for (GameObject* each : {one, two, withoutCamera})
        each->SetTag(5);
    auto* cameraOne = static_cast<Behaviour*>(AddComponent(*one, &Camera::s_TypeRecord, nullptr, nullptr));
    auto* cameraTwo = static_cast<Behaviour*>(AddComponent(*two, &Camera::s_TypeRecord, nullptr, nullptr));
    ASSERT_NE(nullptr, cameraOne);
    ASSERT_NE(nullptr, cameraTwo);
    // The tagged list decides which comes first; that one's camera is turned off.
    GameObject* first = FindGameObjectWithTag(5);
    ASSERT_TRUE(first == one || first == two);
    Behaviour* firstCamera = first == one ? cameraOne : cameraTwo;
    Behaviour* secondCamera = first == one ? cameraTwo : cameraOne;
    EXPECT_EQ(firstCamera, FindMainCamera());
    firstCamera->SetEnabled(false);
    // A disabled camera does not end the search; it goes on to the next tagged object.
    EXPECT_EQ(secondCamera, FindMainCamera());
    secondCamera->SetEnabled(false);
    EXPECT_EQ(nullptr, FindMainCamera());
    for (GameObject* each : {untagged, inactive, one, two, withoutCamera})
        DestroyObjectImmediate(each);
}

TEST_F(GameObjectTest, UserListsKeepLinksOnBothSides)
{
    UserList a(nullptr), b(nullptr), c(nullptr);
    a.AddUser(b);
    c.AddUser(b);
    a.AddUser(c);
    // Before this call a holds b and c, b holds a and c, and c holds b and a. Clearing a must
    // remove its entry from both peers, which moves c from slot 1 of b to slot 0.
    a.Clear();
    ASSERT_EQ(1u, b.size());
    EXPECT_EQ(&c, b[0].peer);
    // An entry stores the slot of its counterpart in the peer's list, so following the index from
    // b into c has to lead back to b, even after entries have moved.
    EXPECT_EQ(&b, c[size_t(b[0].index)].peer);
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ(0, c[0].index);

    UserListNode node(nullptr);
    b.AddNode(node);
    EXPECT_EQ(&b, node.target);
    // A node sits in one list at a time: adding it to c takes it out of b, which drops from 2
    // entries to 1. In c it lands behind b, at index 1.
    c.AddNode(node);
    EXPECT_EQ(1u, b.size());
    EXPECT_EQ(&c, node.target);
    EXPECT_EQ(1, node.index);
    EXPECT_EQ(&c, node.Clear());
    EXPECT_EQ(1u, c.size());
}

TEST_F(GameObjectTest, UserListMessagesReachEveryPeerOnceEvenWhenAReceiverClears)
{
    GameObject* owners[3];
    RecordingComponent* recorders[3];
    for (int i = 0; i < 3; ++i)
    {
        owners[i] = MakeGameObject("owner");
        recorders[i] = AddRecorder(owners[i], std::to_string(i).c_str());
    }
    UserList hub(nullptr);
    UserListNode n0(recorders[0]), n1(recorders[1]), n2(recorders[2]);
    hub.AddNode(n0);
    hub.AddNode(n1);
    hub.AddNode(n2);
    // The last peer, reached first, clears the whole list.
    recorders[2]->onMessage = [&hub](RecordingComponent&) { hub.Clear(); };
    ClearEvents();
    hub.SendMessage(kTestGameObjectPing);
    // Peers 0 and 1 are unlinked before their turn, so the single event is that of peer 2. The
    // send loop has to cope with the list emptying under it.
    EXPECT_EQ(1u, Events().size());
    for (GameObject* owner : owners)
        DestroyObjectImmediate(owner);
}

TEST_F(GameObjectTest, UserListMessagesGoToEachPeerOwnerItself)
{
    // A message sent through a list reaches the peer's owner as an object: a
    // component owner handles it, a GameObject owner does not pass it on to its
    // components.
    GameObject* gameObject = MakeGameObject("owner");
    // The recorder sits on gameObject in both cases, so zero events for the GameObject owner means
    // the message was not forwarded, not that nobody was there to record it.
    RecordingComponent* recorder = AddRecorder(gameObject, "r");
    const struct
    {
        const char* what;
        Object* owner;
        size_t events;
    } cases[] = {
        {"component owner", recorder, 1},
        {"GameObject owner", gameObject, 0},
    };
    for (const auto& c : cases)
    {
        UserList hub(nullptr);
        UserList peer(c.owner);
        hub.AddUser(peer);
        ClearEvents();
        hub.SendMessage(kTestGameObjectPing);
        EXPECT_EQ(c.events, Events().size()) << c.what;
        hub.Clear();
    }
    DestroyObjectImmediate(gameObject);
}
