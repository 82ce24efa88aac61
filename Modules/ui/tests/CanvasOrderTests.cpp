// Canvas trees: parent search, nested lists, instruction layout with nested-canvas
// placeholders, render order, and the registry's root order.

#include "Modules/ui/tests/UITestSupport.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/objects/DestroyObject.h"

#include <algorithm>

namespace
{
// Adds nothing to UITest but a suite name. The tests build small canvas trees and compare parents,
// depths and list contents. Parent and root queries answer straight after a change, while depths
// and instructions are read after UpdateAllCanvases, which rebuilds them.
class CanvasOrderTest : public UITest
{
};

TEST_F(CanvasOrderTest, ParentSearchSkipsInactiveAndDyingCanvases)
{
    GameObject* top = MakeUIObject("top");
    Canvas* topCanvas = Add<Canvas>(top);
    GameObject* middle = MakeUIObject("middle", top);
    Canvas* middleCanvas = Add<Canvas>(middle);
    GameObject* leaf = MakeUIObject("leaf", middle);
    Canvas* leafCanvas = Add<Canvas>(leaf);
    // The search stops at the nearest canvas above, whereas the root query climbs on to the
    // outermost one.
    EXPECT_EQ(middleCanvas, leafCanvas->GetParentCanvas());
    EXPECT_EQ(topCanvas, middleCanvas->GetParentCanvas());
    EXPECT_EQ(topCanvas, leafCanvas->GetRootCanvas());
    EXPECT_EQ(1u, Registry().GetRootCanvases().size());
    // Not found is reported as the list's size, here 1, and not as a negative number, so a caller
    // has to compare with the size before indexing.
    EXPECT_EQ(1, Registry().GetRootCanvasIndex(leafCanvas)) << "a nested canvas answers the list's length";

    // Destroying the top canvas: nothing may pick it on the way out.
    DestroyObjectImmediate(topCanvas);
    // Only the component was destroyed. The object "top" is still the parent transform, so the
    // search has to pass over it and end with nothing.
    EXPECT_EQ(nullptr, middleCanvas->GetParentCanvas());
    EXPECT_EQ(middleCanvas, leafCanvas->GetParentCanvas());
    // The middle canvas has lost its parent canvas and moves up into the root list; the leaf stays
    // nested under it.
    EXPECT_EQ(std::vector<Canvas*>{middleCanvas}, Registry().GetRootCanvases());

    // Reparenting moves the canvas between the lists through the hierarchy system.
    GameObject* other = MakeUIObject("other");
    Canvas* otherCanvas = Add<Canvas>(other);
    leaf->GetTransformPtr()->SetParent(other->GetTransformPtr());
    EXPECT_EQ(otherCanvas, leafCanvas->GetParentCanvas());
    EXPECT_TRUE(middleCanvas->GetNestedCanvases().empty());
    // Without a parent transform the leaf becomes a root itself, which makes three: middle, other
    // and leaf.
    leaf->GetTransformPtr()->SetParent(nullptr);
    EXPECT_EQ(nullptr, leafCanvas->GetParentCanvas());
    EXPECT_EQ(3u, Registry().GetRootCanvases().size());
    DestroyObjectImmediate(leaf);
}

TEST_F(CanvasOrderTest, NestedCanvasesTakeTheirPlaceAmongTheParentsRenderers)
{
    // root: a, [nested: n1], b, [empty nested], c
    GameObject* rootObject = MakeUIObject("root");
    Canvas* root = Add<Canvas>(rootObject);
    CanvasRenderer* a = Add<CanvasRenderer>(MakeUIObject("a", rootObject));
    GameObject* nestedObject = MakeUIObject("nested", rootObject);
    Canvas* nested = Add<Canvas>(nestedObject);
    CanvasRenderer* n1 = Add<CanvasRenderer>(MakeUIObject("n1", nestedObject));
    CanvasRenderer* n2 = Add<CanvasRenderer>(MakeUIObject("n2", nestedObject));
    CanvasRenderer* b = Add<CanvasRenderer>(MakeUIObject("b", rootObject));
    // A canvas without any renderer, to show that it is listed as nested but takes no slot in the
    // parent's instructions.
    Canvas* empty = Add<Canvas>(MakeUIObject("empty", rootObject));
    CanvasRenderer* c = Add<CanvasRenderer>(MakeUIObject("c", rootObject));
    UpdateAllCanvases();

    const CanvasRenderData& data = root->GetRenderData();
    ASSERT_EQ(4u, data.m_Instructions.size()) << "a, the placeholder, b, c";
    // The placeholder uses up a relative depth like a renderer: a 0, placeholder 1, b 2, c 3. The
    // nested canvas counts its own renderers from 0 again.
    EXPECT_EQ(1, data.m_Instructions[1].m_IsNestedCanvas);
    EXPECT_EQ(1, data.m_Instructions[1].m_RelativeDepth);
    // The nested order is a separate number from the placeholder's relative depth, which is 1
    // here. The value -1 marks a canvas that got no place.
    EXPECT_EQ(0.0f, nested->GetNestedOrder());
    EXPECT_EQ(-1.0f, empty->GetNestedOrder()) << "no renderer met: no placeholder";
    EXPECT_EQ(0, a->GetRelativeDepth());
    EXPECT_EQ(2, b->GetRelativeDepth());
    EXPECT_EQ(3, c->GetRelativeDepth());
    EXPECT_EQ(0, n1->GetRelativeDepth());
    EXPECT_EQ(1, n2->GetRelativeDepth());
    // One numbering through the sorting root: a 0, n1 1, n2 2, b 3, c 4.
    EXPECT_EQ(0, a->GetAbsoluteDepth());
    EXPECT_EQ(1, n1->GetAbsoluteDepth());
    EXPECT_EQ(2, n2->GetAbsoluteDepth());
    // Absolute depth counts renderers and skips placeholders: b has relative depth 2, loses one
    // for the placeholder and gains two for n1 and n2, giving 3.
    EXPECT_EQ(3, b->GetAbsoluteDepth());
    EXPECT_EQ(4, c->GetAbsoluteDepth());
    ASSERT_EQ(2u, root->GetNestedCanvases().size());
    // The unplaced canvas has the lower number, -1 against 0, and still comes last, so the order
    // is not a plain ascending sort on the nested order.
    EXPECT_EQ(nested, root->GetNestedCanvases()[0]) << "placed canvases sort before unplaced ones";

    // Override sorting takes the nested canvas out of the numbering.
    nested->SetOverrideSorting(true);
    UpdateAllCanvases();
    // The placeholder is gone, leaving a, b and c, so c drops from 4 to 2. The nested canvas now
    // numbers from 0 by itself and counts as a second root, although its transform has not moved.
    EXPECT_EQ(3u, root->GetRenderData().m_Instructions.size());
    EXPECT_EQ(2, c->GetAbsoluteDepth());
    EXPECT_EQ(0, n1->GetAbsoluteDepth());
    EXPECT_EQ(2u, Registry().GetRootCanvases().size());
}

TEST_F(CanvasOrderTest, NestedSortingOrdersWithoutOverrideKeepHierarchyOrder)
{
    GameObject* rootObject = MakeUIObject("root");
    Canvas* root = Add<Canvas>(rootObject);
    std::vector<Canvas*> nested;
    std::vector<CanvasRenderer*> renderers;
    for (const char* name : {"first", "second", "third"})
    {
        GameObject* holder = MakeUIObject(name, rootObject);
        nested.push_back(Add<Canvas>(holder));
        renderers.push_back(Add<CanvasRenderer>(MakeUIObject("element", holder)));
    }
    // If these values counted, the third canvas (-9) would come before the second (0) and the
    // first (9), the exact reverse of the hierarchy.
    nested[0]->SetSortingOrder(9);
    nested[2]->SetSortingOrder(-9);
    EXPECT_EQ(0, nested[0]->GetSortingOrder()) << "ignored without override sorting";
    UpdateAllCanvases();
    EXPECT_EQ(nested, std::vector<Canvas*>(root->GetNestedCanvases().begin(), root->GetNestedCanvases().end()));
    // Each nested canvas holds one renderer, so the absolute depths 0, 1, 2 mirror the order of
    // the canvases.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(i, renderers[size_t(i)]->GetAbsoluteDepth());

    // With override sorting on two of them, their own orders count among the roots.
    nested[0]->SetOverrideSorting(true);
    nested[2]->SetOverrideSorting(true);
    // The orders are set again now that override is on, so the result does not depend on what
    // became of the values that were ignored earlier.
    nested[0]->SetSortingOrder(9);
    nested[2]->SetSortingOrder(-9);
    EXPECT_EQ(0, root->GetSortingOrder());
    // Sorting compares the mode before the order, so the root's mode is fixed here for -9, 0 and 9
    // to decide.
    root->SetRenderMode(kCanvasScreenSpaceOverlay);
    Registry().SortRootCanvases();
    // The second nested canvas is absent because it has no override and still belongs to the root.
    EXPECT_EQ((std::vector<Canvas*>{nested[2], root, nested[0]}), Registry().GetRootCanvases());
}

TEST_F(CanvasOrderTest, SiblingReordersRebuildTheParentsInstructions)
{
    GameObject* rootObject = MakeUIObject("root");
    Canvas* root = Add<Canvas>(rootObject);
    GameObject* firstObject = MakeUIObject("first", rootObject);
    CanvasRenderer* first = Add<CanvasRenderer>(firstObject);
    CanvasRenderer* second = Add<CanvasRenderer>(MakeUIObject("second", rootObject));
    UpdateAllCanvases();
    EXPECT_EQ(0, first->GetRelativeDepth());
    // Clears what the first update may have left, so the new depths below can only come from the
    // reorder marking the canvas again.
    root->GetRenderData().m_DirtyFlags = 0;
    // Moves the first element behind the second, so the two swap depths.
    firstObject->GetTransformPtr()->SetSiblingIndex(1);
    UpdateAllCanvases();
    EXPECT_EQ(1, first->GetRelativeDepth());
    EXPECT_EQ(0, second->GetRelativeDepth());
}

// Keeps the tests of the registry's own list and dirty records in a suite apart from the tree
// tests.
class CanvasRegistryTest : public UITest
{
};

TEST_F(CanvasRegistryTest, RootOrderGoesByModeThenSortingOrderOrPlaneDistanceThenId)
{
    GameObject* cameraObject = MakeUIObject("camera");
    Camera* camera = Add<Camera>(cameraObject);
    // The entries are deliberately out of order, and two pairs match in mode and sorting value, so
    // the instance id has to settle them.
    struct Spec
    {
        const char* name;
        int32_t mode;
        int32_t sortingOrder;
        float planeDistance;
    } specs[] = {
        {"world", kCanvasInWorld, 0, 100},
        {"overlay 5", kCanvasScreenSpaceOverlay, 5, 100},
        {"near camera", kCanvasCameraPlane, 0, 10},
        {"overlay -1", kCanvasScreenSpaceOverlay, -1, 100},
        {"far camera", kCanvasCameraPlane, 0, 50},
        {"overlay 5 later", kCanvasScreenSpaceOverlay, 5, 100},
        {"far camera later", kCanvasCameraPlane, 0, 50},
    };
    std::vector<Canvas*> made;
    for (const Spec& spec : specs)
    {
        Canvas* canvas = Add<Canvas>(MakeUIObject(spec.name));
        canvas->SetRenderMode(spec.mode);
        // Every canvas gets the camera, but only the camera-plane ones are ordered by distance.
        canvas->SetWorldCamera(camera);
        canvas->SetSortingOrder(spec.sortingOrder);
        canvas->SetPlaneDistance(spec.planeDistance);
        made.push_back(canvas);
    }
    Registry().SortRootCanvases();
    // Overlays come first by rising order (-1, 5, 5), then camera planes from far to near (50, 50,
    // 10), and the world canvas last.
    std::vector<Canvas*> expected = {made[3], made[1], made[5], made[4], made[6], made[2], made[0]};
    // Ties fall back on instance ids.
    if (made[5]->GetInstanceID() < made[1]->GetInstanceID())
        std::swap(expected[1], expected[2]);
    // Ids need not rise with creation, so the expected list is adjusted to the ids actually given.
    // The two ties sit at positions 1 and 2, and 3 and 4.
    if (made[6]->GetInstanceID() < made[4]->GetInstanceID())
        std::swap(expected[3], expected[4]);
    EXPECT_EQ(expected, Registry().GetRootCanvases());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(int32_t(i), Registry().GetRootCanvasIndex(expected[i]));

    // A camera canvas whose camera is gone sorts as overlay.
    DestroyNow(cameraObject);
    // All three camera canvases lose their camera together. They then report overlay mode although
    // camera plane was set, which leaves the world canvas as the only other kind, still at the
    // end.
    Registry().SortRootCanvases();
    EXPECT_EQ(kCanvasScreenSpaceOverlay, made[2]->GetRenderMode());
    EXPECT_EQ(made[0], Registry().GetRootCanvases().back());
}

TEST_F(CanvasRegistryTest, AddingInsertsOverlaysBySortingOrderAndNeverTwice)
{
    std::vector<Canvas*> canvases;
    // The orders are not ascending, so creation order would give a wrong list.
    for (int32_t order : {0, 10, 5})
    {
        GameObject* gameObject = MakeUIObject("overlay");
        Canvas* canvas = Add<Canvas>(gameObject);
        canvas->SetRenderMode(kCanvasScreenSpaceOverlay);
        canvas->SetSortingOrder(order);
        canvases.push_back(canvas);
    }
    // Re-adding each in turn: leave, then join by insertion.
    for (Canvas* canvas : canvases)
    {
        // Each canvas joined the root list when it was added, before its mode and order were set,
        // so it must leave and rejoin for the insertion to use them. The repeated add must not
        // create a second entry.
        Registry().RemoveRootCanvas(canvas);
        Registry().AddRootCanvas(canvas);
        Registry().AddRootCanvas(canvas);
    }
    // The list reads 0, 5, 10 without any call to SortRootCanvases, so the place comes from the
    // insertion alone.
    EXPECT_EQ((std::vector<Canvas*>{canvases[0], canvases[2], canvases[1]}), Registry().GetRootCanvases());
}

TEST_F(CanvasRegistryTest, DirtyRenderersAreRecordedOnlyForActiveCanvases)
{
    GameObject* rootObject = MakeUIObject("root");
    Canvas* canvas = Add<Canvas>(rootObject);
    CanvasRenderer* renderer = Add<CanvasRenderer>(MakeUIObject("element", rootObject));
    // Works off the changes made by creating the objects, so the count starts from zero.
    UpdateAllCanvases();
    EXPECT_EQ(0u, Registry().GetDirtyRendererCount(canvas));
    renderer->SetColor(ColorRGBA(1, 1, 1, 0.5f));
    renderer->SetCull(true);
    // Two changes to one renderer make one record, since the list holds renderers and not changes.
    EXPECT_EQ(1u, Registry().GetDirtyRendererCount(canvas));
    // Without a canvas there is nothing to record under, and the call must simply be harmless.
    Registry().AddDirtyRenderer(nullptr, renderer);
    Registry().FlushPendingRenderers(canvas->GetBatchJobFence(), canvas);
    EXPECT_EQ(0u, Registry().GetDirtyRendererCount(canvas));
    // The flush carries the new colour into the main instruction even though the renderer is
    // culled, and it clears the renderer's flags so that a later change is recorded afresh.
    EXPECT_EQ(0.5f, renderer->GetMainInstruction().Get().m_Color.a);
    EXPECT_EQ(0, renderer->GetDirtyFlags());
}
} // namespace
