/*
 * Reads, writes and releases the kit's binary GI records, and fills the albedo and emissive texel
 * buffers made from textures. The four versioned readers share ReadVersioned, which checks the
 * magic and version, builds the record in kit memory and reads its blocks through ReadBlock;
 * ReleaseRecord undoes this and also cleans up after a failed read. For the material calls, a
 * workspace is created first, then dynamic materials are registered and coloured, and only then is
 * the emissive buffer filled, because their colours are added at that point. Memory from GeoAlloc
 * must go back through GeoFree.
 */
#include "Runtime/GI/Enlighten/kit/EnlightenData.h"

#include "Runtime/GI/Enlighten/kit/GeoHalf.h"
#include "Runtime/GI/Enlighten/kit/GeoMemory.h"
#include "Runtime/GI/Enlighten/kit/GeoStream.h"
#include "Runtime/threads/Log.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace Enlighten
{
namespace
{
constexpr int32_t kLogError = 1;

void KitError(const char* message)
{
    LogMessage(message, 0, "", 0, kLogError);
}

// Works on partly read records too: blocks that were empty, skipped or never reached still have a
// null pointer, which is passed to GeoFree like any other. Clearing the pointer keeps a second
// call from freeing the data twice.
void ReleaseBlocks(DataBlock* blocks, int count)
{
    for (int i = 0; i < count; ++i)
    {
        Geo::GeoFree(blocks[i].m_DataStart, "block->m_DataStart");
        blocks[i].m_DataStart = nullptr;
    }
}

// Reads one block header and, unless skipped, its data. False when the data could
// not be allocated (the stream's ok flag reports short reads).
bool ReadBlock(Geo::IGeoInputStream& stream, DataBlock& block, bool skip)
{
    // The file order (type, solver type, length) differs from the order of the fields in
    // DataBlock, so each field is read on its own.
    stream.Read(&block.m_BlockType, 2, 1);
    stream.Read(&block.m_SolverType, 2, 1);
    stream.Read(&block.m_Length, 4, 1);
    // An empty block is valid and has no bytes after its header; its data pointer stays null.
    if (block.m_Length <= 0)
        return true;
    if (skip)
    {
        // The length is cleared after stepping over the data, so a skipped block looks empty
        // instead of claiming bytes it does not hold.
        stream.SetPosition(stream.GetPosition() + uint64_t(block.m_Length));
        block.m_Length = 0;
        return true;
    }
    // Checked before allocating, so a huge length in a short file cannot cause a huge allocation.
    // The block then keeps its positive length with a null pointer, and the material data reader
    // can return such a record, so test the pointer as well as the length.
    if (!Geo::StreamHoldsBytes(stream, uint64_t(block.m_Length)))
        return true; // the stream's ok flag reports it
    block.m_DataStart = Geo::GeoAlloc(size_t(block.m_Length), 16, __FILE__, __LINE__, "block->m_DataStart");
    if (block.m_DataStart == nullptr)
        return false;
    stream.Read(block.m_DataStart, 1, size_t(block.m_Length));
    return true;
}

// The one shape of the four versioned readers. `skipMask` marks blocks stepped over;
// `checkOk` is off for the cluster albedo data, which keeps what a short file held.
template <class Record>
Record* ReadVersioned(Geo::IGeoInputStream& stream, const char* name, const char* recordName, uint32_t skipMask,
    bool checkOk, void (*release)(Record*))
{
    // Starting from zero makes a failed read of the magic end as a format error, since zero is not
    // the magic.
    uint32_t magic = 0;
    uint32_t version = 0;
    stream.Read(&magic, 4, 1);
    stream.Read(&version, 4, 1);
    if (magic != kGIFileMagic)
    {
        char message[128];
        snprintf(message, sizeof(message), "%s failed : invalid data format", name);
        KitError(message);
        return nullptr;
    }
    // Another version is turned down without a log message, unlike a wrong magic.
    if (version != Record::kVersion)
        return nullptr;
    // The alignment is at least 8 and follows the type where that is stricter: RadProbeSetCore
    // asks for 16.
    void* memory = Geo::GeoAlloc(sizeof(Record), alignof(Record) < 8 ? 8 : alignof(Record), __FILE__, __LINE__, recordName);
    if (memory == nullptr)
        return nullptr;
    // Construction sets every block to a null pointer and length 0, which is what lets `release`
    // run on a record whose later blocks were never read.
    Record* record = new (memory) Record();
    stream.Read(&record->m_Header, sizeof(record->m_Header), 1);
    bool allocated = true;
    // Bit i of the mask skips block i: 0xA is binary 1010, so blocks 1 and 3 are stepped over. The
    // loop ends at the first failed allocation.
    for (int i = 0; i < Record::kBlockCount && allocated; ++i)
        allocated = ReadBlock(stream, record->m_Blocks[i], (skipMask >> i) & 1u);
    // A failed allocation always discards the record, whereas a short read does so only with
    // `checkOk`. The log message is likewise written only with `checkOk`.
    if (!allocated || (checkOk && !stream.IsOk()))
    {
        if (checkOk)
        {
            char message[128];
            snprintf(message, sizeof(message), "%s failed : corrupt data", name);
            KitError(message);
        }
        release(record);
        return nullptr;
    }
    return record;
}

// The order matters: the block pointers live inside the record, so their data is freed first, then
// the record is destroyed, and its memory goes last.
template <class Record>
void ReleaseRecord(Record* record, const char* description)
{
    if (record == nullptr)
        return;
    ReleaseBlocks(record->m_Blocks, Record::kBlockCount);
    record->~Record();
    Geo::GeoFree(record, description);
}
} // namespace

// Copies the count out of the raw header bytes at offset 16, just past the GUID. The value is
// returned as the file held it, without a range check.
int32_t GetProbeCount(const RadProbeSetCore* core)
{
    if (core == nullptr)
        return 0;
    int32_t count = 0;
    memcpy(&count, core->m_Header + 16, 4);
    return count;
}

// The returned block begins with the length itself and the data follows at offset 4, so a length
// of 10 takes 14 bytes. The caller can thus find the size from the pointer alone, and frees it
// with GeoFree.
void* ReadGIVisibilityData(Geo::IGeoInputStream& stream)
{
    int32_t length = 0;
    stream.Read(&length, 4, 1);
    // The sign is tested first, because a negative length would turn into a huge unsigned one in
    // the size check and the allocation.
    if (length < 0 || !stream.IsOk() || !Geo::StreamHoldsBytes(stream, uint64_t(length)))
        return nullptr;
    void* bytes = Geo::GeoAlloc(size_t(length) + 4, 16, __FILE__, __LINE__, "visibilityData");
    if (bytes == nullptr)
        return nullptr;
    memcpy(bytes, &length, 4);
    stream.Read(static_cast<uint8_t*>(bytes) + 4, 1, size_t(length));
    if (!stream.IsOk())
    {
        Geo::GeoFree(bytes, "visibilityData");
        return nullptr;
    }
    return bytes;
}

InputWorkspace* ReadInputWorkspace(Geo::IGeoInputStream& stream)
{
    return ReadVersioned<InputWorkspace>(stream, "ReadInputWorkspace", "InputWorkspace", 0, true, ReleaseInputWorkspace);
}

ClusterAlbedoWorkspaceMaterialData* ReadClusterAlbedoWorkspaceMaterialData(Geo::IGeoInputStream& stream)
{
    return ReadVersioned<ClusterAlbedoWorkspaceMaterialData>(stream, "ReadClusterAlbedoWorkspaceMaterialData",
        "ClusterAlbedoWorkspaceMaterialData", 0, false, ReleaseClusterAlbedoWorkspaceMaterialData);
}

RadSystemCore* ReadRadSystemCore(Geo::IGeoInputStream& stream)
{
    // The 2nd and 4th blocks hold data the runtime never needs and are stepped over.
    return ReadVersioned<RadSystemCore>(stream, "ReadRadSystemCore", "RadSystemCore", 0xAu, true, ReleaseRadSystemCore);
}

RadProbeSetCore* ReadRadProbeSetCore(Geo::IGeoInputStream& stream)
{
    return ReadVersioned<RadProbeSetCore>(stream, "ReadRadProbeSetCore", "RadProbeSetCore", 0, true, ReleaseRadProbeSetCore);
}

void ReleaseInputWorkspace(InputWorkspace* record)
{
    ReleaseRecord(record, "InputWorkspace inputWorkspace");
}

void ReleaseClusterAlbedoWorkspaceMaterialData(ClusterAlbedoWorkspaceMaterialData* record)
{
    ReleaseRecord(record, "ClusterAlbedoWorkspaceMaterialData materialData");
}

void ReleaseRadSystemCore(RadSystemCore* record)
{
    ReleaseRecord(record, "RadSystemCore system");
}

void ReleaseRadProbeSetCore(RadProbeSetCore* record)
{
    ReleaseRecord(record, "RadProbeSetCore probeSet");
}

// Writes the layout ReadVersioned expects and stops at the first short write, so a false result
// can leave a partial file behind. `header` must have the size of the record's fixed header, as
// the file does not store that size.
bool WriteVersionedRecord(Geo::IGeoInputStream& stream, uint32_t version, const void* header, size_t headerSize,
    const DataBlock* blocks, int blockCount)
{
    const uint32_t magic = kGIFileMagic;
    bool ok = stream.Write(&magic, 4, 1) == 1 && stream.Write(&version, 4, 1) == 1;
    ok = ok && (headerSize == 0 || stream.Write(header, headerSize, 1) == 1);
    static const uint8_t kZeros[256] = {};
    for (int i = 0; ok && i < blockCount; ++i)
    {
        const DataBlock& block = blocks[i];
        ok = stream.Write(&block.m_BlockType, 2, 1) == 1 && stream.Write(&block.m_SolverType, 2, 1) == 1
            && stream.Write(&block.m_Length, 4, 1) == 1;
        // A zero or negative length gets its header but no data, matching how ReadBlock treats it.
        if (!ok || block.m_Length <= 0)
            continue;
        if (block.m_DataStart != nullptr)
        {
            ok = stream.Write(block.m_DataStart, 1, size_t(block.m_Length)) == size_t(block.m_Length);
            continue;
        }
        // Zeros go out in pieces of at most 256 bytes: a length of 600 is written as 256, 256 and
        // 88.
        for (int32_t left = block.m_Length; ok && left > 0; left -= int32_t(sizeof(kZeros)))
        {
            size_t piece = left < int32_t(sizeof(kZeros)) ? size_t(left) : sizeof(kZeros);
            ok = stream.Write(kZeros, 1, piece) == piece;
        }
    }
    return ok && stream.IsOk();
}

// `bytes` is the data alone, since the length is written here. A block from ReadGIVisibilityData
// starts with its own length, so its data has to be passed from offset 4. With length 0, `bytes`
// is not used.
bool WriteGIVisibilityData(Geo::IGeoInputStream& stream, const void* bytes, int32_t length)
{
    if (length < 0 || stream.Write(&length, 4, 1) != 1)
        return false;
    return length == 0 || stream.Write(bytes, 1, size_t(length)) == size_t(length);
}

namespace
{
// The first block of type 1 decides: if it is empty the answer is null, and a later block of that
// type is not considered.
const DataBlock* PointBlock(const InputWorkspace* workspace)
{
    if (workspace == nullptr)
        return nullptr;
    for (const DataBlock& block : workspace->m_Blocks)
        if (block.m_BlockType == 1)
            return block.m_DataStart != nullptr && block.m_Length > 0 ? &block : nullptr;
    return nullptr;
}

// A null workspace counts zero points, so every index is out of range for it. The message is the
// same for both callers.
bool PointInRange(const InputWorkspace* workspace, int32_t index)
{
    if (index >= 0 && index < GetNumberOfPointsInInputWorkspace(workspace))
        return true;
    KitError("GetInputWorkspaceDebugPoint - requested index out of range");
    return false;
}
} // namespace

// The division rounds down, so a trailing partial record is ignored: with 24-byte points, 100
// bytes hold 4 points and 4 bytes are left over.
int32_t GetNumberOfPointsInInputWorkspace(const InputWorkspace* workspace)
{
    const DataBlock* block = PointBlock(workspace);
    return block != nullptr ? int32_t(size_t(block->m_Length) / sizeof(InputWorkspacePoint)) : 0;
}

bool GetInputWorkspaceDebugPoint(const InputWorkspace* workspace, InputWorkspaceDebugPoint* point, int32_t index)
{
    if (point == nullptr || !PointInRange(workspace, index))
        return false;
    InputWorkspacePoint stored;
    // The range check above already proved that the point block exists, so PointBlock cannot
    // return null here. Point 3 starts at byte 72.
    memcpy(&stored, static_cast<const uint8_t*>(PointBlock(workspace)->m_DataStart) + size_t(index) * sizeof(stored), sizeof(stored));
    memcpy(point->position, stored.position, sizeof(point->position));
    memcpy(point->normal, stored.normal, sizeof(point->normal));
    point->index = index;
    return true;
}

// The index is only checked for range; every point of the workspace gets the same colour, taken
// from the lighting buffer.
bool GetInputWorkspaceLitDebugPoint(
    const InputWorkspace* workspace, InputWorkspaceLitDebugPoint* point, int32_t index, const InputLightingBuffer* lighting)
{
    if (point == nullptr || lighting == nullptr || !PointInRange(workspace, index))
        return false;
    for (int c = 0; c < 3; ++c)
        point->colour[c] = lighting->lighting[c];
    point->colour[3] = 1.0f;
    return true;
}

// The outputs are set to -1 before the checks, so a caller that ignores the result does not see a
// stale size. A level from 0 to 16 is accepted, and neither side goes below 1: 64 x 32 at lod 6
// shifts to 1 x 0 and is returned as 1 x 1.
bool GetTextureSize(const RadSystemCore* core, int32_t lod, int32_t& width, int32_t& height)
{
    width = -1;
    height = -1;
    if (core == nullptr || core->m_Header.outputWidth <= 0 || core->m_Header.outputHeight <= 0 || lod < 0 || lod > 16)
        return false;
    width = core->m_Header.outputWidth >> lod;
    height = core->m_Header.outputHeight >> lod;
    if (width < 1)
        width = 1;
    if (height < 1)
        height = 1;
    return true;
}

bool GetOutputSize(const RadSystemCore* core, int32_t& width, int32_t& height)
{
    return GetTextureSize(core, 0, width, height);
}

size_t CalcDynamicMaterialWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData* materialData)
{
    return materialData != nullptr ? sizeof(DynamicMaterialWorkspace) : 0;
}

