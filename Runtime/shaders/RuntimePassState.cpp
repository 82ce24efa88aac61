/*
 * Turns a pass's serialized render state into device state objects and binds them with the pass's
 * stage programs when it is drawn. State numbers are constants or named properties;
 * InitFromSerializedState stores them and creates the cache entry for key 0, and
 * AddStateCacheEntry adds entries for further keys, which Apply looks up by key. Apply first picks
 * a variant per stage through SelectSubPrograms, which drops variants the device refuses and falls
 * back to the error shader, then fills the parameter streams and sets the states. Programs are
 * reference counted, and the pass's spin lock guards its list of unsupported keyword sets. The
 * state cache has no lock, so adding entries must not overlap with Apply.
 */
#include "Runtime/shaders/RuntimePassState.h"

#include "Runtime/GfxDevice/GfxBackendDevice.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderGlobals.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderProgram.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/shaders/SubProgram.h"
#include "Runtime/threads/Log.h"

#include <xxhash.h>

#include <cstdint>
#include <cstring>

namespace
{
constexpr uint32_t kStateHashSeed = 0x8F37154Bu;

// The device prepares the stage values with fallback that this file asks for through
// the shader runtime's lookups; a file-scope installer here, as every program that
// applies passes links this file.
struct ShaderPropertyResolverInstaller
{
    ShaderPropertyResolverInstaller() { InstallShaderPropertyResolver(); }
} s_ShaderPropertyResolverInstaller;

// The value -1 marks a constant and has every bit set, so it would pass the mask test; it has to
// be excluded first.
bool IsBuiltinName(int32_t name)
{
    return name != -1 && (uint32_t(name) & kShaderPropBuiltinMask) != 0;
}

// The material's sheet comes first and the global one second in the lookup. A constant ignores
// both, so null sheets make no difference to it.
float Resolve(const StateValue& value, const ShaderPropertySheet* properties, const ShaderPropertySheet* global)
{
    if (value.name == -1)
        return value.value;
    return LookupStateFloat(properties, global, value.name);
}

// A resolved number as an integer, truncated toward zero. Numbers past the int range
// saturate and not-a-number counts as 0: a material property may hold any float, and
// the plain conversion is undefined for those.
int32_t TruncateStateNumber(float value)
{
    if (value != value)
        return 0;
    // INT32_MAX has no exact float, so the test is against 2^31, the next float above it. The
    // largest float below that, 2147483520, still converts normally.
    if (value >= 2147483648.0f)
        return INT32_MAX;
    // -2^31 is exactly representable and equals INT32_MIN, so including it in the saturated case
    // gives the same result as converting it.
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}

int32_t ResolveTruncated(const StateValue& value, const ShaderPropertySheet* properties, const ShaderPropertySheet* global)
{
    return TruncateStateNumber(Resolve(value, properties, global));
}

// Truncates first and clamps afterwards, both ends included. With the range 0 to 10, 10.9 gives
// 10, 12 gives 10, and -0.5 gives 0. The clamp is also what lets callers narrow the result to
// uint8_t without wrapping.
int32_t ResolveInt(const StateValue& value, const ShaderPropertySheet* properties, const ShaderPropertySheet* global, int32_t low, int32_t high)
{
    const int32_t v = ResolveTruncated(value, properties, global);
    return v < low ? low : (v > high ? high : v);
}

// A name index of -1 means the serialized number is a constant. Otherwise only the name is kept
// and the value becomes 0, because Resolve ignores the value of a named number.
StateValue FromSerialized(const SerializedShaderFloatValue& value)
{
    if (value.name.index == -1)
        return StateValue{value.val, -1};
    return StateValue{0.0f, value.name.index};
}

void FromSerialized(StencilOpValues& out, const SerializedStencilOp& op)
{
    out.comparison = FromSerialized(op.comp);
    out.pass = FromSerialized(op.pass);
    out.fail = FromSerialized(op.fail);
    out.zFail = FromSerialized(op.zFail);
}

// Null while there is no default pass context; callers hand that null on as the global sheet.
const ShaderPropertySheet* GlobalSheet()
{
    ShaderPassContext* context = GetDefaultPassContextPtr();
    return context != nullptr ? &context->properties : nullptr;
}

// The stage streams of every pass application on this thread: kept, so that the
// common path allocates nothing once it has grown.
thread_local dynamic_array<uint8_t> t_StageStreams(kMemShader);
} // namespace

