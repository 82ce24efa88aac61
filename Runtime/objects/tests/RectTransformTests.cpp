/*
 * Checks how a rectangle's anchors, pivot, size and anchored position produce its local position
 * and size, and how changes travel through a tree. Tests build small trees of game objects, change
 * one value and compare the rectangle, the position or the messages recorded. Layout is brought up
 * to date lazily or by the per-frame pass, so several tests read a rectangle first and then call
 * TakeRecorderLog to throw away the messages of the set-up. Later tests cover cloning, sprite
 * fitting, serialization, animated properties and reparenting.
 */
#include "Runtime/objects/RectTransform.h"

#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Instantiate.h"
#include "Runtime/objects/PropertyBindingTable.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/objects/tests/TransformTestSupport.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
GameObject* NewRect(const char* name, bool active = true)
{
    return NewGameObject(name, active, &RectTransform::s_TypeRecord);
}

// The cast is unchecked, so this is valid only for objects whose transform is a RectTransform,
// such as those made by NewRect.
RectTransform* RectOf(GameObject* gameObject)
{
    return static_cast<RectTransform*>(TransformOf(gameObject));
}

void ExpectRect(float x, float y, float width, float height, const Rectf& rect)
{
    EXPECT_FLOAT_EQ(x, rect.x);
    EXPECT_FLOAT_EQ(y, rect.y);
    EXPECT_FLOAT_EQ(width, rect.width);
    EXPECT_FLOAT_EQ(height, rect.height);
}

// Steps the value upwards by count representable floats. Negative values therefore move towards
// zero: two steps from -3 give about -2.9999995. The magnitude has to stay below 2^24, since
// beyond that adding 1 can round away and the steps stall.
float Ulps(float value, int count)
{
    for (int i = 0; i < count; ++i)
        value = std::nextafter(value, value + 1.0f);
    return value;
}

// Pins the corners to those of the parent. With a size delta of zero, the size then equals the
// parent's.
void Stretch(RectTransform* rect)
{
    rect->SetAnchorMin(Vector2f(0, 0));
    rect->SetAnchorMax(Vector2f(1, 1));
    rect->SetSizeDelta(Vector2f(0, 0));
}
}

TEST(RectTransform, UnitsInTheLastPlace)
{
    struct Case
    {
        float a;
        float b;
        uint32_t n;
        bool within;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0, true},
        {1.0f, Ulps(1.0f, 10), 10, true},
        {1.0f, Ulps(1.0f, 11), 10, false},
        {0.0f, -0.0f, 10, true},
        {1e-45f, -1e-45f, 10, false}, // different signs: only equal values
        {-2.0f, -Ulps(2.0f, 3), 3, true},
    };
    // Each pair is tried in both orders, because the comparison has to be symmetric.
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.within, FloatsWithinUlps(c.a, c.b, c.n)) << c.a << " " << c.b;
        EXPECT_EQ(c.within, FloatsWithinUlps(c.b, c.a, c.n)) << c.b << " " << c.a;
    }
}