// `memory` must be aligned for the type and at least as large as the Calc call says. The empty
// parentheses zero the whole workspace, so it starts with no dynamic materials. The stored pointer
// serves as identity: later calls refuse any other material data.
DynamicMaterialWorkspace* CreateDynamicMaterialWorkspace(void* memory, const ClusterAlbedoWorkspaceMaterialData* materialData)
{
    if (memory == nullptr || materialData == nullptr)
        return nullptr;
    DynamicMaterialWorkspace* workspace = new (memory) DynamicMaterialWorkspace();
    workspace->materialData = materialData;
    return workspace;
}

size_t CalcAlbedoBufferSize(const InputWorkspace* inputWorkspace)
{
    return inputWorkspace != nullptr ? sizeof(AlbedoBuffer) : 0;
}

// Starts with a white constant colour and no texels; the texels come with
// InitialiseAlbedoBufferFromTexture. The workspace pointer is only borrowed.
AlbedoBuffer* CreateAlbedoBuffer(void* memory, const InputWorkspace* inputWorkspace)
{
    if (memory == nullptr || inputWorkspace == nullptr)
        return nullptr;
    return new (memory) AlbedoBuffer{inputWorkspace, {1.0f, 1.0f, 1.0f, 1.0f}, 0, 0, nullptr};
}