RuntimePassState::RuntimePassState() = default;

// Gives back the references SetProgram took. Stages that were not set are null and are skipped.
RuntimePassState::~RuntimePassState()
{
    for (ShaderProgram*& program : programs)
    {
        if (program != nullptr)
            program->Release();
        program = nullptr;
    }
}

// An unsupported program sets the flag and leaves the stage slot untouched, so no reference is
// taken for it. For a supported one, the keyword sets it has already found unsupported are merged
// into the pass, which lets later removals cover them in the other stages too.
void RuntimePassState::SetProgram(int stage, ShaderProgram* program, Shader*)
{
    if (program == nullptr)
        return;
    if (!program->IsSupported())
    {
        unsupported = true;
        return;
    }
    MergeUnsupportedKeywordSets(*program);
    programs[stage] = program;
    program->AddRef();
    program->UpdateUsesShadowKeywords();
}

// Takes the pass's write lock itself, so a caller must not already hold the pass's lock.
void RuntimePassState::MergeUnsupportedKeywordSets(const ShaderProgram& program)
{
    WriteSpinLockScope passWrite(lock);
    ReadSpinLockScope programRead(program.GetLock());
    for (const ShaderKeywordSet& keywords : program.GetUnsupportedKeywordSets())
        unsupportedKeywordSets.push_back(keywords);
}

// Works in two steps: a search under the pass's read lock, then the removal after that lock has
// been released by the end of the inner block. Without a match the programs are left alone.
void RuntimePassState::RemoveUnsupportedVariants()
{
    bool found = false;
    {
        ReadSpinLockScope passRead(lock);
        for (const ShaderProgram* program : programs)
            found = found || (program != nullptr && program->HasVariantIn(unsupportedKeywordSets));
    }
    if (!found)
        return;
    // Variants are removed by one thread only (see ShaderProgram::RemoveVariants).
    for (ShaderProgram* program : programs)
    {
        if (program == nullptr)
            continue;
        program->RemoveVariants(unsupportedKeywordSets);
        if (!program->IsSupported())
            unsupported = true;
    }
}

// Copies the numbers without resolving them, adjusts the shadow caster bias, and only then creates
// the key 0 entry. That entry is built from the members, so whatever changes a state value has to
// come before the last call.
void RuntimePassState::InitFromSerializedState(const SerializedShaderState& serialized, GpuPropertyNameSet& names)
{
    zClip = FromSerialized(serialized.zClip);
    zTest = FromSerialized(serialized.zTest);
    zWrite = FromSerialized(serialized.zWrite);
    culling = FromSerialized(serialized.culling);
    depthBias = FromSerialized(serialized.offsetUnits);
    slopeBias = FromSerialized(serialized.offsetFactor);
    alphaToMask = FromSerialized(serialized.alphaToMask);
    separateBlend = serialized.rtSeparateBlend;
    // Without separate blending only target 0 is read from the serialized data; the other seven
    // rows of blend keep their defaults and are not used later either.
    const int targets = separateBlend ? 8 : 1;
    for (int target = 0; target < targets; ++target)
    {
        const SerializedShaderRTBlendState& source = serialized.rtBlend[target];
        StateValue* values = blend[target];
        values[kSrcBlend] = FromSerialized(source.srcBlend);
        values[kDestBlend] = FromSerialized(source.destBlend);
        values[kSrcBlendAlpha] = FromSerialized(source.srcBlendAlpha);
        values[kDestBlendAlpha] = FromSerialized(source.destBlendAlpha);
        values[kBlendOp] = FromSerialized(source.blendOp);
        values[kBlendOpAlpha] = FromSerialized(source.blendOpAlpha);
        values[kColMask] = FromSerialized(source.colMask);
    }
    stencilReadMask = FromSerialized(serialized.stencilReadMask);
    stencilWriteMask = FromSerialized(serialized.stencilWriteMask);
    FromSerialized(stencilOp, serialized.stencilOp);
    FromSerialized(stencilOpFront, serialized.stencilOpFront);
    FromSerialized(stencilOpBack, serialized.stencilOpBack);
    stencilRef = FromSerialized(serialized.stencilRef);
    gpuProgramID = serialized.gpuProgramID;

    // A shadow caster pass whose offset factor and units are both the constant 1 gets no bias at
    // all. A named property does not count, even if it would resolve to 1, and neither does a pair
    // such as factor 1 with units 2.
    const bool plainOne = slopeBias.name == -1 && slopeBias.value == 1.0f && depthBias.name == -1 && depthBias.value == 1.0f;
    if (plainOne && serialized.m_Tags.tags.Find(kShaderTagLightMode) == PassTypeTagIDs[kPassShadowCaster])
    {
        depthBias = StateValue{0.0f, -1};
        slopeBias = StateValue{0.0f, -1};
    }
    // The stencil reference is not part of the cached state objects: Apply resolves it on every
    // call, so its property name is registered here. Constants and built-in ids need no
    // registration.
    if (stencilRef.name != -1 && !IsBuiltinName(stencilRef.name))
        names.Insert(stencilRef.name);
    // There is no material yet, so named values resolve against the global sheet only. Key 0 is
    // also what ComputeStateKey gives for an empty property list, so passes whose state reads no
    // properties find this entry.
    AddStateCacheEntry(0, nullptr, GlobalSheet());
}

