/*
 * Warms shader variants by drawing one degenerate triangle with each of them, either for the
 * variants listed in a collection or for the compiled variants of the loaded shaders. Both entry
 * points hand a callback to a shared frame helper, which prepares a single vertex chunk and passes
 * it in. The callback walks sub-shaders and passes, puts a variant's keywords into its own copy of
 * the default pass context and calls the single-pass routine. That routine applies the pass first,
 * because the apply yields the channel mask and stage programs that the draw depends on.
 */
#include "Runtime/cameras/ShaderWarmup.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/instancing/InstancingCapabilities.h"
#include "Runtime/shaders/InstancingProps.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/utilities/TimeSinceStartup.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderProgram.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/shaders/ShaderVariantCollection.h"
#include "Runtime/shaders/SubProgram.h"
#include "Runtime/threads/Log.h"

#include <cstring>
#include <set>

namespace shaderwarmup
{
constexpr uint32_t kWarmupVertexCount = 3;

// Opens a frame when none is open, makes the three zero vertices once and runs the
// warming step between saved matrices under a unit orthographic projection. False
// when a device in an invalid state cancelled the warming; the null device and a
// device without a chunk warm nothing and answer true.
template<typename WarmStep>
bool RunWarmupFrame(WarmStep&& warm)
{
    GfxDevice* device = GetGfxDevice();
    // Having no device at all also answers false, so a collection that asked for warming is left
    // marked as not warm.
    if (device == nullptr)
        return false;
    // Remembers whether the frame was opened here; a frame the caller already had open is left
    // open.
    bool endFrame = false;
    if (!device->IsInsideFrame())
    {
        device->BeginFrame();
        // The state is checked after BeginFrame, so this exit has to close the frame it has just
        // opened.
        if (!device->IsValidState())
        {
            device->EndFrame();
            return false;
        }
        endFrame = true;
    }
    if (device->GetRenderer() != kGfxRendererNull)
    {
        DynamicVertexBuffer* buffer = device->GetDynamicVertexBuffer();
        ChunkHandle chunk;
        if (buffer != nullptr && buffer->GetChunk(kWarmupVertexStride, kWarmupVertexCount, 0, kPrimitiveTriangles, chunk))
        {
            memset(chunk.vertexData, 0, kWarmupVertexStride * kWarmupVertexCount);
            // Ends the writing with 3 vertices and 0 indices used. The handle is then drawn from
            // repeatedly, so the 180 zeroed bytes are written once per frame helper call, not once
            // per variant.
            buffer->ReleaseChunk(chunk, kWarmupVertexCount, 0);
            // Lives until the end of this block, so the saved matrices are back before EndFrame
            // runs below.
            GfxDeviceMatricesSaver matrices;
            device->SetUnitOrthoProjection(-1.0f, 100.0f);
            warm(*buffer, chunk);
        }
    }
    if (endFrame)
        device->EndFrame();
    return true;
}

// The channels' shared format from the cache, asked for each time: it is the format a
// static record of these channels would hold, so the warm-up keeps none.
VertexDeclaration* WarmupVertexDeclaration(uint32_t channels)
{
    VertexFormatCache* cache = GetVertexFormatCache();
    // The format is looked up with the full mask 159 (bits 0 to 4 and 7), which describes what the
    // chunk stores, while the declaration below is requested for the channels the applied pass
    // reported.
    VertexFormat* format = cache != nullptr ? cache->GetVertexFormatForChannels(kWarmupVertexChannels) : nullptr;
    return format != nullptr ? format->GetVertexDeclaration(channels, nullptr, 0) : nullptr;
}

// The stage program with more compiled variants, the fragment one on a tie.
ShaderProgram* WarmupProgramOf(const RuntimePass& pass)
{
    ShaderProgram* vertex = pass.state.programs[1];
    ShaderProgram* fragment = pass.state.programs[2];
    // With one stage missing the other is taken, and with both missing the result is null, which
    // callers must handle.
    if (vertex == nullptr || fragment == nullptr)
        return vertex != nullptr ? vertex : fragment;
    return vertex->GetVariantCount() > fragment->GetVariantCount() ? vertex : fragment;
}
}

