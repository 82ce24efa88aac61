/*
 * Turns a built shader into something the renderer can draw with: it drops what the device cannot
 * run, then picks a subshader for each rendering path and one active subshader. FinishBuild
 * filters passes and refreshes their types; SelectSubShaders then derives flags from those types,
 * so it has to run after the filter and again when the LOD limit changes. Passes are reference
 * counted because fallback copies and collected use passes share them, while subshaders belong to
 * one RuntimeShader. A subshader sits either in subShaders or in removedSubShaders, and the two
 * lists are freed separately. Tag values are ids, with -1 for a missing tag, and are turned back
 * into text only for parsing, comparing and messages.
 */
#include "Runtime/shaders/RuntimeShader.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderGlobals.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderProgram.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
// One handler for the whole process. While it is null, ApplyPass leaves grab passes without
// effect.
GrabPassHandler s_GrabPassHandler = nullptr;

// Indexed by pass type, so the entries must stay in the order of the pass type enum. Type 4 gives
// path 2 (forward) and type 0 gives 6, which means no path.
const int32_t kPassTypePath[kShaderPassTypeCount] = {6, 0, 1, 1, 2, 2, 3, 3, 6, 6, 4, 6, 5, 6, 6};

// Changes only ASCII a to z, so the result does not depend on the locale and other bytes pass
// through unchanged. Tag comparisons use it to ignore case.
EngineString UpperCased(const EngineString& value)
{
    EngineString copy(value.c_str(), value.size());
    for (size_t i = 0; i < copy.size(); ++i)
    {
        const char c = copy[i];
        if (c >= 'a' && c <= 'z')
            copy[i] = char(c - 'a' + 'A');
    }
    return copy;
}

EngineString TagName(int32_t id)
{
    EngineString text;
    GetShaderTagName(text, id);
    return text;
}

const char* ShaderNameOf(const Shader* shader)
{
    return shader != nullptr ? shader->GetName() : "Unknown";
}

int32_t InstanceIDOf(const Shader* shader)
{
    return shader != nullptr ? shader->GetInstanceID() : 0;
}

// Takes the tag's value id rather than its text, so the message shows the queue name as written in
// the shader. A null shader is logged as "Unknown" with instance id 0.
void LogUndefinedQueue(const Shader* shader, int32_t valueTag)
{
    const EngineString text = FormatString("Shader %s uses undefined Queue: '%s'", ShaderNameOf(shader), TagName(valueTag).c_str());
    LogMessage(text.c_str(), 0, "", 0, 1, InstanceIDOf(shader));
}

void FreeSubShader(RuntimeSubShader* subShader)
{
    QuarnDelete(subShader, kMemShader);
}
} // namespace

// The range check comes before the table read, so negative or too large types also give 6 instead
// of reading outside the table.
int32_t GetPassTypeRenderingPath(int32_t passType)
{
    return passType >= 0 && passType < kShaderPassTypeCount ? kPassTypePath[passType] : 6;
}

void SetGrabPassHandler(GrabPassHandler handler)
{
    s_GrabPassHandler = handler;
}

// Ignores case and accepts a queue name alone or followed by a number. "Geometry+1" becomes
// "GEOMETRY+1", matches 8 characters, and strtol reads "+1", giving 2000 + 1 = 2001. On failure
// outQueue keeps its old value.
bool ParseRenderQueue(const EngineString& value, int32_t& outQueue)
{
    static const struct
    {
        const char* name;
        int32_t base;
    } kQueues[] = {{"BACKGROUND", 1000}, {"GEOMETRY", 2000}, {"ALPHATEST", 2450}, {"TRANSPARENT", 3000}, {"OVERLAY", 4000}};
    const EngineString upper = UpperCased(value);
    for (const auto& queue : kQueues)
    {
        const size_t length = strlen(queue.name);
        // This is a prefix match, so the size is checked first to keep memcmp inside the string.
        if (upper.size() < length || memcmp(upper.c_str(), queue.name, length) != 0)
            continue;
        if (upper.size() == length)
        {
            outQueue = queue.base;
            return true;
        }
        const char* rest = upper.c_str() + length;
        char* end = nullptr;
        errno = 0;
        const long number = strtol(rest, &end, 10);
        // Nothing numeric follows the name, as in "GEOMETRYX", so this row does not match. Text
        // after a valid number is ignored: "GEOMETRY+1X" still gives 2001.
        if (end == rest)
            continue;
        // The sum is done unsigned because a huge offset would overflow a signed addition, which
        // is undefined behaviour.
        outQueue = int32_t(uint32_t(queue.base) + uint32_t(number));
        return true;
    }
    return false;
}

