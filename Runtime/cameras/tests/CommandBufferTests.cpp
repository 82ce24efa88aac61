/*
 * Records commands into a buffer's byte stream, checks the bytes, then executes buffers on a
 * device that keeps what it is told. The stream tests need no device: they read words at fixed
 * offsets or walk the stream with the reader. The execution tests swap in their own graphics
 * device, run a buffer through the default shader pass context, and look at the device, the
 * context's properties and the log. Much of that state is global (active render target, keywords,
 * messages logged once, device caps), so tests reset or restore what they touch. Reference counts
 * on buffers, sheets and fences are followed from recording to Clear.
 */
#include "Runtime/cameras/CommandBuffer.h"

#include "Runtime/cameras/CommandBufferEventLists.h"
#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/renderers/RendererVisibleCallbacks.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/LogMessageOnce.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "tools/quarn-fixture/PrimitiveMeshes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// A buffer released when the test ends.
struct BufferHandle
{
    // Create returns a buffer that already holds one reference. The handle owns that reference and
    // gives it back in its destructor, so a test that hands the raw pointer to an event list
    // leaves the list to hold its own.
    BufferHandle() : buffer(CommandBuffer::Create()) {}
    ~BufferHandle()
    {
        if (buffer != nullptr)
            buffer->Release();
    }
    // A copied handle would release the same single reference a second time, so copying is ruled
    // out.
    BufferHandle(const BufferHandle&) = delete;
    BufferHandle& operator=(const BufferHandle&) = delete;
    CommandBuffer* operator->() const { return buffer; }
    CommandBuffer& operator*() const { return *buffer; }
    CommandBuffer* buffer;
};

// Reads four bytes at a byte offset, counted from the stream's start and not from a command's
// payload. Nothing checks the range: offset + 4 must not exceed GetSizeInBytes, which is why tests
// compare the size first.
int32_t WordAt(const CommandBuffer& buffer, size_t offset)
{
    int32_t word;
    // The stream is plain bytes, so the word is copied out instead of being read through a cast
    // pointer.
    std::memcpy(&word, buffer.GetStream() + offset, sizeof(word));
    return word;
}

// Like WordAt, for a whole pointer. It is used where a payload holds the fence's address, which
// the recorder places at a multiple of 8.
void* PointerAt(const CommandBuffer& buffer, size_t offset)
{
    void* pointer;
    std::memcpy(&pointer, buffer.GetStream() + offset, sizeof(pointer));
    return pointer;
}

// The single reference stands for the test itself. A recorded command then shows as 2, and a Clear
// must bring the count back to 1, never to 0, since the fence is a local or static object here.
GPUFence MakeFence()
{
    GPUFence fence{};
    fence.referenceCount = 1;
    return fence;
}
} // namespace

TEST(CommandBufferStream, AFreshBufferIsEmptyUnnamedAndClearKeepsCapacityAndName)
{
    BufferHandle buffer;
    EXPECT_EQ(0u, buffer->GetSizeInBytes());
    EXPECT_EQ(256u, buffer->GetCapacity());
    EXPECT_STREQ("Unnamed command buffer", buffer->GetName().c_str());
    EXPECT_EQ(1, buffer->GetRefCount());

    buffer->SetName(EngineString("Lights"));
    const float zero[16] = {};
    // One matrix command takes 4 bytes of kind, 4 of name and 64 of floats, 72 in all, so 200 of
    // them need 14400. The first growth gives 256 + 8192 = 8448, which is too small; the second
    // gives 16640, which holds them.
    for (int i = 0; i < 200; ++i)
        buffer->AddSetGlobalMatrix(i, zero);
    EXPECT_EQ(200u * 72u, buffer->GetSizeInBytes());
    // 256 bytes, then steps of 8192.
    EXPECT_EQ(256u + 8192u + 8192u, buffer->GetCapacity());
    // Clear drops the contents but not the memory, so a buffer that is recorded anew each frame
    // doesn't have to grow again.
    buffer->Clear();
    EXPECT_EQ(0u, buffer->GetSizeInBytes());
    EXPECT_EQ(256u + 8192u + 8192u, buffer->GetCapacity());
    EXPECT_STREQ("Lights", buffer->GetName().c_str());
}

// Kind 6 ends on any byte; the next kind word goes back to a multiple of 4. An
// 8-aligned payload follows its kind word directly at 4 modulo 8 and after 4 bytes of
// padding at 0 modulo 8.
TEST(CommandBufferStream, VariableTailsRealignAndEightAlignedPayloadsPadOnlyWhenNeeded)
{
    BufferHandle buffer;
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    // The kind word and three parameter words fill bytes 0 to 15, and the five data bytes fill 16
    // to 20. The stream ends at 21, and no padding is added until another command follows.
    buffer->AddSetComputeParam(7, 8, 5, bytes);
    EXPECT_EQ(4u + 12u + 5u, buffer->GetSizeInBytes());
    buffer->AddSetGlobalFloat(3, 1.0f);
    EXPECT_EQ(int32_t(RenderCommandType::SetGlobalFloat), WordAt(*buffer, 24));
    // Byte 20 is the last data byte, 5, and sits in the low byte of this little-endian word.
    // Masking it off leaves bytes 21 to 23, the padding before the kind word at 24.
    EXPECT_EQ(0, WordAt(*buffer, 20) & ~0xFF) << "padding after the tail is zero";
    EXPECT_EQ(36u, buffer->GetSizeInBytes());

    GPUFence fence = MakeFence();
    // The kind word at 36 (4 mod 8): the payload starts at 40, no padding.
    buffer->AddCreateGPUFence(&fence, 2);
    EXPECT_EQ(int32_t(RenderCommandType::CreateGPUFence), WordAt(*buffer, 36));
    EXPECT_EQ(&fence, PointerAt(*buffer, 40));
    EXPECT_EQ(2, WordAt(*buffer, 48));
    // The fence payload is an 8-byte pointer, a 4-byte number and 4 bytes that round it up to 16:
    // 40 + 16 = 56.
    EXPECT_EQ(56u, buffer->GetSizeInBytes());
    // The kind word at 56 (0 mod 8): four bytes of padding, the payload at 64.
    buffer->AddWaitOnGPUFence(&fence, 1);
    EXPECT_EQ(int32_t(RenderCommandType::WaitOnGPUFence), WordAt(*buffer, 56));
    EXPECT_EQ(0, WordAt(*buffer, 60));
    EXPECT_EQ(&fence, PointerAt(*buffer, 64));
    EXPECT_EQ(80u, buffer->GetSizeInBytes());
    // One reference is the test's own and one comes from each of the two recorded commands,
    // although both name the same fence.
    EXPECT_EQ(3, fence.GetReferenceCount());

    // A null fence records nothing.
    buffer->AddCreateGPUFence(nullptr, 0);
    buffer->AddWaitOnGPUFence(nullptr, 0);
    EXPECT_EQ(80u, buffer->GetSizeInBytes());
    EXPECT_EQ(2u, buffer->GetFenceCount());
    buffer->Clear();
    // Clear gives back the references of both fence commands, so the test's own is left. The two
    // null calls added none, as the fence count of 2 shows.
    EXPECT_EQ(1, fence.GetReferenceCount());
}

