// Fuzz target of the sprites' stored forms: the first byte of an input picks what the
// rest is read as (a streamed Sprite, SpriteRenderData in today's form or through the
// oldest form's type tree, SpriteAtlas, SortingGroup, or an RGBA image with its size and
// tracing settings), and what was read is used as the renderers do (texture coordinates,
// device buffers, the sliced layout, atlas lookups, outlines traced and tessellated). Today's
// streamed forms must survive their own writer (written, read and written again, the
// bytes are the same).
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (records of the engine's own writers) into that folder instead of fuzzing.

#include "Runtime/objects/Object.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/sprites/SortingGroup.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteAtlas.h"
#include "Runtime/sprites/SpriteOutlineTracer.h"
#include "Runtime/sprites/SpriteRenderData.h"
#include "Runtime/sprites/SpriteTiling.h"
#include "Runtime/serialization/core/SerializeTraits.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The values are the first byte of stored inputs: renumbering them would make existing seeds be
// read as something else. A new kind goes before kInputKindCount, which is the divisor that picks
// the kind.
enum InputKind : uint8_t
{
    kInputSprite = 0,
    kInputRenderData = 1,
    kInputOldRenderData = 2,
    kInputAtlas = 3,
    kInputSortingGroup = 4,
    kInputImage = 5,
    kInputKindCount = 6,
};

// Runs the callback on a transfer that writes into a fresh byte array and returns the bytes.
// FinishWriting comes after the callback and before the return, so that the cached writer has
// handed over all it holds.
template<class Writer>
dynamic_array<uint8_t> Write(Writer write)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    write(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return bytes;
}

// The counterpart of Write: the callback reads from a copy of the input, bounded by its size. The
// copy and the cache live until the callback returns, so nothing read may keep pointing into them.
template<class Reader>
void Read(const uint8_t* data, size_t size, Reader read)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data, data + size);
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc, false);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    read(transfer);
}

bool SameBytes(const dynamic_array<uint8_t>& a, const dynamic_array<uint8_t>& b)
{
    // Empty arrays are equal without a call to memcmp, which must not be given null pointers even
    // for a length of zero.
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size()) == 0);
}

// The oldest stored render data: vertices and indices of their own.
struct OldSpriteVertex
{
    Vector3f pos;
    Vector2f uv;
    static const char* GetTypeString() { return "SpriteVertex"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(pos, "pos");
        transfer.Transfer(uv, "uv");
    }
};

// Used twice: OldRenderDataTree generates the tree from it and WriteSeedCorpus writes a seed with
// it, so tree and seed agree on the layout. The type and field names are what the reader matches
// by; changing one here changes what SpriteRenderData finds in the old form.
struct OldSpriteRenderData
{
    dynamic_array<OldSpriteVertex> vertices{kMemTempAlloc};
    dynamic_array<uint16_t> indices{kMemTempAlloc};
    static const char* GetTypeString() { return "SpriteRenderData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(vertices, "vertices");
        transfer.Transfer(indices, "indices");
        // Indices take two bytes each, so an odd number of them would leave the stream off its
        // alignment.
        transfer.Align();
    }
};

// Generates the tree on the first call and keeps it for the whole run, so each input pays only for
// reading.
const TypeTree& OldRenderDataTree()
{
    static TypeTree s_Tree;
    static bool s_Made = false;
    if (!s_Made)
    {
        OldSpriteRenderData old;
        TypeTreeGenerateTransfer transfer(s_Tree, 0, &old, int32_t(sizeof(old)));
        // The root node is opened by hand, because OldSpriteRenderData::Transfer adds only the
        // fields below it. The reading case opens the same root before it transfers.
        transfer.BeginTransfer(CommonString::Base(), "SpriteRenderData", &old, 0);
        old.Transfer(transfer);
        transfer.EndTransfer();
        s_Made = true;
    }
    return s_Tree;
}

// What drawing does with a render data: the mesh's counts and bytes are consistent.
void UseRenderData(SpriteRenderData& data)
{
    const SharedMeshData& mesh = data.GetSharedMesh();
    // Indices are walked only for a drawable render data. Each one is read as 16 bits, and the
    // maximum is then dropped: the loop reads the buffer and judges nothing.
    if (data.IsDrawable())
    {
        const uint16_t* indices = reinterpret_cast<const uint16_t*>(mesh.m_IndexBuffer.data());
        uint32_t highest = 0;
        for (size_t i = 0; i < mesh.m_IndexBuffer.size() / 2; ++i)
            highest = indices[i] > highest ? indices[i] : highest;
        (void)highest;
    }
    data.CreateGPUMesh();
    // The triangle is set on a copy, which takes the copy constructor and SetIndices through
    // whatever mesh the input produced.
    SpriteRenderData copy(data);
    const uint16_t triangle[3] = {0, 1, 2};
    copy.SetIndices(triangle, 3);
}

