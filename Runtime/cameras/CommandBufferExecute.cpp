// Replaying a command buffer's stream on the calling thread's device.
#include "Runtime/cameras/CommandBuffer.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/cameras/ObjectDrawUtilities.h"
#include "Runtime/cameras/RenderTargetOperations.h"
#include "Runtime/renderers/InstancedDraw.h"
#include "Runtime/renderers/RenderNodeDrawing.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/RendererVisibleCallbacks.h"
#include "Runtime/shaders/ComputeBuffer.h"
#include "Runtime/shaders/ComputeShader.h"
#include "Runtime/shaders/InstancingProps.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/TextureCopy.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/LogMessageOnce.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
constexpr int32_t kCommandBufferLogError = 1;
constexpr int32_t kCommandBufferLogWarning = 0x200;
// The queue that Execute returns the device to after a run on another one.
// CommandBufferEventLists.cpp passes the same value 3 from its own constant, so the two must stay
// equal.
constexpr int32_t kCommandBufferGraphicsQueue = 3;
// Built-in target types index m_BuiltinTargets directly, so that array needs at least this many
// entries. ResolveTarget treats 2 to 19 as built-in; type 1 means the active target, and other
// values fall through to the name lookup.
constexpr int32_t kCommandBufferBuiltinTargetCount = 20;
// The kind a stream starts with as the "previous command" of the first one.
constexpr int32_t kCommandBufferNoPreviousCommand = 43;

// Checks the type record before the cast, so an object of another type comes out as null just as a
// null one does. Callers rely on this when a recorded slot or ID leads to the wrong kind of
// object.
template<class T>
T* ObjectAs(Object* object)
{
    return object != nullptr && object->IsDerivedFrom(&T::s_TypeRecord) ? static_cast<T*>(object) : nullptr;
}

template<class T>
T* ObjectOfID(int32_t instanceID)
{
    return instanceID != 0 ? ObjectAs<T>(InstanceIDToObject(instanceID)) : nullptr;
}

// A list entry by a recorded index; null outside the list (a stream from outside may
// name any index).
template<class T>
T EntryOr(const dynamic_array<T>& list, int32_t index, T fallback)
{
    // Both ends are checked, so with 3 entries the slots 0 to 2 are read, while -1 and 3 give the
    // fallback.
    return index >= 0 && size_t(index) < list.size() ? list[size_t(index)] : fallback;
}

// Copies the payload out instead of casting the pointer, because bytes inside a stream need not be
// aligned for the struct. The payload type must be trivially copyable and must be the one that
// belongs to the command's kind, since nothing here checks it.
template<class Payload>
Payload ReadPayload(const RenderCommandView& command)
{
    Payload payload;
    std::memcpy(&payload, command.payload, sizeof(payload));
    return payload;
}

// Cleanup callback that PrepareDrawNodes puts on the mesh nodes it fills. The pointer is cleared
// after the release, so a second call on the same node finds nothing to release.
void ReleaseNodeMeshRenderingData(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    RenderNode& node = queue.GetNode(nodeIndex);
    if (node.customData != nullptr)
        static_cast<MeshRenderingData*>(node.customData)->Release();
    node.customData = nullptr;
}

void LogOnce(int32_t mode, int32_t instanceID, const char* format, ...) __attribute__((format(printf, 3, 4)));
void LogOnce(int32_t mode, int32_t instanceID, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const EngineString text = FormatStringV(format, args);
    va_end(args);
    LogMessageOnce(text, mode, instanceID);
}

const char* PropertyName(int32_t nameID) { return FastPropertyName::GetNameOf(nameID); }

// The passes of the shader's active subshader.
int32_t ActivePassCount(Shader* shader)
{
    // A null shader, a shader without runtime data and an active index out of range all count as 0
    // passes. ForEachPass then draws nothing for -1 and logs for a given pass.
    if (shader == nullptr || shader->GetRuntimeShader() == nullptr)
        return 0;
    const RuntimeShader& runtime = *shader->GetRuntimeShader();
    const int32_t index = shader->GetActiveSubShaderIndex();
    return index >= 0 && index < runtime.GetSubShaderCount() ? int32_t(runtime.GetSubShader(index).passes.size()) : 0;
}

// Checks nothing itself: the shader must have an active subshader and pass must lie in 0 to
// ActivePassCount - 1. ForEachPass makes sure of both through the count.
RuntimePass* ActivePass(Shader* shader, int32_t pass)
{
    const RuntimeShader& runtime = *shader->GetRuntimeShader();
    return runtime.GetSubShader(shader->GetActiveSubShaderIndex()).passes[size_t(pass)];
}
} // namespace

// What one execution keeps between its commands.
struct CommandBufferExecution
{
    ShaderPassContext& context;
    RenderNodeQueue& queue;
    GfxDevice& device;
    // Set by the commands that bind other targets. Execute rebinds the saved targets at the end
    // only when it is true, which spares a target switch for buffers that leave them alone.
    bool targetsChanged = false;
    // The shadow map whose sampling mode was changed, with the filter mode to put back next to it.
    // Null means there is nothing to undo.
    RenderTexture* shadowSampled = nullptr;
    int32_t shadowSampledFilter = 0;
};

namespace
{
// The passes a draw runs: every pass for -1, else the one pass (a bad index logs).
template<class Draw>
void ForEachPass(Shader* shader, int32_t pass, const char* commandName, Draw&& draw)
{
    // With 3 passes, -1 draws 0, 1 and 2 in order, 1 draws just that pass, and 3 or -2 is logged
    // and draws nothing. With no passes at all, -1 is silent while 0 is logged.
    const int32_t count = ActivePassCount(shader);
    if (pass == -1)
    {
        for (int32_t i = 0; i < count; ++i)
            draw(ActivePass(shader, i), i);
        return;
    }
    if (pass < 0 || pass >= count)
    {
        LogOnce(kCommandBufferLogError, 0, "RenderingCommandBuffer: invalid pass index %i in %s", pass, commandName);
        return;
    }
    draw(ActivePass(shader, pass), pass);
}

// The material's keywords (and extra ones) added to the context's for one command.
class KeywordMerge
{
public:
    // Saves the whole keyword set before adding to it, and the destructor copies it back, so the
    // merge lasts as long as the object's scope. It has to be built before a pass is applied,
    // because ApplyPassCached is given this same context. A negative extraKeyword adds none.
    KeywordMerge(ShaderPassContext& context, const MaterialSharedState& material, int32_t extraKeyword)
        : m_Context(context)
        , m_Saved(context.keywords)
    {
        context.keywords.Add(material.keywords);
        if (extraKeyword >= 0)
            context.keywords.Enable(extraKeyword);
    }
    ~KeywordMerge() { m_Context.keywords = m_Saved; }
    KeywordMerge(const KeywordMerge&) = delete;
    KeywordMerge& operator=(const KeywordMerge&) = delete;

private:
    ShaderPassContext& m_Context;
    ShaderKeywordSet m_Saved;
};

// Gives the vertex channels for the pass, or -1, on which callers skip the draw. A caller that
// passes programs gets the pass's subprograms back; DrawMeshInstanced builds its instancing layout
// from them.
int32_t ApplyMaterialPass(CommandBufferExecution& state, MaterialSharedState& material, Shader* shader, RuntimePass* pass, int32_t passIndex,
    SubProgram** programs = nullptr)
{
    return material.ApplyPassCached(state.context, shader, pass, passIndex, true, nullptr, programs, nullptr);
}
} // namespace

// Gives each texture back to the pool and empties the list along with its storage; without a pool
// the entries are just dropped. ReleaseAfterExecution calls it for the buffer's own list, so
// temporaries in a list passed to Execute stay there for the owner of that list.
void ReleaseTempRTList(dynamic_array<TempRTPair>& list)
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    for (const TempRTPair& pair : list)
        if (pool != nullptr && pair.texture != nullptr)
            pool->ReleaseTempBuffer(pair.texture);
    list.clear();
    list.shrink_to_fit();
}

