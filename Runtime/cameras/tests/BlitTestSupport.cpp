/*
 * Records draws on a null device and builds the engine state that blit tests need around it. A
 * property sheet is kept as the pending draw until the dynamic vertex buffer hands its chunk to
 * RecordDraw, which adds the vertices and the device state of that moment. A mono draw is stored
 * at once, while a stereo draw passes through the state block and comes back to the eye recorder.
 * The fixture installs the device before the objects that use it, and removes it after them.
 */
#include "Runtime/cameras/tests/BlitTestSupport.h"

#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/textures/Texture2D.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <cstring>

namespace
{
// Chunks in memory, drawn into the device's record.
class RecordingDynamicVertexBuffer : public DynamicVertexBuffer
{
public:
    explicit RecordingDynamicVertexBuffer(RecordingBlitDevice& device) : m_Device(device) {}
    // An id of -1 means no chunk. An unknown id yields null unless create is set. Map nodes do not
    // move, so a returned pointer stays valid while other chunks are added.
    ChunkInfo* GetChunkInfo(const ChunkHandle& handle, bool create) override
    {
        if (handle.id == -1)
            return nullptr;
        auto found = m_Chunks.find(handle.id);
        if (found == m_Chunks.end())
        {
            if (!create)
                return nullptr;
            found = m_Chunks.emplace(handle.id, Chunk()).first;
        }
        return &found->second.info;
    }

protected:
    // Zero-filled space owned by the chunk. Allocating again for the same handle may move the
    // bytes, so an earlier pointer must not be used afterwards.
    void* AllocateVertexSpace(uint32_t byteCount, ChunkHandle& handle) override
    {
        std::vector<uint8_t>& bytes = m_Chunks[handle.id].vertices;
        bytes.assign(byteCount, 0);
        return bytes.data();
    }
    void* AllocateIndexSpace(uint32_t byteCount, ChunkHandle& handle) override
    {
        std::vector<uint8_t>& bytes = m_Chunks[handle.id].indices;
        bytes.assign(byteCount, 0);
        return bytes.data();
    }
    // Hands over the whole chunk's vertices but just the first range, or null when there is none.
    void DrawChunkRanges(const ChunkHandle& handle, uint32_t shaderChannels, uint32_t, VertexDeclaration*, DrawBuffersRange* ranges, int count,
        uint32_t vertexStride, uint32_t) override
    {
        const Chunk& chunk = m_Chunks[handle.id];
        // For example, 4 vertices of 20 bytes make 20 floats.
        const uint32_t floats = chunk.info.vertexCount * vertexStride / 4;
        m_Device.RecordDraw(reinterpret_cast<const float*>(chunk.vertices.data()), floats, vertexStride, shaderChannels,
            count > 0 ? &ranges[0] : nullptr);
    }
    // Nothing to commit, since writers fill the chunk's own memory directly.
    void CommitChunk(const ChunkHandle&, uint32_t, uint32_t) override {}

private:
    struct Chunk
    {
        ChunkInfo info;
        std::vector<uint8_t> vertices;
        std::vector<uint8_t> indices;
    };
    RecordingBlitDevice& m_Device;
    std::map<int32_t, Chunk> m_Chunks;
};
} // namespace

DynamicVertexBuffer* RecordingBlitDevice::CreateDynamicVertexBuffer()
{
    return QUARN_NEW(RecordingDynamicVertexBuffer, kMemGfxDevice)(*this);
}

// Starts from an empty draw, so values of an earlier sheet cannot leak into this one. The pending
// values outlive a draw: a second draw without a new sheet records the same vectors and textures.
void RecordingBlitDevice::SetShaderProperties(const GfxPropertyValues& properties)
{
    m_Pending = Draw();
    // A section ends where the next type's section begins, so an empty one runs no iterations.
    for (int32_t i = properties.GetSectionBound(kShaderPropVector); i < properties.GetSectionBound(kShaderPropVector + 1); ++i)
    {
        std::array<float, 4> value;
        memcpy(value.data(), properties.GetValue(i), sizeof(value));
        m_Pending.vectors[FastPropertyName::GetNameOf(properties.GetName(i))] = value;
    }
    for (int32_t i = properties.GetSectionBound(kShaderPropTexture); i < properties.GetSectionBound(kShaderPropTexture + 1); ++i)
        m_Pending.textures[FastPropertyName::GetNameOf(properties.GetName(i))] = properties.GetTextureEntry(i).textureID;
}

RecordingBlitDevice::RecordingBlitDevice()
{
    m_StateBlock.SetClient(&m_EyeRecorder);
}

// Copies the vertices and reads target, face, viewport and clip matrix now, so later changes on
// the device do not alter a stored draw.
void RecordingBlitDevice::RecordDraw(const float* vertices, uint32_t floatCount, uint32_t stride, uint32_t shaderChannels,
    const DrawBuffersRange* firstRange)
{
    Draw draw = m_Pending;
    if (firstRange != nullptr)
    {
        // Indexed draws carry their start in baseVertex, others in firstVertex; a nonzero index
        // count tells them apart.
        draw.firstVertexByte = firstRange->indexCount != 0 ? firstRange->baseVertex : firstRange->firstVertex;
        draw.vertexCount = firstRange->vertexCount;
        draw.indexCount = firstRange->indexCount;
    }
    draw.vertices.assign(vertices, vertices + floatCount);
    draw.stride = stride;
    draw.shaderChannels = shaderChannels;
    draw.stereoMode = GetSinglePassStereo();
    draw.target = GetActiveRenderColorSurface(0);
    draw.cubeFace = GetActiveCubeFace();
    draw.viewport = m_Viewport;
    draw.guiClipMatrix = GetBuiltinParamValues().matrices[kBuiltinMatrixGUIClipTexture];
    if (draw.stereoMode == 0)
    {
        draws.push_back(draw);
        return;
    }
    // Points at a local, so it is set just for the duration of the state block call and cleared
    // before the local dies.
    m_EyeRecorder.drawing = &draw;
    m_StateBlock.DrawStereo(StereoDrawArguments());
    m_EyeRecorder.drawing = nullptr;
}

