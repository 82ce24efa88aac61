#include "Runtime/cameras/ScriptableRenderContext.h"

#include "Runtime/cameras/RenderPassAttachment.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// What the passes handed to the device were: attachment counts, depth indices, the
// sub-passes' colour indices; and how often a sub-pass advanced or a pass ended.
class PassRecordingDevice : public NullGfxDevice
{
public:
    struct Pass
    {
        size_t attachments;
        int32_t depthIndex;
        std::vector<std::vector<int32_t>> colors;
        std::vector<RenderSurfaceBase*> surfaces;
    };
    void BeginRenderPassImpl() override
    {
        Pass pass{m_ActiveRenderPass.attachments.size(), m_ActiveRenderPass.depthAttachmentIndex, {}, {}};
        for (const RenderPassSubPass& sub : m_ActiveRenderPass.subPasses)
            pass.colors.emplace_back(sub.colorAttachments.begin(), sub.colorAttachments.end());
        for (const RenderPassAttachment& attachment : m_ActiveRenderPass.attachments)
            pass.surfaces.push_back(attachment.surface);
        passes.push_back(pass);
        NullGfxDevice::BeginRenderPassImpl();
    }
    void NextSubPassImpl() override
    {
        ++nextSubPasses;
        NullGfxDevice::NextSubPassImpl();
    }
    void EndRenderPassImpl() override
    {
        ++ends;
        NullGfxDevice::EndRenderPassImpl();
    }
    std::vector<Pass> passes;
    int nextSubPasses = 0;
    int ends = 0;
};

class ScriptableRenderPassTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        QuarnDelete(CreateNullGfxDevice(), kMemGfxDevice);
        SetRealGfxDevice(&device);
        SetGfxDevice(&device);
        if (GetDefaultPassContextPtr() == nullptr)
        {
            CreateGlobalShaderPassContext();
            m_OwnsPassContext = true;
        }
        CreateRenderBufferManager();
        m_OldCaps = GetGraphicsCaps();
        GetGraphicsCaps().supportsRenderTextureFormat[1] = true;
    }
    void TearDown() override
    {
        for (RenderPassAttachmentObject* attachment : m_Attachments)
            DestroyObjectImmediate(attachment);
        DestroyRenderBufferManager();
        GetGraphicsCaps() = m_OldCaps;
        if (m_OwnsPassContext)
            DestroyGlobalShaderPassContext();
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
    }
    // A transient attachment (no target) of the format with the store action.
    RenderPassAttachmentObject* Transient(int32_t format, int32_t storeAction = 3)
    {
        auto* attachment = static_cast<RenderPassAttachmentObject*>(Object::Produce(
            &RenderPassAttachmentObject::s_TypeRecord, &RenderPassAttachmentObject::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        attachment->m_Format = format;
        attachment->m_StoreAction = storeAction;
        m_Attachments.push_back(attachment);
        return attachment;
    }
    void BeginPass(ScriptableRenderContext& context, RenderPassAttachmentObject* depth, std::vector<RenderPassAttachmentObject*> colors)
    {
        RenderPassCommand command{};
        command.width = 64;
        command.height = 32;
        command.samples = 1;
        command.colorCountPlusOne = uint8_t(colors.size() + 1);
        command.depth = depth;
        for (size_t i = 0; i < colors.size(); ++i)
            command.colors[i] = colors[i];
        context.AddPayloadCommand(kRenderLoopBeginRenderPass, &command, sizeof(command));
    }
    static void SubPass(ScriptableRenderContext& context, std::vector<RenderPassAttachmentObject*> colors)
    {
        RenderSubPassCommand command{};
        command.colorCount = uint8_t(colors.size());
        for (size_t i = 0; i < colors.size(); ++i)
            command.colors[i] = colors[i];
        context.AddPayloadCommand(kRenderLoopBeginSubPass, &command, sizeof(command));
    }
    static void EndPass(ScriptableRenderContext& context)
    {
        const uint8_t unread = 1;
        context.AddPayloadCommand(kRenderLoopEndRenderPass, &unread, 1);
    }
    size_t TakenTextures() const { return GetRenderBufferManagerPtr()->GetTakenCount(); }

    PassRecordingDevice device;
    std::vector<RenderPassAttachmentObject*> m_Attachments;
    bool m_OwnsPassContext = false;
    GraphicsCaps m_OldCaps;
};
} // namespace