size_t CalcEmissiveBufferSize(const InputWorkspace* inputWorkspace)
{
    return inputWorkspace != nullptr ? sizeof(EmissiveBuffer) : 0;
}

// Same shape as the albedo buffer, but starts black, meaning no emission.
EmissiveBuffer* CreateEmissiveBuffer(void* memory, const InputWorkspace* inputWorkspace)
{
    if (memory == nullptr || inputWorkspace == nullptr)
        return nullptr;
    return new (memory) EmissiveBuffer{inputWorkspace, {0.0f, 0.0f, 0.0f, 0.0f}, 0, 0, nullptr};
}

// Frees the texels only; the buffer's own memory stays with the caller. With the size back at 0
// and the pointer null, the buffer can be destroyed again or filled anew.
void DestroyAlbedoBuffer(AlbedoBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    Geo::GeoFree(buffer->texels, "albedo texels");
    buffer->texels = nullptr;
    buffer->width = 0;
    buffer->height = 0;
}

void DestroyEmissiveBuffer(EmissiveBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    Geo::GeoFree(buffer->texels, "emissive texels");
    buffer->texels = nullptr;
    buffer->width = 0;
    buffer->height = 0;
}

namespace
{
// The workspace has to belong to the same material data. The stride is compared in 64 bits so that
// a large width cannot overflow: 100 texels of 8 bytes need a stride of at least 800.
bool UsableTexture(const DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* materialData,
    const InputTextureParams& texture, int32_t texelsPerSample, int32_t texelBytes)
{
    return workspace != nullptr && materialData != nullptr && workspace->materialData == materialData && texture.texels != nullptr
        && texture.width > 0 && texture.height > 0 && texelsPerSample == 1 && int64_t(texture.stride) >= int64_t(texture.width) * texelBytes;
}

// The texel storage of a buffer of that size, kept when the size stays.
template<class Texel>
bool ResizeTexels(Texel*& texels, int32_t& width, int32_t& height, int32_t newWidth, int32_t newHeight, size_t perTexel, const char* what)
{
    // Kept storage still holds the old texels, so callers must overwrite all of them.
    if (texels != nullptr && width == newWidth && height == newHeight)
        return true;
    // The old texels go before the new ones are allocated, so they are lost if the allocation
    // fails. The size is then set to 0 x 0 to agree with the null pointer.
    Geo::GeoFree(texels, what);
    texels = static_cast<Texel*>(Geo::GeoAlloc(size_t(newWidth) * size_t(newHeight) * perTexel, 16, __FILE__, __LINE__, what));
    width = texels != nullptr ? newWidth : 0;
    height = texels != nullptr ? newHeight : 0;
    return texels != nullptr;
}

// A material matches only when both halves of its GUID do. Returns the slot index, or -1.
int32_t FindDynamicMaterial(const DynamicMaterialWorkspace& workspace, const uint64_t guid[2])
{
    for (int32_t i = 0; i < workspace.dynamicCount; ++i)
        if (workspace.dynamic[i].guid[0] == guid[0] && workspace.dynamic[i].guid[1] == guid[1])
            return i;
    return -1;
}
} // namespace

