/*
 * Draws a GUI style with its content inside a rectangle, and answers the size and caret questions
 * that go with it. A full paint applies the style's fixed size, snaps to pixels, picks one state,
 * then draws the background and after it the content, so text and image lie on top. Painting and
 * caret placement build text through the same request function, so a caret is computed from the
 * font, padding and wrapping that the glyphs use. Tint, enabled flag, clip and scale come from the
 * current GUI context; most helpers treat a missing context as white, enabled and scale 1. The
 * clip rectangle is shared drawing state: code that narrows it puts the visible rectangle back
 * before returning.
 */
#include "Modules/IMGUI/GUIStyleDrawing.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/TextMeshGenerator.h"
#include "Modules/IMGUI/GUIClipTexture.h"
#include "Modules/IMGUI/GUIContext.h"
#include "Modules/IMGUI/GUIStyleFonts.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/input/InputEvent.h"
#include "Runtime/legacy-effects/GUITextureDraw.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/objects/Object.h"
#include "Runtime/renderers/DrawUtil.h"
#include "Runtime/services/loop/TextRenderingModuleInterface.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/Shader.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/textures/Texture2D.h"

#include <algorithm>
#include <cmath>

namespace
{
// Share of the free space placed left of and above the content, indexed by alignment. Alignments
// run row by row, so 5 reads 1.0 across and 0.5 down: right edge, vertically centred.
const float kAnchorH[9] = {0.0f, 0.5f, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.5f, 1.0f};
const float kAnchorV[9] = {0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f};

// Gives null for id 0, for an object that cannot be found and for one that is no texture, so
// callers need a single null test. It may load from storage, so even a mere query such as
// HasBackground can cause a load.
Texture* TextureOfID(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    // An object not loaded yet (a skin's background in the built-in resources) is
    // loaded now.
    Object* object = InstanceIDToObject(instanceID);
    if (object == nullptr)
        object = LoadObjectFromPersistence(instanceID);
    // The id can name an object of another type, so the type is checked before the static cast.
    return object != nullptr && object->IsDerivedFrom(&Texture::s_TypeRecord) ? static_cast<Texture*>(object) : nullptr;
}

GUIContext* Context()
{
    return GetCurrentGUIContext();
}

// Drawing outside a GUI context counts as enabled, so nothing is dimmed there.
bool IsEnabled(const GUIContext* context)
{
    return context == nullptr || context->properties.enabled != 0;
}

// Works from the edges: x 10, width 100, left 4, right 6 gives x 14 and width 104 - 14 = 90.
// Nothing is clamped, so padding larger than the rectangle yields a negative size.
Rectf PaddedRect(const Rectf& rect, const RectOffset& padding)
{
    const float left = rect.x + float(padding.left);
    const float top = rect.y + float(padding.top);
    return Rectf{left, top, (rect.x + rect.width - float(padding.right)) - left, (rect.y + rect.height - float(padding.bottom)) - top};
}

// A fixed size of 0 means the caller's size is kept. Snapping comes last so that fractional fixed
// sizes are snapped too.
Rectf PrepareRect(const GUIStyle& style, Rectf rect)
{
    if (style.m_FixedWidth != 0.0f)
        rect.width = style.m_FixedWidth;
    if (style.m_FixedHeight != 0.0f)
        rect.height = style.m_FixedHeight;
    return SnapRectToPixels(rect);
}

float Scale(const GUIContext* context)
{
    return context != nullptr ? context->pixelsPerPoint * context->clip.GetScale() : 1.0f;
}

Rectf VisibleRect(const GUIContext* context)
{
    return context != nullptr ? context->clip.GetVisibleRect() : GetGUIClipDefaultRect();
}

TextMeshGenerator* RequestGenerator(const Rectf& rect, const GUIContent& content, Font* font, int32_t alignment, bool wordWrap,
    bool richText, float scale, uint32_t color, int32_t fontSize, int32_t fontStyle, int32_t imagePosition)
{
    TextRenderingModuleInterface* text = GetTextRenderingModule();
    // Without a font that resolves nothing is requested: the text counts as empty.
    if (text == nullptr || font == nullptr)
        return nullptr;
    // Stays 0 for text that does not wrap.
    float wrapWidth = 0.0f;
    if (wordWrap)
    {
        // Position 2 shows the image alone, so wrapped text has no room and counts as empty.
        if (imagePosition == 2)
            return nullptr;
        wrapWidth = rect.width;
        // With the image beside the text, the image's share is taken off the wrap width. The text
        // size is not known yet, so the image is fitted to the whole rectangle: for 200x20 and a
        // 40x40 image, s = min(0.5, 5) = 0.5, the image takes 20 and the text wraps at 180.
        if (imagePosition == 0)
            if (Texture* image = TextureOfID(content.image))
            {
                const float iw = float(image->GetDataWidth()), ih = float(image->GetDataHeight());
                // Guards the divisions below against an image without size.
                if (iw > 0.0f && ih > 0.0f)
                {
                    const float s = std::clamp(std::min(rect.height / ih, rect.width / iw), 0.0f, 1.0f);
                    wrapWidth -= std::floor(s * iw + 0.5f);
                }
            }
    }
    return text->GetTextMeshGenerator(content.text, font, alignment, 3, richText, true, wrapWidth, 16.0f, 1.0f, scale, color, fontSize,
        fontStyle);
}

Vector2f GeneratorSize(const TextMeshGenerator* generator)
{
    // A refused request measures as 0 by 0, which the layout code treats as no text.
    return generator != nullptr ? Vector2f(generator->GetBounds().width, generator->GetBounds().height) : Vector2f(0.0f, 0.0f);
}

void PaintText(const GUIStyle& style, const Rectf& rect, TextMeshGenerator& generator)
{
    PaintGUIGeneratorText(rect, generator, ResolveGUIStyleFont(style));
}
} // namespace

