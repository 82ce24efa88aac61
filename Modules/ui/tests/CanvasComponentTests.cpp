// The Canvas and CanvasGroup components: defaults, property rules, stored forms,
// group alphas and the group's notifications.

#include "Modules/ui/tests/UITestSupport.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/serialization/core/TypeTree.h"

#include <cmath>
#include <limits>

namespace
{
// Exercises the property rules of Canvas and CanvasGroup on small object trees, such as a root
// canvas with one nested canvas, or groups above a leaf. Scale values set on a nested canvas are
// written to its root, while sorting, display and grid values set there are dropped, so the checks
// read results back through both objects. Stored forms are tested by writing an object to bytes,
// reading them into a fresh one and writing again. The group tests query the combined alpha
// directly and count change messages with a counter on a child, zeroed before the calls under
// test.
class CanvasTest : public UITest
{
};

TEST_F(CanvasTest, NewCanvasHasTheDocumentedDefaults)
{
    Canvas* canvas = Add<Canvas>(MakeUIObject("root"));
    EXPECT_EQ(kCanvasInWorld, canvas->GetStoredRenderMode());
    EXPECT_EQ(kCanvasInWorld, canvas->GetRenderMode());
    EXPECT_EQ(1.0f, canvas->GetScaleFactor());
    EXPECT_EQ(100.0f, canvas->GetReferencePixelsPerUnit());
    EXPECT_EQ(100.0f, canvas->GetPlaneDistance());
    EXPECT_TRUE(canvas->GetReceivesEvents());
    EXPECT_FALSE(canvas->GetPixelPerfect());
    EXPECT_FALSE(canvas->GetOverridePixelPerfect());
    EXPECT_FALSE(canvas->GetOverrideSorting());
    EXPECT_EQ(0, canvas->GetSortingOrder());
    EXPECT_EQ(0, canvas->GetSortingLayerID());
    EXPECT_EQ(0, canvas->GetTargetDisplay());
    EXPECT_EQ(0, canvas->GetAdditionalShaderChannels());
    EXPECT_FLOAT_EQ(0.1f, canvas->GetNormalizedSortingGridSize());
    // The integer form of the default 0.1 is 0; it reads 1 once the normalized size is 1.
    EXPECT_EQ(0, canvas->GetSortingGridSizeInteger());
    EXPECT_TRUE(canvas->UsesAutoOverlayProjection());
    EXPECT_TRUE(canvas->IsRootCanvas());
    EXPECT_EQ(canvas, canvas->GetRootCanvas());
    EXPECT_EQ(0, Registry().GetRootCanvasIndex(canvas));
}

TEST_F(CanvasTest, ScaleFactorIsRootAppliedClampedAndIgnoresNaN)
{
    GameObject* rootObject = MakeUIObject("root");
    Canvas* root = Add<Canvas>(rootObject);
    Canvas* nested = Add<Canvas>(MakeUIObject("nested", rootObject));
    ASSERT_EQ(root, nested->GetParentCanvas());

    // The setter is called on the nested canvas but changes the root, and both read the same
    // value. Zero is raised to the lower bound 0.0001, so the factor never becomes 0.
    nested->SetScaleFactor(0.0f);
    EXPECT_EQ(0.0001f, root->GetScaleFactor());
    EXPECT_EQ(0.0001f, nested->GetScaleFactor());
    nested->SetScaleFactor(2.5f);
    EXPECT_EQ(2.5f, root->GetScaleFactor());
    // NaN is dropped rather than clamped: the 2.5 set before stays.
    root->SetScaleFactor(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(2.5f, root->GetScaleFactor());
    // Follows the same path as the scale factor: set through the nested canvas, stored at the
    // root, and -4 raised to 0.0001.
    nested->SetReferencePixelsPerUnit(-4.0f);
    EXPECT_EQ(0.0001f, root->GetReferencePixelsPerUnit());
}

TEST_F(CanvasTest, NestedCanvasIgnoresSortingSettersUnlessItOverrides)
{
    GameObject* rootObject = MakeUIObject("root");
    Canvas* root = Add<Canvas>(rootObject);
    Canvas* nested = Add<Canvas>(MakeUIObject("nested", rootObject));
    // A value other than the default 0, so that a nested canvas reading 7 can only have got it
    // from the root.
    root->SetSortingOrder(7);

    // Without override these calls are dropped, not passed on to the root as the scale factor is:
    // the root still reads 7 and not 3.
    nested->SetSortingOrder(3);
    nested->SetSortingLayerID(12345);
    EXPECT_EQ(7, nested->GetSortingOrder());
    EXPECT_EQ(0, nested->GetSortingLayerID());
    EXPECT_EQ(7, root->GetSortingOrder());

    // Override sorting makes it its own sorting root and moves it into the root list
    // without changing its parent.
    nested->SetOverrideSorting(true);
    EXPECT_EQ(root, nested->GetParentCanvas());
    EXPECT_EQ(nested, nested->GetSortingRoot());
    // GetRootCanvasIndex returns the size of the root list for a canvas that is not in it, so a
    // smaller index means the canvas is listed.
    EXPECT_LT(Registry().GetRootCanvasIndex(nested), int32_t(Registry().GetRootCanvases().size()));
    EXPECT_TRUE(root->GetNestedCanvases().empty());
    // The order is kept in 16 signed bits, so a larger value wraps: 70000 - 65536 = 4464.
    nested->SetSortingOrder(70000);
    EXPECT_EQ(int16_t(70000), nested->GetSortingOrder());
    EXPECT_EQ(7, root->GetSortingOrder());

    // A root ignores override sorting.
    root->SetOverrideSorting(true);
    EXPECT_FALSE(root->GetOverrideSorting());
    nested->SetOverrideSorting(false);
    // Index equal to the list size: the nested canvas has left the root list and is back under its
    // parent's nested canvases. Its order reads 7 from the root again, not its own 4464.
    EXPECT_EQ(int32_t(Registry().GetRootCanvases().size()), Registry().GetRootCanvasIndex(nested));
    ASSERT_EQ(1u, root->GetNestedCanvases().size());
    EXPECT_EQ(7, nested->GetSortingOrder());
}

TEST_F(CanvasTest, OverlayIgnoresSortingLayersAndTargetDisplayNeedsAnOverlayRoot)
{
    GameObject* rootObject = MakeUIObject("root");
    Canvas* root = Add<Canvas>(rootObject);
    Canvas* nested = Add<Canvas>(MakeUIObject("nested", rootObject));

    // In world space the display stays; an invalid layer id becomes 0.
    root->SetTargetDisplay(3);
    EXPECT_EQ(0, root->GetTargetDisplay());
    root->SetRenderMode(kCanvasScreenSpaceOverlay);
    EXPECT_EQ(0, root->GetSortingLayerID()) << "the layer named Default";
    root->SetSortingLayerID(999);
    EXPECT_EQ(0, root->GetSortingLayerID());
    nested->SetTargetDisplay(2);
    EXPECT_EQ(0, root->GetTargetDisplay()) << "only the root itself may set it";
    // Set on the root, the display is also what the nested canvas reports.
    root->SetTargetDisplay(2);
    EXPECT_EQ(2, nested->GetTargetDisplay());
    // A camera-plane root without a live camera counts as overlay.
    root->SetRenderMode(kCanvasCameraPlane);
    EXPECT_EQ(kCanvasScreenSpaceOverlay, root->GetRenderMode());
    root->SetTargetDisplay(5);
    EXPECT_EQ(5, root->GetTargetDisplay());
}

TEST_F(CanvasTest, CameraPlaneRootWithALiveCameraKeepsItsDisplay)
{
    GameObject* cameraObject = MakeUIObject("camera");
    Camera* camera = Add<Camera>(cameraObject);
    Canvas* root = Add<Canvas>(MakeUIObject("root"));
    root->SetRenderMode(kCanvasCameraPlane);
    root->SetWorldCamera(camera);
    EXPECT_EQ(camera, root->GetWorldCamera());
    EXPECT_EQ(kCanvasCameraPlane, root->GetRenderMode());
    // With the camera alive the effective mode stays camera plane, so the display is not taken and
    // remains 0.
    root->SetTargetDisplay(4);
    EXPECT_EQ(0, root->GetTargetDisplay());
}

TEST_F(CanvasTest, GridSizeIsRootOnlyAndClamped)
{
    GameObject* rootObject = MakeUIObject("root");
    Canvas* root = Add<Canvas>(rootObject);
    Canvas* nested = Add<Canvas>(MakeUIObject("nested", rootObject));
    nested->SetNormalizedSortingGridSize(0.5f);
    EXPECT_FLOAT_EQ(0.1f, root->GetNormalizedSortingGridSize());
    root->SetNormalizedSortingGridSize(4.0f);
    EXPECT_EQ(1.0f, nested->GetNormalizedSortingGridSize());
    EXPECT_EQ(1, nested->GetSortingGridSizeInteger());
    // The calls above have already marked the canvas, so the flags are cleared to show only what
    // the next call adds.
    root->GetRenderData().m_DirtyFlags = 0;
    root->SetNormalizedSortingGridSize(1.0f);
    EXPECT_EQ(0, root->GetRenderData().m_DirtyFlags) << "unchanged";
    // -1 is clamped to 0, which differs from the stored 1 and so marks both batches and order. The
    // getter then reports that 0 as 0.1.
    root->SetNormalizedSortingGridSize(-1.0f);
    EXPECT_EQ(CanvasDirtyBatches | CanvasDirtyOrder, root->GetRenderData().m_DirtyFlags);
    EXPECT_FLOAT_EQ(0.1f, root->GetNormalizedSortingGridSize()) << "0 reads as 0.1";
}

TEST_F(CanvasTest, GridCellSizeStaysAPositiveIntegerForAnyGridSize)
{
    GameObject* rootObject = MakeUIObject("root");
    // The sides differ to show that the longer one sets the cell: 0.25 * 1000 = 250, where the
    // side of 400 would give 100.
    static_cast<RectTransform*>(rootObject->GetTransformPtr())->SetSizeDelta(Vector2f(1000, 400));
    Canvas* canvas = Add<Canvas>(rootObject);
    // A grid of 0 reads as 0.1, giving 0.1 * 1000 = 100. 0.0005 * 1000 is only 0.5, which still
    // yields a cell of 1. NaN ends up at 100 like 0; had it been ignored, the cell would have
    // stayed at 1 from the row before.
    const struct
    {
        float grid;
        int32_t cell;
    } cases[] = {{0.0f, 100}, {0.25f, 250}, {0.0005f, 1}, {std::numeric_limits<float>::quiet_NaN(), 100}};
    for (const auto& c : cases)
    {
        canvas->SetNormalizedSortingGridSize(c.grid);
        EXPECT_EQ(c.cell, canvas->GetSortingGridCellSize()) << c.grid;
    }
    // Reads what the last row left behind, so the NaN case has to stay last in the table.
    EXPECT_FLOAT_EQ(0.1f, canvas->GetNormalizedSortingGridSize()) << "a grid size that is not a number is taken as 0";
}

// Write, read into a fresh object, write again: the bytes agree and the values
// survived.
template<class T>
void ExpectStableStoredForm(T& object)
{
    const std::vector<uint8_t> first = WriteObject(object);
    GameObject* holder = MakeGameObject("holder");
    T* copy = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // ReadObject returns the number of bytes it consumed; equality with the size shows that the
    // whole stream was read.
    EXPECT_EQ(first.size(), ReadObject(*copy, first));
    // A field lost in reading would be written with its default, so this comparison catches it
    // only when the caller has set that field to another value.
    EXPECT_EQ(first, WriteObject(*copy));
    DestroyObjectImmediate(copy);
    DeleteGameObjectSubtree(holder);
}

TEST_F(CanvasTest, StoredFormsOfCanvasAndGroupRoundTrip)
{
    GameObject* gameObject = MakeUIObject("root");
    Canvas* canvas = Add<Canvas>(gameObject);
    // The values set here differ from the defaults so that the round trip can reveal a dropped
    // field.
    canvas->SetRenderMode(kCanvasCameraPlane);
    canvas->SetPlaneDistance(42.0f);
    canvas->SetPixelPerfect(true);
    canvas->SetNormalizedSortingGridSize(0.25f);
    canvas->SetAdditionalShaderChannels(9);
    canvas->SetSortingOrder(-3);
    ExpectStableStoredForm(*canvas);

    CanvasGroup* group = Add<CanvasGroup>(gameObject);
    group->SetAlpha(0.25f);
    group->SetBlocksRaycasts(false);
    group->SetIgnoreParentGroups(true);
    ExpectStableStoredForm(*group);

    // The canvas's tree: version 3, the field order of the stored layout.
    const TypeTree tree = GenerateObjectTree(*canvas);
    TypeTreeIterator root = tree.Root();
    EXPECT_EQ(3, root.GetNode().m_Version);
    std::vector<std::string> names;
    for (TypeTreeIterator child = root.FirstChild(); !child.IsNull(); child = child.NextSibling())
        names.emplace_back(child.GetName());
    // Only the last twelve children are compared, since fields stored ahead of the canvas's own
    // come first. A field appended to the canvas shifts this window and fails the check, as does
    // any change of order.
    const std::vector<std::string> tail(names.end() - 12, names.end());
    EXPECT_EQ((std::vector<std::string>{"m_RenderMode", "m_Camera", "m_PlaneDistance", "m_PixelPerfect", "m_ReceivesEvents", "m_OverrideSorting",
                  "m_OverridePixelPerfect", "m_SortingBucketNormalizedSize", "m_AdditionalShaderChannelsFlag", "m_SortingLayerID", "m_SortingOrder",
                  "m_TargetDisplay"}),
        tail);
}

TEST_F(CanvasTest, VersionTwoDataGetsTheOldShaderChannels)
{
    GameObject* gameObject = MakeUIObject("root");
    Canvas* canvas = Add<Canvas>(gameObject);
    canvas->SetAdditionalShaderChannels(3);
    const std::vector<uint8_t> bytes = WriteObject(*canvas);
    // Both passes read the same bytes and differ only in the version set in the tree. Version 2
    // replaces the stored 3 with 25; version 3 is the control and keeps 3.
    for (int version : {2, 3})
    {
        TypeTree tree = GenerateObjectTree(*canvas);
        tree.Root().GetNode().m_Version = int16_t(version);
        Canvas* copy = static_cast<Canvas*>(Object::Produce(&Canvas::s_TypeRecord, &Canvas::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        ReadObjectThroughTree(*copy, tree, bytes);
        EXPECT_EQ(version == 2 ? 25 : 3, copy->GetAdditionalShaderChannels()) << version;
        DestroyObjectImmediate(copy);
    }
}

class CanvasGroupTest : public UITest
{
};

TEST_F(CanvasGroupTest, AlphasCombineUpTheChainAndStopAtIgnoringGroups)
{
    GameObject* top = MakeUIObject("top");
    GameObject* middle = MakeUIObject("middle", top);
    GameObject* leaf = MakeUIObject("leaf", middle);
    CanvasGroup* upper = Add<CanvasGroup>(top);
    CanvasGroup* lower = Add<CanvasGroup>(middle);
    upper->SetAlpha(0.5f);
    lower->SetAlpha(0.5f);
    Transform* from = leaf->GetTransformPtr();
    // The walk starts at the leaf, which has no group, and multiplies the alphas on its way up;
    // the inherited value is the last factor unless an ignoring group ends the walk. Row one gives
    // 0.5 * 0.5 * 1 = 0.25. Stopping at middle leaves both groups out, so 0.8 comes back
    // unchanged; stopping at top counts only the lower group, 0.5 * 0.5 = 0.25.
    struct Case
    {
        bool lowerIgnores;
        bool upperEnabled;
        Transform* stop;
        float inherited;
        float expected;
    } cases[] = {
        {false, true, nullptr, 1.0f, 0.25f},
        {true, true, nullptr, 1.0f, 0.5f},
        {true, true, nullptr, 0.1f, 0.5f}, // the inherited value is cut off too
        {false, false, nullptr, 1.0f, 0.5f}, // a disabled group counts as absent
        {false, true, middle->GetTransformPtr(), 0.8f, 0.8f}, // stop excluded
        {false, true, top->GetTransformPtr(), 0.5f, 0.25f},
    };
    for (const Case& c : cases)
    {
        // Both states are set for every row, so no row depends on the one before it.
        lower->SetIgnoreParentGroups(c.lowerIgnores);
        upper->SetEnabled(c.upperEnabled);
        EXPECT_FLOAT_EQ(c.expected, GetCanvasGroupAlpha(from, c.stop, c.inherited)) << c.lowerIgnores << c.upperEnabled << c.inherited;
    }
    // A walk that starts at its stop visits no group and returns the inherited value, and so does
    // one with no starting transform.
    EXPECT_EQ(0.7f, GetCanvasGroupAlpha(from, from, 0.7f));
    EXPECT_EQ(0.7f, GetCanvasGroupAlpha(nullptr, nullptr, 0.7f));
}

TEST_F(CanvasGroupTest, ChangesNotifyTheSubtreeOnlyWhenTheyCount)
{
    GameObject* top = MakeUIObject("top");
    GameObject* child = MakeUIObject("child", top);
    // The counter sits on the child while the group is on the parent, so each count shows that the
    // message travelled down the subtree.
    UIMessageCounter* counter = Add<UIMessageCounter>(child);
    CanvasGroup* group = Add<CanvasGroup>(top);
    counter->groupChanged = 0;

    group->SetAlpha(1.0f);
    EXPECT_EQ(0, counter->groupChanged) << "unchanged";
    group->SetAlpha(1.5f);
    EXPECT_EQ(1.0f, group->GetAlpha());
    EXPECT_EQ(1, counter->groupChanged) << "1.5 differs before clamping: 1 is stored again and announced";
    group->SetAlpha(0.25f);
    EXPECT_EQ(2, counter->groupChanged);

    group->SetEnabled(false);
    EXPECT_EQ(3, counter->groupChanged) << "leaving the managers notifies";
    group->SetAlpha(0.5f);
    group->SetInteractable(false);
    EXPECT_EQ(3, counter->groupChanged) << "a disabled group stores silently";
    EXPECT_EQ(0.5f, group->GetAlpha());
    EXPECT_FALSE(group->GetInteractable());
    // Enabling sends one message, so the subtree hears of the alpha and interactable values that
    // were stored silently meanwhile.
    group->SetEnabled(true);
    EXPECT_EQ(4, counter->groupChanged);

    // Awake notifies unless the mode holds both bits 0 and 2.
    const struct
    {
        // Bit by bit: 5 is 1 + 4 and 7 is 1 + 2 + 4, so both hold bits 0 and 2 and stay silent. 3
        // lacks bit 2, 4 lacks bit 0 and 1 lacks bit 2, so each of these notifies once.
        int32_t mode;
        int notifications;
    } awakes[] = {{3, 1}, {5, 0}, {4, 1}, {1, 1}, {7, 0}};
    for (const auto& awake : awakes)
    {
        // Zeroed for each mode, so the expected number is that of a single Awake call.
        counter->groupChanged = 0;
        group->Awake(awake.mode);
        EXPECT_EQ(awake.notifications, counter->groupChanged) << awake.mode;
    }

    group->SetAlpha(-2.0f);
    EXPECT_EQ(0.0f, group->GetAlpha());
}

TEST_F(CanvasGroupTest, ReparentingNotifiesThroughTheTransformMessages)
{
    GameObject* top = MakeUIObject("top");
    GameObject* other = MakeUIObject("other");
    GameObject* child = MakeUIObject("child", top);
    UIMessageCounter* counter = Add<UIMessageCounter>(child);
    Add<CanvasGroup>(child);
    // Drops any message sent while the group was added, leaving only those caused by the move.
    counter->groupChanged = 0;
    // Neither parent carries a group, so the inherited alpha is the same before and after; the
    // move alone is enough to notify.
    child->GetTransformPtr()->SetParent(other->GetTransformPtr());
    // Only a lower bound is checked: the test does not fix how many messages one move sends.
    EXPECT_GE(counter->groupChanged, 1);
}
} // namespace