// A pass of colour attachments only: the device list starts with the first colour and
// has no depth index; its sub-passes name any colour, the last included; the first
// sub-pass is the pass's own, the next advances, the end ends it and returns the
// transient targets.
TEST_F(ScriptableRenderPassTest, AColourOnlyPassBeginsAdvancesAndEnds)
{
    RenderPassAttachmentObject* first = Transient(0);
    RenderPassAttachmentObject* second = Transient(0);
    ScriptableRenderContext context;
    BeginPass(context, nullptr, {first, second});
    SubPass(context, {second});
    SubPass(context, {first, second});
    EndPass(context);
    context.Submit();
    ASSERT_EQ(1u, device.passes.size());
    EXPECT_EQ(2u, device.passes[0].attachments);
    EXPECT_EQ(-1, device.passes[0].depthIndex);
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{1}, {0, 1}}), device.passes[0].colors);
    EXPECT_EQ(2, device.nextSubPasses) << "the device sets up the first at the begin, the second command advances";
    EXPECT_EQ(1, device.ends);
    EXPECT_FALSE(context.IsInsideRenderPass());
    EXPECT_EQ(0u, TakenTextures());
}

// What a pass's description reports: a sub-pass naming an attachment outside the pass
// takes index 0; a transient attachment that is to be stored is reported and still
// begins; sub-pass and end commands outside a pass are ignored.
TEST_F(ScriptableRenderPassTest, MisnamedAndMisusedAttachmentsAreReported)
{
    RenderPassAttachmentObject* first = Transient(0);
    RenderPassAttachmentObject* stored = Transient(0, 0);
    RenderPassAttachmentObject* stranger = Transient(0);
    ScriptableRenderContext context;
    LogCapture log;
    SubPass(context, {stored});
    EndPass(context);
    BeginPass(context, nullptr, {first, stored});
    SubPass(context, {stranger, stored});
    EndPass(context);
    context.Submit();
    EXPECT_EQ(1, log.Count("Attempting to start a subpass with color attachment not bound to the RenderPass!"));
    EXPECT_EQ(1, log.Count("RenderPass: Cannot store an attachment into a transient resource"));
    ASSERT_EQ(1u, device.passes.size()) << "the pass still begins";
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{0, 1}}), device.passes[0].colors);
    EXPECT_EQ(1, device.nextSubPasses) << "only the begin's own";
    EXPECT_EQ(1, device.ends) << "the end outside the pass did nothing";
    EXPECT_EQ(0, log.Count("Not inside a renderpass"));
}

