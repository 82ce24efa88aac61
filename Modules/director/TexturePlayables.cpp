/*
 * Produces images from a playable tree and delivers them to render textures. ProcessTextureOutputs
 * picks a start playable for each output, and the tree walk processes inputs before the playables
 * that use them, so each node reads textures its inputs have already filled. Nodes own a pooled
 * output texture that is reused while its size fits; the mixer blends two inputs, the camera node
 * copies a camera's target and the effect node runs a material. Mixers share one compositing
 * material, built by the first mixer that can and released when engine cleanup starts. Cameras,
 * materials and textures are held as instance ids and resolved at each use.
 */
#include "Modules/director/TexturePlayables.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/cameras/BuiltinShaderSettings.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/TextureCopy.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// Core scripting class rows of the graphics playables and of the plain Playable.
constexpr int kClassCameraPlayable = 57;
constexpr int kClassMaterialEffectPlayable = 58;
constexpr int kClassTextureMixerPlayable = 59;
constexpr int kClassTexturePlayableOutput = 60;
constexpr int kClassPlayable = 103;

// Null until the core class table is built, so callers comparing against it must rule out a null
// class themselves.
const void* CoreClass(int row)
{
    const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
    return table != nullptr ? table->Class(row) : nullptr;
}

// An id that names no object, or an object of a type not derived from T, gives null, so the cast
// below is reached only after the type check.
template<typename T>
T* ResolveObject(int32_t instanceID)
{
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&T::s_TypeRecord) ? static_cast<T*>(object) : nullptr;
}

// The process-wide compositing material every mixer blends with.
struct CompositingMaterial
{
    int32_t shader = 0;
    Material* material = nullptr;
};
// Shared by all mixers, so whatever one blend sets on the material stays there for the next unless
// it is overwritten or cleared.
CompositingMaterial s_Compositing;

// The name is looked up on the first call only; later calls return the stored index.
int32_t AlphaParamName()
{
    static const int32_t id = FastPropertyName("_AlphaParam").index;
    return id;
}

int32_t SecondAlphaParamName()
{
    static const int32_t id = FastPropertyName("_SecondAlphaParam").index;
    return id;
}

void SetActiveTarget(RenderTexture* texture)
{
    RenderTexture::SetActive(texture, 0, -1, 0, 0);
}

void ClearActiveTarget()
{
    GetGfxDevice()->Clear(7, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
}

// The output texture of a texture playable of kind 2, null for any other playable.
RenderTexture* OutputTextureOf(Playable* playable)
{
    // ReservedPortPeer marks a port without a real playable, so it has to be ruled out before
    // GetKind is called through the pointer.
    if (playable == nullptr || playable == ReservedPortPeer || playable->GetKind() != kPlayableKindTexture)
        return nullptr;
    TexturePlayable* texture = playable->AsTexturePlayable();
    return texture != nullptr ? texture->GetOutputTexture() : nullptr;
}

template<typename T>
T* AddGraphicsPlayable(PlayableGraph& graph)
{
    // The object is built in place in memory labelled for the director, so it must be given back
    // through the matching labelled release and not by a plain delete.
    void* memory = NewWithLabel(sizeof(T), kMemDirector, 16, __FILE__, __LINE__);
    T* playable = new (memory) T();
    graph.AddPlayableMadeByGraph(playable);
    // Asked once the concrete type is constructed, so its own answer decides whether the graph is
    // marked as holding script playables.
    if (!playable->IsNativeOnly())
        graph.SetHasScriptPlayables();
    return playable;
}

// The process visit of a texture output's tree: inputs first, in port order, then the
// playable itself when its own play state is Playing; the record carries the path's
// weights, speeds and play state.
void ProcessTextureTree(Playable* playable, PlayableFrameData& frame)
{
    // Inputs go first because a mixer or effect reads their output textures in its own
    // ProcessFrame; the other order would show it the images of an earlier walk.
    for (int32_t port = 0; port < playable->GetInputCount(); ++port)
    {
        Playable* input = playable->GetInput(port).peer;
        if (input == nullptr || input == ReservedPortPeer)
            continue;
        // A copy for each input keeps siblings apart. Parent weight 0.5 with port weight 0.5 gives
        // 0.25, and parent speed 2 with input speed 0.5 gives 1.
        PlayableFrameData child = frame;
        child.weight = playable->GetInputWeight(port);
        child.effectiveWeight = frame.effectiveWeight * child.weight;
        child.effectiveSpeed = float(double(frame.effectiveSpeed) * input->GetSpeed());
        // The record says Playing only while the whole path down to the input plays.
        child.effectivePlayState =
            frame.effectivePlayState == kPlayablePlaying && input->GetPlayState() == kPlayablePlaying ? kPlayablePlaying : kPlayablePaused;
        ProcessTextureTree(input, child);
    }
    // The test is on the playable's own state and not the path's, so a playing node below a paused
    // one is still processed. Its inputs were visited above in either case.
    if (playable->GetPlayState() == kPlayablePlaying)
        playable->ProcessFrame(frame);
}
} // namespace