// ---- RuntimePass ----

RuntimePass::RuntimePass(int32_t passKind) : kind(passKind)
{
}

// The caller must not touch the pass afterwards unless it holds another reference, since this call
// may delete it. The count is a plain integer, so calls from several threads would race.
void RuntimePass::Release()
{
    if (--referenceCount == 0)
        QuarnDelete(this, kMemShader);
}

// Tags are the input and state.passType and flags the output, so it has to run again after the
// tags change. RemoveUnsupportedPasses calls it before testing each pass.
void RuntimePass::UpdatePassType()
{
    const int32_t lightMode = tags.Find(kShaderTagLightMode);
    if (lightMode == -1)
        state.passType = kPassAlways;
    else
    {
        // A LIGHTMODE value that matches no known pass type keeps this value, whereas a pass with
        // no LIGHTMODE tag counts as kPassAlways.
        state.passType = kPassNeverExecuted;
        for (int32_t type = 0; type < kShaderPassTypeCount; ++type)
        {
            if (PassTypeTagIDs[type] == lightMode)
            {
                state.passType = type;
                break;
            }
        }
    }
    // Flags are built from zero so that bits from an earlier run do not survive. The words are
    // searched as substrings, so a tag may hold several options. Bit 0 stands for SOFTVEGETATION
    // and bit 1 for ONLYDIRECTIONAL, which UpdateFlags reads.
    uint32_t newFlags = 0;
    const int32_t options = tags.Find(kShaderTagRequireOptions);
    if (options != -1 && strstr(UpperCased(TagName(options)).c_str(), "SOFTVEGETATION") != nullptr)
        newFlags |= 1u;
    const int32_t passFlags = tags.Find(kShaderTagPassFlags);
    if (passFlags != -1 && strstr(UpperCased(TagName(passFlags)).c_str(), "ONLYDIRECTIONAL") != nullptr)
        newFlags |= 2u;
    flags = newFlags;
}

// A grab pass has no programs of its own and depends only on the device's grab capability. A
// use-pass reference is never drawable itself. Normal passes need programs 1 (vertex) and 2
// (fragment) as well as a supported blend state.
bool RuntimePass::IsSupported(const EngineString& shaderName) const
{
    if (kind == kGrab)
        return GetGraphicsCaps().grabCapabilityCount > 0;
    if (kind == kUsePass)
        return false;
    if (state.programs[1] == nullptr)
    {
        PrintToLog("WARNING: Shader ");
        PrintToLog("Unsupported: '%s' - Pass '%s' has no vertex shader\n", shaderName.c_str(), name.c_str());
        return false;
    }
    if (state.programs[2] == nullptr)
    {
        PrintToLog("WARNING: Shader ");
        PrintToLog("Unsupported: '%s' - Pass '%s' has no fragment shader\n", shaderName.c_str(), name.c_str());
        return false;
    }
    return state.IsBlendSupported();
}

// Repeats the conditions of RuntimePass::IsSupported, so a change to one has to be made in the
// other or the two answers will differ.
bool IsShaderPassSupportedByDevice(const RuntimePass& pass)
{
    if (pass.kind == RuntimePass::kGrab)
        return GetGraphicsCaps().grabCapabilityCount > 0;
    if (pass.kind == RuntimePass::kUsePass)
        return false;
    return pass.state.programs[1] != nullptr && pass.state.programs[2] != nullptr && pass.state.IsBlendSupported();
}

// Normal passes hand everything to state.Apply, including filling outPrograms. Other kinds draw
// nothing themselves, so they return -1. The device's pass counter goes up for all kinds when a
// device exists.
int32_t RuntimePass::ApplyPass(uint32_t stateKey, const ShaderPropertySheet& properties, ShaderPassContext& context, Shader* shader, int,
    void* cameraGrabMap, SubProgram** outPrograms, const RenderStateOverride* stateOverride)
{
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr)
        device->IncrementPassCounter();
    if (kind == kNormal)
        return state.Apply(stateKey, properties, context, shader, *this, outPrograms, stateOverride);
    if (kind == kGrab && s_GrabPassHandler != nullptr)
        s_GrabPassHandler(grabTextureName, context, cameraGrabMap);
    // Callers may read the stage slots after a -1 result, so they are cleared rather than left
    // holding programs from an earlier pass.
    if (outPrograms != nullptr)
    {
        for (int stage = 0; stage < RuntimePassState::kStageCount; ++stage)
            outPrograms[stage] = nullptr;
    }
    return -1;
}