// Resolves every state number against the two sheets and asks the device for the four matching
// state objects. It writes only the pointers in out and leaves the key to the caller, so Apply can
// use it on a local entry that does not enter the cache.
void RuntimePassState::CreateDeviceStates(GfxDevice& device, const ShaderPropertySheet* properties, const ShaderPropertySheet* global,
    StateCacheEntry& out) const
{
    GfxBlendState blendState = {};
    // Every target starts from the same description, so without separate blending the targets
    // after the first keep it and only target 0 takes the pass's values.
    for (GfxBlendTargetDesc& target : blendState.renderTarget)
        target = GfxBlendTargetDesc{15, 1, 0, 1, 0, 0, 0, 0};
    const int targets = separateBlend ? 8 : 1;
    for (int t = 0; t < targets; ++t)
    {
        const StateValue* values = blend[t];
        GfxBlendTargetDesc& target = blendState.renderTarget[t];
        target.srcBlend = uint8_t(ResolveInt(values[kSrcBlend], properties, global, 0, 10));
        target.dstBlend = uint8_t(ResolveInt(values[kDestBlend], properties, global, 0, 10));
        target.srcBlendAlpha = uint8_t(ResolveInt(values[kSrcBlendAlpha], properties, global, 0, 10));
        target.dstBlendAlpha = uint8_t(ResolveInt(values[kDestBlendAlpha], properties, global, 0, 10));
        target.blendOp = uint8_t(ResolveInt(values[kBlendOp], properties, global, 0, 35));
        target.blendOpAlpha = uint8_t(ResolveInt(values[kBlendOpAlpha], properties, global, 0, 35));
        target.writeMask = uint8_t(ResolveInt(values[kColMask], properties, global, 0, 15));
    }
    blendState.separateMRTBlend = separateBlend ? 1 : 0;
    blendState.alphaToMask = ResolveTruncated(alphaToMask, properties, global) != 0 ? 1 : 0;

    GfxDepthState depthState = {};
    depthState.depthWrite = ResolveTruncated(zWrite, properties, global) != 0 ? 1 : 0;
    depthState.depthFunc = uint8_t(ResolveInt(zTest, properties, global, 0, 8));

    GfxRasterState rasterState = {};
    rasterState.cullMode = ResolveInt(culling, properties, global, 0, 2);
    // The constant bias is cut to an integer while the slope bias below stays a float: 1.5 in both
    // gives 1 here and 1.5 there.
    rasterState.depthBias = ResolveTruncated(depthBias, properties, global);
    rasterState.slopeScaledDepthBias = Resolve(slopeBias, properties, global);
    rasterState.depthClip = uint8_t(ResolveInt(zClip, properties, global, 0, 1));

    GfxStencilState stencilState = {};
    // The masks are not clamped like the other numbers; narrowing keeps their low eight bits. 255
    // stays 255, -1 also becomes 255, and 256 becomes 0.
    stencilState.readMask = uint8_t(ResolveTruncated(stencilReadMask, properties, global));
    stencilState.writeMask = uint8_t(ResolveTruncated(stencilWriteMask, properties, global));
    stencilState.front = GfxStencilFaceDesc{8, 0, 0, 0};
    stencilState.back = GfxStencilFaceDesc{8, 0, 0, 0};
    const StencilOpValues* front = &stencilOpFront;
    const StencilOpValues* back = &stencilOpBack;
    // The shared stencil block, when set, replaces the separate front or back block depending on
    // the culling just resolved: mode 0 uses it for both faces, mode 1 for the back, mode 2 for
    // the front. Culling must therefore be resolved before this point. The face not replaced keeps
    // its own block.
    if (!stencilOp.IsUnset())
    {
        if (rasterState.cullMode == 0)
            front = back = &stencilOp;
        else if (rasterState.cullMode == 1)
            back = &stencilOp;
        else
            front = &stencilOp;
    }
    // An unset block leaves the face at its starting description and does not enable the stencil;
    // one set face is enough to enable it. For example, with cull mode 2, a shared block with
    // comparison 3 and an unset back block, the front gets func 3, the back keeps 8, and
    // stencilEnable becomes 1.
    auto face = [&](const StencilOpValues& op, GfxStencilFaceDesc& desc) {
        if (op.IsUnset())
            return;
        desc.func = uint8_t(ResolveInt(op.comparison, properties, global, 0, 8));
        desc.pass = uint8_t(ResolveInt(op.pass, properties, global, 0, 7));
        desc.fail = uint8_t(ResolveInt(op.fail, properties, global, 0, 7));
        desc.zFail = uint8_t(ResolveInt(op.zFail, properties, global, 0, 7));
        stencilState.stencilEnable = 1;
    };
    face(*front, stencilState.front);
    face(*back, stencilState.back);

    out.blend = device.CreateBlendState(blendState);
    out.depth = device.CreateDepthState(depthState);
    out.raster = device.CreateRasterState(rasterState);
    out.stencil = device.CreateStencilState(stencilState);
}

