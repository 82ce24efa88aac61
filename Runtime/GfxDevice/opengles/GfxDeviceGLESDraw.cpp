// The device's draw path: programs and their parameters, textures, constant
// buffers, what is applied before every draw, the draw loop, and device buffers.
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/GfxPropertyValues.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLBufferPool.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLDeviceBuffer.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GLGpuProgram.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/opengles/GLVertexInput.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/LogMessageOnce.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
// DrawLoop passes a range's topology number straight to the GL call layer, so each draw entry
// point that receives a topology compares it with this value first and skips the draw.
constexpr int kQuadsTopology = 2;

// Gives the statistics count for one instance. Incomplete primitives are dropped by integer
// division: 10 vertices with topology 0 give 10 / 3 = 3, and an unknown topology counts as 0.
uint64_t Primitives(int topology, uint64_t count)
{
    switch (topology)
    {
    case 0: return count / 3;
    // A strip of 5 vertices gives 3 primitives. The guard matters because count is unsigned: 1 - 2
    // would wrap to a huge number.
    case 1: return count >= 2 ? count - 2 : 0;
    // Dividing before multiplying drops an unfinished quad as a whole: 10 vertices give 10 / 4 * 2
    // = 4 triangles, where 10 * 2 / 4 would give 5.
    case 2: return count / 4 * 2;
    case 3: return count / 2;
    case 4: return count >= 1 ? count - 1 : 0;
    case 5: return count;
    default: return 0;
    }
}

// An unchecked downcast: the buffer must have been made by this device's CreateBuffer. Null stays
// null, so callers test the result.
GLDeviceBuffer* AsGL(GfxBuffer* buffer)
{
    return static_cast<GLDeviceBuffer*>(buffer);
}
}

GpuProgram* GfxDeviceGLES::CreateGpuProgram(int32_t programType, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args)
{
    // The interface's factory, not the null device's placeholder.
    return GfxDevice::CreateGpuProgram(programType, source, args);
}

void GfxDeviceGLES::SetGpuProgramName(GpuProgram* program, const char* name)
{
    // The backend kind has to be tested before the cast below, because static_cast itself verifies
    // nothing about the object's real type.
    if (program != nullptr && program->m_BackendKind == kGLSLProgramKind && program->IsSupported())
        static_cast<GLGpuProgram*>(program)->SetName(m_CallLayer, name);
}

bool GfxDeviceGLES::IsShaderActive(int shaderStage) const
{
    // Device stages 1 to 5 are the GLSL stages in their order.
    if (m_CurrentProgram == nullptr || shaderStage < 1 || shaderStage > kGLSLStageCount)
        return false;
    // Stage numbers start at 1 and the array at 0, so stage 1 reads entry 0. Stage 0 and anything
    // above kGLSLStageCount were turned away above.
    return m_CurrentProgram->m_HasStage[shaderStage - 1];
}

void GfxDeviceGLES::DestroyGpuProgram(GpuProgram* program)
{
    // The current program is forgotten before its object goes away, otherwise the next draw would
    // follow a dangling pointer. With both pointers null, HasUsableProgram skips draws until
    // another program is set.
    if (program != nullptr && program == m_CurrentProgram)
    {
        m_CurrentProgram = nullptr;
        m_CurrentParameters = nullptr;
    }
    NullGfxDevice::DestroyGpuProgram(program);
}

// Makes a program current without binding it in GL. The parameter values are applied here, while
// the GL binding waits for BeforeDrawCall, so several program changes between two draws cost no
// extra binds.
void GfxDeviceGLES::SetShadersThreadable(const GpuProgramBindings& programs)
{
    // Only entry 1 of the program, parameter and stream arrays is read: one GLSL program object
    // covers all of its stages.
    GpuProgram* program = programs.programs[1];
    if (program != nullptr && program->m_BackendKind == kGLSLProgramKind)
    {
        m_CurrentProgram = static_cast<GLGpuProgram*>(program);
        m_CurrentParameters = programs.parameters[1];
    }
    else
    {
        m_CurrentProgram = nullptr;
        m_CurrentParameters = nullptr;
    }
    // Without a GLSL program there is nothing to apply values to. The draw functions notice the
    // null pointer through HasUsableProgram.
    if (m_CurrentProgram == nullptr)
        return;
    // Bindings left by the previous program are dropped before the new program's parameters are
    // applied; doing it afterwards would also drop whatever ApplyParameters had bound.
    m_ConstantBuffers.ResetBindings();
    if (m_CurrentParameters != nullptr && programs.streams[1] != nullptr)
        m_CurrentProgram->ApplyParameters(*this, m_BindCounter, *m_CurrentParameters, programs.streams[1], true);
    m_CurrentProgram->SetNeedsBinding();
    ++m_BindCounter;
}

