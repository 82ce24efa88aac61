/*
 * Tests two registries that tell systems about transform changes: one gathers changed transforms
 * until a system collects them, the other calls a system back before the editing call returns.
 * Both are reached through global accessors, so a registration outlives its test unless undone;
 * the scoped helpers undo theirs in the destructor. The collecting tests build a tree, register
 * systems, mark transforms as watched, collect once to drop what is already pending, then make a
 * change and compare sets. The last test stands apart and checks, on a hand-written list, how
 * collected entries are split into job ranges.
 */
#include "Runtime/objects/TransformChangeDispatch.h"

#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/threads/JobRanges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

namespace
{
TransformChangeDispatch& Dispatch()
{
    return *GetTransformChangeDispatch();
}

TransformHierarchyChangeDispatch& HierarchyDispatch()
{
    return *GetTransformHierarchyChangeDispatch();
}

// A system for the scope of one test, interested in every transform given.
class ScopedSystem
{
public:
    // Needs a free index: Bit() shifts by it, so a refused registration, which returns a negative
    // index, can't be used with this class.
    ScopedSystem(const char* name, uint32_t flags) : m_Index(Dispatch().RegisterSystem(name, flags)) {}
    // UnregisterSystem takes the index by reference and sets it to -1, which is why m_Index isn't
    // const.
    ~ScopedSystem() { Dispatch().UnregisterSystem(m_Index); }
    int32_t Index() const { return m_Index; }
    uint64_t Bit() const { return uint64_t(1) << m_Index; }
    // Interest is stored by hierarchy and index within it, so call this once the transforms are in
    // their tree.
    void Watch(const std::vector<Transform*>& transforms) const
    {
        for (Transform* t : transforms)
            Dispatch().SetSystemInterested(*t->GetHierarchy(), t->GetHierarchyIndex(), m_Index, true);
    }

private:
    int32_t m_Index;
};

// Collecting consumes: a second call with no change in between returns an empty set. Tests
// therefore also call this just to discard pending changes. The order of the report is lost in the
// set, so no test here depends on it.
std::set<Transform*> Collect(int32_t system)
{
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    const int32_t count = Dispatch().GetAndClearChangedTransforms(system, changed);
    EXPECT_EQ(size_t(count), changed.size());
    std::set<Transform*> out;
    for (const TransformAccess& access : changed)
        out.insert(access.hierarchy->transforms[access.index]);
    // The set swallows duplicates, so equal sizes show that no transform was reported twice.
    EXPECT_EQ(changed.size(), out.size());
    return out;
}

// The result includes the given transform itself; callers erase it when they want descendants
// only.
std::set<Transform*> SubtreeSet(Transform* transform)
{
    const std::vector<Transform*> subtree = CollectSubtree(transform);
    return std::set<Transform*>(subtree.begin(), subtree.end());
}

// root { a { b { c } }, d }
struct Tree
{
    Transform* root;
    Transform* a;
    Transform* b;
    Transform* c;
    Transform* d;
    std::vector<Transform*> all;
};

// The caller owns the tree and frees it through the root. A node moved to another tree goes with
// that tree instead.
Tree MakeTree()
{
    Tree t;
    t.root = NewTransform();
    t.a = NewChild(t.root);
    t.b = NewChild(t.a);
    t.c = NewChild(t.b);
    t.d = NewChild(t.root);
    t.all = {t.root, t.a, t.b, t.c, t.d};
    return t;
}
}