// Places the mesh with a translation in the view matrix and draws it once per usable material
// pass. Draws nothing if the device, pass context, material or mesh is missing. The clip rectangle
// must be set beforehand, as PaintContent does.
void PaintGUIGeneratorText(const Rectf& rect, TextMeshGenerator& generator, Font* font)
{
    GfxDevice* device = GetGfxDevice();
    ShaderPassContext* passContext = GetDefaultPassContextPtr();
    Material* material = GetGUITextureClipTextMaterial();
    Mesh* mesh = generator.GetMesh();
    if (device == nullptr || passContext == nullptr || material == nullptr || mesh == nullptr)
        return;
    static const FastPropertyName s_Color("_Color");
    static const FastPropertyName s_MainTex("_MainTex");
    // The material tint is set to white because the text colour was already given when the
    // generator was requested.
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    material->SetColor(s_Color.index, white);
    if (font != nullptr)
        material->SetTexture(s_MainTex.index, TextureOfID(font->GetTexture()));
    const float th = generator.GetBounds().height;
    Vector2f p;
    // The anchor's column chooses the left edge, middle or right edge as x, leaving horizontal
    // alignment to the mesh. The row is resolved here from the text height, so y is the top of the
    // text block: rect y 10, height 40 and text height 20 give (10 + 40 + 10 - 20) / 2 = 20 for
    // the middle row.
    switch (generator.GetAnchor())
    {
        case 0: p = Vector2f(rect.x, rect.y); break;
        case 1: p = Vector2f(rect.x + rect.width * 0.5f, rect.y); break;
        case 2: p = Vector2f(rect.x + rect.width, rect.y); break;
        case 3: p = Vector2f(rect.x, (rect.y + rect.height + rect.y - th) * 0.5f); break;
        case 4: p = Vector2f(rect.x + rect.width * 0.5f, (rect.height + rect.y + rect.y - th) * 0.5f); break;
        case 5: p = Vector2f(rect.x + rect.width, (rect.y + rect.height + rect.y - th) * 0.5f); break;
        case 6: p = Vector2f(rect.x, rect.y + rect.height - th); break;
        case 7: p = Vector2f((rect.x + rect.width + rect.x) * 0.5f, rect.y + rect.height - th); break;
        case 8: p = Vector2f(rect.x + rect.width, rect.y + rect.height - th); break;
        default: p = Vector2f(0.0f, 0.0f); break;
    }
    // The snap follows the anchor arithmetic because halving a size can land between two pixels,
    // which would blur the glyphs.
    p = SnapPointToPixels(p);
    const Matrix4x4f savedView = device->GetViewMatrix();
    const Matrix4x4f savedWorld = device->GetWorldMatrix();
    Matrix4x4f placement;
    placement.SetTranslate(Vector3f(p.x, p.y, 0.0f));
    // Replaces the view rather than adding to it, hence the saved copies put back at the end for
    // the draws that follow.
    device->SetViewMatrix(placement);
    Shader* shader = material->GetShader();
    const int32_t subShader = shader != nullptr ? shader->GetActiveSubShaderIndex() : 0;
    const StaticVertexFormat& format = GetTextMeshVertexFormat();
    for (int32_t pass = 0; pass < material->GetPassCount(); ++pass)
    {
        const int32_t channels = material->SetPass(pass, *passContext, subShader, true);
        // A pass answering -1 is skipped; as an unsigned channel mask the value would ask for
        // every channel.
        if (channels == -1)
            continue;
        DrawUtil::DrawMeshRaw(uint32_t(channels), *mesh, DrawUtil::VertexFormatDescriptor{format.channels, format.format});
    }
    device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
}