// Expects a sprite that has already been read. The results of the slicing and counting are
// discarded; the calls only have to cope with any rectangle the input holds.
void UseSprite(Sprite& sprite)
{
    UseRenderData(sprite.GetWritableRenderData());
    const Rectf& rect = sprite.GetRect();
    SpriteSlice slices[kMaxSpriteSlices];
    int32_t count = 0;
    // Draws the rectangle at its own size with borders of 1. A 4 x 4 rectangle gives nine slices
    // of one tile each, hence 36 vertices and 54 indices; one narrower than 2 has its borders
    // shrunk and loses the centre column.
    ComputeSpriteSlices(Vector4f(1, 1, 1, 1), Vector2f(0, 0), Vector2f(rect.width, rect.height), Vector2f(rect.width, rect.height), slices, count);
    uint32_t vertices = 0, indices = 0;
    CountTiledSpriteGeometry(0.5f, kSpriteDrawModeTiled, true, slices, count, indices, vertices);
}

// Bytes: width and height (1 ... 64 each), alpha threshold, settings (bit 0 hole
// detection, bits 1-7 the detail: 127 automatic, else 0 ... 1 in 126 steps), extrude
// (1 ... 32), then RGBA pixels (missing ones clear).
void TraceImage(const uint8_t* data, size_t size)
{
    if (size < 5)
        return;
    const int32_t width = 1 + data[0] % 64, height = 1 + data[1] % 64;
    const uint8_t threshold = data[2];
    const bool holes = (data[3] & 1) != 0;
    const uint32_t detailStep = data[3] >> 1;
    // Step 0 gives 1, step 126 gives 0, and 127 passes -1 for automatic.
    const float simplification = detailStep == 127 ? -1.0f : 1.0f - float(detailStep) / 126.0f;
    const uint32_t extrude = 1 + data[4] % 32;
    std::vector<ColorRGBA32> pixels(size_t(width) * size_t(height));
    // Only whole pixels count: one to three bytes left over at the end are ignored.
    const size_t available = (size - 5) / 4;
    for (size_t i = 0; i < pixels.size() && i < available; ++i)
        std::memcpy(&pixels[i], data + 5 + i * 4, 4);
    SpriteOutlineTracer tracer;
    tracer.Trace(pixels.data(), width, height, threshold, holes, simplification, 1.0f, extrude);
    // With at most 64 pixels a side and an extrude of at most 32, outline points have to stay
    // within -64 ... 128. The condition is written as a negated range so that a NaN, which fails
    // every comparison, aborts as well.
    for (size_t i = 0; i < tracer.GetOutlineCount(); ++i)
        for (const Vector2f& point : tracer.GetOutline(i))
            if (!(point.x >= -64.0f && point.x <= 128.0f && point.y >= -64.0f && point.y <= 128.0f))
                abort();
    Rectf bounds;
    tracer.GetBounds(bounds);
    dynamic_array<Vector2f> vertices;
    dynamic_array<uint16_t> indices;
    // Bit 1 is also the lowest bit of the detail, so this flag is set for odd detail steps.
    tracer.Tessellate(vertices, indices, (data[3] & 2) != 0);
    // The tessellation has to be a list of whole triangles whose indices all name an existing
    // vertex.
    if (indices.size() % 3 != 0)
        abort();
    for (uint16_t index : indices)
        if (index >= vertices.size())
            abort();
}

// Writes the kind byte and then the record, the split that LLVMFuzzerTestOneInput undoes. Returns
// 0 or 1 so that the caller can add up failures; a short write counts as one, and an empty record
// is valid.
int WriteFile(const std::string& path, uint8_t kind, const dynamic_array<uint8_t>& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 1;
    const bool ok = fwrite(&kind, 1, 1, file) == 1 && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    fclose(file);
    return ok ? 0 : 1;
}
} // namespace

static int WriteSeedCorpus(const std::string& folder);

// The order matters: the heap is chosen before the engine starts, and seed writing is offered
// before StartFuzzEngine because WriteSeedCorpus starts the engine itself.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartFuzzEngine({.postInitializers = true});
    return 0;
}