TEST(TransformChangeDispatch, The65thSystemIsRefusedAndFreedIndicesAreReused)
{
    LogCapture log;
    std::vector<int32_t> taken;
    // Takes whatever indices are still free, so the test doesn't depend on how many systems were
    // registered before it.
    for (;;)
    {
        const int32_t index = Dispatch().RegisterSystem("test system", TransformChangeDispatch::kPosition);
        if (index < 0)
            break;
        taken.push_back(index);
    }
    // One bit stands for each system, so all 64 bits set means that no index is left.
    EXPECT_EQ(uint64_t(~0ull), Dispatch().registeredSystems);
    EXPECT_EQ(1, log.Count("Only up to 64 systems are supported in TransformChangeDispatch"));
    ASSERT_GT(taken.size(), 6u);
    // A copy, because unregistering overwrites its argument with -1. taken[5] keeps the number,
    // which "again" then receives, so the loop over taken releases that system too.
    int32_t fifth = taken[5];
    const int32_t freed = fifth;
    Dispatch().UnregisterSystem(fifth);
    EXPECT_EQ(-1, fifth);
    EXPECT_EQ(freed, Dispatch().RegisterSystem("again", TransformChangeDispatch::kRotation));
    for (int32_t index : taken)
        Dispatch().UnregisterSystem(index);
    // Covers the value an earlier unregistration leaves behind: an index of -1 names no system.
    int32_t none = -1;
    Dispatch().UnregisterSystem(none);
    // "again" was registered for rotation under this index, so its bit would still show here if
    // unregistering left the flag masks alone.
    EXPECT_EQ(0u, Dispatch().GetMaskForFlags(TransformChangeDispatch::kRotation) & (uint64_t(1) << freed));
}

TEST(TransformChangeDispatch, CollectingReportsExactlyTheChangedTransformsAndTheirChildren)
{
    Tree tree = MakeTree();
    ScopedSystem pose("test pose", TransformChangeDispatch::kPosition | TransformChangeDispatch::kRotation | TransformChangeDispatch::kScale);
    ScopedSystem position("test position", TransformChangeDispatch::kPosition);
    pose.Watch(tree.all);
    position.Watch(tree.all);
    // Building the tree and starting to watch may leave changes pending. Both systems are emptied
    // so that the first case sees only its own change.
    Collect(pose.Index());
    Collect(position.Index());

    struct Case
    {
        const char* what;
        void (*change)(Tree&);
        // A pointer to member, so the table can name the transform without holding a pointer into
        // one particular tree.
        Transform* Tree::*moved;
        bool positionSeesTheMovedTransform;
    };
    // The cases run in order on the same tree and their changes add up, so each has to set a value
    // that differs from the current one.
    const Case cases[] = {
        {"position", [](Tree& t) { t.b->SetLocalPosition(Vector3f(1, 0, 0)); }, &Tree::b, true},
        {"rotation", [](Tree& t) { t.a->SetLocalRotation(AxisAngleToQuaternion(Vector3f::yAxis, 0.5f)); }, &Tree::a, false},
        {"scale", [](Tree& t) { t.d->SetLocalScale(Vector3f(2, 2, 2)); }, &Tree::d, false},
        {"world position", [](Tree& t) { t.c->SetPosition(Vector3f(3, 3, 3)); }, &Tree::c, true},
    };
    for (const Case& c : cases)
    {
        c.change(tree);
        Transform* moved = tree.*c.moved;
        std::set<Transform*> expected = SubtreeSet(moved);
        // Rotating a gives the pose system {a, b, c}: the children are reported although only
        // their parent was touched.
        EXPECT_EQ(expected, Collect(pose.Index())) << c.what;
        // A rotation or scale moves the descendants' positions, not the transform's own.
        if (!c.positionSeesTheMovedTransform)
            expected.erase(moved);
        // For the rotation of a this leaves {b, c}. For the scale of d, which has no children, it
        // leaves the empty set.
        EXPECT_EQ(expected, Collect(position.Index())) << c.what;
        // The position system's collection must not bring back bits that the pose system has
        // already taken.
        EXPECT_TRUE(Collect(pose.Index()).empty()) << c.what;
    }

    // An unchanged value flags nothing.
    tree.b->SetLocalPosition(tree.b->GetLocalPosition());
    EXPECT_FALSE(Dispatch().HasChanges(pose.Bit()));

    // Re-parenting flags the moved subtree for position, rotation and scale.
    ASSERT_TRUE(tree.b->SetParent(tree.d, Transform::kLocalPositionStays));
    // c is reported along with b, though its own parent is still b. The new parent d isn't, as its
    // own pose stays the same.
    EXPECT_EQ(SubtreeSet(tree.b), Collect(pose.Index()));
    DestroyTransformTree(tree.root);
}

