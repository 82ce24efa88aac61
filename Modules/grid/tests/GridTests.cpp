// The grid layout: conversions between cells, local and world space, the bounds, the
// setters and consistency repair, the announcement down the hierarchy, and the stored
// form.
#include "Modules/grid/Grid.h"
#include "Runtime/math/GridSwizzle.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Counts the grid announcements its GameObject receives.
class GridListener : public Component
{
public:
    static TypeRecord s_TypeRecord;
    GridListener(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Only ever counts up; a test sets it to 0 just before the step it measures.
    int received = 0;
};
TypeRecord GridListener::s_TypeRecord;

void CountAnnouncement(Object* receiver, int32_t, MessageData&)
{
    // The cast holds because the callback is registered for GridListener's type record alone.
    ++static_cast<GridListener*>(receiver)->received;
}

void RegisterGridListener()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&GridListener::s_TypeRecord, &Component::s_TypeRecord, "GridListener", "", 1000301,
        int32_t(sizeof(GridListener)), false, false);
    s_Info.factory = ProduceObjectOfClass<GridListener>;
    // The callback is tied to the type in its class initializer, so every listener component hears
    // the message without registering itself.
    s_Info.initializeClass = [] {
        GetMessageHandler().RegisterMessageCallback(&GridListener::s_TypeRecord, kOnGridDimensionsChanged, CountAnnouncement, nullptr);
    };
    TypeRegistry::RegisterType(s_Info);
}
// A static object, so the listener's registration is set up before any test body runs and the name
// "GridListener" can be used to create components.
TestTypeRegistrar s_GridListenerRegistrar(RegisterGridListener);

// The grid's own behaviour fields (its GameObject reference, the enabled flag) with
// the grid values of the stored bytes, so that reading them changes only those.
std::vector<uint8_t> WithBehaviourOf(Grid& target, const std::vector<uint8_t>& stored)
{
    std::vector<uint8_t> bytes = WriteDirect(target);
    // The eight grid values are the last 32 bytes, 4 bytes each. Copying from the end leaves the
    // target's own GameObject reference in front untouched; both buffers must hold at least 32
    // bytes.
    std::copy(stored.end() - 32, stored.end(), bytes.end() - 32);
    return bytes;
}

bool Same(const Vector3f& a, const Vector3f& b)
{
    // A NaN in either vector fails the comparison, so it can never pass as equal.
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

struct GridTest : ::testing::Test
{
    std::vector<GameObject*> objects;

    GameObject& Make(const char* name, bool grid, GameObject* parent = nullptr)
    {
        // The null pointer ends the list of component names. Every object gets a listener, with or
        // without a grid.
        GameObject* object = grid ? CreateGameObjectWithComponents(name, "Transform", "Grid", "GridListener", nullptr)
                                  : CreateGameObjectWithComponents(name, "Transform", "GridListener", nullptr);
        if (parent != nullptr)
            object->GetTransformPtr()->SetParent(parent->GetTransformPtr());
        objects.push_back(object);
        return *object;
    }
    // Dereferences without a check, so it may be called only on objects made with grid set to
    // true.
    static Grid& GridOf(GameObject& object) { return *object.QueryComponent<Grid>(); }
    static GridListener& ListenerOf(GameObject& object) { return *object.QueryComponent<GridListener>(); }
    void TearDown() override
    {
        // Goes from newest to oldest. A parent exists before its children, so each child is
        // examined while still alive, and only then does its root take the whole hierarchy down.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            if ((*it)->GetTransformPtr()->GetParent() == nullptr)
                DestroyGameObjectHierarchy(**it);
    }
};
} // namespace

