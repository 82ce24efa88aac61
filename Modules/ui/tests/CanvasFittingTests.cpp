// Root canvases fitted to their display or camera.

#include "Modules/ui/tests/UITestSupport.h"

#include "Modules/ui/PixelSnapping.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/objects/TransformChangeDispatch.h"

#include <cmath>
#include <vector>

namespace
{
class SizedScreen : public ScreenManager
{
public:
    SizedScreen(int32_t w, int32_t h) : width(w), height(h) {}
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    int32_t width;
    int32_t height;
};

class CanvasFittingTest : public UITest
{
protected:
    void SetUp() override { SetScreenManager(new SizedScreen(1920, 1080)); }
    void TearDown() override
    {
        UITest::TearDown();
        SetScreenManager(nullptr);
    }
    RectTransform& RectOf(Canvas* canvas) { return *static_cast<RectTransform*>(canvas->GetGameObjectPtr()->GetTransformPtr()); }
};

TEST_F(CanvasFittingTest, OverlayRootCoversTheDisplayInCanvasUnits)
{
    GameObject* rootObject = MakeUIObject("root");
    rootObject->GetTransformPtr()->SetRotation(Quaternionf(0.0f, 0.7071068f, 0.0f, 0.7071068f));
    Canvas* canvas = Add<Canvas>(rootObject);
    Canvas* nested = Add<Canvas>(MakeUIObject("nested", rootObject));
    RectTransform& nestedRect = RectOf(nested);
    nestedRect.SetSizeDelta(Vector2f(33, 44));
    canvas->SetScaleFactor(2.0f);
    canvas->SetRenderMode(kCanvasScreenSpaceOverlay);
    RectTransform& rect = RectOf(canvas);
    EXPECT_EQ(Vector2f(960, 540), rect.GetSizeDelta());
    EXPECT_EQ(Vector2f(0, 0), rect.GetAnchorMin());
    EXPECT_EQ(Vector2f(0, 0), rect.GetAnchorMax());
    EXPECT_EQ(Vector2f(0.5f, 0.5f), rect.GetPivot());
    EXPECT_EQ(Vector3f(960, 540, 0), rect.GetPosition());
    EXPECT_EQ(Vector3f(2, 2, 2), rect.GetLocalScale());
    EXPECT_EQ(1.0f, rect.GetRotation().w);
    EXPECT_EQ(Vector2f(960, 540), rect.GetAnchoredPosition());
    const Rectf pixels = canvas->GetPixelRect();
    EXPECT_EQ(1920.0f, pixels.width);
    EXPECT_EQ(1080.0f, pixels.height);
    EXPECT_EQ(Vector2f(33, 44), nestedRect.GetSizeDelta()) << "nested canvases are not fitted";

    // The overlay projection maps canvas space through the root's matrix to clip space:
    // the centre of the canvas lands at the centre of the display.
    const Matrix4x4f& projection = canvas->GetOverlayProjection();
    const Vector3f centre = projection.MultiplyPoint3(Vector3f(0, 0, 0));
    EXPECT_NEAR(0.0f, centre.x, 1e-5f);
    EXPECT_NEAR(0.0f, centre.y, 1e-5f);
    const Vector3f corner = projection.MultiplyPoint3(Vector3f(480, 270, 0));
    EXPECT_NEAR(1.0f, corner.x, 1e-5f);
    EXPECT_NEAR(1.0f, corner.y, 1e-5f);

    // The display changes: the next fit follows.
    static_cast<SizedScreen&>(GetScreenManager()).width = 1000;
    Registry().UpdateCanvasRects();
    EXPECT_EQ(Vector2f(500, 540), rect.GetSizeDelta());
}

// Under a parent Transform the root still stands at the display's centre, unturned, and
// its own scale is the world scale: a parent's scale applies on top, as for any child.
TEST_F(CanvasFittingTest, AnOverlayRootUnderAScaledParentKeepsItsOwnScale)
{
    GameObject* holder = MakeUIObject("holder");
    holder->GetTransformPtr()->SetLocalScale(Vector3f(2, 4, 8));
    holder->GetTransformPtr()->SetPosition(Vector3f(10, 20, 30));
    Canvas* canvas = Add<Canvas>(MakeUIObject("root", holder));
    canvas->SetScaleFactor(3.0f);
    canvas->SetRenderMode(kCanvasScreenSpaceOverlay);
    RectTransform& rect = RectOf(canvas);
    EXPECT_EQ(Vector3f(3, 3, 3), rect.GetLocalScale());
    const Vector3f position = rect.GetPosition();
    EXPECT_NEAR(960.0f, position.x, 1e-3f);
    EXPECT_NEAR(540.0f, position.y, 1e-3f);
    EXPECT_NEAR(0.0f, position.z, 1e-3f);
}

TEST_F(CanvasFittingTest, WorldCanvasesKeepTheirRectTransform)
{
    GameObject* rootObject = MakeUIObject("root");
    RectTransform& rect = *static_cast<RectTransform*>(rootObject->GetTransformPtr());
    rect.SetSizeDelta(Vector2f(7, 9));
    rect.SetPosition(Vector3f(1, 2, 3));
    Canvas* canvas = Add<Canvas>(rootObject);
    canvas->SetScaleFactor(3.0f);
    Registry().UpdateCanvasRects();
    EXPECT_EQ(Vector2f(7, 9), rect.GetSizeDelta());
    EXPECT_EQ(Vector3f(1, 2, 3), rect.GetPosition());
}

TEST_F(CanvasFittingTest, CameraRootStandsInFrontOfItsCameraUntilTheCameraIsGone)
{
    GameObject* cameraObject = MakeUIObject("camera");
    cameraObject->GetTransformPtr()->SetPosition(Vector3f(0, 0, -10));
    Camera* camera = Add<Camera>(cameraObject);
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(5.0f);
    GameObject* rootObject = MakeUIObject("root");
    Canvas* canvas = Add<Canvas>(rootObject);
    canvas->SetPlaneDistance(20.0f);
    canvas->SetWorldCamera(camera);
    canvas->SetRenderMode(kCanvasCameraPlane);
    RectTransform& rect = RectOf(canvas);
    EXPECT_EQ(Vector2f(1920, 1080), rect.GetSizeDelta());
    EXPECT_FLOAT_EQ(10.0f / 1080.0f, rect.GetLocalScale().x);
    EXPECT_EQ(Vector3f(0, 0, 10), rect.GetPosition());

    // A perspective camera: 2 * distance * tan(fov / 2) / height.
    camera->SetOrthographic(false);
    camera->SetFieldOfView(90.0f);
    canvas->UpdateCanvasRectTransform(true);
    EXPECT_NEAR(40.0f / 1080.0f, rect.GetLocalScale().x, 1e-6f);

    // A canvas above its own camera is not moved: moving it would move the camera.
    cameraObject->GetTransformPtr()->SetParent(rootObject->GetTransformPtr());
    rootObject->GetTransformPtr()->SetPosition(Vector3f(5, 5, 5));
    canvas->UpdateCanvasRectTransform(true);
    EXPECT_EQ(Vector3f(5, 5, 5), rootObject->GetTransformPtr()->GetPosition());
    cameraObject->GetTransformPtr()->SetParent(nullptr);
    cameraObject->GetTransformPtr()->SetPosition(Vector3f(1, 0, -10));
    canvas->UpdateCanvasRectTransform(true);
    EXPECT_EQ(Vector3f(1, 0, 10), rootObject->GetTransformPtr()->GetPosition());

    DestroyNow(cameraObject);
    EXPECT_EQ(kCanvasScreenSpaceOverlay, canvas->GetRenderMode());
    canvas->UpdateCanvasRectTransform(true);
    EXPECT_EQ(Vector3f(960, 540, 0), rect.GetPosition());
    EXPECT_EQ(Vector3f(1, 1, 1), rect.GetLocalScale());
}

// The fitting stores the root's pose without notifying each value and then notifies
// the change dispatch once: a system watching the root still collects every change of
// it, once, whether the camera moved and turned (the alignment alone), the camera's
// angle changed (the camera root's scale) or the display changed (an overlay root).
TEST_F(CanvasFittingTest, EveryFittingChangeReachesTheChangeDispatchOnce)
{
    GameObject* cameraObject = MakeUIObject("camera");
    cameraObject->GetTransformPtr()->SetPosition(Vector3f(0, 0, -10));
    Camera* camera = Add<Camera>(cameraObject);
    camera->SetFieldOfView(60.0f);
    GameObject* rootObject = MakeUIObject("root");
    Canvas* canvas = Add<Canvas>(rootObject);
    canvas->SetPlaneDistance(20.0f);
    canvas->SetWorldCamera(camera);
    canvas->SetRenderMode(kCanvasCameraPlane);
    Transform& root = *rootObject->GetTransformPtr();
    TransformChangeDispatch& dispatch = *GetTransformChangeDispatch();
    int32_t system = dispatch.RegisterSystem("canvas fitting watcher",
        TransformChangeDispatch::kPosition | TransformChangeDispatch::kRotation | TransformChangeDispatch::kScale);
    ASSERT_GE(system, 0);
    dispatch.SetSystemInterested(*root.GetHierarchy(), root.GetHierarchyIndex(), system, true);
    auto collected = [&] {
        dynamic_array<TransformAccess> changed(kMemTempAlloc);
        dispatch.GetAndClearChangedTransforms(system, changed);
        std::vector<Transform*> out;
        for (const TransformAccess& access : changed)
            out.push_back(access.hierarchy->transforms[access.index]);
        return out;
    };
    collected();
    const std::vector<Transform*> justRoot{&root};
    const Quaternionf turn(0.0f, 0.7071068f, 0.0f, 0.7071068f);

    // The camera moves and turns: the alignment alone puts the root in front of it.
    cameraObject->GetTransformPtr()->SetPositionAndRotation(Vector3f(1, 2, 3), turn);
    Registry().AlignCameraCanvases();
    EXPECT_EQ(justRoot, collected()) << "moved and turned";
    const Vector3f placed = root.GetPosition();
    EXPECT_NEAR(21.0f, placed.x, 1e-4f);
    EXPECT_NEAR(2.0f, placed.y, 1e-4f);
    EXPECT_NEAR(3.0f, placed.z, 1e-4f);
    EXPECT_NEAR(turn.y, root.GetRotation().y, 1e-6f);
    // Nothing changed since: the alignment notifies, and nothing is collected.
    Registry().AlignCameraCanvases();
    EXPECT_TRUE(collected().empty()) << "unchanged";

    // The camera's angle changes: only the root's scale follows (no alignment).
    camera->SetFieldOfView(90.0f);
    canvas->UpdateCanvasRectTransform(false);
    EXPECT_EQ(justRoot, collected()) << "scaled";

    // An overlay root follows the display.
    canvas->SetRenderMode(kCanvasScreenSpaceOverlay);
    collected();
    static_cast<SizedScreen&>(GetScreenManager()).width = 1000;
    canvas->UpdateCanvasRectTransform(true);
    EXPECT_EQ(justRoot, collected()) << "overlay";
    EXPECT_EQ(Vector3f(500, 540, 0), root.GetPosition());
    dispatch.UnregisterSystem(system);
}

// A camera canvas that follows its camera by less than the anchored position's
// tolerance still takes the new anchored position: a later rectangle update leaves
// it where the camera put it.
TEST_F(CanvasFittingTest, ACameraCanvasMovedByATinyStepKeepsItsNewAnchoredPosition)
{
    GameObject* cameraObject = MakeUIObject("camera");
    Transform& cameraTransform = *cameraObject->GetTransformPtr();
    cameraTransform.SetPosition(Vector3f(1000, 0, -10));
    Camera* camera = Add<Camera>(cameraObject);
    camera->SetOrthographic(true);
    GameObject* rootObject = MakeUIObject("root");
    Canvas* canvas = Add<Canvas>(rootObject);
    canvas->SetPlaneDistance(20.0f);
    canvas->SetWorldCamera(camera);
    canvas->SetRenderMode(kCanvasCameraPlane);
    RectTransform& rect = RectOf(canvas);
    canvas->UpdateCanvasRectTransform(true);
    ASSERT_EQ(1000.0f, rect.GetPosition().x);

    // 2e-4 at 1000 is about three units in the last place, but a move.
    const float x = 1000.0002f;
    ASSERT_NE(1000.0f, x);
    cameraTransform.SetPosition(Vector3f(x, 0, -10));
    canvas->UpdateCanvasRectTransform(true);
    EXPECT_EQ(x, rect.GetPosition().x);
    EXPECT_EQ(x, rect.GetAnchoredPosition().x);
    rect.SetSizeDelta(rect.GetSizeDelta() + Vector2f(2, 2));
    EXPECT_EQ(x, rect.GetPosition().x);
    DestroyNow(cameraObject);
}

TEST_F(CanvasFittingTest, PointsSnapToThePixelGridOfPixelPerfectScreenCanvases)
{
    GameObject* rootObject = MakeUIObject("root");
    Canvas* canvas = Add<Canvas>(rootObject);
    canvas->SetRenderMode(kCanvasScreenSpaceOverlay);
    canvas->SetPixelPerfect(true);
    Transform* own = rootObject->GetTransformPtr();
    const struct
    {
        float scale;
        Vector2f expected;
    } cases[] = {{1.0f, Vector2f(10, 21)}, {2.0f, Vector2f(10.5f, 20.5f)}};
    for (const auto& c : cases)
    {
        canvas->SetScaleFactor(c.scale);
        const Vector2f snapped = PixelAdjustPoint(Vector2f(10.4f, 20.6f), own, canvas);
        EXPECT_NEAR(c.expected.x, snapped.x, 1e-4f) << c.scale;
        EXPECT_NEAR(c.expected.y, snapped.y, 1e-4f) << c.scale;
    }

    // Cases that leave the input alone.
    const Vector2f input(10.4f, 20.6f);
    canvas->SetPixelPerfect(false);
    EXPECT_EQ(input, PixelAdjustPoint(input, own, canvas));
    canvas->SetPixelPerfect(true);
    EXPECT_EQ(input, PixelAdjustPoint(input, nullptr, canvas));
    EXPECT_EQ(input, PixelAdjustPoint(input, own, nullptr));
    canvas->SetRenderMode(kCanvasInWorld);
    EXPECT_EQ(input, PixelAdjustPoint(input, own, canvas));
}

TEST_F(CanvasFittingTest, NestedAndFlattenedElementsSnapInTheTopPixelPerfectFrame)
{
    GameObject* rootObject = MakeUIObject("root");
    Canvas* root = Add<Canvas>(rootObject);
    root->SetRenderMode(kCanvasScreenSpaceOverlay);
    root->SetPixelPerfect(true);
    root->SetScaleFactor(2.0f);
    // A nested canvas that keeps its parent's pixel perfect, moved off the root's grid.
    GameObject* nestedObject = MakeUIObject("nested", rootObject);
    Canvas* nested = Add<Canvas>(nestedObject);
    nestedObject->GetTransformPtr()->SetLocalPositionRotationScale(Vector3f(0.3f, 0.3f, 0.0f), Quaternionf::identity, Vector3f(1, 1, 1));
    ASSERT_EQ(root, nested->GetParentCanvas());
    ASSERT_TRUE(nested->GetPixelPerfect());

    // The root's grid at scale 2 lies on halves of its own units: (10.7, 20.9) in the
    // root snaps to (10.5, 21), which is (10.2, 20.7) in the nested canvas.
    const Vector2f snapped = PixelAdjustPoint(Vector2f(10.4f, 20.6f), nestedObject->GetTransformPtr(), nested);
    EXPECT_NEAR(10.2f, snapped.x, 1e-4f);
    EXPECT_NEAR(20.7f, snapped.y, 1e-4f);

    // An element flattened to nothing along x has no way back from the frame: the
    // point falls to the origin instead of coming back in the frame's coordinates.
    GameObject* flatObject = MakeUIObject("flat", nestedObject);
    flatObject->GetTransformPtr()->SetLocalScale(Vector3f(0.0f, 1.0f, 1.0f));
    EXPECT_EQ(Vector2f(0, 0), PixelAdjustPoint(Vector2f(10.4f, 20.6f), flatObject->GetTransformPtr(), nested));
}

TEST_F(CanvasFittingTest, ScreenPointsAgainstRectangles)
{
    const Vector2f square[4] = {Vector2f(0, 0), Vector2f(0, 10), Vector2f(10, 10), Vector2f(10, 0)};
    const struct
    {
        Vector2f point;
        float distance;
    } cases[] = {{Vector2f(5, 5), 0.0f}, {Vector2f(10, 5), 0.0f}, {Vector2f(0, 0), 0.0f}, {Vector2f(13, 5), 3.0f}, {Vector2f(13, 14), 5.0f},
        {Vector2f(5, -0.5f), 0.5f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.distance, PointInQuadDistance(square, c.point)) << c.point.x << "," << c.point.y;

    RectTransform* rect = static_cast<RectTransform*>(MakeUIObject("target")->GetTransformPtr());
    rect->SetSizeDelta(Vector2f(100, 50));
    rect->SetPosition(Vector3f(200, 100, 0));
    EXPECT_TRUE(RectangleContainsScreenPoint(rect, Vector2f(200, 100), nullptr));
    EXPECT_TRUE(RectangleContainsScreenPoint(rect, Vector2f(250, 125), nullptr)) << "on the corner";
    EXPECT_FALSE(RectangleContainsScreenPoint(rect, Vector2f(250.01f, 100), nullptr));
    EXPECT_FALSE(RectangleContainsScreenPoint(nullptr, Vector2f(200, 100), nullptr));

    // Through a camera at (200, 100, -10) looking along +z: its centre ray hits.
    GameObject* cameraObject = MakeUIObject("camera");
    cameraObject->GetTransformPtr()->SetPosition(Vector3f(200, 100, -10));
    Camera* camera = Add<Camera>(cameraObject);
    EXPECT_TRUE(RectangleContainsScreenPoint(rect, Vector2f(960, 540), camera));
    cameraObject->GetTransformPtr()->SetPosition(Vector3f(0, 0, -10));
    EXPECT_FALSE(RectangleContainsScreenPoint(rect, Vector2f(960, 540), camera));
}
} // namespace