// Reads one input and uses the result; a broken expectation ends in abort. Objects made for an
// input are deleted before returning, so that inputs do not pile up in a long run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The remainder gives every byte a kind: 0, 6 and 12 all mean a Sprite.
    const uint8_t kind = data[0] % kInputKindCount;
    ++data;
    --size;
    switch (kind)
    {
    case kInputSprite:
    {
        Sprite* sprite = ProduceFuzzObject<Sprite>();
        Read(data, size, [&](DirectReadTransfer& transfer) { sprite->VirtualTransfer(transfer); });
        UseSprite(*sprite);
        // The first written form is the reference, not the input, which may be cut short or hold
        // values that reading normalises. It is taken after UseSprite, so anything drawing changed
        // in the sprite has to survive the round trip too.
        const dynamic_array<uint8_t> written = Write([&](DirectWriteTransfer& transfer) { sprite->VirtualTransfer(transfer); });
        Sprite* again = ProduceFuzzObject<Sprite>();
        Read(written.data(), written.size(), [&](DirectReadTransfer& transfer) { again->VirtualTransfer(transfer); });
        if (!SameBytes(written, Write([&](DirectWriteTransfer& transfer) { again->VirtualTransfer(transfer); })))
            abort();
        DeleteObject(again);
        DeleteObject(sprite);
        break;
    }
    case kInputRenderData:
    {
        SpriteRenderData renderData;
        Read(data, size, [&](DirectReadTransfer& transfer) { renderData.Transfer(transfer); });
        // Written before UseRenderData, so here the comparison covers the data just as it was
        // read.
        const dynamic_array<uint8_t> written = Write([&](DirectWriteTransfer& transfer) { renderData.Transfer(transfer); });
        UseRenderData(renderData);
        SpriteRenderData again;
        Read(written.data(), written.size(), [&](DirectReadTransfer& transfer) { again.Transfer(transfer); });
        if (!SameBytes(written, Write([&](DirectWriteTransfer& transfer) { again.Transfer(transfer); })))
            abort();
        break;
    }
    case kInputOldRenderData:
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        bytes.assign(data, data + size);
        ByteArrayCacheReader cache(bytes);
        TypeTreeReadTransfer transfer;
        transfer.Init(OldRenderDataTree().Root(), 0, bytes.size(), 0, kMemTempAlloc).InitRead(&cache, 0, bytes.size());
        SpriteRenderData renderData;
        ConversionFunction conversion = nullptr;
        // Fields are read, and EndTransfer called, only when the root was entered. Otherwise the
        // render data stays as constructed and is used in that state.
        if (transfer.BeginTransfer(CommonString::Base(), "SpriteRenderData", &conversion, true) > 0)
        {
            renderData.Transfer(transfer);
            transfer.EndTransfer();
        }
        UseRenderData(renderData);
        break;
    }
    case kInputAtlas:
    {
        SpriteAtlas* atlas = ProduceFuzzObject<SpriteAtlas>();
        Read(data, size, [&](DirectReadTransfer& transfer) { atlas->VirtualTransfer(transfer); });
        dynamic_array<int32_t> found(kMemTempAlloc);
        // At most eight lookups, however many sprites the input claims. The name is one that the
        // atlas seed contains.
        for (size_t i = 0; i < atlas->GetPackedSpriteCount() && i < 8; ++i)
            atlas->GetSpriteIDsByName(found, EngineString("a"), false);
        Sprite* sprite = ProduceFuzzObject<Sprite>();
        for (const auto& entry : atlas->GetRenderDataMap())
        {
            // One sprite takes on each key of the map in turn. Every key has to lead back to a
            // record through FindRenderData, and that record is then copied over the one before
            // it.
            sprite->SetRenderDataKey(entry.first);
            if (atlas->FindRenderData(*sprite) == nullptr)
                abort();
            atlas->FindRenderData(*sprite)->CopyTo(sprite->GetWritableRenderData());
        }
        const dynamic_array<uint8_t> written = Write([&](DirectWriteTransfer& transfer) { atlas->VirtualTransfer(transfer); });
        SpriteAtlas* again = ProduceFuzzObject<SpriteAtlas>();
        Read(written.data(), written.size(), [&](DirectReadTransfer& transfer) { again->VirtualTransfer(transfer); });
        // Only the numbers of records and packed sprites are compared here, not the bytes.
        if (again->GetRenderDataMap().size() != atlas->GetRenderDataMap().size() || again->GetPackedSpriteCount() != atlas->GetPackedSpriteCount())
            abort();
        DeleteObject(again);
        DeleteObject(sprite);
        DeleteObject(atlas);
        break;
    }
    case kInputSortingGroup:
    {
        // A group that is not in a scene: its key and its status change nothing else.
        SortingGroup* group = ProduceFuzzObject<SortingGroup>();
        Read(data, size, [&](DirectReadTransfer& transfer) { group->VirtualTransfer(transfer); });
        (void)group->GetSortingKey();
        group->SetSortingOrder(group->GetSortingOrder() + 1);
        // Written after the order was raised, so a group read with order 7 makes the round trip
        // with 8.
        const dynamic_array<uint8_t> written = Write([&](DirectWriteTransfer& transfer) { group->VirtualTransfer(transfer); });
        SortingGroup* again = ProduceFuzzObject<SortingGroup>();
        Read(written.data(), written.size(), [&](DirectReadTransfer& transfer) { again->VirtualTransfer(transfer); });
        if (!SameBytes(written, Write([&](DirectWriteTransfer& transfer) { again->VirtualTransfer(transfer); })))
            abort();
        DeleteObject(again);
        DeleteObject(group);
        break;
    }
    case kInputImage:
        TraceImage(data, size);
        break;
    default:
        break;
    }
    return 0;
}

