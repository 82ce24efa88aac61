/*
 * Packs rectangles into larger ones with a binary tree of free areas, and fills a texture atlas
 * from the result. PackTextures drops nulls and duplicates and hands the rest to
 * BuildTextureAtlas, which settles the atlas size and format, gives each texture a leaf of the
 * tree and then copies the pixels, as compressed blocks or through image blits.
 * PackRectsIntoAtlases uses the same tree for bare sizes and opens further atlases instead of
 * growing one. Leaves belong to their tree, so positions must be read before it is cleared or
 * deleted.
 */
#include "Runtime/textures/TextureAtlas.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Gives 128 for 100, and 1 for zero or negative values. The bound at 2^30 stops the shift before
// it overflows.
int32_t NextPowerOfTwoAtLeast(int32_t value)
{
    int32_t result = 1;
    while (result < value && result < (1 << 30))
        result <<= 1;
    return result;
}

// Drops the fraction, then rounds up to a multiple of 4: 33.0 gives 36, but 32.9 gives 32.
int32_t AlignCut(float value)
{
    return (int32_t(value) + 3) & ~3;
}

// The shared data's format wins when there is data, so the choice made in BuildTextureAtlas agrees
// with the data->m_Format that FillBlocks tests.
int32_t PixelFormatOf(const Texture2D& texture)
{
    if (const SharedTextureData* data = texture.GetSharedTextureData())
        return data->m_Format;
    return texture.GetTextureFormat() == -1 ? 5 : texture.GetTextureFormat();
}

// One distinct source texture, not owned. The width and height are the size it takes in the atlas,
// which may be smaller than the texture after halving or shrinking. The leaf points into the
// packing tree and goes stale when the tree is cleared for another attempt.
struct AtlasEntry
{
    Texture2D* texture;
    int32_t width;
    int32_t height;
    AtlasPackNode* leaf;
};

// Copies whole 4 x 4 blocks without decoding them to pixels, so it can't scale. BuildTextureAtlas
// calls it only when every source has format 10 or 12, none was halved or shrunk, and leaves were
// cut at multiples of 4.
void FillBlocks(Texture2D& atlas, int32_t atlasFormat, const std::vector<AtlasEntry>& entries, const std::vector<int32_t>& order)
{
    // Unsharing comes before the data pointer is fetched, so the writes go to the atlas's own
    // copy. The zero fill covers gaps, skipped textures and levels not copied below.
    atlas.UnshareTextureData();
    SharedTextureData* atlasData = atlas.GetSharedTextureData();
    memset(atlasData->GetData(), 0, atlasData->GetDataSize());
    const int32_t blockBytes = atlasFormat == 10 ? 8 : 16;
    for (const int32_t index : order)
    {
        const AtlasEntry& entry = entries[size_t(index)];
        const SharedTextureData* data = entry.texture->GetSharedTextureData();
        if (data == nullptr)
        {
            LogMessage(FormatString("Could not read texture data for texture '%s'. Make sure that Read/Write access is enabled in the texture "
                                    "importer advanced settings\n",
                           entry.texture->GetName())
                           .c_str(),
                0, "", __LINE__, 1, entry.texture->GetInstanceID());
            continue;
        }
        const int32_t levels = std::min(atlas.GetMipmapCount(), entry.texture->GetMipmapCount());
        int32_t x = int32_t(entry.leaf->x), y = int32_t(entry.leaf->y);
        int32_t leafWidth = int32_t(entry.leaf->width), leafHeight = int32_t(entry.leaf->height);
        int32_t w = entry.width, h = entry.height;
        int32_t atlasWidth = atlas.GetDataWidth(), atlasHeight = atlas.GetDataHeight();
        const uint8_t* source = data->GetData();
        uint8_t* levelStart = atlasData->GetData();
        for (int32_t level = 0; level < levels; ++level)
        {
            // Block rows times blocks per row, plus the block column. For x = 8, y = 4 in an atlas
            // 64 wide that is 64 / 4 + 2 = 18 blocks, 144 bytes at 8 bytes a block.
            uint8_t* destination = levelStart + size_t(((y / 4) * atlasWidth) / 4 + x / 4) * size_t(blockBytes);
            if (data->m_Format == atlasFormat)
                PadCompressedImageData(atlasFormat, source, w, h, destination, atlasWidth, atlasHeight, false);
            else if (data->m_Format == 10 && atlasFormat == 12)
                ConvertDXT1BlocksToDXT5(source, w, h, destination, atlasWidth);
            // Source and atlas advance by their own formats, which differ when format 10 blocks
            // are converted to format 12.
            source += CalculateImageSize(w, h, data->m_Format);
            levelStart += CalculateImageSize(atlasWidth, atlasHeight, atlasFormat);
            x /= 2;
            y /= 2;
            leafWidth /= 2;
            leafHeight /= 2;
            // Sizes stop at 4 because even a 1 x 1 level occupies a full block.
            w = std::max(w / 2, 4);
            h = std::max(h / 2, 4);
            atlasWidth = std::max(atlasWidth / 2, 4);
            atlasHeight = std::max(atlasHeight / 2, 4);
            // Deeper levels can be copied only while the leaf starts on a block border and is at
            // least one block large. A leaf at x = 8 gives 4 at level 1 and 2 at level 2, where
            // copying stops and the rest stays zero.
            if (x % 4 != 0 || y % 4 != 0 || leafWidth <= 3 || leafHeight <= 3)
                break;
        }
    }
}

