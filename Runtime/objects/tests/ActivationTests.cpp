/*
 * Checks how a GameObject's own flag, its parents and its cached state decide whether it is
 * active, and what a pass over its subtree does to the components there. Most tests build a small
 * tree with recorders, clear the events that building it caused, change a flag or a parent, and
 * compare the event log with the expected sequence. The log is shared by all recorders, so its
 * order is the order of the pass across GameObjects.
 */
#include "Runtime/objects/GameObject.h"

#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace
{
using Strings = std::vector<std::string>;

// root -> child -> grandChild, each with one recorder named after it.
struct Chain
{
    GameObject* root;
    GameObject* child;
    GameObject* grandChild;
    RecordingComponent* rootRecorder;
    RecordingComponent* childRecorder;
    RecordingComponent* grandChildRecorder;

    // With childActive false only the child's own flag is off; the grandchild's flag stays on, yet
    // it is inactive through its parent.
    explicit Chain(bool childActive = true)
    {
        root = MakeGameObject("root");
        child = MakeGameObject("child", root, childActive);
        grandChild = MakeGameObject("grandChild", child);
        rootRecorder = AddRecorder(root, "root");
        childRecorder = AddRecorder(child, "child");
        grandChildRecorder = AddRecorder(grandChild, "grandChild");
        // Building the chain may log events of its own; tests start from an empty log.
        ClearEvents();
    }
    ~Chain() { DeleteGameObjectSubtree(root); }
};

bool IsListed(const GameObject* gameObject)
{
    const ActiveGameObjectLists* lists = GameObject::GetActiveGameObjectLists();
    // Both lists are searched, so the answer does not depend on the tag. Each list is a ring: the
    // walk ends on returning to its sentinel, which is not compared itself.
    for (const ActiveListNode* sentinel : {&lists->taggedList, &lists->untaggedList})
        for (const ActiveListNode* node = sentinel->next; node != sentinel; node = node->next)
            if (node->owner == gameObject)
                return true;
    return false;
}
}

TEST_F(GameObjectTest, ActiveInHierarchyFollowsOwnFlagsParentsAndStoredFiles)
{
    Chain chain;
    EXPECT_TRUE(chain.grandChild->IsActive());
    EXPECT_TRUE(chain.grandChild->IsSelfAndParentsActive());
    EXPECT_TRUE(IsListed(chain.grandChild));

    // A GameObject of a stored file is never active in the hierarchy.
    GameObject* prefab = MakeGameObject("prefab");
    prefab->SetIsPersistent(true);
    // Being persistent affects the computed hierarchy state only; the own flag and the check of
    // self and parents stay true.
    EXPECT_FALSE(prefab->ComputeActiveInHierarchy());
    EXPECT_TRUE(prefab->IsSelfActive());
    EXPECT_TRUE(prefab->IsSelfAndParentsActive());
    prefab->SetIsPersistent(false);
    DeleteGameObjectSubtree(prefab);
}

TEST_F(GameObjectTest, DeactivatingAParentTellsChildrenFirstAndReactivatingWakesAfterTheVisit)
{
    Chain chain;
    chain.root->SetActive(false);
    EXPECT_EQ((Strings{"grandChild Deactivate 0", "child Deactivate 0", "root Deactivate 0"}), Events());
    EXPECT_FALSE(chain.grandChild->IsActive());
    // Deactivating the root leaves the descendants' own flags on, which is why reactivating the
    // root alone brings them all back.
    EXPECT_TRUE(chain.grandChild->IsSelfActive());
    EXPECT_FALSE(IsListed(chain.child));
    EXPECT_EQ(0, chain.root->GetActivationState());

    // Every GameObject of the subtree is settled before the first component wakes.
    ClearEvents();
    bool rootSettled = false;
    // The grandchild wakes first, so what its hook sees of the root is the state before any other
    // recorder has woken.
    chain.grandChildRecorder->onAwake = [&](RecordingComponent&) {
        rootSettled = chain.root->GetActivationState() == 0 && chain.root->GetActiveCacheInternal() == 1 && IsListed(chain.root);
    };
    chain.root->SetActive(true);
    EXPECT_TRUE(rootSettled);
    EXPECT_EQ((Strings{"grandChild Awake 8", "child Awake 8", "root Awake 8"}), Events());
    EXPECT_TRUE(chain.grandChild->IsActive());
    EXPECT_TRUE(IsListed(chain.grandChild));

    // Already active: no pass.
    ClearEvents();
    chain.root->SetActive(true);
    EXPECT_TRUE(Events().empty());
}

