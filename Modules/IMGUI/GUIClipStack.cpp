/*
 * Keeps a stack of nested GUI clip rectangles and rewrites the current event's mouse position and
 * delta into the coordinates of the top one. BeginPass saves the event's absolute mouse state and
 * EndPass puts it back, so pushes, pops and matrix changes belong between the two. These changes
 * end in Apply, which derives the visible rectangle, the enabled flag and the local mouse, and on
 * repaint also loads the projection. Pop can skip Apply by restoring the state saved for that
 * depth, provided the version counter shows that no matrix or pass has changed since.
 */
#include "Modules/IMGUI/GUIClipStack.h"

#include "Modules/IMGUI/GUIClipTexture.h"
#include "Modules/IMGUI/GUIContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/input/InputEvent.h"
#include "Runtime/legacy-effects/GUITextureDraw.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>

namespace
{
// Spans -10000 to 30000 on both axes and stands for "no clip" when the stack is empty.
const Rectf kDefaultRect{-10000.0f, -10000.0f, 40000.0f, 40000.0f};
// Stands in for the top entry of an empty stack where the projection needs one.
const GUIClipEntry kDefaultEntry{kDefaultRect, kDefaultRect, Vector2f(10000.0f, 10000.0f), Vector2f(0.0f, 0.0f), Vector2f(0.0f, 0.0f)};

// Half-open: the left and top edges count as inside, the right and bottom ones do not, so a point
// on the border of two adjacent rectangles belongs to one of them. For x 0 and width 10, 0 is
// inside and 10 is outside.
bool Inside(const Rectf& rect, const Vector2f& p)
{
    return rect.x <= p.x && p.x < rect.x + rect.width && rect.y <= p.y && p.y < rect.y + rect.height;
}

// Strict comparisons, so rectangles that merely share an edge do not overlap.
bool Overlap(const Rectf& a, const Rectf& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

Rectf BoundingBox(const Rectf& a, const Rectf& b)
{
    const float x0 = std::min(a.x, b.x);
    const float y0 = std::min(a.y, b.y);
    const float x1 = std::max(a.x + a.width, b.x + b.width);
    const float y1 = std::max(a.y + a.height, b.y + b.height);
    return Rectf{x0, y0, x1 - x0, y1 - y0};
}

// The length of a column's upper three values is the scale the matrix applies along that axis,
// whatever its rotation.
float ColumnLength(const Matrix4x4f& m, int column)
{
    const float x = m.Get(0, column), y = m.Get(1, column), z = m.Get(2, column);
    return std::sqrt(x * x + y * y + z * z);
}

// Indices 0, 5, 10 and 15 are the diagonal. The comparison has no tolerance, because a match makes
// Apply skip the matrix arithmetic altogether.
bool IsExactIdentity(const Matrix4x4f& m)
{
    for (int i = 0; i < 16; ++i)
        if (m[i] != ((i % 5) == 0 ? 1.0f : 0.0f))
            return false;
    return true;
}

bool Invert(const Matrix4x4f& in, Matrix4x4f& out)
{
    return InvertMatrix4x4Full(in.GetPtr(), out.GetPtr());
}
} // namespace

const Rectf& GetGUIClipDefaultRect()
{
    return kDefaultRect;
}

// Treats the point as lying at z 0, so the third column plays no part. A w within 1e-7 of zero
// gives the origin instead of a division that would blow up.
Vector2f ApplyGUIMatrixProjective(const Matrix4x4f& m, const Vector2f& p)
{
    const float w = m.Get(3, 0) * p.x + m.Get(3, 1) * p.y + m.Get(3, 3);
    if (std::fabs(w) <= 1e-7f)
        return Vector2f(0.0f, 0.0f);
    return Vector2f((m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 3)) / w, (m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 3)) / w);
}

// Leaves out the bottom row and the divide, so it agrees with the projective form only where w
// comes out as 1.
Vector2f ApplyGUIMatrixAffine(const Matrix4x4f& m, const Vector2f& p)
{
    return Vector2f(m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 3), m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 3));
}