using namespace shaderwarmup;

bool WarmupShaderPass(Shader* shader, RuntimePass* pass, ShaderPassContext& context, DynamicVertexBuffer& buffer, const ChunkHandle& chunk)
{
    RuntimeShader* runtime = shader->GetRuntimeShader();
    // Declared before the reference below because that reference may bind to it; it has to live as
    // long as the apply uses the defaults.
    const ShaderPropertySheet emptySheet(kMemTempAlloc);
    const ShaderPropertySheet& defaults =
        runtime != nullptr && runtime->defaultProperties != nullptr ? *runtime->defaultProperties : emptySheet;
    SubProgram* programs[6] = {};
    // Returns the channel mask for the draw, or -1 when the pass cannot be applied. It also fills
    // the programs array, from which the instancing layout is built further down.
    const int32_t channels = pass->ApplyPass(0, defaults, context, shader, 0, nullptr, programs, nullptr);
    if (channels == -1)
        return false;
    GfxDevice& device = *GetGfxDevice();
    VertexDeclaration* declaration = WarmupVertexDeclaration(uint32_t(channels));
    // Devices that size instanced draws in buckets of 32 instances are warmed once per
    // bucket; every other device draws an instanced variant once, like any other.
    if (context.keywords.IsEnabled(kKeywordInstancingOn) && pass->hasInstancingVariant && UsesInstanceCountBuckets())
    {
        InstancingProps layout;
        layout.FillFromPass(programs);
        // Any pass with per-instance data is warmed per bucket. Only a resizable layout
        // takes a default instance first: a fixed-size one keeps its declared buffers.
        if (!layout.GetBufferKeys().empty() && layout.IsInstanceable())
        {
            layout.PrepareDefaultInstance();
            const uint32_t limit = layout.GetMaxInstances();
            // Counts step up by bucket and the last one is clamped to the limit: with buckets of
            // 32 and a limit of 100 the draws use 32, 64, 96 and 100 instances, and a limit of 64
            // gives just 32 and 64. The 64-bit arithmetic keeps limit plus bucket from wrapping
            // near the top of the 32-bit range.
            for (uint64_t count = kInstanceCountBucket; count < uint64_t(limit) + kInstanceCountBucket; count += kInstanceCountBucket)
            {
                device.SetConstantBuffers(nullptr, nullptr, 0, int(count < limit ? count : limit));
                buffer.DrawChunk(chunk, uint32_t(channels), kWarmupVertexChannels, declaration, nullptr, 0);
            }
        }
        // Puts the instance count back to 0, so the last bucket's count does not carry over into
        // later draws.
        device.SetConstantBuffers(nullptr, nullptr, 0, 0);
        return true;
    }
    buffer.DrawChunk(chunk, uint32_t(channels), kWarmupVertexChannels, declaration, nullptr, 0);
    return true;
}

