/*
 * Lays text out once for each distinct set of text, font and settings and keeps the mesh, bounds
 * and cursor positions for later lookups. Get normalises its arguments, searches the list and, on
 * a miss, constructs an entry, runs Generate and appends it; Generate drives a TextLayout, whose
 * FillMesh writes the result back into the entry. Each lookup stamps the rendered frame, which
 * GarbageCollect uses to drop stale entries, while Flush drops them all. The list exists only
 * between the run-time start-up and clean-up callbacks, and outside that span Get returns null.
 * Cursor queries read the stored positions and shift them by AnchorBase into the caller's
 * rectangle.
 */
#include "Modules/TextRendering/TextMeshGenerator.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/TextLayout.h"
#include "Runtime/math/AABB.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/objects/Object.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
constexpr uint32_t kTextChannels = 13; // position, colour, texture coordinate 0
constexpr int32_t kLogWarningMode = 512;

// The global holder: the list, the label and the alignment of the list object.
struct TextMeshGeneratorCacheHolder
{
    std::vector<TextMeshGenerator*>* generators;
    MemoryLabel label;
    size_t alignment;
};
TextMeshGeneratorCacheHolder s_Cache = {nullptr, kMemUtility, 16};

typedef std::vector<TextMeshGenerator*> GeneratorList;

// Counterpart of the MallocWithLabel and placement new in Get: the destructor runs by hand, then
// the block is freed under the label it was allocated with. A plain delete would not match that
// allocation.
void DestroyGenerator(TextMeshGenerator* generator)
{
    generator->~TextMeshGenerator();
    FreeWithLabel(generator, kMemFont);
}

void CreateGeneratorList(void* userData)
{
    TextMeshGeneratorCacheHolder& holder = *static_cast<TextMeshGeneratorCacheHolder*>(userData);
    // An existing list is kept, so a repeated start-up does not lose its entries.
    if (holder.generators == nullptr)
        holder.generators = new (MallocWithLabel(sizeof(GeneratorList), holder.alignment, holder.label)) GeneratorList();
}

void DestroyGeneratorList(void* userData)
{
    TextMeshGeneratorCacheHolder& holder = *static_cast<TextMeshGeneratorCacheHolder*>(userData);
    if (holder.generators == nullptr)
        return;
    for (TextMeshGenerator* generator : *holder.generators)
        DestroyGenerator(generator);
    holder.generators->~GeneratorList();
    FreeWithLabel(holder.generators, holder.label);
    // The null pointer makes later lookups and flushes return early and lets the next start-up
    // create a new list.
    holder.generators = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_RegisterGeneratorList(CreateGeneratorList, DestroyGeneratorList, 0, &s_Cache);

StaticVertexFormat s_TextVertexFormat;
// The constant exists for its initialiser, which registers the format during static
// initialisation. The format object has to be defined before it.
const int s_TextVertexFormatIndex = RegisterStaticVertexFormat(s_TextVertexFormat, kTextChannels);

// Without a time manager the frame counts as 0, both for stamping entries and for ageing them.
int32_t RenderedFrame()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetRenderedFrameCount() : 0;
}

} // namespace

StaticVertexFormat& GetTextMeshVertexFormat()
{
    (void)s_TextVertexFormatIndex;
    return s_TextVertexFormat;
}

std::vector<TextMeshGenerator*>* GetTextMeshGeneratorList()
{
    return s_Cache.generators;
}

// Anchor 9 is stored as 0, so that a new entry has a real anchor for AnchorBase and GetAnchor. The
// font is held by instance ID, which lets GetCursorIndex notice that it no longer resolves.
TextMeshGenerator::TextMeshGenerator(const UTF16String& text, FontCore& font, int32_t anchor, int32_t alignment, bool richText,
    bool pixelCorrect, float wrapWidth, float tabSize, float lineSpacing, float characterSize, ColorRGBA32 color, int32_t fontSize,
    int32_t fontStyle)
    : m_Font(font.GetOwner().GetInstanceID())
    , m_Anchor(anchor == 9 ? 0 : anchor)
    , m_PixelCorrect(pixelCorrect)
    , m_WrapWidth(wrapWidth)
    , m_Alignment(alignment)
    , m_LineSpacing(lineSpacing)
    , m_TabSize(tabSize)
    , m_RichText(richText)
    , m_FontSize(fontSize)
    , m_CharacterSize(characterSize)
    , m_FontStyle(fontStyle)
    , m_Color(color)
    , m_Text(text, kMemFont)
    , m_CursorPositions(kMemDynamicArray)
{
}