namespace
{

void PaintBackground(const GUIStyle& style, const Rectf& rect, const GUIStyleState& state)
{
    GUIContext* context = Context();
    // Set before the texture test, so the clip is the visible rectangle on return even when the
    // state has no background.
    SetGUIClipRect(VisibleRect(context));
    Texture* background = TextureOfID(state.m_Background.instanceID);
    if (background == nullptr)
        return;
    ColorRGBA color = context != nullptr ? context->properties.color * context->properties.backgroundColor : ColorRGBA(1, 1, 1, 1);
    // Disabled controls are drawn at half opacity; PaintContent does the same to text and image.
    if (!IsEnabled(context))
        color.a *= 0.5f;
    // Overflow grows the drawn area without changing the control's rectangle: 100x20 at (10, 10)
    // with 2 on each side is drawn as 104x24 at (8, 8).
    const RectOffset& o = style.m_Overflow;
    const Rectf drawRect{rect.x - float(o.left), rect.y - float(o.top), rect.width + float(o.left + o.right), rect.height + float(o.top + o.bottom)};
    const RectOffset& b = style.m_Border;
    DrawGUITexture(drawRect, background, b.left, b.right, b.top, b.bottom, PackGUIColor(color), GetGUITextureClipMaterial(), -1);
}

// Sizes text and image, lets LayoutImageAndText place them, clips if needed and draws text before
// image.
void PaintContent(const GUIStyle& style, const Rectf& rect, const GUIContent& content, const GUIStyleState& state)
{
    GUIContext* context = Context();
    // The image takes the context's tint alone, while the text is also multiplied by the state's
    // text colour. Both are dimmed separately because textColor was copied before the alpha
    // changes.
    ColorRGBA base = context != nullptr ? context->properties.color * context->properties.contentColor : ColorRGBA(1, 1, 1, 1);
    ColorRGBA textColor = base * state.m_TextColor;
    if (!IsEnabled(context))
    {
        base.a *= 0.5f;
        textColor.a *= 0.5f;
    }
    TextMeshGenerator* generator = nullptr;
    Vector2f textSize(0.0f, 0.0f);
    if (style.m_ImagePosition != 2 && !content.text.IsEmpty())
    {
        // Takes the unpadded rectangle, since the request function removes the padding itself;
        // passing contentRect would remove it twice.
        generator = RequestGUIStyleTextGenerator(style, rect, content, PackGUIColor(textColor));
        textSize = GeneratorSize(generator);
    }
    Texture* image = TextureOfID(content.image);
    Vector2f imageSize(0.0f, 0.0f);
    // Position 3 shows text alone, so the image keeps size 0 and gets no rectangle.
    if (image != nullptr && style.m_ImagePosition != 3)
        imageSize = Vector2f(float(image->GetDataWidth()), float(image->GetDataHeight()));
    const Rectf contentRect = PaddedRect(rect, style.m_Padding);
    // LayoutImageAndText writes a rectangle just for a part that has width. The draw tests further
    // down depend on an unwritten one having width 0.
    Rectf imageRect, textRect;
    float totalWidth = 0.0f, totalHeight = 0.0f;
    LayoutImageAndText(contentRect, imageSize, textSize, imageRect, textRect, totalWidth, totalHeight, style.m_ImagePosition, style.m_Alignment,
        style.m_ContentOffset);
    textRect = SnapRectToPixels(textRect);

    const Rectf visible = VisibleRect(context);
    bool narrowed = false;
    // The clip is narrowed when clipping is on and the content is larger than the padded box.
    // Content that fits is drawn under the plain visible rectangle, even if an offset moves it out
    // of the box.
    if (style.m_TextClipping != 0 && (totalWidth > contentRect.width || totalHeight > contentRect.height))
    {
        Rectf k;
        k.x = contentRect.x + style.m_ContentOffset.x + style.m_ClipOffset.x;
        k.y = contentRect.y + style.m_ContentOffset.y + style.m_ClipOffset.y;
        // The far edges are taken before x and y are moved; computed afterwards, they would shift
        // along with the clamped origin.
        const float right = k.x + contentRect.width;
        const float bottom = k.y + contentRect.height;
        k.x = std::max(k.x, visible.x);
        k.y = std::max(k.y, visible.y);
        k.width = std::max(std::min(visible.x + visible.width, right) - k.x, 0.0f);
        k.height = std::max(std::min(visible.y + visible.height, bottom) - k.y, 0.0f);
        // No overlap with the visible area means nothing to draw. The clip has not been narrowed
        // yet, so there is nothing to restore.
        if (k.width == 0.0f || k.height == 0.0f)
            return;
        SetGUIClipRect(k);
        narrowed = true;
    }
    else
    {
        SetGUIClipRect(visible);
    }
    if (textRect.width != 0.0f && generator != nullptr)
        PaintText(style, textRect, *generator);
    if (imageRect.width != 0.0f && image != nullptr)
        DrawGUITexture(imageRect, image, 0, 0, 0, 0, PackGUIColor(base), GetGUITextureClipMaterial(), -1);
    if (narrowed)
        SetGUIClipRect(visible);
}

// Asks whether the texture can really be found, not just whether an id is set.
bool HasBackground(const GUIStyleState& state)
{
    return TextureOfID(state.m_Background.instanceID) != nullptr;
}
} // namespace

// Rounds each channel to the nearest byte, with red in the lowest: 0.5 becomes 127.5 + 0.5 = 128,
// and opaque red packs to 0xFF0000FF.
uint32_t PackGUIColor(float r, float g, float b, float a)
{
    // Written so that a NaN channel (a script's colour may hold one) clamps to 0 instead
    // of reaching the byte conversion, which has no value for it.
    auto channel = [](float v) { return uint32_t(uint8_t((v > 0.0f ? std::min(v, 1.0f) : 0.0f) * 255.0f + 0.5f)); };
    return channel(r) | channel(g) << 8 | channel(b) << 16 | channel(a) << 24;
}

// Later tests override earlier ones: hover, then keyboard focus, then active. A state without a
// background is passed over even if it has its own text colour, so a style with just a normal
// background keeps its normal text colour too. The result refers into the style and must not
// outlive it.
const GUIStyleState& ChooseGUIStyleDrawState(const GUIStyle& style, bool hover, bool active, bool on, bool keyboardFocus)
{
    const GUIStyleState& hoverState = on ? style.m_OnHover : style.m_Hover;
    const GUIStyleState& focusedState = on ? style.m_OnFocused : style.m_Focused;
    const GUIStyleState& activeState = on ? style.m_OnActive : style.m_Active;
    const GUIStyleState* pick = nullptr;
    if (hover && HasBackground(hoverState))
        pick = &hoverState;
    if (keyboardFocus)
    {
        if (HasBackground(focusedState))
            pick = &focusedState;
        else if (HasBackground(hoverState))
            pick = &hoverState;
    }
    // Active needs hover as well, so a pressed control drops the active look when the pointer
    // leaves it.
    if (hover && active && HasBackground(activeState))
        pick = &activeState;
    // The pick is discarded for disabled controls, which fall through to the normal states.
    if (IsEnabled(Context()) && pick != nullptr)
        return *pick;
    // A switched-on control without its own normal background looks like a switched-off one.
    if (on)
        return HasBackground(style.m_OnNormal) ? style.m_OnNormal : style.m_Normal;
    return style.m_Normal;
}