// The first entry for a key wins: a second call with the same key returns false and does not
// resolve the values again, even if the sheets have changed since.
bool RuntimePassState::AddStateCacheEntry(uint32_t key, const ShaderPropertySheet* properties, const ShaderPropertySheet* global)
{
    for (const StateCacheEntry& entry : stateCache)
    {
        if (uint32_t(entry.key) == key)
            return false;
    }
    GfxDevice* device = GetGfxDevice();
    StateCacheEntry entry;
    entry.key = int32_t(key);
    // Without a device the entry is still added, with null state pointers. Apply skips null
    // states, and IsBlendSupported counts a null blend state as supported.
    if (device != nullptr)
        CreateDeviceStates(*device, properties, global, entry);
    // Capacity doubles from 1 to 2, 4, 8 and so on. Growing can move the entries, so a pointer
    // into the cache must not be kept across an insertion.
    if (stateCache.size() == stateCache.capacity())
        stateCache.reserve(stateCache.empty() ? 1 : stateCache.capacity() * 2);
    stateCache.push_back(entry);
    return true;
}

// Rebuilds the pass's own list from scratch, then appends to shaderList the ids it lacks. Existing
// ids keep their positions there, which matters because ComputeStateKey hashes values in list
// order. The stencil reference is left out, since it does not affect the state objects.
void RuntimePassState::CollectStateProperties(const ShaderPropertySheet* defaults, dynamic_array<int32_t>& shaderList)
{
    stateProperties.resize_uninitialized(0);
    stateReadsUndeclared = false;
    auto collect = [&](const StateValue& value) {
        // Constants and built-in ids neither enter the list nor count as undeclared.
        if (value.name == -1 || IsBuiltinName(value.name))
            return;
        bool present = false;
        for (int32_t id : stateProperties)
            present = present || id == value.name;
        if (!present)
            stateProperties.push_back(value.name);
        // A name counts as undeclared when the defaults lack it as a float, and with null defaults
        // any collected name does. One such name is enough to make Apply bypass the cache for this
        // pass.
        if (defaults == nullptr || defaults->FindProperty(value.name, kShaderPropFloat) < 0)
            stateReadsUndeclared = true;
    };
    const int targets = separateBlend ? 8 : 1;
    for (int t = 0; t < targets; ++t)
    {
        collect(blend[t][kSrcBlend]);
        collect(blend[t][kDestBlend]);
        collect(blend[t][kSrcBlendAlpha]);
        collect(blend[t][kDestBlendAlpha]);
        collect(blend[t][kColMask]);
        collect(blend[t][kBlendOp]);
        collect(blend[t][kBlendOpAlpha]);
    }
    collect(alphaToMask);
    for (const StateValue* value : {&zWrite, &zTest, &culling, &depthBias, &slopeBias, &zClip, &stencilReadMask, &stencilWriteMask})
        collect(*value);
    for (const StencilOpValues* op : {&stencilOp, &stencilOpFront, &stencilOpBack})
    {
        collect(op->comparison);
        collect(op->pass);
        collect(op->fail);
        collect(op->zFail);
    }
    for (int32_t id : stateProperties)
    {
        bool present = false;
        for (int32_t existing : shaderList)
            present = present || existing == id;
        if (!present)
            shaderList.push_back(id);
    }
}