// Searches the list chosen by Execute from the front, so the first of two entries with the same
// name wins. The returned pointer leads into that list and is no longer good once an entry is
// added or removed.
TempRTPair* CommandBuffer::FindTempRTPair(int32_t nameID)
{
    // Execute sets m_ActiveTempRTs and ReleaseAfterExecution clears it; a lookup outside that span
    // is logged as an error. A name that is just not listed gives null without a log here.
    if (m_ActiveTempRTs == nullptr)
    {
        const EngineString text = FormatString(
            "CommandBuffer %s FindTempRTPair %s called while command buffer is not setup for execution (m_ActiveTempRTs is NULL)",
            m_Name.c_str(), PropertyName(nameID));
        LogMessage(text.c_str(), 0, "", __LINE__, kCommandBufferLogError);
        return nullptr;
    }
    for (TempRTPair& pair : *m_ActiveTempRTs)
        if (pair.nameID == nameID)
            return &pair;
    return nullptr;
}

RenderTexture* CommandBuffer::FindTempRT(int32_t nameID)
{
    const TempRTPair* pair = FindTempRTPair(nameID);
    return pair != nullptr ? pair->texture : nullptr;
}

// Same search as FindTempRTPair, but answers with a position, which ReleaseTemporaryRT needs to
// take the entry out of the list.
int32_t CommandBuffer::FindTempRTIndex(int32_t nameID)
{
    if (m_ActiveTempRTs == nullptr)
    {
        const EngineString text = FormatString(
            "CommandBuffer %s FindTempRTIndex %s called while command buffer is not setup for execution (m_ActiveTempRTs is NULL)",
            m_Name.c_str(), PropertyName(nameID));
        LogMessage(text.c_str(), 0, "", __LINE__, kCommandBufferLogError);
        return -1;
    }
    for (size_t i = 0; i < m_ActiveTempRTs->size(); ++i)
        if ((*m_ActiveTempRTs)[i].nameID == nameID)
            return int32_t(i);
    return -1;
}

namespace
{
// The resolution of CommandBuffer::ResolveRenderTarget over any texture, so the
// texture slots (sources may be plain textures) resolve the same way.
bool ResolveTarget(CommandBuffer& buffer, RenderTexture* const* builtins, int32_t type, int32_t nameID, const char* purpose, Texture*& inOut)
{
    // inOut comes in holding the texture found through the recorded slot and is replaced when type
    // or nameID names something else. True means it can be used, though it may still be null;
    // false means a built-in or temporary was wanted and not found, and inOut is then null.
    if (type == 1)
    {
        // The target active at this moment of the replay, so it depends on the SetRenderTarget and
        // Blit commands run before this one.
        inOut = RenderTexture::GetActive(0);
        return true;
    }
    if (type >= 2 && type < kCommandBufferBuiltinTargetCount)
    {
        inOut = builtins[type];
        // Type 2 may be null and still count as found: SetRenderTargetMulti then takes the back
        // buffer's surfaces. The other built-in types are logged and refused when null.
        if (inOut != nullptr || type == 2)
            return true;
        LogOnce(kCommandBufferLogWarning, 0, "CommandBuffer: built-in render texture type %i not found while executing %s (%s)", type,
            buffer.GetName().c_str(), purpose);
        return false;
    }
    if (nameID == -1)
        return true;
    // A name is preferred to the slot's texture: even if the slot held one, a missing temporary
    // clears it and the lookup fails.
    if (const TempRTPair* pair = buffer.FindTempRTPair(nameID); pair != nullptr && pair->texture != nullptr)
    {
        inOut = pair->texture;
        return true;
    }
    inOut = nullptr;
    LogOnce(kCommandBufferLogWarning, 0, "CommandBuffer: temporary render texture %s not found while executing %s (%s)", PropertyName(nameID),
        buffer.GetName().c_str(), purpose);
    return false;
}
} // namespace

// The work is done on a local Texture pointer because ResolveTarget may hand back any texture. A
// plain texture then becomes null through ObjectAs while the return value stays true, so callers
// have to test inOut as well.
bool CommandBuffer::ResolveRenderTarget(int32_t type, int32_t nameID, const char* purpose, RenderTexture*& inOut)
{
    Texture* texture = inOut;
    const bool resolved = ResolveTarget(*this, m_BuiltinTargets, type, nameID, purpose, texture);
    inOut = ObjectAs<RenderTexture>(texture);
    return resolved;
}

// An instance ID takes precedence, and type and name are then ignored. Otherwise the answer of
// ResolveTarget is not looked at, since both of its failing paths leave texture null.
Object* CommandBuffer::ResolveTextureArgument(const CommandBufferTarget& target, const char* purpose)
{
    if (target.instanceID != 0)
        return InstanceIDToObject(target.instanceID);
    Texture* texture = nullptr;
    ResolveTarget(*this, m_BuiltinTargets, target.type, target.nameID, purpose, texture);
    return texture;
}

