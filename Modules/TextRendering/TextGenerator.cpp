/*
 * Lays a text out with TextLayout and places the outcome in the settings' rectangle, as vertices,
 * character records and line records with y up. Populate builds a fresh layout for each size it
 * tries; best fit turns these passes into a binary search closed by a last pass at the chosen
 * size. The layout writes straight into the result's vertex buffer, so the buffer is sized before
 * the layout is made and trimmed after the vertex count is read.
 */
#include "Modules/TextRendering/TextGenerator.h"
#include "Modules/TextRendering/SaturatedInt.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Runtime/utilities/UTF16String.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

UIVertex MakeDefaultUIVertex()
{
    UIVertex vertex;
    vertex.position = Vector3f{0.0f, 0.0f, 0.0f};
    vertex.normal = Vector3f{0.0f, 0.0f, -1.0f};
    vertex.color = ColorRGBA32(255, 255, 255, 255);
    vertex.uv0 = vertex.uv1 = vertex.uv2 = vertex.uv3 = Vector2f(0.0f, 0.0f);
    vertex.tangent[0] = 1.0f;
    vertex.tangent[1] = 0.0f;
    vertex.tangent[2] = 0.0f;
    vertex.tangent[3] = -1.0f;
    return vertex;
}

void TextGenerator::Populate(TextGeneratorData& result, const EngineString& text, FontCore* font, const TextGenerationSettings& settings,
    uint32_t* errorWord)
{
    uint32_t errors = 0;
    result.valid = false;
    if (font == nullptr)
    {
        if (errorWord != nullptr)
            *errorWord = 4;
        return;
    }
    const int32_t maxSize = std::max(settings.maxSize, settings.minSize);
    const int32_t alignment = settings.anchor >= 0 ? settings.anchor % 3 : 0;
    // The small margin keeps a line that fills the rectangle exactly from failing the layout's
    // greater-than tests through float rounding.
    float ex = settings.extents.x * settings.scaleFactor + 0.0001f;
    float ey = settings.extents.y * settings.scaleFactor + 0.0001f;
    const Vector2f layoutExtents(settings.horizontalOverflow == 1 ? FLT_MAX : ex, settings.verticalOverflow == 1 ? FLT_MAX : ey);
    const bool bestFit = settings.bestFit && !(settings.horizontalOverflow == 1 && settings.verticalOverflow == 1);
    int32_t size = settings.fontSize;
    if (size == 0 && font->IsDynamic())
        size = font->GetOwner().GetFontSize();
    const int32_t capped = FontCore::kMaxFontSize;
    int32_t s = std::min(SaturatedInt32(std::floor(float(size) * settings.scaleFactor)), capped);
    int32_t lo = std::min(SaturatedInt32(std::floor(float(settings.minSize) * settings.scaleFactor)), capped);
    int32_t hi = std::min(SaturatedInt32(std::floor(float(maxSize) * settings.scaleFactor)), capped);
    if (bestFit)
        s = std::max(lo, std::min(s, hi));
    // s stays fixed over the passes while t is the size tried; the layout gets their ratio, so
    // explicit sizes in tags scale along with the text.
    int32_t t = s;
    const UTF16String text16(text.c_str());
    const UIVertex defaultVertex = MakeDefaultUIVertex();
    for (;;)
    {
        // Slots for every byte of the text: at least as many as its UTF-16 units.
        result.vertices.clear();
        // The layout does not write normals, tangents or the other uvs, so they keep these
        // defaults; clearing first resets what an earlier pass left.
        result.vertices.resize_initialized(4 * text.size() + 4, defaultVertex);
        errors = 0;
        TextLayout layout(text16, *font, settings.color, s, layoutExtents, settings.scaleFactor, settings.lineSpacing, 1.0f,
            s != 0 ? float(t) / float(s) : 1.0f, settings.richText, settings.fontStyle, alignment, 4.0f, true, settings.keepOverflow,
            settings.alignByGeometry, result.vertices);
        layout.Prepare();
        const bool fits = layout.Run(errors);
        // Rounding the midpoint up makes the range shrink each time. From lo 10, hi 40 and t 14, a
        // fit gives lo 14 and t 27; a miss there gives hi 26 and t 20. Once the range is used up t
        // equals lo, and that pass is kept even if it does not fit.
        if (bestFit && hi > lo)
        {
            if (fits)
                lo = t;
            else
                hi = t - 1;
            t = (lo + hi + 1) / 2;
            continue;
        }
        result.fontSizeUsed = t;
        const Rectf bounds = layout.GetBounds();
        if (settings.updateBounds)
        {
            if (settings.verticalOverflow == 1)
                ey = bounds.height;
            if (settings.horizontalOverflow == 1)
                ex = bounds.width;
        }
        result.extentsUsed = Vector2f(ex, ey);
        const int32_t column = settings.anchor % 3;
        const int32_t row = settings.anchor / 3;
        // The layout has aligned the lines around x 0, so the column adds the matching point of
        // the rectangle and the pivot moves the origin: width 200, middle column and pivot 0.5
        // give 100 - 100 = 0.
        float x = column == 0 ? 0.0f : (column == 1 ? ex / 2.0f : ex);
        x -= settings.pivot.x * ex;
        float y = row == 0 ? -bounds.y : (row == 1 ? (ey - bounds.height) / 2.0f - bounds.y : ey - (bounds.y + bounds.height));
        y -= (1.0f - settings.pivot.y) * ey;
        // Whole offsets preserve the pixel snapping done by the layout.
        x = std::floor(x + 0.5f);
        y = std::floor(y + 0.5f);
        const size_t written = layout.GetVertexCount();
        for (size_t i = 0; i < written; i++)
        {
            UIVertex& vertex = result.vertices[i];
            vertex.position.x += x;
            vertex.position.y = -(vertex.position.y + y);
        }
        const dynamic_array<Vector2f>& cursors = layout.GetCursorPositions();
        const dynamic_array<float>& widths = layout.GetCharacterWidths();
        result.characters.clear();
        for (size_t i = 0; i < cursors.size(); i++)
            result.characters.push_back(UICharInfo{Vector2f(cursors[i].x + x, -(cursors[i].y + y)), i < widths.size() ? widths[i] : 0.0f});
        result.lines.clear();
        for (const UILineInfo& line : layout.GetLines())
            result.lines.push_back(UILineInfo{line.startCharIdx, line.height, -(line.topY + y), line.leading});
        result.vertexCount = int32_t(written);
        result.vertices.resize_uninitialized(written);
        result.valid = true;
        break;
    }
    if (errorWord != nullptr)
        *errorWord = errors;
}