// ---- TexturePlayable

const void* TexturePlayable::GetScriptingClass() const
{
    return CoreClass(kClassPlayable);
}

bool TexturePlayable::IsOfScriptingClass(const void* managedClass) const
{
    return managedClass != nullptr && (managedClass == CoreClass(kClassPlayable) || Playable::IsOfScriptingClass(managedClass));
}

void TexturePlayable::Cleanup()
{
    // The base cleanup runs while the output texture is still held; the texture goes back to the
    // pool afterwards.
    Playable::Cleanup();
    ReleaseOutputTexture();
}

RenderTexture* TexturePlayable::GetOutputTexture() const
{
    return m_OutputTexture != 0 ? ResolveObject<RenderTexture>(m_OutputTexture) : nullptr;
}

// Returns a texture of exactly the requested size or null. An unchanged size keeps the current
// texture, so a steady graph takes nothing from the pool from frame to frame.
RenderTexture* TexturePlayable::EnsureOutputTexture(int32_t width, int32_t height)
{
    // A mixer without usable inputs arrives here with 0 by 0, and the null result tells it to draw
    // nothing.
    if (width <= 0 || height <= 0)
        return nullptr;
    RenderTexture* current = GetOutputTexture();
    if (current != nullptr && current->GetWidth() == width && current->GetHeight() == height)
        return current;
    // The old texture is returned before a new one is requested, so a node does not hold two at
    // once during a size change.
    ReleaseOutputTexture();
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    RenderTexture* texture = pool != nullptr ? pool->GetTempBufferFromFlags(width, height, 0, 0, 0, 2, 1, 0) : nullptr;
    // Without a pool, or when the pool gives nothing, the id becomes 0 and GetOutputTexture
    // reports no texture.
    m_OutputTexture = texture != nullptr ? texture->GetInstanceID() : 0;
    return texture;
}

void TexturePlayable::ReleaseOutputTexture()
{
    if (m_OutputTexture == 0)
        return;
    RenderTexture* texture = GetOutputTexture();
    if (texture == nullptr)
        return;
    // The pool can already be gone, in which case only the id is dropped.
    if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
        pool->ReleaseTempBuffer(texture);
    m_OutputTexture = 0;
}

// ---- TextureMixerPlayable

TextureMixerPlayable::TextureMixerPlayable()
{
    // Building a mixer also prepares the shared material, so Blend needs no set-up of its own.
    Initialize();
}

const void* TextureMixerPlayable::GetScriptingClass() const
{
    return CoreClass(kClassTextureMixerPlayable);
}

bool TextureMixerPlayable::IsOfScriptingClass(const void* managedClass) const
{
    return managedClass != nullptr &&
        (managedClass == CoreClass(kClassTextureMixerPlayable) || managedClass == CoreClass(kClassPlayable) ||
            Playable::IsOfScriptingClass(managedClass));
}

