/*
 * Releases a system's loaded blobs and makes its five working buffers on demand. A getter that
 * finds its buffer missing calls AllocateBuffers, which drops what is left and builds the whole
 * set from the system core, material data and input workspace. ReleaseBuffers drops only that set,
 * so the next getter can rebuild it. ReleaseAll drops the blobs too, after which the getters
 * return null until new blobs are set.
 */
#include "Runtime/GI/Enlighten/RadiosityData.h"

#include "Runtime/GI/Enlighten/ProbeSetPositions.h"
#include "Runtime/GI/Enlighten/TexelMap.h"
#include "Runtime/GI/Enlighten/kit/EnlightenData.h"
#include "Runtime/GI/Enlighten/kit/GeoMemory.h"

#include <cstring>

namespace
{
// Null stands for a size of 0 as well as for a failed allocation, and AllocateBuffers counts both
// as failure.
void* AllocateZeroed(size_t size, const char* description)
{
    if (size == 0)
        return nullptr;
    void* memory = Geo::GeoAlloc(size, 16, __FILE__, __LINE__, description);
    if (memory != nullptr)
        memset(memory, 0, size);
    return memory;
}
} // namespace

void RadiosityData::ReleaseAll()
{
    Enlighten::ReleaseInputWorkspace(m_InputWorkspace);
    m_InputWorkspace = nullptr;
    Geo::GeoFree(m_VisibilityData, "visibilityData");
    m_VisibilityData = nullptr;
    Enlighten::ReleaseRadSystemCore(m_RadSystemCore);
    m_RadSystemCore = nullptr;
    Enlighten::ReleaseClusterAlbedoWorkspaceMaterialData(m_MaterialData);
    m_MaterialData = nullptr;
    if (m_RGBXTexture != nullptr)
        m_RGBXTexture->Release();
    m_RGBXTexture = nullptr;
    ReleaseTexelMap(m_TexelMap);
    m_TexelMap = nullptr;
    ReleaseBuffers();
}

bool RadiosityData::GetAlbedoTextureSize(int32_t& width, int32_t& height) const
{
    if (m_RadSystemCore == nullptr)
        return false;
    return Enlighten::GetTextureSize(m_RadSystemCore, 1, width, height);
}

// Succeeds only with all five buffers. On failure, those that were made stay in their fields until
// ReleaseBuffers or the next attempt.
bool RadiosityData::AllocateBuffers()
{
    if (m_RadSystemCore == nullptr || m_MaterialData == nullptr || m_InputWorkspace == nullptr)
        return false;
    // Buffers left from an earlier, partly failed attempt are dropped first, so that
    // nothing leaks when the five are made again.
    ReleaseBuffers();

    void* workspace = Geo::GeoAlloc(Enlighten::CalcDynamicMaterialWorkspaceSize(m_MaterialData), 16, __FILE__, __LINE__,
        "dynamicMaterialWorkspaceSize 16");
    m_DynamicMaterialWorkspace = Enlighten::CreateDynamicMaterialWorkspace(workspace, m_MaterialData);
    // The field is null here, so ReleaseBuffers could not reach the raw memory later; it has to be
    // freed now.
    if (m_DynamicMaterialWorkspace == nullptr)
        Geo::GeoFree(workspace, "dynamicMaterialWorkspace");

    void* albedo = Geo::GeoAlloc(Enlighten::CalcAlbedoBufferSize(m_InputWorkspace), 16, __FILE__, __LINE__, "albedoBuffersSize 16");
    m_AlbedoBuffer = Enlighten::CreateAlbedoBuffer(albedo, m_InputWorkspace);
    if (m_AlbedoBuffer == nullptr)
        Geo::GeoFree(albedo, "albedoBuffer");

    void* emissive = Geo::GeoAlloc(Enlighten::CalcEmissiveBufferSize(m_InputWorkspace), 16, __FILE__, __LINE__,
        "emissiveBuffersSize 16");
    m_EmissiveBuffer = Enlighten::CreateEmissiveBuffer(emissive, m_InputWorkspace);
    if (m_EmissiveBuffer == nullptr)
        Geo::GeoFree(emissive, "emissiveBuffer");

    // If the size query leaves these at -1, the texel count is 0 and no texture memory is
    // allocated.
    int32_t width = -1;
    int32_t height = -1;
    Enlighten::GetTextureSize(m_RadSystemCore, 1, width, height);
    // Widening before the multiplication keeps the product from overflowing int32_t. A 64 x 32
    // texture has 2048 texels: 8192 albedo bytes and 16384 emissive bytes.
    const size_t texels = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
    m_AlbedoTextureData = static_cast<uint8_t*>(AllocateZeroed(texels * 4, "width * height * sizeA 16"));
    m_EmissiveTextureData = static_cast<uint8_t*>(AllocateZeroed(texels * 8, "width * height * sizeE 16"));

    return m_DynamicMaterialWorkspace != nullptr && m_AlbedoBuffer != nullptr && m_EmissiveBuffer != nullptr
        && m_AlbedoTextureData != nullptr && m_EmissiveTextureData != nullptr;
}