// One command of every kind against the stream layout: the kind word at 0, the
// payload's words at their offsets (relative to the stream start), the stream size.
TEST(CommandBufferStream, EveryKindRecordsItsPayloadAtItsOffsets)
{
    // One expectation: how to record the command, the stream's size afterwards, and pairs of byte
    // offset and expected word. Words that matter less can be left out of the list, since the size
    // still fixes the payload's length.
    struct Row
    {
        RenderCommandType kind;
        std::function<void(CommandBuffer&)> record;
        size_t size;
        std::vector<std::pair<size_t, int32_t>> words;
    };
    // Only the address of this variable is used, as a stand-alone pointer value to record. Its low
    // 32 bits are compared with the word at the payload's offset.
    static int32_t s_Callback;
    void* callback = &s_Callback;
    Matrix4x4f matrix = Matrix4x4f::identity;
    // Matrices are stored column by column, so row 0, column 3 is element 12, at byte 48 of the
    // matrix. Looking for the 9 there shows that the matrix was not transposed: 4 + 48 in a mesh
    // draw, 8 + 48 = 56 in a global matrix, 12 + 48 = 60 in a matrix array.
    matrix.Get(0, 3) = 9.0f;
    // The three numbers are type, name id and instance id, all different so that a mixed-up order
    // shows. SetRenderTarget puts 66 into the buffer's target list and writes its index, 0, while
    // the compute texture parameter and the plugin blit write 66 itself.
    const CommandBufferTarget target{0, 55, 66};
    const CommandBufferTarget other{3, -1, 77};
    const float scale[2] = {2.0f, 3.0f};
    const float offset[2] = {4.0f, 5.0f};
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const int32_t rect[4] = {1, 2, 30, 40};
    const int32_t descriptor[12] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
    // Gives the bit pattern of a float, so that float payloads can be compared as words.
    // Converting the value would turn 0.25 into 0.
    auto f = [](float value) {
        int32_t word;
        std::memcpy(&word, &value, sizeof(word));
        return word;
    };
    // These addresses point at nothing. The commands are recorded and read back but not executed,
    // so the pointer is just a number that must turn up in the payload.
    ComputeBuffer* fakeBuffer = reinterpret_cast<ComputeBuffer*>(uintptr_t(0x1000));
    ComputeBuffer* fakeOther = reinterpret_cast<ComputeBuffer*>(uintptr_t(0x2000));
    // Static, so that the lambdas below can use it without capturing anything.
    static GPUFence s_Fence = MakeFence();
    // Draws pack two numbers into one word: DrawMesh with 2 and pass 1 gives (1 << 16) | 2, and
    // pass -1 fills the upper half with ones. The multi-target payload has room for eight colours
    // whatever the count: slots from 8, types from 40, names from 72, then the depth target's
    // slot, type and name at 104, 108 and 112. A null projection still leaves a matrix at 4, with
    // 1 at its start and 0 at byte 48; the view follows at 68, and the last word, 1 << 8, marks
    // the view alone as given.
    const Row rows[] = {
        {RenderCommandType::DrawRenderer, [](CommandBuffer& b) { b.AddDrawRenderer(101, 202, 3, -1); }, 16,
            {{4, 0}, {8, (-1 << 16) | 3}, {12, 0}}},
        {RenderCommandType::DrawMesh, [&](CommandBuffer& b) { b.AddDrawMesh(matrix, 303, 202, 2, 1, nullptr); }, 84,
            {{4, f(1.0f)}, {4 + 48, f(9.0f)}, {68, 0}, {72, (1 << 16) | 2}, {76, -1}, {80, 0}}},
        {RenderCommandType::DrawProcedural, [&](CommandBuffer& b) { b.AddDrawProcedural(matrix, 202, 1, 4, 36, 2, nullptr); }, 92,
            {{68, 0}, {72, 1}, {76, 4}, {80, 36}, {84, 2}, {88, -1}}},
        {RenderCommandType::DrawProceduralIndirect, [&](CommandBuffer& b) { b.AddDrawProceduralIndirect(matrix, 202, -1, 0, 9, 16, nullptr); }, 92,
            {{72, -1}, {80, 9}, {84, 16}, {88, -1}}},
        {RenderCommandType::DrawMeshInstanced, [&](CommandBuffer& b) { b.AddDrawMeshInstanced(303, 1, 202, 0, &matrix, 1, nullptr); }, 20,
            {{4, 0}, {8, 1}, {12, 0}, {16, 0}}},
        {RenderCommandType::DrawMeshInstancedIndirect, [](CommandBuffer& b) { b.AddDrawMeshInstancedIndirect(303, 2, 202, 3, 9, 32, nullptr); }, 28,
            {{4, 0}, {8, (3 << 16) | 2}, {12, 9}, {16, 32}, {20, -1}, {24, 0}}},
        {RenderCommandType::SetComputeParam, [](CommandBuffer& b) {
             // This local is gone once the lambda returns, so finding 42 at offset 16 also shows
             // that the bytes were copied into the stream.
             const int32_t value = 42;
             b.AddSetComputeParam(5, 6, 4, &value);
         }, 20, {{4, 5}, {8, 6}, {12, 4}, {16, 42}}},
        {RenderCommandType::SetComputeTextureParam, [&](CommandBuffer& b) { b.AddSetComputeTextureParam(5, 1, 6, target); }, 28,
            {{4, 5}, {8, 1}, {12, 6}, {16, 66}, {20, 0}, {24, 55}}},
        {RenderCommandType::SetComputeBufferParam, [](CommandBuffer& b) { b.AddSetComputeBufferParam(5, 1, 6, 7); }, 20,
            {{4, 5}, {8, 1}, {12, 6}, {16, 7}}},
        {RenderCommandType::DispatchCompute, [](CommandBuffer& b) { b.AddDispatchCompute(5, 1, 8, 4, 2); }, 32,
            {{4, 5}, {8, 1}, {12, 8}, {16, 4}, {20, 2}, {24, 0}, {28, 0}}},
        {RenderCommandType::CopyCounterValue, [&](CommandBuffer& b) { b.AddCopyCounterValue(fakeBuffer, fakeOther, 12); }, 32,
            {{8, 0x1000}, {16, 0x2000}, {24, 12}}},
        {RenderCommandType::SetRenderTarget, [&](CommandBuffer& b) { b.AddSetRenderTarget(target, 1, 2, 3); }, 28,
            {{4, 0}, {8, 0}, {12, 55}, {16, 1}, {20, 2}, {24, 3}}},
        {RenderCommandType::SetRenderTargetMulti, [&](CommandBuffer& b) { b.AddSetRenderTargetMulti(1, &target, sizeof(target), other, 1, 2, 3); },
            128, {{4, 1}, {8, 0}, {40, 0}, {72, 55}, {76, -1}, {100, -1}, {104, 1}, {108, 3}, {112, -1}, {116, 1}, {120, 2}, {124, 3}}},
        {RenderCommandType::SetRandomWriteTargetTexture, [&](CommandBuffer& b) { b.AddSetRandomWriteTargetTexture(2, target); }, 20,
            {{4, 2}, {8, 0}, {12, 0}, {16, 55}}},
        {RenderCommandType::SetRandomWriteTargetBuffer, [&](CommandBuffer& b) { b.AddSetRandomWriteTargetBuffer(2, fakeBuffer, true); }, 24,
            {{8, 2}, {12, 1}, {16, 0x1000}}},
        {RenderCommandType::ClearRandomWriteTargets, [](CommandBuffer& b) { b.AddClearRandomWriteTargets(); }, 4, {}},
        {RenderCommandType::SetViewport, [&](CommandBuffer& b) { b.AddSetViewport(rect); }, 20, {{4, 1}, {8, 2}, {12, 30}, {16, 40}}},
        {RenderCommandType::CopyTexture, [&](CommandBuffer& b) { b.AddCopyTexture(target, 1, 2, 3, 4, 5, 6, other, 7, 8, 9, 10, 4); }, 72,
            {{4, 0}, {8, 0}, {12, 55}, {16, 1}, {20, 2}, {24, 3}, {28, 4}, {32, 5}, {36, 6}, {40, 1}, {44, 3}, {48, -1}, {52, 7}, {56, 8},
                {60, 9}, {64, 10}, {68, 4}}},
        {RenderCommandType::Blit, [&](CommandBuffer& b) { b.AddBlit(target, other, 202, 1, scale, offset); }, 52,
            {{4, 0}, {8, 0}, {12, 55}, {16, 0}, {20, 3}, {24, -1}, {28, 0}, {32, 1}, {36, f(2.0f)}, {40, f(3.0f)}, {44, f(4.0f)}, {48, f(5.0f)}}},
        {RenderCommandType::ClearRenderTarget, [&](CommandBuffer& b) { b.AddClearRenderTarget(7, color, 0, 0.5f); }, 32,
            {{4, f(0.25f)}, {16, f(1.0f)}, {20, 7}, {24, f(0.5f)}, {28, 0}}},
        {RenderCommandType::GetTemporaryRT, [&](CommandBuffer& b) { b.AddGetTemporaryRTWithDescriptor(9, descriptor, 1); }, 64,
            {{4, 9}, {8, 11}, {52, 22}, {56, 1}, {60, 0}}},
        {RenderCommandType::ReleaseTemporaryRT, [](CommandBuffer& b) { b.AddReleaseTemporaryRT(9); }, 8, {{4, 9}}},
        {RenderCommandType::SetGlobalFloat, [](CommandBuffer& b) { b.AddSetGlobalFloat(9, 2.0f); }, 12, {{4, 9}, {8, f(2.0f)}}},
        {RenderCommandType::SetGlobalVector, [&](CommandBuffer& b) { b.AddSetGlobalVector(9, color); }, 24, {{4, 9}, {8, f(0.25f)}, {20, f(1.0f)}}},
        {RenderCommandType::SetGlobalMatrix, [&](CommandBuffer& b) { b.AddSetGlobalMatrix(9, matrix.GetPtr()); }, 72, {{4, 9}, {8, f(1.0f)}, {56, f(9.0f)}}},
        {RenderCommandType::SetGlobalTexture, [&](CommandBuffer& b) { b.AddSetGlobalTexture(9, other); }, 20, {{4, 9}, {8, 0}, {12, 3}, {16, -1}}},
        {RenderCommandType::SetGlobalBuffer, [](CommandBuffer& b) { b.AddSetGlobalBuffer(9, 4); }, 12, {{4, 9}, {8, 4}}},
        {RenderCommandType::SetGlobalFloatArray, [&](CommandBuffer& b) { b.AddSetGlobalArray(RenderCommandType::SetGlobalFloatArray, 9, color, 3); },
            24, {{4, 9}, {8, 3}, {12, f(0.25f)}, {20, f(0.75f)}}},
        {RenderCommandType::SetGlobalVectorArray, [&](CommandBuffer& b) { b.AddSetGlobalArray(RenderCommandType::SetGlobalVectorArray, 9, color, 1); },
            28, {{8, 1}, {24, f(1.0f)}}},
        {RenderCommandType::SetGlobalMatrixArray,
            [&](CommandBuffer& b) { b.AddSetGlobalArray(RenderCommandType::SetGlobalMatrixArray, 9, matrix.GetPtr(), 1); }, 76, {{8, 1}, {60, f(9.0f)}}},
        {RenderCommandType::SetShaderKeyword, [](CommandBuffer& b) { b.AddSetShaderKeyword(70, true); }, 12, {{4, 70}, {8, 1}}},
        {RenderCommandType::SetViewProjectionMatrices, [&](CommandBuffer& b) { b.AddSetViewProjectionMatrices(&matrix, nullptr); }, 136,
            {{4, f(1.0f)}, {4 + 48, 0}, {68 + 48, f(9.0f)}, {132, 1 << 8}}},
        {RenderCommandType::SetGlobalDepthBias, [](CommandBuffer& b) { b.AddSetGlobalDepthBias(1.5f, 2.5f); }, 12, {{4, f(1.5f)}, {8, f(2.5f)}}},
        {RenderCommandType::SetShadowSamplingMode, [&](CommandBuffer& b) { b.AddSetShadowSamplingMode(target, 1); }, 20,
            {{4, 0}, {8, 0}, {12, 55}, {16, 1}}},
        {RenderCommandType::IssuePluginEvent, [&](CommandBuffer& b) { b.AddIssuePluginEvent(callback, 5); }, 24,
            {{8, int32_t(reinterpret_cast<uintptr_t>(callback))}, {16, 5}}},
        {RenderCommandType::BeginSample, [&](CommandBuffer& b) { b.AddBeginSample(callback); }, 16, {{8, int32_t(reinterpret_cast<uintptr_t>(callback))}}},
        {RenderCommandType::EndSample, [&](CommandBuffer& b) { b.AddEndSample(callback); }, 16, {{8, int32_t(reinterpret_cast<uintptr_t>(callback))}}},
        {RenderCommandType::CreateGPUFence, [](CommandBuffer& b) { b.AddCreateGPUFence(&s_Fence, 1); }, 24, {{16, 1}}},
        {RenderCommandType::WaitOnGPUFence, [](CommandBuffer& b) { b.AddWaitOnGPUFence(&s_Fence, 2); }, 24, {{16, 2}}},
        {RenderCommandType::GenerateMips, [](CommandBuffer& b) { b.AddGenerateMips(88); }, 8, {{4, 88}}},
        {RenderCommandType::IssuePluginEventAndData, [&](CommandBuffer& b) { b.AddIssuePluginEventAndData(callback, 5, fakeBuffer); }, 32,
            {{16, 5}, {24, 0x1000}}},
        {RenderCommandType::IssuePluginCustomBlit, [&](CommandBuffer& b) { b.AddIssuePluginCustomBlit(callback, 6, target, other, 7, 8); }, 56,
            {{16, 6}, {20, 0}, {24, 55}, {28, 66}, {32, 3}, {36, -1}, {40, 77}, {44, 7}, {48, 8}}},
        {RenderCommandType::IssuePluginCustomTextureUpdate, [&](CommandBuffer& b) { b.AddIssuePluginCustomTextureUpdate(callback, 12, 13); }, 24,
            {{16, 12}, {20, 13}}},
    };
    // Ties the table to the number of kinds: adding a kind without adding a row stops the test
    // here.
    ASSERT_EQ(size_t(kRenderCommandTypeCount), sizeof(rows) / sizeof(rows[0]));
    for (const Row& row : rows)
    {
        // A new buffer for each row puts the kind word at 0 and lets slots count from 0, as the
        // table expects.
        BufferHandle buffer;
        row.record(*buffer);
        const int32_t kind = int32_t(row.kind);
        // This has to stop the test on a mismatch, because WordAt would otherwise read past a
        // stream that came out too short.
        ASSERT_EQ(row.size, buffer->GetSizeInBytes()) << kind;
        EXPECT_EQ(kind, WordAt(*buffer, 0)) << kind;
        for (const auto& [at, value] : row.words)
            EXPECT_EQ(value, WordAt(*buffer, at)) << "kind " << kind << " offset " << at;
        // The reader walks the same command back.
        RenderCommandView view;
        ASSERT_TRUE(ReadRenderCommand(buffer->GetStream(), buffer->GetSizeInBytes(), 0, view)) << kind;
        EXPECT_EQ(kind, view.kind);
        // With a single command in the stream, the position of the next one is the stream's end.
        EXPECT_EQ(row.size, view.next) << kind;
    }
    // The two fence rows each took a reference, and releasing their buffers at the end of the loop
    // body gave it back without a call to Clear.
    EXPECT_EQ(1, s_Fence.GetReferenceCount());
}