void TextureMixerPlayable::Initialize()
{
    // Once the material exists, later mixers return here. While it is missing, each new mixer
    // tries again and logs again.
    if (s_Compositing.material != nullptr)
        return;
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(EngineString("Hidden/Compositing")) : nullptr;
    s_Compositing.shader = shader != nullptr ? shader->GetInstanceID() : 0;
    BuiltinShaderSettings settings;
    settings.m_Shader = s_Compositing.shader;
    if (shader != nullptr)
    {
        // A shader without a pass is refused by the settings with a message of their
        // own; the mixer's message follows.
        const RuntimeShader* runtime = shader->GetRuntimeShader();
        const RuntimeSubShader* active = runtime != nullptr && runtime->GetSubShaderCount() > 0 ? runtime->GetActiveSubShader() : nullptr;
        // A material is requested only for a shader with at least one pass; otherwise the pointer
        // stays null and the first message below is logged.
        if (active != nullptr && !active->passes.empty())
            settings.GetOrCreateMaterial(&s_Compositing.material, 1);
    }
    Material* material = s_Compositing.material;
    if (material == nullptr)
    {
        LogMessage("TextureMixerPlayable::Initialize : Could not find material Hidden/Compositing", 0, "", __LINE__, 0x1, 0);
        return;
    }
    Shader* materialShader = material->GetShader();
    if (materialShader == nullptr)
    {
        LogMessage(FormatString("TextureMixerPlayable::Initialize : Material %s contains no shader Hidden/Compositing", material->GetName()).c_str(),
            0, "", __LINE__, 0x1, 0);
        return;
    }
    if (materialShader->GetRuntimeShader() == nullptr)
    {
        LogMessage(FormatString("TextureMixerPlayable::Initialize : Shader %s in material Hidden/Compositing contains no internal shader.",
            materialShader->GetName()).c_str(),
            0, "", __LINE__, 0x1, 0);
        return;
    }
    CallbackRegistry::EventCallbacks& cleanup = GetGlobalCallbacks().engineCleanupStarted;
    // The material can be released and built again, so the check keeps the callback from being
    // registered twice.
    if (!cleanup.IsRegistered(&ReleaseCompositingMaterial))
        cleanup.Register(&ReleaseCompositingMaterial);
}

Material* GetCompositingMaterial()
{
    return s_Compositing.material;
}

// Clearing the pointer makes Blend return early from now on and lets the next mixer build a new
// material. Unregistering matches the registration in Initialize, which will then add the callback
// again.
void ReleaseCompositingMaterial()
{
    DeleteObject(s_Compositing.material);
    s_Compositing.material = nullptr;
    GetGlobalCallbacks().engineCleanupStarted.Unregister(&ReleaseCompositingMaterial);
}

// The first texture is required and serves as the blit source; the second may be null. Both
// factors are set on every call because the material is shared and would otherwise keep those of
// the previous blend.
void TextureMixerPlayable::Blend(Texture* first, Texture* second, RenderTexture* destination, float alpha, float secondAlpha)
{
    Material* material = s_Compositing.material;
    if (material == nullptr || first == nullptr)
        return;
    const FastPropertyName mainTex("_MainTex");
    const FastPropertyName secondTex("_SecondTex");
    material->SetTexture(mainTex.index, first);
    material->SetTexture(secondTex.index, second);
    material->SetFloat(AlphaParamName(), alpha);
    material->SetFloat(SecondAlphaParamName(), secondAlpha);
    const float scale[2] = {1.0f, 1.0f};
    const float offset[2] = {0.0f, 0.0f};
    if (ShaderPassContext* context = GetDefaultPassContextPtr())
        BlitWithMaterial(*context, first, destination, 0, *material, m_Pass, 0, -1, scale, offset);
    // Unbinds both inputs, which are pooled textures, so the shared material does not go on
    // referring to them after the blend.
    material->SetTexture(mainTex.index, nullptr);
    material->SetTexture(secondTex.index, nullptr);
}