// Handles sources of mixed formats and sizes by blitting each level into a clipped view of the
// atlas level. Texture levels that can't be referenced directly go through a work image shared by
// all entries.
void FillPixels(Texture2D& atlas, const std::vector<AtlasEntry>& entries, const std::vector<int32_t>& order)
{
    atlas.UnshareTextureData();
    SharedTextureData* atlasData = atlas.GetSharedTextureData();
    memset(atlasData->GetData(), 0, atlasData->GetDataSize());
    Image work;
    for (const int32_t index : order)
    {
        const AtlasEntry& entry = entries[size_t(index)];
        const int32_t levels = std::min(entry.texture->GetMipmapCount(), atlas.GetMipmapCount());
        int32_t x = int32_t(entry.leaf->x), y = int32_t(entry.leaf->y);
        int32_t clipWidth = entry.width, clipHeight = entry.height;
        int32_t workWidth = entry.width, workHeight = entry.height;
        for (int32_t level = 0; level < levels; ++level)
        {
            ImageReference atlasLevel;
            if (atlas.GetWritableImageReference(atlasLevel, 0, level))
            {
                ImageReference clip = ImageReference::ClipImage(atlasLevel, x, y, clipWidth, clipHeight);
                ImageReference view;
                // Blit mode 0 is used only when both sizes agree. An entry that was halved or
                // shrunk has a clip smaller than its texture level and takes mode 2.
                if (entry.texture->GetWritableImageReference(view, 0, level))
                    ImageReference::BlitImage(clip, view, clip.GetWidth() == view.GetWidth() && clip.GetHeight() == view.GetHeight() ? 0 : 2);
                else
                {
                    // A texture that cannot be read says so; its area stays zero rather
                    // than taking what the work image held for the texture before.
                    work.Reallocate(workWidth, workHeight, 4);
                    if (entry.texture->ExtractImage(work, 2))
                        ImageReference::BlitImage(
                            clip, work, clip.GetWidth() == work.GetWidth() && clip.GetHeight() == work.GetHeight() ? 0 : 2);
                }
            }
            // The position follows the level with truncation: a leaf at x = 37 lies at 18 in level
            // 1 and at 9 in level 2.
            x /= 2;
            y /= 2;
            clipWidth /= 2;
            clipHeight /= 2;
            workWidth = std::max(workWidth / 2, 1);
            workHeight = std::max(workHeight / 2, 1);
        }
    }
}
} // namespace

