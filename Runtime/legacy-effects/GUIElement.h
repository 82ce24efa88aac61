#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

class ShaderPropertySheet;
class Texture;
struct ShaderPassContext;

// The legacy screen overlay: an element is placed in the normalised viewport of the
// camera that draws it by its Transform (x and y place its centre, the scale sizes
// it, the local z orders elements) and a pixel inset. Elements enter and leave the
// element manager as they are enabled and disabled, but the change shows only once
// some camera's GUILayer has rendered. Main thread only.
class GUIElement : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 133;

    GUIElement(MemoryLabel label, CreationMode mode);
    ~GUIElement() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }

    // Queue the element's addition to or removal from the manager's set.
    void AddToManager() override;
    void RemoveFromManager() override;

    // Draws the element on the current target, whose viewport is the camera's pixel
    // rectangle.
    virtual void Draw(const Rectf& cameraPixelRect, ShaderPassContext& context) = 0;
    // The element's rectangle in pixels relative to the camera's viewport (the
    // rectangle's own x and y are not added).
    virtual Rectf GetScreenRect(const Rectf& cameraPixelRect) const = 0;

    // Whether the point lies in [x, x + width) and [y, y + height) of GetScreenRect.
    bool HitTest(const Vector2f& point, const Rectf& cameraPixelRect) const;
};

// A textured element: the texture stretched over the screen rectangle, its borders
// (in pixels) kept unstretched, tinted by its colour (0.5 is neutral).
class GUITexture : public GUIElement
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 131;

    struct Border
    {
        int32_t left, right, top, bottom;
    };

    GUITexture(MemoryLabel label, CreationMode mode);
    ~GUITexture() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Borders 0, colour (0.5, 0.5, 0.5, 0.5), no inset.
    void Reset() override;
    void Awake(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void Draw(const Rectf& cameraPixelRect, ShaderPassContext& context) override;
    Rectf GetScreenRect(const Rectf& cameraPixelRect) const override;
    // Draws the nine-slice grid over the rectangle (pixels of the loaded projection)
    // with every pass of the GUI texture shader and the element's own properties.
    void DrawGUITextureRect(const Rectf& rect, ShaderPassContext& context);

    // The texture under the stored id (loaded on a miss), or null.
    Texture* GetTexture() const;
    int32_t GetTextureInstanceID() const { return m_Texture; }
    // Stores the texture (null clears it), caches its size and mip limit and rebuilds
    // the element's properties.
    void SetTexture(Texture* texture);
    const ColorRGBA& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBA& color);
    const Rectf& GetPixelInset() const { return m_PixelInset; }
    void SetPixelInset(const Rectf& inset) { m_PixelInset = inset; }
    Border GetBorder() const { return Border{m_LeftBorder, m_RightBorder, m_TopBorder, m_BottomBorder}; }
    void SetBorder(const Border& border);

    // Builds a new sheet from the GUI texture shader's defaults with the texture set,
    // unless there is no texture (the old sheet stays).
    void UpdatePropertySheet();
    const ShaderPropertySheet* GetPropertySheet() const { return m_Sheet; }

    // The colour as drawn: each component clamped to 0..1 and rounded to a byte, red
    // in the lowest byte.
    uint32_t GetPackedColor() const;

private:
    int32_t m_LeftBorder = 0;
    int32_t m_RightBorder = 0;
    int32_t m_TopBorder = 0;
    int32_t m_BottomBorder = 0;
    int32_t m_Texture = 0;
    ColorRGBA m_Color = ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f);
    Rectf m_PixelInset = {0.0f, 0.0f, 0.0f, 0.0f};
    // One counted reference, or null.
    ShaderPropertySheet* m_Sheet = nullptr;
    int32_t m_CachedWidth = 0;
    int32_t m_CachedHeight = 0;
    int32_t m_CachedMipLimit = 0;
};

// Draws a camera's GUI elements after its picture and answers which element lies
// under a screen point. It belongs on the camera's GameObject; it stores nothing.
class GUILayer : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 92;

    GUILayer(MemoryLabel label, CreationMode mode);
    ~GUILayer() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }

    void AddToManager() override {}
    void RemoveFromManager() override {}

    // Applies the manager's pending changes, then draws the elements whose layer the
    // mask holds, in ascending local z (later ones cover earlier ones), with sRGB
    // writing off.
    static void Render(uint32_t cullingMask, ShaderPassContext& context, const Rectf& cameraPixelRect);
    // The element with the greatest local z under the screen position for this
    // layer's camera (layer 2 never answers); null outside the camera's viewport or
    // without a camera. Pending changes are not applied.
    GUIElement* HitTest(const Vector2f& screenPosition) const;
};

// The process-wide set of active elements (instance ids, ascending) and the changes
// queued for it; made when the GUILayer class is initialised. Null outside that.
class GUIElementManager;
GUIElementManager* GetGUIElementManagerPtr();
void CreateGUIElementManager();
void DestroyGUIElementManager();
// The number of element ids in the set (tests and diagnostics).
size_t GetGUIElementCount();

void RegisterGUIElementType();
void RegisterGUITextureType();
void RegisterGUILayerType();