// Judges the resolved values of the first cache entry, not the raw state numbers, so a blend
// operation read from a property is tested with the value it had when that entry was created.
// Without an entry or a blend object there is nothing to test, and the answer is true.
bool RuntimePassState::IsBlendSupported() const
{
    if (unsupported)
        return false;
    if (stateCache.empty() || stateCache[0].blend == nullptr)
        return true;
    const GfxBlendState& description = stateCache[0].blend->sourceState;
    const GraphicsCaps& caps = GetGraphicsCaps();
    // With one shared blend state only target 0 matters; separate blending needs its own
    // capability and then has eight targets to check.
    int targets = 1;
    if (description.separateMRTBlend != 0)
    {
        if (!caps.hasSeparateMRTBlend)
            return false;
        targets = 8;
    }
    for (int t = 0; t < targets; ++t)
    {
        const int c = description.renderTarget[t].blendOp;
        const int a = description.renderTarget[t].blendOpAlpha;
        if ((c >= 3 && c <= 4) || (a >= 3 && a <= 4))
        {
            if (!caps.hasBlendMinMax)
                return false;
        }
        if (c >= 5 && c <= 20)
        {
            if (!caps.hasBlendLogicOps)
                return false;
        }
        else if (c >= 21 && c <= 35)
        {
            // Advanced operations must be the same for color and alpha. With the capability, color
            // 21 with alpha 21 passes, while color 21 with alpha 0 fails here and color 0 with
            // alpha 21 fails in the last branch.
            if (!caps.hasBlendAdvanced || a != c)
                return false;
        }
        else if (a >= 21 && a <= 35)
            return false;
    }
    return true;
}

