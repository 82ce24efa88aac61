// The stored forms of the 2D classes read through type trees of older data: renamed
// fields and the version conversions.

#include "Modules/physics2d/tests/Physics2DComponentTestSupport.h"

#include "Modules/physics2d/CompositeCollider2D.h"
#include "Modules/physics2d/EdgeCollider2D.h"
#include "Modules/physics2d/Effectors2D.h"
#include "Modules/physics2d/PolygonCollider2D.h"

#include "Runtime/objects/DestroyObject.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class StoredFormTest : public Physics2DComponentTest
{
};

// Renaming a node in the type tree leaves the streamed bytes alone, so tree and bytes together
// look like data written under the old names. The root version is not changed, so the names alone
// must be enough to find the new fields.
TEST_F(StoredFormTest, OldSettingsFieldNamesLoadIntoTheirNewFields)
{
    Physics2DSettings* stored = NewObject<Physics2DSettings>();
    stored->SetQueriesHitTriggers(false);
    stored->SetChangeStopsCallbacks(true);
    TypeTree tree = TreeOf(*stored);
    dynamic_array<uint8_t> bytes = Stream(*stored);
    tree.SetName(FindField(tree, "m_QueriesHitTriggers"), "m_RaycastsHitTriggers");
    tree.SetName(FindField(tree, "m_ChangeStopsCallbacks"), "m_DeleteStopsCallbacks");
    Physics2DSettings* loaded = NewObject<Physics2DSettings>();
    ReadThrough(*loaded, tree, bytes);
    EXPECT_FALSE(loaded->GetQueriesHitTriggers());
    EXPECT_TRUE(loaded->GetChangeStopsCallbacks());
    DeleteObject(stored);
    DeleteObject(loaded);
}

// Writes bytes that no valid bool has into the stream and reads them back without a type tree. The
// getters must then compare equal to plain true and false.
TEST_F(StoredFormTest, StoredFlagsOfAnyByteReadAsValidBools)
{
    Physics2DSettings* settings = NewObject<Physics2DSettings>();
    dynamic_array<uint8_t> bytes = Stream(*settings);
    // Gravity, the material reference, two counts and eleven floats, then the flags.
    constexpr size_t kFlags = 8 + 12 + 8 + 11 * 4;
    // Pins the layout the offsets rely on: 72 bytes before the flags, 8 from there to the matrix,
    // a 4-byte count and 128 bytes of entries, 212 in all. If a field is added or removed, the
    // test stops here instead of overwriting the wrong bytes.
    ASSERT_EQ(kFlags + 8 + 4 + 32 * 4, bytes.size());
    // Alternates set and clear, so a flag read from its neighbour's byte shows up as the wrong
    // value.
    for (size_t i = 0; i < 6; ++i)
        bytes[kFlags + i] = i % 2 == 0 ? 0xFF : 0x00;
    // The reader works on the byte array itself, which therefore has to outlive the transfer.
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc, false);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    settings->VirtualTransfer(transfer);
    // These four getters follow the order of the first four flag bytes: 0xFF, 0x00, 0xFF, 0x00.
    EXPECT_EQ(true, settings->GetAutoSimulation());
    EXPECT_EQ(false, settings->GetQueriesHitTriggers());
    EXPECT_EQ(true, settings->GetQueriesStartInColliders());
    EXPECT_EQ(false, settings->GetChangeStopsCallbacks());
    DeleteObject(settings);
}

// Cuts the stored matrix down to two layers and loads it back; layers without an entry must come
// out with all bits set.
TEST_F(StoredFormTest, AShortLayerMatrixIsPaddedWithCollideAll)
{
    Physics2DSettings* settings = NewObject<Physics2DSettings>();
    dynamic_array<uint8_t> bytes = Stream(*settings);
    // The matrix is the stream's tail: a count of 32 and 32 entries; keep 2 entries.
    const size_t matrixStart = bytes.size() - 4 - 32 * 4;
    int32_t count = 2;
    // The count must match the entries that are left, or the reader would run past the shortened
    // end.
    memcpy(&bytes[matrixStart], &count, 4);
    const uint32_t entries[2] = {0x5u, 0x6u};
    memcpy(&bytes[matrixStart + 4], entries, 8);
    bytes.resize_uninitialized(matrixStart + 12);
    TypeTree tree = TreeOf(*settings);
    ReadThrough(*settings, tree, bytes);
    // The object goes through both steps of a load, the read and then the awake, before its masks
    // are looked at.
    settings->Awake(kAwakeFromLoad);
    EXPECT_EQ(0x5u, settings->GetLayerCollisionMask(0));
    EXPECT_EQ(0x6u, settings->GetLayerCollisionMask(1));
    // Layer 31 lies far beyond the two stored entries, so its mask can only come from the padding.
    EXPECT_EQ(0xFFFFFFFFu, settings->GetLayerCollisionMask(31));
    DeleteObject(settings);
}