// Applies a set of property values on top of those SetShadersThreadable applied, so it must follow
// that call. Without a current program and its parameters the values are dropped, not kept for
// later.
void GfxDeviceGLES::SetShaderProperties(const GfxPropertyValues& properties)
{
    if (properties.IsEmpty() || m_CurrentProgram == nullptr || m_CurrentParameters == nullptr)
        return;
    // The scratch array is a member that is emptied and refilled, so its memory can serve call
    // after call. Its contents are valid only until the next call.
    m_ParameterScratch.resize_uninitialized(0);
    m_CurrentParameters->PrepareValues(properties, m_ParameterScratch);
    m_CurrentProgram->ApplyParameters(*this, m_BindCounter, *m_CurrentParameters, m_ParameterScratch.data(), false);
    ++m_BindCounter;
}

// The key identifies the buffer across calls. SetConstantBuffers uses the same lookup with null
// data and size 0 when it needs just an index.
void GfxDeviceGLES::UpdateConstantBuffer(uint64_t key, const void* data, size_t size)
{
    m_ConstantBuffers.FindOrCreate(key, data, size);
}

// Swaps the data behind constant buffer bindings: for each position whose key differs, the binding
// held by the old key's buffer moves to the new key's. Both arrays must hold count entries.
void GfxDeviceGLES::SetConstantBuffers(const uint64_t* previousKeys, const uint64_t* keys, int count, int instanceCount)
{
    for (int i = 0; i < count; ++i)
    {
        if (previousKeys[i] == keys[i])
            continue;
        const int from = m_ConstantBuffers.FindIndex(previousKeys[i]);
        const int to = m_ConstantBuffers.FindOrCreate(keys[i], nullptr, 0);
        m_ConstantBuffers.MoveBinding(from, to);
    }
    // Stored even when no key changed. BeforeDrawCall hands it to the program's Bind, so it takes
    // effect at the next draw.
    m_InstancingArraySize = uint32_t(instanceCount);
}

namespace
{
// The GL bit of each barrier kind.
const uint32_t kBarrierBits[13] = {0x1, 0x2, 0x4, 0x8, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000};
}

// Issues those pending barriers that the coming GPU operation needs and leaves the others pending.
// It runs as the last step of BeforeDrawCall and puts the needed mask back to its default on both
// paths.
void GfxDeviceGLES::IssuePendingBarriers()
{
    // The clock moves on at every GPU operation, also when nothing is pending: a write
    // stamped for this operation (clock + 1) then counts as covered by any barrier
    // issued later, so a write is not made to wait for two barriers of its kind.
    if (m_PendingBarriers == 0)
    {
        ++m_BarrierClock;
        m_NeededBarriers = 0x3C2F;
        return;
    }
    // With 0x60 pending and the default mask 0x3C2F, only 0x20 is issued. 0x40 stays pending until
    // an indirect draw widens the mask to 0x3C6F.
    const uint32_t issue = m_PendingBarriers & m_NeededBarriers;
    if (issue != 0)
    {
        GL_CALL(m_CallLayer.Table(), glMemoryBarrier)(issue);
        for (int kind = 0; kind < 13; ++kind)
        {
            if ((issue & kBarrierBits[kind]) != 0)
                m_BarrierIssuedAt[kind] = m_BarrierClock;
        }
        m_PendingBarriers &= ~issue;
    }
    ++m_BarrierClock;
    m_NeededBarriers = 0x3C2F;
}