TextMeshGenerator::~TextMeshGenerator()
{
    if (m_Mesh != nullptr)
        DeleteObject(m_Mesh);
}

bool TextMeshGenerator::Matches(const UTF16String& text, int32_t font, int32_t anchor, int32_t alignment, bool richText, bool pixelCorrect,
    float wrapWidth, float tabSize, float lineSpacing, float characterSize, ColorRGBA32 color, int32_t fontSize, int32_t fontStyle) const
{
    // Anchor 9 skips the alignment test as well as the anchor test: an entry with anchor 4 and
    // alignment 1 answers a request for anchor 9 and alignment 0, but not one for anchor 4 and
    // alignment 0. Lengths are compared before memcmp so that it never reads past the shorter
    // text. Floats must be exactly equal.
    return m_Font == font && (anchor == 9 || (m_Anchor == anchor && m_Alignment == alignment)) && m_WrapWidth == wrapWidth &&
           m_TabSize == tabSize && m_LineSpacing == lineSpacing && m_Text.GetLength() == text.GetLength() &&
           std::memcmp(m_Text.GetText(), text.GetText(), size_t(text.GetLength()) * sizeof(uint16_t)) == 0 && m_FontSize == fontSize &&
           m_CharacterSize == characterSize && m_FontStyle == fontStyle && m_RichText == richText && m_PixelCorrect == pixelCorrect &&
           m_Color == color;
}

TextMeshGenerator* TextMeshGenerator::Get(const UTF16String& text, FontCore* font, int32_t anchor, int32_t alignment, bool richText,
    bool pixelCorrect, float wrapWidth, float tabSize, float lineSpacing, float characterSize, ColorRGBA32 color, int32_t fontSize,
    int32_t fontStyle)
{
    if (font == nullptr)
    {
        Font* builtin = Font::GetBuiltinDefault();
        font = builtin != nullptr ? &builtin->GetCore() : nullptr;
    }
    if (font == nullptr || s_Cache.generators == nullptr)
        return nullptr;
    bool overridden = false;
    // Settings are brought to the form in which entries store them before the search. A font that
    // is not dynamic ignores size and style, so requests for sizes 20 and 30 both become 0 and
    // share one entry.
    if (font->IsDynamic())
        fontSize = std::min(fontSize, int32_t(FontCore::kMaxFontSize));
    else
    {
        overridden = fontSize != 0 || fontStyle != 0;
        fontSize = 0;
        fontStyle = 0;
    }
    // Alignment 3 is resolved before the search, so it shares the entry of the explicit value:
    // anchor 5 gives 5 % 3 = 2. With anchor 9 it stays 3, which Matches does not look at.
    if (alignment == 3 && anchor >= 0 && anchor <= 8)
        alignment = anchor % 3;
    const int32_t fontID = font->GetOwner().GetInstanceID();
    for (TextMeshGenerator* generator : *s_Cache.generators)
    {
        if (generator->Matches(text, fontID, anchor, alignment, richText, pixelCorrect, wrapWidth, tabSize, lineSpacing, characterSize, color,
                fontSize, fontStyle))
        {
            generator->m_LastUsedFrame = RenderedFrame();
            return generator;
        }
    }
    // The warning comes only on a miss, so a text drawn every frame logs it when its entry is made
    // and not on each lookup.
    if (overridden)
        LogMessage("Font size and style overrides are only supported for dynamic fonts.", 0, "", __LINE__, kLogWarningMode);
    void* block = MallocWithLabel(sizeof(TextMeshGenerator), 16, kMemFont);
    TextMeshGenerator* generator = new (block) TextMeshGenerator(text, *font, anchor, alignment, richText, pixelCorrect, wrapWidth, tabSize,
        lineSpacing, characterSize, color, fontSize, fontStyle);
    // Layout is finished before the entry joins the list, so a lookup cannot find one without its
    // mesh.
    generator->Generate(*font);
    generator->m_LastUsedFrame = RenderedFrame();
    s_Cache.generators->push_back(generator);
    return generator;
}