TEST_F(StoredFormTest, VersionOneCentresLoadIntoTheOffset)
{
    struct Case
    {
        const TypeRecord* type;
        Vector2f centre;
        Vector2f expected;
    };
    // The circle's row expects zero in both components: one NaN discards the whole centre,
    // including the finite 5. The box's row shows that a finite centre arrives unchanged.
    const Case cases[] = {{&CircleCollider2D::s_TypeRecord, Vector2f(5, NAN), Vector2f(0, 0)},
        {&BoxCollider2D::s_TypeRecord, Vector2f(3, 4), Vector2f(3, 4)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type->className);
        // Created from the type record, so that one loop body serves both collider classes.
        Collider2D* stored = static_cast<Collider2D*>(Object::Produce(c.type, c.type, 0, kMemBaseObject, CreationMode::Default));
        stored->Reset();
        // The old layout: the offset field is named m_Center and holds the centre.
        stored->SetOffset(c.centre);
        TypeTree tree = TreeOf(*stored);
        dynamic_array<uint8_t> bytes = Stream(*stored);
        tree.SetName(FindField(tree, "m_Offset"), "m_Center");
        // Renaming the field and lowering the version together make the data look like version 1.
        // The bytes were streamed before this and stay as they are.
        tree.Root()->m_Version = 1;
        Collider2D* loaded = static_cast<Collider2D*>(Object::Produce(c.type, c.type, 0, kMemBaseObject, CreationMode::Default));
        loaded->Reset();
        ReadThrough(*loaded, tree, bytes);
        EXPECT_EQ(c.expected.x, loaded->GetOffset().x);
        EXPECT_EQ(c.expected.y, loaded->GetOffset().y);
        DeleteObject(stored);
        DeleteObject(loaded);
    }
}

TEST_F(StoredFormTest, VersionThreeKinematicFlagSetsTheBodyType)
{
    Rigidbody2D* stored = NewObject<Rigidbody2D>();
    // This flag only lends its place in the stream: it is a bool, like the old kinematic flag, so
    // after the rename the tree still describes the bytes correctly.
    stored->SetUseAutoMass(true);
    TypeTree tree = TreeOf(*stored);
    dynamic_array<uint8_t> bytes = Stream(*stored);
    // A bool holding true, stored under the old name m_IsKinematic.
    tree.SetName(FindField(tree, "m_UseAutoMass"), "m_IsKinematic");
    tree.Root()->m_Version = 3;
    Rigidbody2D* loaded = NewObject<Rigidbody2D>();
    ReadThrough(*loaded, tree, bytes);
    // No body type is set on either object, so the expected kinematic type has to come from the
    // renamed flag.
    EXPECT_EQ(kRigidbody2DKinematic, loaded->GetBodyType());
    DeleteObject(stored);
    DeleteObject(loaded);
}
} // namespace

