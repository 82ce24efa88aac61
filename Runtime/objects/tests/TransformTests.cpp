/*
 * Tests the behaviour of Transform in three groups: pose values and change flags, operations on
 * the tree, and loading, repair and serialization. Pose tests mostly use bare transforms and
 * compare results within a tolerance. Tree tests use full GameObjects with a recorder component,
 * whose shared log shows which messages were sent and in what order. Consistency tests fill
 * serialized fields and links by hand, then call CheckConsistency, Awake or a transfer. Many tests
 * are tables of cases run on one object, so a case often starts from the state the previous one
 * left.
 */
#include "Runtime/objects/Transform.h"

#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/objects/tests/TransformTestSupport.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
// A quarter turn in radians.
constexpr float kHalfPi = 1.5707963f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TransformChangeDispatch& ChangeDispatch()
{
    return *GetTransformChangeDispatch();
}

// A change system for one test, watching the given transforms.
class WatchingSystem
{
public:
    // The system exists exactly as long as this object: the constructor registers it and the
    // destructor unregisters its index. Keep one object per system and pass it by address, as the
    // tests do.
    WatchingSystem(const char* name, uint32_t flags) : m_Index(ChangeDispatch().RegisterSystem(name, flags)) {}
    ~WatchingSystem() { ChangeDispatch().UnregisterSystem(m_Index); }
    // The index doubles as the bit position in the 64-bit change masks.
    uint64_t Bit() const { return uint64_t(1) << m_Index; }
    void Watch(std::initializer_list<Transform*> transforms) const
    {
        // Interest is stored per slot of a hierarchy, so it is set for each transform separately;
        // watching a parent does not watch its children.
        for (Transform* t : transforms)
            ChangeDispatch().SetSystemInterested(*t->GetHierarchy(), t->GetHierarchyIndex(), m_Index, true);
    }
    bool IsFlagged(const Transform* t) const { return (t->GetHierarchy()->changeMasks[t->GetHierarchyIndex()] & Bit()) != 0; }
    void Clear(std::initializer_list<Transform*> transforms) const
    {
        // Change bits stay set until something clears them, so a test must call this before a
        // change whose flags it wants to see in isolation.
        for (Transform* t : transforms)
            t->GetHierarchy()->SetChangeBits(t->GetHierarchyIndex(), Bit(), false);
    }

private:
    int32_t m_Index;
};

// The tolerance is absolute and applies to each component. A NaN on either side fails the check.
void ExpectVector(const Vector3f& expected, const Vector3f& actual, float epsilon = 1e-5f)
{
    EXPECT_NEAR(expected.x, actual.x, epsilon);
    EXPECT_NEAR(expected.y, actual.y, epsilon);
    EXPECT_NEAR(expected.z, actual.z, epsilon);
}

void ExpectRotation(const Quaternionf& expected, const Quaternionf& actual, float epsilon = 1e-5f)
{
    // q and -q are the same rotation.
    const float sign = Dot(expected, actual) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(expected.x, sign * actual.x, epsilon);
    EXPECT_NEAR(expected.y, sign * actual.y, epsilon);
    EXPECT_NEAR(expected.z, sign * actual.z, epsilon);
    EXPECT_NEAR(expected.w, sign * actual.w, epsilon);
}

Quaternionf AboutY(float radians)
{
    return AxisAngleToQuaternion(Vector3f::yAxis, radians);
}

}

// Pose ------------------------------------------------------------------------------------

TEST(TransformPose, RotationsAreNormalisedOrBecomeTheIdentity)
{
    struct Case
    {
        Quaternionf stored;
        Quaternionf expected;
    };
    // Input that is too short to normalise becomes the identity; anything longer is divided by its
    // length. For example (0, 3, 0, 4) has length 5 and is stored as (0, 0.6, 0, 0.8), and a w of
    // 1e-10 still scales up to 1.
    const Case cases[] = {
        {Quaternionf(0, 0, 0, 0), Quaternionf::identity},
        {Quaternionf(0, 0, 0, 2), Quaternionf(0, 0, 0, 1)},
        {Quaternionf(0, 0, 0, 1e-16f), Quaternionf::identity}, // squared length 1e-32: too short
        {Quaternionf(0, 0, 0, 1e-10f), Quaternionf(0, 0, 0, 1)},
        {Quaternionf(0, 3, 0, 4), Quaternionf(0, 0.6f, 0, 0.8f)},
    };
    Transform* t = NewTransform();
    for (const Case& c : cases)
    {
        // Starts each case from a rotation that matches none of the expected ones, so a setter
        // that ignored the input would fail.
        t->SetLocalRotation(Quaternionf(0.5f, 0.5f, 0.5f, 0.5f));
        t->SetLocalRotation(c.stored);
        ExpectRotation(c.expected, t->GetLocalRotation(), 1e-6f);
    }
    DeleteObject(t);
}

TEST(TransformPose, UnchangedValuesFlagAndNotifyNothing)
{
    Transform* t = NewTransform(Vector3f(1, 2, 3));
    TransformHierarchy* h = t->GetHierarchy();
    struct Step
    {
        const char* what;
        std::function<void()> set;
        bool changes;
    };
    // The steps run in order and build on each other. After "new position" x is 0, so writing -0.0
    // compares equal and changes nothing. Quaternion (0, 0, 0, 5) normalises to the identity that
    // is already stored. NaN differs even from itself, so storing it twice reports a change both
    // times.
    const Step steps[] = {
        {"same position", [&] { t->SetLocalPosition(Vector3f(1, 2, 3)); }, false},
        {"new position", [&] { t->SetLocalPosition(Vector3f(0, 2, 3)); }, true},
        {"negative zero equals zero", [&] { t->SetLocalPosition(Vector3f(-0.0f, 2, 3)); }, false},
        {"same rotation after normalising", [&] { t->SetLocalRotation(Quaternionf(0, 0, 0, 5)); }, false},
        {"same scale", [&] { t->SetLocalScale(Vector3f::one); }, false},
        {"same euler", [&] { t->SetLocalEulerAngles(Vector3f::zero); }, false},
        {"all three unchanged", [&] { t->SetLocalPositionRotationScale(t->GetLocalPosition(), Quaternionf::identity, Vector3f::one); }, false},
        {"rotate around a zero axis", [&] { t->RotateAround(Vector3f::zero, 1.0f); }, false},
        {"NaN never equals", [&] { t->SetLocalPosition(Vector3f(kNaN, 2, 3)); }, true},
        {"NaN again", [&] { t->SetLocalPosition(Vector3f(kNaN, 2, 3)); }, true},
    };
    for (const Step& step : steps)
    {
        // Clears the traces of the previous step: the has-changed flag, the dispatch entry and the
        // combined mask. A non-zero mask after the step then comes from that step alone.
        t->SetHasChanged(false);
        ChangeDispatch().RemoveHierarchy(*h);
        h->combinedChangeMask = 0;
        step.set();
        EXPECT_EQ(step.changes, t->GetHasChanged()) << step.what;
        EXPECT_EQ(step.changes, h->combinedChangeMask != 0) << step.what;
    }
    DeleteObject(t);
}

