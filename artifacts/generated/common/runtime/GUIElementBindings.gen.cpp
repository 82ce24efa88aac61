// Rectangle offsets, the legacy screen-space GUI elements and the editor's gizmos from
// scripts. Offsets are records of their own, owned by their managed objects; the
// element calls measure against a camera's pixel rectangle, or the whole screen
// without one; gizmos draw nothing.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/legacy-effects/GUIElement.h"
#include "Runtime/math/RectOffset.h"
#include "Runtime/objects/Object.h"
#include "Runtime/textures/Texture.h"

using namespace binding;

namespace
{
// Scripts hand these over and receive them by pointer, so the order and size of the four floats
// are part of the call contract. Reordering them would swap values without any compile error.
struct GUIElementRect
{
    float x, y, width, height;
};

// Colour in the form it crosses the script boundary, with the same layout rule as the rectangle.
// It is converted to and from ColorRGBA channel by channel, so the native type may change its
// layout freely.
struct GUIElementColor
{
    float r, g, b, a;
};

// Resolves the record behind a managed RectOffset. It goes through HandleSelf because the record
// is a plain heap allocation held by its wrapper, whereas the elements below are resolved with
// Self.
RectOffset& RectOffsetOf(ManagedObjectPtr self)
{
    return HandleSelf<RectOffset>(self);
}

// Each managed RectOffset owns one zeroed record, made by Init and freed by Cleanup
// when the object is finalised; Cleanup leaves the field as it is.
void RectOffset_Init(ManagedObjectPtr self)
{
    // The empty parentheses matter: on a plain struct they zero the fields, where a bare new would
    // leave them indeterminate.
    scripting::SetWrapperNativePointer(self, new RectOffset());
}

void RectOffset_Cleanup(ManagedObjectPtr self)
{
    // Deleting a null pointer does nothing, so an object whose Init never stored a record can
    // still be finalised.
    delete NativeOrNull<RectOffset>(self);
}

int32_t RectOffset_get_left(ManagedObjectPtr self) { return RectOffsetOf(self).left; }
void RectOffset_set_left(ManagedObjectPtr self, int32_t value) { RectOffsetOf(self).left = value; }
int32_t RectOffset_get_right(ManagedObjectPtr self) { return RectOffsetOf(self).right; }
void RectOffset_set_right(ManagedObjectPtr self, int32_t value) { RectOffsetOf(self).right = value; }
int32_t RectOffset_get_top(ManagedObjectPtr self) { return RectOffsetOf(self).top; }
void RectOffset_set_top(ManagedObjectPtr self, int32_t value) { RectOffsetOf(self).top = value; }
int32_t RectOffset_get_bottom(ManagedObjectPtr self) { return RectOffsetOf(self).bottom; }
void RectOffset_set_bottom(ManagedObjectPtr self, int32_t value) { RectOffsetOf(self).bottom = value; }
// Worked out from the two sides on each read, so it cannot go stale after a setter: left 3 and
// right 5 give 8.
int32_t RectOffset_get_horizontal(ManagedObjectPtr self) { return RectOffsetOf(self).left + RectOffsetOf(self).right; }
int32_t RectOffset_get_vertical(ManagedObjectPtr self) { return RectOffsetOf(self).top + RectOffsetOf(self).bottom; }

// Grows a rectangle outwards by the offsets. The origin moves by left and top alone, while the
// size takes both sides: (10, 20, 100, 50) with left 1, right 2, top 3, bottom 4 becomes (9, 17,
// 103, 57).
void RectOffset_INTERNAL_CALL_Add(ManagedObjectPtr self, const GUIElementRect* rect, GUIElementRect* result)
{
    // The whole result is built as a temporary before it is stored, so rect and result may point
    // at the same memory.
    const RectOffset& offset = RectOffsetOf(self);
    *result = GUIElementRect{rect->x - float(offset.left), rect->y - float(offset.top), rect->width + float(offset.left + offset.right),
        rect->height + float(offset.top + offset.bottom)};
}

// The inverse of Add: (10, 20, 100, 50) with left 1, right 2, top 3, bottom 4 becomes (11, 23, 97,
// 43). The size is not clamped, so a width of 5 with horizontal offsets of 8 comes out as -3.
void RectOffset_INTERNAL_CALL_Remove(ManagedObjectPtr self, const GUIElementRect* rect, GUIElementRect* result)
{
    const RectOffset& offset = RectOffsetOf(self);
    *result = GUIElementRect{rect->x + float(offset.left), rect->y + float(offset.top), rect->width - float(offset.left + offset.right),
        rect->height - float(offset.top + offset.bottom)};
}

// The camera's pixel rectangle, or the whole screen without a camera.
Rectf GUIElementCameraRect(ManagedObjectPtr camera)
{
    // A missing camera is passed on as null instead of raising, because null is the request for
    // the whole screen.
    return GetScreenRectForGUI(NativeOrNull<Camera>(camera));
}

void GUIElement_INTERNAL_CALL_GetScreenRect(ManagedObjectPtr self, ManagedObjectPtr camera, GUIElementRect* result)
{
    const GUIElement& element = Self<GUIElement>(self);
    // The element computes its rectangle within the camera's area, and the result is then copied
    // field by field into the script layout.
    const Rectf r = element.GetScreenRect(GUIElementCameraRect(camera));
    *result = GUIElementRect{r.x, r.y, r.width, r.height};
}

// Uses the same camera rectangle as GetScreenRect, so both calls measure an element against the
// same area. Two floats are read from screenPosition, x then y.
bool GUIElement_INTERNAL_CALL_HitTest(ManagedObjectPtr self, const float* screenPosition, ManagedObjectPtr camera)
{
    const GUIElement& element = Self<GUIElement>(self);
    return element.HitTest(Vector2f(screenPosition[0], screenPosition[1]), GUIElementCameraRect(camera));
}

void GUITexture_INTERNAL_get_color(ManagedObjectPtr self, GUIElementColor* result)
{
    const ColorRGBA& color = Self<GUITexture>(self).GetColor();
    *result = GUIElementColor{color.r, color.g, color.b, color.a};
}

void GUITexture_INTERNAL_set_color(ManagedObjectPtr self, const GUIElementColor* color)
{
    Self<GUITexture>(self).SetColor(ColorRGBA(color->r, color->g, color->b, color->a));
}

ManagedObjectPtr GUITexture_get_texture(ManagedObjectPtr self)
{
    return Wrap(Self<GUITexture>(self).GetTexture());
}

// Resolves the argument with NativeOrNull, so a null texture reaches SetTexture as null and is not
// rejected here.
void GUITexture_set_texture(ManagedObjectPtr self, ManagedObjectPtr texture)
{
    Self<GUITexture>(self).SetTexture(NativeOrNull<Texture>(texture));
}

void GUITexture_INTERNAL_get_pixelInset(ManagedObjectPtr self, GUIElementRect* result)
{
    const Rectf& inset = Self<GUITexture>(self).GetPixelInset();
    *result = GUIElementRect{inset.x, inset.y, inset.width, inset.height};
}

void GUITexture_INTERNAL_set_pixelInset(ManagedObjectPtr self, const GUIElementRect* inset)
{
    Self<GUITexture>(self).SetPixelInset(Rectf{inset->x, inset->y, inset->width, inset->height});
}

// Index of the RectOffset class in the core scripting class table. It has to match that table's
// order, or get_border would create a wrapper of another class.
constexpr int32_t kGUIElementBindingCoreClassRectOffset = 123;

// A wrapper made without its constructor that owns a copy of the border: its
// Cleanup frees the copy as it frees a record of its own.
ManagedObjectPtr GUITexture_get_border(ManagedObjectPtr self)
{
    // Taken by value, so the script receives a snapshot. Editing the returned offsets leaves the
    // texture alone until they are assigned back through set_border.
    const GUITexture::Border border = Self<GUITexture>(self).GetBorder();
    ManagedObjectPtr wrapper = scripting::CreateObject(GetCoreScriptingClasses().Class(kGUIElementBindingCoreClassRectOffset));
    // Allocated after the wrapper exists, with only field copies before the hand-over, so no step
    // in between can strand the record.
    RectOffset* copy = new RectOffset();
    copy->left = border.left;
    copy->right = border.right;
    copy->top = border.top;
    copy->bottom = border.bottom;
    // Ownership passes to the wrapper here; from now on the record is released by
    // RectOffset_Cleanup and must not be deleted by native code.
    scripting::SetWrapperNativePointer(wrapper, copy);
    return wrapper;
}

void GUITexture_set_border(ManagedObjectPtr self, ManagedObjectPtr border)
{
    GUITexture& texture = Self<GUITexture>(self);
    // The script's record is only read. Its four values are copied into a Border, so the texture
    // keeps no pointer to memory that the finaliser will free.
    const RectOffset& offset = HandleSelf<RectOffset>(border);
    // Values go in by position, so this order has to follow the order of Border's fields.
    texture.SetBorder(GUITexture::Border{offset.left, offset.right, offset.top, offset.bottom});
}

// Takes no camera, unlike the element's test, and answers with the object the layer reports
// instead of a yes or no.
ManagedObjectPtr GUILayer_INTERNAL_CALL_HitTest(ManagedObjectPtr self, const float* screenPosition)
{
    const GUILayer& layer = Self<GUILayer>(self);
    return Wrap(layer.HitTest(Vector2f(screenPosition[0], screenPosition[1])));
}

// Script methods are bound by these strings, so a C++ function can be renamed freely, but a name
// here must keep matching the script side.
const InternalCallEntry kGUIElementCalls[] = {
    {"QuarnEngine.RectOffset::Init", Fn(RectOffset_Init)},
    {"QuarnEngine.RectOffset::Cleanup", Fn(RectOffset_Cleanup)},
    {"QuarnEngine.RectOffset::get_left", Fn(RectOffset_get_left)},
    {"QuarnEngine.RectOffset::set_left", Fn(RectOffset_set_left)},
    {"QuarnEngine.RectOffset::get_right", Fn(RectOffset_get_right)},
    {"QuarnEngine.RectOffset::set_right", Fn(RectOffset_set_right)},
    {"QuarnEngine.RectOffset::get_top", Fn(RectOffset_get_top)},
    {"QuarnEngine.RectOffset::set_top", Fn(RectOffset_set_top)},
    {"QuarnEngine.RectOffset::get_bottom", Fn(RectOffset_get_bottom)},
    {"QuarnEngine.RectOffset::set_bottom", Fn(RectOffset_set_bottom)},
    {"QuarnEngine.RectOffset::get_horizontal", Fn(RectOffset_get_horizontal)},
    {"QuarnEngine.RectOffset::get_vertical", Fn(RectOffset_get_vertical)},
    {"QuarnEngine.RectOffset::INTERNAL_CALL_Add", Fn(RectOffset_INTERNAL_CALL_Add)},
    {"QuarnEngine.RectOffset::INTERNAL_CALL_Remove", Fn(RectOffset_INTERNAL_CALL_Remove)},
    {"QuarnEngine.GUIElement::INTERNAL_CALL_HitTest", Fn(GUIElement_INTERNAL_CALL_HitTest)},
    {"QuarnEngine.GUIElement::INTERNAL_CALL_GetScreenRect", Fn(GUIElement_INTERNAL_CALL_GetScreenRect)},
    {"QuarnEngine.GUITexture::INTERNAL_get_color", Fn(GUITexture_INTERNAL_get_color)},
    {"QuarnEngine.GUITexture::INTERNAL_set_color", Fn(GUITexture_INTERNAL_set_color)},
    {"QuarnEngine.GUITexture::get_texture", Fn(GUITexture_get_texture)},
    {"QuarnEngine.GUITexture::set_texture", Fn(GUITexture_set_texture)},
    {"QuarnEngine.GUITexture::INTERNAL_get_pixelInset", Fn(GUITexture_INTERNAL_get_pixelInset)},
    {"QuarnEngine.GUITexture::INTERNAL_set_pixelInset", Fn(GUITexture_INTERNAL_set_pixelInset)},
    {"QuarnEngine.GUITexture::get_border", Fn(GUITexture_get_border)},
    {"QuarnEngine.GUITexture::set_border", Fn(GUITexture_set_border)},
    {"QuarnEngine.GUILayer::INTERNAL_CALL_HitTest", Fn(GUILayer_INTERNAL_CALL_HitTest)},
};

// Gizmos are drawn by the editor only: the draws and setters do nothing, the colour
// reads white and the matrix the identity.
void Gizmos_DrawLine(const float*, const float*) {}
// Parameters stay declared though unnamed, because the signature has to accept the arguments the
// script call passes. One body serves both the solid and the wire sphere.
void Gizmos_DrawSphere(const float*, float) {}
void Gizmos_DrawCube(const float*, const float*) {}
void Gizmos_DrawMesh(ManagedObjectPtr, int32_t, const float*, const float*, const float*) {}
void Gizmos_DrawIcon(const float*, ManagedStringPtr, bool) {}
void Gizmos_DrawGUITexture(const float*, ManagedObjectPtr, int32_t, int32_t, int32_t, int32_t, ManagedObjectPtr) {}
void Gizmos_DrawFrustum(const float*, float, float, float, float) {}

void Gizmos_INTERNAL_get_color(GUIElementColor* result) { *result = GUIElementColor{1.0f, 1.0f, 1.0f, 1.0f}; }
void Gizmos_INTERNAL_set_color(const GUIElementColor*) {}

void Gizmos_INTERNAL_get_matrix(float* result)
{
    // In a flat 4x4 matrix the diagonal sits at 0, 5, 10 and 15, the multiples of 5 below 16. The
    // identity is symmetric, so row or column order makes no difference.
    for (int i = 0; i < 16; ++i)
        result[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

// The matrix is dropped, so a script that sets one and reads it back still gets the identity.
void Gizmos_INTERNAL_set_matrix(const float*) {}

// The wire and solid variants of sphere, cube and mesh share one entry each, so giving one of them
// behaviour would first mean splitting the pair.
const InternalCallEntry kGizmosCalls[] = {
    {"QuarnEngine.Gizmos::INTERNAL_CALL_DrawLine", Fn(Gizmos_DrawLine)},
    {"QuarnEngine.Gizmos::INTERNAL_CALL_DrawWireSphere", Fn(Gizmos_DrawSphere)},
    {"QuarnEngine.Gizmos::INTERNAL_CALL_DrawSphere", Fn(Gizmos_DrawSphere)},
    {"QuarnEngine.Gizmos::INTERNAL_CALL_DrawWireCube", Fn(Gizmos_DrawCube)},
    {"QuarnEngine.Gizmos::INTERNAL_CALL_DrawCube", Fn(Gizmos_DrawCube)},
    {"QuarnEngine.Gizmos::INTERNAL_CALL_DrawMesh", Fn(Gizmos_DrawMesh)},
    {"QuarnEngine.Gizmos::INTERNAL_CALL_DrawWireMesh", Fn(Gizmos_DrawMesh)},
    {"QuarnEngine.Gizmos::INTERNAL_CALL_DrawIcon", Fn(Gizmos_DrawIcon)},
    {"QuarnEngine.Gizmos::INTERNAL_CALL_DrawGUITexture", Fn(Gizmos_DrawGUITexture)},
    {"QuarnEngine.Gizmos::INTERNAL_get_color", Fn(Gizmos_INTERNAL_get_color)},
    {"QuarnEngine.Gizmos::INTERNAL_set_color", Fn(Gizmos_INTERNAL_set_color)},
    {"QuarnEngine.Gizmos::INTERNAL_get_matrix", Fn(Gizmos_INTERNAL_get_matrix)},
    {"QuarnEngine.Gizmos::INTERNAL_set_matrix", Fn(Gizmos_INTERNAL_set_matrix)},
    {"QuarnEngine.Gizmos::INTERNAL_CALL_DrawFrustum", Fn(Gizmos_DrawFrustum)},
};
} // namespace

void RegisterGUIElementBindings()
{
    RegisterTable(kGUIElementCalls);
}

// Registered apart from the GUI table, so each group can be bound without the other.
void RegisterGizmosBindings()
{
    RegisterTable(kGizmosCalls);
}