// Takes the first two usable inputs in port order and blends them into a texture as large as the
// larger width and the larger height. Weights of 0, 0.3 and 0.7 on ports 0 to 2 select ports 1 and
// 2; sizes of 640x480 and 320x600 give a 640x600 output.
void TextureMixerPlayable::ProcessFrame(const PlayableFrameData&)
{
    RenderTexture* taken[2] = {nullptr, nullptr};
    float weights[2] = {0.0f, 0.0f};
    int count = 0;
    int32_t width = 0;
    int32_t height = 0;
    for (int32_t port = 0; port < GetInputCount() && count < 2; ++port)
    {
        Playable* input = GetInput(port).peer;
        RenderTexture* texture = OutputTextureOf(input);
        const float weight = GetInputWeight(port);
        // The texture test must stay first: it is null for an empty or reserved port, which keeps
        // GetPlayState from being called on one. Writing the weight test as a negation also
        // rejects NaN.
        if (texture == nullptr || !(weight > 0.0f) || input->GetPlayState() != kPlayablePlaying)
            continue;
        taken[count] = texture;
        weights[count] = weight;
        ++count;
        width = std::max(width, texture->GetWidth());
        height = std::max(height, texture->GetHeight());
    }
    // With nothing taken the size is 0 by 0 and the result is null, so Blend is not reached
    // without a first texture.
    RenderTexture* target = EnsureOutputTexture(width, height);
    if (target == nullptr)
        return;
    // Remembered so that the caller's active target can be put back after drawing.
    RenderTexture* previous = RenderTexture::GetActive(0);
    SetActiveTarget(target);
    ClearActiveTarget();
    {
        // The block ends the saver's life right after the blend, before the former target is made
        // active again.
        GfxDeviceMatricesSaver saver;
        GetGfxDevice()->SetUnitOrthoProjection(-1.0f, 100.0f);
        // With a single input the second texture is null and the second factor is 1.
        Blend(taken[0], taken[1], target, weights[0], count > 1 ? weights[1] : 1.0f);
    }
    SetActiveTarget(previous);
}

// ---- CameraPlayable

const void* CameraPlayable::GetScriptingClass() const
{
    return CoreClass(kClassCameraPlayable);
}

bool CameraPlayable::IsOfScriptingClass(const void* managedClass) const
{
    return managedClass != nullptr && (managedClass == CoreClass(kClassCameraPlayable) || managedClass == CoreClass(kClassPlayable) ||
                                          managedClass == GetScriptingClass());
}

// Only the id is kept, so a camera that no longer exists reads back as null from GetCamera and the
// node simply stops copying.
void CameraPlayable::SetCamera(Camera* camera)
{
    m_Camera = camera != nullptr ? camera->GetInstanceID() : 0;
}

Camera* CameraPlayable::GetCamera() const
{
    return m_Camera != 0 ? ResolveObject<Camera>(m_Camera) : nullptr;
}

// Copies what the camera's current target holds at this moment; it does not render the camera. The
// output takes the target's size first, so the copy is between textures of equal dimensions.
void CameraPlayable::ProcessFrame(const PlayableFrameData&)
{
    Camera* camera = GetCamera();
    if (camera == nullptr)
        return;
    RenderTexture* source = camera->GetCurrentTargetTexture();
    // A camera without a target texture offers nothing to copy.
    if (source == nullptr)
        return;
    RenderTexture* output = EnsureOutputTexture(source->GetWidth(), source->GetHeight());
    if (output == nullptr)
        return;
    CopyTexture(source, output);
}

// ---- MaterialEffectPlayable

const void* MaterialEffectPlayable::GetScriptingClass() const
{
    return CoreClass(kClassMaterialEffectPlayable);
}

bool MaterialEffectPlayable::IsOfScriptingClass(const void* managedClass) const
{
    return managedClass != nullptr &&
        (managedClass == CoreClass(kClassMaterialEffectPlayable) || managedClass == CoreClass(kClassPlayable) ||
            Playable::IsOfScriptingClass(managedClass));
}

void MaterialEffectPlayable::SetMaterial(Material* material)
{
    m_Material = material != nullptr ? material->GetInstanceID() : 0;
}

Material* MaterialEffectPlayable::GetMaterial() const
{
    return m_Material != 0 ? ResolveObject<Material>(m_Material) : nullptr;
}

