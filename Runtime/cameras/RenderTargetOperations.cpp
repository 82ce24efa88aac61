/*
 * Clears the active target, draws textured screen quads and binds render surfaces. A clear uses
 * the device's own clear where that is allowed and otherwise draws a quad with a built-in shader
 * pass, putting back the state it changes. Screen quads take two steps, writing vertices into a
 * dynamic buffer chunk and then drawing that chunk, and the second step relies on the vertex
 * layout fixed by the first. Binding surfaces also consumes the load and store actions waiting on
 * them.
 */
#include "Runtime/cameras/RenderTargetOperations.h"

#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"

#include <algorithm>

namespace
{
constexpr int kTargetOpsQuadTopology = 2;
// One pass for each value of the three clear bits, 0 to 7.
constexpr uint32_t kTargetOpsClearPasses = 8;
// Bits 0 and 3 (value 9) match the two layout slots that DrawScreenQuadChunk fills.
constexpr uint32_t kTargetOpsQuadChannels = (1u << 0) | (1u << 3);

struct ScreenQuadVertex
{
    float x, y, z, u, v;
};
// The channel offsets in DrawScreenQuadChunk count on five packed floats with no padding.
static_assert(sizeof(ScreenQuadVertex) == 20, "a screen quad vertex is 20 bytes");
} // namespace

void ClearCurrentTarget(uint32_t flags, const ColorRGBAf& color, uint32_t stencil, ShaderPassContext& globals, float depth)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Forced quad clears win even when the device could clear correctly by itself.
    if ((caps.clearHonoursViewport || device->IsViewportFullTarget()) && !caps.forceQuadClears)
    {
        device->Clear(flags, color, depth, int32_t(stencil));
        return;
    }
    ClearWithQuad(flags, color, stencil, globals, depth);
}

void ClearWithQuad(uint32_t flags, const ColorRGBAf& color, uint32_t, ShaderPassContext& globals, float)
{
    Shader* shader = Shader::GetClearShader();
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    const RuntimeSubShader* subShader = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
    // The exact pass count is what lets passIndex be used below without a range check.
    if (subShader == nullptr || subShader->passes.size() != kTargetOpsClearPasses)
        return;
    GfxDevice& device = *GetGfxDevice();
    // Colour with stencil is 1 | 4 = 5 and picks pass 5; higher bits are ignored.
    const uint32_t passIndex = flags & 7u;
    GfxDeviceMatricesSaver saved;
    device.SetUnitOrthoProjection(-1.0f, 100.0f);
    // The context belongs to the caller, so its stencil setting is forced on just for this pass
    // and put back at the end.
    const bool applyStencil = globals.applyStencil;
    globals.applyStencil = true;
    const int32_t channels = subShader->passes[passIndex]->ApplyPass(0, *runtime->defaultProperties, globals, shader, int(passIndex), nullptr,
        nullptr, nullptr);
    const bool wireframe = device.GetWireframe();
    // In wireframe the quad would leave its inside uncleared, so it is drawn filled and the mode
    // is restored afterwards.
    device.SetWireframe(false);
    // With -1 nothing is drawn, but control still reaches the restoring lines below.
    if (channels != -1)
    {
        device.ImmediateBegin(kTargetOpsQuadTopology, channels);
        device.ImmediateColor(color.r, color.g, color.b, color.a);
        device.ImmediateVertex(0.0f, 0.0f, -100.0f);
        device.ImmediateVertex(0.0f, 1.0f, -100.0f);
        device.ImmediateVertex(1.0f, 1.0f, -100.0f);
        device.ImmediateVertex(1.0f, 0.0f, -100.0f);
        device.ImmediateEnd();
    }
    device.SetWireframe(wireframe);
    globals.applyStencil = applyStencil;
}

bool WriteScreenQuad(GfxDevice& device, bool flipVertically, const float rect[4], ChunkHandle& chunk)
{
    DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
    if (buffer == nullptr || !buffer->GetChunk(sizeof(ScreenQuadVertex), 4, 0, kTargetOpsQuadTopology, chunk))
        return false;
    const float x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    // Flipping exchanges only the texture rows, never the corner positions. For a rectangle with y
    // 0.25 and h 0.5, the bottom corners get v 0.25 and the top ones 0.75; flipped, they get 0.75
    // and 0.25.
    const float top = flipVertically ? y : y + h;
    const float bottom = flipVertically ? y + h : y;
    ScreenQuadVertex* quad = static_cast<ScreenQuadVertex*>(chunk.vertexData);
    quad[0] = ScreenQuadVertex{0.0f, 0.0f, 0.1f, x, bottom};
    quad[1] = ScreenQuadVertex{0.0f, 1.0f, 0.1f, x, top};
    quad[2] = ScreenQuadVertex{1.0f, 1.0f, 0.1f, x + w, top};
    quad[3] = ScreenQuadVertex{1.0f, 0.0f, 0.1f, x + w, bottom};
    // Released with the four vertices written and no indices; the handle is still what the draw
    // step needs.
    buffer->ReleaseChunk(chunk, 4, 0);
    return true;
}

void DrawScreenQuadChunk(GfxDevice& device, uint32_t channels, const ChunkHandle& chunk)
{
    DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
    if (buffer == nullptr)
        return;
    VertexChannelLayout layout = {};
    layout.channels[0] = ChannelInfo{0, 0, 0, 3};
    // The texture coordinate starts at byte 12, after the three position floats.
    layout.channels[3] = ChannelInfo{0, 12, 0, 2};
    buffer->DrawChunk(chunk, channels, kTargetOpsQuadChannels, device.GetVertexDeclaration(layout), nullptr, 0);
}

void DrawScreenQuad(GfxDevice& device, uint32_t channels, bool flipVertically, const float rect[4])
{
    ChunkHandle chunk;
    // The chunk is drawn only after a successful write, since otherwise the handle refers to no
    // quad.
    if (WriteScreenQuad(device, flipVertically, rect, chunk))
        DrawScreenQuadChunk(device, channels, chunk);
}

void SetRenderTargetsFromSurfaces(GfxDevice& device, int32_t colorCount, RenderSurfaceBase* const* colors, RenderSurfaceBase* depth,
    int32_t mipLevel, int32_t cubeFace, int32_t depthSlice, uint32_t flags)
{
    RenderTargetSetup setup;
    // A negative count binds no colours, and surfaces beyond the supported maximum are ignored.
    const int32_t count = std::clamp(colorCount, 0, kMaxSupportedRenderTargets);
    for (int32_t i = 0; i < count; ++i)
    {
        RenderSurfaceBase* surface = colors[i];
        setup.color[i] = surface;
        // An empty slot keeps its place and still counts, so later surfaces do not move down.
        if (surface == nullptr)
            continue;
        setup.colorLoadAction[i] = surface->loadAction;
        setup.colorStoreAction[i] = surface->storeAction;
        // Reset only after the copy. If the same surface fills two slots, the first gets its
        // actions and the second gets 0.
        surface->loadAction = 0;
        surface->storeAction = 0;
    }
    if (depth != nullptr)
    {
        setup.depth = depth;
        setup.depthLoadAction = depth->loadAction;
        setup.depthStoreAction = depth->storeAction;
        depth->loadAction = 0;
        depth->storeAction = 0;
    }
    setup.colorCount = uint32_t(count);
    setup.mipLevel = mipLevel;
    setup.cubeFace = cubeFace;
    setup.depthSlice = depthSlice;
    setup.flags = flags;
    device.SetRenderTargets(setup);
}