// The pointers are nulled because Insert takes a non-null first child to mean that the node is
// already split. Leaves handed out earlier dangle after this.
void AtlasPackNode::DestroyChildren()
{
    for (AtlasPackNode*& child : children)
    {
        delete child;
        child = nullptr;
    }
}

// Finds room for a w x h area below the node and returns the leaf, or null when nothing fits. Free
// leaves are split until one matches closely. The bits of edges tell which atlas borders a node
// touches: 1 and 2 for low and high x, 4 and 8 for low and high y. Both sizes are references, so a
// scaled size reaches the caller.
AtlasPackNode* AtlasPackNode::Insert(AtlasPackNode& node, float& w, float& h, bool alignTo4, bool scaleToFit, float paddingX,
    float paddingY)
{
    if (node.children[0] != nullptr)
    {
        if (AtlasPackNode* placed = Insert(*node.children[0], w, h, alignTo4, scaleToFit, paddingX, paddingY))
            return placed;
        return Insert(*node.children[1], w, h, alignTo4, scaleToFit, paddingX, paddingY);
    }
    // A size that is not a number never fits (it would split the leaf forever).
    if (node.used || !std::isfinite(w) || !std::isfinite(h))
        return nullptr;
    if (scaleToFit)
    {
        // An axis scales only in a node reaching from border to border, so a size shrinks for
        // exceeding the atlas, not for missing a narrow gap. The smaller factor applies to both
        // axes: 512 x 100 in a 256 wide atlas of ample height becomes 256 x 50.
        const float sx = (node.edges & 3u) == 3u && w > node.width ? node.width / w : 1.0f;
        const float sy = (node.edges & 12u) == 12u && h > node.height ? node.height / h : 1.0f;
        const float scale = std::min(sx, sy);
        w *= scale;
        h *= scale;
    }
    // Padding may be given up only at the far border, where no neighbour follows. With width 64
    // and padding 4, a w of 62 exceeds 60.5; a node touching that border takes it with the padding
    // cut to 2, others refuse.
    if (!(w <= node.width - paddingX + 0.5f))
    {
        if ((node.edges & 2u) == 0 || node.width < w)
            return nullptr;
        paddingX = node.width - w;
    }
    if (!(h <= node.height - paddingY + 0.5f))
    {
        if ((node.edges & 8u) == 0 || node.height < h)
            return nullptr;
        paddingY = node.height - h;
    }
    const float dw = node.width - w;
    const float dh = node.height - h;
    // A remainder of up to twice the padding isn't worth splitting, so the leaf is taken whole.
    // The aligned case is needed to end the recursion: 62 x 62 in 64 x 64 without padding would be
    // cut at 64, giving a first child as large as its parent.
    if ((dw <= std::max(2.0f * paddingX, 0.00001f) && dh <= std::max(2.0f * paddingY, 0.00001f)) || (alignTo4 && dw < 4.0f && dh < 4.0f))
    {
        node.used = true;
        return &node;
    }
    AtlasPackNode* first = new AtlasPackNode;
    AtlasPackNode* second = new AtlasPackNode;
    node.children[0] = first;
    node.children[1] = second;
    // The cut goes across the axis with more room left. For 30 x 30 with padding 2 in 64 x 64, the
    // tie cuts the height at 32, the next call cuts the width at 32, and the 32 x 32 leaf is taken
    // with 2 left on each axis.
    if (dw > dh)
    {
        const float cut = alignTo4 ? float(AlignCut(w + paddingX)) : w + paddingX;
        first->x = node.x, first->y = node.y, first->width = cut, first->height = node.height;
        second->x = node.x + cut, second->y = node.y, second->width = node.width - cut, second->height = node.height;
        // Each half keeps the borders along the cut axis that it still touches: the first the low
        // one, the second the high one. Both keep the two borders of the other axis.
        first->edges = (node.edges & 12u) | (node.edges & 1u);
        second->edges = (node.edges & 12u) | (node.edges & 2u);
    }
    else
    {
        const float cut = alignTo4 ? float(AlignCut(h + paddingY)) : h + paddingY;
        first->x = node.x, first->y = node.y, first->width = node.width, first->height = cut;
        second->x = node.x, second->y = node.y + cut, second->width = node.width, second->height = node.height - cut;
        first->edges = (node.edges & 3u) | (node.edges & 4u);
        second->edges = (node.edges & 3u) | (node.edges & 8u);
    }
    // The first child was cut to fit this size, so the search goes on there; the second stays free
    // for later calls.
    return Insert(*first, w, h, alignTo4, scaleToFit, paddingX, paddingY);
}