// For callers that know the flags already. Hover can still be vetoed by the shared state; without
// a shared state it is allowed.
void PaintGUIStyleWithFlags(GUIStyle& style, const Rectf& rect, const GUIContent& content, bool hover, bool active, bool on, bool keyboardFocus)
{
    const Rectf prepared = PrepareRect(style, rect);
    const SharedGUIState* shared = GetSharedGUIStatePtr();
    const bool isHover = hover && (shared == nullptr || shared->hoverAllowed);
    const GUIStyleState& state = ChooseGUIStyleDrawState(style, isHover, active, on, keyboardFocus);
    PaintBackground(style, prepared, state);
    PaintContent(style, prepared, content, state);
}

// Works out hover, active and focus from the context and the shared hot control, and records mouse
// use and tooltips on the way. Unlike PaintGUIStyleWithFlags it paints nothing without a context.
void PaintGUIStyleForControl(GUIStyle& style, const Rectf& rect, const GUIContent& content, int32_t controlID, bool on)
{
    GUIContext* context = Context();
    if (context == nullptr)
        return;
    const SharedGUIState& shared = GetSharedGUIState();
    const int32_t hot = shared.hotControl;
    const bool enabled = context->properties.enabled != 0;
    // Hit testing uses the caller's rectangle, before fixed sizes and snapping are applied.
    const bool inside = GUIRectContains(rect, context->GetEvent().mousePosition);
    bool claimed = false, hoverCandidate = false;
    if (inside && context->clip.IsEnabled())
    {
        context->mouseUsed = 1;
        claimed = true;
        // While one control is hot the others do not light up: with control 7 held and the pointer
        // over control 9, 9 claims the mouse but gets no hover.
        hoverCandidate = controlID == hot || hot == 0;
    }
    const bool isActive = inside && controlID == hot && enabled;
    const bool keyboardFocus = context->keyboardControl == controlID && enabled && context->properties.hasKeyboardFocus != 0;
    const Rectf prepared = PrepareRect(style, rect);
    const bool isHover = hoverCandidate && shared.hoverAllowed;
    const GUIStyleState& state = ChooseGUIStyleDrawState(style, isHover, isActive, on, keyboardFocus);
    PaintBackground(style, prepared, state);
    PaintContent(style, prepared, content, state);
    if (!content.tooltip.IsEmpty())
    {
        // A hot control keeps its tooltip even after the pointer has left its rectangle.
        if (claimed || isActive || controlID == hot)
            context->SetMouseTooltip(content.tooltip);
        if (keyboardFocus)
            context->SetKeyboardTooltip(content.tooltip);
    }
}

// Arranges image and text in box c: 0 puts the image left of the text, 1 above it, 2 shows the
// image alone, 3 the text alone. imageSize is changed in place to the scaled size, w and h receive
// the combined size, and the rectangle of an empty part is left untouched. An unknown position
// yields size 0 and no rectangles.
void LayoutImageAndText(const Rectf& c, Vector2f& imageSize, const Vector2f& t, Rectf& imageRect, Rectf& textRect, float& w, float& h,
    int32_t imagePosition, int32_t alignment, const Vector2f& offset)
{
    Vector2f& i = imageSize;
    auto scaleImage = [&i](float s) {
        i.x = std::floor(i.x * s + 0.5f);
        i.y = std::floor(i.y * s + 0.5f);
    };
    switch (imagePosition)
    {
        case 0:
            // The image shrinks to the height and to the width the text leaves, and never grows.
            // Box 100x20, image 40x40, text 50 wide: min(0.5, 1.25) = 0.5, so the image is 20x20
            // and w is 70. Text wider than the box makes the ratio negative; the clamp turns that
            // into 0 and the image disappears.
            if (i.x > 0.0f)
                scaleImage(std::clamp(std::min(c.height / i.y, (c.width - t.x) / i.x), 0.0f, 1.0f));
            w = i.x + t.x;
            h = t.y > i.y ? t.y : i.y;
            break;
        case 1:
            if (i.x > 0.0f)
                scaleImage(std::clamp(std::min(c.width / i.x, (c.height - t.y) / i.y), 0.0f, 1.0f));
            w = t.x > i.x ? t.x : i.x;
            h = i.y + t.y;
            break;
        case 2:
            if (i.x > 0.0f)
                scaleImage(std::min(std::min(c.height / i.y, c.width / i.x), 1.0f));
            w = i.x;
            h = i.y;
            break;
        case 3:
            w = t.x;
            h = t.y;
            break;
        default:
            w = h = 0.0f;
            break;
    }
    // An alignment outside 0 to 8 is treated as upper left, which also keeps the table lookups in
    // range.
    const bool known = alignment >= 0 && alignment <= 8;
    const float fh = known ? kAnchorH[alignment] : 0.0f;
    const float fv = known ? kAnchorV[alignment] : 0.0f;
    // Moves the block by its share of the free space: width 100, w 70 and centred gives 15.
    // Content larger than the box makes the free space negative, so centred content sticks out
    // equally on both sides.
    const float x0 = c.x + (c.width - w) * fh + offset.x;
    const float y0 = c.y + (c.height - h) * fv + offset.y;
    switch (imagePosition)
    {
        case 0:
            if (i.x > 0.0f)
                imageRect = Rectf{x0, y0 + (h - i.y) * 0.5f, i.x, i.y};
            // Beside an image the text starts one unit further right; w does not include that
            // unit.
            if (t.x > 0.0f)
                textRect = i.x > 0.0f ? Rectf{x0 + i.x + 1.0f, y0 + (h - t.y) * 0.5f, t.x, t.y} : Rectf{x0, y0 + (h - t.y) * 0.5f, t.x, t.y};
            break;
        case 1:
            // The image's x is rounded to a whole unit here, whereas the text rectangle is left
            // for PaintContent to snap.
            if (i.x > 0.0f)
                imageRect = Rectf{std::floor((w - i.x) * 0.5f + x0 + 0.5f), y0, i.x, i.y};
            if (t.x > 0.0f)
                textRect = Rectf{(w - t.x) * 0.5f + x0, y0 + i.y, t.x, t.y};
            break;
        case 2:
            if (i.x > 0.0f)
                imageRect = Rectf{std::floor((w - i.x) * 0.5f + x0 + 0.5f), y0, i.x, i.y};
            break;
        case 3:
            if (t.x > 0.0f)
                textRect = Rectf{x0, y0, t.x, t.y};
            break;
        default:
            break;
    }
}