// Makes sure a barrier of this kind was issued at or after the given clock. For a write stamped 8
// with the last barrier at 7 and the clock at 8, one is issued and recorded as 8; a second call
// with 8 then returns at once.
void GfxDeviceGLES::EnsureMemoryBarrier(int kind, uint64_t clock)
{
    if (m_BarrierIssuedAt[kind] >= clock)
        return;
    GL_CALL(m_CallLayer.Table(), glMemoryBarrier)(kBarrierBits[kind]);
    m_BarrierIssuedAt[kind] = m_BarrierClock;
    ++m_BarrierClock;
    // This kind has just been covered, so IssuePendingBarriers need not issue it again. Other
    // pending kinds are left alone.
    m_PendingBarriers &= ~kBarrierBits[kind];
}

// Every draw function must get true from this before calling BeforeDrawCall, which dereferences
// the current program and its parameters unchecked. A failure is logged once per device object,
// not once per draw.
bool GfxDeviceGLES::HasUsableProgram()
{
    // After InvalidateState, or when the program's build failed, there is none, and
    // GL would draw with a stale program or none.
    if (m_CurrentProgram != nullptr && m_CurrentProgram->HasVariants() && m_CurrentParameters != nullptr)
        return true;
    if (!m_ReportedMissingProgram)
        LogMessage("OpenGL: draw call without a usable GPU program; skipped", 0, "", 0, 512);
    m_ReportedMissingProgram = true;
    return false;
}

// Brings GL up to date with the state the device has collected: targets, program, matrices,
// constant buffers, random write bindings, then barriers. Requires that HasUsableProgram returned
// true.
void GfxDeviceGLES::BeforeDrawCall()
{
    ApplyPendingTargets();
    if (m_Context.worldViewDirty)
    {
        // A world (or view) matrix set since the last draw: the bound program gets it
        // too, not only a program bound afresh.
        m_Context.worldViewDirty = false;
        m_Context.worldViewMatrix = GetViewMatrix() * m_Context.worldMatrix;
        m_WorldMatrixChanged = true;
    }
    // Must come before the uniform uploads below: glUniform calls write to whichever program is
    // current in GL, and the locations belong to the variant chosen for it.
    m_CurrentProgram->Bind(*this, m_BindCounter, *m_CurrentParameters, m_InstancingArraySize);
    const GLProgramVariant& variant = m_CurrentProgram->CurrentVariant();
    const GLFunctionTable& t = m_CallLayer.Table();
    const auto upload = [&](int slot, const Matrix4x4f& m) {
        // A negative location means the variant does not use this matrix, so nothing is sent.
        const int32_t location = variant.builtinLocations[slot];
        if (location < 0)
            return;
        // The shader may declare the matrix as an array of four vec4 instead of a mat4. Both forms
        // take the same 16 floats, but GL rejects a call whose type does not match the
        // declaration.
        if (m_CurrentParameters->builtinMatrices[slot].columnVectors)
            GL_CALL(t, glUniform4fv)(location, 4, m.GetPtr());
        else
            GL_CALL(t, glUniformMatrix4fv)(location, 1, GL_FALSE, m.GetPtr());
    };
    if (m_WorldMatrixChanged)
    {
        upload(kGpuBuiltinObjectToWorld, m_Context.worldMatrix);
        // The inverse is computed only if the variant reads it, which saves the inversion on other
        // draws.
        if (variant.builtinLocations[kGpuBuiltinWorldToObject] >= 0)
        {
            Matrix4x4f inverse;
            m_Context.worldMatrix.InvertGeneral3D(inverse);
            upload(kGpuBuiltinWorldToObject, inverse);
        }
    }
    upload(kGpuBuiltinMatrixV, m_Context.builtins.matrices[kBuiltinMatrixView]);
    upload(kGpuBuiltinMatrixInvV, m_Context.builtins.matrices[kBuiltinMatrixInverseView]);
    upload(kGpuBuiltinProjection, m_Context.builtins.matrices[kBuiltinMatrixProjection]);
    upload(kGpuBuiltinMatrixVP, m_Context.builtins.matrices[kBuiltinMatrixViewProjection]);
    m_WorldMatrixChanged = false;
    // The view and projection changes noted since the last draw are sent above (every
    // draw sends them to the bound program).
    ClearChangeMask();
    // Runs after Bind and the matrix uploads, so the buffers are sent with the contents they have
    // at the time of the draw.
    m_ConstantBuffers.UploadAndBind(m_CallLayer);
    if (GetGLCaps().hasCompute)
    {
        // Both kinds of random write target share one index range. A nonzero texture takes the
        // slot; otherwise the buffer recorded at that index is bound. A negative highest index
        // makes the loop do nothing.
        for (int index = 0; index <= m_RandomWriteHighest; ++index)
        {
            if (m_RandomWriteTextures[index] != 0)
                BindImageTexture(m_RandomWriteTextures[index], index);
            else if (size_t(index) < m_CurrentParameters->bufferParams.size())
            {
                // The index also selects the program's buffer parameter, which supplies the
                // counter binding and offset. The size check above keeps slots beyond the
                // program's parameter list from reading past its end.
                const GpuBufferParameter& b = m_CurrentParameters->bufferParams[size_t(index)];
                BindComputeBuffer(m_RandomWriteBuffers[index], index, b.counterBinding, b.counterOffset, false, true);
            }
        }
    }
    // Comes after the random write bindings: a write stamped with clock + 1 up to here equals the
    // clock once this call returns, just before the GL draw.
    IssuePendingBarriers();
}

