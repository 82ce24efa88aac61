/*
 * Checks how a stack of nested clip rectangles cuts, shifts and restores, and how the texture that
 * masks drawing to a clip is built and mapped. The stack tests run a pass in order: BeginPass,
 * pushes and matrix changes, pops, then EndPass, with one InputEvent whose mouse position and
 * delta are rewritten into local coordinates along the way. Results are compared with
 * hand-computed rectangles, with logged messages, or with a second calculation by Apply. The
 * texture tests check single texels, the matrix from positions to texture coordinates, and the
 * shared materials that create and publish the texture.
 */
#include "Modules/IMGUI/GUIClipStack.h"
#include "Modules/IMGUI/GUIClipTexture.h"

#include "Runtime/input/InputEvent.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Compares each component within a tolerance, for rectangles whose values come out of float
// arithmetic; tests that need exact equality use EXPECT_EQ instead.
void ExpectRect(const Rectf& actual, const Rectf& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.width, expected.width, tolerance);
    EXPECT_NEAR(actual.height, expected.height, tolerance);
}

// The rectangle in force when nothing is pushed; it runs from -10000 to 30000 on both axes.
const Rectf kDefault{-10000.0f, -10000.0f, 40000.0f, 40000.0f};
} // namespace

TEST(GUIClipStack, NestedClipIsCutAtItsParentAndShiftsTheScroll)
{
    GUIClipStack stack;
    InputEvent event(0);
    event.type = InputEvent::kMouseDown;
    event.mousePosition = Vector2f(12.0f, 12.0f);
    stack.BeginPass(event);
    stack.Push(event, Rectf{10.0f, 10.0f, 100.0f, 50.0f}, Vector2f(0.0f, 0.0f), Vector2f(0.0f, 0.0f), false);
    // The child starts at 10 - 5 = 5, left of its parent's edge at 10, so 5 units are cut: x
    // becomes 10 and the width 20 - 5 = 15. The cut goes into the scroll offset as -5, so that the
    // content does not move.
    stack.Push(event, Rectf{-5.0f, 0.0f, 20.0f, 20.0f}, Vector2f(0.0f, 0.0f), Vector2f(0.0f, 0.0f), false);
    ExpectRect(stack.GetTopmostRect(), Rectf{10.0f, 10.0f, 15.0f, 20.0f});
    EXPECT_EQ(stack.GetTop()->scrollOffset, Vector2f(-5.0f, 0.0f));
    // For x, 12 - 10 + 5 = 7, where the 5 undoes the cut; for y, 12 - 10 = 2.
    EXPECT_EQ(stack.Clip(Vector2f(12.0f, 12.0f)), Vector2f(7.0f, 2.0f));
    // The event follows into local coordinates and back out at the end of the pass.
    EXPECT_EQ(event.mousePosition, Vector2f(7.0f, 2.0f));
    EXPECT_TRUE(stack.IsEnabled());
    // Both pushes are popped before EndPass, which would otherwise log an imbalance.
    stack.Pop(event);
    stack.Pop(event);
    stack.EndPass(event);
    EXPECT_EQ(event.mousePosition, Vector2f(12.0f, 12.0f));
    EXPECT_EQ(event.delta, Vector2f(0.0f, 0.0f));
}

TEST(GUIClipStack, ChildrenBeyondTheParentAreCut)
{
    struct Case
    {
        Rectf child;
        Rectf expected;
    };
    // The parent covers x from 10 to 110 and y from 10 to 60. The first child starts at (60, 30),
    // leaving 50 by 30. The second starts at x = 210, past the right edge, so its width stops at 0
    // instead of turning negative while its position stays.
    const Case cases[] = {
        {{50.0f, 20.0f, 100.0f, 100.0f}, {60.0f, 30.0f, 50.0f, 30.0f}}, // wider and taller: cut right and bottom
        {{200.0f, 0.0f, 10.0f, 10.0f}, {210.0f, 10.0f, 0.0f, 10.0f}},   // entirely right of it: width 0
        {{0.0f, 80.0f, 10.0f, 10.0f}, {10.0f, 90.0f, 10.0f, 0.0f}},     // entirely below: height 0
    };
    for (const Case& c : cases)
    {
        GUIClipStack stack;
        InputEvent event(0);
        stack.BeginPass(event);
        stack.Push(event, Rectf{10.0f, 10.0f, 100.0f, 50.0f}, Vector2f(), Vector2f(), false);
        stack.Push(event, c.child, Vector2f(), Vector2f(), false);
        ExpectRect(stack.GetTopmostRect(), c.expected);
        // The pushed rectangle is kept uncut beside the cut one, still in the parent's
        // coordinates.
        EXPECT_EQ(stack.GetTopRect(), c.child);
    }
}

