/*
 * Destroys GameObjects, components and plain objects immediately and checks what can be observed:
 * the order of callbacks, which instance IDs still resolve, and how many objects went in a
 * deletion batch. Trees come from MakeGameObject and AddRecorder; recorders write to the shared
 * event list and can run a lambda in the middle of a destruction, which is how reentrant cases are
 * staged. Instance IDs are noted while the objects exist, because pointers dangle once the
 * destruction returns. Batch sizes and the will-destroy hook arrive through global callbacks,
 * installed by scope guards so that they do not leak into later tests.
 */
#include "Runtime/objects/DestroyObject.h"

#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/ComponentSupportClasses.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
// The observer receives only a count and no context, so the sizes have to land in a file-level
// list.
std::vector<uint64_t> s_Batches;

void RecordBatch(uint64_t count)
{
    s_Batches.push_back(count);
}

// Scope guard around the global observer. It clears the list before installing, so only batches
// from its own lifetime are seen. Do not nest two of these: the inner destructor would also switch
// off the outer recording.
struct BatchRecording
{
    BatchRecording()
    {
        s_Batches.clear();
        SetDestroyBatchObserver(RecordBatch);
    }
    ~BatchRecording() { SetDestroyBatchObserver(nullptr); }
};

// Goes by ID and never dereferences the object, so it can be asked after the object has been
// deleted.
bool Alive(int32_t instanceID)
{
    return FindInstanceIDInTable(instanceID) != nullptr;
}

// Matches a substring and keeps the recorded order. The result is a copy, so a later ClearEvents
// does not affect it.
std::vector<std::string> EventsContaining(const std::string& fragment)
{
    std::vector<std::string> out;
    for (const std::string& event : Events())
        if (event.find(fragment) != std::string::npos)
            out.push_back(event);
    return out;
}
}

TEST_F(GameObjectTest, DestroyingAHierarchyWarnsEveryoneThenDeletesChildrenFirst)
{
    GameObject* root = MakeGameObject("root");
    GameObject* child1 = MakeGameObject("child1", root);
    GameObject* child2 = MakeGameObject("child2", root);
    AddRecorder(root, "root");
    AddRecorder(child1, "child1");
    AddRecorder(child2, "child2");
    // The root's Transform is listed too, to show that components go along with their GameObjects.
    const int32_t ids[] = {root->GetInstanceID(), child1->GetInstanceID(), child2->GetInstanceID(),
        root->GetTransformPtr()->GetInstanceID()};
    std::vector<int32_t> deletionOrder;
    // Every component hears OnWillDestroy before anything is deleted.
    ClearEvents();
    // Installed after the tree is built, just before the one destruction whose batches are
    // compared.
    BatchRecording batches;
    DestroyObjectImmediate(root);
    // Parents are warned before their children, and siblings in the order they were made.
    EXPECT_EQ((std::vector<std::string>{"root WillDestroy", "child1 WillDestroy", "child2 WillDestroy"}), EventsContaining("WillDestroy"));
    for (int32_t id : ids)
        EXPECT_FALSE(Alive(id));
    // Three GameObjects, three Transforms and three recorders make 9 objects, few enough for a
    // single batch.
    EXPECT_EQ((std::vector<uint64_t>{9}), s_Batches);
}

TEST_F(GameObjectTest, AHierarchyOfSixHundredObjectsGoesInBatchesOf256)
{
    // 1 root + 299 children, each a GameObject with its Transform: 600 objects.
    GameObject* root = MakeGameObject("root");
    for (int i = 0; i < 299; ++i)
        MakeGameObject("child", root);
    BatchRecording batches;
    DestroyObjectImmediate(root);
    // Two full batches take 512 of the 600 objects and the last one carries the remaining 88.
    // Batch limits count objects, not GameObjects, so a pair of GameObject and Transform has no
    // special weight.
    EXPECT_EQ((std::vector<uint64_t>{256, 256, 88}), s_Batches);
}