void RadiosityData::ReleaseBuffers()
{
    Geo::GeoFree(m_DynamicMaterialWorkspace, "dynamicMaterialWorkspace");
    m_DynamicMaterialWorkspace = nullptr;
    // The buffer is destroyed before its memory is freed. The free takes the object's own pointer,
    // which relies on CreateAlbedoBuffer placing the object at the start of the block.
    Enlighten::DestroyAlbedoBuffer(m_AlbedoBuffer);
    Geo::GeoFree(m_AlbedoBuffer, "albedoBuffer");
    m_AlbedoBuffer = nullptr;
    Enlighten::DestroyEmissiveBuffer(m_EmissiveBuffer);
    Geo::GeoFree(m_EmissiveBuffer, "emissiveBuffer");
    m_EmissiveBuffer = nullptr;
    Geo::GeoFree(m_AlbedoTextureData, "albedoTextureData");
    m_AlbedoTextureData = nullptr;
    Geo::GeoFree(m_EmissiveTextureData, "emissiveTextureData");
    m_EmissiveTextureData = nullptr;
}

// When its buffer is missing this remakes all five, so pointers taken earlier from the other
// getters must then be fetched again.
uint8_t* RadiosityData::GetAlbedoTextureData()
{
    if (m_AlbedoTextureData == nullptr && !AllocateBuffers())
        return nullptr;
    return m_AlbedoTextureData;
}

uint8_t* RadiosityData::GetEmissiveTextureData()
{
    if (m_EmissiveTextureData == nullptr && !AllocateBuffers())
        return nullptr;
    return m_EmissiveTextureData;
}

Enlighten::AlbedoBuffer* RadiosityData::GetAlbedoBuffer()
{
    if (m_AlbedoBuffer == nullptr && !AllocateBuffers())
        return nullptr;
    return m_AlbedoBuffer;
}

Enlighten::EmissiveBuffer* RadiosityData::GetEmissiveBuffer()
{
    if (m_EmissiveBuffer == nullptr && !AllocateBuffers())
        return nullptr;
    return m_EmissiveBuffer;
}

Enlighten::DynamicMaterialWorkspace* RadiosityData::GetDynamicMaterialWorkspace()
{
    if (m_DynamicMaterialWorkspace == nullptr && !AllocateBuffers())
        return nullptr;
    return m_DynamicMaterialWorkspace;
}

void EnlightenProbeSetData::ReleaseAll()
{
    Enlighten::ReleaseRadProbeSetCore(m_RadProbeSetCore);
    m_RadProbeSetCore = nullptr;
    // Destroy accepts null, so no test is needed.
    ProbeSetPositions::Destroy(m_Positions);
    m_Positions = nullptr;
}