// Expects a positive count and non-null textures, which PackTextures ensures. Rects are in atlas
// fractions. On failure they may already be written, though the atlas is filled only at the very
// end.
bool BuildTextureAtlas(Texture2D& atlas, int32_t maximumSize, int32_t count, Texture2D* const* textures, Rectf* outRects, int32_t padding)
{
    // The limit is itself a power of two and at least 8: a maximum of 1000 gives 1024.
    const int32_t limit = NextPowerOfTwoAtLeast(std::max(maximumSize, 8));
    std::vector<AtlasEntry> entries(static_cast<size_t>(count));
    // Stays 1 while all sources have format 10, becomes 2 once a format 12 appears, and 0 when
    // blocks can't be copied as they are. Zero is final, since only 1 can turn into 2.
    int32_t blockClass = 1;
    bool sixteenBit = true;
    bool someMips = false, someSingle = false;
    for (int32_t i = 0; i < count; ++i)
    {
        AtlasEntry& entry = entries[size_t(i)];
        entry.texture = textures[i];
        entry.leaf = nullptr;
        entry.width = entry.texture->GetDataWidth();
        entry.height = entry.texture->GetDataHeight();
        bool halved = false;
        // Each axis is halved on its own: with a limit of 1024, 4096 x 512 becomes 1024 x 512.
        while (entry.width > limit && entry.width > 4)
            entry.width /= 2, halved = true;
        while (entry.height > limit && entry.height > 4)
            entry.height /= 2, halved = true;
        const int32_t format = PixelFormatOf(*entry.texture);
        if (format == 12 && blockClass == 1)
            blockClass = 2;
        if ((format != 10 && format != 12) || halved)
            blockClass = 0;
        sixteenBit = sixteenBit && (format == 2 || format == 13);
        (entry.texture->GetMipmapCount() > 1 ? someMips : someSingle) = true;
    }
    const bool atlasMips = someMips;
    // Block copying takes levels from the sources, and some of them have only one here, so the
    // pixel path is used.
    if (someMips && someSingle)
        blockClass = 0;

    int32_t area = 0, widest = 0, tallest = 0;
    for (const AtlasEntry& entry : entries)
    {
        area += entry.width * entry.height;
        widest = std::max(widest, entry.width);
        tallest = std::max(tallest, entry.height);
    }
    // Starts near a square holding the total area, but no narrower than the widest entry unless
    // the limit intervenes. Three 64 x 64 textures cover 12288 texels: the root 110 gives width
    // 128, and 12288 / 128 = 96 gives height 128.
    int32_t width = std::min(NextPowerOfTwoAtLeast(std::max(int32_t(std::sqrt(float(area))), widest)), limit);
    int32_t height = std::min(NextPowerOfTwoAtLeast(std::max(area / width, tallest)), limit);

    std::vector<int32_t> order(static_cast<size_t>(count));
    AtlasPackNode root;
    int32_t shrinks = 0;
    for (bool placed = false; !placed;)
    {
        // Each atlas size is tried with three orders, largest area, widest and tallest first,
        // because the tree never moves a placed entry and the order decides what fits.
        for (int32_t mode = 0; mode < 3 && !placed; ++mode)
        {
            root.DestroyChildren();
            root.used = false;
            root.width = float(width);
            root.height = float(height);
            for (int32_t i = 0; i < count; ++i)
                order[size_t(i)] = i;
            std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
                const AtlasEntry& ea = entries[size_t(a)];
                const AtlasEntry& eb = entries[size_t(b)];
                if (mode == 0)
                    return ea.width * ea.height > eb.width * eb.height;
                if (mode == 1)
                    return ea.width != eb.width ? ea.width > eb.width : ea.height > eb.height;
                return ea.height != eb.height ? ea.height > eb.height : ea.width > eb.width;
            });
            placed = true;
            for (const int32_t index : order)
            {
                AtlasEntry& entry = entries[size_t(index)];
                // Insert takes references, so copies are passed; with scaling off they return
                // unchanged.
                float w = float(entry.width), h = float(entry.height);
                entry.leaf = AtlasPackNode::Insert(root, w, h, blockClass != 0, false, float(padding), float(padding));
                if (entry.leaf == nullptr)
                {
                    placed = false;
                    break;
                }
            }
        }
        if (placed)
            break;
        // At full size the entries shrink to three quarters instead, 100 x 60 to 75 x 45, which
        // rules out block copying and its alignment. Below the limit the shorter side doubles, the
        // height on a tie.
        if (width == limit && height == limit)
        {
            for (AtlasEntry& entry : entries)
                if (entry.width > 4 && entry.height > 4)
                {
                    entry.width = (3 * entry.width) >> 2;
                    entry.height = (3 * entry.height) >> 2;
                }
            blockClass = 0;
            ++shrinks;
        }
        else if (width == limit)
            height *= 2;
        else if (height == limit)
            width *= 2;
        else if (width < height)
            width *= 2;
        else
            height *= 2;
        // Ends the search when shrinking doesn't help, for example when the padding alone takes up
        // the room.
        if (shrinks >= 100)
            return false;
    }

    for (int32_t i = 0; i < count; ++i)
    {
        const AtlasEntry& entry = entries[size_t(i)];
        const float x = entry.leaf->x, y = entry.leaf->y;
        const float w = float(entry.width), h = float(entry.height);
        outRects[i].x = x / float(width);
        outRects[i].y = y / float(height);
        // Taken as the difference of the two edges. A width of 30 at x = 32 in an atlas 128 wide
        // gives 0.484375 - 0.25 = 0.234375; padding is not included.
        outRects[i].width = (w + x) / float(width) - x / float(width);
        outRects[i].height = (h + y) / float(height) - y / float(height);
    }

    int32_t format = 5;
    if (blockClass == 1)
        format = 10;
    else if (blockClass == 2)
        format = 12;
    else if (sixteenBit)
    {
        const GraphicsCaps& caps = GetGraphicsCaps();
        // Format 2 is preferred, then 13, and 5 serves when the device supports neither.
        format = caps.supportsTextureFormat[2] ? 2 : (caps.supportsTextureFormat[13] ? 13 : 5);
    }
    if (!atlas.InitTexture(width, height, format, atlasMips ? kTexInitMipChain : kTexInitNone, 1, -1, 0))
    {
        LogMessage("Unable to init atlas texture", 0, "", __LINE__, 1, atlas.GetInstanceID());
        return false;
    }
    if (blockClass != 0)
        FillBlocks(atlas, format, entries, order);
    else
        FillPixels(atlas, entries, order);
    return true;
}