void TextMeshGenerator::Generate(FontCore& font)
{
    // Four vertices a character and four spare: a text of 10 characters gets room for 44.
    dynamic_array<UIVertex> vertices(size_t(4 * m_Text.GetLength() + 4), kMemTempAlloc);
    // Room for the first material's triangles, 6 indices a character: on the stack up to
    // 1998 bytes, else a temporary block. It outlives the layout, which does not own it.
    StackOrTempArray<uint16_t, 1999> indexRoom(6 * size_t(m_Text.GetLength()));
    // The tab size is cut to a whole number for the layout, so 4.7 acts as 4, although Matches
    // still tells the two apart.
    TextLayout layout(m_Text, font, m_Color, m_FontSize, Vector2f(m_WrapWidth, FLT_MAX), 1.0f, m_LineSpacing, m_CharacterSize, 1.0f,
        m_RichText, m_FontStyle, m_Alignment, float(int32_t(m_TabSize)), m_PixelCorrect, false, false, vertices);
    layout.UseFirstIndexRoom(indexRoom.data(), indexRoom.size());
    layout.Prepare();
    uint32_t errors = 0;
    layout.Run(errors);
    // The bounds must be stored before FillMesh, which reads them from the generator for the
    // mesh's box.
    m_Bounds = layout.GetBounds();
    layout.FillMesh(*this);
}

// Copies the finished layout into the generator's mesh, which is made on the first call and
// cleared for reuse on later ones. Needs the layout to have run and the generator's bounds to be
// set.
void TextLayout::FillMesh(TextMeshGenerator& generator)
{
    if (generator.m_Mesh == nullptr)
    {
        Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        mesh->Reset();
        mesh->Awake(4);
        mesh->SetHideFlags(61);
        generator.m_Mesh = mesh;
    }
    else
        generator.m_Mesh->Clear(true);
    Mesh& mesh = *generator.m_Mesh;
    // 65532 is 4 * 16383, the most whole quads whose vertices 16-bit indices can address; the
    // highest index is then 65531.
    const uint32_t count = uint32_t(std::min<size_t>(GetVertexCount(), 65532));
    mesh.ResizeVertices(count, kTextChannels);
    // The layout's vertices are interleaved while the mesh takes one array per channel, so they
    // are split up first.
    dynamic_array<Vector3f> positions(count, kMemTempAlloc);
    dynamic_array<ColorRGBA32> colors(count, kMemTempAlloc);
    dynamic_array<Vector2f> uvs(count, kMemTempAlloc);
    for (uint32_t i = 0; i < count; i++)
    {
        positions[i] = m_Output[i].position;
        colors[i] = m_Output[i].color;
        uvs[i] = m_Output[i].uv0;
    }
    mesh.SetVertices(positions.data(), count);
    mesh.SetColors32(colors.data(), count);
    mesh.SetUV2D(0, uvs.data(), count);
    mesh.SetSubMeshCount(uint32_t(m_MaterialCount), false);
    for (int32_t material = 0; material < m_MaterialCount; material++)
    {
        const dynamic_array<uint16_t>& indices = m_Indices[material];
        // A material without triangles keeps its empty submesh, so submesh numbers still equal
        // material numbers. Bounds are not recalculated because the layout's own are set below.
        if (!indices.empty())
            mesh.SetTriangles(indices.data(), uint32_t(indices.size()), material, 0, Mesh::kSource16Bit | Mesh::kDontRecalculateBounds, 0);
    }
    const Rectf& bounds = generator.m_Bounds;
    // The box takes a centre and half sizes: x = -20 with width 40 gives centre 0 and half width
    // 20.
    mesh.SetBounds(AABB(Vector3f{bounds.x + bounds.width / 2.0f, bounds.y + bounds.height / 2.0f, 0.0f},
        Vector3f{bounds.width / 2.0f, bounds.height / 2.0f, 0.0f}));
    mesh.SetChannelsDirty(kTextChannels, true);
    // The layout is a local of Generate, so the positions the cursor queries need later are stored
    // in the generator.
    generator.m_CursorPositions = m_CursorPositions;
}

void TextMeshGenerator::Flush()
{
    if (s_Cache.generators == nullptr)
        return;
    // Destroying a mesh may reach code that looks generators up: the list is taken first.
    GeneratorList list;
    list.swap(*s_Cache.generators);
    for (TextMeshGenerator* generator : list)
        DestroyGenerator(generator);
}

void TextMeshGenerator::GarbageCollect()
{
    if (s_Cache.generators == nullptr)
        return;
    const int32_t frame = RenderedFrame();
    GeneratorList& list = *s_Cache.generators;
    // Walking backwards means an erase moves only entries already visited. The test before the
    // decrement also ends the loop correctly for an empty list, where an unsigned index could not
    // go below 0.
    for (size_t i = list.size(); i-- > 0;)
    {
        // An entry last used in frame 100 survives frame 105 and is destroyed in frame 106.
        if (frame - list[i]->m_LastUsedFrame > kMaxUnusedFrames)
        {
            TextMeshGenerator* generator = list[i];
            list.erase(list.begin() + std::ptrdiff_t(i));
            DestroyGenerator(generator);
        }
    }
}

