// The render passes of a scriptable render context: attachments resolved to device
// surfaces (transient ones from the temporary pool), the sub-passes collected ahead, the
// back buffer emulated by temporary targets where the GL family cannot use it in a
// complex pass, and what a pass's end returns.
#include "Runtime/cameras/ScriptableRenderContext.h"

#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/cameras/RenderPassAttachment.h"
#include "Runtime/cameras/TextureInfo.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/objects/Object.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/LogMessageOnce.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int32_t kRenderPassLogError = 1;
constexpr int32_t kRenderPassFormatDepth = 1;
// The pool's default colour format (the device's own).
constexpr int32_t kRenderPassFormatDefault = 7;
constexpr uint32_t kRenderPassTransientUsage = 256;
// Goes to the pool as the depth argument when a depth texture is wanted; colour textures pass 0
// there.
constexpr int32_t kRenderPassDepthRequest = 2;
constexpr int32_t kRenderPassStoreResolve = 1;
// Store actions 1 and 2 both need a resolve target. Actions 0 and 2 are reported as errors on a
// transient attachment, whose texture goes back to the pool when the pass finishes.
constexpr int32_t kRenderPassStoreAndResolve = 2;
constexpr int32_t kRenderPassDontCare = 3;
// The renderers of the OpenGL family: ES 2, ES 3 and core.
constexpr int32_t kRenderPassRendererGLES2 = 8;
constexpr int32_t kRenderPassRendererGLES3 = 11;
constexpr int32_t kRenderPassRendererGLCore = 17;

void RenderPassError(const char* message)
{
    LogMessage(message, 0, "", __LINE__, kRenderPassLogError);
}

// The process-wide copy of an emulated back buffer with its depth, made from
// "Hidden/BlitCopyWithDepth" by the first context that finds the shader.
int32_t s_BlitCopyWithDepthMaterial = 0;

// The material is kept by instance ID, not by pointer, so an ID that no longer yields a Material
// gives null here and EnsureBlitCopyWithDepthMaterial makes a new one. An ID of 0 means none has
// been made yet.
Material* BlitCopyWithDepthMaterial()
{
    return s_BlitCopyWithDepthMaterial != 0 ? dynamic_cast<Material*>(InstanceIDToObject(s_BlitCopyWithDepthMaterial)) : nullptr;
}

// The target is stored as raw bytes in the attachment object; copying it out with memcpy avoids
// reading those bytes through a pointer of another type. The record must not be larger than
// kTargetSize.
RenderTargetIdentifierRecord TargetOf(const uint8_t (&bytes)[RenderPassAttachmentObject::kTargetSize])
{
    RenderTargetIdentifierRecord target;
    std::memcpy(&target, bytes, sizeof(target));
    return target;
}

// A texture of a depth format (depth or shadow map) attaches its depth surface.
RenderSurfaceBase* SurfaceOfTexture(RenderTexture* texture)
{
    if (texture == nullptr)
        return nullptr;
    return IsDepthRenderTextureFormat(texture->GetColorFormat()) ? texture->GetDepthSurface() : texture->GetColorSurface();
}

bool IsBackBufferSurface(const RenderSurfaceBase* surface)
{
    return surface != nullptr && surface->backBuffer;
}