// Slots and draw records: the same object twice gets two slots; identifiers keep their
// instance id in the slot and their type and name in the payload; multi-target colours
// past the count have name id -1.
TEST(CommandBufferStream, SlotsDrawRecordsAndPropertyBlockCopies)
{
    BufferHandle buffer;
    buffer->AddDrawRenderer(11, 21, 0, 0);
    buffer->AddDrawRenderer(11, 21, 0, 0);
    // No instances and null matrices still make a draw record and take a material slot, so the
    // record's index stays in step with the command in the stream.
    buffer->AddDrawMeshInstanced(31, 0, 22, 0, nullptr, 0, nullptr);
    ASSERT_EQ(3u, buffer->GetDrawRecords().size());
    EXPECT_EQ(11, buffer->GetDrawRecords()[1].rendererID);
    EXPECT_EQ(1, buffer->GetDrawRecords()[1].materialSlot);
    EXPECT_EQ(31, buffer->GetDrawRecords()[2].meshID);
    EXPECT_EQ(1, buffer->GetDrawRecords()[2].flags);
    EXPECT_EQ((std::vector<int32_t>{21, 21, 22}), std::vector<int32_t>(buffer->GetMaterialIDs().begin(), buffer->GetMaterialIDs().end()));

    const CommandBufferTarget color{0, 40, 50};
    const CommandBufferTarget depth{0, -1, 60};
    // The colour's instance id enters the list before the depth's, giving 50 at slot 0 and 60 at
    // slot 1. The name ids 40 and -1 stay in the payload.
    buffer->AddSetRenderTargetMulti(1, &color, sizeof(color), depth, 0, -1, 0);
    EXPECT_EQ((std::vector<int32_t>{50, 60}), std::vector<int32_t>(buffer->GetRenderTargetIDs().begin(), buffer->GetRenderTargetIDs().end()));
    RenderCommandView view;
    size_t position = 0;
    // Steps over the three draws. Commands differ in length and may be padded, so the start of the
    // fourth is known only by following each view's next position.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(ReadRenderCommand(buffer->GetStream(), buffer->GetSizeInBytes(), position, view));
        position = view.next;
    }
    ASSERT_TRUE(ReadRenderCommand(buffer->GetStream(), buffer->GetSizeInBytes(), position, view));
    RenderCommandSetRenderTargetMulti multi;
    // Copied into a local struct because the payload lies in a byte stream.
    std::memcpy(&multi, view.payload, sizeof(multi));
    EXPECT_EQ(40, multi.colorNameIDs[0]);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(-1, multi.colorNameIDs[i]) << i;

    // A block changed after recording does not reach the recorded copy.
    ShaderPropertySheet block(kMemTempAlloc);
    block.SetFloat(5, 1.0f);
    // The sheet is copied at this point, and the index is what a draw command stores. The change
    // to 2 on the next line must therefore not show in the recorded sheet, which still reads 1.
    const int32_t index = buffer->AddPropertySheet(&block);
    block.SetFloat(5, 2.0f);
    const ShaderPropertySheet* recorded = buffer->GetPropertySheet(index);
    const int32_t property = recorded->FindProperty(5, kShaderPropFloat);
    ASSERT_GE(property, 0);
    float value = 0.0f;
    std::memcpy(&value, recorded->GetValue(property), sizeof(value));
    EXPECT_EQ(1.0f, value);
    // -1 stands for no block. Draws recorded with a null block carry the same -1 in their payload,
    // as at offset 76 of a mesh draw.
    EXPECT_EQ(-1, buffer->AddPropertySheet(nullptr));
}