TEST(TransformChangeDispatch, InterestDecidesWhoGetsBitsAndWithdrawingDropsThem)
{
    Tree tree = MakeTree();
    ScopedSystem system("test interest", TransformChangeDispatch::kPosition);
    // b lies between a and c and isn't watched. Moving a must pass over b without reporting it and
    // still reach c.
    system.Watch({tree.a, tree.c});
    tree.a->SetLocalPosition(Vector3f(0, 1, 0));
    EXPECT_EQ((std::set<Transform*>{tree.a, tree.c}), Collect(system.Index()));
    EXPECT_TRUE(Collect(system.Index()).empty());

    tree.root->SetLocalPosition(Vector3f(5, 0, 0));
    // c already has a pending change from the move of root. Withdrawing interest has to drop that
    // bit as well, so the collection below finds only a.
    Dispatch().SetSystemInterested(*tree.c->GetHierarchy(), tree.c->GetHierarchyIndex(), system.Index(), false);
    EXPECT_FALSE(Dispatch().IsSystemInterested(*tree.c->GetHierarchy(), tree.c->GetHierarchyIndex(), system.Index()));
    EXPECT_EQ(std::set<Transform*>{tree.a}, Collect(system.Index()));

    tree.root->SetLocalPosition(Vector3f(6, 0, 0));
    EXPECT_TRUE(Dispatch().HasChanges(system.Bit()));
    // HasChanges takes the changes it reports, so the second call returns false. It can't serve as
    // a peek before collecting.
    EXPECT_FALSE(Dispatch().HasChanges(system.Bit()));
    DestroyTransformTree(tree.root);
}

TEST(TransformChangeDispatch, SystemsCollectIndependently)
{
    Tree tree = MakeTree();
    ScopedSystem first("test first", TransformChangeDispatch::kPosition);
    ScopedSystem second("test second", TransformChangeDispatch::kPosition);
    first.Watch(tree.all);
    second.Watch(tree.all);
    Collect(first.Index());
    Collect(second.Index());
    tree.c->SetLocalPosition(Vector3f(1, 1, 1));
    EXPECT_EQ(std::set<Transform*>{tree.c}, Collect(first.Index()));
    TransformHierarchy& hierarchy = *tree.c->GetHierarchy();
    // The first system has collected, but the second still has a bit pending on c, so the
    // hierarchy must stay in the list of changed ones.
    EXPECT_GE(hierarchy.changeDispatchIndex, 0);

    dynamic_array<TransformAccess> transforms(kMemTempAlloc);
    dynamic_array<uint64_t> masks(kMemTempAlloc);
    tree.d->SetLocalPosition(Vector3f(2, 2, 2));
    // Two transforms come back: c, still pending for the second system only, and d, just changed
    // for both.
    EXPECT_EQ(2, Dispatch().GetAndClearChangedTransformsWithMasks(first.Bit() | second.Bit(), transforms, masks));
    for (size_t i = 0; i < transforms.size(); ++i)
    {
        Transform* t = transforms[i].hierarchy->transforms[transforms[i].index];
        // Each mask tells which of the requested systems the transform changed for: c carries the
        // second system's bit alone, since the first took its own earlier.
        EXPECT_EQ(t == tree.c ? second.Bit() : first.Bit() | second.Bit(), masks[i]);
    }
    DestroyTransformTree(tree.root);
}