// ---- RuntimeSubShader ----

RuntimeSubShader::~RuntimeSubShader()
{
    for (RuntimePass* pass : passes)
        pass->Release();
}

// Passes are shared, not cloned, so a later change to a pass shows in the source and in the copy.
// The caller owns the returned subshader.
RuntimeSubShader* RuntimeSubShader::CreateCopy(const RuntimeSubShader& source)
{
    RuntimeSubShader* copy = QUARN_NEW(RuntimeSubShader, kMemShader)();
    copy->passes.set_memory_label(source.passes.get_memory_label());
    copy->passes.reserve(source.passes.size());
    for (RuntimePass* pass : source.passes)
    {
        // The reference is taken for the copy's own list, because its destructor releases each
        // listed pass.
        pass->AddRef();
        copy->passes.push_back(pass);
    }
    copy->passCount = int32_t(source.passes.size());
    copy->tags.entries.assign(source.tags.entries.begin(), source.tags.entries.end());
    copy->lod = source.lod;
    copy->canCastShadows = source.canCastShadows;
    copy->shadowCasterPass = source.shadowCasterPass;
    // With -1, GetSubShaderRenderQueue answers with the shader's queue until UpdateFlags parses
    // this subshader's own tag.
    copy->renderQueue = -1;
    return copy;
}

// Takes over the caller's reference without adding one. passCount repeats the list size and must
// change with it, as the loops elsewhere run up to passCount.
void RuntimeSubShader::AppendPass(RuntimePass* pass)
{
    passes.push_back(pass);
    passCount = int32_t(passes.size());
}

int32_t RuntimeSubShader::FindShadowCasterPass() const
{
    for (int32_t i = 0; i < passCount; ++i)
    {
        if (passes[size_t(i)]->GetLightModeTag() == PassTypeTagIDs[kPassShadowCaster])
            return i;
    }
    return -1;
}

// Reads each pass's passType and flags, so UpdatePassType must have run on them before.
void RuntimeSubShader::UpdateFlags(const Shader* shader)
{
    pathMask = 0;
    forwardAddShadows = false;
    hasLitPath = false;
    bool hasAlways = false;
    for (int32_t i = 0; i < passCount; ++i)
    {
        const RuntimePass& pass = *passes[size_t(i)];
        const int32_t type = pass.state.passType;
        const int32_t path = GetPassTypeRenderingPath(type);
        // Path 6 has no bit in the mask. The value 0xD covers bits 0, 2 and 3, so a vertex-lit,
        // forward or pre-pass path makes the subshader lit, while a deferred pass alone does not.
        if (path != 6)
        {
            pathMask |= 1u << path;
            hasLitPath = hasLitPath || (pathMask & 0xDu) != 0;
        }
        if (type == kPassForwardAdd)
        {
            hasForwardAdd = true;
            bool shadows = false;
            // Shadows in the additive pass count when one of its programs uses shadow keywords or
            // when the pass carries the shadow support tag, whatever that tag's value.
            for (const ShaderProgram* program : pass.state.programs)
                shadows = shadows || (program != nullptr && program->UsesShadowKeywords());
            forwardAddShadows = forwardAddShadows || shadows || pass.tags.Find(kShaderTagShadowSupport) != -1;
        }
        else if (type == kPassForwardBase)
        {
            if ((pass.flags & 2u) != 0)
                forwardBaseOnlyDirectional = true;
        }
        else if (type == kPassAlways)
            hasAlways = true;
    }
    // A subshader whose passes belong to no path but include an always pass is offered to paths 0
    // and 2 (1 + 4 = 5). hasLitPath was settled in the loop, so this does not make it lit.
    if (pathMask == 0 && hasAlways)
        pathMask = 5;
    shadowCasterPass = FindShadowCasterPass();
    if (tags.Find(kShaderTagForceNoShadowCasting) == kShaderTagTrue)
        canCastShadows = false;
    renderQueue = -1;
    const int32_t queue = tags.Find(kShaderTagQueue);
    if (queue != -1 && !ParseRenderQueue(TagName(queue), renderQueue))
    {
        renderQueue = -1;
        LogUndefinedQueue(shader, queue);
    }
}