namespace
{
// Area effector data of class version 1 knew only world-space angles and named the
// angle m_ForceDirection.
TEST_F(StoredFormTest, OldAreaEffectorDataReadsTheAngleInWorldSpace)
{
    struct Case
    {
        int16_t version;
        const char* angleName;
        bool globalAngle;
    };
    // The rows separate the two rules. The old angle name is accepted in version 1 and in version
    // 2 alike, while the world-space flag follows the version and not the name. In the second row
    // the rename changes nothing, which leaves the version as the sole difference.
    const Case cases[] = {{1, "m_ForceDirection", true}, {1, "m_ForceAngle", true}, {2, "m_ForceDirection", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", " << c.angleName);
        AreaEffector2D* stored = NewObject<AreaEffector2D>();
        stored->SetForceAngle(45.0f);
        TypeTree tree = TreeOf(*stored);
        dynamic_array<uint8_t> bytes = Stream(*stored);
        tree.SetName(FindField(tree, "m_ForceAngle"), c.angleName);
        tree.Root()->m_Version = c.version;
        AreaEffector2D* loaded = NewObject<AreaEffector2D>();
        ReadThrough(*loaded, tree, bytes);
        // An exact comparison is fine, since the float is carried over without arithmetic.
        EXPECT_EQ(45.0f, loaded->GetForceAngle());
        EXPECT_EQ(c.globalAngle, loaded->GetUseGlobalAngle());
        DeleteObject(stored);
        DeleteObject(loaded);
    }
}

// An effector's collider mask of older data read through its stored layout takes the
// serializer's bit-field conversion: a 16-bit mask widens with its sign (all 16 layers
// of old data mean all 32), and a mask of version 1 with layer 5 also takes layers 16-31.
TEST_F(StoredFormTest, OlderEffectorColliderMasksWiden)
{
    // Serves as the template for all cases. The mask is a marker pattern with four equal bytes, so
    // it can be found in the stream whatever the byte order is.
    PointEffector2D* stored = NewObject<PointEffector2D>();
    stored->SetColliderMask(0xA5A5A5A5u);
    stored->SetForceMagnitude(7.0f);
    const TypeTree tree = TreeOf(*stored);
    const dynamic_array<uint8_t> wide = Stream(*stored);
    const uint8_t marker[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    const uint8_t* found = std::search(wide.begin(), wide.end(), marker, marker + 4);
    // Without the marker the offset below would mean nothing, so the test stops here.
    ASSERT_NE(wide.end(), found);
    const size_t offset = size_t(found - wide.begin());
    struct Case
    {
        const char* what;
        bool narrow;
        int16_t version;
        uint32_t stored;
        uint32_t read;
    };
    // In the 16-bit rows bit 15 decides: 0x8001 has it set and widens to 0xFFFF8001, while 0x0021
    // does not and stays as it is. In the version rows 0x0021 holds layers 0 and 5, and version 1
    // adds 0xFFFF0000 to it. The last row repeats that value at version 2 and gets no extra
    // layers.
    const Case cases[] = {
        {"16-bit, every layer", true, 2, 0xFFFFu, 0xFFFFFFFFu},
        {"16-bit, top layer set", true, 2, 0x8001u, 0xFFFF8001u},
        {"16-bit, low layers", true, 2, 0x0021u, 0x0021u},
        {"version 1, layer 5", false, 1, 0x0021u, 0xFFFF0021u},
        {"version 2, layer 5", false, 2, 0x0021u, 0x0021u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A copy for each case, as the edits below would otherwise carry over into the next one.
        TypeTree old = tree;
        TypeTreeIterator field = FindField(old, "m_ColliderMask");
        ASSERT_TRUE(field);
        // The version is set on the mask's own node and not on the root, because the conversion
        // belongs to the bit field and not to the effector.
        field->m_Version = c.version;
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        // The stream is put together from three parts: the bytes before the mask, the case's own
        // mask, and the bytes after it.
        bytes.insert(bytes.end(), wide.begin(), wide.begin() + offset);
        if (c.narrow)
        {
            // The number itself sits in the first child of the mask node, so that is the node to
            // narrow.
            TypeTreeIterator bits = field.FirstChild();
            ASSERT_TRUE(bits);
            old.SetTypeName(bits, "UInt16");
            bits->m_ByteSize = 2;
            int counter = 0;
            // The mask is now two bytes shorter, so the sizes and indices of the tree are computed
            // again from the root to agree with the new stream.
            old.RecomputeIndicesAndByteSizes(old.Root(), counter);
            // Low byte first, the order the stream uses; 0x8001 becomes 0x01, 0x80.
            bytes.push_back(uint8_t(c.stored));
            bytes.push_back(uint8_t(c.stored >> 8));
        }
        else
        {
            for (int k = 0; k < 4; ++k)
                bytes.push_back(uint8_t(c.stored >> (8 * k)));
        }
        // Skips the four marker bytes whatever the width of the new mask, so after a 16-bit mask
        // the rest of the stream lies two bytes earlier.
        bytes.insert(bytes.end(), wide.begin() + offset + 4, wide.end());
        PointEffector2D* loaded = NewObject<PointEffector2D>();
        // Starts from an empty mask, so a default with all layers set cannot pass for a successful
        // read.
        loaded->SetColliderMask(0);
        ReadThrough(*loaded, old, bytes);
        EXPECT_EQ(c.read, loaded->GetColliderMask());
        EXPECT_EQ(7.0f, loaded->GetForceMagnitude()) << "the fields after the mask are read in place";
        DeleteObject(loaded);
    }
    DeleteObject(stored);
}

// Four fields are renamed in one tree with the version left alone. The values differ in kind, a
// false, two trues and a float of 30, so a field that is not matched by its old name is likely to
// show.
TEST_F(StoredFormTest, OldPlatformEffectorFieldNamesLoadIntoTheirNewFields)
{
    PlatformEffector2D* stored = NewObject<PlatformEffector2D>();
    stored->SetUseOneWay(false);
    stored->SetUseSideFriction(true);
    stored->SetUseSideBounce(true);
    stored->SetSideArc(30.0f);
    TypeTree tree = TreeOf(*stored);
    dynamic_array<uint8_t> bytes = Stream(*stored);
    tree.SetName(FindField(tree, "m_UseOneWay"), "m_OneWay");
    tree.SetName(FindField(tree, "m_UseSideFriction"), "m_SideFriction");
    tree.SetName(FindField(tree, "m_UseSideBounce"), "m_SideBounce");
    tree.SetName(FindField(tree, "m_SideArc"), "m_SideAngleVariance");
    PlatformEffector2D* loaded = NewObject<PlatformEffector2D>();
    ReadThrough(*loaded, tree, bytes);
    EXPECT_FALSE(loaded->GetUseOneWay());
    EXPECT_TRUE(loaded->GetUseSideFriction());
    EXPECT_TRUE(loaded->GetUseSideBounce());
    EXPECT_EQ(30.0f, loaded->GetSideArc());
    DeleteObject(stored);
    DeleteObject(loaded);
}
} // namespace

namespace
{
// The points and the tiling property's vectors of the path colliders are math nodes
// of their type trees (meta flag 0x200000, which x and y inherit).
TEST_F(StoredFormTest, ColliderPointsAreMathNodesOfTheTypeTree)
{
    constexpr uint32_t kMathNode = 0x200000;
    // Here the field is itself the array, and its element is the point.
    const auto points = [](TypeTreeIterator field) { return field.ArrayElement(); };
    // Here the array of paths lies one level deeper: the first child holds the paths, an element
    // of it is one path, and an element of that is a point.
    const auto pathPoints = [](TypeTreeIterator field) { return field.FirstChild().ArrayElement().ArrayElement(); };
    struct Case
    {
        const TypeRecord* type;
        const char* field;
        const char* member;
        bool paths;
    };
    // A row without a member checks a point inside the field, and its last value tells how deep
    // the points lie. A row with a member checks the named vector of the tiling property and
    // ignores that value.
    const Case cases[] = {
        {&CompositeCollider2D::s_TypeRecord, "m_CompositePaths", nullptr, true},
        {&PolygonCollider2D::s_TypeRecord, "m_Points", nullptr, true},
        {&EdgeCollider2D::s_TypeRecord, "m_Points", nullptr, false},
        {&PolygonCollider2D::s_TypeRecord, "m_SpriteTilingProperty", "border", false},
        {&PolygonCollider2D::s_TypeRecord, "m_SpriteTilingProperty", "newSize", false},
        {&BoxCollider2D::s_TypeRecord, "m_SpriteTilingProperty", "pivot", false},
        {&BoxCollider2D::s_TypeRecord, "m_SpriteTilingProperty", "oldSize", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type->className << "." << c.field << " " << (c.member != nullptr ? c.member : ""));
        Object* object = Object::Produce(c.type, c.type, 0, kMemBaseObject, CreationMode::Default);
        object->Reset();
        TypeTree tree = TreeOf(*object);
        const TypeTreeIterator field = FindField(tree, c.field);
        ASSERT_FALSE(field.IsNull());
        TypeTreeIterator node;
        // If no child has the wanted name, the node stays null and the assertion after the search
        // ends the test.
        if (c.member == nullptr)
            node = c.paths ? pathPoints(field) : points(field);
        else
            for (TypeTreeIterator child = field.FirstChild(); child; child = child.NextSibling())
                if (strcmp(child.GetName(), c.member) == 0)
                    node = child;
        ASSERT_FALSE(node.IsNull());
        // Guards against having stepped one level too deep, onto a component of the vector instead
        // of the vector.
        EXPECT_STRNE("float", node.GetTypeName());
        // Masked before comparing, since the node may carry other meta flags as well.
        EXPECT_EQ(kMathNode, node->m_MetaFlag & kMathNode);
        EXPECT_EQ(kMathNode, node.FirstChild()->m_MetaFlag & kMathNode) << "x";
        DeleteObject(object);
    }
}
} // namespace