// Hands the input textures to the material's texture properties in the order the property sheet
// lists them, then draws with the material into an output as large as the largest input width and
// height.
void MaterialEffectPlayable::ProcessFrame(const PlayableFrameData&)
{
    Material* material = GetMaterial();
    if (material == nullptr)
        return;
    // Builds the shared state and the property sheet when they are not built yet.
    const ShaderPropertySheet& sheet = material->GetProperties();
    // The texture properties occupy the half-open range from begin to end in the sheet, so equal
    // bounds mean the material has none and there is nothing to feed.
    const int32_t begin = sheet.GetSectionBound(kShaderPropTexture);
    const int32_t end = sheet.GetSectionBound(kShaderPropTexture + 1);
    if (GetInputCount() == 0 || begin >= end)
        return;
    // The names first: setting a texture may rebuild the sheet.
    std::vector<int32_t> names;
    for (int32_t i = begin; i < end; ++i)
        names.push_back(sheet.GetName(i));
    RenderTexture* source = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    size_t cursor = 0;
    // Ends when either the ports or the property names run out; surplus texture inputs are
    // ignored.
    for (int32_t port = 0; port < GetInputCount() && cursor < names.size(); ++port)
    {
        Playable* input = GetInput(port).peer;
        // A port without a texture playable does not use up a property name, because the cursor
        // moves only at the end of the body.
        if (input == nullptr || input == ReservedPortPeer || input->GetKind() != kPlayableKindTexture || input->AsTexturePlayable() == nullptr)
            continue;
        // A texture playable that has no output yet still uses up its name, so later inputs keep
        // their places. If port 0 has no texture and port 1 has one, the first property is left
        // alone and the second is set.
        if (RenderTexture* texture = OutputTextureOf(input))
        {
            width = std::max(width, texture->GetWidth());
            height = std::max(height, texture->GetHeight());
            FastPropertyName name(FastPropertyName::GetNameOf(names[cursor]));
            material->SetTexture(name.index, texture);
            // The first texture found also becomes the blit source, whichever port it came from.
            if (source == nullptr)
                source = texture;
        }
        ++cursor;
    }
    // Reached with no source when none of the inputs had a texture; the node then leaves without
    // taking a target.
    if (width == 0 || height == 0 || source == nullptr)
        return;
    RenderTexture* target = EnsureOutputTexture(width, height);
    if (target == nullptr)
        return;
    RenderTexture* previous = RenderTexture::GetActive(0);
    SetActiveTarget(target);
    ClearActiveTarget();
    const float scale[2] = {1.0f, 1.0f};
    const float offset[2] = {0.0f, 0.0f};
    if (ShaderPassContext* context = GetDefaultPassContextPtr())
        BlitWithMaterial(*context, source, target, 0, *material, m_Pass, 0, -1, scale, offset);
    // Drawing changed the active target, so the one found on entry is restored for whoever runs
    // next.
    SetActiveTarget(previous);
}

// ---- TexturePlayableOutput

void TexturePlayableOutput::OnOutputDestroy()
{
    // Clears the target so that the last image does not stay in it once the output is gone.
    if (RenderTexture* target = GetTarget())
        RenderTexture::ClearContents(target);
}

const void* TexturePlayableOutput::GetScriptingClass() const
{
    return CoreClass(kClassTexturePlayableOutput);
}

bool TexturePlayableOutput::IsOfScriptingClass(const void* managedClass) const
{
    return managedClass != nullptr && (managedClass == GetScriptingClass() || PlayableOutput::IsOfScriptingClass(managedClass));
}

void TexturePlayableOutput::CollectStageCallbacks(std::vector<PlayableStageCallbackEntry>& entries)
{
    entries.push_back({&TexturePlayableOutput::ProcessTextureOutputs, 6});
}

RenderTexture* TexturePlayableOutput::GetTarget() const
{
    return m_Target != 0 ? ResolveObject<RenderTexture>(m_Target) : nullptr;
}