TEST(RectTransform, AnchorsAndPivotDriveTheRectangle)
{
    GameObject* parent = NewRect("Parent");
    GameObject* child = NewRect("Child");
    Attach(child, parent);
    // The defaults are a size of 100 by 100 and a pivot in the middle, so the rectangle starts at
    // 0 - 0.5 * 100 = -50 on both axes.
    ExpectRect(-50, -50, 100, 100, RectOf(parent)->GetRect());
    RectTransform* c = RectOf(child);
    ExpectRect(-50, -50, 100, 100, c->GetRect());
    EXPECT_EQ(0.0f, c->GetLocalPosition().x);
    EXPECT_EQ(0.0f, c->GetLocalPosition().y);

    Stretch(c);
    ExpectRect(-50, -50, 100, 100, c->GetRect());
    // With the anchors spread over the whole parent, the reference point is the parent's centre,
    // where its pivot lies, so the offset becomes the local position unchanged.
    c->SetAnchoredPosition(Vector2f(10, 0));
    EXPECT_EQ(Vector3f(10, 0, 0), c->GetLocalPosition());

    // Anchored to the lower-left corner, pivot at the own corner.
    c->SetAnchorMin(Vector2f(0, 0));
    c->SetAnchorMax(Vector2f(0, 0));
    c->SetPivot(Vector2f(0, 0));
    c->SetSizeDelta(Vector2f(20, 30));
    c->SetAnchoredPosition(Vector2f(5, 5));
    ExpectRect(0, 0, 20, 30, c->GetRect());
    // The parent's lower-left corner is at (-50, -50) in its own space, and the anchored offset
    // (5, 5) is added to it. The rectangle starts at (0, 0) because the pivot is its own corner.
    EXPECT_EQ(Vector3f(-45, -45, 0), c->GetLocalPosition());

    // Corners run from the lower left through the upper left and upper right to the lower right.
    Vector3f corners[4];
    c->GetLocalCorners(corners);
    EXPECT_EQ(Vector3f(0, 30, 0), corners[1]);
    EXPECT_EQ(Vector3f(20, 0, 0), corners[3]);
    RectOf(parent)->SetLocalPosition(Vector3f(100, 0, 0));
    // The parent moved by 100 in x, so the lower-left corner is at 100 - 45 = 55. The opposite
    // corner adds the size (20, 30) to that.
    c->GetWorldCorners(corners);
    EXPECT_EQ(Vector3f(55, -45, 0), corners[0]);
    EXPECT_EQ(Vector3f(75, -15, 0), corners[2]);
    DestroyGameObjectTree(parent);
}

TEST(RectTransform, UnderAPlainTransformTheAnchoredPositionIsTheLocalPosition)
{
    GameObject* plain = NewGameObject("Plain");
    GameObject* child = NewRect("Child");
    Attach(child, plain);
    // A plain Transform has no rectangle to stretch over, so even full-span anchors leave the size
    // at the size delta of 100 by 100.
    RectOf(child)->SetAnchorMin(Vector2f(0, 0));
    RectOf(child)->SetAnchorMax(Vector2f(1, 1));
    RectOf(child)->SetAnchoredPosition(Vector2f(3, 4));
    EXPECT_EQ(3.0f, RectOf(child)->GetLocalPosition().x);
    EXPECT_EQ(4.0f, RectOf(child)->GetLocalPosition().y);
    ExpectRect(-50, -50, 100, 100, RectOf(child)->GetRect());
    DestroyGameObjectTree(plain);
}

TEST(RectTransform, ValuesWithinTenUnitsInTheLastPlaceChangeNothing)
{
    GameObject* parent = NewRect("Parent");
    RectTransform* p = RectOf(parent);
    // Reading the rectangle settles the pending layout, so its messages are thrown away with the
    // log and can't be mistaken for the effect of the setter.
    p->GetRect();
    TakeRecorderLog();
    p->SetSizeDelta(Vector2f(Ulps(100.0f, 10), 100.0f));
    EXPECT_EQ(100.0f, p->GetSizeDelta().x);
    EXPECT_TRUE(TakeRecorderLog().empty());
    // The stored value is still exactly 100, since the earlier set was dropped, so this one is 11
    // steps away and counts as a change.
    p->SetSizeDelta(Vector2f(Ulps(100.0f, 11), 100.0f));
    EXPECT_EQ(Ulps(100.0f, 11), p->GetSizeDelta().x);
    EXPECT_EQ(std::vector<std::string>{"Dimensions:Parent"}, TakeRecorderLog());
    DestroyGameObjectTree(parent);
}