// A BeginSubPass payload as a device sub-pass over the pass's attachment objects.
void BuildSubPass(const RenderSubPassCommand& command, RenderPassAttachmentObject* const* objects, size_t objectCount,
    const RenderPassSetup& setup, RenderPassSubPass& out, int32_t& emulatedColor, int32_t& emulatedDepth)
{
    // Finds an attachment by pointer identity. The index it gives also holds for
    // setup.attachments, because ExecuteBeginRenderPass fills both lists in the same order.
    auto indexOf = [&](const RenderPassAttachmentObject* attachment) -> int32_t {
        for (size_t i = 0; i < objectCount; ++i)
            if (objects[i] == attachment)
                return int32_t(i);
        return -1;
    };
    for (uint32_t i = 0; i < std::min<uint32_t>(command.colorCount, 8u); ++i)
    {
        int32_t index = indexOf(command.colors[i]);
        if (index < 0)
        {
            // An unbound attachment is reported but does not stop the sub-pass: index 0 stands in
            // for it, which is the depth attachment when the pass has one.
            RenderPassError("Attempting to start a subpass with color attachment not bound to the RenderPass!");
            index = 0;
        }
        out.colorAttachments.push_back(index);
    }
    // The low seven bits hold the input count and bit 7 the read-only depth flag: 0x82 means two
    // inputs and, further down, flags of 1.
    const uint32_t inputs = std::min<uint32_t>(command.inputCountAndReadOnlyDepth & 0x7Fu, 8u);
    for (uint32_t i = 0; i < inputs; ++i)
    {
        int32_t index = indexOf(command.inputs[i]);
        if (index < 0)
        {
            RenderPassError("Attempting to start a subpass with input attachment not bound to the RenderPass!");
            index = 0;
        }
        out.inputAttachments.push_back(index);
        const RenderPassAttachment& attachment = setup.attachments[size_t(index)];
        // Reading the back buffer as an input asks for emulation, unless its store action is
        // "don't care". The indices are shared by the sub-passes of one render pass, so a later
        // match replaces an earlier one of the same kind.
        if (int32_t(attachment.storeAction) != kRenderPassDontCare && IsBackBufferSurface(attachment.surface))
            (attachment.surface->colorSurface ? emulatedColor : emulatedDepth) = index;
    }
    out.flags = (command.inputCountAndReadOnlyDepth & 0x80u) != 0 ? 1 : 0;
}
} // namespace

// Takes a temporary texture for an attachment that names no target and notes it in
// m_TransientTargets, from which FinishRenderPass gives it back. The result is null without a pool
// or when the pool has nothing to give, and then nothing is noted.
RenderTexture* ScriptableRenderContext::GetTransientRenderTexture(int32_t width, int32_t height, int32_t samples, int32_t format)
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (pool == nullptr)
        return nullptr;
    const int32_t depth = format == kRenderPassFormatDepth ? kRenderPassDepthRequest : 0;
    RenderTexture* texture = pool->GetTempBufferWithUsage(width, height, depth, format, kRenderPassTransientUsage, 1, 0, samples, 0);
    if (texture != nullptr)
        m_TransientTargets.push_back(texture);
    return texture;
}

// Turns a target identifier into a device surface, or null when that fails. Type 0 is not handled
// here: callers take it as "no target given" and must test for it first, or it is logged as
// unsupported.
RenderSurfaceBase* ScriptableRenderContext::ResolveRenderTarget(const RenderTargetIdentifierRecord& target)
{
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    switch (target.type)
    {
    case -4:
        // The first pair with this name wins. A pair that holds a null texture returns null
        // without the log below.
        for (const TempRTPair& pair : m_SharedTempRTs)
            if (pair.nameID == target.nameID)
                return SurfaceOfTexture(pair.texture);
        LogMessageOnce(FormatString("Could not find temp RT for name %d", target.nameID), kRenderPassLogError, 0);
        return nullptr;
    case -3:
        return target.surface;
    case -2:
    {
        if (target.instanceID == 0)
        {
            LogMessageOnce(EngineString("Missing instance ID from RenderTexture given to RenderTargetIdentifier!"), kRenderPassLogError, 0);
            return nullptr;
        }
        // The object table is tried first, and loading from persistence only when the object is
        // not there.
        Object* object = FindInstanceIDInTable(target.instanceID);
        if (object == nullptr)
            object = LoadObjectFromPersistence(target.instanceID);
        // An ID that belongs to some other kind of object ends up null here without a message; the
        // calling method reports the missing surface.
        auto* texture = dynamic_cast<RenderTexture*>(object);
        if (texture == nullptr)
            return nullptr;
        // The texture is created on first use, before its surfaces are asked for.
        if (!texture->IsCreated())
            texture->Create();
        return SurfaceOfTexture(texture);
    }
    case 2:
        return device != nullptr ? device->GetBackBufferColorSurface() : nullptr;
    case 3:
        return device != nullptr ? device->GetBackBufferDepthSurface() : nullptr;
    default:
        LogMessageOnce(FormatString("Attempting to render to an unsupported RenderTargetIdentifier type %d", target.type), kRenderPassLogError, 0);
        return nullptr;
    }
}