TEST(TransformChangeDispatch, OnlyTheHasChangedBitDoesNotListAHierarchy)
{
    Transform* transform = NewTransform();
    TransformHierarchy& hierarchy = *transform->GetHierarchy();
    ScopedSystem other("test other", TransformChangeDispatch::kPosition);
    Collect(other.Index());
    // An index of -1 means that the hierarchy isn't in the changed list. The system is registered
    // but never watches this transform.
    EXPECT_EQ(-1, hierarchy.changeDispatchIndex);
    // Starts from a cleared flag, so that the true below can only come from the position change.
    transform->SetHasChanged(false);
    transform->SetLocalPosition(Vector3f(1, 2, 3));
    EXPECT_TRUE(transform->GetHasChanged());
    EXPECT_EQ(-1, hierarchy.changeDispatchIndex);
    Collect(other.Index());
    EXPECT_EQ(-1, hierarchy.changeDispatchIndex);
    // Collecting for a system leaves this flag alone; SetHasChanged(false) is what clears it.
    EXPECT_TRUE(transform->GetHasChanged());
    transform->SetHasChanged(false);
    EXPECT_FALSE(transform->GetHasChanged());
    DestroyTransformTree(transform);
}

TEST(TransformChangeDispatch, BatchesHoldAtMost32Transforms)
{
    Transform* root = NewTransform();
    std::vector<Transform*> all{root};
    for (int i = 0; i < 39; ++i)
        all.push_back(NewChild(root));
    ScopedSystem system("test batches", TransformChangeDispatch::kPosition);
    system.Watch(all);
    Collect(system.Index());
    root->SetLocalPosition(Vector3f(1, 0, 0));
    std::vector<uint32_t> batches;
    Dispatch().ScheduleChangedTransformJobs(
        system.Bit(),
        [](void* out, uint32_t, const TransformAccess*, const uint64_t*, uint32_t count) {
            static_cast<std::vector<uint32_t>*>(out)->push_back(count);
        },
        &batches, nullptr);
    // Moving root flags it and its 39 children, 40 transforms in one hierarchy, which are cut into
    // one full batch of 32 and a rest of 8.
    EXPECT_EQ((std::vector<uint32_t>{32, 8}), batches);
    DestroyTransformTree(root);
}

// Many hierarchies changed at once are collected by several jobs on the workers.
TEST(TransformChangeDispatch, CollectionOverManyHierarchiesRunsOnTheWorkers)
{
    ScopedSystem system("test many", TransformChangeDispatch::kPosition);
    std::vector<Transform*> roots;
    std::set<Transform*> expected;
    for (int i = 0; i < 300; ++i)
    {
        Transform* root = NewTransform();
        Transform* child = NewChild(root);
        system.Watch({root, child});
        roots.push_back(root);
    }
    Collect(system.Index());
    // Every second hierarchy changes: 150 roots, each with its child, so 300 of the 600 watched
    // transforms are expected. The untouched ones in between must not turn up.
    for (size_t i = 0; i < roots.size(); i += 2)
    {
        // The added 1 keeps the first root from being set to the origin, which could equal its
        // current position and then flag nothing.
        roots[i]->SetLocalPosition(Vector3f(float(i + 1), 0, 0));
        expected.insert(roots[i]);
        expected.insert(&roots[i]->GetChild(0));
    }
    for (int round = 0; round < 3; ++round)
    {
        EXPECT_EQ(expected, Collect(system.Index()));
        EXPECT_TRUE(Collect(system.Index()).empty());
        // y takes a new value in each round, 1, 2 and then 3, so every assignment is a real
        // change. The last round isn't collected, which leaves the hierarchies listed for the
        // check below.
        for (size_t i = 0; i < roots.size(); i += 2)
            roots[i]->SetLocalPosition(Vector3f(float(i), float(round + 1), 0));
    }
    // Each listed hierarchy stores its own place in the list, and the two must agree after entries
    // have been removed and added over several rounds.
    for (const TransformHierarchy* listed : Dispatch().changedHierarchies)
        EXPECT_EQ(listed, Dispatch().changedHierarchies[size_t(listed->changeDispatchIndex)]);
    for (Transform* root : roots)
        DestroyTransformTree(root);
}

