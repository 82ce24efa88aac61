#include "Runtime/cameras/ScriptableRenderContext.h"

#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
int32_t PayloadInt(const ScriptableRenderContext& context, size_t index)
{
    int32_t value;
    std::memcpy(&value, context.GetPayload(context.GetCommands()[index]), sizeof(value));
    return value;
}
} // namespace

// Each recording call appends its type with its record index or its payload; the
// records are copies of what was given.
TEST(ScriptableRenderContext, RecordsEveryTypeWithItsRecordOrPayload)
{
    ScriptableRenderContext context;
    DrawRendererSettings settings{};
    settings.shaderPassNames[0] = 17;
    DrawFilterSettings filter{};
    filter.renderQueueMax = 2500;
    RenderStateEntry states[2]{};
    states[1].renderType = 4;
    DrawShadowsSettings shadows{};
    shadows.lightIndex = 3;
    CommandBuffer* buffer = CommandBuffer::Create();
    buffer->SetName(EngineString("recorded"));

    context.DrawRenderers(nullptr, settings, filter, states, 2);
    context.DrawShadows(shadows);
    context.ExecuteCommandBuffer(*buffer);
    context.ExecuteCommandBufferAsync(*buffer, 2);
    context.SetupCameraProperties(41, false);
    context.DrawSkybox(42);
    context.SetupCameraProperties(43, true);
    context.StereoEndRender(44);
    context.StartMultiEye(45);
    context.StopMultiEye(0);
    // What the caller changes afterwards is not what was recorded.
    settings.shaderPassNames[0] = 0;
    states[1].renderType = 0;
    buffer->SetName(EngineString("changed"));

    struct Expected
    {
        int32_t type;
        int32_t index;
        int32_t cameraID;
    };
    const Expected expected[] = {
        {kRenderLoopDrawRenderers, 0, 0},
        {kRenderLoopDrawShadows, 0, 0},
        {kRenderLoopExecuteCommandBuffer, 0, 0},
        {kRenderLoopExecuteCommandBufferAsync, 1, 0},
        {kRenderLoopSetupCameraProperties, -1, 41},
        {kRenderLoopDrawSkybox, -1, 42},
        {kRenderLoopSetupCameraPropertiesStereo, -1, 43},
        {kRenderLoopStereoEndRender, -1, 44},
        {kRenderLoopStartMultiEye, -1, 45},
        {kRenderLoopStopMultiEye, -1, 0},
    };
    const auto& commands = context.GetCommands();
    ASSERT_EQ(std::size(expected), commands.size());
    for (size_t i = 0; i < commands.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].type, commands[i].type);
        EXPECT_EQ(expected[i].index, commands[i].index);
        EXPECT_EQ(expected[i].index < 0, commands[i].payload != nullptr);
        if (expected[i].index < 0)
        {
            EXPECT_EQ(expected[i].cameraID, PayloadInt(context, i));
        }
    }
    const DrawRenderersCommand& draw = context.GetDrawRenderers(commands[0]);
    EXPECT_EQ(17, draw.settings.shaderPassNames[0]);
    EXPECT_EQ(2500, draw.filter.renderQueueMax);
    ASSERT_EQ(2u, draw.stateCount);
    EXPECT_EQ(4, context.GetRenderStates(draw)[1].renderType);
    EXPECT_EQ(3, context.GetDrawShadows(commands[1]).lightIndex);
    EXPECT_STREQ("recorded", context.GetCommandBuffer(commands[2]).GetName().c_str());
    EXPECT_EQ(2, context.GetCommandBuffer(commands[3]).GetQueueType()) << "the async copy keeps its queue";
    buffer->Release();
}

// Payloads are placed whole: one that does not fit in the rest of the page starts a new
// one, one larger than a page gets a page of its own, and every value reads back.
TEST(ScriptableRenderContext, PayloadsNeverSpanTwoPages)
{
    ScriptableRenderContext context;
    EXPECT_EQ(1, context.GetPayloadPageCount());
    // Each camera payload takes 8 bytes of a page of 32 KiB: the 4097th starts page 2.
    const int32_t count = 4097;
    for (int32_t i = 0; i < count; ++i)
        context.DrawSkybox(i + 1);
    EXPECT_EQ(2, context.GetPayloadPageCount());
    std::vector<uint8_t> large(ScriptableRenderContext::kPayloadPageSize + 100, 0x3C);
    context.AddPayloadCommand(kRenderLoopBeginRenderPass, large.data(), large.size());
    EXPECT_EQ(3, context.GetPayloadPageCount());
    context.DrawSkybox(-7);
    EXPECT_EQ(4, context.GetPayloadPageCount()) << "the large page is full";

    const auto& commands = context.GetCommands();
    ASSERT_EQ(size_t(count) + 2, commands.size());
    for (int32_t i = 0; i < count; ++i)
        ASSERT_EQ(i + 1, PayloadInt(context, size_t(i))) << i;
    EXPECT_EQ(0, std::memcmp(large.data(), context.GetPayload(commands[size_t(count)]), large.size()));
    EXPECT_EQ(-7, PayloadInt(context, size_t(count) + 1));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(context.GetPayload(commands[1])) % 8) << "payloads start 8-aligned";
}

// Submitting empties the list (an unknown type is reported and skipped) and keeps the
// cull results, which go with the context.
TEST(ScriptableRenderContext, SubmitEmptiesTheListAndKeepsTheCullResults)
{
    ScriptableRenderContext context;
    context.AddCullResults(QUARN_NEW(CullResults, kMemTempJobAlloc)());
    context.AddCommand(99, 0);
    context.DrawSkybox(0);
    LogCapture log;
    context.Submit();
    EXPECT_EQ(1, log.Count("Unknown RenderLoop command: 99"));
    EXPECT_TRUE(context.GetCommands().empty());
    EXPECT_EQ(1u, context.GetAdoptedCullResultsCount());
    context.DrawSkybox(5);
    ASSERT_EQ(1u, context.GetCommands().size());
    EXPECT_EQ(5, PayloadInt(context, 0)) << "recording starts again";
}