// Starts the pass recorded at this position in m_Commands: it resolves the attachments, gathers
// the sub-passes recorded after it, swaps in emulated targets where needed, then hands the whole
// setup to the device. An attachment that cannot be resolved or does not fit ends the method
// before the device is told anything; transient textures taken by then wait in m_TransientTargets
// for the next FinishRenderPass.
void ScriptableRenderContext::ExecuteBeginRenderPass(size_t position)
{
    // Targets left from the previous pass are copied and returned first; otherwise the emulated
    // pointers would be overwritten below before their textures were released.
    FinishRenderPass();
    const RenderLoopCommand& begin = m_Commands[position];
    RenderPassCommand command;
    std::memcpy(&command, begin.payload, sizeof(command));
    // The count is stored plus one: 3 means two colours, while 1 and 0 both mean none. Without the
    // test, 0 would wrap around and be capped to 8.
    const uint32_t colorCount = command.colorCountPlusOne > 0 ? std::min<uint32_t>(command.colorCountPlusOne - 1u, 8u) : 0u;
    // The device list: the depth attachment first when there is one, then the colours.
    RenderPassAttachmentObject* objects[9] = {};
    size_t objectCount = 0;
    if (command.depth != nullptr)
        objects[objectCount++] = command.depth;
    for (uint32_t i = 0; i < colorCount; ++i)
        objects[objectCount++] = command.colors[i];

    RenderPassSetup setup;
    setup.depthAttachmentIndex = command.depth != nullptr ? 0 : -1;
    for (size_t i = 0; i < objectCount; ++i)
    {
        RenderPassAttachmentObject* attachment = objects[i];
        // The entry is added before any check, so entry i always describes objects[i]. The
        // reference stays valid because the list does not grow again until the next round of the
        // loop.
        RenderPassAttachment& entry = setup.attachments.emplace_back();
        if (attachment == nullptr)
        {
            RenderPassError("RenderPass: Unable to find attachment surface");
            return;
        }
        const RenderTargetIdentifierRecord target = TargetOf(attachment->m_LoadStoreTarget);
        entry.loadAction = uint32_t(attachment->m_LoadAction);
        entry.storeAction = uint32_t(attachment->m_StoreAction);
        entry.packedTarget = PackRenderPassTarget(target.depthSlice, target.mipLevel, target.cubeFace);
        RenderSurfaceBase* surface = nullptr;
        // A target type of 0 means the attachment lives only inside the pass, so its texture comes
        // from the pool at the size and sample count of the pass.
        if (target.type != 0)
            surface = ResolveRenderTarget(target);
        else
        {
            RenderTexture* texture = GetTransientRenderTexture(command.width, command.height, command.samples, attachment->m_Format);
            if (texture == nullptr)
            {
                RenderPassError("RenderPass: Unable to allocate transient surface");
                return;
            }
            surface = attachment->m_Format == kRenderPassFormatDepth ? texture->GetDepthSurface() : texture->GetColorSurface();
            // This is reported only; the pass goes on with the transient surface.
            if (attachment->m_StoreAction == 0 || attachment->m_StoreAction == kRenderPassStoreAndResolve)
                RenderPassError("RenderPass: Cannot store an attachment into a transient resource");
        }
        if (surface == nullptr)
        {
            RenderPassError("RenderPass: Unable to find attachment surface");
            return;
        }
        if (attachment->m_StoreAction == kRenderPassStoreResolve || attachment->m_StoreAction == kRenderPassStoreAndResolve)
        {
            const RenderTargetIdentifierRecord resolve = TargetOf(attachment->m_ResolveTarget);
            RenderSurfaceBase* resolved = resolve.type != 0 ? ResolveRenderTarget(resolve) : nullptr;
            if (resolved == nullptr)
            {
                RenderPassError("RenderPass: Missing resolve surface");
                return;
            }
            // The resolve target is linked on the surface itself, not in the entry, so the device
            // reaches it through entry.surface.
            surface->resolveSurface = resolved;
        }
        entry.surface = surface;
        // The kind of surface, not the attachment's format, decides which clear values are filled
        // in.
        if (surface->colorSurface)
            std::memcpy(entry.clear.color, &attachment->m_ClearColor, sizeof(entry.clear.color));
        else
        {
            entry.clear.depthStencil.depth = attachment->m_ClearDepth;
            entry.clear.depthStencil.stencil = attachment->m_ClearStencil;
        }
        // A surface of width 0 skips the check. For any other, one difference is enough: a 1024 x
        // 1024 surface with 1 sample is refused in a 1024 x 1024 pass with 4.
        if (surface->width != 0 && (surface->width != command.width || surface->height != command.height || surface->samples != command.samples))
        {
            LogMessage(FormatString("RenderPass: Attachment dimensions or sample count do not match the RenderPass (%d x %d %dAA) vs "
                                    "(%d x %d %dAA).",
                           surface->width, surface->height, surface->samples, command.width, command.height, int32_t(command.samples))
                           .c_str(),
                0, "", __LINE__, kRenderPassLogError);
            return;
        }
    }

    // The sub-passes ahead, up to the pass's end.
    int32_t emulatedColor = -1;
    // An index of -1 means that nothing is emulated. Both indices may be set by the sub-pass scan
    // and again by the GL check that follows it.
    int32_t emulatedDepth = -1;
    bool subPassStarted = false;
    // The device wants the sub-passes when the pass begins, so they are read ahead without being
    // executed. Misplaced commands are reported, but the scan goes on to the end of the pass or of
    // the list.
    for (size_t i = position + 1; i < m_Commands.size(); ++i)
    {
        const RenderLoopCommand& next = m_Commands[i];
        if (next.type == kRenderLoopEndRenderPass)
            break;
        if (next.type == kRenderLoopBeginSubPass)
        {
            RenderSubPassCommand sub;
            std::memcpy(&sub, next.payload, sizeof(sub));
            BuildSubPass(sub, objects, objectCount, setup, setup.subPasses.emplace_back(), emulatedColor, emulatedDepth);
            subPassStarted = true;
        }
        else if (next.type == kRenderLoopBeginRenderPass)
            RenderPassError("Attempting to start a new RenderPass without disposing the previously active one first!");
        else if (!subPassStarted)
            RenderPassError("RenderPass: No subpass started.");
    }

    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    const int32_t renderer = device != nullptr ? int32_t(device->GetRenderer()) : -1;
    const bool glFamily = renderer == kRenderPassRendererGLES2 || renderer == kRenderPassRendererGLES3 || renderer == kRenderPassRendererGLCore;
    // With a depth attachment present, objects[0] is the depth and the colours start at index 1,
    // which the loop below relies on.
    if (!GetGraphicsCaps().hasNativeRenderPass && command.depth != nullptr && glFamily)
    {
        // True while the pass uses the back buffer alone and can draw to it directly. Back buffer
        // depth with one back buffer colour stays pure and needs no emulation here; back buffer
        // depth with one offscreen colour sets emulatedDepth to 0; with two or more colours, depth
        // is emulated at once.
        bool pure = false;
        if (IsBackBufferSurface(setup.attachments[0].surface))
        {
            if (objectCount >= 3)
                emulatedDepth = 0;
            else
                pure = true;
        }
        for (size_t i = 1; i < objectCount; ++i)
        {
            if (IsBackBufferSurface(setup.attachments[i].surface))
            {
                // Once the pass is mixed, a back buffer colour must be emulated too.
                if (!pure)
                    emulatedColor = int32_t(i);
            }
            else if (pure)
            {
                pure = false;
                emulatedDepth = 0;
            }
        }
    }
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (emulatedColor >= 0 && pool != nullptr)
    {
        // The temporary target replaces the back buffer in the setup, and the member keeps it for
        // FinishRenderPass to copy to the screen. If the pool gives nothing, the entry keeps its
        // original surface.
        m_EmulatedColor = pool->GetTempBufferFromFlags(command.width, command.height, 0, kRenderPassFormatDefault, 0, 0, command.samples, 0);
        RenderPassAttachment& entry = setup.attachments[size_t(emulatedColor)];
        entry.surface = m_EmulatedColor != nullptr ? m_EmulatedColor->GetColorSurface() : entry.surface;
        // The temporary target does not hold what is on the back buffer, so a load finds undefined
        // contents. The pass still begins.
        if (entry.loadAction == 0)
            LogMessageOnce(EngineString("Trying to load color backbuffer into a complex renderpasssetup, results undefined."), kRenderPassLogError, 0);
    }
    if (emulatedDepth >= 0 && pool != nullptr)
    {
        m_EmulatedDepth = pool->GetTempBufferFromFlags(
            command.width, command.height, kRenderPassDepthRequest, kRenderPassFormatDepth, 0, 0, command.samples, 0);
        RenderPassAttachment& entry = setup.attachments[size_t(emulatedDepth)];
        entry.surface = m_EmulatedDepth != nullptr ? m_EmulatedDepth->GetDepthSurface() : entry.surface;
        if (entry.loadAction == 0)
            LogMessageOnce(EngineString("Trying to load depth backbuffer into a complex renderpasssetup, results undefined."), kRenderPassLogError, 0);
    }
    // Without a device the begin is skipped, yet the flags below are still set; the early returns
    // above leave them untouched.
    if (device != nullptr)
        device->BeginRenderPass(setup);
    m_InsideRenderPass = true;
    m_FirstSubPassPending = true;
}