// A copy has the same bytes and lists, one reference of its own, and one more
// reference on each property sheet and fence of the source.
TEST(CommandBufferStream, ACopySharesSheetsAndFencesByReference)
{
    BufferHandle buffer;
    ShaderPropertySheet block(kMemTempAlloc);
    block.SetFloat(5, 1.0f);
    buffer->AddDrawMesh(Matrix4x4f::identity, 31, 21, 0, -1, &block);
    GPUFence fence = MakeFence();
    buffer->AddWaitOnGPUFence(&fence, 0);
    buffer->SetName(EngineString("Source"));

    // The copy starts with a reference that belongs to the caller, so it has to be released by
    // hand below; no handle owns it.
    CommandBuffer* copy = buffer->CreateCopy();
    EXPECT_EQ(1, copy->GetRefCount());
    ASSERT_EQ(buffer->GetSizeInBytes(), copy->GetSizeInBytes());
    EXPECT_EQ(0, std::memcmp(buffer->GetStream(), copy->GetStream(), buffer->GetSizeInBytes()));
    EXPECT_EQ(buffer->GetCapacity(), copy->GetCapacity());
    EXPECT_STREQ("Source", copy->GetName().c_str());
    // The same pointer, not an equal sheet. Sharing works because a recorded sheet is already
    // detached from the caller's block.
    EXPECT_EQ(buffer->GetPropertySheet(0), copy->GetPropertySheet(0));
    EXPECT_EQ(2, buffer->GetPropertySheet(0)->GetReferenceCount());
    // One reference for the test, one for the source buffer and one for the copy.
    EXPECT_EQ(3, fence.GetReferenceCount());
    EXPECT_EQ(1u, copy->GetDrawRecords().size());
    copy->Release();
    // Releasing the copy takes back just the references it added: the sheet goes from 2 to 1 and
    // the fence from 3 to 2, so the source can still be executed.
    EXPECT_EQ(1, buffer->GetPropertySheet(0)->GetReferenceCount());
    EXPECT_EQ(2, fence.GetReferenceCount());
    buffer->Clear();
    EXPECT_EQ(1, fence.GetReferenceCount());
}

// Streams from outside: a cut-off payload or array count past the stream is not read.
TEST(CommandBufferStream, TheReaderNeverReadsPastTheStream)
{
    struct Case
    {
        const char* name;
        std::vector<int32_t> words;
        bool readable;
    };
    // A global vector needs 4 + 20 = 24 bytes, so 12 are too few. The float array claims 1000
    // elements, 4000 bytes, in a stream of 16 bytes, and a negative count must not pass as a small
    // one. The reader accepts kinds it doesn't know, 43 and -5, so that whoever runs the stream
    // can report them by number.
    const Case cases[] = {
        {"kind only", {int32_t(RenderCommandType::SetGlobalVector)}, false},
        {"short payload", {int32_t(RenderCommandType::SetGlobalVector), 1, 2}, false},
        {"array count past the end", {int32_t(RenderCommandType::SetGlobalFloatArray), 1, 1000, 0}, false},
        {"negative array count", {int32_t(RenderCommandType::SetGlobalVectorArray), 1, -1}, false},
        {"compute bytes past the end", {int32_t(RenderCommandType::SetComputeParam), 1, 2, 64}, false},
        {"whole", {int32_t(RenderCommandType::SetGlobalFloatArray), 1, 1, 0}, true},
        {"unknown kind", {43}, true},
        {"negative kind", {-5}, true},
    };
    for (const Case& c : cases)
    {
        RenderCommandView view;
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.words.data());
        // The position is 0 and the size is given in bytes, four for each listed word.
        EXPECT_EQ(c.readable, ReadRenderCommand(bytes, c.words.size() * 4, 0, view)) << c.name;
    }
}