TEST(TransformPose, WorldSettersConvertThroughTheParent)
{
    // Without a parent, world and local values are the same.
    Transform* root = NewTransform();
    root->SetPosition(Vector3f(4, 5, 6));
    EXPECT_EQ(Vector3f(4, 5, 6), root->GetLocalPosition());
    root->SetRotation(AboutY(0.5f));
    ExpectRotation(AboutY(0.5f), root->GetLocalRotation());

    Transform* parent = NewTransform(Vector3f(1, 0, 0), Quaternionf::identity, Vector3f(2, 2, 2));
    Transform* child = NewChild(parent);
    // World x 3 becomes local (3 - 1) / 2 = 1: the parent's position is subtracted first, then its
    // scale divided out.
    child->SetPosition(Vector3f(3, 0, 0));
    ExpectVector(Vector3f(1, 0, 0), child->GetLocalPosition());

    // With the parent turned a quarter turn about Y, a child that should have no world rotation
    // needs the opposite turn locally.
    parent->SetLocalRotation(AboutY(kHalfPi));
    child->SetRotation(Quaternionf::identity);
    ExpectRotation(AboutY(-kHalfPi), child->GetLocalRotation());
    // The offset from the parent is (0, 0, -4). Undoing the quarter turn gives (4, 0, 0), and
    // dividing by the scale of 2 gives (2, 0, 0). The world rotation equals the parent's, so the
    // local one is the identity.
    child->SetPositionAndRotation(Vector3f(1, 0, -4), AboutY(kHalfPi));
    ExpectVector(Vector3f(2, 0, 0), child->GetLocalPosition());
    ExpectRotation(Quaternionf::identity, child->GetLocalRotation());
    Vector3f position;
    Quaternionf rotation;
    child->GetPositionAndRotation(position, rotation);
    ExpectVector(Vector3f(1, 0, -4), position);
    ExpectRotation(AboutY(kHalfPi), rotation);

    // The local point (1, 0, 0) of the child lands on the world origin.
    child->SetPositionOfLocalPoint(Vector3f::zero, Vector3f(1, 0, 0));
    ExpectVector(Vector3f::zero, child->TransformPoint(Vector3f(1, 0, 0)));
    ExpectVector(child->GetPosition(), child->CalculatePositionOfLocalPoint(Vector3f::zero, Vector3f(1, 0, 0)));

    DestroyTransformTree(parent);
    DeleteObject(root);
}

TEST(TransformPose, ZeroParentScaleCollapsesInverseConversions)
{
    // Scale 0 on Y has no inverse. The conversions are expected to give 0 on that axis instead of
    // dividing 7 by zero, and the matching row of the world-to-local matrix is all zeros.
    Transform* parent = NewTransform(Vector3f::zero, Quaternionf::identity, Vector3f(1, 0, 1));
    Transform* child = NewChild(parent);
    EXPECT_EQ(0.0f, child->InverseTransformPoint(Vector3f(3, 7, 1)).y);
    const Matrix4x4f worldToLocal = child->GetWorldToLocalMatrix();
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(0.0f, worldToLocal.Get(1, column)) << column;
    DestroyTransformTree(parent);
}

TEST(TransformPose, RotationsAboutAnAxis)
{
    Transform* parent = NewTransform(Vector3f::zero, AboutY(kHalfPi));
    Transform* child = NewChild(parent);

    // The flag is lowered first, so that the check below can tell that the short axis caused no
    // change at all.
    child->SetHasChanged(false);
    child->RotateAroundLocal(Vector3f(0, 0.001f, 0), 1.0f); // squared length 1e-6: ignored
    EXPECT_FALSE(child->GetHasChanged());
    ExpectRotation(Quaternionf::identity, child->GetLocalRotation());

    // The axis need not have unit length: (0, 2, 0) still gives exactly the requested angle.
    child->RotateAroundLocal(Vector3f(0, 2, 0), kHalfPi);
    ExpectRotation(AboutY(kHalfPi), child->GetLocalRotation());

    // A world axis: a quarter turn about world X, whatever the parent's rotation.
    child->SetLocalRotation(Quaternionf::identity);
    child->RotateAround(Vector3f(3, 0, 0), kHalfPi);
    // The child had no local rotation, so its world rotation was the parent's. A turn about a
    // world axis is multiplied on the left of that.
    ExpectRotation(AxisAngleToQuaternion(Vector3f::xAxis, kHalfPi) * AboutY(kHalfPi), child->GetRotation(), 1e-5f);
    DestroyTransformTree(parent);
}

TEST(TransformPose, EulerAnglesInDegrees)
{
    Transform* t = NewTransform(Vector3f::zero, AboutY(kHalfPi));
    ExpectVector(Vector3f(0, 90, 0), t->GetLocalEulerAngles(kRotationOrderZXY), 1e-3f);
    // One rotation can be written as several sets of angles. These sets, with x between -45 and
    // 10, are ones the getter gives back unchanged, including z at 120.
    const Vector3f angles[] = {Vector3f(0, 90, 0), Vector3f(10, 20, 30), Vector3f(-45, 0, 120)};
    for (const Vector3f& a : angles)
    {
        t->SetLocalEulerAngles(a, kRotationOrderZXY);
        ExpectVector(a, t->GetLocalEulerAngles(kRotationOrderZXY), 1e-3f);
    }
    DeleteObject(t);
}