// Adds one entry per call, so a stereo draw yields as many records as the state block makes draws.
// Calls outside RecordDraw find no draw and are ignored.
void RecordingBlitDevice::EyeRecorder::Draw(const StereoDrawArguments&, uint8_t)
{
    if (drawing == nullptr)
        return;
    m_Device.draws.push_back(*drawing);
    m_Device.draws.back().eye = m_Device.GetDeviceStateBlock().GetCurrentEye();
    m_Device.draws.back().eyeViewport = eyeViewport;
}

void BlitTest::SetUp()
{
    GameObjectTest::SetUp();
    GraphicsCaps& caps = GetGraphicsCaps();
    // Reset first, so the values below start from defaults and not from what an earlier test left.
    caps.Reset();
    caps.npotSupport = 2;
    caps.npotRenderTextureSupport = 2;
    caps.maxTextureSize = 16384;
    caps.maxRenderTextureSize = 4096;
    for (bool& supported : caps.supportsTextureFormat)
        supported = true;
    for (bool& supported : caps.supportsRenderTextureFormat)
        supported = true;
    caps.hasRenderToCubemap = true;
    caps.has2DArrayTextures = true;
    caps.hasMipMappedRenderTextures = true;
    caps.hasMultisampledRenderTextures = true;
    // One bit per sample count: bits 1, 2 and 4 give 22, which allows 1, 2 and 4 samples.
    for (auto& table : caps.renderTextureSampleCounts)
        for (uint64_t& entry : table)
            entry = (1u << 1) | (1u << 2) | (1u << 4);
    for (uint64_t& entry : caps.depthSampleCounts)
        entry = (1u << 1) | (1u << 2) | (1u << 4);
    // Placed in labelled memory, which is why TearDown frees it with QuarnDelete and the same
    // label.
    device = new (MallocWithLabel(sizeof(RecordingBlitDevice), 16, kMemGfxDevice)) RecordingBlitDevice;
    SetGfxDevice(device);
    SetRealGfxDevice(device);
    CreateGlobalShaderPassContext();
    RenderTextureSurfaceMap::Create();
    GetScalableBufferManager().SetScaleFactorsForTests(1.0f, 1.0f);
    CreateRenderBufferManager();
    errorShader = MakeFixtureShader(FixtureShaderKind::Error);
    Shader::UseErrorShader(errorShader);
    mapper = static_cast<ScriptMapper*>(
        Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The mapper is registered before the shader is added, so lookups through the manager table
    // reach the one that holds the copy shader.
    GetManagerContext().SetManager(kManagerScriptMapper, mapper);
    blitShader = MakeFixtureShader(FixtureShaderKind::BlitCopy);
    mapper->AddShader(*blitShader);
}

void BlitTest::TearDown()
{
    // Unbinds the active target first, because it may be one of the kept objects deleted below.
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
    // The table forgets its materials; the copy material goes with its shader.
    DeleteObject(GetBlitMaterial(kBlitMaterialCopy));
    CleanupBlitMaterials();
    // Buffers go back while both the manager and the device still exist.
    GetRenderBufferManagerPtr()->ReleaseAll();
    DestroyRenderBufferManager();
    // Newest first, so a material goes before a shader or texture that was kept earlier.
    for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
        DeleteObject(*it);
    m_Objects.clear();
    // The slot is emptied before the mapper is deleted, so the table never holds a dangling
    // pointer; the error shader below is handled the same way.
    GetManagerContext().SetManager(kManagerScriptMapper, nullptr);
    DeleteObject(mapper);
    DeleteObject(blitShader);
    Shader::UseErrorShader(nullptr);
    DeleteObject(errorShader);
    GetScalableBufferManager().SetScaleFactorsForTests(1.0f, 1.0f);
    DestroyGlobalShaderPassContext();
    RenderTextureSurfaceMap::Destroy();
    // Both registrations are dropped before the device itself is destroyed.
    SetGfxDevice(nullptr);
    SetRealGfxDevice(nullptr);
    QuarnDelete(device, kMemGfxDevice);
    device = nullptr;
    // Keeps the permissive caps from reaching the next test.
    GetGraphicsCaps().Reset();
}

Texture2D* BlitTest::MakeTexture(int width, int height)
{
    // Kept before initialisation, so the texture is deleted with the fixture even if the
    // expectation below fails.
    Texture2D* texture = Keep(static_cast<Texture2D*>(
        Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
    EXPECT_TRUE(texture->InitTexture(width, height, 4));
    texture->UploadTexture(false);
    return texture;
}

// Sets just size and format; no surfaces are requested here.
RenderTexture* BlitTest::MakeTarget(int width, int height, int colorFormat)
{
    RenderTexture* texture = Keep(static_cast<RenderTexture*>(
        Object::Produce(&RenderTexture::s_TypeRecord, &RenderTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
    texture->SetWidth(width);
    texture->SetHeight(height);
    texture->SetColorFormat(colorFormat);
    return texture;
}

Material* BlitTest::MakeMaterial(Shader* shader)
{
    return Keep(Material::CreateMaterial(shader, 61));
}