Material* GetBlitCopyWithDepthMaterial()
{
    return BlitCopyWithDepthMaterial();
}

// Creates the copy material unless it already exists. FinishRenderPass only looks it up, so this
// must have succeeded earlier for emulated depth to reach the screen. When the shader is not found
// the stored ID is left as it was, and the next call tries again.
void EnsureBlitCopyWithDepthMaterial()
{
    if (BlitCopyWithDepthMaterial() != nullptr)
        return;
    const ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(EngineString("Hidden/BlitCopyWithDepth")) : nullptr;
    if (shader == nullptr)
    {
        RenderPassError("Unable to use Blit. Shader is not yet initialized!");
        return;
    }
    constexpr uint32_t kHideAndDontSave = 61;
    if (Material* material = Material::CreateMaterial(shader, kHideAndDontSave))
        s_BlitCopyWithDepthMaterial = material->GetInstanceID();
}

// Ends what ExecuteBeginRenderPass set up: emulated colour is copied to the screen first, then the
// emulated and transient textures go back to the pool. With nothing pending it does nothing, so it
// can be called again freely.
void ScriptableRenderContext::FinishRenderPass()
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    ShaderPassContext* context = GetDefaultPassContextPtr();
    if (m_EmulatedColor != nullptr)
    {
        // The emulated colour goes to the screen, with the emulated depth when the copy
        // that writes it exists.
        const float scale[2] = {1.0f, 1.0f};
        const float offset[2] = {0.0f, 0.0f};
        // Needs both the emulated depth and the material; if either is missing, the plain colour
        // copy is used. Depth emulated without colour is released without a copy.
        Material* withDepth = m_EmulatedDepth != nullptr ? BlitCopyWithDepthMaterial() : nullptr;
        if (context != nullptr && IsGfxDevice())
        {
            if (withDepth != nullptr)
            {
                static const FastPropertyName depthName("_dname"), depthST("_dname_ST"), depthTexel("_dname_TexelSize"), depthHDR("_dname_HDR");
                TextureInfo info{};
                CaptureTextureInfo(info, m_EmulatedDepth);
                TexturePropertyInfo bound{};
                bound.textureID = info.textureID;
                bound.dimension = info.dimension;
                bound.vrUsage = info.auxiliary;
                bound.bindMultisampled = info.flag;
                std::copy(info.texelSize, info.texelSize + 2, bound.texelSize);
                // The last two components carry the size itself: a 1920 x 1080 target ends in
                // 1920, 1080.
                bound.texelSize[2] = info.width;
                bound.texelSize[3] = info.height;
                std::copy(info.decodeValues, info.decodeValues + 4, bound.hdrDecode);
                // The depth is bound through the context's properties, because the blit call takes
                // only the colour texture as its source. It must be set before the blit.
                context->properties.SetTextureFromInfo(TexturePropertyName{depthName.index, depthST.index, depthTexel.index, depthHDR.index}, &bound);
                BlitWithMaterial(*context, m_EmulatedColor, nullptr, 0, *withDepth, -1, kBlitSetRenderTarget, -1, scale, offset);
            }
            else
                BlitTexture(*context, m_EmulatedColor, nullptr, 0, scale, offset, false);
        }
        if (pool != nullptr)
            pool->ReleaseTempBuffer(m_EmulatedColor);
        m_EmulatedColor = nullptr;
    }
    // Released only after the copy above, which still samples it.
    if (m_EmulatedDepth != nullptr)
    {
        if (pool != nullptr)
            pool->ReleaseTempBuffer(m_EmulatedDepth);
        m_EmulatedDepth = nullptr;
    }
    for (RenderTexture* texture : m_TransientTargets)
        if (pool != nullptr)
            pool->ReleaseTempBuffer(texture);
    // The list is emptied even without a pool, so no texture is released twice.
    m_TransientTargets.clear();
}