// Writes one file per input kind, each a valid record for the fuzzer to vary. Returns 1 if any
// file failed, but still tries the others.
static int WriteSeedCorpus(const std::string& folder)
{
    StartFuzzEngine({.postInitializers = true});
    int failures = 0;
    Sprite* sprite = ProduceFuzzObject<Sprite>();
    sprite->SetName("seed");
    sprite->Initialize(nullptr, Rectf{0, 0, 32, 16}, Vector2f(0.25f, 0.5f), 16.0f, 1, 0, Vector4f(2, 2, 2, 2), 0, true);
    sprite->GetWritableAtlasTags().push_back(EngineString("heroes"));
    failures += WriteFile(folder + "/sprite", kInputSprite, Write([&](DirectWriteTransfer& t) { sprite->VirtualTransfer(t); }));
    // The same sprite's render data without the object around it, as the kInputRenderData case
    // reads it.
    failures += WriteFile(folder + "/render-data", kInputRenderData, Write([&](DirectWriteTransfer& t) { sprite->GetWritableRenderData().Transfer(t); }));

    OldSpriteRenderData old;
    for (int i = 0; i < 4; ++i)
        old.vertices.push_back(OldSpriteVertex{Vector3f(float(i), 1, 0), Vector2f(0.5f, float(i) / 4)});
    // Two triangles sharing the edge between vertices 1 and 2; all indices stay below the four
    // vertices made above.
    for (uint16_t index : {0, 1, 2, 2, 1, 3})
        old.indices.push_back(index);
    failures += WriteFile(folder + "/old-render-data", kInputOldRenderData, Write([&](DirectWriteTransfer& t) { old.Transfer(t); }));

    SpriteAtlas* atlas = ProduceFuzzObject<SpriteAtlas>();
    atlas->SetName("atlas");
    atlas->m_Tag = EngineString("heroes");
    atlas->AddPackedSprite(0, EngineString("a"));
    atlas->AddPackedSprite(0, EngineString("b"));
    SpriteAtlasData record;
    record.textureRect = Rectf{1, 2, 3, 4};
    atlas->AddRenderData(SpriteRenderDataKey(GUID(1, 2, 3, 4), 5), record);
    // This key differs from the previous one only in its last number, so the atlas has to tell the
    // two records apart by it.
    atlas->AddRenderData(SpriteRenderDataKey(GUID(1, 2, 3, 4), 6), record);
    failures += WriteFile(folder + "/atlas", kInputAtlas, Write([&](DirectWriteTransfer& t) { atlas->VirtualTransfer(t); }));
    SortingGroup* group = ProduceFuzzObject<SortingGroup>();
    group->m_SortingLayer = -2;
    group->SetSortingOrder(7);
    failures += WriteFile(folder + "/sorting-group", kInputSortingGroup, Write([&](DirectWriteTransfer& t) { group->VirtualTransfer(t); }));
    // A 16 x 12 opaque ring around a clear centre, traced with holes at automatic detail.
    dynamic_array<uint8_t> image(kMemTempAlloc);
    // The five setting bytes: 15 and 11 give 16 x 12, the alpha threshold is 0, 0xFF turns holes
    // on with detail step 127, and the last 0 gives an extrude of 1.
    for (uint8_t byte : {uint8_t(15), uint8_t(11), uint8_t(0), uint8_t(0xFF), uint8_t(0)})
        image.push_back(byte);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // The ring is 3 pixels wide and leaves a clear centre of 10 x 6.
            const bool opaque = x < 3 || x >= 13 || y < 3 || y >= 9;
            for (uint8_t byte : {uint8_t(255), uint8_t(255), uint8_t(255), uint8_t(opaque ? 255 : 0)})
                image.push_back(byte);
        }
    failures += WriteFile(folder + "/image", kInputImage, image);
    DeleteObject(group);
    DeleteObject(atlas);
    DeleteObject(sprite);
    return failures != 0 ? 1 : 0;
}