// For each output, walks the tree from its start playable and then moves the resulting image into
// the output's target. An output lacking a target, source or graph is skipped and its target left
// alone.
void TexturePlayableOutput::ProcessTextureOutputs(dynamic_array<PlayableOutput*>& outputs)
{
    for (PlayableOutput* base : outputs)
    {
        // The cast is unchecked, so the list may hold only texture outputs.
        TexturePlayableOutput* output = static_cast<TexturePlayableOutput*>(base);
        RenderTexture* target = output->GetTarget();
        if (target == nullptr)
            continue;
        Playable* source = output->GetSourcePlayable();
        PlayableGraph* graph = output->GetGraph();
        if (source == nullptr || graph == nullptr)
            continue;
        Playable* evaluated = source;
        bool hasParent = false;
        const int32_t port = output->GetSourceInputPort();
        // A valid port starts the walk at that input instead of the source; an empty or reserved
        // input skips the output. A port such as -1 means the source itself.
        if (port >= 0 && port < source->GetInputCount())
        {
            evaluated = source->GetInput(port).peer;
            if (evaluated == nullptr || evaluated == ReservedPortPeer)
                continue;
            hasParent = true;
        }
        // The start itself must be a texture playable, since its output texture is what gets
        // delivered.
        if (evaluated->GetKind() != kPlayableKindTexture || evaluated->AsTexturePlayable() == nullptr)
            continue;
        // Tested before the flag is set, so a nested call for the same graph is refused and leaves
        // the outer walk's flag standing.
        if (graph->IsEvaluating())
        {
            LogMessage("A PlayableGraph is being directly or indirectly evaluated recursively.", 0, "", 0, 0x1, 0);
            continue;
        }
        PlayableFrameData frame;
        frame.frameId = evaluated->GetPreparedFrameId();
        frame.delta = graph->GetLastDelta();
        frame.userData = output->GetUserData();
        // Only a start that is the root supplies its own time, speed and play state; one reached
        // through a port keeps the record's defaults.
        if (!hasParent)
        {
            frame.rootTime = evaluated->GetTime();
            frame.effectiveSpeed = float(evaluated->GetSpeed());
            frame.effectivePlayState = evaluated->GetPlayState();
        }
        graph->SetEvaluating(true);
        ProcessTextureTree(evaluated, frame);
        graph->SetEvaluating(false);
        // No result clears the target, so an old image does not linger. Equal GPU sizes allow a
        // direct copy; otherwise, say 1920x1080 into 960x540, the image is drawn through a blit
        // that can scale it, provided a pass context exists.
        RenderTexture* result = OutputTextureOf(evaluated);
        if (result == nullptr)
            RenderTexture::ClearContents(target);
        else if (result->GetGPUWidth() == target->GetGPUWidth() && result->GetGPUHeight() == target->GetGPUHeight())
            CopyTexture(result, target);
        else if (ShaderPassContext* context = GetDefaultPassContextPtr())
        {
            const float scale[2] = {1.0f, 1.0f};
            const float offset[2] = {0.0f, 0.0f};
            BlitTexture(*context, result, target, 0, scale, offset, false);
        }
    }
}

// ---- Creation

TexturePlayableOutput* CreateTexturePlayableOutput(PlayableGraph& graph, const char* name)
{
    // The name is reduced to its CRC-32 and must be a valid C string, as its length is measured
    // here.
    TexturePlayableOutput* output = new TexturePlayableOutput(CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name))), &graph);
    graph.AddOutput(output);
    return output;
}

TextureMixerPlayable* CreateTextureMixerPlayable(PlayableGraph& graph)
{
    TextureMixerPlayable* mixer = AddGraphicsPlayable<TextureMixerPlayable>(graph);
    // Gives the new mixer two ports, as many as it can blend. Ports added later are useful as
    // alternatives, because only the first two usable ones are taken.
    mixer->SetInputCount(2);
    return mixer;
}

// A null camera is accepted: it is stored as id 0 and the node does nothing until SetCamera
// supplies one.
CameraPlayable* CreateCameraPlayable(PlayableGraph& graph, Camera* camera)
{
    CameraPlayable* playable = AddGraphicsPlayable<CameraPlayable>(graph);
    playable->SetCamera(camera);
    return playable;
}

// A null material is stored as id 0 and makes ProcessFrame return at once. The pass is stored here
// without a check and handed to the blit as it is.
MaterialEffectPlayable* CreateMaterialEffectPlayable(PlayableGraph& graph, Material* material, int32_t pass)
{
    MaterialEffectPlayable* playable = AddGraphicsPlayable<MaterialEffectPlayable>(graph);
    playable->SetMaterial(material);
    playable->SetPass(pass);
    return playable;
}