// Names are compared byte by byte and case matters. The caller has to release every pass it
// receives here.
void RuntimeSubShader::CollectPassesByName(const EngineString& passName, dynamic_array<RuntimePass*>& out) const
{
    for (RuntimePass* pass : passes)
    {
        if (pass->name.size() == passName.size() && memcmp(pass->name.c_str(), passName.c_str(), passName.size()) == 0)
        {
            // Capacity grows 1, 2, 4, 8 and so on, so collecting many passes does not reallocate
            // on each append.
            if (out.size() == out.capacity())
                out.reserve(out.empty() ? 1 : out.capacity() * 2);
            pass->AddRef();
            out.push_back(pass);
        }
    }
}

// Works in two sweeps: the first drops passes the device cannot run and notes their types and
// paths, the second drops passes that share one of them. When it returns false the list may
// already be partly reduced, so the subshader should be set aside, as RemoveUnsupportedSubShaders
// does.
bool RuntimeSubShader::RemoveUnsupportedPasses(const EngineString& shaderName)
{
    uint32_t removedPaths = 0;
    uint32_t removedTypes = 0;
    bool removedAny = false;
    // Release may delete the pass, so nothing may read it after this call. The next pass moves
    // into the same index, which is why the loops do not advance after a removal.
    auto removeAt = [&](size_t index) {
        passes[index]->Release();
        passes.erase(passes.begin() + index);
        --passCount;
    };
    for (size_t i = 0; i < passes.size();)
    {
        RuntimePass& pass = *passes[i];
        pass.UpdatePassType();
        if (pass.IsSupported(shaderName))
        {
            ++i;
            continue;
        }
        const int32_t lightMode = pass.GetLightModeTag();
        // Passes without LIGHTMODE, or with a vertex-lit one, are treated as essential: if one
        // fails, the whole subshader is given up. Since a grab pass usually has no LIGHTMODE, a
        // device without grab support rejects its subshader here.
        if (lightMode == -1 || lightMode == kShaderTagVertex || lightMode == kShaderTagVertexLM || lightMode == kShaderTagVertexLMRGBM)
            return false;
        const int32_t type = pass.state.passType;
        removedTypes |= 1u << type;
        const int32_t path = GetPassTypeRenderingPath(type);
        if (path != 6)
            removedPaths |= 1u << path;
        removedAny = true;
        removeAt(i);
    }
    if (removedTypes != 0)
    {
        // Passes of one path work together, so a partial set is not kept. If a forward additive
        // pass fails, bit 2 is set in removedPaths and the forward base pass goes too. Types with
        // path 6 are matched by type alone.
        for (size_t i = 0; i < passes.size();)
        {
            const int32_t type = passes[i]->state.passType;
            const int32_t path = GetPassTypeRenderingPath(type);
            if ((path != 6 && (removedPaths & (1u << path)) != 0) || (removedTypes & (1u << type)) != 0)
                removeAt(i);
            else
                ++i;
        }
    }
    // Removals shift the indices, so a stored index could now point at another pass or past the
    // end.
    if (removedAny && shadowCasterPass != -1)
        shadowCasterPass = FindShadowCasterPass();
    // A grab pass only prepares a texture for later passes, so on its own it has nothing to serve.
    // Removing it leads into the empty case below.
    if (passes.size() == 1 && passes[0]->kind == RuntimePass::kGrab)
        removeAt(0);
    if (passes.empty())
    {
        PrintToLog("WARNING: Shader ");
        PrintToLog("Unsupported: '%s' - All passes removed\n", shaderName.c_str());
        return false;
    }
    return true;
}

// ---- RuntimeShader ----

RuntimeShader::RuntimeShader() = default;

RuntimeShader::~RuntimeShader()
{
    if (defaultProperties != nullptr)
        defaultProperties->Release();
    defaultProperties = nullptr;
    RemoveUnsupportedSubShaders();
    DestroyRemovedSubShaders();
    for (RuntimeSubShader* subShader : subShaders)
        FreeSubShader(subShader);
    subShaders.clear();
}

// Emptying the list after the frees means a second call does nothing instead of freeing the same
// subshaders again.
void RuntimeShader::DestroyRemovedSubShaders()
{
    for (RuntimeSubShader* subShader : removedSubShaders)
        FreeSubShader(subShader);
    removedSubShaders.resize_uninitialized(0);
}