// Resolves the vertex streams to GL names, prepares the state once, then draws all ranges directly
// or through the stereo block. One quad range makes the whole call return before anything is
// drawn.
void GfxDeviceGLES::DrawBuffersImpl(GfxBuffer* indexBuffer, uint32_t indexStride, const VertexStreamSource* streams,
    int streamCount, const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration, uint32_t requiredChannels)
{
    if (declaration == nullptr)
        return;
    if (!HasUsableProgram())
        return;
    for (int r = 0; r < rangeCount; ++r)
    {
        if (ranges[r].topology == kQuadsTopology)
        {
            // GL has no quads: the table would send GL_POINTS.
            if (!m_ReportedQuads)
                LogMessage("OpenGL: quad topology is not supported; draw call skipped", 0, "", 0, 512);
            m_ReportedQuads = true;
            return;
        }
    }
    DrawLoopInput input;
    // The input has room for 8 streams; further ones are ignored.
    const int count = streamCount < 8 ? streamCount : 8;
    input.streamCount = count;
    for (int i = 0; i < count; ++i)
    {
        GLDeviceBuffer* buffer = AsGL(streams[i].buffer);
        // A missing buffer, or one without storage, is passed on as GL name 0 instead of being
        // dereferenced.
        input.streams[i].buffer = buffer != nullptr && buffer->m_Storage != nullptr ? buffer->m_Storage->GetName() : 0;
        input.streams[i].stride = streams[i].stride;
    }
    const GLVertexDeclaration& layout = *static_cast<GLVertexDeclaration*>(declaration);
    // Channels on the stream after the given ones read the default vertex buffer, made
    // large enough for every vertex the ranges reach.
    if (ReadsDefaultVertexStream(requiredChannels, layout, count))
    {
        // Summed in 64 bits, as 32-bit sums could wrap. A range with first vertex 100, 50 vertices
        // and base vertex 10 reaches 160; the largest sum wins and is then capped to fit an int.
        uint64_t reached = 0;
        for (int r = 0; r < rangeCount; ++r)
            reached = std::max<uint64_t>(reached, uint64_t(ranges[r].firstVertex) + ranges[r].vertexCount + ranges[r].baseVertex);
        input.defaultVertices = int(std::min<uint64_t>(reached, uint64_t(INT32_MAX)));
        GLDeviceBuffer* buffer = input.defaultVertices != 0 ? AsGL(GetDefaultVertexBuffer(0, input.defaultVertices)) : nullptr;
        input.defaultStream.buffer = buffer != nullptr && buffer->m_Storage != nullptr ? buffer->m_Storage->GetName() : 0;
        input.defaultStream.stride = GetDefaultVertexStride(0);
    }
    // With base vertex draws, a single binding at vertex 0 serves every range, since each range
    // passes its own base to the draw call.
    if (GetGLCaps().hasBaseVertexDraws)
        BindVertexAttributes(m_CallLayer, requiredChannels, layout, input.streams, count, 0, input.defaultVertices,
            &input.defaultStream);
    BeforeDrawCall();
    StereoDrawArguments arguments;
    arguments.indexBuffer = indexBuffer;
    arguments.indexStride = indexStride;
    arguments.streams = streams;
    arguments.streamCount = streamCount;
    arguments.ranges = ranges;
    arguments.rangeCount = rangeCount;
    arguments.declaration = declaration;
    arguments.requiredChannels = requiredChannels;
    // Points to a local variable, so it is valid only until this function returns. Draw casts it
    // back when the stereo block calls the device.
    arguments.prepared = &input;
    // In a stereo mode the block decides how often and for which eyes (Draw below).
    if (GetSinglePassStereo() != 0)
        m_StateBlock.DrawStereo(arguments);
    else
        DrawLoop(arguments, input, false);
    GLDeviceBuffer* indices = AsGL(indexBuffer);
    // Stamped after the draws, so that EndBufferWrite can see through IsInUseByGPU that the
    // storage may still be read and must not be overwritten.
    if (indices != nullptr && indices->m_Storage != nullptr)
        indices->m_Storage->StampUsed();
    m_ConstantBuffers.StampUsed();
    for (int i = 0; i < count; ++i)
    {
        GLDeviceBuffer* buffer = AsGL(streams[i].buffer);
        if (buffer != nullptr && buffer->m_Storage != nullptr)
            buffer->m_Storage->StampUsed();
    }
}