TEST(RectTransform, SizeChangesReachChangedDescendantsDeepestFirst)
{
    GameObject* parent = NewRect("P");
    GameObject* child = NewRect("C");
    GameObject* grandchild = NewRect("G");
    GameObject* fixed = NewRect("F");
    Attach(child, parent);
    Attach(grandchild, child);
    Attach(fixed, parent);
    Stretch(RectOf(child));
    Stretch(RectOf(grandchild));
    // Reading the deepest rectangle settles the layout of its ancestors as well, before the set-up
    // messages are thrown away.
    RectOf(grandchild)->GetRect();
    TakeRecorderLog();

    RectOf(parent)->SetSizeDelta(Vector2f(200, 100));
    // The child and the grandchild stretch, so both follow the parent's new width. The fixed
    // rectangle is anchored to the centre, keeps its size and gets no message.
    EXPECT_EQ((std::vector<std::string>{"Dimensions:G", "Dimensions:C", "Dimensions:P"}), TakeRecorderLog());
    ExpectRect(-100, -50, 200, 100, RectOf(grandchild)->GetRect());
    ExpectRect(-50, -50, 100, 100, RectOf(fixed)->GetRect());
    DestroyGameObjectTree(parent);
}

TEST(RectTransform, TransformMovesReachTheAnchoredPosition)
{
    GameObject* parent = NewRect("Parent");
    GameObject* child = NewRect("Child");
    Attach(child, parent);
    RectTransform* c = RectOf(child);
    c->GetRect();
    TransformHierarchy* h = c->GetHierarchy();
    // Each change system owns one bit in a transform's change mask. Here the bit tells whether a
    // move is still waiting to reach the anchored position.
    const uint64_t bit = uint64_t(1) << RectTransform::GetTransformChangeSystem();

    // At the per-frame pass.
    c->SetLocalPosition(Vector3f(5, 7, 1));
    EXPECT_NE(0u, h->changeMasks[c->GetHierarchyIndex()] & bit);
    // The pass uses up the pending bit and works out the anchored position from the new local
    // position.
    RectTransform::UpdateAllRectTransforms();
    EXPECT_EQ(0u, h->changeMasks[c->GetHierarchyIndex()] & bit);
    EXPECT_EQ(Vector2f(5, 7), c->GetAnchoredPosition());

    // At the next read.
    c->SetLocalPosition(Vector3f(-3, 2, 1));
    // No pass has run since the move, so the getter has to apply the pending change itself.
    EXPECT_EQ(Vector2f(-3, 2), c->GetAnchoredPosition());
    EXPECT_EQ(1.0f, c->GetLocalPosition().z);

    // A move within the tolerance: the pass keeps the old value, the non-updating
    // form stores the re-derived one, and neither sends a message.
    TakeRecorderLog();
    // Two steps are well inside the tolerance of ten, so the two forms can be told apart by the
    // value they keep.
    const float nudged = Ulps(-3.0f, 2);
    c->SetLocalPosition(Vector3f(nudged, 2, 1));
    EXPECT_EQ(Vector2f(-3, 2), c->GetAnchoredPosition());
    // The position is already the nudged one. Moving z away and back leaves a change pending, so
    // the next call has something to process.
    c->SetLocalPosition(Vector3f(nudged, 2, 0.5f));
    c->SetLocalPosition(Vector3f(nudged, 2, 1));
    c->UpdateIfNotNested(false);
    EXPECT_EQ(nudged, c->GetAnchoredPosition().x);
    EXPECT_TRUE(TakeRecorderLog().empty());
    // The counter must be back at zero, or later updates would count as nested.
    EXPECT_EQ(0, RectTransform::GetNestingCounter());
    DestroyGameObjectTree(parent);
}