TEST(GUIClipStack, AnEmptyStackIsTheIdentityOverTheDefaultRectangle)
{
    GUIClipStack stack;
    InputEvent event(0);
    stack.BeginPass(event);
    // BeginPass has run but nothing is pushed, so these queries must work without a top clip.
    EXPECT_EQ(stack.GetTopRect(), kDefault);
    EXPECT_EQ(stack.GetTopmostRect(), kDefault);
    ExpectRect(stack.GetVisibleRect(), kDefault);
    EXPECT_EQ(stack.Clip(Vector2f(3.5f, -2.0f)), Vector2f(3.5f, -2.0f));
    EXPECT_EQ(stack.Unclip(Vector2f(3.5f, -2.0f)), Vector2f(3.5f, -2.0f));
    EXPECT_EQ(stack.GetNestedOffset(), Vector2f(0.0f, 0.0f));
}

TEST(GUIClipStack, ScrollWheelKeepsItsDeltaOtherEventsGetLocalDeltas)
{
    for (uint64_t type : {uint64_t(InputEvent::kScrollWheel), uint64_t(InputEvent::kMouseDrag)})
    {
        GUIClipStack stack;
        InputEvent event(0);
        event.type = type;
        event.mousePosition = Vector2f(50.0f, 50.0f);
        event.delta = Vector2f(0.0f, 3.0f);
        stack.BeginPass(event);
        Matrix4x4f scale;
        scale.SetScale(Vector3f(2.0f, 2.0f, 1.0f));
        stack.SetMatrix(event, scale);
        // A wheel delta is an amount to scroll, not a distance on screen, so the scale of 2 must
        // leave it at 3. A drag delta is a distance and becomes 3 / 2 = 1.5 in local units.
        const Vector2f expected = type == InputEvent::kScrollWheel ? Vector2f(0.0f, 3.0f) : Vector2f(0.0f, 1.5f);
        EXPECT_EQ(event.delta, expected) << type;
        stack.EndPass(event);
        // Both kinds end the pass with the delta they came in with, whether or not it was
        // converted.
        EXPECT_EQ(event.delta, Vector2f(0.0f, 3.0f));
    }
}

TEST(GUIClipStack, ResetOffsetUndoesTheMatrixScaleKeepingTheClipCentred)
{
    GUIClipStack stack;
    InputEvent event(0);
    stack.BeginPass(event);
    Matrix4x4f scale;
    scale.SetScale(Vector3f(2.0f, 2.0f, 1.0f));
    stack.SetMatrix(event, scale);
    // The last argument asks for the offset reset. Under a scale of 2 the 100 wide clip shrinks to
    // about 50 and starts at about 25, which keeps its centre at 50.
    stack.Push(event, Rectf{0.0f, 0.0f, 100.0f, 100.0f}, Vector2f(), Vector2f(), true);
    // This gives 49.999975, which differs from 50 by less than the tolerance of ExpectRect.
    const float width = 100.0f / 2.000001f;
    ExpectRect(stack.GetTopmostRect(), Rectf{(100.0f - width) * 0.5f, (100.0f - width) * 0.5f, width, width});
}

TEST(GUIClipStack, MisuseIsReportedAndChangesNothing)
{
    // The capture has to exist before the first misuse so that the messages are there to count.
    LogCapture log;
    GUIClipStack stack;
    InputEvent event(0);
    event.type = InputEvent::kRepaint;
    stack.BeginPass(event);
    stack.Pop(event);
    EXPECT_EQ(log.Count("Invalid GUIClip stack popping"), 1);

    Matrix4x4f flat;
    // A zero scale on Z makes the determinant 0, so the matrix has no inverse.
    flat.SetScale(Vector3f(1.0f, 1.0f, 0.0f));
    Matrix4x4f scale;
    scale.SetScale(Vector3f(3.0f, 3.0f, 1.0f));
    // The valid matrix goes in first: reading 3 afterwards shows that the rejected one left it in
    // place, which an identity matrix could not show as clearly.
    stack.SetMatrix(event, scale);
    stack.SetMatrix(event, flat);
    EXPECT_EQ(log.Count("Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did you scale by 0 on Z-axis?"), 1);
    EXPECT_EQ(stack.GetMatrix().Get(0, 0), 3.0f);

    stack.Push(event, Rectf{0.0f, 0.0f, 10.0f, 10.0f}, Vector2f(), Vector2f(), false);
    // EndPass reports the clip left over and also removes it, so the count is 0 and the next pass
    // starts empty.
    stack.EndPass(event);
    EXPECT_EQ(log.Count("GUI Error: You are pushing more GUIClips than you are popping. Make sure they are balanced)"), 1);
    EXPECT_EQ(stack.GetCount(), 0);

    // Ignored and used events end quietly.
    for (uint64_t type : {uint64_t(InputEvent::kIgnore), uint64_t(InputEvent::kUsed)})
    {
        stack.BeginPass(event);
        stack.Push(event, Rectf{0.0f, 0.0f, 10.0f, 10.0f}, Vector2f(), Vector2f(), false);
        // The type changes after the push, so EndPass must judge by the type the event has at the
        // end of the pass.
        event.type = type;
        stack.EndPass(event);
    }
    // The count is still the 1 from the repaint pass above; the capture keeps its messages over
    // the whole test.
    EXPECT_EQ(log.Count("You are pushing more GUIClips"), 1);
}