// Fills out with one variant per stage, or null. When a variant is refused, the failing keyword
// sets are recorded in the stage programs and selection starts again; once a full round succeeds,
// the recorded variants are removed and the stages are selected once more. A pass that cannot be
// satisfied ends with the error shader's variants.
void RuntimePassState::SelectSubPrograms(Shader* shader, RuntimePass&, SubProgram** out, const ShaderPassContext& context)
{
    const ShaderKeywordSet requested = context.keywords;
    ShaderKeywordSet changed;
    // Counts refusals over the whole call and is not reset after a removal, which bounds the outer
    // loop.
    int retries = 0;
    bool restarted = false;
    bool useErrorShader = false;
    // Takes and releases the pass's read lock on every call, so the lock is not held when variants
    // are removed further down.
    auto holdsUnsupported = [&] {
        ReadSpinLockScope read(lock);
        for (const ShaderProgram* program : programs)
        {
            if (program != nullptr && program->HasVariantIn(unsupportedKeywordSets))
                return true;
        }
        return false;
    };
    for (;;)
    {
        // The stage loop: a refused variant records its keyword sets and starts the
        // loop again, at most ten times.
        bool restart = false;
        for (int s = 0; s < kStageCount; ++s)
        {
            ShaderProgram* program = programs[s];
            if (program == nullptr)
            {
                out[s] = nullptr;
                continue;
            }
            int status = 0;
            out[s] = program->GetMatchingSubProgram(requested, &changed, status);
            // Status 2 is the refusal; with any other status the returned variant, which may be
            // null, stands for this stage.
            if (status != 2)
                continue;
            // Both the requested set and the set reported back are recorded in every stage
            // program, not just the refusing one, so that the next round does not pair stages from
            // different keyword sets. The results gathered so far are cleared for the same reason.
            for (int t = 0; t < kStageCount; ++t)
            {
                if (programs[t] != nullptr)
                {
                    programs[t]->AddUnsupportedKeywords(requested);
                    programs[t]->AddUnsupportedKeywords(changed);
                }
                out[t] = nullptr;
            }
            ++retries;
            restarted = true;
            // Refusals 1 to 9 restart the stage loop. The tenth sets useErrorShader instead and
            // lets the loop run out, as its results are discarded later.
            if (retries <= 9)
            {
                restart = true;
                break;
            }
            useErrorShader = true;
        }
        if (restart)
            continue;
        // The common path: no refusal happened, so the selection stands and the pass's lock has
        // not been touched.
        if (!restarted)
            break;
        for (ShaderProgram* program : programs)
        {
            if (program != nullptr)
                MergeUnsupportedKeywordSets(*program);
        }
        if (!holdsUnsupported())
            break;
        const int mode = int(GetGfxThreadingMode());
        // In these two modes variants are not removed. The loop ends with the variants picked in
        // the last round, unless the error shader has already been chosen.
        if (mode == 3 || mode == 4)
        {
            LogMessage("ShaderProgram is unsupported, but because jobified rendering is enabled the ShaderProgram can not be removed.", 0, "",
                0, 0x200);
            break;
        }
        if (holdsUnsupported())
        {
            for (ShaderProgram* program : programs)
            {
                if (program == nullptr)
                    continue;
                // Entries in out may refer to variants removed here, so the outer loop runs again
                // and selects anew from what is left. Once nothing unsupported remains, that round
                // leaves through the holdsUnsupported test.
                program->RemoveVariants(unsupportedKeywordSets);
                if (!program->IsSupported())
                    unsupported = true;
            }
        }
        useErrorShader = useErrorShader || unsupported;
        if (retries > 9)
        {
            useErrorShader = true;
            break;
        }
    }

    bool toErrorShader = useErrorShader;
    // A stage 2 program of backend kind 6 without a stage 1 variant also goes to the error shader,
    // even when no variant was refused.
    if (!toErrorShader && out[1] == nullptr && out[2] != nullptr && out[2]->GetGpuProgram() != nullptr &&
        out[2]->GetGpuProgram()->m_BackendKind == 6)
        toErrorShader = true;
    if (!toErrorShader)
        return;

    // Cleared first, so that stages the error shader lacks stay null and no variant of the failing
    // pass is mixed in. If there is no usable error shader, all six remain null.
    for (int s = 0; s < kStageCount; ++s)
        out[s] = nullptr;
    Shader* errorShader = Shader::GetErrorShader();
    const RuntimeShader* errorRuntime = errorShader != nullptr ? errorShader->GetRuntimeShader() : nullptr;
    const RuntimeSubShader* errorSubShader = errorRuntime != nullptr ? errorRuntime->GetActiveSubShader() : nullptr;
    if (errorSubShader != nullptr && errorSubShader->passCount > 0)
    {
        const RuntimePass& errorPass = *errorSubShader->passes[0];
        for (int s = 0; s < kStageCount; ++s)
        {
            ShaderProgram* program = errorPass.state.programs[s];
            if (program != nullptr && program->GetVariantCount() > 0)
            {
                // The first variant is taken whatever the keywords are. Its GPU program has to
                // exist before returning, because the binding steps skip a variant whose
                // GetGpuProgram is null.
                SubProgram* variant = program->GetVariant(0);
                variant->EnsureGpuProgram();
                out[s] = variant;
            }
        }
    }
    // A refusal during this call asks for the shader's subshaders to be checked again; reaching
    // this point without one asks for a reset to the default instead.
    if (restarted)
        Shader::RequestSubShaderCheck(shader);
    else
        Shader::RequestResetToDefault(shader);
}