TEST(RectTransform, WorldPivotAndSizeSurviveReparentingWithTheWorldPose)
{
    GameObject* a = NewRect("A");
    GameObject* b = NewRect("B");
    GameObject* child = NewRect("Child");
    Attach(child, a);
    RectOf(a)->SetLocalPosition(Vector3f(10, 0, 0));
    RectOf(b)->SetSizeDelta(Vector2f(300, 40));
    RectOf(b)->SetLocalPosition(Vector3f(-20, 5, 0));
    RectOf(child)->SetSizeDelta(Vector2f(30, 60));
    Vector3f pivot;
    Vector2f size;
    RectOf(child)->GetWorldPivotAndSize(pivot, size);

    // The child's pivot is at (10, 0) in the world and the new parent is at (-20, 5), so its local
    // position has to become (30, -5) for the pivot to stay where it was.
    RectOf(child)->SetParent(RectOf(b), Transform::kWorldPositionStays);
    Vector3f movedPivot;
    Vector2f movedSize;
    RectOf(child)->GetWorldPivotAndSize(movedPivot, movedSize);
    EXPECT_NEAR(pivot.x, movedPivot.x, 1e-4f);
    EXPECT_NEAR(pivot.y, movedPivot.y, 1e-4f);
    EXPECT_FLOAT_EQ(size.x, movedSize.x);
    EXPECT_FLOAT_EQ(size.y, movedSize.y);

    // The round trip must hold under the new parent too: what is set in world terms is read back
    // unchanged, up to rounding.
    RectOf(child)->SetWorldPivotAndSize(Vector3f(0, 0, 0), Vector2f(12, 8), false);
    RectOf(child)->GetWorldPivotAndSize(movedPivot, movedSize);
    EXPECT_NEAR(0.0f, movedPivot.x, 1e-4f);
    EXPECT_NEAR(0.0f, movedPivot.y, 1e-4f);
    EXPECT_FLOAT_EQ(12.0f, movedSize.x);
    EXPECT_FLOAT_EQ(8.0f, movedSize.y);
    DestroyGameObjectTree(a);
    // The child now belongs to this tree, so it is destroyed here and not with its first parent.
    DestroyGameObjectTree(b);
}

// A clone of a rectangle tree has each rectangle's own layout, root and child alike:
// a clone's data is copied unless the plain Transform's production already set it.
TEST(RectTransform, AClonedTreeKeepsEveryRectanglesLayout)
{
    GameObject* root = NewRect("Root");
    GameObject* child = NewRect("Child");
    Attach(child, root);
    GameObject* sources[] = {root, child};
    // Root and child get different numbers, so a clone that mixed up their data would not pass.
    for (int i = 0; i < 2; ++i)
    {
        RectTransform* rect = RectOf(sources[i]);
        rect->SetAnchorMin(Vector2f(0.1f + float(i), 0.2f));
        rect->SetAnchorMax(Vector2f(0.7f + float(i), 0.9f));
        rect->SetPivot(Vector2f(0.25f, 0.75f + float(i)));
        rect->SetSizeDelta(Vector2f(30.0f + float(i), -4.0f));
    }

    GameObject* clone = static_cast<GameObject*>(InstantiateObject(*root));
    ASSERT_NE(nullptr, clone);
    // The child count must hold before GetChild(0) is called on the clone.
    ASSERT_EQ(1u, RectOf(clone)->GetChildrenCount());
    GameObject* clones[] = {clone, RectOf(clone)->GetChild(0).GetGameObjectPtr()};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const RectTransform* source = RectOf(sources[i]);
        const RectTransform* copy = RectOf(clones[i]);
        // The type is asserted before any values are compared, because RectOf casts without
        // checking. A clone whose transform was a plain Transform stops here.
        ASSERT_EQ(&RectTransform::s_TypeRecord, copy->GetType());
        EXPECT_EQ(source->GetAnchorMin(), copy->GetAnchorMin());
        EXPECT_EQ(source->GetAnchorMax(), copy->GetAnchorMax());
        EXPECT_EQ(source->GetPivot(), copy->GetPivot());
        EXPECT_EQ(source->GetSizeDelta(), copy->GetSizeDelta());
    }
    DestroyGameObjectTree(root);
    DestroyGameObjectTree(clone);
}