bool InitialiseAlbedoBufferFromTexture(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* materialData,
    const InputTextureParams& texture, int32_t texelsPerSample, AlbedoBuffer* albedo)
{
    if (albedo == nullptr || !UsableTexture(workspace, materialData, texture, texelsPerSample, 4))
        return false;
    if (!ResizeTexels(albedo->texels, albedo->width, albedo->height, texture.width, texture.height, 4, "albedo texels"))
        return false;
    const uint8_t* source = static_cast<const uint8_t*>(texture.texels);
    // Copied row by row because the source rows may carry padding, while the buffer stores them
    // tightly packed at width x 4 bytes.
    for (int32_t y = 0; y < texture.height; ++y)
        memcpy(albedo->texels + size_t(y) * size_t(texture.width) * 4, source + size_t(y) * size_t(texture.stride), size_t(texture.width) * 4);
    workspace->texelCount = texture.width * texture.height;
    return true;
}

// Converts half floats to floats and adds the dynamic emission to every texel. A dynamic colour
// has to be set before this call to be part of the result.
bool InitialiseEmissiveBufferFromTexture(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* materialData,
    const InputTextureParams& texture, int32_t texelsPerSample, EmissiveBuffer* emissive)
{
    if (emissive == nullptr || !UsableTexture(workspace, materialData, texture, texelsPerSample, 8))
        return false;
    if (!ResizeTexels(emissive->texels, emissive->width, emissive->height, texture.width, texture.height, 4 * sizeof(float), "emissive texels"))
        return false;
    // The dynamic colours are summed once per channel up front, as the same sum goes onto each
    // texel. With no dynamic materials it is zero and leaves the texture's values as they are.
    float dynamic[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < workspace->dynamicCount; ++i)
        for (int c = 0; c < 4; ++c)
            dynamic[c] += workspace->dynamic[i].colour[c];
    const uint8_t* source = static_cast<const uint8_t*>(texture.texels);
    for (int32_t y = 0; y < texture.height; ++y)
    {
        const uint16_t* row = reinterpret_cast<const uint16_t*>(source + size_t(y) * size_t(texture.stride));
        float* out = emissive->texels + size_t(y) * size_t(texture.width) * 4;
        // x counts channel values, not texels, so x % 4 is the channel: x = 6 is the blue value of
        // texel 1.
        for (int32_t x = 0; x < 4 * texture.width; ++x)
            out[x] = Geo::HalfToFloat(row[x]) + dynamic[x % 4];
    }
    return true;
}

