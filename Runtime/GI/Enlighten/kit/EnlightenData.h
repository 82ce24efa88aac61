#pragma once

#include <cstddef>
#include <cstdint>

namespace Geo
{
class IGeoInputStream;
}

// The GI kit's precomputed records and their readers and writers.
//
// Versioned record files: magic kGIFileMagic, a version word, the record's fixed
// header (its first 16 bytes the system's or probe set's GUID), then its data blocks,
// each an 8-byte header {uint16 type, uint16 solver type, int32 length} and its bytes.
// Everything is little-endian. Readers return null on failure and leave nothing
// allocated; the caller owns and releases what they return (through the kit's
// allocator, each block's data then the record). All memory is kit memory.
namespace Enlighten
{
constexpr uint32_t kGIFileMagic = 0xAD105174u;

struct DataBlock
{
    void* m_DataStart = nullptr;
    int32_t m_Length = 0;
    uint16_t m_BlockType = 0;
    uint16_t m_SolverType = 0;
};

// What the kit keeps in the fixed header of a system core, after the GUID.
struct RadSystemCoreHeader
{
    uint64_t guid[2];
    int32_t outputWidth;
    int32_t outputHeight;
    float boundsCentre[3];
    int32_t reserved[3];
};
static_assert(sizeof(RadSystemCoreHeader) == 48, "a system core's fixed header is 48 bytes");

struct InputWorkspace
{
    static constexpr uint32_t kVersion = 17;
    static constexpr int kBlockCount = 4;
    uint8_t m_Header[16] = {};
    DataBlock m_Blocks[kBlockCount];
};

struct ClusterAlbedoWorkspaceMaterialData
{
    static constexpr uint32_t kVersion = 12;
    static constexpr int kBlockCount = 2;
    uint8_t m_Header[16] = {};
    DataBlock m_Blocks[kBlockCount];
};

struct RadSystemCore
{
    static constexpr uint32_t kVersion = 37;
    static constexpr int kBlockCount = 4;
    RadSystemCoreHeader m_Header = {};
    DataBlock m_Blocks[kBlockCount];
};

struct alignas(16) RadProbeSetCore
{
    static constexpr uint32_t kVersion = 40;
    static constexpr int kBlockCount = 5;
    // The GUID, then int32 probe count at offset 16; the rest is the kit's.
    uint8_t m_Header[192] = {};
    DataBlock m_Blocks[kBlockCount];
};

int32_t GetProbeCount(const RadProbeSetCore* core);

// The sample points of an input workspace: its first block of type 1 holds records of
// position (3 floats) and normal (3 floats).
struct InputWorkspacePoint
{
    float position[3];
    float normal[3];
};
struct InputWorkspaceDebugPoint
{
    float position[3];
    float normal[3];
    int32_t index;
};
// A point lit by the lighting a system's last solve used (RGB, alpha 1).
struct InputWorkspaceLitDebugPoint
{
    float colour[4];
};
// The lighting a system's last solve used, copied out of the update manager.
struct InputLightingBuffer
{
    float lighting[4];
};
// 0 for a null workspace or one without points.
int32_t GetNumberOfPointsInInputWorkspace(const InputWorkspace* workspace);
// False (logging "GetInputWorkspaceDebugPoint - requested index out of range") for an
// index outside the workspace's points.
bool GetInputWorkspaceDebugPoint(const InputWorkspace* workspace, InputWorkspaceDebugPoint* point, int32_t index);
bool GetInputWorkspaceLitDebugPoint(
    const InputWorkspace* workspace, InputWorkspaceLitDebugPoint* point, int32_t index, const InputLightingBuffer* lighting);

// The visibility blob: an int32 length then that many bytes. The reader returns the
// bytes (16-byte aligned), or null.
void* ReadGIVisibilityData(Geo::IGeoInputStream& stream);
InputWorkspace* ReadInputWorkspace(Geo::IGeoInputStream& stream);
ClusterAlbedoWorkspaceMaterialData* ReadClusterAlbedoWorkspaceMaterialData(Geo::IGeoInputStream& stream);
RadSystemCore* ReadRadSystemCore(Geo::IGeoInputStream& stream);
RadProbeSetCore* ReadRadProbeSetCore(Geo::IGeoInputStream& stream);

// Releases a record's blocks and the record; null is ignored.
void ReleaseInputWorkspace(InputWorkspace* record);
void ReleaseClusterAlbedoWorkspaceMaterialData(ClusterAlbedoWorkspaceMaterialData* record);
void ReleaseRadSystemCore(RadSystemCore* record);
void ReleaseRadProbeSetCore(RadProbeSetCore* record);

// Writers, for the project's GI writer. A block with a null pointer and a positive
// length is written as that many zero bytes. True when everything was written.
bool WriteVersionedRecord(Geo::IGeoInputStream& stream, uint32_t version, const void* header, size_t headerSize,
    const DataBlock* blocks, int blockCount);
bool WriteGIVisibilityData(Geo::IGeoInputStream& stream, const void* bytes, int32_t length);

// The system's output size shifted right by `lod` bits; false (both -1) for a null
// core or an empty output.
bool GetTextureSize(const RadSystemCore* core, int32_t lod, int32_t& width, int32_t& height);
bool GetOutputSize(const RadSystemCore* core, int32_t& width, int32_t& height);

// Working buffers the albedo and emissive updates fill. A Calc call gives the bytes a
// Create call needs (0 for a null record); Create places the object in that memory.
// The albedo and emissive buffers hold the system's texels once initialised from a
// texture (kit memory, freed by DestroyAlbedoBuffer and DestroyEmissiveBuffer before
// the caller frees the buffer's own memory).
struct DynamicMaterialWorkspace
{
    static constexpr int kMaxDynamicMaterials = 16;
    struct DynamicEmissive
    {
        uint64_t guid[2];
        float colour[4];
    };
    const ClusterAlbedoWorkspaceMaterialData* materialData;
    int32_t texelCount;
    // Materials whose emission is set at run time, and their colours (linear).
    int32_t dynamicCount;
    DynamicEmissive dynamic[kMaxDynamicMaterials];
};
struct AlbedoBuffer
{
    const InputWorkspace* inputWorkspace;
    float albedo[4];
    int32_t width;
    int32_t height;
    uint8_t* texels; // RGBA8, width x height, or null
};
struct EmissiveBuffer
{
    const InputWorkspace* inputWorkspace;
    float emissive[4];
    int32_t width;
    int32_t height;
    float* texels; // RGBA floats, width x height, or null
};
size_t CalcDynamicMaterialWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData* materialData);
DynamicMaterialWorkspace* CreateDynamicMaterialWorkspace(void* memory, const ClusterAlbedoWorkspaceMaterialData* materialData);
size_t CalcAlbedoBufferSize(const InputWorkspace* inputWorkspace);
AlbedoBuffer* CreateAlbedoBuffer(void* memory, const InputWorkspace* inputWorkspace);
size_t CalcEmissiveBufferSize(const InputWorkspace* inputWorkspace);
EmissiveBuffer* CreateEmissiveBuffer(void* memory, const InputWorkspace* inputWorkspace);
// Free the texels a buffer holds (null is ignored); the buffer is empty afterwards.
void DestroyAlbedoBuffer(AlbedoBuffer* buffer);
void DestroyEmissiveBuffer(EmissiveBuffer* buffer);