TEST(RectTransform, AClonePlacedWithItsWorldPoseKeepsItsWorldPivotAndSize)
{
    GameObject* a = NewRect("A");
    GameObject* b = NewRect("B");
    GameObject* source = NewRect("Source");
    Attach(source, a);
    RectOf(a)->SetLocalPosition(Vector3f(10, 0, 0));
    RectOf(b)->SetSizeDelta(Vector2f(300, 40));
    RectOf(b)->SetLocalPosition(Vector3f(-20, 5, 0));
    // Stretched: its size follows the parent's rectangle unless the clone is fitted.
    RectOf(source)->SetAnchorMin(Vector2f(0, 0));
    RectOf(source)->SetAnchorMax(Vector2f(1, 1));
    // Under the first parent the size is 100 - 10 by 100 + 20, so 90 by 120. With the same anchors
    // and size delta under the second parent it would be 290 by 60, so the clone's layout has to
    // be refitted.
    RectOf(source)->SetSizeDelta(Vector2f(-10, 20));
    Vector3f pivot;
    Vector2f size;
    RectOf(source)->GetWorldPivotAndSize(pivot, size);

    // The last argument asks for the world pose to be kept, which for a rectangle covers its size
    // as well as its pivot.
    Object* clone = InstantiateObjectWithParent(*source, *RectOf(b), true);
    ASSERT_NE(nullptr, clone);
    Vector3f clonePivot;
    Vector2f cloneSize;
    RectOf(static_cast<GameObject*>(clone))->GetWorldPivotAndSize(clonePivot, cloneSize);
    EXPECT_NEAR(pivot.x, clonePivot.x, 1e-4f);
    EXPECT_NEAR(pivot.y, clonePivot.y, 1e-4f);
    EXPECT_FLOAT_EQ(size.x, cloneSize.x);
    EXPECT_FLOAT_EQ(size.y, cloneSize.y);
    DestroyGameObjectTree(a);
    DestroyGameObjectTree(b);
}

TEST(RectTransform, AClonePlacedAtAPositionKeepsIt)
{
    GameObject* parent = NewRect("Parent");
    RectOf(parent)->SetSizeDelta(Vector2f(200, 100));
    GameObject* source = NewRect("Source");
    Attach(source, parent);
    RectOf(source)->SetAnchoredPosition(Vector2f(1, 2));
    const Quaternionf turned = AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.5f);

    // The parent sits at the origin without rotation, so the expected position is the same with
    // and without a parent.
    for (bool underParent : {false, true})
    {
        SCOPED_TRACE(underParent ? "under a parent" : "at the root");
        Object* clone = underParent ? InstantiateObjectAtWithParent(*source, *RectOf(parent), Vector3f(30, 40, 0), turned)
                                    : InstantiateObjectAt(*source, Vector3f(30, 40, 0), turned);
        ASSERT_NE(nullptr, clone);
        RectTransform* placed = RectOf(static_cast<GameObject*>(clone));
        // The pending move reached the anchors before the clone was woken.
        EXPECT_EQ(0u, placed->GetHierarchy()->changeMasks[placed->GetHierarchyIndex()] & (uint64_t(1) << RectTransform::GetTransformChangeSystem()));
        const Vector3f position = placed->GetPosition();
        EXPECT_NEAR(30.0f, position.x, 1e-4f);
        EXPECT_NEAR(40.0f, position.y, 1e-4f);
        // The default anchors put the reference point at the parent's pivot, so local and anchored
        // positions must agree. A difference would mean the placement never reached the layout
        // data.
        EXPECT_NEAR(placed->GetLocalPosition().x, placed->GetAnchoredPosition().x, 1e-4f);
        EXPECT_NEAR(placed->GetLocalPosition().y, placed->GetAnchoredPosition().y, 1e-4f);
        // The clone goes before the next round and before the parent is destroyed, so neither tree
        // is torn down twice.
        DestroyGameObjectTree(static_cast<GameObject*>(clone));
    }
    DestroyGameObjectTree(parent);
}