// ---- Measuring

TextMeshGenerator* RequestGUIStyleTextGenerator(const GUIStyle& style, const Rectf& rect, const GUIContent& content, uint32_t color)
{
    const GUIContext* context = Context();
    // Padding is removed before snapping, so text wraps at the snapped inner width.
    const Rectf r = SnapRectToPixels(PaddedRect(rect, style.m_Padding));
    return RequestGenerator(r, content, ResolveGUIStyleFont(style), style.m_Alignment, style.m_WordWrap, style.m_RichText, Scale(context), color,
        style.m_FontSize, style.m_FontStyle, style.m_ImagePosition);
}

// Uses the normal state's text colour with the tint and dimming of PaintContent. For the same
// rectangle, the request therefore equals the one made when the control is painted in its normal
// state.
TextMeshGenerator* RequestGUIStyleMeasureGenerator(const GUIStyle& style, const Rectf& rect, const GUIContent& content)
{
    const GUIContext* context = Context();
    ColorRGBA color = context != nullptr ? context->properties.color * context->properties.contentColor : ColorRGBA(1, 1, 1, 1);
    color = color * style.m_Normal.m_TextColor;
    if (!IsEnabled(context))
        color.a *= 0.5f;
    return RequestGUIStyleTextGenerator(style, rect, content, PackGUIColor(color));
}

// Scales the font's line spacing to the style's size, capped at 500: spacing 18 at font size 16
// with style size 32 gives 36. If either size is 0 the spacing is used unscaled; without a font
// the height is 0.
float ComputeGUIStyleLineHeight(const GUIStyle& style)
{
    Font* font = ResolveGUIStyleFont(style);
    if (font == nullptr)
        return 0.0f;
    float h = font->GetLineSpacing();
    if (style.m_FontSize != 0 && font->GetFontSize() != 0)
        h = h * float(std::min(style.m_FontSize, 500)) / float(font->GetFontSize());
    return h;
}

// Natural outer size of a control, padding included. It mirrors the combinations in
// LayoutImageAndText but takes the image at full size, as there is no box to fit it to.
Vector2f MeasureGUIStyleSize(const GUIStyle& style, const GUIContent& content)
{
    Texture* image = TextureOfID(content.image);
    if (style.m_FixedWidth != 0.0f && style.m_FixedHeight != 0.0f)
        return Vector2f(style.m_FixedWidth, style.m_FixedHeight);
    Vector2f t(0.0f, 0.0f);
    // The control's rectangle is not known yet, so an empty one is passed. MeasureGUIStyleHeight
    // is the variant for a known width.
    if (!content.text.IsEmpty() && style.m_ImagePosition != 2)
        t = GeneratorSize(RequestGUIStyleMeasureGenerator(style, Rectf{}, content));
    Vector2f i(0.0f, 0.0f);
    if (image != nullptr && style.m_ImagePosition != 3)
        i = Vector2f(float(image->GetDataWidth()), float(image->GetDataHeight()));
    float w = 0.0f, h = 0.0f;
    switch (style.m_ImagePosition)
    {
        case 0: w = i.x + t.x; h = std::max(i.y, t.y); break;
        case 1: w = std::max(i.x, t.x); h = i.y + t.y; break;
        case 2: w = i.x; h = i.y; break;
        case 3: w = t.x; h = t.y; break;
        default: break;
    }
    // Empty content still gets one line of height, so a blank text field does not collapse to its
    // padding.
    if (content.text.IsEmpty() && image == nullptr && style.m_ImagePosition != 2)
        h = ComputeGUIStyleLineHeight(style);
    const RectOffset& p = style.m_Padding;
    // A fixed side is the whole outer size, so no padding is added to it: content 50 wide with
    // padding 4 and 4 gives 58, but a fixed width of 50 stays 50.
    return Vector2f(style.m_FixedWidth != 0.0f ? style.m_FixedWidth : w + float(p.left + p.right),
        style.m_FixedHeight != 0.0f ? style.m_FixedHeight : h + float(p.top + p.bottom));
}