void GfxDeviceGLES::Draw(const StereoDrawArguments& arguments, uint8_t instanceMultiplierFlag)
{
    // Only this device's own buffers draws come back here, with their prepared input.
    if (arguments.prepared == nullptr)
        return;
    DrawLoop(arguments, *static_cast<const DrawLoopInput*>(arguments.prepared), instanceMultiplierFlag != 0);
}

// Issues one GL draw per range and updates the counters. BeforeDrawCall must already have run,
// since only vertex attributes and the index buffer are bound here.
void GfxDeviceGLES::DrawLoop(const StereoDrawArguments& arguments, const DrawLoopInput& input, bool stereoInstancing)
{
    const GLVertexDeclaration& layout = *static_cast<GLVertexDeclaration*>(arguments.declaration);
    const bool baseVertexDraws = GetGLCaps().hasBaseVertexDraws;
    int64_t lastBase = -1;
    GLDeviceBuffer* indices = AsGL(arguments.indexBuffer);
    for (int r = 0; r < arguments.rangeCount; ++r)
    {
        const DrawBuffersRange& range = arguments.ranges[r];
        int baseVertex = int(range.baseVertex);
        if (!baseVertexDraws)
        {
            if (int64_t(range.baseVertex) != lastBase)
            {
                BindVertexAttributes(m_CallLayer, arguments.requiredChannels, layout, input.streams, input.streamCount,
                    range.baseVertex, input.defaultVertices, &input.defaultStream);
                lastBase = range.baseVertex;
                baseVertex = 0;
            }
        }
        // A mismatch is reported but does not stop the draw.
        if (m_CurrentProgram->HasGeometryStage() && int(range.topology) != m_CurrentProgram->m_GeometryInputTopology)
            LogMessageOnce(EngineString("The given primitive topology does not match with the topology expected by the geometry shader"),
                1, 0);
        // An instance count of 0 or 1 counts as one instance. With stereo instancing, 5 instances
        // become 10 and 0 becomes 2; the cap keeps the doubled number within an int.
        const uint64_t k = range.instanceCount > 1 ? range.instanceCount : 1;
        // Stereo instancing: each instance once per eye.
        const int instances = stereoInstancing ? int(std::min<uint64_t>(2 * k, uint64_t(INT32_MAX))) : int(range.instanceCount);
        uint64_t c;
        // An index buffer without storage is treated like no index buffer: the range is drawn from
        // its vertices alone.
        if (indices != nullptr && indices->m_Storage != nullptr)
        {
            m_CallLayer.BindIndexBuffer(indices->m_Storage->GetName());
            m_CallLayer.DrawElements(int(range.topology), range.firstIndexByte, int(range.indexCount), baseVertex, instances,
                int(arguments.indexStride));
            c = range.indexCount;
        }
        else
        {
            m_CallLayer.DrawArrays(int(range.topology), int(range.firstVertex), int(range.vertexCount), instances);
            c = range.vertexCount;
        }
        // For 36 indices with topology 0 and 10 instances this is 10 * 12 = 120.
        const uint64_t primitives = k * Primitives(int(range.topology), c);
        m_DrawCounts.draws += 1;
        m_DrawCounts.primitives += primitives;
        m_DrawCounts.vertices += k * range.vertexCount;
        if (m_Stats.timing)
        {
            // The frame's statistics: draw calls, batches (the call's first range), both
            // primitive counters and the vertex counter.
            GfxDeviceStats::DrawGroup& counted = m_Stats.m_Draw.groups[0];
            counted.counts[0] += 1;
            counted.counts[1] += r == 0 ? 1 : 0;
            counted.totals[0] += primitives;
            counted.totals[1] += primitives;
            m_Stats.m_Draw.firstGroupExtraTotal += k * range.vertexCount;
        }
    }
}