// The GUI matrix is folded into the projection and the view is reset to identity, so a view matrix
// left by earlier drawing cannot move the GUI. Does nothing without a device.
void LoadGUIProjection(float left, float right, float bottom, float top, const Matrix4x4f& matrix)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    Matrix4x4f ortho;
    ortho.SetOrtho(left, right, bottom, top, -1.0f, 100.0f);
    device->SetProjectionMatrix(ortho * matrix);
    device->SetViewMatrix(Matrix4x4f::identity);
}

// The absolute positions must be taken before Apply overwrites the event. With the mouse at (100,
// 50) and a delta of (4, 0), the previous position is (96, 50). Raising the version also outdates
// the states saved in m_Applied, which is not cleared here.
void GUIClipStack::BeginPass(InputEvent& event)
{
    m_AbsoluteMousePosition = event.mousePosition;
    m_PreviousMousePosition = m_AbsoluteMousePosition - event.delta;
    m_Combined = m_InverseCombined = m_Matrix = m_InverseMatrix = m_Transform = m_InverseTransform = Matrix4x4f::identity;
    m_Entries.clear();
    m_ViewRect = kDefaultRect;
    m_MatricesDirty = true;
    ++m_Version;
    Apply(event);
}

void GUIClipStack::EndPass(InputEvent& event)
{
    // Ignored and used events may end with clips still pushed without a message; those entries
    // stay until the next BeginPass clears them.
    if (!m_Entries.empty() && event.type != InputEvent::kIgnore && event.type != InputEvent::kUsed)
    {
        LogMessage("GUI Error: You are pushing more GUIClips than you are popping. Make sure they are balanced)", 0, "", 0, 1);
        m_Entries.clear();
    }
    m_Scale = 1.0f;
    m_MatricesDirty = true;
    ++m_Version;
    // Gives the event back its absolute values, undoing what Apply wrote: (100, 50) less (96, 50)
    // is the original delta (4, 0).
    event.delta = m_AbsoluteMousePosition - m_PreviousMousePosition;
    event.mousePosition = m_AbsoluteMousePosition;
}

// Turns a rectangle given in the parent clip's coordinates into one in the stack's shared
// coordinates, cut to the parent, then applies the result to the event. The requested rectangle is
// kept unchanged beside it.
void GUIClipStack::Push(InputEvent& event, const Rectf& screenRect, Vector2f scrollOffset, const Vector2f& renderOffset, bool resetOffset)
{
    Vector2f pos(screenRect.x, screenRect.y);
    Vector2f max(screenRect.x + screenRect.width, screenRect.y + screenRect.height);
    Vector2f parentGlobalScroll(0.0f, 0.0f), parentRenderOffset(0.0f, 0.0f);
    if (!m_Entries.empty())
    {
        const GUIClipEntry& parent = m_Entries.back();
        const Vector2f origin = parent.scrollOffset + Vector2f(parent.rect.x, parent.rect.y);
        pos += origin;
        max += origin;
        parentGlobalScroll = parent.globalScrollOffset;
        parentRenderOffset = parent.renderOffset;
        // Cutting the left or top edge moves the cut into the scroll offset, so the content's
        // origin stays put. With a parent at x 10 and a child asked for at x -5 and width 50,
        // pos.x is 5; it becomes 10 with scroll -5 and width 45, and local 0 still lands on 5.
        if (pos.x < parent.rect.x)
        {
            scrollOffset.x += pos.x - parent.rect.x;
            pos.x = parent.rect.x;
        }
        if (pos.y < parent.rect.y)
        {
            scrollOffset.y += pos.y - parent.rect.y;
            pos.y = parent.rect.y;
        }
        // The outer max keeps the size from going negative: a child wholly outside its parent gets
        // a size of zero.
        max.x = std::max(pos.x, std::min(max.x, parent.rect.x + parent.rect.width));
        max.y = std::max(pos.y, std::min(max.y, parent.rect.y + parent.rect.height));
    }
    Vector2f size = max - pos;
    GUIClipEntry entry;
    entry.requestedRect = screenRect;
    if (!resetOffset)
    {
        entry.rect = Rectf{pos.x, pos.y, size.x, size.y};
        entry.scrollOffset = scrollOffset;
        entry.globalScrollOffset = parentGlobalScroll + scrollOffset;
        entry.renderOffset = parentRenderOffset + renderOffset;
    }
    else
    {
        // Undoes the GUI matrix's scale and translation, keeping the clip centred on
        // the requested rectangle.
        const float sx = 1.0f / (m_Matrix.Get(0, 0) + 0.000001f);
        // The small addend keeps a zero scale from dividing by zero.
        const float sy = 1.0f / (m_Matrix.Get(1, 1) + 0.000001f);
        // The shift needs the unscaled size, so it comes before the size is multiplied. At a
        // matrix scale of 2, sx is about 0.5, and a clip at 0 with width 100 becomes 25 with width
        // 50, still centred on 50.
        pos.x += (1.0f - sx) * size.x * 0.5f;
        size.x *= sx;
        scrollOffset.x = m_Matrix.Get(0, 3) * sx;
        pos.y += (1.0f - sy) * size.y * 0.5f;
        size.y *= sy;
        scrollOffset.y = m_Matrix.Get(1, 3) * sy;
        entry.rect = Rectf{pos.x, pos.y, size.x, size.y};
        entry.scrollOffset = scrollOffset;
        entry.globalScrollOffset = parentGlobalScroll + scrollOffset;
        // Set from this clip's own position; unlike the other branch, the parent's render offset
        // is not added.
        entry.renderOffset = pos + scrollOffset + renderOffset;
    }
    m_Entries.push_back(entry);
    Apply(event);
}