namespace
{
// The blit tests' device, also keeping the queues, fences and depth bias it is given.
class CommandBufferDevice : public RecordingBlitDevice
{
public:
    // The graphics queue is recorded as well, so a test sees both the switch to an async queue and
    // the switch back.
    void SetActiveQueue(int32_t queue) override { queues.push_back(queue); }
    // Creating and waiting share one list, which keeps the order and the address of each fence.
    // Nothing is done to the fence, so its reference count is changed by the buffers alone.
    void CreateGPUFence(GPUFence* fence, int) override { fences.push_back(fence); }
    void WaitOnGPUFence(GPUFence* fence, int) override { fences.push_back(fence); }
    // Counts the draw calls that reach the device and draws nothing, which is enough to tell how
    // many passes ran.
    void DrawBuffersImpl(GfxBuffer*, uint32_t, const VertexStreamSource*, int, const DrawBuffersRange*, int, VertexDeclaration*, uint32_t) override
    {
        ++meshDraws;
    }
    int meshDraws = 0;
    std::vector<int32_t> queues;
    std::vector<GPUFence*> fences;
};

class CommandBufferExecuteTest : public BlitTest
{
protected:
    void SetUp() override
    {
        // The base sets up its own device first, and the lines below replace it. Its other set-up
        // must have run by then, since the tests use its helpers for targets and materials.
        BlitTest::SetUp();
        // Both global pointers are cleared before the old device is deleted, so nothing can reach
        // it through them in between.
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(device, kMemGfxDevice);
        // Allocated under the same memory label that the deletion above uses, because the new
        // object takes the old one's place in the fixture's device pointer.
        recording = new (MallocWithLabel(sizeof(CommandBufferDevice), 16, kMemGfxDevice)) CommandBufferDevice;
        device = recording;
        SetGfxDevice(device);
        SetRealGfxDevice(device);
        // Some messages are logged once per text for the whole process. Without this, a warning
        // already logged by an earlier test would stay silent and its expected count of 1 would
        // come out as 0.
        ClearLogMessageOnceRegistry();
    }

    // Runs the buffer as the graphics script call does.
    void Run(CommandBuffer& buffer, int32_t queue = 3, bool keepState = false)
    {
        // The node queue lives for this one run. Releasing after execution returns the temporaries
        // that the buffer obtained, so tests that inspect those call Execute themselves. Queue 3
        // is the graphics queue.
        RenderNodeQueue nodes(kMemTempAlloc);
        buffer.Execute(*GetDefaultPassContextPtr(), nodes, keepState, nullptr, queue, nullptr);
        buffer.ReleaseAfterExecution();
    }

    // The same object as the fixture's device pointer, with the type that gives access to the
    // recorded lists.
    CommandBufferDevice* recording = nullptr;
};
} // namespace

TEST_F(CommandBufferExecuteTest, AnEmptyBufferTouchesNothing)
{
    Matrix4x4f view = Matrix4x4f::identity;
    view.Get(0, 3) = 5.0f;
    recording->SetViewMatrix(view);
    BufferHandle buffer;
    LogCapture log;
    // Even the queue is left alone here: a buffer with commands would have recorded a 3, while an
    // empty one records nothing.
    Run(*buffer);
    EXPECT_EQ(5.0f, recording->GetViewMatrix().Get(0, 3));
    EXPECT_TRUE(recording->queues.empty());
    EXPECT_TRUE(log.Messages().empty());
}

// Without keeping state the targets, matrices and depth bias come back; with it they
// stay as the commands set them.
TEST_F(CommandBufferExecuteTest, StateComesBackUnlessKept)
{
    RenderTexture* target = MakeTarget(16, 16);
    Matrix4x4f view = Matrix4x4f::identity;
    view.Get(1, 3) = 7.0f;
    for (const bool keep : {false, true})
    {
        // Each round starts from known state, because the round that keeps state leaves the
        // target, view and bias behind.
        RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
        recording->SetViewMatrix(Matrix4x4f::identity);
        recording->SetGlobalDepthBias(0.0f, 0.0f);
        BufferHandle buffer;
        // Type 0 with name -1 names the texture by its instance id.
        buffer->AddSetRenderTarget(CommandBufferTarget{0, -1, target->GetInstanceID()}, 0, -1, 0);
        buffer->AddSetViewProjectionMatrices(&view, nullptr);
        buffer->AddSetGlobalDepthBias(1.0f, 2.0f);
        Run(*buffer, 3, keep);
        float bias = 0.0f, slope = 0.0f;
        recording->GetGlobalDepthBias(bias, slope);
        EXPECT_EQ(keep ? 1.0f : 0.0f, bias) << keep;
        EXPECT_EQ(keep ? 2.0f : 0.0f, slope) << keep;
        EXPECT_EQ(keep ? 7.0f : 0.0f, recording->GetViewMatrix().Get(1, 3)) << keep;
        // Without keeping, the back buffer (null) that was active before the run is active again.
        EXPECT_EQ(keep ? target : nullptr, RenderTexture::GetActive(0)) << keep;
    }
    // Takes the test's render texture off the device before the fixture cleans up.
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
}

// Temporaries: two with one name give two pairs and lookups find the first; releasing
// the middle of three moves the last into its place; a name never obtained does
// nothing; the execution's end gives them all back to the pool.
TEST_F(CommandBufferExecuteTest, TemporariesByName)
{
    const int32_t a = PropertyNameToID("_TempA"), b = PropertyNameToID("_TempB"), c = PropertyNameToID("_TempC");
    BufferHandle buffer;
    // The list starts as A, B, C, A. Releasing B at index 1 moves the last A there and gives A, A,
    // C, so the order of pairs can change, but the first A stays first.
    for (const int32_t name : {a, b, c, a})
        buffer->AddGetTemporaryRT(name, 8, 8, 0, 0, 0, 0, 1, false, 0, false);
    buffer->AddReleaseTemporaryRT(b);
    buffer->AddReleaseTemporaryRT(PropertyNameToID("_NeverObtained"));
    buffer->AddSetRenderTarget(CommandBufferTarget{0, a, 0}, 0, -1, 0);
    RenderNodeQueue nodes(kMemTempAlloc);
    // Executed without the helper, which would give the temporaries back before the list can be
    // checked. State is kept so that the target chosen by name is still active afterwards.
    buffer->Execute(*GetDefaultPassContextPtr(), nodes, true, nullptr, 3, nullptr);
    const dynamic_array<TempRTPair>& list = buffer->GetOwnTempRTs();
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ((std::vector<int32_t>{a, a, c}), (std::vector<int32_t>{list[0].nameID, list[1].nameID, list[2].nameID}));
    EXPECT_EQ(list[0].texture, RenderTexture::GetActive(0)) << "the first pair of the name";
    // Four were obtained and B went back during the run, so three are still out.
    EXPECT_EQ(3u, GetRenderBufferManagerPtr()->GetTakenCount());
    // The active target is one of the temporaries, so it is switched off before they return to the
    // pool.
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
    buffer->ReleaseAfterExecution();
    EXPECT_EQ(0u, GetRenderBufferManagerPtr()->GetTakenCount());
    EXPECT_TRUE(buffer->GetOwnTempRTs().empty());
}