TEST(TransformPose, HasChangedFollowsAncestorsUntilCleared)
{
    Transform* parent = NewTransform();
    Transform* child = NewChild(parent);
    child->SetHasChanged(false);
    parent->SetLocalPosition(Vector3f(1, 0, 0));
    EXPECT_TRUE(child->GetHasChanged());
    // Writing the same position again is no change, but it does not lower the flag either. Reading
    // the flag leaves it set as well; it goes down when SetHasChanged(false) is called.
    parent->SetLocalPosition(Vector3f(1, 0, 0));
    EXPECT_TRUE(child->GetHasChanged());
    child->SetHasChanged(false);
    EXPECT_FALSE(child->GetHasChanged());
    child->SetHasChanged(true);
    EXPECT_TRUE(child->GetHasChanged());
    DestroyTransformTree(parent);
}

TEST(TransformPose, ChangeBitsFollowTheFlaggingTable)
{
    Transform* parent = NewTransform();
    Transform* child = NewChild(parent);
    // Each system is told about the kinds of change in its flags. The extra system has none, so
    // its bit appears only when a caller passes it explicitly.
    WatchingSystem pos("test pos", TransformChangeDispatch::kPosition);
    WatchingSystem rot("test rot", TransformChangeDispatch::kRotation);
    WatchingSystem scale("test scale", TransformChangeDispatch::kScale);
    WatchingSystem extra("test extra", 0);
    for (const WatchingSystem* s : {&pos, &rot, &scale, &extra})
        s->Watch({parent, child});

    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool parentBits[4]; // pos, rot, scale, extra
        bool childBits[4];
    };
    // A parent's change reaches the child as whatever it can do to the child's world pose.
    // Rotating the parent sets its own rotation bit alone, but the child also moves, so it gets
    // position and rotation; scaling flags all three on the child. Cases run in order on one pose:
    // the combined setter receives the current rotation and so reports position alone. The
    // no-notify setter adds the given bit to the position bit, while the excluding setter leaves
    // the given bit out.
    const Case cases[] = {
        {"position", [&] { parent->SetLocalPosition(Vector3f(1, 2, 3)); }, {1, 0, 0, 0}, {1, 0, 0, 0}},
        {"rotation", [&] { parent->SetLocalRotation(AboutY(0.3f)); }, {0, 1, 0, 0}, {1, 1, 0, 0}},
        {"scale", [&] { parent->SetLocalScale(Vector3f(2, 2, 2)); }, {0, 0, 1, 0}, {1, 1, 1, 0}},
        {"sign of one scale component", [&] { parent->SetLocalScale(Vector3f(-2, 2, 2)); }, {0, 0, 1, 0}, {1, 1, 1, 0}},
        {"position and rotation, position only", [&] { parent->SetPositionAndRotation(Vector3f(5, 0, 0), parent->GetRotation()); },
            {1, 0, 0, 0}, {1, 0, 0, 0}},
        {"no-notify position with extra", [&] { parent->SetLocalPositionNoNotify(Vector3f(7, 0, 0), extra.Bit()); }, {1, 0, 0, 1},
            {1, 0, 0, 1}},
        {"position excluding the pos system", [&] { parent->SetLocalPositionExcluding(Vector3f(8, 0, 0), pos.Bit()); }, {0, 0, 0, 0},
            {0, 0, 0, 0}},
        {"scale flagged without change", [&] { parent->FlagScaleChanged(); }, {0, 0, 1, 0}, {1, 1, 1, 0}},
    };
    const WatchingSystem* systems[] = {&pos, &rot, &scale, &extra};
    for (const Case& c : cases)
    {
        // Bits from the previous case would otherwise remain and hide a flag that was not raised.
        for (const WatchingSystem* s : systems)
            s->Clear({parent, child});
        c.change();
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(c.parentBits[i], systems[i]->IsFlagged(parent)) << c.what << " parent system " << i;
            EXPECT_EQ(c.childBits[i], systems[i]->IsFlagged(child)) << c.what << " child system " << i;
        }
    }
    // The mirrored scale: non-uniform and odd-negative.
    EXPECT_EQ(uint32_t(kNonUniformScaleTransform | kOddNegativeScaleTransform), parent->GetTransformType());
    DestroyTransformTree(parent);
}

TEST(TransformPose, SnappingRoundsNearIntegers)
{
    struct Case
    {
        float in;
        float out;
    };
    // Values close to an integer snap to it, so 2.000001 becomes 2, while 2.5 stays. At 3e7 a
    // float has no fractional part left, so there is nothing to round, and infinity must pass
    // through unharmed.
    const Case cases[] = {
        {1e-8f, 0.0f},
        {-1e-8f, 0.0f},
        {2.000001f, 2.0f},
        {-2.999999f, -3.0f},
        {2.5f, 2.5f},
        {3e7f, 3e7f},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
    };
    Transform* t = NewTransform();
    for (const Case& c : cases)
    {
        // The same input goes through position and scale, since one call snaps both.
        t->SetLocalPosition(Vector3f(c.in, 0, 0));
        t->SetLocalScale(Vector3f(1, c.in, 1));
        t->SnapLocalPositionAndScale();
        EXPECT_EQ(c.out, t->GetLocalPosition().x) << c.in;
        EXPECT_EQ(c.out, t->GetLocalScale().y) << c.in;
        // EXPECT_EQ treats -0 and +0 as equal, so the sign is checked on its own. It matters for
        // inputs such as -1e-8, and a scale of -0.0 would count as negative.
        EXPECT_FALSE(std::signbit(t->GetLocalPosition().x) && c.out == 0.0f) << "snapped zero is +0";
    }
    DeleteObject(t);
}