void GUIClipStack::Pop(InputEvent& event)
{
    if (m_Entries.empty())
    {
        LogMessage("Invalid GUIClip stack popping", 0, "", 0, 1);
        return;
    }
    m_Entries.pop_back();
    const size_t depth = m_Entries.size();
    // The state saved at this depth still fits, since pushes and pops above it leave the lower
    // entries alone. Repaint must go through Apply to reload the projection, and neither it nor
    // the scroll wheel keeps saved states.
    if (depth < m_Applied.size() && event.type != InputEvent::kRepaint && event.type != InputEvent::kScrollWheel)
    {
        const AppliedState& saved = m_Applied[depth];
        // The version rules out a matrix change or a new pass since the save, and the pointer
        // rules out another event whose mouse values would differ.
        if (saved.version == m_Version && saved.event == &event)
        {
            m_VisibleRect = saved.visibleRect;
            m_Enabled = saved.enabled;
            event.mousePosition = saved.mousePosition;
            event.delta = saved.delta;
            return;
        }
    }
    Apply(event);
}

// Brings the derived state in line with the stack and matrices, in dependency order: matrices,
// visible rectangle, mouse position, enabled flag, delta, then the saved state or the projection.
void GUIClipStack::Apply(InputEvent& event)
{
    if (m_MatricesDirty)
    {
        // Points are multiplied on the right, so the GUI matrix acts first and the object
        // transform second.
        m_Combined = m_Transform * m_Matrix;
        Invert(m_Combined, m_InverseCombined);
        // The mean of the x and y scales: 2 and 4 give 3.
        m_Scale = (ColumnLength(m_Combined, 0) + ColumnLength(m_Combined, 1)) * 0.5f;
        // The view rectangle's corners in GUI coordinates.
        const Vector2f corners[4] = {
            ApplyGUIMatrixAffine(m_InverseCombined, Vector2f(m_ViewRect.x, m_ViewRect.y)),
            ApplyGUIMatrixAffine(m_InverseCombined, Vector2f(m_ViewRect.x + m_ViewRect.width, m_ViewRect.y)),
            ApplyGUIMatrixAffine(m_InverseCombined, Vector2f(m_ViewRect.x, m_ViewRect.y + m_ViewRect.height)),
            ApplyGUIMatrixAffine(m_InverseCombined, Vector2f(m_ViewRect.x + m_ViewRect.width, m_ViewRect.y + m_ViewRect.height)),
        };
        // Under a rotation any corner can be the extreme one, so all four are compared to get an
        // upright box.
        float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
        for (const Vector2f& c : corners)
        {
            minX = std::min(minX, c.x);
            maxX = std::max(maxX, c.x);
            minY = std::min(minY, c.y);
            maxY = std::max(maxY, c.y);
        }
        m_ViewBox = Rectf{minX, minY, maxX - minX, maxY - minY};
        m_IdentityMatrices = IsExactIdentity(m_Matrix) && IsExactIdentity(m_Transform);
        m_MatricesDirty = false;
    }
    const Rectf& box = m_ViewBox;
    if (m_Entries.empty())
    {
        m_VisibleRect = box;
    }
    else
    {
        const GUIClipEntry& top = m_Entries.back();
        constexpr float kTiny = 0.00001f;
        // A clip or view with practically no area shows nothing, so the visible rectangle is
        // emptied.
        if (top.rect.width <= kTiny || top.rect.height <= kTiny || box.width <= kTiny || box.height <= kTiny)
        {
            m_VisibleRect = Rectf{};
        }
        else
        {
            // Works in the clip's local coordinates by taking the origin off the view box and
            // intersecting the two. A clip at (10, 10) sized 100 by 100 with scroll (0, -30), in a
            // view of (0, 0, 800, 600), has origin (10, -20) and gives (0, 30, 100, 100): the
            // content from 30 down to 130.
            const Vector2f o = top.scrollOffset + Vector2f(top.rect.x, top.rect.y);
            const float left = std::max(box.x - o.x, -top.scrollOffset.x);
            const float topEdge = std::max(box.y - o.y, -top.scrollOffset.y);
            const float right = std::min(box.x - o.x + box.width, top.rect.width - top.scrollOffset.x);
            const float bottom = std::min(box.y - o.y + box.height, top.rect.height - top.scrollOffset.y);
            m_VisibleRect = Rectf{left, topEdge, right - left, bottom - topEdge};
        }
    }

    const Vector2f topOrigin =
        m_Entries.empty() ? Vector2f(0.0f, 0.0f) : m_Entries.back().scrollOffset + Vector2f(m_Entries.back().rect.x, m_Entries.back().rect.y);
    if (m_IdentityMatrices)
        event.mousePosition = m_AbsoluteMousePosition - topOrigin;
    else
        event.mousePosition = Clip(ApplyGUIMatrixAffine(m_InverseTransform, m_AbsoluteMousePosition));
    // Only the matrices are undone here, not the clip's origin, because the entries' rectangles
    // are stored in these shared coordinates.
    const Vector2f guiMouse = m_IdentityMatrices ? m_AbsoluteMousePosition : ApplyGUIMatrixProjective(m_InverseCombined, m_AbsoluteMousePosition);
    if (!m_Entries.empty())
        m_Enabled = Inside(m_Entries.back().rect, guiMouse) ? 1 : 0;
    else if (!Overlap(m_VisibleRect, kDefaultRect))
        m_Enabled = Inside(m_VisibleRect, guiMouse) ? 1 : 0;
    else
        m_Enabled = Inside(BoundingBox(m_VisibleRect, kDefaultRect), guiMouse) ? 1 : 0;

    // A scroll wheel event's delta is the scroll amount and not a mouse movement, so it is left
    // alone. For other events both positions are mapped and subtracted, which scales the delta
    // too: 4 units of movement under a GUI scale of 2 become 2.
    if (event.type != InputEvent::kScrollWheel)
    {
        if (m_IdentityMatrices)
            event.delta = event.mousePosition - (m_PreviousMousePosition - topOrigin);
        else
            event.delta = event.mousePosition - Clip(ApplyGUIMatrixAffine(m_InverseTransform, m_PreviousMousePosition));
    }

    const size_t depth = m_Entries.size();
    if (event.type == InputEvent::kRepaint || event.type == InputEvent::kScrollWheel)
    {
        // Nothing is kept for these, and what was kept for this depth earlier in the
        // pass describes other entries now (a script may change the type mid-pass).
        if (depth < m_Applied.size())
            m_Applied[depth].version = 0;
        if (event.type == InputEvent::kRepaint)
            LoadRepaintProjection(event);
    }
    else
    {
        // The slots are indexed by depth, with slot 0 for the empty stack, so depth + 1 of them
        // are needed.
        if (m_Applied.size() <= depth)
            m_Applied.resize_initialized(depth + 1);
        m_Applied[depth] = AppliedState{m_VisibleRect, event.mousePosition, event.delta, &event, m_Version, m_Enabled};
    }
}