// A texture handed to the material calls: its texels, size and row stride in bytes.
struct InputTextureParams
{
    const void* texels;
    int32_t width;
    int32_t height;
    int32_t stride;
};

// The material calls. `texelsPerSample` is 1: one texture texel per system texel.
// Albedo textures are RGBA8, emissive ones RGBA half floats. The emissive buffer is
// the texture's emission plus the colour of every dynamic material of the workspace.
// False for null or mismatched arguments, or when the texels cannot be stored.
bool InitialiseAlbedoBufferFromTexture(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* materialData,
    const InputTextureParams& texture, int32_t texelsPerSample, AlbedoBuffer* albedo);
bool InitialiseEmissiveBufferFromTexture(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* materialData,
    const InputTextureParams& texture, int32_t texelsPerSample, EmissiveBuffer* emissive);
// Bring a buffer up to date with the workspace before it is handed to a system.
bool UpdateAlbedoBuffer(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* materialData, AlbedoBuffer* albedo);
bool UpdateEmissiveBuffer(
    DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* materialData, EmissiveBuffer* emissive);
// Scratch memory of the two material-GUID calls below.
size_t CalcMaterialGuidsLookupWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData* materialData);
// Marks a material's emission as set at run time (false when the workspace is full).
bool InitialiseMaterialEmissiveAsDynamic(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* materialData,
    const uint64_t materialGuid[2], void* scratch);
// Sets a dynamic material's emission (linear RGBA); false for a material not dynamic.
bool SetMaterialEmissiveColour(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* materialData,
    const uint64_t materialGuid[2], const float colour[4], void* scratch);
} // namespace Enlighten

namespace Geo
{
// An RGBX image of the kit: int32 width, int32 height, then width x height texels of
// 4 bytes. Made with Create, released with Release.
class GeoRGBXTexture
{
public:
    static GeoRGBXTexture* Create();
    void Release();

    // `section` -1 reads the whole texture. False on a short or malformed stream; the
    // texture then stays empty.
    bool Load(IGeoInputStream& stream, int32_t section);
    bool Save(IGeoInputStream& stream) const;
    bool Resize(int32_t width, int32_t height);

    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    uint8_t* GetData() { return m_Data; }
    const uint8_t* GetData() const { return m_Data; }

private:
    GeoRGBXTexture() = default;
    ~GeoRGBXTexture();
    void Clear();

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    uint8_t* m_Data = nullptr;
};
} // namespace Geo