// Turns recorded IDs into pointers once per execution, keeping positions, so slot 3 of
// m_TextureIDs becomes entry 3 of m_Textures. An ID of 0 gives null. The lookup is done anew each
// time because objects may have been destroyed since recording.
void CommandBuffer::ResolveObjects()
{
    auto resolve = [](const dynamic_array<int32_t>& ids, dynamic_array<Object*>& objects) {
        objects.resize_uninitialized(ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
            objects[i] = ids[i] != 0 ? InstanceIDToObject(ids[i]) : nullptr;
    };
    resolve(m_TextureIDs, m_Textures);
    resolve(m_RenderTargetIDs, m_RenderTargets);
    // Three lists run in parallel, one entry per recorded material ID: the material, its shared
    // data and its shader. A missing material leaves null in all three, and the draws test for
    // that.
    m_Materials.resize_uninitialized(m_MaterialIDs.size());
    m_MaterialData.resize_uninitialized(m_MaterialIDs.size());
    m_Shaders.resize_uninitialized(m_MaterialIDs.size());
    for (size_t i = 0; i < m_MaterialIDs.size(); ++i)
    {
        Material* material = ObjectOfID<Material>(m_MaterialIDs[i]);
        m_Materials[i] = material;
        // Acquired, not just read: the data has to stay alive through the draws, and
        // ReleaseAfterExecution releases the entries of m_MaterialData.
        m_MaterialData[i] = material != nullptr ? material->AcquireSharedMaterialData() : nullptr;
        m_Shaders[i] = material != nullptr ? material->GetShader() : nullptr;
    }
}

namespace
{
// A renderer drawn by a buffer may have been seen by no cull this frame: its type's
// visibility callbacks (its per-frame data, line and trail strips among them) run for
// it alone, with the current camera's culling parameters (the defaults without one).
void RunTypeCallbacksForCurrentCamera(Renderer& renderer)
{
    if (GetRendererTypeVisibleCallbackCount(renderer.GetRendererType()) == 0)
        return;
    SceneCullingParameters parameters;
    if (const Camera* camera = GetCurrentCameraPtr())
        camera->FillCullingParameters(parameters);
    renderer.RunTypeCullingCallbacks(parameters);
}
} // namespace

// Makes one render node per draw record ahead of the replay and stores its index in m_DrawNodes,
// where the draw commands find it by record number. An index of -1 marks a record that cannot be
// drawn, and its command is then skipped. It reads m_Materials, so ResolveObjects has to run
// first.
void CommandBuffer::PrepareDrawNodes(RenderNodeQueue& queue)
{
    // New nodes go behind those already in the queue. With 10 nodes present and 3 records, the
    // records get nodes 10, 11 and 12.
    const uint32_t base = queue.GetNodeCount();
    const uint32_t count = uint32_t(m_DrawRecords.size());
    m_DrawNodes.resize_uninitialized(count);
    if (count == 0)
        return;
    dynamic_array<RenderNode>& nodes = queue.GetNodeArray();
    // resize_uninitialized leaves the added nodes as raw memory, so just that tail is zeroed: if
    // the array held 11 nodes and 13 are needed, nodes 11 and 12 are cleared.
    if (nodes.size() < base + count)
    {
        const size_t before = nodes.size();
        nodes.resize_uninitialized(base + count);
        std::memset(static_cast<void*>(nodes.data() + before), 0, (nodes.size() - before) * sizeof(RenderNode));
    }
    // All nodes are claimed at once, before the loop, and each record then works on its own fixed
    // index.
    queue.SetNodeCount(base + count);
    for (uint32_t c = 0; c < count; ++c)
    {
        const DrawCommandRecord& record = m_DrawRecords[c];
        const uint32_t nodeIndex = base + c;
        Object* rendererObject = record.rendererID != 0 ? InstanceIDToObject(record.rendererID) : nullptr;
        Renderer* renderer = dynamic_cast<Renderer*>(rendererObject);
        Mesh* mesh = ObjectOfID<Mesh>(record.meshID);
        Material* material = EntryOr<Material*>(m_Materials, record.materialSlot, nullptr);
        RenderNode& node = queue.GetNode(nodeIndex);
        if (renderer != nullptr && material != nullptr)
        {
            // The transform is brought up to date first because DrawRenderer takes the world
            // matrix from the node made here. The callbacks also run before the node is added, so
            // the per-frame data they make is there for it.
            renderer->UpdateTransformInfo();
            RunTypeCallbacksForCurrentCamera(*renderer);
            m_DrawNodes[c] = renderer->AddAsRenderNode(queue, 0.0f, int32_t(nodeIndex));
            continue;
        }
        if (mesh != nullptr && material != nullptr)
        {
            // Bit 0 marks an instanced draw. Without the material's instancing variants it is
            // logged and its record gets -1, so the draw command ends at meshDrawOf's test.
            if ((record.flags & 1) != 0 && !material->GetEnableInstancingVariants())
            {
                LogOnce(kCommandBufferLogError, material->GetInstanceID(),
                    "CommandBuffer: material '%s' cannot be used with DrawMeshInstanced because it doesn't enable instancing.", material->GetName());
                node.cleanupCallback = nullptr;
                m_DrawNodes[c] = -1;
                continue;
            }
            // Pending vertex or index changes are uploaded before Init reads the mesh, so the draw
            // uses the current geometry.
            if ((mesh->GetChangeFlags() & (Mesh::kVerticesChanged | Mesh::kIndicesChanged)) != 0)
                mesh->CreateGPUMesh();
            // The block comes from the queue's node memory, so the object is constructed in place
            // and nothing here deletes it; its reference is dropped by the cleanup callback. With
            // no block the record becomes -1 and the draw is skipped.
            void* block = queue.AllocateNodeData(queue.GetMainThreadCursor(), sizeof(MeshRenderingData));
            if (block == nullptr)
            {
                m_DrawNodes[c] = -1;
                continue;
            }
            MeshRenderingData* data = new (block) MeshRenderingData();
            data->Init(*mesh, nullptr, 0, nullptr, nullptr);
            node.customData = data;
            node.cleanupCallback = ReleaseNodeMeshRenderingData;
            m_DrawNodes[c] = int32_t(nodeIndex);
            continue;
        }
        // No renderer or mesh with a live material: the claimed node stays in the queue without a
        // cleanup callback, and no draw command refers to it.
        node.cleanupCallback = nullptr;
        m_DrawNodes[c] = -1;
    }
}

namespace
{
// The plain global vectors that follow one, read in place: each is its 4-byte kind at a
// 4-aligned offset and its 20-byte payload right after it, as the general reader would
// find them. Stops at anything else (another kind, a built-in vector, a short or
// misaligned tail) and answers where the general reader goes on.
size_t SetGlobalVectorRun(ShaderPropertySheet& properties, const uint8_t* stream, size_t used, size_t at)
{
    // 4 bytes of kind and 20 of payload make 24 per command. If at is 52 and used is 100, two
    // vectors fit in the 48 bytes left, and the function returns 100 when both are plain ones.
    constexpr size_t kBytes = sizeof(int32_t) + sizeof(RenderCommandGlobalVector);
    static_assert(kRenderCommandInfo[int32_t(RenderCommandType::SetGlobalVector)].alignment == 4 &&
            kRenderCommandInfo[int32_t(RenderCommandType::SetGlobalVector)].size == sizeof(RenderCommandGlobalVector),
        "a vector command is its kind and its payload, 4-aligned");
    // The test of at against used comes first because both are unsigned, and the subtraction would
    // otherwise wrap to a huge number.
    while (at <= used && used - at >= kBytes && (at & 3u) == 0)
    {
        int32_t kind;
        __builtin_memcpy(&kind, stream + at, sizeof(kind));
        if (kind != int32_t(RenderCommandType::SetGlobalVector))
            break;
        RenderCommandGlobalVector payload;
        __builtin_memcpy(&payload, stream + at + sizeof(int32_t), sizeof(payload));
        // The top two bits of a name ID tell its kind. Built-in vectors belong to the device's own
        // values, so at is left on that command for Execute to read and pass to ExecuteCommand.
        if ((uint32_t(payload.nameID) & 0xC0000000u) == kShaderPropBuiltinVector)
            break;
        properties.SetVector(payload.nameID, payload.value);
        at += kBytes;
    }
    return at;
}
} // namespace

// Looks up targets, objects and draw nodes, saves the device state, runs the commands in order and
// puts the state back unless keepState is set. Temporaries and material references are kept
// afterwards, and ReleaseAfterExecution has to be called to drop them. An empty stream or a
// missing device ends the call before anything is touched.
void CommandBuffer::Execute(ShaderPassContext& context, RenderNodeQueue& queue, bool keepState, dynamic_array<TempRTPair>* outsideTemps,
    int32_t queueType, RenderTexture* cameraTarget)
{
    if (m_Stream.GetUsed() == 0)
        return;
    GfxDevice* devicePointer = GetGfxDevice();
    if (devicePointer == nullptr)
        return;
    GfxDevice& device = *devicePointer;
    // ReleaseAfterExecution frees only m_OwnTempRTs, so a caller that passes its own list can keep
    // temporaries beyond this buffer and must release them itself.
    m_ActiveTempRTs = outsideTemps != nullptr ? outsideTemps : &m_OwnTempRTs;

    CameraManager* cameras = GetCameraManagerPtr();
    Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
    // Without a current camera all built-in targets are null. cameraTarget then replaces type 2,
    // whichever camera is current, and this has to be done before a command resolves a target.
    for (int32_t i = 0; i < kCommandBufferBuiltinTargetCount; ++i)
        m_BuiltinTargets[i] = camera != nullptr ? camera->GetBuiltinRenderTexture(i) : nullptr;
    if (cameraTarget != nullptr)
        m_BuiltinTargets[2] = cameraTarget;

    ResolveObjects();
    PrepareDrawNodes(queue);

    // Saved device state.
    float savedBias = 0.0f, savedSlopeBias = 0.0f;
    device.GetGlobalDepthBias(savedBias, savedSlopeBias);
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    const Matrix4x4f savedProjection = device.GetProjectionMatrix();
    RenderSurfaceBase* savedColors[8] = {};
    RenderTexture* savedTextures[8] = {};
    RenderSurfaceBase* savedDepth = nullptr;
    int32_t savedCount = device.GetActiveRenderTargetCount();
    if (savedCount > 8)
        savedCount = 8;
    for (int32_t i = 0; i < savedCount; ++i)
    {
        savedColors[i] = device.GetActiveRenderColorSurface(i);
        savedTextures[i] = RenderTexture::GetActive(i);
    }
    savedDepth = device.GetActiveRenderDepthSurface();
    const int32_t savedFace = device.GetActiveCubeFace();
    // Set to 1 for the replay. The old value comes back with the rest of the state, so after
    // keepState the 1 remains.
    const uint64_t savedFlag = context.leadingWord;
    context.leadingWord = 1;
    device.SetActiveQueue(queueType);

    CommandBufferExecution state{context, queue, device};
    const uint8_t* stream = m_Stream.GetData();
    const size_t used = m_Stream.GetUsed();
    int32_t previous = kCommandBufferNoPreviousCommand;
    size_t position = 0;
    RenderCommandView command;
    // position moves only by command.next, so code that consumes further commands, as the vector
    // run does, has to move next too.
    while (position < used && ReadRenderCommand(stream, used, position, command))
    {
        // The rest of the stream is dropped, but the code after the loop still runs, so the queue
        // and the saved state are put back as usual.
        if (command.payload == nullptr)
        {
            LogOnce(kCommandBufferLogError, 0, "Unknown RenderingCommandBuffer command: %d (previous command: %d) in %s", command.kind, previous,
                m_Name.c_str());
            break;
        }
        // The global setters are most of a typical stream: run here without the
        // general dispatch.
        switch (RenderCommandType(command.kind))
        {
            case RenderCommandType::SetGlobalFloat:
            {
                const auto payload = ReadPayload<RenderCommandGlobalFloat>(command);
                context.properties.SetFloat(payload.nameID, payload.value);
                break;
            }
            case RenderCommandType::SetGlobalVector:
            {
                const auto payload = ReadPayload<RenderCommandGlobalVector>(command);
                if ((uint32_t(payload.nameID) & 0xC0000000u) != kShaderPropBuiltinVector)
                {
                    context.properties.SetVector(payload.nameID, payload.value);
                    // On another queue each command has to pass the async check below, which the
                    // run would skip. previous stays right after a run because all commands in it
                    // are of this same kind.
                    if (queueType == kCommandBufferGraphicsQueue)
                        command.next = SetGlobalVectorRun(context.properties, stream, used, command.next);
                    break;
                }
                ExecuteCommand(command, state);
                break;
            }
            default: ExecuteCommand(command, state); break;
        }
        // The check only logs: the command has been run by then and the replay goes on.
        if (queueType != kCommandBufferGraphicsQueue && !IsRenderCommandAsyncSuitable(command.kind))
            LogOnce(kCommandBufferLogError, 0,
                "Command buffer %s contains at least one command (command type: %d) that is not suitable to be executed in async compute: "
                "(previous command: %d)",
                m_Name.c_str(), command.kind, previous);
        previous = command.kind;
        position = command.next;
    }
    // Done before the keepState test, so a kept state also ends on the graphics queue.
    if (queueType != kCommandBufferGraphicsQueue)
        device.SetActiveQueue(kCommandBufferGraphicsQueue);

    // With keepState the targets, matrices, depth bias and shadow map sampling stay as the
    // commands left them. Properties and keywords set through the context are not restored in
    // either case.
    if (keepState)
        return;
    if (state.shadowSampled != nullptr)
    {
        state.shadowSampled->SetShadowSamplingMode(0);
        state.shadowSampled->SetFilterMode(state.shadowSampledFilter);
    }
    // At least one target is passed: with savedCount 0 the first entries of both arrays are null,
    // and just the saved depth surface is named.
    if (state.targetsChanged)
        RenderTexture::SetActiveMultiple(savedCount > 0 ? savedCount : 1, savedColors, savedDepth, savedTextures, 0, savedFace, 0, 0);
    context.leadingWord = savedFlag;
    device.SetGlobalDepthBias(savedBias, savedSlopeBias);
    // Projection goes before view, the order SetViewProjectionMatrices uses, and the clip planes
    // come last because they depend on both.
    device.SetProjectionMatrix(savedProjection);
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
    device.RecalculateClipPlanes();
}

// Ends what Execute began: own temporaries go back to the pool, material data is released and the
// draw lookups are emptied. A second call finds empty lists and has nothing more to release. The
// queue's nodes are not touched, since their cleanup callbacks see to them.
void CommandBuffer::ReleaseAfterExecution()
{
    ReleaseTempRTList(m_OwnTempRTs);
    m_ActiveTempRTs = nullptr;
    // Moved out first, so m_MaterialData is already empty while the releases run and none of its
    // pointers can be used again.
    dynamic_array<MaterialSharedState*> materialData(std::move(m_MaterialData));
    m_MaterialData.clear();
    for (MaterialSharedState* data : materialData)
        if (data != nullptr)
            data->Release();
    // The fence commands stay in the stream, so their references stay until Clear or
    // destruction: a buffer run again must not wait on a fence given back to the pool.
    m_DrawNodes.clear();
    m_Shaders.clear();
}

// Runs one command whose payload Execute has checked for null. A command whose object is gone is
// skipped, often without a log, and the replay goes on. Changes to targets and shadow sampling are
// noted in state for Execute to undo.
void CommandBuffer::ExecuteCommand(const RenderCommandView& command, CommandBufferExecution& state)
{
    GfxDevice& device = state.device;
    ShaderPassContext& context = state.context;
    auto materialData = [this](int32_t slot) { return EntryOr<MaterialSharedState*>(m_MaterialData, slot, nullptr); };
    auto shaderOf = [this](int32_t slot) { return EntryOr<Shader*>(m_Shaders, slot, nullptr); };
    auto sheetOf = [this](int32_t index) { return EntryOr<ShaderPropertySheet*>(m_Sheets, index, nullptr); };
    auto nodeOf = [this](int32_t record) { return EntryOr<int32_t>(m_DrawNodes, record, -1); };
    auto textureSlot = [this](int32_t slot) { return ObjectAs<Texture>(EntryOr<Object*>(m_Textures, slot, nullptr)); };
    auto targetSlot = [this](int32_t slot) { return ObjectAs<Texture>(EntryOr<Object*>(m_RenderTargets, slot, nullptr)); };
    auto resolve = [this](int32_t type, int32_t nameID, const char* purpose, Texture*& inOut) {
        return ResolveTarget(*this, m_BuiltinTargets, type, nameID, purpose, inOut);
    };
    // What a draw of a queued mesh needs; null material when its node, material or
    // shader is gone (the draw is skipped). The mesh itself may be null.
    struct MeshDraw
    {
        MaterialSharedState* material = nullptr;
        Shader* shader = nullptr;
        const MeshRenderingData* mesh = nullptr;
    };
    auto meshDrawOf = [&](int32_t drawRecord, int32_t materialSlot) {
        MeshDraw draw;
        const int32_t nodeIndex = nodeOf(drawRecord);
        MaterialSharedState* material = materialData(materialSlot);
        Shader* shader = shaderOf(materialSlot);
        // Returned with material still null, the one field callers test at once. mesh comes from
        // the node and may be null, so it is tested separately before buffers are fetched.
        if (nodeIndex < 0 || material == nullptr || shader == nullptr)
            return draw;
        draw.material = material;
        draw.shader = shader;
        draw.mesh = static_cast<const MeshRenderingData*>(state.queue.GetNode(uint32_t(nodeIndex)).customData);
        return draw;
    };

    switch (RenderCommandType(command.kind))
    {
        case RenderCommandType::DrawRenderer:
        {
            const auto payload = ReadPayload<RenderCommandDrawRenderer>(command);
            const int32_t nodeIndex = nodeOf(payload.drawRecord);
            MaterialSharedState* material = materialData(payload.materialSlot);
            Shader* shader = shaderOf(payload.materialSlot);
            if (nodeIndex < 0 || material == nullptr || shader == nullptr)
                break;
            const RenderNode& node = state.queue.GetNode(uint32_t(nodeIndex));
            if (node.drawCallback == nullptr)
                break;
            ApplyObjectToWorldMatrix(node.rendererData.transformInfo.worldMatrix, int32_t(node.rendererData.transformInfo.transformType));
            int32_t subMesh = payload.subMesh;
            if (node.rendererData.staticBatchSubMeshCount != 0)
            {
                // Inside a static batch the sub-mesh is clamped to the renderer's own range and
                // then moved to its place in the batch: with 3 sub-meshes starting at 10, a
                // recorded 5 becomes 2 and draws 12.
                if (subMesh > int32_t(node.rendererData.staticBatchSubMeshCount) - 1)
                    subMesh = int32_t(node.rendererData.staticBatchSubMeshCount) - 1;
                subMesh += node.rendererData.staticBatchFirstSubMesh;
            }
            // A named local, so that the merge spans all passes; it ends with this case, and the
            // next command sees the unmerged keywords.
            const KeywordMerge merge(context, *material, -1);
            ForEachPass(shader, payload.pass, "DrawRenderer", [&](RuntimePass* pass, int32_t index) {
                const int32_t channels = ApplyMaterialPass(state, *material, shader, pass, index);
                if (channels != -1)
                    node.drawCallback(state.queue, uint32_t(nodeIndex), uint32_t(channels), subMesh);
            });
            break;
        }
        case RenderCommandType::DrawMesh:
        {
            const auto payload = ReadPayload<RenderCommandDrawMesh>(command);
            const MeshDraw draw = meshDrawOf(payload.drawRecord, payload.materialSlot);
            if (draw.material == nullptr)
                break;
            Matrix4x4f matrix;
            std::memcpy(matrix.GetPtr(), payload.matrix, sizeof(payload.matrix));
            // A recorded matrix comes without a scale class, so it is worked out here with a
            // tolerance of 1e-5; DrawRenderer takes the class from its node instead.
            ApplyObjectToWorldMatrix(matrix, ClassifyMatrixScale(matrix, 1e-5f));
            const ShaderPropertySheet* sheet = sheetOf(payload.sheet);
            const KeywordMerge merge(context, *draw.material, -1);
            ForEachPass(draw.shader, payload.pass, "DrawMesh", [&](RuntimePass* pass, int32_t index) {
                const int32_t channels = ApplyMaterialPass(state, *draw.material, draw.shader, pass, index);
                if (channels == -1 || draw.mesh == nullptr)
                    return;
                // Set after the material's pass is applied, and again for every pass of the draw.
                if (sheet != nullptr)
                    device.SetShaderPropertiesReferenced(sheet->GetDeviceValues());
                MeshBuffers buffers;
                DrawBuffersRange range{};
                // Fetched per pass, because the channels that the pass asks for go into the choice
                // of vertex streams.
                if (draw.mesh->GetMeshBuffers(uint32_t(channels), payload.subMesh, buffers, range, false))
                    device.DrawBuffers(buffers.indexBuffer, buffers.streams, buffers.streamCount, &range, 1, buffers.vertexDecl, uint32_t(channels));
            });
            break;
        }
        case RenderCommandType::DrawProcedural:
        case RenderCommandType::DrawProceduralIndirect:
        {
            // Both kinds share one payload whose last two numbers change meaning: vertex count and
            // instance count for the direct draw, argument buffer and offset into it for the
            // indirect one.
            const bool indirect = command.kind == int32_t(RenderCommandType::DrawProceduralIndirect);
            const auto payload = ReadPayload<RenderCommandDrawProcedural>(command);
            MaterialSharedState* material = materialData(payload.materialSlot);
            Shader* shader = shaderOf(payload.materialSlot);
            if (material == nullptr || shader == nullptr)
                break;
            Matrix4x4f matrix;
            std::memcpy(matrix.GetPtr(), payload.matrix, sizeof(payload.matrix));
            ApplyObjectToWorldMatrix(matrix, 1);
            const ShaderPropertySheet* sheet = sheetOf(payload.sheet);
            const KeywordMerge merge(context, *material, -1);
            ForEachPass(shader, payload.pass, indirect ? "DrawProceduralIndirect" : "DrawProcedural", [&](RuntimePass* pass, int32_t index) {
                if (ApplyMaterialPass(state, *material, shader, pass, index) == -1)
                    return;
                if (sheet != nullptr)
                    device.SetShaderPropertiesReferenced(sheet->GetDeviceValues());
                if (indirect)
                    DrawProceduralIndirect(payload.topology, payload.vertexCountOrBuffer, uint32_t(payload.instanceCountOrOffset));
                else
                    DrawProcedural(payload.topology, payload.vertexCountOrBuffer, payload.instanceCountOrOffset);
            });
            break;
        }
        case RenderCommandType::DrawMeshInstanced:
        {
            const auto payload = ReadPayload<RenderCommandDrawMeshInstanced>(command);
            const MeshDraw draw = meshDrawOf(payload.drawRecord, payload.materialSlot);
            ShaderPropertySheet* sheet = sheetOf(payload.sheet);
            // The sheet is required here, unlike in the other mesh draws, because
            // DrawInstancedFromArrays takes the per-instance values from it.
            if (draw.material == nullptr || sheet == nullptr)
                break;
            // The instancing keyword must be on before a pass is applied, so that the subprograms
            // handed to FillFromPass are chosen with it.
            const KeywordMerge merge(context, *draw.material, kKeywordInstancingOn);
            ForEachPass(draw.shader, payload.pass, "DrawMeshInstanced", [&](RuntimePass* pass, int32_t index) {
                SubProgram* programs[6] = {};
                const int32_t channels = ApplyMaterialPass(state, *draw.material, draw.shader, pass, index, programs);
                MeshBuffers buffers;
                DrawBuffersRange range{};
                if (channels == -1 || draw.mesh == nullptr || !draw.mesh->GetMeshBuffers(uint32_t(channels), payload.subMesh, buffers, range, false))
                    return;
                // Built anew from each pass's programs, so a shader may mix instanced and other
                // passes; a pass that is not instanceable is skipped without a log.
                InstancingProps layout;
                layout.FillFromPass(programs);
                layout.SetMaterialSheet(&draw.material->properties);
                if (layout.IsInstanceable())
                    DrawInstancedFromArrays(layout, *sheet, buffers, range, uint32_t(channels));
            });
            break;
        }
        case RenderCommandType::DrawMeshInstancedIndirect:
        {
            const auto payload = ReadPayload<RenderCommandDrawMeshInstancedIndirect>(command);
            const MeshDraw draw = meshDrawOf(payload.drawRecord, payload.materialSlot);
            if (draw.material == nullptr)
                break;
            const ShaderPropertySheet* sheet = sheetOf(payload.sheet);
            // Uses the procedural instancing keyword instead of the plain one. The sheet is
            // optional here, and the instance count comes from the argument buffer.
            const KeywordMerge merge(context, *draw.material, kKeywordProceduralInstancingOn);
            ForEachPass(draw.shader, payload.pass, "DrawMeshInstancedIndirect", [&](RuntimePass* pass, int32_t index) {
                const int32_t channels = ApplyMaterialPass(state, *draw.material, draw.shader, pass, index);
                MeshBuffers buffers;
                DrawBuffersRange range{};
                if (channels == -1 || draw.mesh == nullptr || !draw.mesh->GetMeshBuffers(uint32_t(channels), payload.subMesh, buffers, range, false))
                    return;
                if (sheet != nullptr)
                    device.SetShaderPropertiesReferenced(sheet->GetDeviceValues());
                device.DrawBuffersIndirect(buffers.indexBuffer, buffers.streams, buffers.streamCount, int(range.topology),
                    ComputeBufferID(payload.argumentBuffer), uint32_t(payload.argumentOffset), buffers.vertexDecl, uint32_t(channels));
            });
            break;
        }
        case RenderCommandType::SetComputeParam:
        {
            const auto payload = ReadPayload<RenderCommandComputeParam>(command);
            // The values lie in the stream right behind the fixed payload, byteCount bytes of
            // them, so the pointer leads into the stream itself.
            if (ComputeShader* shader = ObjectOfID<ComputeShader>(payload.shaderID))
            {
                FastPropertyName name;
                name.index = payload.nameID;
                shader->SetValueParam(name, payload.byteCount, command.payload + sizeof(payload));
            }
            break;
        }
        case RenderCommandType::SetComputeTextureParam:
        {
            const auto payload = ReadPayload<RenderCommandComputeTexture>(command);
            ComputeShader* shader = ObjectOfID<ComputeShader>(payload.shaderID);
            if (shader == nullptr)
                break;
            // A texture recorded by ID comes first, then type and temporary name, then the
            // built-in black texture, so a missing one still leaves something bound for the
            // kernel. The answer of resolve is not tested because a null texture covers its
            // failure.
            Texture* texture = ObjectOfID<Texture>(payload.textureID);
            if (texture == nullptr)
                resolve(payload.type, payload.temporaryNameID, "SetComputeTextureParam", texture);
            if (texture == nullptr)
                texture = GetBuiltinBlackTexture();
            if (texture == nullptr)
                break;
            FastPropertyName name;
            name.index = payload.nameID;
            shader->SetTexture(uint32_t(payload.kernel), name, texture->GetTextureID(), texture->GetDimension());
            break;
        }
        case RenderCommandType::SetComputeBufferParam:
        {
            const auto payload = ReadPayload<RenderCommandComputeBuffer>(command);
            if (ComputeShader* shader = ObjectOfID<ComputeShader>(payload.shaderID))
            {
                FastPropertyName name;
                name.index = payload.nameID;
                shader->SetBuffer(uint32_t(payload.kernel), name, ComputeBufferID(payload.buffer));
            }
            break;
        }
        case RenderCommandType::DispatchCompute:
        {
            const auto payload = ReadPayload<RenderCommandDispatch>(command);
            ComputeShader* shader = ObjectOfID<ComputeShader>(payload.shaderID);
            if (shader == nullptr)
                break;
            // A non-zero argument buffer makes the dispatch indirect: the group counts are read
            // from it at argumentOffset, and x, y and z go unused.
            if (payload.argumentBuffer != 0)
                shader->DispatchComputeShaderIndirect(uint32_t(payload.kernel), ComputeBufferID(payload.argumentBuffer), uint32_t(payload.argumentOffset));
            else
                shader->DispatchComputeShader(uint32_t(payload.kernel), uint32_t(payload.x), uint32_t(payload.y), uint32_t(payload.z));
            break;
        }
        case RenderCommandType::CopyCounterValue:
        {
            const auto payload = ReadPayload<RenderCommandCopyCounter>(command);
            if (payload.source != nullptr && payload.destination != nullptr)
                ComputeBuffer::CopyCount(payload.source, payload.destination, uint32_t(payload.offset));
            break;
        }
        case RenderCommandType::SetRenderTarget:
        {
            const auto payload = ReadPayload<RenderCommandSetRenderTarget>(command);
            Texture* target = targetSlot(payload.slot);
            // A failed lookup leaves the current target in place. A null that counts as resolved,
            // as type 2 may give, is passed on to SetActive.
            if (!resolve(payload.type, payload.nameID, "SetRenderTarget", target))
                break;
            RenderTexture::SetActive(ObjectAs<RenderTexture>(target), payload.mipLevel, payload.cubeFace, payload.depthSlice, 0);
            state.targetsChanged = true;
            break;
        }
        case RenderCommandType::SetRenderTargetMulti:
        {
            const auto payload = ReadPayload<RenderCommandSetRenderTargetMulti>(command);
            // Kept within 1 to 8, the size of the arrays: a recorded 0 binds one target and 12
            // binds eight.
            const int32_t count = payload.colorCount < 1 ? 1 : (payload.colorCount > 8 ? 8 : payload.colorCount);
            RenderSurfaceBase* colors[8] = {};
            RenderTexture* textures[8] = {};
            bool resolved = true;
            for (int32_t i = 0; i < count; ++i)
            {
                Texture* target = targetSlot(payload.colorSlots[i]);
                // The &= does not stop at the first failure, so each missing target gets its turn
                // to be logged, the depth target included. One failure then keeps the whole
                // previous set bound.
                resolved &= resolve(payload.colorTypes[i], payload.colorNameIDs[i], "SetRenderTarget color buffer", target);
                RenderTexture* texture = RenderTexture::CreateIfNeeded(ObjectAs<RenderTexture>(target));
                textures[i] = texture;
                colors[i] = texture != nullptr ? texture->GetColorSurface() : device.GetBackBufferColorSurface();
            }
            Texture* depthTarget = targetSlot(payload.depthSlot);
            resolved &= resolve(payload.depthType, payload.depthNameID, "SetRenderTarget depth buffer", depthTarget);
            RenderTexture* depthTexture = RenderTexture::CreateIfNeeded(ObjectAs<RenderTexture>(depthTarget));
            RenderSurfaceBase* depth = depthTexture != nullptr ? depthTexture->GetDepthSurface() : device.GetBackBufferDepthSurface();
            if (!resolved)
                break;
            RenderTexture::SetActiveMultiple(count, colors, depth, textures, payload.mipLevel, payload.cubeFace, payload.depthSlice, 0);
            state.targetsChanged = true;
            break;
        }
        case RenderCommandType::SetRandomWriteTargetTexture:
        {
            const auto payload = ReadPayload<RenderCommandRandomWriteTexture>(command);
            Texture* target = targetSlot(payload.slot);
            if (!resolve(payload.type, payload.nameID, "SetRWTexture target", target))
                break;
            // Stays 0 for a null target and for a render texture without random write, and is
            // still passed to the device, so the slot does not keep its earlier texture.
            TextureID id = 0;
            if (RenderTexture* texture = ObjectAs<RenderTexture>(target))
            {
                if ((texture->GetFlags() & kRTFlagEnableRandomWrite) != 0)
                {
                    RenderTexture::CreateIfNeeded(texture);
                    id = texture->GetTextureID();
                }
                else
                    LogOnce(kCommandBufferLogError, 0,
                        "CommandBuffer: RenderTexture '%s' cannot be used with SetRandomWriteTarget because it does not have random write enabled",
                        texture->GetName());
            }
            else if (target != nullptr)
                id = target->GetTextureID();
            device.SetRandomWriteTargetTexture(payload.index, id);
            break;
        }
        case RenderCommandType::SetRandomWriteTargetBuffer:
        {
            const auto payload = ReadPayload<RenderCommandRandomWriteBuffer>(command);
            if (payload.keepCounter == 0 && payload.buffer != nullptr)
                payload.buffer->SetCounterValue(0);
            device.SetRandomWriteTargetBuffer(payload.index, payload.buffer != nullptr ? payload.buffer->GetBufferID() : ComputeBufferID(0));
            break;
        }
        case RenderCommandType::ClearRandomWriteTargets: device.ClearRandomWriteTargets(); break;
        case RenderCommandType::SetViewport:
        {
            const auto payload = ReadPayload<RenderCommandViewport>(command);
            device.SetViewport(RectInt{payload.x, payload.y, payload.width, payload.height});
            break;
        }
        case RenderCommandType::CopyTexture:
        {
            const auto payload = ReadPayload<RenderCommandCopyTexture>(command);
            Texture* source = textureSlot(payload.srcSlot);
            Texture* destination = textureSlot(payload.dstSlot);
            // A missing source ends the test early, so the destination is then not looked up. Null
            // is tested as well, since a lookup can succeed and still give null.
            if (!resolve(payload.srcType, payload.srcNameID, "Copy source", source) ||
                !resolve(payload.dstType, payload.dstNameID, "Copy destination", destination) || source == nullptr || destination == nullptr)
                break;
            // Each mode uses more of the payload: 1 neither elements nor mips, 2 the elements, 3
            // elements and mips, 4 also the source rectangle and the destination corner. Other
            // modes copy nothing.
            switch (payload.mode)
            {
                case 1: CopyTexture(source, destination); break;
                case 2: CopyTextureSliceAllMips(source, payload.srcElement, destination, payload.dstElement); break;
                case 3: CopyTextureSlice(source, payload.srcElement, payload.srcMip, destination, payload.dstElement, payload.dstMip); break;
                case 4:
                    CopyTextureRegion(source, payload.srcElement, payload.srcMip, payload.srcX, payload.srcY, payload.srcWidth, payload.srcHeight,
                        destination, payload.dstElement, payload.dstMip, payload.dstX, payload.dstY);
                    break;
                default: break;
            }
            break;
        }
        case RenderCommandType::Blit:
        {
            const auto payload = ReadPayload<RenderCommandBlit>(command);
            static const int32_t s_MainTex = PropertyNameToID("_MainTex");
            Texture* source = textureSlot(payload.srcSlot);
            // A texture in the source slot wins over type and name. Type 1, the active target, is
            // put off until mode has been set.
            if (source == nullptr && payload.srcType != 1)
                resolve(payload.srcType, payload.srcNameID, "Blit source", source);
            MaterialSharedState* material = materialData(payload.materialSlot);
            uint32_t mode = 1;
            // Mode 3 needs both a source and a material that has a _MainTex texture property;
            // otherwise mode stays 1.
            if (source != nullptr && material != nullptr && material->properties.FindProperty(s_MainTex, kShaderPropTexture) >= 0)
                mode = 3;
            // The active target as source keeps mode 1 even if the material has _MainTex. It is
            // resolved before the blit binds its destination, as afterwards the active target
            // would be another one.
            if (payload.srcType == 1 && textureSlot(payload.srcSlot) == nullptr)
            {
                mode = 1;
                resolve(payload.srcType, payload.srcNameID, "Blit source", source);
            }
            Texture* destinationTexture = targetSlot(payload.dstSlot);
            // Without a destination nothing is drawn. A missing source does not stop the command:
            // it goes on to the blit as null.
            if (!resolve(payload.dstType, payload.dstNameID, "Blit destination", destinationTexture))
                break;
            RenderTexture* destination = ObjectAs<RenderTexture>(destinationTexture);
            int32_t slice = 0;
            if (payload.dstType == 1)
                slice = device.GetActiveDepthSlice();
            else if (source != nullptr && destination != nullptr && source->GetDimension() == 5 && destination->GetDimension() == 5 &&
                     source->GetImageCount() == 2 && destination->GetImageCount() == 2)
                slice = -1; // the two eyes of a stereo pair, both slices at once
            // The recorded scale and offset are used only without a material; with one, scale 1
            // and offset 0 are passed and payload.pass picks the passes.
            if (material != nullptr)
            {
                const float unitScale[2] = {1.0f, 1.0f};
                const float zeroOffset[2] = {0.0f, 0.0f};
                BlitMaterialPasses(context, source, destination, slice, *material, "(Unknown material)", 0, shaderOf(payload.materialSlot),
                    int16_t(payload.pass), mode, -1, unitScale, zeroOffset);
            }
            else
                BlitTexture(context, source, destination, slice, payload.scale, payload.offset, false);
            state.targetsChanged = true;
            break;
        }
        case RenderCommandType::ClearRenderTarget:
        {
            const auto payload = ReadPayload<RenderCommandClearRenderTarget>(command);
            const ColorRGBAf color{payload.color[0], payload.color[1], payload.color[2], payload.color[3]};
            ClearCurrentTarget(uint32_t(payload.flags), color, uint32_t(payload.stencil), context, payload.depth);
            break;
        }
        case RenderCommandType::GetTemporaryRT:
        {
            const auto payload = ReadPayload<RenderCommandGetTemporaryRT>(command);
            RenderBufferManager* pool = GetRenderBufferManagerPtr();
            if (pool == nullptr || m_ActiveTempRTs == nullptr)
                break;
            RenderTextureDesc desc;
            std::memcpy(&desc, payload.descriptor, sizeof(desc));
            // Stereo is decided at replay, not at recording: a marked descriptor gets vrUsage 2
            // when the device runs single-pass stereo and 0 otherwise.
            if (payload.vrUsageFromDevice != 0)
                desc.vrUsage = device.GetSinglePassStereo() != 0 ? 2 : 0;
            RenderTexture* texture = pool->GetTempBuffer(desc);
            // Nothing is listed on failure, so later commands that name this temporary log that it
            // was not found.
            if (texture == nullptr)
                break;
            texture->SetFilterMode(payload.filterMode);
            // Listed so that ResolveTarget can find it by name; the property set next lets shaders
            // sample it under the same name.
            m_ActiveTempRTs->push_back(TempRTPair{payload.nameID, texture});
            context.properties.SetTextureByNameID(payload.nameID, texture);
            break;
        }
        case RenderCommandType::ReleaseTemporaryRT:
        {
            int32_t nameID;
            std::memcpy(&nameID, command.payload, sizeof(nameID));
            const int32_t index = FindTempRTIndex(nameID);
            if (index < 0)
                break;
            dynamic_array<TempRTPair>& list = *m_ActiveTempRTs;
            if (RenderBufferManager* pool = GetRenderBufferManagerPtr(); pool != nullptr && list[size_t(index)].texture != nullptr)
                pool->ReleaseTempBuffer(list[size_t(index)].texture);
            // The last entry fills the gap, so the order changes: taking index 1 out of 4 moves
            // entry 3 there and leaves 3. When index is the last one, the entry is copied onto
            // itself and popped.
            list[size_t(index)] = list.back();
            list.pop_back();
            break;
        }
        case RenderCommandType::SetGlobalFloat:
        {
            // Execute handles this kind in its own loop, so a change here has to be made there as
            // well.
            const auto payload = ReadPayload<RenderCommandGlobalFloat>(command);
            context.properties.SetFloat(payload.nameID, payload.value);
            break;
        }
        case RenderCommandType::SetGlobalVector:
        {
            const auto payload = ReadPayload<RenderCommandGlobalVector>(command);
            if ((uint32_t(payload.nameID) & 0xC0000000u) == kShaderPropBuiltinVector)
            {
                // The mask drops the two kind bits, so an ID of 0x40000005 would give index 5. An
                // index at or beyond the built-in count is ignored.
                const int32_t index = int32_t(uint32_t(payload.nameID) & 0x3FFFFFFFu);
                if (index < kBuiltinVectorCount)
                    device.GetBuiltinParamValues().SetVector(index, payload.value);
            }
            else
                context.properties.SetVector(payload.nameID, payload.value);
            break;
        }
        case RenderCommandType::SetGlobalMatrix:
        {
            const auto payload = ReadPayload<RenderCommandGlobalMatrix>(command);
            if ((uint32_t(payload.nameID) & 0xC0000000u) == kShaderPropBuiltinMatrix)
            {
                const int32_t index = int32_t(uint32_t(payload.nameID) & 0x3FFFFFFFu);
                Matrix4x4f matrix;
                std::memcpy(matrix.GetPtr(), payload.value, sizeof(payload.value));
                if (index < kBuiltinMatrixCount)
                    device.GetBuiltinParamValues().SetMatrix(index, matrix);
            }
            else
                context.properties.SetMatrix(payload.nameID, payload.value);
            break;
        }
        case RenderCommandType::SetGlobalTexture:
        {
            const auto payload = ReadPayload<RenderCommandGlobalTexture>(command);
            Texture* texture = textureSlot(payload.slot);
            // Type -1 takes the slot's texture as it is, even null, and skips the lookup. If the
            // lookup fails, the property keeps its old texture.
            if (payload.type == -1 || resolve(payload.type, payload.temporaryNameID, "SetGlobalTexture", texture))
                context.properties.SetTextureByNameID(payload.nameID, texture);
            break;
        }
        case RenderCommandType::SetGlobalBuffer:
        {
            const auto payload = ReadPayload<RenderCommandGlobalBuffer>(command);
            context.properties.SetBuffer(payload.nameID, uint32_t(payload.buffer));
            break;
        }
        case RenderCommandType::SetGlobalFloatArray:
        case RenderCommandType::SetGlobalVectorArray:
        case RenderCommandType::SetGlobalMatrixArray:
        {
            const auto payload = ReadPayload<RenderCommandGlobalArray>(command);
            // The three array kinds share one payload, so the property type has to come from the
            // command's kind.
            const ShaderPropertyType type = command.kind == int32_t(RenderCommandType::SetGlobalFloatArray) ? kShaderPropFloat
                                          : command.kind == int32_t(RenderCommandType::SetGlobalVectorArray) ? kShaderPropVector
                                                                                                             : kShaderPropMatrix;
            // The elements follow the payload in the stream. An empty array is not set, and the
            // property keeps what it had.
            if (payload.count > 0)
                context.properties.SetArrayProperty(payload.nameID, type, command.payload + sizeof(payload), payload.count);
            break;
        }
        case RenderCommandType::SetShaderKeyword:
        {
            const auto payload = ReadPayload<RenderCommandShaderKeyword>(command);
            const uint32_t index = uint32_t(payload.keywordIndex);
            const uint32_t word = index / 64;
            // Four words of 64 bits cover keywords 0 to 255. Index 70 is word 1, bit 6; a negative
            // index turns into a large unsigned number and is ignored.
            if (word < 4)
            {
                const uint64_t bit = uint64_t(1) << (index % 64);
                // Written to the context directly, so it lasts beyond this command and, unlike a
                // KeywordMerge, beyond Execute.
                if (payload.enable != 0)
                    context.keywords.words[word] |= bit;
                else
                    context.keywords.words[word] &= ~bit;
            }
            break;
        }
        case RenderCommandType::SetViewProjectionMatrices:
        {
            const auto payload = ReadPayload<RenderCommandViewProjection>(command);
            if (payload.hasProjection != 0)
            {
                Matrix4x4f projection;
                std::memcpy(projection.GetPtr(), payload.projection, sizeof(payload.projection));
                device.SetProjectionMatrix(projection);
            }
            // The view is set after the projection. Only when no view follows is
            // UpdateViewProjectionMatrix called, to bring the combined matrix in line with the new
            // projection.
            if (payload.hasView != 0)
            {
                Matrix4x4f view;
                std::memcpy(view.GetPtr(), payload.view, sizeof(payload.view));
                device.SetViewMatrix(view);
            }
            else if (payload.hasProjection != 0)
                device.UpdateViewProjectionMatrix();
            device.RecalculateClipPlanes();
            break;
        }
        case RenderCommandType::SetGlobalDepthBias:
        {
            const auto payload = ReadPayload<RenderCommandDepthBias>(command);
            device.SetGlobalDepthBias(payload.bias, payload.slopeBias);
            break;
        }
        case RenderCommandType::SetShadowSamplingMode:
        {
            const auto payload = ReadPayload<RenderCommandShadowSampling>(command);
            Texture* target = textureSlot(payload.slot);
            if (!resolve(payload.type, payload.nameID, "Shadowmap", target))
                break;
            RenderTexture* texture = ObjectAs<RenderTexture>(target);
            if (texture == nullptr || texture->GetColorFormat() != 3)
                break;
            texture->SetShadowSamplingMode(payload.mode);
            state.shadowSampled = texture;
            // Read before the filter is set to 0 below, so that Execute can put it back.
            state.shadowSampledFilter = texture->GetSettings().m_FilterMode;
            if (payload.mode == 1)
                texture->SetFilterMode(0);
            break;
        }
        case RenderCommandType::IssuePluginEvent:
        {
            const auto payload = ReadPayload<RenderCommandPluginEvent>(command);
            if (payload.callback != nullptr)
                device.IssuePluginEventWithCallback(reinterpret_cast<GfxPluginRenderCallback>(payload.callback), payload.eventID);
            break;
        }
        case RenderCommandType::BeginSample:
        case RenderCommandType::EndSample: break;
        case RenderCommandType::CreateGPUFence:
        {
            const auto payload = ReadPayload<RenderCommandFence>(command);
            if (payload.fence != nullptr)
                device.CreateGPUFence(payload.fence, payload.stage);
            break;
        }
        case RenderCommandType::WaitOnGPUFence:
        {
            const auto payload = ReadPayload<RenderCommandFence>(command);
            if (payload.fence != nullptr)
                device.WaitOnGPUFence(payload.fence, payload.stage);
            break;
        }
        case RenderCommandType::GenerateMips:
        {
            const auto payload = ReadPayload<RenderCommandGenerateMips>(command);
            if (RenderTexture* texture = ObjectOfID<RenderTexture>(payload.textureID))
                texture->GenerateMips();
            break;
        }
        case RenderCommandType::IssuePluginEventAndData:
        {
            const auto payload = ReadPayload<RenderCommandPluginEventAndData>(command);
            if (payload.callback != nullptr)
                device.IssuePluginEventAndData(reinterpret_cast<GfxPluginRenderCallbackWithData>(payload.callback), payload.eventID, payload.data);
            break;
        }
        case RenderCommandType::IssuePluginCustomBlit:
        {
            const auto payload = ReadPayload<RenderCommandPluginCustomBlit>(command);
            if (payload.callback == nullptr)
                break;
            // A missing end does not stop the callback; the plugin then gets texture ID 0 or a
            // null surface and has to cope with it.
            const Texture* source = ObjectAs<Texture>(ResolveTextureArgument(payload.source, "Plugin Custom Blit Source"));
            const RenderTexture* destination = ObjectAs<RenderTexture>(ResolveTextureArgument(payload.destination, "Plugin Custom Blit Destination"));
            GfxPluginBlitParameters parameters{};
            parameters.sourceTexture = source != nullptr ? uint32_t(source->GetTextureID()) : 0u;
            parameters.destination = destination != nullptr ? destination->GetColorSurface() : nullptr;
            parameters.command = payload.command;
            parameters.userData = payload.userData;
            parameters.userFlags = payload.userFlags;
            // parameters is a local, so the pointer given here is good only until this case ends.
            device.IssuePluginCustomBlit(reinterpret_cast<GfxPluginRenderCallbackWithData>(payload.callback), &parameters);
            break;
        }
        case RenderCommandType::IssuePluginCustomTextureUpdate:
        {
            const auto payload = ReadPayload<RenderCommandPluginTextureUpdate>(command);
            if (payload.callback == nullptr)
                break;
            TextureUploadUpdate update{};
            update.textureID = uint32_t(payload.textureID);
            update.userData = uint32_t(payload.userData);
            device.IssueTextureUpdateCallback(payload.callback, &update);
            break;
        }
        case RenderCommandType::Count: break;
    }
}