// Writes the streams of all stages one after another into a single buffer and remembers where each
// began. If stage 1 adds 64 bytes to an empty buffer, the stream of stage 2 starts at offset 64.
// Stages without a GPU program get null in all three bindings, and stages without parameters get a
// null stream. Earlier contents of the buffer are dropped.
void PrepareGpuProgramStageParams(SubProgram* const programs[6], const ShaderPropertySheet* properties, const ShaderPropertySheet* contextProperties,
    GpuProgramBindings& out, dynamic_array<uint8_t>& streams)
{
    size_t offsets[kGpuProgramStageCount] = {};
    const GfxPropertyValues values = properties != nullptr ? properties->GetDeviceValues() : GfxPropertyValues();
    const GfxPropertyValues contextValues = contextProperties != nullptr ? contextProperties->GetDeviceValues() : GfxPropertyValues();
    streams.resize_uninitialized(0);
    for (int s = 0; s < kGpuProgramStageCount; ++s)
    {
        out.programs[s] = nullptr;
        out.parameters[s] = nullptr;
        out.streams[s] = nullptr;
        SubProgram* variant = programs[s];
        if (variant == nullptr || variant->GetGpuProgram() == nullptr)
            continue;
        out.programs[s] = variant->GetGpuProgram();
        out.parameters[s] = variant->GetParameters();
        offsets[s] = streams.size();
        if (out.parameters[s] != nullptr)
            out.parameters[s]->PrepareValuesWithFallback(properties != nullptr ? &values : nullptr,
                contextProperties != nullptr ? &contextValues : nullptr, streams);
    }
    // The streams move while they grow: pointers are taken at the end.
    for (int s = 0; s < kGpuProgramStageCount; ++s)
    {
        // A stage whose parameters add no bytes still gets a pointer, to the place where its
        // stream would begin, so a non-null stream does not mean there is data.
        if (out.parameters[s] != nullptr)
            out.streams[s] = streams.data() + offsets[s];
    }
}

// Selects the variants, binds programs with their parameters, then sets the render states. The
// order matters at the start, since everything after it works on the selected variants. Returns
// the channel map of the stage 1 variant, which is the error shader's if the selection fell back
// to it.
int32_t RuntimePassState::Apply(uint32_t stateKey, const ShaderPropertySheet& properties, ShaderPassContext& context, Shader* shader,
    RuntimePass& pass, SubProgram** outPrograms, const RenderStateOverride* stateOverride)
{
    SubProgram* selected[kStageCount] = {};
    SelectSubPrograms(shader, pass, selected, context);
    // Copies six pointers, so the caller's array must have room for all stages. It is filled even
    // when there is no device and the call returns -1.
    if (outPrograms != nullptr)
        memcpy(outPrograms, selected, sizeof(selected));
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return -1;

    GpuProgramBindings bindings;
    if (device->UsesPreparedParameterBuffers())
    {
        // Graphics-jobs devices keep the prepared values past this call: they get a
        // buffer of their own from the temporary allocator.
        dynamic_array<uint8_t> prepared(kMemTempAlloc);
        PrepareGpuProgramStageParams(selected, &properties, &context.properties, bindings, prepared);
        device->SetShadersPrepared(prepared, bindings);
    }
    else if (device->PreparesShaderValues())
    {
        // This kind of device works out the values itself, so the bindings carry only programs and
        // parameters, and the sheets' values go along separately.
        for (int s = 0; s < kGpuProgramStageCount; ++s)
        {
            if (selected[s] != nullptr && selected[s]->GetGpuProgram() != nullptr)
            {
                bindings.programs[s] = selected[s]->GetGpuProgram();
                bindings.parameters[s] = selected[s]->GetParameters();
            }
        }
        const GfxPropertyValues values = properties.GetDeviceValues();
        const GfxPropertyValues contextValues = context.properties.GetDeviceValues();
        device->SetShadersWithProperties(bindings, &values, &contextValues);
    }
    else
    {
        // The thread's shared buffer is refilled by the next pass applied on this thread, so the
        // stream pointers in the bindings are good only until then.
        PrepareGpuProgramStageParams(selected, &properties, &context.properties, bindings, t_StageStreams);
        // Back ends take the threadable binding; the device client forwards it to its
        // real device inside its ownership bracket.
        if (GfxBackendDevice* backend = dynamic_cast<GfxBackendDevice*>(device))
            backend->SetShadersThreadable(bindings);
        else
            device->SetShadersMainThread(bindings);
    }
    device->ClearChangeMask();

    const int32_t result = selected[1] != nullptr ? selected[1]->m_ChannelSourceMap : -1;

    StateCacheEntry local;
    const StateCacheEntry* states = nullptr;
    // A pass that reads an undeclared property has its states resolved from the current sheets on
    // every call, ignoring stateKey. The local entry lives until the end of the function, as
    // states points to it.
    if (stateReadsUndeclared)
    {
        CreateDeviceStates(*device, &properties, &context.properties, local);
        states = &local;
    }
    else
    {
        for (const StateCacheEntry& entry : stateCache)
        {
            if (uint32_t(entry.key) == stateKey)
            {
                states = &entry;
                break;
            }
        }
        // An unknown key falls back to the first entry, whose values may differ from the
        // material's. New keys therefore need AddStateCacheEntry before the pass is applied with
        // them.
        if (states == nullptr && !stateCache.empty())
            states = &stateCache[0];
    }
    int32_t reference = ResolveTruncated(stencilRef, &properties, &context.properties);
    const DeviceBlendState* blendState = states != nullptr ? states->blend : nullptr;
    const DeviceDepthState* depthState = states != nullptr ? states->depth : nullptr;
    const DeviceRasterState* rasterState = states != nullptr ? states->raster : nullptr;
    const DeviceStencilState* stencilState = states != nullptr ? states->stencil : nullptr;
    // Flags choose which states are replaced, and the pointer is taken as given. A set flag with a
    // null pointer means that state is not set below, so the device keeps the one it had. Bit 8
    // replaces the reference along with the stencil state.
    if (stateOverride != nullptr)
    {
        if ((stateOverride->flags & 1u) != 0)
            blendState = stateOverride->blend;
        if ((stateOverride->flags & 2u) != 0)
            rasterState = stateOverride->raster;
        if ((stateOverride->flags & 4u) != 0)
            depthState = stateOverride->depth;
        if ((stateOverride->flags & 8u) != 0)
        {
            stencilState = stateOverride->stencil;
            reference = stateOverride->stencilRef;
        }
    }
    if (blendState != nullptr)
        device->SetBlendState(blendState);
    if (depthState != nullptr)
        device->SetDepthState(depthState);
    if (rasterState != nullptr)
        device->SetRasterState(rasterState);
    // If the context turns stencil off or there is no stencil object, the reference alone still
    // goes to the device, including an overridden one.
    if (context.applyStencil && stencilState != nullptr)
        device->SetStencilState(stencilState, reference);
    else
        device->SetStencilRefOnly(reference);
    return result;
}