void ShaderVariantCollection::WarmUp()
{
    if (m_WarmedUp)
        return;
    // Set before the work and cleared again at the end if the frame helper reports false, so a
    // later call can retry.
    m_WarmedUp = true;
    if (m_Shaders.empty())
        return;
    const ShaderPassContext* global = GetDefaultPassContextPtr();
    if (global == nullptr)
        return;
    const bool ran = RunWarmupFrame([&](DynamicVertexBuffer& buffer, const ChunkHandle& chunk) {
        // A private copy, so the keyword changes below do not touch the default context.
        ShaderPassContext context(kMemTempAlloc);
        context.CopyFrom(*global);
        const int32_t maximumLOD = Shader::GetGlobalMaximumLOD();
        dynamic_array<RuntimePass*> passes(kMemTempAlloc);
        for (const auto& entry : m_Shaders)
        {
            Shader* shader = PPtr<Shader>(entry.first).Get();
            RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
            if (runtime == nullptr)
                continue;
            for (const VariantInfo& variant : entry.second.variants)
            {
                // The unsigned cast lets one comparison reject both ends of the range: -1 becomes
                // 4294967295.
                if (uint32_t(variant.passType) > kMaxPassType)
                    continue;
                // Empties the list for this variant while reusing the array; otherwise the
                // previous variant's passes would be drawn again.
                passes.resize_uninitialized(0);
                for (int32_t s = 0; s < runtime->GetSubShaderCount(); ++s)
                {
                    const RuntimeSubShader& subShader = runtime->GetSubShader(s);
                    // With a global maximum of 300, a sub-shader of LOD 400 contributes no passes.
                    if (subShader.lod > maximumLOD)
                        continue;
                    for (RuntimePass* pass : subShader.passes)
                        if (pass != nullptr && pass->state.passType == variant.passType)
                            passes.push_back(pass);
                }
                for (RuntimePass* pass : passes)
                {
                    if (pass->kind != RuntimePass::kNormal)
                        continue;
                    context.keywords = variant.keywords;
                    // The result is ignored: a pass that cannot be applied is skipped and the
                    // collection still counts as warm.
                    WarmupShaderPass(shader, pass, context, buffer, chunk);
                }
            }
        }
    });
    // A device in an invalid state drew nothing: the collection is not warm.
    if (!ran)
        m_WarmedUp = false;
}

void WarmupAllShaders()
{
    const ShaderPassContext* global = GetDefaultPassContextPtr();
    if (global == nullptr)
        return;
    RunWarmupFrame([&](DynamicVertexBuffer& buffer, const ChunkHandle& chunk) {
        const double start = GetTimeSinceStartup();
        dynamic_array<Object*> shaders(kMemTempAlloc);
        FindObjectsOfType(&Shader::s_TypeRecord, shaders, false);
        // Both sets span the whole run, so a pass or program shared between shaders is handled
        // only for the first shader that reaches it.
        std::set<const RuntimePass*> handledPasses;
        std::set<const ShaderProgram*> handledPrograms;
        int shaderCount = 0;
        int combinationCount = 0;
        for (Object* object : shaders)
        {
            Shader* shader = static_cast<Shader*>(object);
            RuntimeShader* runtime = shader->GetRuntimeShader();
            if (runtime == nullptr)
                continue;
            ShaderPassContext context(kMemTempAlloc);
            context.CopyFrom(*global);
            int combinations = 0;
            for (int32_t s = 0; s < runtime->GetSubShaderCount(); ++s)
            {
                for (RuntimePass* pass : runtime->GetSubShader(s).passes)
                {
                    // The insert comes last in the condition, so only normal passes are recorded,
                    // and a failed insert means the pass was already handled.
                    if (pass == nullptr || pass->kind != RuntimePass::kNormal || !handledPasses.insert(pass).second)
                        continue;
                    ShaderProgram* program = WarmupProgramOf(*pass);
                    if (program == nullptr)
                    {
                        // A pass without a vertex or fragment program has no variants to walk; it
                        // counts as one combination and nothing is drawn.
                        ++combinations;
                        continue;
                    }
                    // Two passes sharing a program of 12 variants cause 12 warm draws, made with
                    // the first pass, not 24.
                    if (!handledPrograms.insert(program).second)
                        continue;
                    for (size_t v = 0; v < program->GetVariantCount(); ++v)
                    {
                        // The keyword sets come from the chosen stage alone: with 4 vertex and 6
                        // fragment variants the pass is applied 6 times.
                        context.keywords = program->GetVariant(v)->GetKeywords();
                        // A variant drawn once per instance bucket still adds a single
                        // combination, and a failed apply adds none.
                        if (WarmupShaderPass(shader, pass, context, buffer, chunk))
                            ++combinations;
                    }
                }
            }
            ++shaderCount;
            combinationCount += combinations;
        }
        PrintToLog("Shader warmup: %i shaders %i combinations %.3fs\n", shaderCount, combinationCount, GetTimeSinceStartup() - start);
    });
}