// A render texture named by instance id or by a shared temporary's name goes into the
// pass by its depth surface when its format is a depth one (depth or shadow map), else
// by its colour surface.
TEST_F(ScriptableRenderPassTest, TargetsOfADepthFormatAttachTheirDepthSurface)
{
    GetGraphicsCaps().supportsRenderTextureFormat[3] = true;
    const struct
    {
        int32_t format;
        bool depth;
    } rows[] = {{0, false}, {1, true}, {3, true}};
    for (const auto& row : rows)
    {
        for (const int32_t type : {-2, -4})
        {
            auto* texture = static_cast<RenderTexture*>(
                Object::Produce(&RenderTexture::s_TypeRecord, &RenderTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            texture->SetWidth(64);
            texture->SetHeight(32);
            texture->SetColorFormat(row.format);
            texture->SetDepthFormat(row.depth ? 1 : 0);
            ASSERT_TRUE(texture->Create()) << row.format;
            RenderPassAttachmentObject* attachment = Transient(row.format, 0);
            RenderTargetIdentifierRecord target{};
            target.type = type;
            target.nameID = 77;
            target.instanceID = texture->GetInstanceID();
            std::memcpy(attachment->m_LoadStoreTarget, &target, sizeof(target));
            RenderPassAttachmentObject* color = Transient(0);
            device.passes.clear();
            {
                ScriptableRenderContext context;
                context.GetSharedTempRTs().push_back(TempRTPair{77, texture});
                if (row.depth)
                    BeginPass(context, attachment, {color});
                else
                    BeginPass(context, nullptr, {attachment});
                SubPass(context, {row.depth ? color : attachment});
                EndPass(context);
                context.Submit();
                context.GetSharedTempRTs().clear();
            }
            ASSERT_EQ(1u, device.passes.size()) << row.format << " " << type;
            EXPECT_EQ(row.depth ? texture->GetDepthSurface() : texture->GetColorSurface(), device.passes[0].surfaces[0])
                << "format " << row.format << ", identifier type " << type;
            RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
            DestroyObjectImmediate(texture);
        }
    }
}

// An attachment whose surface is not the pass's size refuses the pass with its error,
// the surface's size first.
TEST_F(ScriptableRenderPassTest, AnAttachmentOfAnotherSizeRefusesThePass)
{
    auto* texture = static_cast<RenderTexture*>(
        Object::Produce(&RenderTexture::s_TypeRecord, &RenderTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    texture->SetWidth(32);
    texture->SetHeight(32);
    texture->SetColorFormat(0);
    ASSERT_TRUE(texture->Create());
    RenderPassAttachmentObject* attachment = Transient(0, 0);
    RenderTargetIdentifierRecord target{};
    target.type = -2;
    target.nameID = 78;
    target.instanceID = texture->GetInstanceID();
    std::memcpy(attachment->m_LoadStoreTarget, &target, sizeof(target));
    {
        LogCapture log;
        ScriptableRenderContext context;
        context.GetSharedTempRTs().push_back(TempRTPair{78, texture});
        BeginPass(context, nullptr, {attachment});
        EndPass(context);
        context.Submit();
        context.GetSharedTempRTs().clear();
        EXPECT_EQ(1, log.Count("RenderPass: Attachment dimensions or sample count do not match the RenderPass (32 x 32 1AA) vs "
                               "(64 x 32 1AA)."));
    }
    EXPECT_TRUE(device.passes.empty());
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
    DestroyObjectImmediate(texture);
}

// A pass begun without its end leaves its transient targets taken until the context
// goes, which returns them.
TEST_F(ScriptableRenderPassTest, AContextGoneMidPassReturnsItsTransientTargets)
{
    RenderPassAttachmentObject* depth = Transient(1);
    RenderPassAttachmentObject* color = Transient(0);
    {
        ScriptableRenderContext context;
        BeginPass(context, depth, {color});
        SubPass(context, {color});
        context.Submit();
        EXPECT_TRUE(context.IsInsideRenderPass());
        EXPECT_EQ(2u, context.GetTransientTargetCount());
        EXPECT_EQ(2u, TakenTextures());
    }
    EXPECT_EQ(0u, TakenTextures());
}

// The copy of an emulated back buffer with its depth: every context made while
// "Hidden/BlitCopyWithDepth" cannot be found says the blit cannot be used; the first made
// once it is found makes the material (hidden and not saved), which later contexts share.
TEST_F(ScriptableRenderPassTest, TheDepthCopyMaterialIsMadeOnceItsShaderIsFound)
{
    auto* mapper = static_cast<ScriptMapper*>(
        Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    GetManagerContext().SetManager(kManagerScriptMapper, mapper);
    ASSERT_EQ(GetBlitCopyWithDepthMaterial(), nullptr);
    {
        LogCapture log;
        {
            ScriptableRenderContext first;
        }
        {
            ScriptableRenderContext second;
        }
        EXPECT_EQ(2, log.Count("Unable to use Blit. Shader is not yet initialized!"));
        EXPECT_EQ(GetBlitCopyWithDepthMaterial(), nullptr);
    }
    Shader* shader = MakeFixtureShader(FixtureShaderKind::BlitCopyWithDepth);
    mapper->AddShader(*shader);
    {
        LogCapture log;
        Material* made = nullptr;
        {
            ScriptableRenderContext first;
            made = GetBlitCopyWithDepthMaterial();
        }
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetShader(), shader);
        EXPECT_EQ(made->GetHideFlags(), 61u);
        {
            ScriptableRenderContext second;
        }
        EXPECT_EQ(GetBlitCopyWithDepthMaterial(), made) << "one material for the process";
        EXPECT_EQ(0, log.Count("Unable to use Blit"));
        DestroyObjectImmediate(made);
    }
    GetManagerContext().SetManager(kManagerScriptMapper, nullptr);
    DestroyObjectImmediate(mapper);
    DestroyObjectImmediate(shader);
}