// Built-in targets without a camera: the camera's target is the back buffer; the
// others warn (once per text) and the command does nothing.
TEST_F(CommandBufferExecuteTest, BuiltinTargetsWithoutACamera)
{
    RenderTexture* target = MakeTarget(16, 16);
    // A known target is made active first, so that a command that does nothing can be told from
    // one that switched to the back buffer.
    RenderTexture::SetActive(target, 0, -1, 0, 0);
    BufferHandle buffer;
    buffer->SetName(EngineString("Targets"));
    // Recorded twice on purpose: both commands fail, but the identical text is logged once.
    buffer->AddSetRenderTarget(CommandBufferTarget{3, -1, 0}, 0, -1, 0);
    buffer->AddSetRenderTarget(CommandBufferTarget{3, -1, 0}, 0, -1, 0);
    LogCapture log;
    RenderNodeQueue nodes(kMemTempAlloc);
    buffer->Execute(*GetDefaultPassContextPtr(), nodes, true, nullptr, 3, nullptr);
    EXPECT_EQ(1, log.Count("CommandBuffer: built-in render texture type 3 not found while executing Targets (SetRenderTarget)")) << log.Messages().size();
    EXPECT_EQ(target, RenderTexture::GetActive(0));
    buffer->Clear();
    // The camera's target is type 2. With no camera, executing this changes the active target from
    // the texture to null, which is the back buffer.
    buffer->AddSetRenderTarget(CommandBufferTarget{2, -1, 0}, 0, -1, 0);
    buffer->Execute(*GetDefaultPassContextPtr(), nodes, true, nullptr, 3, nullptr);
    EXPECT_EQ(nullptr, RenderTexture::GetActive(0));
    buffer->ReleaseAfterExecution();
}

TEST_F(CommandBufferExecuteTest, KeywordsGlobalsAndUnknownKinds)
{
    ShaderPassContext& context = *GetDefaultPassContextPtr();
    // The pass context is the shared default one, so its keywords are cleared before and after the
    // test.
    context.keywords.Reset();
    const int32_t name = PropertyNameToID("_CommandBufferFloat");
    BufferHandle buffer;
    buffer->SetName(EngineString("Globals"));
    buffer->AddSetShaderKeyword(70, true);
    buffer->AddSetGlobalFloat(name, 3.0f);
    // A kind word without a payload, written straight into the stream, since no Add method can
    // record an unknown kind.
    const int32_t unknown = 43;
    buffer->AppendRawStream(&unknown, sizeof(unknown));
    buffer->AddSetGlobalFloat(name, 4.0f);
    LogCapture log;
    Run(*buffer);
    // Keywords are bits in 64-bit words: 70 = 64 + 6, so bit 6 of word 1 is set and word 0 stays
    // empty.
    EXPECT_EQ(uint64_t(1) << 6, context.keywords.words[1]);
    EXPECT_EQ(0u, context.keywords.words[0]);
    const int32_t property = context.properties.FindProperty(name, kShaderPropFloat);
    ASSERT_GE(property, 0);
    float value = 0.0f;
    std::memcpy(&value, context.properties.GetValue(property), sizeof(value));
    // The length of an unknown command can't be known, so the next command can't be found.
    // Execution stops there and the 4 recorded after it never arrives.
    EXPECT_EQ(3.0f, value) << "nothing after the unknown kind runs";
    EXPECT_EQ(1, log.Count("Unknown RenderingCommandBuffer command: 43 (previous command: 22) in Globals"));
    context.keywords.Reset();
}

// Runs of global vectors land in the global sheet as single ones do, a built-in vector
// among them on the device, whatever follows (another kind, a raw tail that is not a
// whole command); on an async queue they are reported as unsuited.
TEST_F(CommandBufferExecuteTest, RunsOfGlobalVectorsSetEveryValue)
{
    ShaderPassContext& context = *GetDefaultPassContextPtr();
    const int32_t names[3] = {PropertyNameToID("_RunVectorA"), PropertyNameToID("_RunVectorB"), PropertyNameToID("_RunVectorC")};
    const int32_t builtin = PropertyNameToID("_WorldSpaceCameraPos");
    // The top two bits of a name id tell its class, and the remaining 30 bits are the index into
    // the device's built-in vectors, as used further down.
    ASSERT_EQ(kShaderPropBuiltinVector, uint32_t(builtin) & 0xC0000000u);
    const int32_t floatName = PropertyNameToID("_RunFloat");
    // Queue 3 is graphics and 1 is async. The values must come out the same way on both; only the
    // log differs.
    for (int32_t queue : {3, 1})
    {
        SCOPED_TRACE(queue);
        BufferHandle buffer;
        buffer->SetName(EngineString("Vectors"));
        // The queue number is part of each value, so the second round can't pass on values left in
        // the shared context by the first.
        const float a[4] = {1, 2, 3, float(queue)}, b[4] = {5, 6, 7, float(queue)}, c[4] = {9, 10, 11, float(queue)};
        const float camera[4] = {0.5f, 0.25f, 0.125f, float(queue)};
        // Four vectors follow each other with the built-in one in the middle, then a float ends
        // the run. The first name is set again after it, so its final value must be c and not a.
        buffer->AddSetGlobalVector(names[0], a);
        buffer->AddSetGlobalVector(names[1], b);
        buffer->AddSetGlobalVector(builtin, camera);
        buffer->AddSetGlobalVector(names[2], c);
        buffer->AddSetGlobalFloat(floatName, float(queue));
        buffer->AddSetGlobalVector(names[0], c);
        // A kind and part of a payload: no whole command.
        const int32_t tail[3] = {int32_t(RenderCommandType::SetGlobalVector), names[1], 0};
        // The tail is 12 bytes long, but a vector command needs 24. The name in it is B's, so B
        // still holding its earlier value shows that the partial command was not applied.
        buffer->AppendRawStream(tail, sizeof(tail));
        LogCapture log;
        Run(*buffer, queue);
        auto vector = [&](int32_t name) {
            const int32_t index = context.properties.FindProperty(name, kShaderPropVector);
            // Starts from -1 in all four places, so a property that was never set can't match an
            // expected value.
            std::vector<float> out(4, -1.0f);
            if (index >= 0)
                std::memcpy(out.data(), context.properties.GetValue(index), 4 * sizeof(float));
            return out;
        };
        EXPECT_EQ(std::vector<float>(c, c + 4), vector(names[0])) << "the last one set";
        EXPECT_EQ(std::vector<float>(b, b + 4), vector(names[1]));
        EXPECT_EQ(std::vector<float>(c, c + 4), vector(names[2]));
        EXPECT_EQ(-1, context.properties.FindProperty(builtin, kShaderPropVector)) << "built-in vectors are the device's";
        const float* onDevice = recording->GetBuiltinParamValues().vectors[uint32_t(builtin) & 0x3FFFFFFFu];
        EXPECT_EQ(std::vector<float>(camera, camera + 4), std::vector<float>(onDevice, onDevice + 4));
        const int32_t floatIndex = context.properties.FindProperty(floatName, kShaderPropFloat);
        ASSERT_GE(floatIndex, 0);
        float value = 0.0f;
        std::memcpy(&value, context.properties.GetValue(floatIndex), sizeof(value));
        EXPECT_EQ(float(queue), value);
        // Setting a global vector, kind 23, is reported on the async queue and not on graphics.
        EXPECT_EQ(queue != 3, log.Count("Command buffer Vectors contains at least one command (command type: 23)") > 0);
        EXPECT_EQ(0, log.Count("Unknown RenderingCommandBuffer command"));
        recording->queues.clear();
    }
}