TEST_F(GameObjectTest, DeactivatingAnInactiveChildClearsOnlyItsFlag)
{
    Chain chain(false);
    EXPECT_FALSE(chain.child->IsActive());
    EXPECT_FALSE(chain.grandChild->IsActive());
    chain.root->SetActive(false);
    ClearEvents();
    chain.child->SetActive(false);
    EXPECT_TRUE(Events().empty());
    chain.root->SetActive(true);
    // The pass stops at the child because its own flag is off, so the grandchild does not wake
    // although its flag is on.
    EXPECT_EQ(Strings{"root Awake 8"}, Events());
    EXPECT_FALSE(chain.child->IsActive());
    EXPECT_FALSE(chain.grandChild->IsActive());
    EXPECT_FALSE(chain.grandChild->IsSelfAndParentsActive());

    // Setting true under an inactive parent runs a pass that finds no change.
    ClearEvents();
    chain.root->SetActive(false);
    // Drops the root's deactivation event, so the empty log below speaks for the child's call
    // alone.
    ClearEvents();
    chain.child->SetActive(true);
    EXPECT_TRUE(chain.child->IsSelfActive());
    EXPECT_FALSE(chain.child->IsActive());
    EXPECT_TRUE(Events().empty());
}

TEST_F(GameObjectTest, ANestedPassOnTheSameGameObjectIsRefused)
{
    Chain chain;
    // The hook runs inside the child's own deactivation pass, when the grandchild has already been
    // told. The nested call is logged and refused, and the outer pass finishes as if it had not
    // been made.
    chain.childRecorder->onDeactivate = [&](RecordingComponent&) { chain.child->SetActive(true); };
    LogCapture log;
    chain.child->SetActive(false);
    EXPECT_EQ(1, log.Count("GameObject is already being activated or deactivated."));
    EXPECT_EQ((Strings{"grandChild Deactivate 0", "child Deactivate 0"}), Events());
    EXPECT_FALSE(chain.child->IsActive());
    EXPECT_EQ(0, chain.child->GetActivationState());
    // Without the hook, deleting the chain cannot start another nested call.
    chain.childRecorder->onDeactivate = nullptr;
}

TEST_F(GameObjectTest, SetActiveRecursivelySetsEveryFlagAndWakesOnlyWhatBecameActive)
{
    GameObject* parent = MakeGameObject("parent", nullptr, false);
    GameObject* child = MakeGameObject("child", parent, false);
    GameObject* grandChild = MakeGameObject("grandChild", child, false);
    AddRecorder(child, "child");
    AddRecorder(grandChild, "grandChild");
    ClearEvents();

    // Both flags are set at once, but the parent is still off, so nothing wakes until the parent
    // is activated.
    child->SetActiveRecursively(true);
    EXPECT_TRUE(child->IsSelfActive());
    EXPECT_TRUE(grandChild->IsSelfActive());
    EXPECT_TRUE(Events().empty());

    parent->SetActive(true);
    EXPECT_EQ((Strings{"grandChild Awake 8", "child Awake 8"}), Events());

    ClearEvents();
    parent->SetActiveRecursively(false);
    // Unlike SetActive(false) on a parent, the recursive call clears the descendants' own flags
    // too.
    EXPECT_FALSE(grandChild->IsSelfActive());
    EXPECT_EQ((Strings{"grandChild Deactivate 0", "child Deactivate 0"}), Events());
    DeleteGameObjectSubtree(parent);
}

TEST_F(GameObjectTest, ReparentingUnderAnInactiveParentDeactivatesAKnownSubtree)
{
    GameObject* inactive = MakeGameObject("inactive", nullptr, false);
    GameObject* moved = MakeGameObject("moved");
    GameObject* movedChild = MakeGameObject("movedChild", moved);
    AddRecorder(moved, "moved");
    AddRecorder(movedChild, "movedChild");
    ClearEvents();

    ASSERT_TRUE(moved->GetTransformPtr()->SetParent(inactive->GetTransformPtr()));
    EXPECT_FALSE(moved->IsActive());
    EXPECT_FALSE(movedChild->IsActive());
    // Counting checks that each event happens exactly once without fixing the order or excluding
    // other events.
    EXPECT_EQ(1, std::count(Events().begin(), Events().end(), "movedChild Deactivate 0"));
    EXPECT_EQ(1, std::count(Events().begin(), Events().end(), "moved Deactivate 0"));

    // Moving back under no parent wakes both again.
    ClearEvents();
    ASSERT_TRUE(moved->GetTransformPtr()->SetParent(nullptr));
    EXPECT_TRUE(movedChild->IsActive());
    EXPECT_EQ(1, std::count(Events().begin(), Events().end(), "movedChild Awake 8"));

    // A GameObject whose state was never asked for is left alone until the next query.
    GameObject* unknown = NewTestObject<GameObject>();
    // Sets the flag directly, without a pass, so the cached state stays at 255, the value for not
    // yet known. SetParent leaves it so, and IsActive then works out false from the inactive
    // parent.
    unknown->SetSelfActiveInternal(true);
    unknown->AppendComponentEntry(NewTransform());
    EXPECT_EQ(255, unknown->GetActiveCacheInternal());
    unknown->GetTransformPtr()->SetParent(inactive->GetTransformPtr());
    EXPECT_EQ(255, unknown->GetActiveCacheInternal());
    EXPECT_FALSE(unknown->IsActive());
    // This also deletes the unknown GameObject, now a child of the inactive one; the moved one was
    // detached above and needs its own call.
    DeleteGameObjectSubtree(inactive);
    DeleteGameObjectSubtree(moved);
}