// Called at the end of Apply, since it relies on the combined matrix and visible rectangle being
// up to date.
void GUIClipStack::LoadRepaintProjection(const InputEvent& event)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    const GUIClipEntry& entry = m_Entries.empty() ? kDefaultEntry : m_Entries.back();
    const float x0 = entry.rect.x - entry.renderOffset.x;
    const float y0 = entry.rect.y - entry.renderOffset.y;
    const float w = std::max(entry.rect.width, 0.0f);
    const float h = std::max(entry.rect.height, 0.0f);
    float targetWidth, targetHeight;
    if (RenderTexture* active = RenderTexture::GetActive(0))
    {
        targetWidth = float(active->GetWidth());
        targetHeight = float(active->GetHeight());
    }
    else
    {
        const Rectf display = GetDisplayRect(event.displayIndex);
        targetWidth = display.width;
        targetHeight = display.height;
    }
    // The sizes are divisors below, so an empty target leaves the device's projection as it was.
    if (targetWidth <= 0.0f || targetHeight <= 0.0f)
        return;
    // The viewport covers the whole target, so the clip is fitted into it by scale: a clip 200
    // wide on a target 800 wide gives 0.25. The translation and the projection's origin are
    // multiplied by the same factors to match.
    const Vector3f s(w / targetWidth, h / targetHeight, 1.0f);
    const Vector2f p = ApplyGUIMatrixProjective(m_Combined, Vector2f(x0, y0));
    Matrix4x4f placement;
    placement.SetScale(s);
    placement.Get(0, 3) = p.x * s.x;
    placement.Get(1, 3) = p.y * s.y;
    GLViewport(Rectf{0.0f, 0.0f, targetWidth, targetHeight});
    Vector2f o = ApplyGUIMatrixProjective(m_Combined, Vector2f(-entry.scrollOffset.x, -entry.scrollOffset.y));
    o.x *= s.x;
    o.y *= s.y;
    const GUIContext* context = GetCurrentGUIContext();
    // Without a context, or with a density that is not positive, one pixel per point is assumed,
    // which also keeps the divisions below valid.
    const float ppp = context != nullptr && context->pixelsPerPoint > 0.0f ? context->pixelsPerPoint : 1.0f;
    // The larger y is passed as the bottom, so y grows downwards as GUI coordinates do.
    LoadGUIProjection(o.x, o.x + entry.rect.width / ppp, o.y + entry.rect.height / ppp, o.y, placement * m_Combined);
    SetGUIClipRect(m_VisibleRect);
}