// Draws without binding any vertex stream. The quad test comes first, so a quad call returns
// before HasUsableProgram can log.
void GfxDeviceGLES::DrawNullGeometry(int topology, int vertexCount, int instanceCount)
{
    if (topology == kQuadsTopology || !HasUsableProgram())
        return;
    BeforeDrawCall();
    m_CallLayer.DrawArrays(topology, 0, vertexCount, instanceCount);
    m_ConstantBuffers.StampUsed();
}

// The counts come from a GPU buffer, so the CPU never sees them. That buffer must be known to
// FindComputeBuffer, otherwise nothing is drawn.
void GfxDeviceGLES::DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
    int topology, ComputeBufferID argumentBuffer, uint32_t argumentOffset, VertexDeclaration* declaration,
    uint32_t requiredChannels)
{
    GLDeviceBuffer* arguments = FindComputeBuffer(argumentBuffer);
    if (arguments == nullptr)
        return;
    // The default mask plus 0x40, GL's command barrier bit, so a shader's pending write to the
    // argument buffer is made visible before GL reads the draw arguments from it.
    // IssuePendingBarriers uses the mask and resets it.
    m_NeededBarriers = 0x3C6F;
    if (declaration == nullptr || topology == kQuadsTopology || !HasUsableProgram())
        return;
    GLVertexStream glStreams[8];
    const int count = streamCount < 8 ? streamCount : 8;
    for (int i = 0; i < count; ++i)
    {
        GLDeviceBuffer* buffer = AsGL(streams[i].buffer);
        glStreams[i].buffer = buffer != nullptr && buffer->m_Storage != nullptr ? buffer->m_Storage->GetName() : 0;
        glStreams[i].stride = streams[i].stride;
    }
    // The base vertex lies in the argument buffer: the attributes start at vertex 0.
    BindVertexAttributes(m_CallLayer, requiredChannels, *static_cast<GLVertexDeclaration*>(declaration), glStreams, count, 0, 0,
        nullptr);
    BeforeDrawCall();
    GLDeviceBuffer* indices = AsGL(indexBuffer);
    if (indices != nullptr && indices->m_Storage != nullptr)
    {
        m_CallLayer.BindIndexBuffer(indices->m_Storage->GetName());
        // The index size comes from the buffer's stride: 4 means 32-bit indices, any other stride
        // is taken as 16-bit.
        m_CallLayer.DrawElementsIndirect(topology, arguments->m_Storage->GetName(), argumentOffset, indices->m_Stride == 4 ? 4 : 2);
        indices->m_Storage->StampUsed();
    }
    else
    {
        m_CallLayer.DrawArraysIndirect(topology, arguments->m_Storage->GetName(), argumentOffset);
    }
    m_ConstantBuffers.StampUsed();
    for (int i = 0; i < count; ++i)
    {
        GLDeviceBuffer* buffer = AsGL(streams[i].buffer);
        if (buffer != nullptr && buffer->m_Storage != nullptr)
            buffer->m_Storage->StampUsed();
    }
}