namespace
{
// The fake has no captures, so the test chooses its answer through this variable. The sprite data
// is filled in whatever the result is.
RectTransformSpriteAccess::Result s_SpriteResult = RectTransformSpriteAccess::kNoSpriteRenderer;
const RectTransformSpriteAccess kFakeSprites = {[](GameObject&, RectTransformSpriteInfo& out) {
    out.rectWidth = 200;
    out.rectHeight = 100;
    out.pixelsPerUnit = 100;
    out.boundsCenter = Vector3f(0.5f, 0, 0);
    out.boundsExtent = Vector3f(1, 0.5f, 0);
    return s_SpriteResult;
}};
}

TEST(RectTransform, ResetWithContextFitsASprite)
{
    // The access is global. It is removed again at the end, so other tests run without sprites.
    SetRectTransformSpriteAccess(&kFakeSprites);
    GameObject* g = NewRect("Sprite");
    RectTransform* r = RectOf(g);
    struct Case
    {
        RectTransformSpriteAccess::Result result;
        Vector2f sizeDelta;
        Vector2f pivot;
    };
    // The sprite is 200 by 100 pixels at 100 pixels per unit, giving 2 by 1. Its bounds run from
    // 0.5 - 1 = -0.5 to 1.5 in x, so the origin lies 0.5 / 2 = 0.25 of the way across and halfway
    // up. With a renderer but no sprite the size is 1 by 1.
    const Case cases[] = {
        {RectTransformSpriteAccess::kNoSpriteRenderer, Vector2f(100, 100), Vector2f(0.5f, 0.5f)},
        {RectTransformSpriteAccess::kSprite, Vector2f(2, 1), Vector2f(0.25f, 0.5f)},
        {RectTransformSpriteAccess::kNoSprite, Vector2f(1, 1), Vector2f(0.25f, 0.5f)},
    };
    for (const Case& c : cases)
    {
        s_SpriteResult = c.result;
        r->ResetWithContext();
        EXPECT_EQ(c.sizeDelta, r->GetSizeDelta()) << int(c.result);
        EXPECT_EQ(c.pivot, r->GetPivot()) << int(c.result);
    }
    SetRectTransformSpriteAccess(nullptr);
    DestroyGameObjectTree(g);
}

TEST(RectTransform, ResetRestoresDefaultsAndRemovalIsAnnounced)
{
    GameObject* parent = NewRect("Parent");
    GameObject* child = NewRect("Child");
    Attach(child, parent);
    RectTransform* p = RectOf(parent);
    p->SetAnchoredPosition(Vector2f(4, 4));
    p->SetPivot(Vector2f(0, 1));
    p->Reset();
    // Reset has to leave the rectangle marked for recomputation as well as restore the stored
    // values.
    EXPECT_TRUE(p->IsRectDirty());
    EXPECT_EQ(Vector2f(0, 0), p->GetAnchoredPosition());
    EXPECT_EQ(Vector2f(0.5f, 0.5f), p->GetPivot());
    EXPECT_EQ(Vector2f(100, 100), p->GetSizeDelta());

    TakeRecorderLog();
    p->Deactivate(1);
    // Removal is announced from the parent down, the opposite of the order for size changes.
    EXPECT_EQ((std::vector<std::string>{"Removed:Parent", "Removed:Child"}), TakeRecorderLog());
    DestroyGameObjectTree(parent);
}

namespace
{
// Writes the object with the plain streamed format. The result is copied only after FinishWriting
// has closed the cached writer, and it goes into an ordinary vector because the temporary array
// ends with this function.
std::vector<uint8_t> WriteStreamed(Object& object)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(&cache);
    object.VirtualTransfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Reads a stream by the layout that the given type tree describes instead of the class's own. The
// reader is limited to the exact stream size, so the bounds check catches a read that runs past
// the data.
void ReadConverting(Object& object, const TypeTree& stored, const std::vector<uint8_t>& stream)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(stream.data(), stream.data() + stream.size());
    ByteArrayCacheReader cache(bytes);
    TypeTreeReadTransfer transfer;
    transfer.Init(stored.Root(), 0, bytes.size(), 0, kMemTempAlloc).InitRead(&cache, 0, bytes.size());
    object.VirtualTransfer(transfer);
    EXPECT_FALSE(transfer.GetCachedReader().IsOutOfBounds());
    transfer.GetCachedReader().End();
}