void GUIClipStack::SetMatrix(InputEvent& event, const Matrix4x4f& matrix)
{
    // Inverted into a local first, so a matrix without an inverse is refused with the current
    // matrix, its inverse and the version all unchanged.
    Matrix4x4f inverse;
    if (!Invert(matrix, inverse))
    {
        LogMessage("Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did you scale by 0 on Z-axis?", 0, "",
            0, 1);
        return;
    }
    m_Matrix = matrix;
    m_InverseMatrix = inverse;
    m_MatricesDirty = true;
    ++m_Version;
    Apply(event);
}

// Also replaces the view rectangle, which Apply maps back through the combined matrix to limit
// what is visible.
void GUIClipStack::SetTransform(InputEvent& event, const Matrix4x4f& objectTransform, const Rectf& clipRect)
{
    m_ViewRect = clipRect;
    m_Transform = objectTransform;
    Invert(objectTransform, m_InverseTransform);
    m_MatricesDirty = true;
    ++m_Version;
    SetGUIMatrix(m_Transform, m_InverseTransform);
    Apply(event);
}

// The rectangle as it was passed to Push, relative to the parent and before any cutting.
Rectf GUIClipStack::GetTopRect() const
{
    return m_Entries.empty() ? kDefaultRect : m_Entries.back().requestedRect;
}