TEST(TransformChangeDispatch, ClassRegisteredSystemsFollowTheClass)
{
    int32_t system = Dispatch().RegisterSystem("test class", &Transform::s_TypeRecord, TransformChangeDispatch::kPosition);
    Transform* watched = NewTransform();
    // Nothing called SetSystemInterested here: a transform created after the registration picks up
    // the interest from its class.
    EXPECT_TRUE(Dispatch().IsSystemInterested(*watched->GetHierarchy(), watched->GetHierarchyIndex(), system));
    // Saved because unregistering overwrites system with -1.
    const int32_t freed = system;
    Dispatch().UnregisterSystem(system);
    // Indices are reused, so a bit left in the class map would sign new transforms up for
    // whichever system gets this index next.
    EXPECT_EQ(0u, Dispatch().GetClassInterest(Transform::s_TypeRecord.runtimeTypeIndex) & (uint64_t(1) << freed));
    Transform* unwatched = NewTransform();
    EXPECT_FALSE(Dispatch().IsSystemInterested(*unwatched->GetHierarchy(), unwatched->GetHierarchyIndex(), freed));
    DestroyTransformTree(watched);
    DestroyTransformTree(unwatched);
}

namespace
{
// A stand-in GameObject: its components in array order.
struct FakeGameObject
{
    std::vector<Component*> components;
};

// Valid only for the pointers made by casting a FakeGameObject in the test below; a real
// GameObject would be misread.
const FakeGameObject& AsFake(const GameObject& gameObject)
{
    return reinterpret_cast<const FakeGameObject&>(gameObject);
}

void DeliverToTransform(Transform* transform, const MessageDescriptor& message, Component* component)
{
    MessageData data;
    data.SetObject(&Component::s_TypeRecord, component);
    const MessageDispatchTable& table = GetMessageHandler();
    // A failed ASSERT leaves only this helper, not the calling test, but it does keep the row from
    // being used for an unsupported message.
    ASSERT_TRUE(table.IsSupported(transform->GetCachedTypeIndex(), message.messageIndex));
    MessageDispatchTable::HandleMessage(*table.GetRow(transform->GetCachedTypeIndex()), transform, message.messageIndex, data);
}
}

TEST(TransformChangeDispatch, ClassInterestFollowsTheComponentsOfTheGameObject)
{
    // Handed over by address, so it is static and stays valid until the access is reset to null at
    // the end of the test.
    static const GameObjectComponentAccess s_Access = {
        [](const GameObject& gameObject) { return int32_t(AsFake(gameObject).components.size()); },
        [](const GameObject& gameObject, int32_t index) { return AsFake(gameObject).components[size_t(index)]; },
        nullptr,
    };
    SetGameObjectComponentAccess(&s_Access);
    // Registered for the component's class, yet the interest is expected on the transform that
    // shares its GameObject.
    int32_t system = Dispatch().RegisterSystem("test components", &TestComponent::s_TypeRecord, TransformChangeDispatch::kPosition);
    FakeGameObject gameObject;
    Transform* transform = NewTransform();
    TestComponent* component = NewTestObject<TestComponent>();
    transform->SetGameObjectInternal(reinterpret_cast<GameObject*>(&gameObject));
    component->SetGameObjectInternal(reinterpret_cast<GameObject*>(&gameObject));
    const auto interested = [&] { return Dispatch().IsSystemInterested(*transform->GetHierarchy(), transform->GetHierarchyIndex(), system); };
    EXPECT_FALSE(interested());

    // The array changes before the message goes out, so that a handler reading the components
    // through s_Access sees the new state. The same order is kept for the removal.
    gameObject.components = {transform, component};
    DeliverToTransform(transform, kOnDidAddComponent, component);
    EXPECT_TRUE(interested());
    transform->SetLocalPosition(Vector3f(1, 0, 0));
    EXPECT_EQ(std::set<Transform*>{transform}, Collect(system));

    gameObject.components = {transform};
    DeliverToTransform(transform, kOnDidRemoveComponent, component);
    EXPECT_FALSE(interested());
    gameObject.components = {transform, component};
    // No message this time: the array alone has changed, and recomputing has to find the component
    // in it.
    transform->RecomputeChangeInterest();
    EXPECT_TRUE(interested());

    SetGameObjectComponentAccess(nullptr);
    Dispatch().UnregisterSystem(system);
    DestroyTransformTree(transform);
    DeleteObject(component);
}