// On an async queue every command still runs; those not suited to async compute log
// (once), naming their kind and the one before; the queue goes back to graphics.
TEST_F(CommandBufferExecuteTest, AsyncQueuesRunAndReportUnsuitedKinds)
{
    RenderTexture* destination = MakeTarget(16, 16);
    BufferHandle buffer;
    buffer->SetName(EngineString("Compute"));
    const float scale[2] = {1.0f, 1.0f}, offset[2] = {0.0f, 0.0f};
    // The dispatch, kind 9, suits async compute and the blit, kind 18, does not. Putting the
    // dispatch first also makes it the previous command that the message names.
    buffer->AddDispatchCompute(0, 0, 1, 1, 1);
    buffer->AddBlit(CommandBufferTarget{0, -1, 0}, CommandBufferTarget{0, -1, destination->GetInstanceID()}, 0, -1, scale, offset);
    LogCapture log;
    Run(*buffer, 1);
    // The device is told queue 1 before the commands and 3 after them. On the graphics queue
    // below, a single 3 is recorded.
    EXPECT_EQ((std::vector<int32_t>{1, 3}), recording->queues);
    EXPECT_EQ(1, log.Count("Command buffer Compute contains at least one command (command type: 18) that is not suitable to be executed in async "
                           "compute: (previous command: 9)"));
    // The closing bracket matters: the blit's message also contains a 9, but as the previous
    // command, and this text doesn't match it.
    EXPECT_EQ(0, log.Count("command type: 9)"));
    recording->queues.clear();
    Run(*buffer, 3);
    EXPECT_EQ((std::vector<int32_t>{3}), recording->queues);
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
}

// A blit between two 2D texture arrays of two slices each draws into every slice (the
// two eyes); arrays of other slice counts draw into slice 0 only.
TEST_F(CommandBufferExecuteTest, BlitsDrawEverySliceOnlyBetweenTwoSliceArrays)
{
    // The device caps are global, so the old value is kept and put back at the end for later
    // tests.
    const bool arrays = GetGraphicsCaps().has2DArrayTextures;
    GetGraphicsCaps().has2DArrayTextures = true;
    const struct
    {
        int32_t sourceSlices;
        int32_t destinationSlices;
        // The depth slice expected to be active after the blit: -1 selects the whole array, 0 the
        // first slice. Two slices on one side are not enough, so 3 into 2 and 2 into 3 both expect
        // 0.
        int32_t slice;
    } rows[] = {{2, 2, -1}, {3, 2, 0}, {2, 3, 0}};
    const float scale[2] = {1.0f, 1.0f}, offset[2] = {0.0f, 0.0f};
    for (const auto& row : rows)
    {
        RenderTexture* source = MakeTarget(16, 16);
        // Dimension 5 is a 2D array. Dimension and slice count are set before Create, which builds
        // the texture from them.
        source->SetDimension(5);
        source->SetVolumeDepth(row.sourceSlices);
        RenderTexture* destination = MakeTarget(16, 16);
        destination->SetDimension(5);
        destination->SetVolumeDepth(row.destinationSlices);
        ASSERT_TRUE(source->Create() && destination->Create());
        BufferHandle buffer;
        buffer->AddBlit(CommandBufferTarget{0, -1, source->GetInstanceID()}, CommandBufferTarget{0, -1, destination->GetInstanceID()}, 0, -1,
            scale, offset);
        // State is kept, otherwise the previous target and slice would be back before they could
        // be checked.
        Run(*buffer, 3, true);
        EXPECT_EQ(destination, RenderTexture::GetActive(0));
        EXPECT_EQ(row.slice, recording->GetActiveDepthSlice()) << row.sourceSlices << " slices into " << row.destinationSlices;
        RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
    }
    GetGraphicsCaps().has2DArrayTextures = arrays;
}

// A buffer run twice hands the device the same live fence both times: the fence
// references stay until Clear.
TEST_F(CommandBufferExecuteTest, FencesStayAliveAcrossExecutions)
{
    GPUFence fence = MakeFence();
    BufferHandle buffer;
    buffer->AddWaitOnGPUFence(&fence, 0);
    Run(*buffer);
    // The test's reference plus the buffer's. If execution released the fence, the second run
    // would hand over one that the buffer no longer holds.
    EXPECT_EQ(2, fence.GetReferenceCount());
    Run(*buffer);
    EXPECT_EQ(2, fence.GetReferenceCount());
    EXPECT_EQ((std::vector<GPUFence*>{&fence, &fence}), recording->fences);
    buffer->Clear();
    EXPECT_EQ(1, fence.GetReferenceCount());
}

// Event lists: the same buffer twice then removed once removes both; masks select by
// the entries' flags; a copy leaves the original buffers with the copy and equal new
// ones with the source.
TEST_F(CommandBufferExecuteTest, EventListsRunByFlagsAndCopiesStayWithTheSource)
{
    const int32_t name = PropertyNameToID("_EventRuns");
    ShaderPassContext& context = *GetDefaultPassContextPtr();
    // Tells which buffer ran last by the value it left in the global float: 1 for the plain one, 2
    // for the flagged one, and 0 while neither has run.
    auto runs = [&]() {
        const int32_t property = context.properties.FindProperty(name, kShaderPropFloat);
        float value = 0.0f;
        if (property >= 0)
            std::memcpy(&value, context.properties.GetValue(property), sizeof(value));
        return value;
    };
    BufferHandle plain, flagged;
    plain->AddSetGlobalFloat(name, 1.0f);
    flagged->AddSetGlobalFloat(name, 2.0f);

    CommandBufferEventLists lists(6);
    EXPECT_EQ(0, lists.GetTotalCommandBufferCount());
    // An entry runs when its flags share a bit with the mask given to ExecuteEvent. Mask 0
    // therefore runs neither entry, 0x400 just the second and 0x1 just the first.
    lists.AddCommandBuffer(0, plain.buffer, 0x1);
    lists.AddCommandBuffer(0, flagged.buffer, 0x400);
    lists.ExecuteEvent(0, 0, context, nullptr);
    EXPECT_EQ(0.0f, runs());
    lists.ExecuteEvent(0, 0x400, context, nullptr);
    EXPECT_EQ(2.0f, runs());
    lists.ExecuteEvent(0, 0x1, context, nullptr);
    EXPECT_EQ(1.0f, runs());

    lists.AddCommandBuffer(1, plain.buffer);
    lists.AddCommandBuffer(1, plain.buffer);
    // The handle holds one reference, event 0 one, and the two entries at event 1 one each.
    // Removing the buffer from event 1 drops both entries there and leaves 2.
    EXPECT_EQ(4, plain->GetRefCount());
    lists.RemoveCommandBuffer(1, plain.buffer);
    EXPECT_EQ(0, lists.GetCommandBufferCount(1));
    EXPECT_EQ(2, plain->GetRefCount());

    CommandBufferEventLists copy(6);
    // The copy takes over the original buffers with their flags, while the source list is changed
    // to hold new buffers with the same bytes. A pointer fetched from the source before this call
    // no longer names the source's entry.
    copy.CopyFrom(lists);
    EXPECT_EQ(plain.buffer, copy.GetCommandBuffer(0, 0));
    EXPECT_EQ(0x400, copy.GetFlags(0, 1));
    CommandBuffer* replaced = lists.GetCommandBuffer(0, 0);
    EXPECT_NE(plain.buffer, replaced);
    EXPECT_EQ(1, replaced->GetRefCount());
    ASSERT_EQ(plain->GetSizeInBytes(), replaced->GetSizeInBytes());
    EXPECT_EQ(0, std::memcmp(plain->GetStream(), replaced->GetStream(), plain->GetSizeInBytes()));
    // The handle and the copied lists. The reference that the source list had is gone, as it now
    // holds its own replacement.
    EXPECT_EQ(2, plain->GetRefCount());
    copy.ExecuteEvent(0, 0x1, context, nullptr);
    EXPECT_EQ(1.0f, runs());
    // Both sets of lists let go of their buffers before the count is checked, which leaves the
    // handle's reference alone.
    lists.ClearAll();
    copy.ClearAll();
    EXPECT_EQ(1, plain->GetRefCount());
}