TEST(TransformPose, MatricesVectorsAndLossyScale)
{
    Transform* parent = NewTransform(Vector3f(1, 2, 3), AboutY(kHalfPi), Vector3f(2, 3, 4));
    Transform* child = NewChild(parent, Vector3f(1, 0, 0), Quaternionf::identity, Vector3f(1, 1, 0.5f));

    // Axis-aligned non-uniform scale is reported exactly.
    ExpectVector(Vector3f(2, 3, 2), child->GetLossyScale());
    // TransformVector scales and rotates but does not translate.
    ExpectVector(Vector3f(0, 0, -2), child->TransformVector(Vector3f(1, 0, 0)));
    ExpectVector(Vector3f(1, 0, 0), child->InverseTransformVector(child->TransformVector(Vector3f(1, 0, 0))));
    ExpectVector(Vector3f(0, 0, -1), child->TransformDirection(Vector3f(1, 0, 0)));

    // These two drop the scale but keep world rotation and position, so they still undo each
    // other. The position column is the true world position, here (1, 2, 1), which does include
    // the parent's scale.
    const Matrix4x4f noScale = child->GetLocalToWorldMatrixNoScale();
    const Matrix4x4f inverseNoScale = child->GetWorldToLocalMatrixNoScale();
    const Vector3f p(0.5f, -1, 2);
    ExpectVector(p, inverseNoScale.MultiplyPoint3(noScale.MultiplyPoint3(p)));
    ExpectVector(child->GetPosition(), noScale.GetPosition());
    EXPECT_EQ(1.0f, noScale.Get(3, 3));
    ExpectVector(child->TransformPoint(p), child->GetLocalToWorldMatrix().MultiplyPoint3(p));
    ExpectVector(p, child->GetWorldToLocalMatrix().MultiplyPoint3(child->TransformPoint(p)), 1e-4f);
    DestroyTransformTree(parent);
}

// Tree operations --------------------------------------------------------------------------------

TEST(TransformTree, ReparentingSendsMessagesInOrder)
{
    GameObject* a = NewGameObject("A");
    GameObject* b = NewGameObject("B");
    GameObject* c = NewGameObject("C");
    GameObject* d = NewGameObject("D");
    Attach(c, a);
    Attach(d, c);
    // Throws away the messages sent while the tree was built.
    TakeRecorderLog();

    EXPECT_TRUE(TransformOf(c)->SetParent(TransformOf(b)));
    // The moved subtree hears "Before" from the top down, then "Parent" in the same order. After
    // that the old parent and finally the new parent learn that their children changed.
    const std::vector<std::string> expected = {"Before:C", "Before:D", "Parent:C", "Parent:D", "Children:A", "Children:B"};
    EXPECT_EQ(expected, TakeRecorderLog());
    EXPECT_EQ(TransformOf(b), TransformOf(c)->GetParent());

    // The current parent again: true, nothing sent. Itself or a descendant: false.
    EXPECT_TRUE(TransformOf(c)->SetParent(TransformOf(b)));
    EXPECT_FALSE(TransformOf(c)->SetParent(TransformOf(c)));
    // Accepting a descendant as parent would close a loop in the tree.
    EXPECT_FALSE(TransformOf(c)->SetParent(TransformOf(d)));
    EXPECT_TRUE(TakeRecorderLog().empty());
    EXPECT_EQ(TransformOf(b), TransformOf(c)->GetParent());

    // Relinking only: no message.
    EXPECT_TRUE(TransformOf(d)->SetParent(nullptr, Transform::kRelinkOnly));
    EXPECT_TRUE(TakeRecorderLog().empty());
    // Puts d back under c, so that destroying b's tree at the end reaches it too.
    TransformOf(d)->SetParent(TransformOf(c), Transform::kRelinkOnly);

    for (GameObject* g : {a, b})
        DestroyGameObjectTree(g);
}

TEST(TransformTree, ReparentingIsRefusedDuringActivationAndDestruction)
{
    GameObject* parent = NewGameObject("Parent");
    GameObject* other = NewGameObject("Other");
    bool refused = false;
    // The recorder's Deactivate runs in the middle of the parent's deactivation, which is the
    // moment the move has to be refused. The filter on the GameObject ignores other recorders.
    TransformTestRecorder::Hook() = [&](TransformTestRecorder& recorder, const std::string& what, int32_t) {
        if (what == "Deactivate" && recorder.GetGameObjectPtr() == parent)
            refused = !TransformOf(other)->SetParent(TransformOf(parent));
    };
    {
        LogCapture capture;
        parent->Deactivate(0);
        EXPECT_TRUE(refused);
        EXPECT_EQ(1, capture.Count("Cannot change GameObject hierarchy while activating or deactivating the parent."));
    }
    // The hook holds references to locals of this test, so it has to be emptied before they go out
    // of scope.
    TransformTestRecorder::Hook() = nullptr;
    EXPECT_EQ(nullptr, TransformOf(other)->GetParent());

    GameObject* doomed = NewGameObject("Doomed");
    // Once destruction has been announced, the GameObject can neither receive a child nor be
    // moved. Unlike the refusal above, this one logs nothing.
    doomed->WillDestroyGameObject();
    {
        LogCapture capture;
        EXPECT_FALSE(TransformOf(other)->SetParent(TransformOf(doomed)));
        EXPECT_FALSE(TransformOf(doomed)->SetParent(TransformOf(other)));
        EXPECT_TRUE(capture.Messages().empty());
    }
    for (GameObject* g : {parent, other, doomed})
        DestroyGameObjectTree(g);
}

TEST(TransformTree, ReparentingUpdatesTheActiveState)
{
    GameObject* inactive = NewGameObject("Inactive", false);
    GameObject* child = NewGameObject("Child");
    ASSERT_TRUE(child->IsActive());
    // The child turns inactive because of its parent, not because its own setting changed, so it
    // is active again as soon as it leaves.
    TransformOf(child)->SetParent(TransformOf(inactive));
    EXPECT_FALSE(child->IsActive());
    TransformOf(child)->SetParent(nullptr);
    EXPECT_TRUE(child->IsActive());
    DestroyGameObjectTree(inactive);
    DestroyGameObjectTree(child);
}

