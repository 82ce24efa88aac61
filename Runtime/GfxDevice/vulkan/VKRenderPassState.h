#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/vulkan/VKFramebufferCache.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/GfxDevice/vulkan/VKRenderSurface.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class VKCommandBuffer;
class VKImage;

// Generates an image's mip chain on a command buffer; the texture upload code
// registers it. Without one, queued mips are dropped.
typedef void (*VKMipGenerator)(VKCommandBuffer& commands, VKImage& image);
void SetVKMipGenerator(VKMipGenerator generator);

// The render pass one recording context asked for, begun only when something needs
// it. A full-target clear asked for before that is folded into the pass's load
// operations; ending a pass fixes its store operations and hands the command buffer
// the final pass and the variant for a pass nothing was recorded in. Images with
// automatic mips drawn in a pass get their mips after it. One thread: the one
// recording the context.
class RenderPassStateVK
{
public:
    // Clear flags.
    static constexpr uint32_t kClearColor = 1;
    static constexpr uint32_t kClearDepth = 2;
    static constexpr uint32_t kClearStencil = 4;
    // Resolve modes of FinishPass.
    static constexpr int32_t kResolveNone = 1;
    static constexpr int32_t kResolveInPass = 2;
    static constexpr int32_t kResolveAfterPass = 3;
    // The pass's own store actions, and no early end for its resolves (the end of an
    // explicit pass).
    static constexpr int32_t kResolveAsSetUp = 4;
    // Depth store values of FinishPass (any other value keeps the pass's own).
    static constexpr int32_t kDepthStored = 0;
    static constexpr int32_t kDepthDiscarded = 3;

    RenderPassStateVK(VKFramebufferCache* framebuffers, RenderPassCacheVK* renderPasses, bool secondary);

    struct JobSnapshot;
    // Hands the state to a graphics job and back. A snapshot taken inside a pass
    // names the pass, framebuffer and subpass the job continues: restoring it begins
    // a secondary buffer that continues them. Restored for a job, nothing is cleared
    // again: the pass clear flags go and every attachment loads.
    void CaptureForJob(JobSnapshot& snapshot) const;
    void RestoreForJob(VKCommandBuffer& commands, const JobSnapshot& snapshot, bool forJob);
    // A graphics job's transfer inside the pass it continues (a job cannot ask for the
    // pass again): the job's secondary buffer ends, the pass ends in the stream (its
    // begin keeps its own operations) and the texture sub-ranges the pass holds go back
    // to their images' layouts, so that what follows in the stream runs outside the
    // pass. False, with nothing recorded, outside a continued pass, in a later subpass,
    // or when a held sub-range has no layout to go back to. The re-entry takes the
    // sub-ranges again and begins the pass anew in its framebuffer, loading everything
    // it stored; the job goes on in a new secondary buffer continuing it.
    bool LeaveContinuedPass(VKCommandBuffer& commands);
    void ReenterContinuedPass(VKCommandBuffer& commands);

    void SetRenderPass(VKCommandBuffer& commands, const RenderPassSetup& setup);
    // Ends an open pass and begins the requested one.
    void EnsurePassBegun(VKCommandBuffer& commands);
    void NextSubpass(VKCommandBuffer& commands, int32_t index);
    // override: the store operations follow the resolve mode; depthStore 0 store,
    // 3 don't care (another value keeps the pass's).
    void FinishPass(VKCommandBuffer& commands, bool override, int32_t depthStore, int32_t resolveMode);
    void EndPassDiscardDepth(VKCommandBuffer& commands);
    void ForceLoadActions(int32_t slice, uint32_t loadAction);
    // Folds a clear that covers the whole target into the requested pass.
    bool TryFoldClear(uint32_t flags, const float color[4], uint32_t stencil, float depth);
    // Records the clear inside the open pass (only while in-pass clears are allowed),
    // over the rectangle in the target's own rows (the viewport as the draws give it
    // to the driver), cut to the attachments.
    void ClearInPass(VKCommandBuffer& commands, uint32_t flags, const float color[4], uint32_t stencil, float depth, const RectInt& rect);
    bool HasWorkToBegin() const;
    void QueueMipGeneration(VKCommandBuffer& commands, VKImage& image);
    // Forgets a requested pass without beginning it.
    void DropPending();
    // Outside a pass: forgets a requested pass and the setup's surfaces (about to be
    // destroyed), so that nothing later reads them.
    void ForgetSetup();

    // The context's viewport, which decides whether a clear covers the target.
    void SetViewport(const RectInt& viewport) { m_Viewport = viewport; }
    void AllowInPassClears(bool allowed) { m_InPassClearsAllowed = allowed; }