bool UpdateAlbedoBuffer(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* materialData, AlbedoBuffer* albedo)
{
    return workspace != nullptr && materialData != nullptr && albedo != nullptr;
}

bool UpdateEmissiveBuffer(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* materialData, EmissiveBuffer* emissive)
{
    return workspace != nullptr && materialData != nullptr && emissive != nullptr;
}

size_t CalcMaterialGuidsLookupWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData* materialData)
{
    return materialData != nullptr ? 16 : 0;
}

// Registering a material twice succeeds and keeps the colour it already has. A new one takes the
// next slot and starts black; once all 16 slots are in use, further materials are refused.
bool InitialiseMaterialEmissiveAsDynamic(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* materialData,
    const uint64_t materialGuid[2], void* scratch)
{
    if (workspace == nullptr || materialData == nullptr || scratch == nullptr || workspace->materialData != materialData)
        return false;
    if (FindDynamicMaterial(*workspace, materialGuid) >= 0)
        return true;
    if (workspace->dynamicCount >= DynamicMaterialWorkspace::kMaxDynamicMaterials)
        return false;
    DynamicMaterialWorkspace::DynamicEmissive& entry = workspace->dynamic[workspace->dynamicCount++];
    entry.guid[0] = materialGuid[0];
    entry.guid[1] = materialGuid[1];
    memset(entry.colour, 0, sizeof(entry.colour));
    return true;
}