TEST(TransformTree, SiblingOrderAndStorageAgree)
{
    GameObject* root = NewGameObject("Root");
    std::vector<GameObject*> kids;
    for (const char* name : {"K0", "K1", "K2", "K3"})
    {
        kids.push_back(NewGameObject(name));
        Attach(kids.back(), root);
    }
    GameObject* grandchild = NewGameObject("G");
    Attach(grandchild, kids[1]);
    Transform* r = TransformOf(root);
    // Reads the order from the parent's child list; the next helper reads it from the storage. The
    // two must agree after each move.
    auto names = [&] {
        std::string out;
        for (size_t i = 0; i < r->GetChildrenCount(); ++i)
            out += r->GetChild(i).GetGameObjectPtr()->GetName();
        return out;
    };
    // The depth-first chain of the storage, as names.
    auto chain = [&] {
        std::string out;
        TransformHierarchy* h = r->GetHierarchy();
        for (int32_t slot = 0; slot >= 0; slot = h->nextIndices[slot])
            out += h->transforms[slot]->GetGameObjectPtr()->GetName();
        return out;
    };
    struct Case
    {
        int kid;
        int32_t index;
        const char* order;
        bool sendsMessage;
    };
    // Cases are cumulative. A negative index means last, and one past the end is limited to the
    // last place. Index 1 for K1 is its current place, so no message is sent. K0 already sits at 3
    // when it is given 4, but the request differs from 3, so the message still goes out.
    const Case cases[] = {
        {1, 1, "K0K1K2K3", false},
        {1, -1, "K0K2K3K1", true},
        {0, 1000, "K2K3K1K0", true},
        {0, 4, "K2K3K1K0", true}, // the last child to a larger index still reports
        {1, 0, "K1K2K3K0", true},
    };
    for (const Case& c : cases)
    {
        TakeRecorderLog();
        // Reordering rewrites the chain links; the transform must stay in the slot it had.
        const uint32_t slot = TransformOf(kids[size_t(c.kid)])->GetHierarchyIndex();
        TransformOf(kids[size_t(c.kid)])->SetSiblingIndex(c.index);
        EXPECT_EQ(c.order, names());
        EXPECT_EQ(slot, TransformOf(kids[size_t(c.kid)])->GetHierarchyIndex()) << "slots stay";
        EXPECT_EQ(c.sendsMessage ? std::vector<std::string>{"Children:Root"} : std::vector<std::string>{}, TakeRecorderLog()) << c.order;
    }
    // G moves along with K1, because a whole subtree is cut out of the chain and put back in one
    // piece.
    EXPECT_EQ("RootK1GK2K3K0", chain());
    EXPECT_EQ(0, TransformOf(kids[1])->GetSiblingIndex());
    EXPECT_EQ(nullptr, TransformOf(kids[1])->GetPreviousSibling());
    EXPECT_EQ(TransformOf(kids[1]), TransformOf(kids[2])->GetPreviousSibling());

    TransformOf(kids[1])->PlaceAfterSibling(TransformOf(kids[3]));
    EXPECT_EQ("K2K3K1K0", names());
    EXPECT_EQ("RootK2K3K1GK0", chain());
    // Null means there is no sibling to follow, so the transform becomes the first child.
    TransformOf(kids[0])->PlaceAfterSibling(nullptr);
    EXPECT_EQ("K0K2K3K1", names());
    TransformOf(kids[0])->PlaceAfterSibling(TransformOf(grandchild)); // another parent: nothing
    EXPECT_EQ("K0K2K3K1", names());
    r->SetSiblingIndex(3); // a root: nothing
    DestroyGameObjectTree(root);
}

TEST(TransformTree, QueriesOverTheLinks)
{
    GameObject* root = NewGameObject("Root");
    GameObject* child = NewGameObject("Child");
    GameObject* grandchild = NewGameObject("Grandchild");
    Attach(child, root);
    Attach(grandchild, child);
    Transform* r = TransformOf(root);
    Transform* g = TransformOf(grandchild);
    EXPECT_EQ(2, g->GetDepth());
    EXPECT_EQ(0, r->GetDepth());
    EXPECT_EQ(r, &g->GetRoot());
    EXPECT_TRUE(g->IsChildOf(*r));
    // A transform counts as a child of itself here, so callers that need a strict descendant must
    // rule out equality themselves.
    EXPECT_TRUE(g->IsChildOf(*g));
    EXPECT_FALSE(r->IsChildOf(*g));
    EXPECT_TRUE(IsTransformChildOf(*g, *TransformOf(child)));
    // FindChild looks at direct children and reports "not found" by returning the number of
    // children. g is a grandchild, so that is the result here.
    EXPECT_EQ(r->GetChildrenCount(), r->FindChild(g));
    EXPECT_EQ(g, r->FindDescendantByName("Grandchild"));
    EXPECT_EQ(nullptr, r->FindDescendantByName("Grand"));

    // The path starts below the given root, so the root's own name is left out, and the root's
    // path to itself is empty. With no root given, the path begins at the topmost transform.
    EXPECT_STREQ("Child/Grandchild", CalculateTransformPath(*g, r).c_str());
    EXPECT_STREQ("", CalculateTransformPath(*r, r).c_str());
    EXPECT_STREQ("Root/Child/Grandchild", CalculateTransformPath(*g, nullptr).c_str());

    EngineString path;
    AppendPathComponent(path, "A");
    AppendPathComponent(path, "B");
    // A separator goes in whenever the path already has content, even if the new name is empty,
    // which explains the trailing slash.
    AppendPathComponent(path, "");
    EXPECT_STREQ("A/B/", path.c_str());
    DestroyGameObjectTree(root);
}