TEST(GUIClipTexture, TexelsAreOpaqueInsideTheOuterRing)
{
    struct Case
    {
        int32_t x, y;
        uint8_t alpha;
    };
    // In a 16 by 16 texture, index 0 or 15 on either axis is on the transparent ring, and 1 to 14
    // on both axes is opaque. The corners (1, 1) and (14, 14) pin the ring to one texel.
    const Case cases[] = {{0, 7, 0}, {15, 7, 0}, {7, 0, 0}, {7, 15, 0}, {1, 1, 255}, {14, 14, 255}, {7, 7, 255}};
    for (const Case& c : cases)
        EXPECT_EQ(GUIClipTexel(c.x, c.y, 16, 16), c.alpha) << c.x << ", " << c.y;
}

TEST(GUIClipTexture, TheClipRectCoversTheOpaqueTexels)
{
    const Matrix4x4f m = MakeGUIClipTextureMatrix(Rectf{10.0f, 20.0f, 100.0f, 50.0f});
    // The two points are opposite corners of the clip, 10 + 100 = 110 and 20 + 50 = 70. They land
    // at 1/16 = 0.0625 and 15/16 = 0.9375, the inner edges of the ring, so anything outside the
    // clip samples transparent texels.
    const Vector3f lower = m.MultiplyPoint3(Vector3f(10.0f, 20.0f, 0.0f));
    const Vector3f upper = m.MultiplyPoint3(Vector3f(110.0f, 70.0f, 0.0f));
    EXPECT_FLOAT_EQ(lower.x, 0.0625f);
    EXPECT_FLOAT_EQ(lower.y, 0.0625f);
    EXPECT_FLOAT_EQ(upper.x, 0.9375f);
    EXPECT_FLOAT_EQ(upper.y, 0.9375f);
}

TEST(GUIClipTexture, AnEmptyClipRectMapsEveryPointOntoTheTransparentBorder)
{
    // No width, no height, and both negative: a size below zero must count as empty too.
    for (const Rectf& empty : {Rectf{10.0f, 20.0f, 0.0f, 50.0f}, Rectf{10.0f, 20.0f, 100.0f, 0.0f}, Rectf{0.0f, 0.0f, -4.0f, -4.0f}})
    {
        const Matrix4x4f m = MakeGUIClipTextureMatrix(empty);
        for (const Vector3f& p : {Vector3f(0.0f, 0.0f, 0.0f), Vector3f(10.0f, 20.0f, 0.0f), Vector3f(500.0f, -300.0f, 0.0f)})
        {
            const Vector3f uv = m.MultiplyPoint3(p);
            // Dividing by a zero size would give infinities or NaN, so the coordinates are checked
            // for being finite before they are compared.
            ASSERT_TRUE(std::isfinite(uv.x) && std::isfinite(uv.y));
            // The coordinate on an empty axis must be 0 wherever the point lies; being on the
            // border along one axis is enough to be transparent.
            const bool onBorder = (empty.width <= 0.0f && uv.x == 0.0f) || (empty.height <= 0.0f && uv.y == 0.0f);
            EXPECT_TRUE(onBorder) << uv.x << ", " << uv.y;
        }
    }
}

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderGlobalProperties.h"
#include "Runtime/textures/Texture2D.h"

TEST(GUIClipTexture, TheFirstMaterialGetterMakesTheClipTextureAndPublishesIt)
{
    // Clears what earlier tests may have made, so that the getter below really is the first and
    // has to create the texture.
    ResetGUIStyleStatics();
    ASSERT_EQ(GetGUIClipTexture(), nullptr);
    Material* blit = GetGUITextureBlitMaterial();
    ASSERT_NE(blit, nullptr);
    Texture2D* texture = GetGUIClipTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->GetName(), "QuarnGUIClip");
    EXPECT_EQ(texture->GetDataWidth(), 16);
    EXPECT_EQ(texture->GetDataHeight(), 16);
    int32_t id = 0, dimension = 0;
    ASSERT_TRUE(GetGlobalTextureProperty(FastPropertyName("_GUIClipTexture"), id, dimension));
    // The device's id of the texture, not the object's: a draw binds what the device knows.
    EXPECT_EQ(id, texture->GetTextureID());
    EXPECT_EQ(dimension, texture->GetDimension());
    // Each getter makes its material once; later getters leave the texture as it is.
    EXPECT_EQ(GetGUITextureBlitMaterial(), blit);
    Material* clip = GetGUITextureClipMaterial();
    EXPECT_NE(clip, blit);
    EXPECT_EQ(GetGUIClipTexture(), texture);
    // The test destroys what the getters made, then resets the statics so that later tests do not
    // find pointers to destroyed objects.
    for (Object* object : {static_cast<Object*>(blit), static_cast<Object*>(clip), static_cast<Object*>(texture)})
        DestroyObjectImmediate(object);
    ResetGUIStyleStatics();
}