TEST_F(GridTest, CellsMapToLocalSpaceAndBack)
{
    Grid& grid = GridOf(Make("Grid", true));
    grid.Reset();
    EXPECT_TRUE(Same(Vector3f(2, 3, 4), grid.CellToLocal(Vector3Int(2, 3, 4))));
    // 0.0001 is added before the floor.
    EXPECT_EQ(Vector3Int(2, 0, 0), grid.LocalToCell(Vector3f(1.99995f, 0, 0)));
    // -0.5 + 0.0001 is floored to -1; cutting off the fraction would give 0 and make the cells
    // around the origin overlap.
    EXPECT_EQ(Vector3Int(-1, 0, 0), grid.LocalToCell(Vector3f(-0.5f, 0, 0)));

    grid.SetCellSize(Vector3f(2, 1, 1));
    grid.SetCellGap(Vector3f(0.5f, 0, 0));
    // The step on x is 2 + 0.5 = 2.5, so cell 1 starts at 2.5 and, going back, 5 / 2.5 = 2.
    EXPECT_TRUE(Same(Vector3f(2.5f, 0, 0), grid.CellToLocal(Vector3Int(1, 0, 0))));
    EXPECT_TRUE(Same(Vector3f(2, 0, 0), grid.LocalToCellInterpolated(Vector3f(5, 0, 0))));

    // Swizzle 3 (YZX) both ways.
    grid.SetCellSize(Vector3f(1, 1, 1));
    grid.SetCellGap(Vector3f(0, 0, 0));
    grid.SetCellSwizzle(3);
    // YZX takes y, z, x in turn: (1, 2, 3) becomes (2, 3, 1). LocalToCell has to undo this to find
    // the same cell again.
    EXPECT_TRUE(Same(Vector3f(2, 3, 1), grid.CellToLocal(Vector3Int(1, 2, 3))));
    EXPECT_EQ(Vector3Int(1, 2, 3), grid.LocalToCell(Vector3f(2, 3, 1)));
    // A swizzle out of range converts as 0.
    grid.SetCellSwizzle(7);
    EXPECT_TRUE(Same(Vector3f(1, 2, 3), grid.CellToLocal(Vector3Int(1, 2, 3))));

    // A size of 0 on an axis gives cell 0 there instead of dividing by it.
    grid.SetCellSwizzle(0);
    grid.SetCellSize(Vector3f(0, 1, 1));
    // The gap is 0 as well, so size plus gap on x is below the 0.0001 limit. The other axes still
    // divide by 1.
    EXPECT_TRUE(Same(Vector3f(0, 5, 5), grid.LocalToCellInterpolated(Vector3f(5, 5, 5))));
}