// Order matters here: the anchored position is set after the local position and so replaces its x
// and y, while z keeps the 3.
void SetFields(RectTransform& r)
{
    r.Reset();
    r.Awake(kAwakeComponentCreation);
    r.SetLocalPosition(Vector3f(1, 2, 3));
    r.SetAnchorMin(Vector2f(0.1f, 0.2f));
    r.SetAnchorMax(Vector2f(0.9f, 0.8f));
    r.SetAnchoredPosition(Vector2f(7, -7));
    r.SetSizeDelta(Vector2f(11, 12));
    r.SetPivot(Vector2f(0, 1));
}

// The first check relies on the object not having been read since the transfer, because the read
// marks the rectangle and a layout update would clear the mark. The local position is compared
// with the source because its x and y are derived values.
void ExpectFields(RectTransform& r, const RectTransform& source)
{
    EXPECT_TRUE(r.IsRectDirty());
    EXPECT_EQ(Vector2f(0.1f, 0.2f), r.GetAnchorMin());
    EXPECT_EQ(Vector2f(0.9f, 0.8f), r.GetAnchorMax());
    EXPECT_EQ(Vector2f(7, -7), r.GetAnchoredPosition());
    EXPECT_EQ(Vector2f(11, 12), r.GetSizeDelta());
    EXPECT_EQ(Vector2f(0, 1), r.GetPivot());
    EXPECT_EQ(source.GetSerializedLocalPosition(), r.GetSerializedLocalPosition());
    EXPECT_EQ(3.0f, r.GetSerializedLocalPosition().z);
}
}

TEST(RectTransformSerialization, FieldsAfterTheTransformsInOrder)
{
    RectTransform* source = NewTestObject<RectTransform>();
    TypeTree tree;
    GenerateTypeTree(*source, tree, 0);
    std::vector<std::string> fields;
    // Walks the root's direct children only, so the inner fields of vectors and pointers don't
    // show up in the list.
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        fields.push_back(std::string(child.GetName()) + ":" + child.GetTypeName());
    // The Transform's own fields come first and the five rectangle fields last. Changing this
    // order would change the streamed layout.
    const std::vector<std::string> expected = {"m_GameObject:PPtr<GameObject>", "m_LocalRotation:Quaternionf", "m_LocalPosition:Vector3f",
        "m_LocalScale:Vector3f", "m_Children:vector", "m_Father:PPtr<Transform>", "m_AnchorMin:Vector2f", "m_AnchorMax:Vector2f",
        "m_AnchoredPosition:Vector2f", "m_SizeDelta:Vector2f", "m_Pivot:Vector2f"};
    EXPECT_EQ(expected, fields);
    EXPECT_STREQ("RectTransform", tree.Root().GetTypeName());

    // The streamed and the converting read both fill the fields and mark the rectangle.
    SetFields(*source);
    const std::vector<uint8_t> bytes = WriteStreamed(*source);
    // The object pointer takes 12 bytes; rotation, position and scale 16 + 12 + 12 = 40; the empty
    // child list 4 for its count; the father pointer 12; and the five two-float fields 5 * 8 = 40.
    // That makes 108.
    EXPECT_EQ(12u + 40 + 4 + 12 + 40, bytes.size());
    RectTransform* streamed = NewTestObject<RectTransform>();
    dynamic_array<uint8_t> copy(kMemTempAlloc);
    copy.assign(bytes.data(), bytes.data() + bytes.size());
    ByteArrayCacheReader cache(copy);
    DirectReadTransfer reader(0, kMemTempAlloc);
    reader.GetCachedReader().InitRead(&cache, 0, copy.size());
    streamed->VirtualTransfer(reader);
    // End returns how much was consumed, so this shows that the read used the whole stream with
    // nothing left over.
    EXPECT_EQ(bytes.size(), reader.GetCachedReader().End());
    ExpectFields(*streamed, *source);

    RectTransform* converted = NewTestObject<RectTransform>();
    ReadConverting(*converted, tree, bytes);
    ExpectFields(*converted, *source);

    // An older stream calls the anchored position "m_Position".
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        if (strcmp(child.GetName(), "m_AnchoredPosition") == 0)
            tree.SetName(child, "m_Position");
    // Only the name in the tree was changed and the bytes are the same, so the read succeeds only
    // if the old name is accepted for the field.
    RectTransform* renamed = NewTestObject<RectTransform>();
    ReadConverting(*renamed, tree, bytes);
    ExpectFields(*renamed, *source);
    for (RectTransform* r : {source, streamed, converted, renamed})
        DeleteObject(r);
}