float MeasureGUIStyleHeight(const GUIStyle& style, const GUIContent& content, float width)
{
    if (style.m_FixedHeight != 0.0f)
        return style.m_FixedHeight;
    Texture* image = TextureOfID(content.image);
    const float ih = image != nullptr ? float(image->GetDataHeight()) : 0.0f;
    // The height of 1000 stands in for an unknown one. It matters when wrapping beside an image,
    // where a small height would shrink the image and leave the text too much width.
    const float th = GeneratorSize(RequestGUIStyleMeasureGenerator(style, Rectf{0.0f, 0.0f, width, 1000.0f}, content)).y;
    float b = 0.0f;
    switch (style.m_ImagePosition)
    {
        case 0: b = std::max(ih, th); break;
        case 1: b = ih + th; break;
        case 2: b = ih; break;
        case 3: b = th; break;
        default: break;
    }
    return float(style.m_Padding.top) + b + float(style.m_Padding.bottom);
}

// Finds the range of widths a control can take. Without a fixed width and without a text module
// both outputs stay as they were, so the caller must initialise them.
void MeasureGUIStyleMinMaxWidth(const GUIStyle& style, const GUIContent& content, float& minWidth, float& maxWidth)
{
    if (style.m_FixedWidth != 0.0f)
    {
        minWidth = maxWidth = style.m_FixedWidth;
        return;
    }
    TextRenderingModuleInterface* text = GetTextRenderingModule();
    if (text == nullptr)
        return;
    float width = 0.0f;
    if (Font* font = ResolveGUIStyleFont(style))
    {
        const GUIContext* context = Context();
        const float scale = context != nullptr ? context->pixelsPerPoint : 1.0f;
        // Wrap width 0 is passed even for wrapping styles, because the maximum is the width of the
        // unwrapped text.
        TextMeshGenerator* generator = text->GetTextMeshGenerator(content.text, font, style.m_Alignment, 3, style.m_RichText, true, 0.0f, 16.0f,
            1.0f, scale, 0xFFFFFFFFu, style.m_FontSize, style.m_FontStyle);
        width = GeneratorSize(generator).x;
    }
    maxWidth = width;
    // Wrapping text may be squeezed to 32 but is not widened to it: width 200 gives a minimum of
    // 32, width 20 gives 20.
    minWidth = style.m_WordWrap ? std::min(width, 32.0f) : width;
    if (Texture* image = TextureOfID(content.image))
    {
        const float iw = float(image->GetDataWidth());
        // Beside the text the image adds to both limits, above it the wider part counts: wrapped
        // text of 200 with a 16 wide image beside it gives 48 to 216 before padding.
        switch (style.m_ImagePosition)
        {
            case 1: minWidth = std::max(minWidth, iw); maxWidth = std::max(maxWidth, iw); break;
            case 2: minWidth = maxWidth = iw; break;
            case 0: minWidth += iw; maxWidth += iw; break;
            default: break;
        }
    }
    const float padding = float(style.m_Padding.left + style.m_Padding.right);
    minWidth += padding;
    maxWidth += padding;
}

int32_t CountGUIStyleCharactersFitting(const GUIStyle& style, const UTF16String& text, float width)
{
    // Padding takes part of the width: 100 with 4 on each side leaves 92 for characters.
    const float w = width - float(style.m_Padding.left + style.m_Padding.right);
    TextRenderingModuleInterface* module = GetTextRenderingModule();
    Font* font = ResolveGUIStyleFont(style);
    if (module == nullptr || font == nullptr)
        return 0;
    return module->GetCharacterCountThatFits(font, text, style.m_FontSize, style.m_FontStyle, w);
}

// ---- Carets, selections and constrained sizes

Vector2f GUIStyleCaretPixelPosition(const GUIStyle& style, const Rectf& rect, const GUIContent& content, int32_t index)
{
    TextMeshGenerator* generator = RequestGUIStyleMeasureGenerator(style, rect, content);
    TextRenderingModuleInterface* text = GetTextRenderingModule();
    if (generator == nullptr || text == nullptr)
        return Vector2f(0.0f, 0.0f);
    // Both offsets are included here. The painting functions subtract the clip offset again before
    // drawing, so callers must know which of the two positions they hold.
    const Vector2f offset = style.m_ContentOffset + style.m_ClipOffset;
    return text->GetCursorPosition(generator, PaddedRect(rect, style.m_Padding), index) + offset;
}

int32_t GUIStyleCaretIndexAtPoint(const GUIStyle& style, const Rectf& rect, const GUIContent& content, const Vector2f& point)
{
    TextMeshGenerator* generator = RequestGUIStyleMeasureGenerator(style, rect, content);
    TextRenderingModuleInterface* text = GetTextRenderingModule();
    if (generator == nullptr || text == nullptr)
        return 0;
    // Inverse of GUIStyleCaretPixelPosition: the offsets added there come off the point before the
    // text module is asked.
    const Vector2f q = point - (style.m_ContentOffset + style.m_ClipOffset);
    return text->GetCursorIndex(generator, PaddedRect(rect, style.m_Padding), q);
}