TEST_F(GridTest, BoundsCornersAndTheWorld)
{
    GameObject& object = Make("Grid", true);
    Grid& grid = GridOf(object);
    grid.Reset();
    const AABB cell = grid.GetBoundsLocal(Vector3Int(1, 1, 0));
    // The centre equals the cell's local position, so the box reaches from 0.5 to 1.5 on x.
    EXPECT_TRUE(Same(Vector3f(1, 1, 0), cell.m_Center));
    EXPECT_TRUE(Same(Vector3f(0.5f, 0.5f, 0.5f), cell.m_Extent));
    const AABB block = grid.GetBoundsLocal(Vector3f(0, 0, 0), Vector3f(2, 2, 1));
    // Unlike the single cell, a block is centred on its true middle: 2 by 2 by 1 cells from the
    // origin have their centre at (1, 1, 0.5).
    EXPECT_TRUE(Same(Vector3f(1, 1, 0.5f), block.m_Center));
    EXPECT_TRUE(Same(Vector3f(1, 1, 0.5f), block.m_Extent));
    ASSERT_EQ(4, grid.GetLayoutCellVertexCount());
    // Four corners of four floats, going round the unit square by way of (0, 1) first. The fourth
    // float of each is 0.
    const float kCorners[16] = {0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(kCorners[i], grid.GetLayoutCellVertices()[i]) << i;
    EXPECT_TRUE(Same(Vector3f(0.5f, 0.5f, 0.5f), grid.GetLayoutCellCenter()));

    // Through the Transform: moved and scaled.
    object.GetTransformPtr()->SetPosition(Vector3f(10, 0, 0));
    object.GetTransformPtr()->SetLocalScale(Vector3f(2, 2, 2));
    // Scale comes before the move: 2 * 2 + 10 = 14 on x. Back again, (14.5 - 10) / 2 = 2.25 falls
    // in cell 2.
    EXPECT_TRUE(Same(Vector3f(14, 2, 0), grid.CellToWorld(Vector3Int(2, 1, 0))));
    EXPECT_EQ(Vector3Int(2, 1, 0), grid.WorldToCell(Vector3f(14.5f, 2.5f, 0)));
}

TEST_F(GridTest, SettersRefuseNonFiniteValuesAndAnnounceEveryChange)
{
    GameObject& object = Make("Grid", true);
    Grid& grid = GridOf(object);
    grid.Reset();
    GridListener& listener = ListenerOf(object);
    // Cleared after the setup, so that announcements made by creation and Reset do not count.
    listener.received = 0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    grid.SetCellSize(Vector3f(1, nan, 1));
    grid.SetCellGap(Vector3f(std::numeric_limits<float>::infinity(), 0, 0));
    EXPECT_EQ(0, listener.received);
    EXPECT_TRUE(Same(Vector3f(1, 1, 1), grid.GetCellSize()));
    // The same value again announces again; layout and swizzle are stored unchecked.
    grid.SetCellSize(Vector3f(1, 1, 1));
    grid.SetCellSize(Vector3f(1, 1, 1));
    grid.SetCellLayout(9);
    grid.SetCellSwizzle(-2);
    // Two for the size, one each for the layout and the swizzle.
    EXPECT_EQ(4, listener.received);
    EXPECT_EQ(9, grid.GetCellLayout());

    // Waking announces, but not after a load from a file (mode 3); disabling an active
    // grid announces twice (leaving the manager, then the change itself).
    const struct
    {
        int32_t mode;
        int announcements;
    } kWakes[] = {{0, 1}, {3, 0}, {4, 1}, {16, 1}, {1, 0}};
    // Mode 0 is a fresh creation, and 4 and 16 carry an announcing bit; 1 and 3 carry neither, so
    // they stay silent.
    for (const auto& row : kWakes)
    {
        listener.received = 0;
        grid.Awake(row.mode);
        EXPECT_EQ(row.announcements, listener.received) << row.mode;
    }
    listener.received = 0;
    grid.SetEnabled(false);
    EXPECT_EQ(2, listener.received);

}

TEST_F(GridTest, AnnouncementsStopAtEnabledGridsBelow)
{
    GameObject& root = Make("Root", true);
    GameObject& plain = Make("Plain", false, &root);
    GameObject& below = Make("Below plain", false, &plain);
    GameObject& inner = Make("Inner grid", true, &root);
    GameObject& underInner = Make("Under inner", false, &inner);
    // Building the hierarchy may already have announced, so all counters start again here.
    for (GameObject* object : objects)
        ListenerOf(*object).received = 0;
    // The message passes through the plain child to the one below it, but skips the enabled inner
    // grid together with its child.
    GridOf(root).SetCellGap(Vector3f(0.25f, 0, 0));
    EXPECT_EQ(1, ListenerOf(root).received);
    EXPECT_EQ(1, ListenerOf(plain).received);
    EXPECT_EQ(1, ListenerOf(below).received);
    EXPECT_EQ(0, ListenerOf(inner).received);
    EXPECT_EQ(0, ListenerOf(underInner).received);

    // A disabled grid below hears it, and so does everything under it.
    GridOf(inner).SetEnabled(false);
    // Disabling the inner grid announced to its own subtree, which must not be mistaken for the
    // root's message.
    for (GameObject* object : objects)
        ListenerOf(*object).received = 0;
    // The layout is 0 already; the setter announces regardless, which is all this step needs.
    GridOf(root).SetCellLayout(0);
    EXPECT_EQ(1, ListenerOf(inner).received);
    EXPECT_EQ(1, ListenerOf(underInner).received);
}

TEST_F(GridTest, TheStoredFormIsEightValuesAfterTheBehaviour)
{
    Grid& grid = GridOf(Make("Grid", true));
    grid.Reset();
    grid.SetCellSize(Vector3f(2, 3, 4));
    grid.SetCellGap(Vector3f(0.5f, 0, 1));
    grid.SetCellLayout(0);
    grid.SetCellSwizzle(5);
    const std::vector<uint8_t> bytes = WriteDirect(grid);
    // The behaviour's fields (its GameObject reference, the enabled byte aligned to 4)
    // come first, then the eight values without padding.
    ASSERT_EQ(16u + 32u, bytes.size());
    float floats[6];
    int32_t ints[2];
    // Six floats fill bytes 16 to 39, size before gap; the two integers follow at 40 and 44.
    memcpy(floats, bytes.data() + 16, 24);
    memcpy(ints, bytes.data() + 40, 8);
    EXPECT_EQ((std::vector<float>{2, 3, 4, 0.5f, 0, 1}), std::vector<float>(floats, floats + 6));
    EXPECT_EQ(0, ints[0]);
    EXPECT_EQ(5, ints[1]);

    // Read back directly, through its own type tree, and byte-swapped.
    Grid& copy = GridOf(Make("Copy", true));
    const std::vector<uint8_t> copyBytes = WithBehaviourOf(copy, bytes);
    // The returned count must equal the buffer's size, which shows that the read consumed every
    // byte.
    EXPECT_EQ(copyBytes.size(), ReadDirect(copy, copyBytes));
    EXPECT_EQ(copyBytes, WriteDirect(copy));
    Grid& fromTree = GridOf(Make("From tree", true));
    const std::vector<uint8_t> treeBytes = WithBehaviourOf(fromTree, bytes);
    // The tree describes the fields of the first grid and is used to read into another one.
    const TypeTree tree = GenerateTree(grid, "Grid");
    ReadThroughTree(fromTree, "Grid", tree, treeBytes);
    EXPECT_EQ(treeBytes, WriteDirect(fromTree));
    // Byte-swapped: the grid's own form written swapped, then read back swapped.
    Grid& swapped = GridOf(Make("Swapped", true));
    ReadDirect(swapped, WithBehaviourOf(swapped, bytes));
    const std::vector<uint8_t> swappedForm = WriteDirect(swapped, 0, true);
    // Guards the test itself: if swapping changed nothing, the read below would prove nothing.
    EXPECT_NE(WriteDirect(swapped), swappedForm);
    // Puts the default values back, so the expected ones can come only from the swapped bytes.
    swapped.Reset();
    ReadDirect(swapped, swappedForm, 0, true);
    EXPECT_EQ(WithBehaviourOf(swapped, bytes), WriteDirect(swapped));
    EXPECT_TRUE(Same(Vector3f(2, 3, 4), swapped.GetCellSize()));

    // Stored non-finite sizes and gaps, a layout and an out-of-range swizzle are
    // repaired by the consistency check, which announces nothing.
    GameObject& repairedObject = Make("Repaired", true);
    Grid& repaired = GridOf(repairedObject);
    std::vector<uint8_t> damaged = WithBehaviourOf(repaired, bytes);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const int32_t layout = 3;
    const int32_t swizzle = 6;
    // Offset 20 is the size's y and 28 the gap's x. One bad component discards the whole vector,
    // so the valid 2 and 4 of the size are lost too.
    memcpy(damaged.data() + 20, &nan, 4);
    memcpy(damaged.data() + 28, &infinity, 4);
    memcpy(damaged.data() + 40, &layout, 4);
    memcpy(damaged.data() + 44, &swizzle, 4);
    ReadDirect(repaired, damaged);
    ListenerOf(repairedObject).received = 0;
    repaired.CheckConsistency();
    EXPECT_TRUE(Same(Vector3f(1, 1, 1), repaired.GetCellSize()));
    EXPECT_TRUE(Same(Vector3f(0, 0, 0), repaired.GetCellGap()));
    EXPECT_EQ(0, repaired.GetCellLayout());
    EXPECT_EQ(0, repaired.GetCellSwizzle());
    EXPECT_EQ(0, ListenerOf(repairedObject).received);
}

// The size and gap carry 0x800000 down to their x, y and z and 0x200000 on their own
// node only; the layout and swizzle their own words.
TEST_F(GridTest, TheStoredFieldsCarryTheirMetaFlags)
{
    Grid& grid = GridOf(Make("Grid", true));
    grid.Reset();
    const TypeTree tree = GenerateTree(grid, "Grid");
    struct Case
    {
        const char* field;
        uint32_t flags;
        uint32_t childFlags;
    } cases[] = {
        {"m_CellSize", 0xA00000, 0x800000},
        {"m_CellGap", 0xA00000, 0x800000},
        {"m_CellLayout", 0x800001, 0},
        {"m_CellSwizzle", 0x800000, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.field);
        TypeTreeIterator field = tree.Root().FirstChild();
        // Ends on an invalid iterator when no field has the name, which the assertion after it
        // reports.
        while (field && strcmp(field.GetName(), test.field) != 0)
            field = field.NextSibling();
        ASSERT_TRUE(field);
        // Only the low 24 bits are compared. 0xA00000 is 0x800000 and 0x200000 together.
        EXPECT_EQ(test.flags, field->m_MetaFlag & 0xFFFFFF);
        int children = 0;
        for (TypeTreeIterator child = field.FirstChild(); child; child = child.NextSibling(), ++children)
            EXPECT_EQ(test.childFlags, child->m_MetaFlag & 0xFFFFFF) << child.GetName();
        // A vector has exactly three children; the integer fields have none, so their loop above
        // checks nothing.
        EXPECT_EQ(test.childFlags != 0 ? 3 : 0, children);
    }
}

TEST(GridSwizzleTest, EverySwizzleAndItsInverse)
{
    // Three different components, so that any wrong exchange shows.
    const Vector3f v(1, 2, 3);
    // Swizzles 3 and 4 are each other's inverse and 1, 2 and 5 undo themselves. 7 and -1 lie
    // outside the range and leave the vector as it is.
    const struct
    {
        int32_t swizzle;
        Vector3f forward;
        Vector3f inverse;
    } kCases[] = {
        {0, {1, 2, 3}, {1, 2, 3}}, {1, {1, 3, 2}, {1, 3, 2}}, {2, {2, 1, 3}, {2, 1, 3}}, {3, {2, 3, 1}, {3, 1, 2}},
        {4, {3, 1, 2}, {2, 3, 1}}, {5, {3, 2, 1}, {3, 2, 1}}, {7, {1, 2, 3}, {1, 2, 3}}, {-1, {1, 2, 3}, {1, 2, 3}},
    };
    for (const auto& row : kCases)
    {
        EXPECT_TRUE(Same(row.forward, GridSwizzle(row.swizzle, v))) << row.swizzle;
        EXPECT_TRUE(Same(row.inverse, GridInverseSwizzle(row.swizzle, v))) << row.swizzle;
        EXPECT_TRUE(Same(v, GridInverseSwizzle(row.swizzle, GridSwizzle(row.swizzle, v)))) << row.swizzle;
    }
}