// Works only after InitialiseMaterialEmissiveAsDynamic has registered the material. The colour
// replaces the earlier one and is not added to it.
bool SetMaterialEmissiveColour(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* materialData,
    const uint64_t materialGuid[2], const float colour[4], void* scratch)
{
    if (workspace == nullptr || materialData == nullptr || scratch == nullptr || workspace->materialData != materialData)
        return false;
    const int32_t index = FindDynamicMaterial(*workspace, materialGuid);
    if (index < 0)
        return false;
    memcpy(workspace->dynamic[index].colour, colour, sizeof(workspace->dynamic[index].colour));
    return true;
}
} // namespace Enlighten

namespace Geo
{
// The constructor is private and the object lives in kit memory, so this is the only way to make
// one. Returns null when the allocation fails.
GeoRGBXTexture* GeoRGBXTexture::Create()
{
    void* memory = GeoAlloc(sizeof(GeoRGBXTexture), 8, __FILE__, __LINE__, "GeoRGBXTexture");
    return memory != nullptr ? new (memory) GeoRGBXTexture() : nullptr;
}

// The destructor frees the texels, then the object's own memory goes back to the kit. It replaces
// `delete`, which must not be used on this memory, and the pointer is dead afterwards.
void GeoRGBXTexture::Release()
{
    this->~GeoRGBXTexture();
    GeoFree(this, "GeoRGBXTexture this");
}

GeoRGBXTexture::~GeoRGBXTexture()
{
    Clear();
}

void GeoRGBXTexture::Clear()
{
    GeoFree(m_Data, "GeoRGBXTexture data");
    m_Data = nullptr;
    m_Width = 0;
    m_Height = 0;
}

// The old image is dropped first, even when the new size is refused. The limit is 2^28 texels, so
// 16384 x 16384 is just allowed. A size such as 0 x 5 succeeds and is kept, with null data.
bool GeoRGBXTexture::Resize(int32_t width, int32_t height)
{
    Clear();
    if (width < 0 || height < 0 || int64_t(width) * height > (int64_t(1) << 28))
        return false;
    if (int64_t(width) * height > 0)
    {
        m_Data = static_cast<uint8_t*>(GeoAlloc(size_t(width) * size_t(height) * 4, 16, __FILE__, __LINE__, "GeoRGBXTexture data"));
        if (m_Data == nullptr)
            return false;
        memset(m_Data, 0, size_t(width) * size_t(height) * 4);
    }
    // Stored only once the memory is there, so a failed call leaves the size at 0 x 0.
    m_Width = width;
    m_Height = height;
    return true;
}

bool GeoRGBXTexture::Load(IGeoInputStream& stream, int32_t section)
{
    if (section != -1)
        return false;
    int32_t size[2] = {0, 0};
    // The order of the tests matters: signs are checked before the unsigned product, which even
    // for the two largest int32 values times 4 fits in 64 bits, and the stream must hold that many
    // bytes before Resize allocates them.
    if (stream.Read(size, 4, 2) != 2 || size[0] < 0 || size[1] < 0
        || !StreamHoldsBytes(stream, uint64_t(size[0]) * uint64_t(size[1]) * 4) || !Resize(size[0], size[1]))
    {
        // A failure before Resize would otherwise leave the previous image in place.
        Clear();
        return false;
    }
    const size_t bytes = size_t(m_Width) * size_t(m_Height) * 4;
    if (bytes != 0 && stream.Read(m_Data, 1, bytes) != bytes)
    {
        Clear();
        return false;
    }
    return stream.IsOk();
}

// Writes the layout Load reads back; an image without texels is just its 8 bytes of size.
bool GeoRGBXTexture::Save(IGeoInputStream& stream) const
{
    const int32_t size[2] = {m_Width, m_Height};
    const size_t bytes = size_t(m_Width) * size_t(m_Height) * 4;
    return stream.Write(size, 4, 2) == 2 && (bytes == 0 || stream.Write(m_Data, 1, bytes) == bytes);
}
} // namespace Geo