// The rectangle after cutting, in the stack's shared coordinates.
Rectf GUIClipStack::GetTopmostRect() const
{
    return m_Entries.empty() ? kDefaultRect : m_Entries.back().rect;
}

// Undoes the GUI matrix first and then takes off the top clip's origin. With an identity matrix, a
// clip at (10, 10) and scroll (0, -30), the point (15, 20) becomes (5, 40).
Vector2f GUIClipStack::Clip(const Vector2f& point) const
{
    Vector2f local = ApplyGUIMatrixProjective(m_InverseMatrix, point);
    if (!m_Entries.empty())
    {
        const GUIClipEntry& top = m_Entries.back();
        local -= top.scrollOffset + Vector2f(top.rect.x, top.rect.y);
    }
    return local;
}

// Applies the GUI matrix to the point before adding the top clip's origin, so the origin itself is
// not scaled.
Vector2f GUIClipStack::Unclip(const Vector2f& point) const
{
    Vector2f screen = ApplyGUIMatrixProjective(m_Matrix, point);
    if (!m_Entries.empty())
    {
        const GUIClipEntry& top = m_Entries.back();
        screen += top.scrollOffset + Vector2f(top.rect.x, top.rect.y);
    }
    return screen;
}

Vector2f GUIClipStack::ClipToWindow(const Vector2f& point) const
{
    return ApplyGUIMatrixAffine(m_InverseTransform, Clip(point));
}

Vector2f GUIClipStack::UnclipToWindow(const Vector2f& point) const
{
    return ApplyGUIMatrixAffine(m_Transform, Unclip(point));
}

namespace
{
// Maps just two opposite corners. That is exact for scaling and moving; under a rotation the
// result is the rectangle those two corners span, and a mirroring operation gives a negative size.
template<class Operation>
Rectf MapRect(const Rectf& rect, Operation operation)
{
    const Vector2f a = operation(Vector2f(rect.x, rect.y));
    const Vector2f b = operation(Vector2f(rect.x + rect.width, rect.y + rect.height));
    return Rectf{a.x, a.y, b.x - a.x, b.y - a.y};
}
} // namespace

Rectf GUIClipStack::ClipRect(const Rectf& rect) const
{
    return MapRect(rect, [this](const Vector2f& p) { return Clip(p); });
}

Rectf GUIClipStack::UnclipRect(const Rectf& rect) const
{
    return MapRect(rect, [this](const Vector2f& p) { return Unclip(p); });
}

Rectf GUIClipStack::ClipRectToWindow(const Rectf& rect) const
{
    return MapRect(rect, [this](const Vector2f& p) { return ClipToWindow(p); });
}

Rectf GUIClipStack::UnclipRectToWindow(const Rectf& rect) const
{
    return MapRect(rect, [this](const Vector2f& p) { return UnclipToWindow(p); });
}

// Measures how far the top clip lies from the fourth one, counted from the bottom. With four
// entries or fewer there is nothing above the fourth, and the offset is zero.
Vector2f GUIClipStack::GetNestedOffset() const
{
    if (m_Entries.size() <= 4)
        return Vector2f(0.0f, 0.0f);
    const GUIClipEntry& top = m_Entries.back();
    const GUIClipEntry& fourth = m_Entries[3];
    return Vector2f(top.rect.x - fourth.rect.x, top.rect.y - fourth.rect.y);
}