// Each distinct texture is packed once and its rect is shared by all its slots. For A, B, A, null
// the positions are 0, 1, 0, -1, and the null slot gets a default Rectf. If packing fails, the
// other rects stay untouched and nothing is applied.
bool Texture2D::PackTextures(int32_t maximumSize, int32_t count, Texture2D* const* textures, Rectf* outRects, int32_t padding, bool apply,
    bool makeNoLongerReadable)
{
    maximumSize = std::min(maximumSize, GetGraphicsCaps().maxTextureSize);
    std::vector<Texture2D*> unique;
    std::vector<int32_t> positions(size_t(std::max(count, 0)), -1);
    for (int32_t i = 0; i < count; ++i)
    {
        if (textures[i] == nullptr)
        {
            outRects[i] = Rectf();
            continue;
        }
        const auto found = std::find(unique.begin(), unique.end(), textures[i]);
        // For a new texture the search ends at the current size, which is the index push_back
        // gives it next.
        positions[size_t(i)] = int32_t(found - unique.begin());
        if (found == unique.end())
            unique.push_back(textures[i]);
    }
    if (!unique.empty())
    {
        std::vector<Rectf> rects(unique.size());
        if (!BuildTextureAtlas(*this, maximumSize, int32_t(unique.size()), unique.data(), rects.data(), padding))
            return false;
        for (int32_t i = 0; i < count; ++i)
            if (positions[size_t(i)] >= 0)
                outRects[i] = rects[size_t(positions[size_t(i)])];
    }
    if (apply)
        RebuildMipsAndUpload(makeNoLongerReadable);
    return true;
}