TEST(RectTransform, AnimatedPropertiesActOnOneComponent)
{
    PropertyBindingTable* table = RectTransform::CreateAnimatedPropertyTable();
    ASSERT_EQ(11u, table->GetCount());
    GameObject* g = NewRect("Animated");
    RectTransform* r = RectOf(g);
    r->SetAnchoredPosition(Vector2f(3, 4));
    // Runs the full lookup for one path: hash, then type and index, then the index stored in the
    // binding. Without that last step GetValue and SetValue would act on the wrong property.
    auto binding = [&](const char* path) {
        PropertyBinding b;
        b.target = r;
        EXPECT_TRUE(table->FindBinding(path, false, b)) << path;
        uint32_t index = 0;
        EXPECT_NE(nullptr, table->GetBindingType(b, index)) << path;
        b.propertyIndex = index;
        return b;
    };
    // Animating one component must keep the other: x becomes 9 while y stays 4.
    table->SetValue(binding("m_AnchoredPosition.x"), 9.0f);
    EXPECT_EQ(Vector2f(9, 4), r->GetAnchoredPosition());
    EXPECT_EQ(4.0f, table->GetValue(binding("m_AnchoredPosition.y")));
    // The width keeps its default of 100, so only the height changes.
    table->SetValue(binding("m_SizeDelta.y"), 20.0f);
    EXPECT_EQ(Vector2f(100, 20), r->GetSizeDelta());
    table->SetValue(binding("m_LocalPosition.z"), 5.0f);
    EXPECT_EQ(5.0f, r->GetLocalPosition().z);
    EXPECT_EQ(5.0f, table->GetValue(binding("m_LocalPosition.z")));
    // Writing through the table must leave the nesting counter balanced, just like the ordinary
    // setters.
    EXPECT_EQ(0, RectTransform::GetNestingCounter());
    PropertyBindingTable::Destroy(table);
    DestroyGameObjectTree(g);
}

TEST(RectTransform, ReparentingRecomputesTheRectangleAtOnce)
{
    GameObject* small = NewRect("Small");
    GameObject* large = NewRect("Large");
    GameObject* child = NewRect("Child");
    RectOf(large)->SetSizeDelta(Vector2f(400, 200));
    Attach(child, small);
    Stretch(RectOf(child));
    // Reading here settles the layout under the small parent, so the log taken after the move
    // contains only what the move caused.
    ExpectRect(-50, -50, 100, 100, RectOf(child)->GetRect());
    TakeRecorderLog();

    // The hierarchy change callback brings the rectangle up to date and announces it.
    RectOf(child)->SetParent(RectOf(large), Transform::kLocalPositionStays);
    // Must come before GetRect, which would bring the rectangle up to date itself and hide a
    // missing update.
    EXPECT_FALSE(RectOf(child)->IsRectDirty());
    const std::vector<std::string> log = TakeRecorderLog();
    EXPECT_EQ(1, std::count(log.begin(), log.end(), "Dimensions:Child"));
    // The child stretches over the new 400 by 200 parent, so with a centred pivot it starts at
    // (-200, -100).
    ExpectRect(-200, -100, 400, 200, RectOf(child)->GetRect());
    DestroyGameObjectTree(small);
    DestroyGameObjectTree(large);
}