TEST_F(GameObjectTest, ActivationRefusesGameObjectsBeingDestroyed)
{
    GameObject* gameObject = MakeGameObject("doomed", nullptr, false);
    AddRecorder(gameObject, "doomed");
    gameObject->WillDestroyGameObject();
    ClearEvents();
    {
        LogCapture log;
        gameObject->SetActive(true);
        gameObject->Activate();
        // One message comes from SetActive and one from Activate. The refused SetActive leaves the
        // own flag off as well.
        EXPECT_EQ(2, log.Count("GameObjects can not be made active when they are being destroyed."));
    }
    EXPECT_FALSE(gameObject->IsSelfActive());
    EXPECT_TRUE(Events().empty());
    // A deactivation pass keeps the destruction mark.
    gameObject->SetActiveRecursively(false);
    EXPECT_TRUE(gameObject->IsDestroying());
    DeleteGameObjectSubtree(gameObject);
}

TEST_F(GameObjectTest, AwakeAfterLoadingForgetsTheCachedState)
{
    GameObject* gameObject = MakeGameObject("loaded");
    ASSERT_TRUE(IsListed(gameObject));
    // Changes the flag behind the cache: the cached state still says 1 and the GameObject stays
    // listed until something recomputes it.
    gameObject->SetSelfActiveInternal(false);
    // Other awake modes keep the cached state and the list membership it implies.
    gameObject->Awake(kAwakeDefault);
    EXPECT_EQ(1, gameObject->GetActiveCacheInternal());
    EXPECT_TRUE(IsListed(gameObject));
    // Awaking from a load works the state out again from the flag, giving 0 and taking the
    // GameObject off its list.
    gameObject->Awake(kAwakeFromLoad);
    EXPECT_EQ(0, gameObject->GetActiveCacheInternal());
    EXPECT_FALSE(IsListed(gameObject));
    DeleteGameObjectSubtree(gameObject);
}

namespace
{
// Every Transform's Awake asks for the integrating scene; nothing joins a scene.
Scene* RecordTransformAwake()
{
    Events().push_back("Transform Awake");
    return nullptr;
}
// The third entry is the one that logs; the others do nothing or return null, so no Transform ends
// up in a scene.
const SceneRootListAccess kRecordingSceneAccess = {
    [](Scene&, Transform&) {}, [](Transform&) {}, RecordTransformAwake, []() -> Scene* { return nullptr; }};
}

TEST_F(GameObjectTest, AnActivationPassWakesGroupByGroupInClassOrder)
{
    GameObject* root = MakeGameObject("root", nullptr, false);
    GameObject* child = MakeGameObject("child", root);
    AddRecorder(root, "root");
    AddRecorder(child, "child");
    // The access table is global, so the previous one is put back right after the pass, before the
    // expectations and the deletion.
    const SceneRootListAccess* previous = GetSceneRootListAccess();
    SetSceneRootListAccess(&kRecordingSceneAccess);
    ClearEvents();
    // Queued child first, root second; the Transforms' group comes before the other
    // components' whatever GameObject they belong to.
    root->SetActive(true);
    SetSceneRootListAccess(previous);
    // Waking one GameObject at a time would give Transform, child, Transform, root; both Transform
    // events coming first shows the grouping, and child before root shows the queue order within a
    // group.
    EXPECT_EQ((Strings{"Transform Awake", "Transform Awake", "child Awake 8", "root Awake 8"}), Events());
    DeleteGameObjectSubtree(root);
}