// Flags are refreshed for all subshaders first, because the path search below reads their
// pathMask.
void RuntimeShader::SelectSubShaders(const Shader* shader)
{
    hasLitSubShader = false;
    for (RuntimeSubShader* subShader : subShaders)
    {
        subShader->UpdateFlags(shader);
        hasLitSubShader = hasLitSubShader || subShader->hasLitPath;
    }
    // A maximumLOD of -1 means this shader sets no limit and the global one applies.
    const int32_t maxLOD = maximumLOD == -1 ? GetGlobalMaximumShaderLOD() : maximumLOD;
    const EngineString& pipeline = *GetGlobalRenderPipelineName();
    // A subshader without a RenderPipeline tag fits any pipeline. With the tag, its text must
    // equal the global pipeline name exactly, including case.
    auto eligible = [&](const RuntimeSubShader& subShader) {
        if (subShader.passCount < 1 || subShader.lod > maxLOD)
            return false;
        const int32_t tag = subShader.tags.Find(kShaderTagRenderPipeline);
        if (tag == -1)
            return true;
        const EngineString value = TagName(tag);
        return value.size() == pipeline.size() && memcmp(value.c_str(), pipeline.c_str(), value.size()) == 0;
    };
    activeSubShader = -1;
    for (int32_t path = 0; path < kRenderingPathCount; ++path)
    {
        pathSubShader[path] = -1;
        for (size_t i = 0; i < subShaders.size(); ++i)
        {
            if (!eligible(*subShaders[i]))
                continue;
            // The first eligible subshader becomes active whether or not it supports the path
            // being searched.
            if (activeSubShader == -1)
                activeSubShader = int32_t(i);
            if ((subShaders[i]->pathMask & (1u << path)) != 0)
            {
                pathSubShader[path] = int32_t(i);
                break;
            }
        }
        // From path 2 on, a path is dropped if an earlier path found a subshader nearer the front,
        // since list order expresses preference. With path 0 on subshader 0 and path 2 on
        // subshader 1, path 2 goes back to -1.
        if (path >= 2 && pathSubShader[path] != -1)
        {
            for (int32_t earlier = 0; earlier < path; ++earlier)
            {
                if (pathSubShader[earlier] != -1 && pathSubShader[earlier] < pathSubShader[path])
                {
                    pathSubShader[path] = -1;
                    break;
                }
            }
        }
    }
    // With nothing eligible, index 0 is used as a last resort. If the list is empty,
    // GetActiveSubShader returns null and the defaults set below remain.
    if (activeSubShader == -1)
        activeSubShader = 0;
    renderQueue = 2000;
    ignoreProjector = false;
    batchingMode = 0;
    RuntimeSubShader* active = GetActiveSubShader();
    if (active == nullptr)
        return;
    const int32_t queue = active->tags.Find(kShaderTagQueue);
    if (queue != -1)
    {
        int32_t parsed = 0;
        if (ParseRenderQueue(TagName(queue), parsed))
            renderQueue = parsed;
        else
            LogUndefinedQueue(shader, queue);
    }
    ignoreProjector = active->tags.Find(kShaderTagIgnoreProjector) == kShaderTagTrue;
    // Mode 1 comes from the true value and mode 2 from the LOD fading value; other values, or no
    // tag, leave 0.
    const int32_t batching = active->tags.Find(kShaderTagDisableBatching);
    if (batching == kShaderTagTrue)
        batchingMode = 1;
    else if (batching == kShaderTagLodFading)
        batchingMode = 2;
}

// Selection is costly and logs bad queue names, so an unchanged limit returns early.
void RuntimeShader::SetMaximumLOD(const Shader* shader, int32_t lod)
{
    if (lod == maximumLOD)
        return;
    maximumLOD = lod;
    SelectSubShaders(shader);
}

// A missing fallback is only reported; the shader keeps its own subshaders. Copies go at the end,
// so the shader's own subshaders are preferred during selection, and copies added before
// FinishBuild also pass through its support check.
void RuntimeShader::AppendFallbackSubShaders(Shader* shader, dynamic_array<ShaderReferenceByID>& dependencies, bool isBaked)
{
    if (fallbackName.empty())
        return;
    Shader* fallback = FindDependentShader(fallbackName, dependencies, isBaked);
    if (fallback == nullptr)
    {
        PrintToLog("Shader '%s': fallback shader '%s' not found\n", ShaderNameOf(shader), fallbackName.c_str());
        return;
    }
    const RuntimeShader* source = fallback->GetRuntimeShader();
    if (source == nullptr)
    {
        PrintToLog("Shader '%s': failed to set fallback shader '%s'\n", ShaderNameOf(shader), fallbackName.c_str());
        return;
    }
    subShaders.reserve(subShaders.size() + source->subShaders.size());
    for (const RuntimeSubShader* subShader : source->subShaders)
        subShaders.push_back(RuntimeSubShader::CreateCopy(*subShader));
}