void GfxDeviceGLES::DrawNullGeometryIndirect(int topology, ComputeBufferID argumentBuffer, uint32_t offset)
{
    GLDeviceBuffer* arguments = FindComputeBuffer(argumentBuffer);
    if (arguments == nullptr)
        return;
    // Has to be set before BeforeDrawCall, which consumes the mask in its last step.
    m_NeededBarriers = 0x3C6F;
    if (topology == kQuadsTopology || !HasUsableProgram())
        return;
    BeforeDrawCall();
    m_CallLayer.DrawArraysIndirect(topology, arguments->m_Storage->GetName(), offset);
    m_ConstantBuffers.StampUsed();
}

void GfxDeviceGLES::DrawProceduralIndexed(GfxBuffer* indexBuffer, int topology, int indexCount, int instanceCount)
{
    GLDeviceBuffer* indices = AsGL(indexBuffer);
    // HasUsableProgram stands last because it can log: a call rejected for its buffer or topology
    // does not reach it.
    if (indices == nullptr || indices->m_Storage == nullptr || topology == kQuadsTopology || !HasUsableProgram())
        return;
    BeforeDrawCall();
    m_CallLayer.BindIndexBuffer(indices->m_Storage->GetName());
    m_CallLayer.DrawElements(topology, 0, indexCount, 0, instanceCount, indices->m_Stride == 4 ? 4 : 2);
    indices->m_Storage->StampUsed();
    m_ConstantBuffers.StampUsed();
}

void GfxDeviceGLES::DrawProceduralIndexedIndirect(GfxBuffer* indexBuffer, int topology, ComputeBufferID argumentBuffer,
    uint32_t offset)
{
    GLDeviceBuffer* indices = AsGL(indexBuffer);
    GLDeviceBuffer* arguments = FindComputeBuffer(argumentBuffer);
    if (indices == nullptr || indices->m_Storage == nullptr || arguments == nullptr)
        return;
    m_NeededBarriers = 0x3C6F;
    if (topology == kQuadsTopology || !HasUsableProgram())
        return;
    BeforeDrawCall();
    m_CallLayer.BindIndexBuffer(indices->m_Storage->GetName());
    m_CallLayer.DrawElementsIndirect(topology, arguments->m_Storage->GetName(), offset, indices->m_Stride == 4 ? 4 : 2);
    indices->m_Storage->StampUsed();
    m_ConstantBuffers.StampUsed();
}

// Creates the buffer object and links it into the device's resource list. A compute buffer also
// gets an ID, under which indirect draws and random write slots find it later.
GfxBuffer* GfxDeviceGLES::CreateBuffer(const GfxBufferDesc& desc, const void* initialData)
{
    // Any one of the target bits 2 to 6 makes it a compute buffer: for target 0x11, 0x11 & 0x7C is
    // 0x10, which is nonzero.
    const bool compute = (uint32_t(desc.target) & 0x7Cu) != 0;
    const bool hasCompute = (GetGraphicsCaps().shaderCaps & 0x4000u) != 0;
    // A caller's ID is kept and a new one is made only when it is 0. Other buffers get 0, which
    // DeleteBuffer reads as having no compute registration.
    const ComputeBufferID id = !compute ? 0 : desc.computeBufferID != 0 ? ComputeBufferID(desc.computeBufferID) : CreateComputeBufferID();
    GLDeviceBuffer* buffer = QUARN_NEW(GLDeviceBuffer, kMemGfxDevice)(desc, initialData, hasCompute, id);
    if (compute && buffer->m_Storage != nullptr)
        m_ComputeBuffers.emplace(id, buffer);
    LinkResourceListNode(*this, &buffer->GetResourceNode());
    if (initialData != nullptr)
        CountBufferUpload(*buffer, buffer->m_Size);
    return buffer;
}

// Does nothing unless statistics are being timed. A 256-byte upload to a buffer with both flag
// bits set adds 256 to each total.
void GfxDeviceGLES::CountBufferUpload(const GLDeviceBuffer& buffer, uint64_t bytes)
{
    if (!m_Stats.timing)
        return;
    // [0] vertex buffers, [1] index buffers; a buffer of both kinds counts in both.
    for (int kind = 0; kind < 2; ++kind)
    {
        if ((buffer.m_Flags & (1u << kind)) == 0)
            continue;
        m_Stats.m_Draw.uploadCounts[kind] += 1;
        m_Stats.m_Draw.uploadTotals[kind] += bytes;
    }
}