namespace
{
void DrawWhiteQuad(const Rectf& rect, uint32_t color)
{
    DrawGUITextureSimple(rect, GetBuiltinTexture(kBuiltinTextureWhite), color, GetGUITextureClipMaterial(), -1);
}

// Disjoint rectangles give a size of 0, not a negative one. A span from 10 to 60 against 20 to 40
// gives x 20 and width 20, which needs the right edge saved before x moves.
Rectf IntersectWithVisible(Rectf k, const Rectf& visible)
{
    const float right = k.x + k.width;
    const float bottom = k.y + k.height;
    k.x = std::max(k.x, visible.x);
    k.y = std::max(k.y, visible.y);
    k.width = std::max(std::min(visible.x + visible.width, right) - k.x, 0.0f);
    k.height = std::max(std::min(visible.y + visible.height, bottom) - k.y, 0.0f);
    return k;
}

// Applies the general tint alone; the content colour is left out for carets and selections.
ColorRGBA TimesContextColor(const ColorRGBA& color)
{
    const GUIContext* context = Context();
    return context != nullptr ? color * context->properties.color : color;
}

// Equal indices draw a caret, different ones a selection, in either order. It runs before the text
// is painted, so the highlight lies behind the glyphs.
void PaintSelection(const GUIStyle& style, const Rectf& rect, const GUIContent& content, int32_t a, int32_t b, const ColorRGBA& cursorColor,
    const ColorRGBA& selectionColor)
{
    const float lineHeight = ComputeGUIStyleLineHeight(style);
    const Rectf visible = VisibleRect(Context());
    SetGUIClipRect(visible);
    Rectf r = PaddedRect(rect, style.m_Padding);
    if (style.m_TextClipping != 0)
    {
        r.x += style.m_ContentOffset.x + style.m_ClipOffset.x;
        r.y += style.m_ContentOffset.y + style.m_ClipOffset.y;
        r = IntersectWithVisible(r, visible);
        SetGUIClipRect(r);
    }
    if (a == b)
    {
        const Vector2f p = GUIStyleCaretPixelPosition(style, rect, content, a);
        float cx = p.x - style.m_ClipOffset.x;
        // A caret after the last character that reaches the right edge is pulled back one unit, or
        // it would fall outside: in a rectangle from 0 to 100 it moves from 100 to 99.
        if (a == content.text.GetLength() && cx >= rect.x + rect.width)
            cx -= 1.0f;
        DrawWhiteQuad(Rectf{cx, p.y - style.m_ClipOffset.y, 1.0f, lineHeight}, PackGUIColor(TimesContextColor(cursorColor)));
    }
    else
    {
        const uint32_t color = PackGUIColor(TimesContextColor(selectionColor));
        const Vector2f p = GUIStyleCaretPixelPosition(style, rect, content, std::min(a, b)) - style.m_ClipOffset;
        const Vector2f q = GUIStyleCaretPixelPosition(style, rect, content, std::max(a, b)) - style.m_ClipOffset;
        // Equal y means both ends are on one line, so a single quad is enough.
        if (p.y == q.y)
        {
            DrawWhiteQuad(Rectf{p.x, p.y, q.x - p.x + 1.0f, lineHeight}, color);
        }
        else
        {
            // Several lines take three quads: the first line from p to the right edge, a
            // full-width block, and the last line up to q. With line height 16, p.y 0 and q.y 48,
            // the block starts at 16 and is 32 high; for adjacent lines its height is 0.
            DrawWhiteQuad(Rectf{p.x, p.y, r.x + r.width - p.x, lineHeight}, color);
            DrawWhiteQuad(Rectf{r.x, p.y + lineHeight, r.width, q.y - p.y - lineHeight}, color);
            // A selection ending at the start of a line would otherwise leave a sliver one unit
            // wide there.
            if (q.x != r.x)
                DrawWhiteQuad(Rectf{r.x, q.y, q.x - r.x + 1.0f, lineHeight}, color);
        }
    }
    if (style.m_TextClipping != 0)
        SetGUIClipRect(visible);
}

void PaintCompositionUnderline(const GUIStyle& style, const Rectf& rect, const GUIContent& content, int32_t a, int32_t b,
    const GUIStyleState& state)
{
    const float lineHeight = ComputeGUIStyleLineHeight(style);
    const GUIContext* context = Context();
    const Rectf visible = VisibleRect(context);
    SetGUIClipRect(visible);
    Rectf r = PaddedRect(rect, style.m_Padding);
    if (style.m_TextClipping != 0)
    {
        r = IntersectWithVisible(r, visible);
        r.x += style.m_ContentOffset.x + style.m_ClipOffset.x;
        r.y += style.m_ContentOffset.y + style.m_ClipOffset.y;
        SetGUIClipRect(r);
    }
    ColorRGBA color = state.m_TextColor;
    if (context != nullptr)
        color = color * context->properties.color * context->properties.contentColor;
    const uint32_t packed = PackGUIColor(color);
    const Vector2f p = GUIStyleCaretPixelPosition(style, rect, content, std::min(a, b)) - style.m_ClipOffset;
    const Vector2f q = GUIStyleCaretPixelPosition(style, rect, content, std::max(a, b)) - style.m_ClipOffset;
    // The line is 3% of the line height but at least 1 thick, and its lower edge sits at 95% of
    // the line: height 100 gives thickness 3 and drop 92, height 20 gives 1 and 18.
    const float thickness = std::max(0.03f * lineHeight, 1.0f);
    const float drop = 0.95f * lineHeight - thickness;
    float x = p.x, y = p.y;
    // Underlines full lines until the line of q is reached; the tolerance of 0.01 keeps a rounding
    // difference from adding another. With p.y 10, q.y 44 and line height 16.5, y goes 10, 27, 44
    // and the last line is drawn after the loop.
    while (double(q.y) - 0.01 > double(y))
    {
        DrawWhiteQuad(Rectf{x, y + drop, r.x + r.width - x + 1.0f, thickness}, packed);
        y += std::ceil(lineHeight);
        x = r.x;
    }
    DrawWhiteQuad(Rectf{x, y + drop, q.x - x + 1.0f, thickness}, packed);
    if (style.m_TextClipping != 0)
        SetGUIClipRect(visible);
}
} // namespace