// Dependencies that cannot be found are reported but do not stop the build. When isBaked is false,
// the lookup also adds each shader it finds to dependencyIDs.
void RuntimeShader::FinishBuild(Shader* shader, dynamic_array<ShaderReferenceByID>& dependencyIDs, bool isBaked)
{
    for (const RuntimeShaderDependency& dependency : dependencies)
    {
        if (FindDependentShader(dependency.shaderName, dependencyIDs, isBaked) == nullptr)
            PrintToLog("Shader '%s': dependency '%s' shader '%s' not found\n", ShaderNameOf(shader), dependency.name.c_str(),
                dependency.shaderName.c_str());
    }
    RemoveUnsupportedSubShaders();
    DestroyRemovedSubShaders();
    // Runs after the removal so that dropped passes add no property names to stateProperties.
    for (RuntimeSubShader* subShader : subShaders)
    {
        for (int32_t i = 0; i < subShader->passCount; ++i)
            subShader->passes[size_t(i)]->state.CollectStateProperties(defaultProperties, stateProperties);
    }
}

void RuntimeShader::RemoveUnsupportedSubShaders()
{
    // Walking backwards means an erase shifts only entries already visited. The test with i--
    // stops at zero without wrapping the unsigned index below it.
    for (size_t i = subShaders.size(); i-- > 0;)
    {
        if (subShaders[i]->RemoveUnsupportedPasses(name))
            continue;
        removedSubShaders.push_back(subShaders[i]);
        subShaders.erase(subShaders.begin() + i);
    }
}

// The index is the position inside the owning subshader, which is not itself reported. The
// returned pass carries no extra reference.
RuntimePass* RuntimeShader::FindFirstShadowCasterPass(int32_t& outPassIndex) const
{
    for (const RuntimeSubShader* subShader : subShaders)
    {
        for (int32_t i = 0; i < subShader->passCount; ++i)
        {
            if (subShader->passes[size_t(i)]->GetLightModeTag() == PassTypeTagIDs[kPassShadowCaster])
            {
                outPassIndex = i;
                return subShader->passes[size_t(i)];
            }
        }
    }
    outPassIndex = 0;
    return nullptr;
}

// A missing tag gives 0 here, unlike RuntimeSubShader::GetTag, which gives -1. Without activeOnly,
// the first subshader that has the tag decides, even if selection passed it over.
int32_t RuntimeShader::GetTag(int32_t tagID, bool activeOnly) const
{
    if (activeOnly)
    {
        const RuntimeSubShader* active = GetActiveSubShader();
        if (active == nullptr)
            return 0;
        const int32_t value = active->tags.Find(tagID);
        return value == -1 ? 0 : value;
    }
    for (const RuntimeSubShader* subShader : subShaders)
    {
        const int32_t value = subShader->tags.Find(tagID);
        if (value != -1)
            return value;
    }
    return 0;
}

// The index must be valid, as it is not checked. A subshader without a queue of its own uses the
// one chosen by SelectSubShaders.
int32_t RuntimeShader::GetSubShaderRenderQueue(int32_t subShaderIndex) const
{
    const int32_t queue = subShaders[size_t(subShaderIndex)]->renderQueue;
    return queue != -1 ? queue : renderQueue;
}

// The result points into the dependencies array, so it is valid only until that array changes.
const EngineString* RuntimeShader::FindDependency(const EngineString& dependencyName) const
{
    for (const RuntimeShaderDependency& dependency : dependencies)
    {
        if (dependency.name.size() == dependencyName.size() && memcmp(dependency.name.c_str(), dependencyName.c_str(), dependencyName.size()) == 0)
            return &dependency.shaderName;
    }
    return nullptr;
}

ShaderPropertySheet* RuntimeShader::CreateDefaultPropertySheet(MemoryLabel label) const
{
    if (defaultProperties == nullptr)
        return QUARN_NEW(ShaderPropertySheet, label)(label);
    return QUARN_NEW(ShaderPropertySheet, label)(label, *defaultProperties);
}

void RuntimeShader::PreparePassCaches(uint32_t key, const ShaderPropertySheet* properties, const ShaderPropertySheet* globalProperties)
{
    for (RuntimeSubShader* subShader : subShaders)
    {
        for (int32_t i = 0; i < subShader->passCount; ++i)
            subShader->passes[size_t(i)]->state.AddStateCacheEntry(key, properties, globalProperties);
    }
}