// A recorded mesh draw runs each pass of the material's shader for pass -1, and a pass
// outside the shader's logs (once) and draws nothing; a mesh gone by execution time
// draws nothing.
TEST_F(CommandBufferExecuteTest, MeshDrawsByPass)
{
    Mesh* mesh = Keep(MakeBuiltinPrimitiveMesh("Cube"));
    ASSERT_NE(nullptr, mesh);
    Material* material = MakeMaterial(errorShader);
    const RuntimeShader* runtime = errorShader->GetRuntimeShader();
    ASSERT_NE(nullptr, runtime);
    // The number of passes is taken from the shader's active subshader instead of being written
    // down, so the cases follow the shader if it changes.
    const int passes = int(runtime->GetSubShader(errorShader->GetActiveSubShaderIndex()).passes.size());
    ASSERT_GT(passes, 0);
    struct Case
    {
        int32_t pass;
        int draws;
        int errors;
    };
    // Pass -1 draws once per pass, pass 0 draws once, and an index four past the count draws
    // nothing and logs one error.
    const Case cases[] = {{-1, passes, 0}, {0, 1, 0}, {passes + 4, 0, 1}};
    for (const Case& c : cases)
    {
        // Cleared for each case, so that an error counted here was logged by this run.
        ClearLogMessageOnceRegistry();
        recording->meshDraws = 0;
        BufferHandle buffer;
        buffer->AddDrawMesh(Matrix4x4f::identity, mesh->GetInstanceID(), material->GetInstanceID(), 0, c.pass, nullptr);
        LogCapture log;
        Run(*buffer);
        EXPECT_EQ(c.draws, recording->meshDraws) << c.pass;
        EXPECT_EQ(c.errors, log.Count("RenderingCommandBuffer: invalid pass index " + std::to_string(c.pass) + " in DrawMesh")) << c.pass;
    }
    recording->meshDraws = 0;
    BufferHandle gone;
    // The command stores the mesh by instance id and looks it up when it runs. An id without an
    // object behaves like a mesh destroyed after recording.
    gone->AddDrawMesh(Matrix4x4f::identity, 0x7FFFFFF0, material->GetInstanceID(), 0, -1, nullptr);
    Run(*gone);
    EXPECT_EQ(0, recording->meshDraws);
}

namespace
{
// One entry for each callback call: the first renderer passed and how many there were. A plain
// function registered as the callback can't capture, so the list is a global.
std::vector<std::pair<RendererBase*, size_t>> s_TypeCallbackRuns;
void RecordMeshTypeRun(RendererBase* const* renderers, size_t count, const SceneCullingParameters&)
{
    s_TypeCallbackRuns.emplace_back(count != 0 ? renderers[0] : nullptr, count);
}
} // namespace

// A renderer drawn by a buffer runs its type's visibility callbacks for itself alone
// before its node is made (the cull may never have seen it); without a material it is
// not drawn and nothing runs.
TEST_F(CommandBufferExecuteTest, DrawRendererRunsItsTypeCallbacksForItselfAlone)
{
    GameObject* holder = MakeGameObject("drawn");
    auto* renderer = static_cast<MeshRenderer*>(AddComponent(*holder, &MeshRenderer::s_TypeRecord, nullptr, nullptr));
    ASSERT_NE(nullptr, renderer);
    Material* material = MakeMaterial(errorShader);
    // The list outlives a single run of the test, so it starts empty.
    s_TypeCallbackRuns.clear();
    RegisterRendererTypeVisibleCallback(kRendererMesh, RecordMeshTypeRun);
    BufferHandle buffer;
    buffer->AddDrawRenderer(renderer->GetInstanceID(), material->GetInstanceID(), 0, -1);
    Run(*buffer);
    BufferHandle noMaterial;
    // Material id 0 names no material. This second run must leave the callback list at one entry.
    noMaterial->AddDrawRenderer(renderer->GetInstanceID(), 0, 0, -1);
    Run(*noMaterial);
    // Unregistered before the checks, because a failing ASSERT leaves the test at once and the
    // callback would stay registered for later tests.
    UnregisterRendererTypeVisibleCallback(kRendererMesh, RecordMeshTypeRun);
    ASSERT_EQ(1u, s_TypeCallbackRuns.size());
    EXPECT_EQ(static_cast<RendererBase*>(renderer), s_TypeCallbackRuns[0].first);
    EXPECT_EQ(1u, s_TypeCallbackRuns[0].second);
    DestroyObjectImmediate(holder);
}

// A buffer run at an event keeps the temporaries it obtained until the owner releases
// every buffer's executions (a camera does at its render's end); each buffer gives back
// only its own.
TEST_F(CommandBufferExecuteTest, EventTemporariesLiveUntilTheOwnerReleasesThem)
{
    ShaderPassContext& context = *GetDefaultPassContextPtr();
    BufferHandle first, second;
    // Each buffer obtains one temporary under its own name, so a buffer that released the other's
    // would show in the lists below.
    first->AddGetTemporaryRT(PropertyNameToID("_EventTempA"), 8, 8, 0, 0, 0, 0, 1, false, 0, false);
    second->AddGetTemporaryRT(PropertyNameToID("_EventTempB"), 8, 8, 0, 0, 0, 0, 1, false, 0, false);
    CommandBufferEventLists lists(25);
    lists.AddCommandBuffer(3, first.buffer);
    lists.AddCommandBuffer(7, second.buffer);
    // A mask of -1 has all bits set, so it selects entries added with the default flags.
    lists.ExecuteEvent(3, -1, context, nullptr);
    lists.ExecuteEvent(7, -1, context, nullptr);
    // Running an event doesn't release anything: both textures are still taken, and a later event
    // could use them by name.
    EXPECT_EQ(2u, GetRenderBufferManagerPtr()->GetTakenCount());
    EXPECT_EQ(1u, first->GetOwnTempRTs().size());
    // Covers the buffers of all events, here 3 and 7, and returns both textures to the pool.
    lists.ReleaseAfterExecutionAll();
    EXPECT_EQ(0u, GetRenderBufferManagerPtr()->GetTakenCount());
    EXPECT_TRUE(first->GetOwnTempRTs().empty());
    EXPECT_TRUE(second->GetOwnTempRTs().empty());
    lists.ClearAll();
}