namespace
{
struct Report
{
    int system;
    std::vector<Transform*> transforms;
};
// The callbacks are plain functions that receive no context pointer, so they record here. Clear it
// before each step whose reports are compared.
std::vector<Report> s_Reports;

// A callback isn't told which system it runs for. The template argument gives each registration a
// function of its own that carries its number.
template<int System>
void RecordReport(const TransformAccess* transforms, uint32_t count)
{
    Report report{System, {}};
    // Turns the hierarchy and index pairs into pointers during the call, keeping their order,
    // which the tests compare as well.
    for (uint32_t i = 0; i < count; ++i)
        report.transforms.push_back(transforms[i].hierarchy->transforms[transforms[i].index]);
    s_Reports.push_back(report);
}

// A hierarchy change system for the scope of one test.
class ScopedHierarchySystem
{
public:
    ScopedHierarchySystem(uint32_t kinds, TransformHierarchyChangeDispatch::SystemCallback callback)
        : m_Index(HierarchyDispatch().RegisterSystem("test hierarchy system", kinds, callback))
    {
    }
    // Unregistering also ends the callbacks, so trees destroyed after this point add no reports
    // for this system.
    ~ScopedHierarchySystem() { HierarchyDispatch().UnregisterSystem(m_Index); }
    int32_t Index() const { return m_Index; }
    void Watch(const std::vector<Transform*>& transforms) const
    {
        for (Transform* t : transforms)
            HierarchyDispatch().SetSystemInterested(*t->GetHierarchy(), t->GetHierarchyIndex(), m_Index, true);
    }

private:
    int32_t m_Index;
};
}

TEST(HierarchyChangeDispatch, The32ndSystemIsRefused)
{
    LogCapture log;
    std::vector<int32_t> taken;
    for (;;)
    {
        const int32_t index = HierarchyDispatch().RegisterSystem("test", 0x04, RecordReport<0>);
        if (index < 0)
            break;
        taken.push_back(index);
    }
    // Indices count from 0, so 30 is the 31st and last one.
    EXPECT_EQ(30, taken.back());
    EXPECT_EQ(1, log.Count("TransformHierarchyChangeDispatch only supports up to 31 systems"));
    // The names belonging to a mask are joined with a bar.
    EXPECT_EQ("test|test", HierarchyDispatch().GetSystemNames((1u << taken[0]) | (1u << taken[1])));
    for (int32_t index : taken)
        HierarchyDispatch().UnregisterSystem(index);
}