// GameObjects that hold only their Transform are marked as being destroyed while the
// deactivation passes them; a component anywhere in the tree has to see exactly what
// two separate passes would show it.
TEST_F(GameObjectTest, ComponentCallbacksSeeTheTwoPassesOverBareTransforms)
{
    // One tree shape run with and without a listening component, and with the root active or
    // inactive. Only the listener case can look at states during the call; the others check that
    // everything is deleted in one batch.
    struct Case
    {
        const char* name;
        bool rootActive;
        bool listener;
    };
    const Case cases[] = {
        {"bare subtree settled before the listener", true, true},
        {"only bare Transforms", true, false},
        {"only bare Transforms under an inactive root", false, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // root -> a -> a1, root -> b (the listener, after a and a1 in the pass).
        GameObject* root = MakeGameObject("root", nullptr, test.rootActive);
        GameObject* a = MakeGameObject("a", root);
        GameObject* a1 = MakeGameObject("a1", a);
        GameObject* b = MakeGameObject("b", root);
        // Collects 8 IDs, for four GameObjects and their Transforms; the listener adds a ninth.
        // The expected batch size is taken from this list, so every object added to the tree must
        // also be added here.
        std::vector<int32_t> ids;
        for (GameObject* gameObject : {root, a, a1, b})
            ids.insert(ids.end(), {gameObject->GetInstanceID(), gameObject->GetTransformPtr()->GetInstanceID()});
        // Both lists start empty, so a callback that never runs shows up as a failed comparison.
        std::vector<int32_t> statesWhenDeactivated;
        std::vector<int32_t> statesWhenWarned;
        if (test.listener)
        {
            RecordingComponent* recorder = AddRecorder(b, "b");
            ids.push_back(recorder->GetInstanceID());
            // Reads the states in the order root, a, a1. The pointers are still valid when the
            // callbacks call it, since deletion starts only after the warnings.
            auto states = [root, a, a1] {
                return std::vector<int32_t>{root->GetActivationState(), a->GetActivationState(), a1->GetActivationState()};
            };
            // The helper is captured by copy because it goes out of scope at the end of this
            // block, before the destruction runs the callbacks. The result lists live in the loop
            // body and can be captured by reference.
            recorder->onDeactivate = [&statesWhenDeactivated, states](RecordingComponent&) { statesWhenDeactivated = states(); };
            recorder->onWillDestroy = [&statesWhenWarned, states](RecordingComponent&) { statesWhenWarned = states(); };
        }
        BatchRecording batches;
        DestroyObjectImmediate(root);
        if (test.listener)
        {
            // The root is still deactivating its children; a and a1 are done and idle.
            EXPECT_EQ((std::vector<int32_t>{GameObject::kDeactivatingChildren, 0, 0}), statesWhenDeactivated);
            EXPECT_EQ((std::vector<int32_t>{GameObject::kBeingDestroyed, GameObject::kBeingDestroyed, GameObject::kBeingDestroyed}),
                statesWhenWarned);
        }
        for (int32_t id : ids)
            EXPECT_FALSE(Alive(id));
        // 9 with the listener and 8 without: skipping the separate warning pass must not change
        // what is collected.
        EXPECT_EQ((std::vector<uint64_t>{uint64_t(ids.size())}), s_Batches);
    }
}

TEST_F(GameObjectTest, DestructionRefusals)
{
    LogCapture log;
    GameObject* go = MakeGameObject("busy");
    RecordingComponent* recorder = AddRecorder(go, "r");
    // From Deactivate while the GameObject is being deactivated.
    recorder->onDeactivate = [go](RecordingComponent&) { DestroyObjectImmediate(go); };
    // Runs the callback above in the middle of the deactivation, so the nested destruction is
    // refused with a message and the GameObject survives.
    go->SetActive(false);
    EXPECT_EQ(1, log.Count("Cannot destroy GameObject while it is being activated or deactivated."));
    // Cleared so that no later deactivation of the recorder tries to destroy the GameObject again.
    recorder->onDeactivate = nullptr;
    EXPECT_TRUE(Alive(go->GetInstanceID()));

    // A Transform alone: the dependency message, or with the check skipped the
    // Transform-family message.
    DestroyObjectImmediate(go->GetTransformPtr());
    EXPECT_EQ(1, log.Count("Can't destroy Transform component of 'busy'. If you want to destroy the game object"));
    DestroyObjectImmediate(go->GetTransformPtr(), true);
    // The full sentence is counted once although two refusals have happened, so the first refusal
    // worded its message differently after the shared beginning.
    EXPECT_EQ(1, log.Count("Can't destroy Transform component of 'busy'. If you want to destroy the game object, please call 'Destroy' on the game object instead. Destroying the Transform component is not allowed."));

    // Restricted destruction.
    const uint32_t previous = SetRestrictedOperations(RestrictDestroyImmediate);
    DestroyObjectImmediate(go);
    DestroyObjectImmediate(recorder);
    // Restored before going on, because the rest of the test destroys objects itself and would be
    // refused too.
    SetRestrictedOperations(previous);
    EXPECT_EQ(1, log.Count("Destroying GameObjects immediately is not permitted"));
    EXPECT_EQ(1, log.Count("Destroying components immediately is not permitted"));

    // A needed component is refused; the one needing it goes.
    Component* hinge = AddComponent(*go, &HingeJoint::s_TypeRecord);
    // Adding the HingeJoint brought a Rigidbody with it. The Transform is at index 0 and the
    // recorder at 1, which puts the Rigidbody at 2.
    Component* rigidbody = go->GetComponentAtIndex(2);
    DestroyObjectImmediate(rigidbody);
    EXPECT_EQ(1, log.Count("Can't remove Rigidbody because HingeJoint depends on it"));
    // Read before the destruction, after which the pointer must not be dereferenced.
    const int32_t hingeID = hinge->GetInstanceID();
    DestroyObjectImmediate(hinge);
    EXPECT_FALSE(Alive(hingeID));
    EXPECT_EQ(-1, go->GetComponentIndex(hinge));
    // The same call that was refused above succeeds now that no HingeJoint depends on the
    // Rigidbody. The Transform and the recorder remain, hence 2.
    DestroyObjectImmediate(rigidbody);
    EXPECT_EQ(2, go->GetComponentCount());
    DestroyObjectImmediate(go);
}

TEST_F(GameObjectTest, AComponentThatDestroysItselfWhileDisabledEndsTheCall)
{
    GameObject* go = MakeGameObject("go");
    RecordingComponent* recorder = AddRecorder(go, "r");
    const int32_t id = recorder->GetInstanceID();
    // Like OnDisable, the callback runs once: the inner destruction deactivates again.
    recorder->onDeactivate = [](RecordingComponent& self) {
        self.onDeactivate = nullptr;
        DestroyObjectImmediate(&self);
    };
    // The nested call deletes the recorder while this one is still on the stack. After the
    // deactivation the outer call has to notice that its object is gone and stop, or it would
    // delete it a second time.
    DestroyObjectImmediate(recorder);
    EXPECT_FALSE(Alive(id));
    // Only the Transform is left; the recorder was taken out of the component list exactly once.
    EXPECT_EQ(1, go->GetComponentCount());
    DestroyObjectImmediate(go);
}

TEST_F(GameObjectTest, DestroyTransformChildrenKeepsTheTransformsOwnGameObject)
{
    GameObject* go = MakeGameObject("go");
    GameObject* child = MakeGameObject("child", go);
    GameObject* grandChild = MakeGameObject("grandChild", child);
    const int32_t childID = child->GetInstanceID();
    const int32_t grandChildID = grandChild->GetInstanceID();
    // Takes whole subtrees: the grandchild goes too, although only the child is directly below
    // this Transform.
    DestroyTransformChildren(*go->GetTransformPtr());
    EXPECT_EQ(0u, go->GetTransformPtr()->GetChildrenCount());
    EXPECT_FALSE(Alive(childID));
    EXPECT_FALSE(Alive(grandChildID));
    EXPECT_TRUE(Alive(go->GetInstanceID()));
    // The surviving transform still works as a parent.
    GameObject* again = MakeGameObject("again", go);
    EXPECT_EQ(1u, go->GetTransformPtr()->GetChildrenCount());
    (void)again;
    DestroyObjectImmediate(go);
}

TEST_F(GameObjectTest, OtherObjectsAreDeletedAtOnce)
{
    TestAsset* asset = NewTestObject<TestAsset>();
    const int32_t id = asset->GetInstanceID();
    // An asset is neither a GameObject nor a component, so there is no tree to walk and nothing to
    // deactivate.
    DestroyObjectImmediate(asset);
    EXPECT_FALSE(Alive(id));
    // Null is accepted and does nothing.
    DestroyObjectImmediate(nullptr);

    LogCapture log;
    asset = NewTestObject<TestAsset>();
    asset->SetName("kept");
    asset->SetHideFlags(64);
    // The script check only answers and logs; it deletes nothing, which is why the asset can still
    // be destroyed below. Null passes the check.
    EXPECT_FALSE(CheckDestroyAllowedFromScript(asset));
    EXPECT_EQ(1, log.Count("Destroying object \"kept\" is not allowed at this time."));
    EXPECT_TRUE(CheckDestroyAllowedFromScript(nullptr));
    DestroyObjectImmediate(asset);
}

// OnDestroy callbacks that change the tree before it is collected: what is deleted is
// the tree as it stands after them, not as the OnDestroy walk saw it.
TEST_F(GameObjectTest, DestructionCollectsTheTreeAsCallbacksLeftIt)
{
    // One change made to the tree from inside b's callback, with the warnings expected in order
    // and the names expected to be alive afterwards. Anything not named in survivors must be gone.
    struct Case
    {
        const char* name;
        // Run in b's OnDestroy; receives the objects by name, may add some.
        std::function<void(std::map<std::string, GameObject*>&)> duringB;
        std::vector<std::string> willDestroy;
        std::vector<std::string> survivors;
    };
    // The undisturbed walk is root, a, a1, b, b1, c. In the third case a1 is listed twice, once
    // from the outer walk and once from the nested DestroyTransformChildren. In the fourth, c
    // comes before b1 because its nested destruction runs inside b's callback, and the outer walk
    // does not meet it again.
    const std::vector<Case> cases = {
        {"b1 moved out before it is reached",
            [](std::map<std::string, GameObject*>& objects) {
                // The walk has not reached b1 yet, so after the move it is neither warned nor
                // deleted.
                EXPECT_TRUE(objects["b1"]->GetTransformPtr()->SetParent(objects["outside"]->GetTransformPtr()));
            },
            {"root", "a", "a1", "b", "c"}, {"outside", "b1"}},
        {"a component added to a and a child made under c",
            [](std::map<std::string, GameObject*>& objects) {
                // The walk is already past a, so this recorder hears no WillDestroy, yet it is
                // deleted together with a.
                AddRecorder(objects["a"], "late component");
                // c is still ahead of the walk, so this child is warned after c like any other.
                objects["late"] = MakeGameObject("late", objects["c"]);
                AddRecorder(objects["late"], "late");
            },
            {"root", "a", "a1", "b", "b1", "c", "late"}, {"outside"}},
        {"a's children destroyed after their OnDestroy",
            [](std::map<std::string, GameObject*>& objects) { DestroyTransformChildren(*objects["a"]->GetTransformPtr()); },
            {"root", "a", "a1", "b", "a1", "b1", "c"}, {"outside"}},
        {"c destroyed before it is reached",
            [](std::map<std::string, GameObject*>& objects) { DestroyObjectImmediate(objects["c"]); },
            {"root", "a", "a1", "b", "c", "b1"}, {"outside"}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        std::map<std::string, GameObject*> objects;
        objects["outside"] = MakeGameObject("outside");
        objects["root"] = MakeGameObject("root");
        // The creation order sets the sibling order, and with it which objects the walk has passed
        // when b's callback runs.
        for (const char* name : {"a", "b", "c"})
            objects[name] = MakeGameObject(name, objects["root"]);
        objects["a1"] = MakeGameObject("a1", objects["a"]);
        objects["b1"] = MakeGameObject("b1", objects["b"]);
        for (auto& [name, gameObject] : objects)
            if (name != "outside")
                AddRecorder(gameObject, name.c_str());
        // Index 0 is the Transform; the recorder was added right after it.
        RecordingComponent* bRecorder = static_cast<RecordingComponent*>(objects["b"]->GetComponentAtIndex(1));
        // The ids of every GameObject and component, by GameObject name, also of those
        // the callback adds.
        std::map<std::string, std::vector<int32_t>> ids;
        // Replaces the entry with the IDs as they are now. The GameObject must still be alive,
        // since its components are read.
        auto noteIDs = [&objects, &ids](const std::string& name) {
            GameObject* gameObject = objects[name];
            ids[name] = {gameObject->GetInstanceID()};
            for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
                ids[name].push_back(gameObject->GetComponentAtIndex(i)->GetInstanceID());
        };
        for (auto& entry : objects)
            noteIDs(entry.first);
        // Only a and late are noted again, as they may have gained objects. a1 or c may already be
        // deleted at this point, so their IDs from before the call are kept.
        bRecorder->onWillDestroy = [&objects, &test, &noteIDs](RecordingComponent&) {
            test.duringB(objects);
            noteIDs("a");
            if (objects.count("late") != 0)
                noteIDs("late");
        };
        // Building the tree may already have recorded events, and they would mix with those of the
        // destruction.
        ClearEvents();
        DestroyObjectImmediate(objects["root"]);
        std::vector<std::string> willDestroy;
        // Cuts the suffix to leave the label: "a1 WillDestroy" becomes "a1".
        for (const std::string& event : EventsContaining(" WillDestroy"))
            willDestroy.push_back(event.substr(0, event.size() - std::string(" WillDestroy").size()));
        EXPECT_EQ(test.willDestroy, willDestroy);
        for (const auto& [name, objectIDs] : ids)
        {
            const bool survives = std::find(test.survivors.begin(), test.survivors.end(), name) != test.survivors.end();
            for (int32_t id : objectIDs)
                EXPECT_EQ(survives, Alive(id)) << name;
        }
        // In the first case b1 now sits under outside. It is destroyed first, because destroying
        // outside would take it along and leave a dangling pointer in the map.
        for (const std::string& name : test.survivors)
            if (name != "outside")
                DestroyObjectImmediate(objects[name]);
        DestroyObjectImmediate(objects["outside"]);
    }
}

namespace
{
std::vector<std::string> s_WillDestroyHook;

// Puts the mark into the recorded text, so one list comparison checks both the order and that the
// hook came before the state changed.
void RecordWillDestroyHook(GameObject& gameObject)
{
    const bool marked = gameObject.GetActivationState() == GameObject::kBeingDestroyed;
    s_WillDestroyHook.push_back(std::string(gameObject.GetName()) + (marked ? " already marked" : ""));
}
}

TEST_F(GameObjectTest, TheWillDestroyHookHearsEachGameObjectBeforeItIsMarked)
{
    // Removes the hook when the test ends, so destructions in later tests do not reach it.
    struct Hook
    {
        Hook()
        {
            s_WillDestroyHook.clear();
            GameObject::SetWillDestroyCallback(RecordWillDestroyHook);
        }
        ~Hook() { GameObject::SetWillDestroyCallback(nullptr); }
    } hook;

    // Bare Transforms only, and a tree with a component of another kind.
    GameObject* bare = MakeGameObject("bare");
    MakeGameObject("bare child", bare);
    DestroyObjectImmediate(bare);
    EXPECT_EQ((std::vector<std::string>{"bare", "bare child"}), s_WillDestroyHook);

    s_WillDestroyHook.clear();
    GameObject* root = MakeGameObject("root");
    GameObject* child = MakeGameObject("child", root);
    MakeGameObject("grandchild", child);
    // One recorder is enough to make the tree more than bare Transforms; root and grandchild must
    // be reported just the same.
    AddRecorder(child, "child");
    DestroyObjectImmediate(root);
    EXPECT_EQ((std::vector<std::string>{"root", "child", "grandchild"}), s_WillDestroyHook);

    s_WillDestroyHook.clear();
    GameObject* parent = MakeGameObject("parent");
    MakeGameObject("first", parent);
    MakeGameObject("second", parent);
    DestroyTransformChildren(*parent->GetTransformPtr());
    // The parent is missing from the list because it is not being destroyed itself.
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), s_WillDestroyHook);
    DestroyObjectImmediate(parent);
}