// Pops restore what Apply computed at that depth on the way up; it must equal what Apply
// computes again, under any matrix and scroll.
TEST(GUIClipStack, APopRestoresExactlyWhatApplyComputes)
{
    for (float scale : {1.0f, 2.0f})
    {
        GUIClipStack stack;
        InputEvent event(0);
        event.type = InputEvent::kMouseDrag;
        event.mousePosition = Vector2f(57.0f, 33.0f);
        event.delta = Vector2f(2.0f, -1.0f);
        stack.BeginPass(event);
        Matrix4x4f matrix;
        matrix.SetScale(Vector3f(scale, scale, 1.0f));
        stack.SetMatrix(event, matrix);
        // The rectangles include one that starts left of its parent, one far wider than its parent
        // and a tiny one, so that the restored states differ from depth to depth.
        const Rectf rects[] = {{10, 10, 200, 100}, {-5, 3, 50, 50}, {20, 20, 500, 10}, {1, 1, 2, 2}};
        for (const Rectf& r : rects)
            stack.Push(event, r, Vector2f(-3.0f, 4.0f), Vector2f(1.0f, 1.0f), false);
        while (stack.GetCount() > 0)
        {
            stack.Pop(event);
            // The state left by the pop is copied before Apply runs, since Apply overwrites it.
            // The comparisons are exact, and the loop also covers the empty stack after the last
            // pop.
            const Rectf visible = stack.GetVisibleRect();
            const bool enabled = stack.IsEnabled();
            const Vector2f mouse = event.mousePosition, delta = event.delta;
            stack.Apply(event);
            EXPECT_EQ(stack.GetVisibleRect(), visible) << scale << " " << stack.GetCount();
            EXPECT_EQ(stack.IsEnabled(), enabled);
            EXPECT_EQ(event.mousePosition, mouse);
            EXPECT_EQ(event.delta, delta);
        }
    }

    // A script may change the event's type in the middle of a pass: the clips pushed
    // while it was a scroll-wheel or repaint event leave nothing of theirs behind, and
    // what was kept for that depth before no longer holds once they were pushed.
    for (uint64_t between : {uint64_t(InputEvent::kScrollWheel), uint64_t(InputEvent::kRepaint)})
    {
        GUIClipStack stack;
        InputEvent event(0);
        event.type = InputEvent::kMouseDown;
        event.mousePosition = Vector2f(57.0f, 33.0f);
        stack.BeginPass(event);
        // This push and pop leave a state for depth 1 with its origin at (10, 10). The next push
        // at that depth starts at (300, 300), so reusing the old state would show up in the mouse
        // position.
        stack.Push(event, Rectf{10.0f, 10.0f, 200.0f, 100.0f}, Vector2f(0.0f, 0.0f), Vector2f(0.0f, 0.0f), false);
        stack.Pop(event);
        event.type = between;
        stack.Push(event, Rectf{300.0f, 300.0f, 50.0f, 50.0f}, Vector2f(0.0f, 0.0f), Vector2f(0.0f, 0.0f), false);
        stack.Push(event, Rectf{5.0f, 5.0f, 10.0f, 10.0f}, Vector2f(0.0f, 0.0f), Vector2f(0.0f, 0.0f), false);
        // The type goes back before the pop, so the pop has to produce a mouse-down state for a
        // clip that was pushed under another type.
        event.type = InputEvent::kMouseDown;
        stack.Pop(event);
        ExpectRect(stack.GetVisibleRect(), Rectf{0.0f, 0.0f, 50.0f, 50.0f});
        // The mouse is measured from the clip at 300: 57 - 300 = -243 and 33 - 300 = -267. That is
        // outside its 50 by 50 area, so the clip is not enabled.
        EXPECT_EQ(event.mousePosition, Vector2f(-243.0f, -267.0f)) << between;
        EXPECT_FALSE(stack.IsEnabled());
        stack.Pop(event);
        stack.EndPass(event);
    }
}