void Texture2D::RebuildMipsAndUpload(bool makeNoLongerReadable)
{
    // Compressed atlases skip the rebuild and keep the levels FillBlocks copied.
    if (!IsCompressedTextureFormat(GetCurrentFormat()))
        RebuildMipMap();
    if (makeNoLongerReadable)
    {
        // The flags are set before Awake so that it runs with the final readable state.
        m_IsReadable = false;
        m_NoLongerReadable = false;
    }
    Awake(0);
}

// Places sizes in the given order, each in the first atlas with room. Sizes larger than an atlas
// are scaled down in place, so callers must read them back. On failure or cancellation the
// positions and indices may be partly filled, and the count is 0 once packing has begun.
bool PackRectsIntoAtlases(dynamic_array<Vector2f>& sizes, int32_t atlasWidth, int32_t atlasHeight, dynamic_array<Vector2f>& outPositions,
    dynamic_array<int32_t>& outAtlasIndices, int32_t& outAtlasCount, int32_t padding, const bool* cancel)
{
    if (padding < 0 || atlasWidth < 0 || atlasHeight < 0)
        return false;
    outAtlasCount = 0;
    if (sizes.empty())
        return true;
    outPositions.resize_uninitialized(sizes.size());
    outAtlasIndices.resize_uninitialized(sizes.size());
    std::vector<AtlasPackNode*> atlases;
    // The trees are held by raw pointers, so every exit after this point has to call it.
    const auto release = [&] {
        for (AtlasPackNode* atlas : atlases)
            delete atlas;
    };
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        AtlasPackNode* leaf = nullptr;
        size_t atlas = 0;
        for (; leaf == nullptr; ++atlas)
        {
            if (cancel != nullptr && *cancel)
            {
                release();
                return false;
            }
            if (atlas == atlases.size())
            {
                AtlasPackNode* root = new AtlasPackNode;
                root->width = float(atlasWidth);
                root->height = float(atlasHeight);
                atlases.push_back(root);
            }
            leaf = AtlasPackNode::Insert(*atlases[atlas], sizes[i].x, sizes[i].y, false, true, float(padding), float(padding));
            // Without this test, a size that no empty atlas accepts, such as one that is not a
            // number, would open new atlases forever.
            if (leaf == nullptr && atlas + 1 == atlases.size() && atlases[atlas]->children[0] == nullptr && !atlases[atlas]->used)
            {
                // An empty atlas refused it even scaled: no atlas ever will.
                release();
                return false;
            }
        }
        outPositions[i] = Vector2f(leaf->x, leaf->y);
        // The loop increments atlas once more after a leaf is found, hence the - 1: a fit in the
        // first atlas leaves 1 and stores 0.
        outAtlasIndices[i] = int32_t(atlas - 1);
    }
    outAtlasCount = int32_t(atlases.size());
    release();
    return true;
}