// Replaces the whole contents. The size argument is not read, so data must hold m_Size bytes.
void GfxDeviceGLES::UpdateBuffer(GfxBuffer* buffer, const void* data, size_t)
{
    GLDeviceBuffer* b = AsGL(buffer);
    if (b == nullptr || data == nullptr)
        return;
    WritableStorage(*b, b->m_Size)->SetSubData(0, b->m_Size, data);
    CountBufferUpload(*b, b->m_Size);
}

// Starts a write and returns a CPU pointer at the given offset; nothing reaches GL until
// EndBufferWrite. Only one offset is remembered per buffer, so a second begin before the end would
// replace it.
void* GfxDeviceGLES::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size)
{
    GLDeviceBuffer* b = AsGL(buffer);
    if (b == nullptr)
        return nullptr;
    // Written into the staging copy, uploaded at the end of the write.
    (void)size;
    // The staging copy covers the whole buffer, not just this piece, so offsets in it equal
    // offsets in the GL storage.
    if (b->m_Scratch.size() < b->m_Size)
        b->m_Scratch.resize_uninitialized(size_t(b->m_Size));
    b->m_WriteOffset = offset;
    return b->m_Scratch.data() + offset;
}

// Uploads the written piece. With offset 256 and 64 bytes written, bytes 256 to 320 go into the
// existing storage; if that is still in use and the update mode is nonzero, bytes 0 to 320 go into
// the new one.
void GfxDeviceGLES::EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten)
{
    GLDeviceBuffer* b = AsGL(buffer);
    if (b == nullptr)
        return;
    const uint64_t end = b->m_WriteOffset + bytesWritten;
    DataBufferGLES* storage = b->m_Storage;
    uint64_t from = b->m_WriteOffset;
    if (storage == nullptr || storage->GetSize() < end || storage->IsInUseByGPU())
    {
        storage = WritableStorage(*b, end);
        // A buffer written piece by piece (the dynamic geometry ring) keeps its whole
        // copy: the new storage gets the pieces before this one too, which draws still
        // to come read (a draw in between had stamped the old storage used).
        if (b->m_UpdateMode != 0)
            from = 0;
    }
    storage->SetSubData(from, end - from, b->m_Scratch.data() + from);
    // With update mode 0 the staging copy is emptied after each write, and the next
    // BeginBufferWrite sizes it again. Pointers from the earlier begin are no longer valid.
    if (b->m_UpdateMode == 0)
        b->m_Scratch.clear();
    CountBufferUpload(*b, bytesWritten);
}

void* GfxDeviceGLES::GetNativeBufferPointer(GfxBuffer* buffer)
{
    const GLDeviceBuffer* b = AsGL(buffer);
    if (b == nullptr || b->m_Storage == nullptr)
        return nullptr;
    // The GL buffer name carried in a pointer type. It is a number to convert back, not memory to
    // read.
    return reinterpret_cast<void*>(uintptr_t(b->m_Storage->GetName()));
}

void GfxDeviceGLES::DeleteBuffer(GfxBuffer* buffer)
{
    GLDeviceBuffer* b = AsGL(buffer);
    if (b == nullptr)
        return;
    if (b->m_ComputeID != 0)
    {
        // The slot is cleared only if this buffer still owns it; another buffer may have taken it
        // since, and its ownership must stay.
        if (b->m_CounterSlot >= 0 && m_CounterSlotOwners[b->m_CounterSlot] == b->m_ComputeID)
            m_CounterSlotOwners[b->m_CounterSlot] = 0;
        if (b->m_TextureView != 0)
            DeleteTexture(b->m_TextureView);
        // The map entry goes before the ID is released, so an ID handed out again cannot lead to
        // the deleted buffer.
        m_ComputeBuffers.erase(b->m_ComputeID);
        FreeComputeBufferID(b->m_ComputeID);
    }
    // The list node is part of the buffer object, so it has to leave the list before the object is
    // deleted.
    UnlinkResourceListNode(&b->GetResourceNode());
    QuarnDelete(b, kMemGfxDevice);
}

ComputeBufferID GfxDeviceGLES::GetComputeBufferID(const GfxBuffer* buffer) const
{
    return buffer != nullptr ? static_cast<const GLDeviceBuffer*>(buffer)->m_ComputeID : 0;
}