TEST(HierarchyChangeDispatch, ParentChangesReachTheWatchingTransformsOfTheMovedSubtree)
{
    Tree tree = MakeTree();
    Tree other = MakeTree();
    ScopedHierarchySystem parent(TransformHierarchyChangeDispatch::kParentChanged, RecordReport<1>);
    ScopedHierarchySystem rebuilt(TransformHierarchyChangeDispatch::kStorageRebuilt, RecordReport<2>);
    parent.Watch({tree.b, tree.c, tree.d});
    rebuilt.Watch({tree.b, tree.c, tree.d});

    s_Reports.clear();
    ASSERT_TRUE(tree.b->SetParent(tree.d, Transform::kLocalPositionStays));
    // b moves within its own tree, so the storage isn't rebuilt and only the parent system is
    // called. It gets one report for the whole subtree; d is watched too but didn't move.
    ASSERT_EQ(1u, s_Reports.size());
    EXPECT_EQ(1, s_Reports[0].system);
    EXPECT_EQ((std::vector<Transform*>{tree.b, tree.c}), s_Reports[0].transforms);

    s_Reports.clear();
    ASSERT_TRUE(tree.b->SetParent(other.root, Transform::kLocalPositionStays));
    // Moving b into another tree changes its parent and also its storage, so both systems are
    // called, the parent system first.
    ASSERT_EQ(2u, s_Reports.size());
    EXPECT_EQ(1, s_Reports[0].system);
    EXPECT_EQ((std::vector<Transform*>{tree.b, tree.c}), s_Reports[0].transforms);
    EXPECT_EQ(2, s_Reports[1].system);
    EXPECT_EQ((std::vector<Transform*>{tree.b, tree.c}), s_Reports[1].transforms);
    // b and c now belong to the other tree and are freed with it.
    DestroyTransformTree(tree.root);
    DestroyTransformTree(other.root);
}

TEST(HierarchyChangeDispatch, ChildrenChangesReachTheOldParentAndItsAncestorsChildToRoot)
{
    Tree tree = MakeTree();
    ScopedHierarchySystem children(TransformHierarchyChangeDispatch::kChildrenChanged, RecordReport<3>);
    children.Watch({tree.root, tree.a, tree.b});
    s_Reports.clear();
    DestroyTransformTree(tree.c);
    ASSERT_EQ(1u, s_Reports.size());
    // The report climbs from the direct parent b to the root. Comparing vectors rather than sets
    // makes this order part of the test.
    EXPECT_EQ((std::vector<Transform*>{tree.b, tree.a, tree.root}), s_Reports[0].transforms);

    s_Reports.clear();
    HierarchyDispatch().NotifyTransform(*tree.d->GetHierarchy(), tree.d->GetHierarchyIndex(), TransformHierarchyChangeDispatch::kChildrenChanged);
    // Notifying d directly concerns d alone. It isn't watched, and root, which is, must not be
    // told in its place.
    EXPECT_TRUE(s_Reports.empty());
    DestroyTransformTree(tree.root);
}

TEST(HierarchyChangeDispatch, ClassRegisteredSystemsLeaveTheClassMapWhenUnregistered)
{
    int32_t system = HierarchyDispatch().RegisterSystem("test class", &Transform::s_TypeRecord, 0x04, RecordReport<4>);
    Transform* watched = NewTransform();
    EXPECT_TRUE(HierarchyDispatch().IsSystemInterested(*watched->GetHierarchy(), watched->GetHierarchyIndex(), system));
    const int32_t freed = system;
    HierarchyDispatch().UnregisterSystem(system);
    EXPECT_EQ(-1, system);
    // This registry has at most 31 systems, so its masks are 32 bits wide, unlike the 64-bit ones
    // of the other registry.
    EXPECT_EQ(0u, HierarchyDispatch().GetClassInterest(Transform::s_TypeRecord.runtimeTypeIndex) & (1u << freed));
    Transform* unwatched = NewTransform();
    EXPECT_FALSE(HierarchyDispatch().IsSystemInterested(*unwatched->GetHierarchy(), unwatched->GetHierarchyIndex(), freed));
    DestroyTransformTree(watched);
    DestroyTransformTree(unwatched);
}