// Draws just the caret, one unit wide, under whatever clip is in force. The rectangle is used as
// given, so a caller that painted with a fixed size should pass the matching rectangle.
void PaintGUIStyleCaret(GUIStyle& style, const Rectf& rect, const GUIContent& content, int32_t index, const ColorRGBA& cursorColor)
{
    if (!IsEnabled(Context()))
        return;
    const float lineHeight = ComputeGUIStyleLineHeight(style);
    const Vector2f p = GUIStyleCaretPixelPosition(style, rect, content, index);
    DrawWhiteQuad(Rectf{p.x - style.m_ClipOffset.x, p.y - style.m_ClipOffset.y, 1.0f, lineHeight}, PackGUIColor(TimesContextColor(cursorColor)));
}

void PaintGUIStyleWithSelection(GUIStyle& style, const Rectf& rect, const GUIContent& content, bool hover, bool active, bool on,
    bool keyboardFocus, bool drawSelectionAsComposition, int32_t firstIndex, int32_t lastIndex, const ColorRGBA& cursorColor,
    const ColorRGBA& selectionColor)
{
    const Rectf prepared = PrepareRect(style, rect);
    const GUIStyleState& state = ChooseGUIStyleDrawState(style, hover, active, on, keyboardFocus);
    PaintBackground(style, prepared, state);
    // Selection, caret and composition underline need keyboard focus. They come between background
    // and content so that the text stays readable on top.
    if (keyboardFocus)
    {
        if (drawSelectionAsComposition)
        {
            PaintCompositionUnderline(style, prepared, content, firstIndex, lastIndex, state);
            // Collapsing the range makes PaintSelection draw a caret at the end of the composition
            // instead of highlighting it.
            firstIndex = lastIndex;
        }
        if (IsEnabled(Context()))
            PaintSelection(style, prepared, content, firstIndex, lastIndex, cursorColor, selectionColor);
    }
    PaintContent(style, prepared, content, state);
}

// Like MeasureGUIStyleSize, but an image too large for the constraints is shrunk in proportion.
// The text is not shrunk, so the result can still exceed them.
Vector2f MeasureGUIStyleSizeWithConstraints(const GUIStyle& style, const GUIContent& content, const Vector2f& constraints)
{
    Texture* image = TextureOfID(content.image);
    if (style.m_FixedWidth != 0.0f && style.m_FixedHeight != 0.0f)
        return Vector2f(style.m_FixedWidth, style.m_FixedHeight);
    Vector2f t(0.0f, 0.0f);
    if (!content.text.IsEmpty() && style.m_ImagePosition != 2)
        t = GeneratorSize(RequestGUIStyleMeasureGenerator(style, Rectf{}, content));
    Vector2f i(0.0f, 0.0f);
    if (image != nullptr && style.m_ImagePosition != 3)
        i = Vector2f(float(image->GetDataWidth()), float(image->GetDataHeight()));
    // A limit of 0 or less means that side is unconstrained.
    const float maxW = constraints.x, maxH = constraints.y;
    // One side set to a new value scales the other by new / old.
    auto setWidth = [&i](float width) {
        // The other side is scaled first because the ratio needs the old value.
        if (i.x != 0.0f)
            i.y *= width / i.x;
        i.x = width;
    };
    auto setHeight = [&i](float height) {
        if (i.y != 0.0f)
            i.x *= height / i.y;
        i.y = height;
    };
    float w = 0.0f, h = 0.0f;
    switch (style.m_ImagePosition)
    {
        case 0:
            if (i.x > 0.0f)
            {
                if (maxH > 0.0f && i.y > maxH)
                {
                    // When both limits are exceeded, the tighter ratio decides. Image 100x50 with
                    // text 20 wide, limits 60 and 40: 0.6 <= 0.8, so the image becomes 40x20 and
                    // the total width is 60.
                    if (maxW > 0.0f && i.x + t.x > maxW && maxW / i.x <= maxH / i.y)
                        setWidth(maxW - t.x);
                    else
                        setHeight(maxH);
                }
                else if (maxW > 0.0f && i.x + t.x > maxW)
                {
                    setWidth(maxW - t.x);
                }
            }
            w = i.x + t.x;
            h = std::max(i.y, t.y);
            break;
        case 1:
            if (i.y > 0.0f)
            {
                if (maxH > 0.0f && i.y + t.y > maxH)
                {
                    if (maxW > 0.0f && i.x > maxW && maxW / i.x <= maxH / i.y)
                        setWidth(maxW);
                    else
                        setHeight(maxH - t.y);
                }
                else if (maxW > 0.0f && t.x > maxW)
                {
                    setWidth(maxW);
                }
            }
            w = std::max(i.x, t.x);
            h = i.y + t.y;
            break;
        case 2: w = i.x; h = i.y; break;
        case 3: w = t.x; h = t.y; break;
        default: break;
    }
    if (content.text.IsEmpty() && image == nullptr && style.m_ImagePosition != 2)
        h = ComputeGUIStyleLineHeight(style);
    const RectOffset& p = style.m_Padding;
    // The constraints bound the content; padding is added on top, and a fixed side overrides both.
    return Vector2f(style.m_FixedWidth != 0.0f ? style.m_FixedWidth : w + float(p.left + p.right),
        style.m_FixedHeight != 0.0f ? style.m_FixedHeight : h + float(p.top + p.bottom));
}
