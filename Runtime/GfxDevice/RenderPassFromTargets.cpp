/*
 * Builds a render pass description with a single sub-pass from loose render targets. Colours are
 * appended first and depth last, so attachment indices follow that order, and a closing loop
 * adjusts the store actions of multisampled surfaces.
 */
#include "Runtime/GfxDevice/RenderPassFromTargets.h"

void MakeRenderPassSetupFromTargets(RenderPassSetup& out, const RenderTargetSetup& targets)
{
    out.attachments.clear();
    out.subPasses.clear();
    out.subPasses.push_back(RenderPassSubPass());
    RenderPassSubPass& subPass = out.subPasses.back();

    uint32_t colorCount = targets.colorCount < uint32_t(kMaxSupportedRenderTargets) ? targets.colorCount : uint32_t(kMaxSupportedRenderTargets);
    // A lone colour target whose creation failed is left out, so at most depth remains. With two
    // or more targets the test does not apply and each is attached as given.
    if (targets.colorCount == 1 && targets.color[0] != nullptr && (targets.color[0]->flags & kSurfaceCreateFailed) != 0)
        colorCount = 0;
    const bool hasDepth = targets.depth != nullptr && (targets.depth->flags & kSurfaceCreateFailed) == 0;
    const uint32_t packed = PackRenderPassTarget(targets.depthSlice, targets.mipLevel, targets.cubeFace);

    for (uint32_t i = 0; i < colorCount; ++i)
    {
        subPass.colorAttachments.push_back(int32_t(i));
        RenderPassAttachment attachment;
        attachment.surface = targets.color[i];
        attachment.loadAction = targets.colorLoadAction[i];
        attachment.storeAction = targets.colorStoreAction[i];
        attachment.packedTarget = packed;
        out.attachments.push_back(attachment);
    }
    if (hasDepth)
    {
        // Equals the number of colours just pushed: with two colours at 0 and 1, depth sits at
        // index 2.
        out.depthAttachmentIndex = int32_t(colorCount);
        subPass.flags = (targets.flags & kRenderTargetFlagReadOnlyDepth) != 0 ? 1 : 0;
        RenderPassAttachment attachment;
        attachment.surface = targets.depth;
        attachment.loadAction = targets.depthLoadAction;
        attachment.storeAction = targets.depthStoreAction;
        attachment.packedTarget = packed;
        out.attachments.push_back(attachment);
    }
    else
        out.depthAttachmentIndex = -1;

    for (RenderPassAttachment& attachment : out.attachments)
    {
        const RenderSurfaceBase* surface = attachment.surface;
        // Colour pointers are copied unchecked, so null can arrive here. A multisampled surface
        // with any store action but don't-care is resolved, unless its flags keep the given
        // action.
        if (surface != nullptr && surface->samples > 1 && attachment.storeAction != kStoreActionDontCare
            && (surface->flags & kSurfaceCreateKeepStoreAction) == 0)
            attachment.storeAction = kStoreActionResolve;
    }
}
