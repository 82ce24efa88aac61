#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct InputEvent;

// One pushed GUI clip: its absolute rectangle after clipping against its parent, the
// rectangle as pushed (in the parent's local coordinates), its scroll offset, the sum
// of its and its parents' scroll offsets, and the accumulated render offset.
struct GUIClipEntry
{
    Rectf rect;
    Rectf requestedRect;
    Vector2f scrollOffset;
    Vector2f globalScrollOffset;
    Vector2f renderOffset;
};

// The default rectangle (-10000, -10000, 40000, 40000): the answer of the top-rectangle
// queries on an empty stack and the view rectangle of a new pass.
const Rectf& GetGUIClipDefaultRect();

// The nested groups, scroll views and matrices of one display's GUI pass. Every change
// rewrites the current event's mouse position and delta into the innermost clip's
// local coordinates, decides whether the mouse lies inside it and, on repaint, loads
// the device projection that maps GUI points to that clip's pixels. Lives inside the
// display's GUIContext. Main thread only.
class GUIClipStack
{
public:
    GUIClipStack() = default;

    void BeginPass(InputEvent& event);
    // Reports and drops pushes left over (not for ignore and used events) and puts the
    // event back into screen coordinates.
    void EndPass(InputEvent& event);
    void Push(InputEvent& event, const Rectf& screenRect, Vector2f scrollOffset, const Vector2f& renderOffset, bool resetOffset);
    // An empty stack logs "Invalid GUIClip stack popping" and changes nothing.
    void Pop(InputEvent& event);
    void Apply(InputEvent& event);
    // A matrix without an inverse is refused with an error; the previous one stays.
    void SetMatrix(InputEvent& event, const Matrix4x4f& matrix);
    void SetTransform(InputEvent& event, const Matrix4x4f& objectTransform, const Rectf& clipRect);
    // Empties the stack without checks (an OnGUI that threw).
    void Clear() { m_Entries.clear(); }
    void SetAbsoluteMousePosition(const Vector2f& position)
    {
        m_AbsoluteMousePosition = position;
        ++m_Version;
    }

    float GetScale() const { return m_Scale; }
    Rectf GetTopRect() const;
    Rectf GetTopmostRect() const;
    int32_t GetCount() const { return int32_t(m_Entries.size()); }
    const GUIClipEntry* GetTop() const { return m_Entries.empty() ? nullptr : &m_Entries.back(); }

    Vector2f Clip(const Vector2f& point) const;
    Vector2f Unclip(const Vector2f& point) const;
    Vector2f ClipToWindow(const Vector2f& point) const;
    Vector2f UnclipToWindow(const Vector2f& point) const;
    // The point operation on both corners: the first corner and the difference (a
    // mirroring matrix gives a negative size).
    Rectf ClipRect(const Rectf& rect) const;
    Rectf UnclipRect(const Rectf& rect) const;
    Rectf ClipRectToWindow(const Rectf& rect) const;
    Rectf UnclipRectToWindow(const Rectf& rect) const;
    // The top entry's position minus the fourth entry's; (0, 0) with four entries or fewer.
    Vector2f GetNestedOffset() const;

    const Matrix4x4f& GetMatrix() const { return m_Matrix; }
    const Matrix4x4f& GetInverseMatrix() const { return m_InverseMatrix; }
    const Matrix4x4f& GetCombined() const { return m_Combined; }
    const Matrix4x4f& GetTransform() const { return m_Transform; }
    const Rectf& GetVisibleRect() const { return m_VisibleRect; }
    const Rectf& GetViewRect() const { return m_ViewRect; }
    const Vector2f& GetAbsoluteMousePosition() const { return m_AbsoluteMousePosition; }
    bool IsEnabled() const { return m_Enabled != 0; }

    // Frees the entries' memory (the context's destruction).
    void FreeEntries()
    {
        m_Entries.clear();
        m_Entries.shrink_to_fit();
        m_Applied.clear();
        m_Applied.shrink_to_fit();
    }

private:
    void LoadRepaintProjection(const InputEvent& event);
    // What Apply computed at one depth, so that a pop back to that depth restores it
    // instead of computing it again: the state at a depth depends only on the entries
    // below it (unchanged on the way back down), the matrices, the view rectangle and
    // the pass's mouse positions (counted by m_Version).
    struct AppliedState
    {
        Rectf visibleRect;
        Vector2f mousePosition;
        Vector2f delta;
        const InputEvent* event = nullptr;
        uint64_t version = 0;
        int32_t enabled = 0;
    };
    dynamic_array<AppliedState> m_Applied{kMemEditorGui};
    uint64_t m_Version = 1;

    dynamic_array<GUIClipEntry> m_Entries{kMemEditorGui};
    float m_Scale = 1.0f;
    Matrix4x4f m_Matrix;
    Matrix4x4f m_InverseMatrix;
    Matrix4x4f m_Combined;
    Matrix4x4f m_InverseCombined;
    Vector2f m_AbsoluteMousePosition;
    Vector2f m_PreviousMousePosition;
    Rectf m_VisibleRect;
    Rectf m_ViewRect;
    Matrix4x4f m_Transform;
    Matrix4x4f m_InverseTransform;
    int32_t m_Enabled = 0;
    // The combined matrix, its inverse, the scale and the view rectangle's box in GUI
    // coordinates depend only on the matrices and the view rectangle: recomputed when
    // one of them changed, not on every push and pop.
    bool m_MatricesDirty = true;
    // Matrix, transform (and so all four matrices) the identity: the point conversions
    // reduce to offsets.
    bool m_IdentityMatrices = true;
    Rectf m_ViewBox;
};

// Projective application: w = m30 x + m31 y + m33; (0, 0) when |w| <= 1e-7.
Vector2f ApplyGUIMatrixProjective(const Matrix4x4f& matrix, const Vector2f& point);
Vector2f ApplyGUIMatrixAffine(const Matrix4x4f& matrix, const Vector2f& point);
// Device projection := orthographic (near -1, far 100) times the matrix; view := identity.
void LoadGUIProjection(float left, float right, float bottom, float top, const Matrix4x4f& matrix);