// Hashes the resolved floats by their bits, so 0 and -0 give different keys although they produce
// the same state. The order of the list is part of the key: the same values in another order hash
// differently.
uint32_t ComputeStateKey(const dynamic_array<int32_t>& list, const ShaderPropertySheet* properties, const ShaderPropertySheet* global)
{
    if (list.empty())
        return 0;
    float values[64];
    dynamic_array<float> more(kMemTempAlloc);
    float* target = values;
    // Up to 64 values fit in the local array; longer lists use a temporary allocation that must
    // outlive the hash call, so it is declared outside this block.
    if (list.size() > 64)
    {
        more.resize_uninitialized(list.size());
        target = more.data();
    }
    for (size_t i = 0; i < list.size(); ++i)
        target[i] = LookupStateFloat(properties, global, list[i]);
    return XXH32(target, list.size() * sizeof(float), kStateHashSeed);
}

// The hashed bytes begin with the pass's address and the keyword words, followed by the parameter
// values of each stage's matching variant. Two passes with equal values therefore hash
// differently, and a hash means something only within one run and while the pass stays at its
// address.
uint32_t HashPassParameterValues(RuntimePass& pass, const ShaderKeywordSet& keywords, const ShaderPropertySheet& properties, Shader*)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    const RuntimePass* address = &pass;
    buffer.resize_uninitialized(8 + sizeof(keywords.words));
    memcpy(buffer.data(), &address, 8);
    memcpy(buffer.data() + 8, keywords.words, sizeof(keywords.words));
    for (ShaderProgram* program : pass.state.programs)
    {
        if (program == nullptr)
            continue;
        int status = 0;
        SubProgram* variant = program->GetMatchingSubProgram(keywords, nullptr, status);
        // A stage without a matching variant or without parameters adds nothing to the buffer.
        // Only the given sheet is read here; there is no fallback to the context's values as in
        // Apply.
        if (variant != nullptr && variant->GetParameters() != nullptr)
            variant->GetParameters()->PrepareValues(properties.GetDeviceValues(), buffer);
    }
    return XXH32(buffer.data(), buffer.size(), kStateHashSeed);
}