TEST(TransformTree, FindByPathMatchesWholeNamesInOrder)
{
    GameObject* root = NewGameObject("Root");
    GameObject* firstA = NewGameObject("A");
    GameObject* secondA = NewGameObject("A");
    GameObject* b = NewGameObject("B");
    GameObject* hidden = NewGameObject("Hidden", false);
    GameObject* under = NewGameObject("Under");
    Attach(firstA, root);
    Attach(secondA, root);
    Attach(b, secondA);
    Attach(hidden, root);
    // Under is itself created active but sits below an inactive parent, so an active-only search
    // cannot reach it.
    Attach(under, hidden);
    Transform* r = TransformOf(root);

    struct Case
    {
        const char* path;
        bool activeOnly;
        Transform* expected;
    };
    // Matching compares whole segments and is case-sensitive. Among equal names the first child
    // wins, unless the rest of the path fails there: the first A has no B, so "A/B" goes on to the
    // second A. A trailing slash is ignored. ".." steps to the parent and fails at the root, while
    // "." has no special meaning and is looked up as a name.
    const Case cases[] = {
        {"", false, r},
        {"A", false, TransformOf(firstA)},
        {"A/B", false, TransformOf(b)},
        {"A/B/", false, TransformOf(b)},
        {"AB", false, nullptr},
        {"A/", false, TransformOf(firstA)},
        {"a", false, nullptr},
        {"..", false, nullptr},
        {"A/..", false, r},
        {"A/B/../..", false, r},
        {"..A", false, nullptr},
        {".", false, nullptr},
        {"Hidden/Under", false, TransformOf(under)},
        {"Hidden/Under", true, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, r->FindByPath(c.path, c.activeOnly)) << c.path;
    DestroyGameObjectTree(root);
}

TEST(TransformTree, FindByPathStopsAtTheNestingLimit)
{
    std::string path;
    for (int i = 0; i < 2100; ++i)
        path += "../";
    GameObject* root = NewGameObject("Root");
    GameObject* child = NewGameObject("Child");
    Attach(child, root);
    EXPECT_EQ(TransformOf(root), TransformOf(child)->FindByPath("..", false));
    EXPECT_EQ(nullptr, TransformOf(child)->FindByPath(path.c_str(), false));
    DestroyGameObjectTree(root);
}

TEST(TransformTree, FindGameObjectByPathSearchesActiveObjects)
{
    // The lookup is given no starting transform, so it is not confined to these two trees. Other
    // live GameObjects with the same names could change the results.
    GameObject* rootA = NewGameObject("QA");
    GameObject* rootB = NewGameObject("QB");
    GameObject* childC = NewGameObject("C");
    GameObject* nested = NewGameObject("QN");
    GameObject* nestedA = NewGameObject("QM");
    Attach(childC, rootB);
    Attach(nested, rootA);
    Attach(nestedA, nested);

    struct Case
    {
        const char* path;
        Transform* expected;
    };
    // A leading slash ties the first segment to a root, so "/QM" finds nothing while "QM" matches
    // the nested object. The segments after the first must follow the child links.
    const Case cases[] = {
        {"/QA", TransformOf(rootA)},
        {"QA", TransformOf(rootA)},
        {"/QM", nullptr}, // not a root
        {"QM", TransformOf(nestedA)},
        {"QN/QM", TransformOf(nestedA)},
        {"/QA/QN/QM", TransformOf(nestedA)},
        {"/QB/C", TransformOf(childC)},
        // Names match whole segments: QB is not tried for "QBC".
        {"/QBC", nullptr},
        {"QBC", nullptr},
        {"QAQN/QM", nullptr},
        {"QBX", nullptr},
        {"/QBQ", nullptr},
        {"/", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, FindGameObjectByPath(c.path)) << c.path;
    // A path with an empty segment continues from the roots.
    EXPECT_EQ(TransformOf(childC), TransformOf(nested)->FindByPath("QM//QB/C", false));
    DestroyGameObjectTree(rootA);
    DestroyGameObjectTree(rootB);
}

namespace
{
// A stand-in scene manager: one list of roots per scene, the first scene active.
struct FakeScene
{
    std::vector<Transform*> roots;
};
// Static storage that outlives the tests, so a root has to leave its list before it is deleted, or
// the list would keep a dangling pointer.
FakeScene s_Scenes[2];
FakeScene* s_Integrating = nullptr;

// Scene pointers here are really FakeScene pointers in disguise, so nothing may dereference them
// as a Scene. The first two callbacks add and remove a root. They keep the node's next pointer
// non-null exactly while the transform is listed, and the scene field in step with it. The last
// two return the scene being integrated, which may be null, and the active scene.
const SceneRootListAccess kFakeScenes = {
    [](Scene& scene, Transform& transform) {
        FakeScene& fake = reinterpret_cast<FakeScene&>(scene);
        fake.roots.push_back(&transform);
        transform.GetSceneRootNode().next = &transform.GetSceneRootNode();
        transform.SetSceneField(&scene);
    },
    [](Transform& transform) {
        // The scene is read from the transform before that field is cleared below.
        FakeScene& fake = *reinterpret_cast<FakeScene*>(transform.GetSceneField());
        std::erase(fake.roots, &transform);
        transform.GetSceneRootNode().next = nullptr;
        transform.SetSceneField(nullptr);
    },
    [] { return reinterpret_cast<Scene*>(s_Integrating); },
    [] { return reinterpret_cast<Scene*>(&s_Scenes[0]); },
};
}

TEST(TransformTree, RootsJoinAndLeaveSceneRootLists)
{
    SetSceneRootListAccess(&kFakeScenes);
    // A scene that is being integrated takes new roots in preference to the active one. With the
    // pointer back at null, B goes to the active scene instead.
    s_Integrating = &s_Scenes[1];
    GameObject* a = NewGameObject("A");
    s_Integrating = nullptr;
    GameObject* b = NewGameObject("B");
    EXPECT_EQ(std::vector<Transform*>{TransformOf(a)}, s_Scenes[1].roots);
    EXPECT_EQ(std::vector<Transform*>{TransformOf(b)}, s_Scenes[0].roots);

    // Getting a parent leaves the list; becoming a root joins the scene of the tree left.
    TransformOf(b)->SetParent(TransformOf(a));
    EXPECT_TRUE(s_Scenes[0].roots.empty());
    EXPECT_EQ(reinterpret_cast<Scene*>(&s_Scenes[1]), TransformOf(b)->GetScene());
    // B started in scene 0, but it now belongs to A's tree, so it joins scene 1 when it is
    // detached.
    TransformOf(b)->SetParent(nullptr);
    EXPECT_EQ((std::vector<Transform*>{TransformOf(a), TransformOf(b)}), s_Scenes[1].roots);

    DestroyGameObjectTree(a);
    DestroyGameObjectTree(b);
    EXPECT_TRUE(s_Scenes[1].roots.empty());
    // Other tests also create roots, so the fake is taken out again. This comes after the trees
    // are destroyed, because their roots leave the lists through these callbacks.
    SetSceneRootListAccess(nullptr);
}

// Consistency ----------------------------------------------------------------------------------------

TEST(TransformConsistency, PoseValuesAreRepaired)
{
    struct Case
    {
        Quaternionf rotation;
        Vector3f scale;
        Quaternionf expectedRotation;
        Vector3f expectedScale;
    };
    // Non-finite components become 0, and a rotation that is off is then normalised: (NaN, 0, 0,
    // 1) ends as the identity. A w of 1.000001 is within tolerance and is kept exactly, not
    // rewritten. A zero rotation becomes the identity.
    const Case cases[] = {
        {Quaternionf(0, 0, 0, 0), Vector3f::one, Quaternionf::identity, Vector3f::one},
        {Quaternionf(0, 0, 0, 1.000001f), Vector3f::one, Quaternionf(0, 0, 0, 1.000001f), Vector3f::one},
        {Quaternionf(0, 0, 0, 2), Vector3f::one, Quaternionf(0, 0, 0, 1), Vector3f::one},
        {Quaternionf(kNaN, 0, 0, 1), Vector3f(kNaN, 1, 1), Quaternionf(0, 0, 0, 1), Vector3f(0, 1, 1)},
        {Quaternionf(0, 0, 0, 1), Vector3f(std::numeric_limits<float>::infinity(), 1, 1), Quaternionf(0, 0, 0, 1), Vector3f(0, 1, 1)},
    };
    for (const Case& c : cases)
    {
        Transform* t = NewTestObject<Transform>();
        // The position is the same in each case; its NaN x must come back as 0.
        t->SetSerializedPose(Vector3f(kNaN, 1, 2), c.rotation, c.scale);
        t->CheckConsistency();
        EXPECT_EQ(Vector3f(0, 1, 2), t->GetSerializedLocalPosition());
        EXPECT_EQ(c.expectedRotation, t->GetSerializedLocalRotation());
        EXPECT_EQ(c.expectedScale, t->GetSerializedLocalScale());
        t->Awake(kAwakeFromLoad);
        // A repaired scale such as (0, 1, 1) is a legal value, and Awake has to classify it as
        // non-uniform.
        if (c.expectedScale.x == 0.0f)
        {
            EXPECT_NE(0u, t->GetTransformType() & kNonUniformScaleTransform);
        }
        DeleteObject(t);
    }
}

TEST(TransformConsistency, ChildListsAreRepaired)
{
    Transform* parent = NewTestObject<Transform>();
    Transform* other = NewTestObject<Transform>();
    Transform* a = NewTestObject<Transform>();
    Transform* b = NewTestObject<Transform>();
    Transform* stray = NewTestObject<Transform>();
    a->SetParentInternal(parent);
    b->SetParentInternal(parent);
    stray->SetParentInternal(other);
    dynamic_array<Transform*>& children = parent->GetChildrenInternal();
    // The list holds a three times, a null entry and a child whose father is someone else. The
    // cast gives the null the same type as the other list elements.
    for (Transform* t : {a, b, a, static_cast<Transform*>(nullptr), stray, a})
        children.push_back(t);
    {
        LogCapture capture;
        parent->CheckConsistency();
        // Two surplus links to a are removed, yet the message appears once.
        EXPECT_EQ(1, capture.Count("CheckConsistency: Transform child is linked multiple times to parent; removed extraneous links from parent"));
        EXPECT_EQ(1, capture.Count("CheckConsistency: Transform child can't be loaded"));
        EXPECT_EQ(1, capture.Count("CheckConsistency: Transform child has another parent"));
    }
    // The first link of each valid child survives, in the original order.
    ASSERT_EQ(2u, children.size());
    EXPECT_EQ(a, children[0]);
    EXPECT_EQ(b, children[1]);
    // The stray child's own check appends it to its father, silently.
    {
        LogCapture capture;
        stray->CheckConsistency();
        EXPECT_TRUE(capture.Messages().empty());
    }
    ASSERT_EQ(1u, other->GetChildrenInternal().size());
    EXPECT_EQ(stray, other->GetChildrenInternal()[0]);
    for (Transform* t : {parent, other, a, b, stray})
    {
        // The links were set by hand, so they are undone by hand before the objects are deleted.
        t->GetChildrenInternal().clear();
        t->SetParentInternal(nullptr);
        DeleteObject(t);
    }
}

TEST(TransformConsistency, AwakeModesBuildAndPushThePose)
{
    Transform* parent = NewTestObject<Transform>();
    Transform* child = NewTestObject<Transform>();
    parent->SetSerializedPose(Vector3f(1, 0, 0), Quaternionf::identity, Vector3f::one);
    child->SetSerializedPose(Vector3f(0, 2, 0), Quaternionf::identity, Vector3f::one);
    child->SetParentInternal(parent);
    parent->GetChildrenInternal().push_back(child);

    // Loading: one hierarchy with the serialized poses.
    child->Awake(kAwakeFromLoad);
    ASSERT_NE(nullptr, parent->GetHierarchy());
    EXPECT_EQ(parent->GetHierarchy(), child->GetHierarchy());
    ExpectVector(Vector3f(1, 2, 0), child->GetPosition());

    // Mode 0 pushes the serialized pose again and flags the whole subtree.
    child->SetHasChanged(false);
    // Moves the slot pose away from the serialized one, which stays at (1, 0, 0). The flag this
    // raises on the child is lowered next, so a raised flag afterwards comes from Awake.
    parent->SetLocalPosition(Vector3f(5, 0, 0));
    child->SetHasChanged(false);
    parent->Awake(kAwakeDefault);
    EXPECT_EQ(Vector3f(1, 0, 0), parent->GetLocalPosition());
    EXPECT_TRUE(child->GetHasChanged());

    // Writing copies the slot pose into the serialized fields first.
    parent->SetLocalPosition(Vector3f(9, 0, 0));
    parent->CopyHierarchyPoseToSerialized();
    EXPECT_EQ(Vector3f(9, 0, 0), parent->GetSerializedLocalPosition());
    DestroyTransformTree(parent);
}

TEST(TransformConsistency, TheSerializedLayout)
{
    Transform* t = NewTestObject<Transform>();
    TypeTree tree;
    GenerateTypeTree(*t, tree, 0);
    EXPECT_STREQ("Base", tree.Root().GetName());
    EXPECT_STREQ("Transform", tree.Root().GetTypeName());
    struct Field
    {
        const char* name;
        const char* type;
        uint32_t metaFlags;
    };
    // The order matters as well as the content, because the fields are compared one after the
    // other.
    const Field expected[] = {
        {"m_GameObject", "PPtr<GameObject>", 0x41},
        {"m_LocalRotation", "Quaternionf", 0x200000},
        {"m_LocalPosition", "Vector3f", 0x200000},
        {"m_LocalScale", "Vector3f", 0x200000},
        {"m_Children", "vector", 0x41 | kAlignBytesFlag},
        {"m_Father", "PPtr<Transform>", 0x1},
    };
    TypeTreeIterator child = tree.Root().FirstChild();
    for (const Field& field : expected)
    {
        // Stops the test if a field is missing, before the iterator is used.
        ASSERT_TRUE(child) << field.name;
        EXPECT_STREQ(field.name, child.GetName());
        EXPECT_STREQ(field.type, child.GetTypeName());
        // Only the bits in this mask are compared; others may differ without failing the test.
        EXPECT_EQ(field.metaFlags, child->m_MetaFlag & (0x200000 | 0x41 | kAlignBytesFlag)) << field.name;
        child = child.NextSibling();
    }
    EXPECT_FALSE(child);
    TypeTreeIterator element = tree.Root().FirstChild();
    // The walk has no end check. It relies on the loop above having found m_Children.
    while (strcmp(element.GetName(), "m_Children") != 0)
        element = element.NextSibling();
    EXPECT_STREQ("PPtr<Transform>", element.ArrayElement().GetTypeName());
    EXPECT_STREQ("data", element.ArrayElement().GetName());
    DeleteObject(t);
}

// A copy between live objects carries the pose only: the links to parent and
// children stay with the objects they belong to, in the stream, the type tree and
// the read.
TEST(TransformConsistency, CopiesBetweenLiveObjectsLeaveTheLinksOut)
{
    Transform* parent = NewTestObject<Transform>();
    Transform* child = NewTestObject<Transform>();
    child->SetSerializedPose(Vector3f(0, 2, 0), Quaternionf::identity, Vector3f::one);
    child->SetParentInternal(parent);
    parent->GetChildrenInternal().push_back(child);

    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    // The buffer is cleared in each round, so after the loop it holds the stream of the child,
    // which the read further down uses.
    for (Transform* source : {parent, child})
    {
        bytes.clear();
        ByteArrayCacheWriter cache(bytes);
        DirectWriteTransfer transfer(kCopyBetweenLiveObjects);
        transfer.GetCachedWriter().InitWrite(&cache);
        source->VirtualTransfer(transfer);
        transfer.GetCachedWriter().FinishWriting();
        // Four floats of rotation plus three each for position and scale, at 4 bytes apiece. The
        // GameObject reference is left out as well.
        EXPECT_EQ(40u, bytes.size()) << "ten floats and nothing else";
    }

    TypeTree tree;
    GenerateTypeTree(*parent, tree, kCopyBetweenLiveObjects);
    for (TypeTreeIterator field = tree.Root().FirstChild(); field; field = field.NextSibling())
    {
        EXPECT_STRNE("m_Children", field.GetName());
        EXPECT_STRNE("m_Father", field.GetName());
    }

    // Reading the child's pose into a lone transform gives it the pose and no links.
    Transform* copy = NewTestObject<Transform>();
    ByteArrayCacheReader cache(bytes);
    // The reader must use the same flag as the writer, or it would expect fields that the stream
    // does not contain.
    DirectReadTransfer transfer(kCopyBetweenLiveObjects, kMemTempAlloc);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    copy->VirtualTransfer(transfer);
    EXPECT_FALSE(transfer.GetCachedReader().IsOutOfBounds());
    transfer.GetCachedReader().End();
    EXPECT_EQ(Vector3f(0, 2, 0), copy->GetSerializedLocalPosition());
    EXPECT_EQ(nullptr, copy->GetParent());
    EXPECT_EQ(0u, copy->GetChildrenCount());
    ASSERT_EQ(1u, parent->GetChildrenCount());
    DeleteObject(copy);
    child->SetParentInternal(nullptr);
    parent->GetChildrenInternal().clear();
    DeleteObject(child);
    DeleteObject(parent);
}

TEST(TransformConsistency, ChildCountsAreBoundedByTheBytesLeft)
{
    Transform* t = NewTestObject<Transform>();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        ByteArrayCacheWriter cache(bytes);
        DirectWriteTransfer transfer(0);
        transfer.GetCachedWriter().InitWrite(&cache);
        t->VirtualTransfer(transfer);
        transfer.GetCachedWriter().FinishWriting();
    }
    // The GameObject reference takes 12 bytes, the pose 40, the child count 4 and the father
    // reference 12. The count therefore starts at byte 12 + 40 = 52, where the patch below goes.
    ASSERT_EQ(12u + 40 + 4 + 12, bytes.size());
    // The child count claims two billion references in a stream of 68 bytes.
    const int32_t huge = 0x7FFFFFFF;
    memcpy(bytes.data() + 52, &huge, 4);
    LogCapture capture;
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    t->VirtualTransfer(transfer);
    // The read has to notice that the count cannot fit in the remaining bytes, report it and leave
    // the transform without links, instead of making room for that many entries.
    EXPECT_TRUE(transfer.GetCachedReader().IsOutOfBounds());
    transfer.GetCachedReader().End();
    EXPECT_EQ(0u, t->GetChildrenCount());
    EXPECT_EQ(nullptr, t->GetParent());
    EXPECT_LE(1, capture.Count("[Position out of bounds!]"));
    DeleteObject(t);
}