size_t TextMeshGenerator::GetCacheSize()
{
    return s_Cache.generators != nullptr ? s_Cache.generators->size() : 0;
}

// Finds where the layout's origin falls in the rectangle. Only the text height is subtracted;
// across, the base is the rectangle's own edge or middle. For a rectangle at (10, 20) sized 100 by
// 50, text height 10 and anchor 7 (column 1, row 2), the base is (60, 60).
Vector2f TextMeshGenerator::AnchorBase(const Rectf& rect) const
{
    const int32_t column = m_Anchor % 3;
    const int32_t row = m_Anchor / 3;
    const float h = m_Bounds.height;
    Vector2f base(column == 0 ? rect.x : (column == 1 ? rect.x + rect.width / 2.0f : rect.x + rect.width),
        row == 0 ? rect.y : (row == 1 ? rect.y + (rect.height - h) / 2.0f : rect.y + rect.height - h));
    if (m_PixelCorrect)
    {
        // Rounds half up to whole pixels, so 60.5 becomes 61.
        base.x = std::floor(base.x + 0.5f);
        base.y = std::floor(base.y + 0.5f);
    }
    return base;
}

Vector2f TextMeshGenerator::GetCursorPosition(const Rectf& rect, int32_t index) const
{
    if (index < 0)
        index = 0;
    else
    {
        // The text length itself is a valid index, the cursor after the last character. From index
        // 16383 on, 4 * index + 4 exceeds 65535 and the index becomes the layout's character
        // limit; the 64-bit product cannot overflow.
        index = std::min(index, m_Text.GetLength());
        if (4 * int64_t(index) + 4 > 65535)
            index = TextLayout::kMaxCharacters;
    }
    if (m_CursorPositions.empty())
        return AnchorBase(rect);
    // The layout may have stored fewer positions than the text has characters, so the last stored
    // one stands in for those beyond it.
    index = std::min(index, int32_t(m_CursorPositions.size()) - 1);
    return m_CursorPositions[size_t(index)] + AnchorBase(rect);
}

// Binary search over the cursor positions, which run line by line and from left to right within a
// line. A line covers the band from its cursor's y down to one line height below.
int32_t TextMeshGenerator::GetCursorIndex(const Rectf& rect, const Vector2f& point) const
{
    const Vector2f local = point - AnchorBase(rect);
    const Font* font = PPtr<Font>(m_Font).Get();
    float lineHeight = 0.0f;
    if (font != nullptr)
    {
        lineHeight = font->GetLineSpacing();
        // The font's line height belongs to its own size: 18 at size 16 becomes 36 for a text of
        // size 32. A size of 0 on either side leaves it unscaled.
        if (m_FontSize != 0 && font->GetFontSize() != 0)
            lineHeight = lineHeight * float(std::min(m_FontSize, int32_t(FontCore::kMaxFontSize))) / float(font->GetFontSize());
        if (m_PixelCorrect)
            lineHeight = std::floor(lineHeight + 0.5f);
    }
    const int32_t n = int32_t(m_CursorPositions.size());
    int32_t low = 0;
    int32_t high = n - 1;
    while (low <= high)
    {
        const int32_t m = (low + high) / 2;
        const Vector2f& cursor = m_CursorPositions[size_t(m)];
        if (local.y - lineHeight >= cursor.y)
            low = m + 1;
        else if (local.y < cursor.y)
            high = m - 1;
        else
        {
            // Neighbours on another line are replaced by far-off values, so the first and last
            // cursor of a line also take points well outside it. With cursors at 0, 10 and 20 the
            // middle one owns x from 5 to 15.
            const float nextX = m + 1 < n && m_CursorPositions[size_t(m + 1)].y == cursor.y ? m_CursorPositions[size_t(m + 1)].x : 10000.0f;
            const float previousX = m > 0 && m_CursorPositions[size_t(m - 1)].y == cursor.y ? m_CursorPositions[size_t(m - 1)].x : -10000.0f;
            if (local.x > (cursor.x + nextX) / 2.0f)
                low = m + 1;
            else if (local.x < (cursor.x + previousX) / 2.0f)
                high = m - 1;
            else
                return m;
        }
    }
    // Without a direct hit, high is the last cursor ordered before the point. It is -1 for a point
    // above the text or an empty list, which becomes 0.
    return std::max(high, 0);
}