    bool HasPendingPass() const { return m_PassRequested; }
    bool IsInsidePass() const { return m_InsidePass; }
    VkRenderPass GetCurrentRenderPass() const { return m_CurrentRenderPass; }
    const RenderPassKeyVK& GetCurrentKey() const { return m_CurrentKey; }
    // Changes whenever the current key may have changed (a pass begun, ended or taken
    // over); never the same for two states, so that a reader keeps what it derived
    // from the key while the version stays.
    uint64_t GetKeyVersion() const { return m_KeyVersion; }
    int32_t GetCurrentSubpass() const { return m_CurrentSubpass; }
    const RenderPassSetup& GetSetup() const { return m_Setup; }
    size_t GetPendingMipCount() const { return m_PendingMips.size(); }

private:
    struct WaitingClear
    {
        uint32_t flags = 0;
        float color[4] = {};
        float depth = 0.0f;
        uint32_t stencil = 0;
        bool valid = false;
    };

public:
    struct JobSnapshot
    {
        bool passRequested = false;
        bool inPassClearsAllowed = false;
        RectInt viewport = {0, 0, 0, 0};
        VKFramebufferSetup framebuffer;
        VkRenderPass currentRenderPass = VK_NULL_HANDLE;
        int32_t currentSubpass = 0;
        RenderPassKeyVK currentKey;
        bool insidePass = false;
        uint32_t passClearFlags = 0;
        float passClearColor[4] = {};
        float passClearDepth = 0.0f;
        uint32_t passClearStencil = 0;
        dynamic_array<VKImage*> pendingMips{kMemGfxDevice};
        uint32_t requestFlags = 0;
        WaitingClear waitingClear;
        RenderPassSetup setup;
        int32_t slice = -1;
        uint32_t memorylessAttachments = 0;
        // What a job continues when the snapshot was taken inside a pass.
        VkRenderPass continuedPass = VK_NULL_HANDLE;
        VkFramebuffer continuedFramebuffer = VK_NULL_HANDLE;
        // That pass's attachment bindings (the texture sub-ranges it holds in their
        // attachment layouts among them).
        AttachmentBindingVK held[kVKMaxFramebufferViews];
        uint32_t heldCount = 0;
    };

private:
    void BeginPass(VKCommandBuffer& commands);
    void EndPass(VKCommandBuffer& commands, bool override, int32_t depthStore, int32_t resolveMode);
    void EndOpenPassPlainly(VKCommandBuffer& commands);
    // A pass ends in its last subpass: the ones not reached yet are stepped through
    // empty (the secondary buffer of the current one already ended).
    void StepToLastSubpass(VKCommandBuffer& commands);
    void GeneratePendingMips(VKCommandBuffer& commands);
    bool SubpassHasDepth(int32_t subpass) const;
    static uint64_t NextKeyVersion();
    // Hands the texture images' sub-ranges held by the pass back to their layouts.
    void ReleaseHeldAttachments(VKCommandBuffer& commands);
    // The attachment and resolve images of a surface that is not a render texture's
    // record (the back buffer's, whose images the device keeps), moved to their
    // attachment layouts; a texture's image among them is held by sub-range.
    void BindDeviceImages(VKCommandBuffer& commands, const VKSurfaceKeyInfo& info, const VKFramebufferAttachment& binding);

    bool m_PassRequested = false;
    bool m_InPassClearsAllowed = false;
    RectInt m_Viewport = {0, 0, 0, 0};
    VKFramebufferSetup m_Framebuffer;
    VkRenderPass m_CurrentRenderPass = VK_NULL_HANDLE;
    int32_t m_CurrentSubpass = 0;
    RenderPassKeyVK m_CurrentKey;
    uint64_t m_KeyVersion = NextKeyVersion();
    bool m_InsidePass = false;
    uint32_t m_PassClearFlags = 0;
    float m_PassClearColor[4] = {};
    float m_PassClearDepth = 0.0f;
    uint32_t m_PassClearStencil = 0;
    dynamic_array<VKImage*> m_PendingMips{kMemGfxDevice};
    uint32_t m_RequestFlags = 0;
    WaitingClear m_WaitingClear;
    RenderPassSetup m_Setup;
    VKFramebufferCache* m_Framebuffers;
    RenderPassCacheVK* m_RenderPasses;
    int32_t m_Slice = -1;
    bool m_Secondary;
    // The attachment bindings of the open pass (colour, depth and resolves); only a
    // texture image's sub-range has a layout to be handed back at the pass's end.
    AttachmentBindingVK m_Held[kVKMaxFramebufferViews];
    uint32_t m_HeldCount = 0;
    // Bit i: attachment i of the open pass is bound to a memoryless surface's image.
    uint32_t m_MemorylessAttachments = 0;
    // A job's: the sub-ranges the pass it continues holds (its recording device's,
    // which releases them at the pass's end).
    AttachmentBindingVK m_ContinuedHeld[kVKMaxFramebufferViews];
    uint32_t m_ContinuedHeldCount = 0;
};