// Runs of one hierarchy in a collected list, and job ranges that never split a run.
TEST(TransformChangeDispatch, JobRangesOfACollectedListKeepEachHierarchyInOneRange)
{
    // Only compared, never read.
    TransformHierarchy* a = reinterpret_cast<TransformHierarchy*>(uintptr_t(0x1000));
    TransformHierarchy* b = reinterpret_cast<TransformHierarchy*>(uintptr_t(0x2000));
    TransformHierarchy* h = reinterpret_cast<TransformHierarchy*>(uintptr_t(0x3000));
    // Two entries without hierarchy (entries 0-1), then runs a 2-4, b 5, h 6-9, a 10-11.
    const TransformAccess list[] = {{nullptr, 0}, {nullptr, 0}, {a, 0}, {a, 1}, {a, 2}, {b, 0}, {h, 0}, {h, 1}, {h, 2}, {h, 3}, {a, 5}, {a, 6}};
    const size_t count = sizeof(list) / sizeof(list[0]);
    // Returns the index just past the run that contains the given entry. Starting inside the run,
    // as with entry 3, gives the same end as starting at its first entry.
    EXPECT_EQ(5u, FindEndOfHierarchyRun(list, count, 2));
    EXPECT_EQ(5u, FindEndOfHierarchyRun(list, count, 3));
    EXPECT_EQ(6u, FindEndOfHierarchyRun(list, count, 5));
    // Hierarchy a appears twice, but its entries 10-11 are a separate run: only neighbouring
    // entries are joined.
    EXPECT_EQ(count, FindEndOfHierarchyRun(list, count, 10));
    // A start at the end of the list is allowed and returns the end, so a loop over the runs can
    // stop there.
    EXPECT_EQ(count, FindEndOfHierarchyRun(list, count, count));
    // The entries without hierarchy make a run of their own.
    EXPECT_EQ(5u, CountHierarchyRuns(list, count));
    EXPECT_EQ(0u, CountHierarchyRuns(list, 0));

    struct Case
    {
        size_t jobs;
        std::vector<std::pair<uint64_t, uint64_t>> ranges; // {start, count}
    };
    // 10 entries with a hierarchy, count / jobs a range, each range carried on to the end
    // of the run its last entry is in; the last allowed range takes the rest.
    const Case cases[] = {
        {1, {{2, 10}}},
        {2, {{2, 8}, {10, 2}}},
        {3, {{2, 3}, {5, 5}, {10, 2}}},
        {4, {{2, 3}, {5, 5}, {10, 2}}},
        {16, {{2, 3}, {5, 1}, {6, 4}, {10, 2}}},
    };
    // With 2 jobs a range aims at 10 / 2 = 5 entries: 2-6 ends inside the run of h and grows to
    // 2-9, leaving 10-11. With 4 jobs the aim is 2: 2-3 grows to 2-4, 5-6 grows to 5-9, then 10-11
    // remain. With 16 jobs the division gives 0, so a range takes at least one entry and the
    // result is one range for each run.
    for (const Case& c : cases)
    {
        // Sized for the largest job count in the table; the number of ranges made doesn't exceed
        // the number of jobs.
        JobRange ranges[16] = {};
        const size_t made = SplitHierarchyRunsIntoJobRanges(list, count, c.jobs, ranges);
        ASSERT_EQ(c.ranges.size(), made) << c.jobs;
        for (size_t i = 0; i < made; ++i)
        {
            EXPECT_EQ(c.ranges[i].first, ranges[i].startIndex) << c.jobs << " range " << i;
            EXPECT_EQ(c.ranges[i].second, ranges[i].count) << c.jobs << " range " << i;
            // Every range also carries the total number made, which can be lower than the number
            // of jobs asked for.
            EXPECT_EQ(made, ranges[i].rangeCount) << c.jobs << " range " << i;
        }
    }
    JobRange none[1] = {};
    // The first two entries have no hierarchy. CountHierarchyRuns counts them as a run, but the
    // split leaves them out, so nothing remains to hand to a job.
    EXPECT_EQ(0u, SplitHierarchyRunsIntoJobRanges(list, 2, 1, none));
}
