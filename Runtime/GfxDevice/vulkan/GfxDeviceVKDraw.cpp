// The draw path of the jobs device (and so of the device): programs and their
// parameters, texture bindings, render states, pipelines, viewport and scissor, and
// the draws.
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxPropertyValues.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/BufferVK.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramVK.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKConstantBufferState.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorState.h"
#include "Runtime/GfxDevice/vulkan/VKPipelineMap.h"
#include "Runtime/GfxDevice/vulkan/VKProgramParameters.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/GfxDevice/vulkan/VKFramebufferCache.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKImageTransfers.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPassState.h"
#include "Runtime/GfxDevice/vulkan/VKRenderSurface.h"
#include "Runtime/GfxDevice/vulkan/VKStateCaches.h"
#include "Runtime/GfxDevice/vulkan/VKSwapChain.h"
#include "Runtime/GfxDevice/vulkan/VKTaskExecutor.h"
#include "Runtime/GfxDevice/vulkan/VKTextures.h"
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"
#include "Runtime/GfxDevice/vulkan/VKVertexDeclarations.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <typeinfo>

namespace
{
// The device's declarations are all of the final Vulkan class: its type alone says so,
// without a cast through the hierarchy on every draw.
const VertexDeclarationVK* AsVertexDeclarationVK(const VertexDeclaration* declaration)
{
    // The null test comes first because typeid of a dereferenced null pointer throws. The types
    // must match exactly; any other declaration gives null, and the draws then pass PrepareDraw a
    // null layout.
    return declaration != nullptr && typeid(*declaration) == typeid(VertexDeclarationVK) ? static_cast<const VertexDeclarationVK*>(declaration)
                                                                                       : nullptr;
}

// Primitives of n indices or vertices by topology (0 triangles, 1 triangle strip,
// 2 quads, 3 lines, 4 line strip, 5 points).
uint64_t PrimitiveCountForTopology(uint32_t topology, uint32_t n)
{
    // Remainders that complete no primitive are dropped: 7 triangle indices count as 2, a strip of
    // 5 as 3. An unknown topology counts as nothing.
    switch (topology)
    {
        case 0:
            return n / 3;
        case 1:
            // The count is unsigned, so without the test a strip of fewer than two vertices would
            // wrap to a huge number.
            return n >= 2 ? n - 2 : 0;
        case 2:
            // Dividing before doubling drops an incomplete quad: 7 indices hold one whole quad and
            // give 2 triangles, where 7 * 2 / 4 would give 3.
            return n / 4 * 2;
        case 3:
            return n / 2;
        case 4:
            return n >= 1 ? n - 1 : 0;
        case 5:
            return n;
        default:
            return 0;
    }
}
}

// ---- Programs, bindings and draws.

void GfxDeviceVKJobs::ForgetProgram(const GpuProgram* program)
{
    // Another program may come to the freed one's address: no key of it stays.
    m_LastPipeline = VK_NULL_HANDLE;
    // The remembered pipeline is dropped for any program, ahead of this test. The bound state is
    // cleared only when the program being forgotten is the bound one.
    if (program == nullptr || static_cast<const GpuProgram*>(m_GraphicsState.program) != program)
        return;
    // With no program here PrepareDraw refuses every draw until SetShadersThreadable binds one
    // again.
    m_GraphicsState.program = nullptr;
    m_GraphicsState.parameters = nullptr;
    m_GraphicsState.key.program = nullptr;
}

// Copies the current matrices into the constant buffer contents of the bound program. PrepareDraw
// calls it before BindAll, so that the buffers bound for the draw already hold this draw's
// matrices.
void GfxDeviceVKJobs::WriteBuiltinMatrices()
{
    const GpuProgramParameters* parameters = m_GraphicsState.parameters;
    if (parameters == nullptr)
        return;
    const VKRenderState::BuiltinSlot* slots = m_GraphicsState.builtinSlots;
    // The inverse only for a program that reads it.
    Matrix4x4f worldToObject;
    // When the slot is not valid the local matrix stays without a value. That does no harm,
    // because the loop below skips the same slot and does not read it.
    if (slots[kGpuBuiltinWorldToObject].valid)
        m_Context.worldMatrix.InvertGeneral3D(worldToObject);
    // The order must follow the builtin indices that number the slots: entry k is the value
    // written for slot k. A new builtin needs its matrix at the matching place here.
    const Matrix4x4f* values[kGpuBuiltinMatrixCount] = {&m_Context.worldMatrix, &worldToObject,
        &m_Context.builtins.matrices[kBuiltinMatrixView], &m_Context.builtins.matrices[kBuiltinMatrixInverseView],
        &m_Context.builtins.matrices[kBuiltinMatrixProjection], &m_Context.builtins.matrices[kBuiltinMatrixViewProjection]};
    // Every place the program registered a matrix at gets it: the record's own and
    // each earlier registration (a matrix read in two constant buffers is in both).
    for (int k = 0; k < kGpuBuiltinMatrixCount; ++k)
    {
        const VKRenderState::BuiltinSlot& slot = slots[k];
        if (!slot.valid)
            continue;
        const float* value = values[k]->GetPtr();
        // A negative buffer skips just the record's own place. The earlier registrations below are
        // still written.
        if (slot.buffer >= 0)
            m_ConstantBufferState->Write(m_FenceValue, slot.buffer, value, sizeof(Matrix4x4f), size_t(slot.record->index), false);
        for (const VKRenderState::BuiltinSlot::SubEntry& earlier : slot.subEntries)
        {
            // A negative value ends the list, so entries behind it are not looked at. A negative
            // buffer, in contrast, passes over one entry and goes on.
            if (earlier.value < 0)
                break;
            if (earlier.buffer >= 0)
                m_ConstantBufferState->Write(m_FenceValue, earlier.buffer, value, sizeof(Matrix4x4f), size_t(earlier.value), false);
        }
    }
}

void GfxDeviceVKJobs::SetShadersThreadable(const GpuProgramBindings& programs)
{
    // One Vulkan program holds every stage; the first stage that names one binds it.
    GpuProgramVK* program = nullptr;
    // Stage stays 0 when no usable program is found, and the search begins at 1. SetProgram is
    // then given a null program with the parameters of entry 0.
    int stage = 0;
    for (int i = 1; i < kGpuProgramStageCount && program == nullptr; ++i)
    {
        // The class is final: its type alone says what the program is, without the
        // cost of a cast through the hierarchy on every bind.
        GpuProgram* const bound = programs.programs[i];
        // The null test must come before typeid, which throws when given a dereferenced null
        // pointer. A program of another type leaves the candidate null and the search goes on.
        GpuProgramVK* candidate = bound != nullptr && typeid(*bound) == typeid(GpuProgramVK) ? static_cast<GpuProgramVK*>(bound) : nullptr;
        // A placeholder (a program the device cannot run, already marked unsupported)
        // is not bound: its draws are skipped without a pipeline that would be refused.
        if (candidate != nullptr && !candidate->IsPlaceholder())
        {
            program = candidate;
            stage = i;
        }
    }
    // This runs for a null program too, so a bind with nothing usable replaces the earlier program
    // instead of leaving it in place for the next draws.
    m_GraphicsState.SetProgram(m_FenceValue, program, programs.parameters[stage], stage, *m_ConstantBufferState, *m_Descriptors);
    // The parameters are applied after SetProgram because ApplyStreamResources looks them up in
    // the graphics state, which must already describe the new program.
    if (program != nullptr)
        ApplyGpuProgramVKParameters(*program, m_GraphicsState.parameters, stage, programs.streams[stage]);
}

void GfxDeviceVKJobs::SetShaderProperties(const GfxPropertyValues& properties)
{
    // Applies property values to the program that is bound already, without binding it again. With
    // no values, no program or no parameters there is nothing to match them against, and the call
    // does nothing.
    const VKRenderState& state = m_GraphicsState;
    if (properties.IsEmpty() || state.program == nullptr || state.parameters == nullptr)
        return;
    // The member array is working space. It is emptied first so that values left by an earlier
    // call are not applied again.
    m_PropertyValues.resize_uninitialized(0);
    state.parameters->PrepareValues(properties, m_PropertyValues);
    // PrepareValues produces a stream in the layout a program bind uses, so both ways share one
    // reader: constants first, then textures, buffers and samplers.
    ApplyGpuProgramVKParameters(*state.program, state.parameters, state.programStage, m_PropertyValues.data());
}

void GfxDeviceVKJobs::ApplyGpuProgramVKParameters(const GpuProgramVK& program, const GpuProgramParameters* parameters, int stage, const uint8_t* stream)
{
    // A null stream leaves constants and resources as they are. The specialization below is
    // evaluated even then, since the program may have changed.
    if (parameters != nullptr && stream != nullptr)
    {
        // The constants reader returns the place where it stopped, which is where the texture
        // records begin. The stream is read strictly in order, each part starting where the one
        // before it ended.
        const uint8_t* textures = ApplyGpuProgramVKConstants(*parameters, *m_ConstantBufferState, m_FenceValue, stream);
        ApplyStreamResources(textures, stage);
    }
    // This must follow the constants, because the specialization is computed from the constant
    // buffer contents they have just changed.
    EvaluateSpecialization(program);
}

void GfxDeviceVKJobs::ApplyStreamResources(const uint8_t* textures, int stage)
{
    // Textures come first, and the position returned is the start of the buffer records. Reading
    // one part wrongly would shift every part after it.
    const uint8_t* position = ApplyStreamTextures(textures, *this, stage);
    // Buffer records {parameter index, buffer id} up to index -1; an index past the
    // program's buffer parameters or a null id binds nothing.
    for (;;)
    {
        int32_t index;
        // The fields are copied out byte by byte because the stream position need not be aligned
        // for a 32-bit read.
        memcpy(&index, position, 4);
        position += 4;
        // The end mark has no id after it, so the loop must leave before reading one. A list with
        // the single record {0, 7} is therefore 12 bytes: 0, 7 and -1.
        if (index == -1)
            break;
        // The id is read before the record is judged, so that a skipped record still moves the
        // position on to the next one.
        int32_t id;
        memcpy(&id, position, 4);
        position += 4;
        const GpuProgramParameters* parameters = m_GraphicsState.parameters;
        // The stream's index selects an entry of the buffer parameters; the binding word is that
        // entry's own index field, not the stream's number.
        if (id != 0 && index >= 0 && parameters != nullptr && size_t(index) < parameters->bufferParams.size())
            BindComputeBuffer(uint32_t(parameters->bufferParams[size_t(index)].index), ComputeBufferID(id));
    }
    // The sampler records start directly behind the buffer list's end mark.
    ApplyStreamSamplers(position, *this, stage);
}

void GfxDeviceVKJobs::BindComputeBuffer(uint32_t word, ComputeBufferID id)
{
    // An unknown id, a device without an image manager or the lack of a command buffer ends the
    // call without touching the descriptor state.
    BufferVK* buffer = m_ImageManager != nullptr ? m_ImageManager->FindComputeBuffer(uint32_t(id)) : nullptr;
    VKCommandBuffer* commands = buffer != nullptr ? CommandsAheadOfPass() : nullptr;
    if (commands == nullptr)
        return;
    // The barrier covers the shader stages named by the binding word, and it yields the resource
    // to bind. When it yields null, nothing is bound.
    if (VKBufferResource* resource = buffer->Barrier(*commands, VKPipelineStagesOfWord(word), VK_ACCESS_SHADER_READ_BIT))
        m_Descriptors->BindBuffer(word, *resource, *commands);
}

// Makes the random write targets ready for the shader and binds them. The program is used without
// a test, so a caller must have checked it, as PrepareDraw does. It must also run before the
// render pass begins, because of the barriers.
void GfxDeviceVKJobs::BindRandomWriteTargets()
{
    constexpr uint32_t kNoWord = 0xFFFFFFFFu;
    for (int index = 0; index < kRandomWriteTargetCount; ++index)
    {
        const RandomWriteTarget& target = m_RandomWriteTargets[index];
        const uint32_t word = m_GraphicsState.program->GetRandomWriteWord(index);
        // Two cases are passed over: an empty target slot, and a slot for which the program has no
        // binding word.
        if (target.kind == 0 || word == kNoWord)
            continue;
        // Kind 1 is a texture, found in the texture table. Any other kind that is not 0 is looked
        // up below as a compute buffer.
        if (target.kind == 1)
        {
            TextureVK* texture = GetVKTextureIdTable().Find(TextureID(target.id));
            VKImage* image = texture != nullptr ? texture->GetImage() : nullptr;
            VkDescriptorImageInfo info = {};
            // The order of the tests matters: a found image implies a found texture, so the
            // texture can be dereferenced in the last one. That last call also fills the
            // descriptor info, so it has to succeed before the binding.
            if (image == nullptr || image->GetStorageView() == VK_NULL_HANDLE ||
                !MakeImageWritableForDraws(*texture, VKPipelineStagesOfWord(word), info))
                continue;
            m_Descriptors->BindStorageImage(word, info);
            continue;
        }
        BufferVK* buffer = m_ImageManager != nullptr ? m_ImageManager->FindComputeBuffer(target.id) : nullptr;
        VKCommandBuffer* commands = buffer != nullptr ? CommandsAheadOfPass() : nullptr;
        if (commands == nullptr)
            continue;
        const uint32_t stages = VKPipelineStagesOfWord(word);
        // The shader may both read and write the buffer, so the barrier names both kinds of
        // access, unlike the read access of BindComputeBuffer.
        const uint32_t access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
        if (VKBufferResource* resource = buffer->Barrier(*commands, stages, access))
            m_Descriptors->BindBuffer(word, *resource, *commands);
        // A buffer with a counter takes two neighbouring bindings: the data at the word and the
        // counter at the next one. The counter is a resource of its own and needs its own barrier.
        if (buffer->GetCounterResource() != nullptr)
        {
            if (VKBufferResource* counter = buffer->CounterBarrier(*commands, stages, access))
                m_Descriptors->BindBuffer(word + 1, *counter, *commands);
        }
    }
}

// Works out which specialized variant of the program the current constants ask for. The result
// goes into the pipeline key, so a change of such a constant selects another pipeline at the next
// draw.
void GfxDeviceVKJobs::EvaluateSpecialization(const GpuProgramVK& program)
{
    const VKSpecializationConstants& constants = program.GetSpecializationConstants();
    if (!constants.HasConstants() && !constants.HasSymbols())
        return;
    // The shadow contents of the program's constant buffers, as just written.
    const size_t count = std::min<size_t>(m_ConstantBufferState->GetRecordCount(), 64);
    // Both arrays hold 64 entries, which is why the count is capped: records past the 64th are not
    // offered to the evaluation.
    const uint8_t* contents[64];
    uint32_t sizes[64];
    for (size_t k = 0; k < count; ++k)
    {
        const VKConstantBufferRecord& record = m_ConstantBufferState->GetRecord(k);
        contents[k] = record.contents;
        // The upper half of the identity is the size in bytes: an identity of 0x0000004000000003
        // gives 64.
        sizes[k] = uint32_t(record.identity >> 32);
    }
    // The mask is written straight into the wanted key, where FindPipeline sees it as part of the
    // bytes it compares.
    constants.Evaluate(contents, sizes, count, &m_GraphicsState.key.specializationMask);
}

bool GfxDeviceVKJobs::IsShaderActive(int shaderStage) const
{
    return m_GraphicsState.HasStage(shaderStage);
}

void GfxDeviceVKJobs::SetTextures(int, int count, const GfxTextureParam* textures)
{
    m_GraphicsState.SetTextures(count, textures, GetVKTextureIdTable(), m_FenceValue, *m_Descriptors, *this);
}

VKSampler* GfxDeviceVKJobs::DefaultSampler()
{
    return m_ImageManager != nullptr ? m_ImageManager->GetDefaultSampler() : nullptr;
}

// Finds the default image that fits what the shader expects at a binding, so that the view's
// dimension agrees with the declared one. A word that no texture parameter uses gets the 2D image.
VKImage* GfxDeviceVKJobs::DefaultImageForBinding(uint32_t word)
{
    if (m_ImageManager == nullptr)
        return nullptr;
    int32_t dimension = kVKImageDimension2D;
    if (m_GraphicsState.parameters != nullptr)
    {
        for (const GpuTextureParameter& parameter : m_GraphicsState.parameters->textureParams)
        {
            // The first parameter with this word decides, and the search stops there.
            if (uint32_t(parameter.index) == word)
            {
                dimension = parameter.dimension;
                break;
            }
        }
    }
    return DefaultImageOfDimension(dimension);
}

VKImage* GfxDeviceVKJobs::DefaultImageOfDimension(int32_t dimension)
{
    if (m_ImageManager == nullptr)
        return nullptr;
    // An image made earlier is returned before upload commands are asked for, so callers without
    // such commands still get it.
    if (VKImage* made = m_ImageManager->GetDefaultImage(dimension))
        return made;
    // Only the render thread's device has upload commands; graphics jobs find the
    // images made with the program (CreateGpuProgram).
    VKCommandBuffer* commands = GetUploadCommandBuffer();
    // Null is a possible result: the dimension has no image yet and this device has no commands to
    // make one with.
    return commands != nullptr ? m_ImageManager->MakeDefaultImage(*commands, dimension) : nullptr;
}

// Tells in which layout a texture will be read by a shader. The special case is sampling the depth
// attachment of the current target pass: its sub-pass is switched to read-only depth, so that the
// same image can be tested against and sampled.
VkImageLayout GfxDeviceVK::SampledImageLayout(const VKImage& image)
{
    const int32_t depth = m_TargetPass.depthAttachmentIndex;
    // Everything except that special case takes the common layout: the back buffer, a pass without
    // a valid depth attachment, a pass with more or fewer than one sub-pass, and an image that is
    // not the depth attachment.
    if (m_BackBufferActive || depth < 0 || size_t(depth) >= m_TargetPass.attachments.size() || m_TargetPass.subPasses.size() != 1 ||
        GetVKSurfaceKeyInfo(m_TargetPass.attachments[size_t(depth)].surface).image != &image)
        return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    RenderPassSubPass& subPass = m_TargetPass.subPasses[0];
    // The flag keeps the switch from being made twice: a second binding of the same depth image
    // finds it set and just gets the layout.
    if (subPass.flags == 0)
    {
        subPass.flags = 1;
        // A pass already asked for goes on as the read-only one: what it cleared or
        // drew so far is loaded.
        if (m_CurrentCommandBuffer != nullptr)
        {
            // Each attachment is changed, not depth alone: a colour attachment still marked to be
            // cleared would lose what was drawn before the switch.
            for (RenderPassAttachment& attachment : m_TargetPass.attachments)
                attachment.loadAction = kLoadActionLoad;
            // The pass state is told last, when both the sub-pass flag and the load actions are in
            // place.
            m_RenderPassState->SetRenderPass(*m_CurrentCommandBuffer, m_TargetPass);
        }
    }
    return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
}

// Decides whether the last pipeline still fits. The keys are compared as raw bytes, so a
// difference that means nothing merely costs a look into the pipeline map.
bool GfxDeviceVKJobs::SameKeyAsLast(const GfxDeviceVKJobs& device, const GraphicsPipelineKey& key)
{
    // The wanted key's render pass is made only when the pass's key version changes: with
    // the version of the last lookup, the rest of the key alone is compared.
    if (&key != &device.m_GraphicsState.key || device.m_LastPipelineKeyVersion == 0 ||
        device.m_LastPipelineKeyVersion != device.m_CompatibleKeyVersion)
        return memcmp(&device.m_LastPipelineKey, &key, sizeof(key)) == 0;
    constexpr size_t passBegin = offsetof(GraphicsPipelineKey, renderPass);
    constexpr size_t passEnd = passBegin + sizeof(RenderPassKeyVK);
    const uint8_t* last = reinterpret_cast<const uint8_t*>(&device.m_LastPipelineKey);
    const uint8_t* wanted = reinterpret_cast<const uint8_t*>(&key);
    // The key is compared in two pieces, from its start up to the render pass and from behind the
    // render pass to its end.
    return memcmp(last, wanted, passBegin) == 0 && memcmp(last + passEnd, wanted + passEnd, sizeof(key) - passEnd) == 0;
}

// PrepareDraw hands this to ApplyDynamicStateAndPipeline as a callback, with the device as the
// context. It first tries the pipeline of the last lookup, then the map of the program.
VkPipeline GfxDeviceVKJobs::FindPipeline(const GraphicsPipelineKey& key, void* context)
{
    GfxDeviceVKJobs* device = static_cast<GfxDeviceVKJobs*>(context);
    const GpuProgramVK* program = device->m_GraphicsState.program;
    if (program == nullptr || key.program == nullptr)
        return VK_NULL_HANDLE;
    // The key identifies the program by address, and the serial is compared beside it so that a
    // match does not rest on the address alone.
    const uint64_t serial = program->GetSerial();
    if (device->m_LastPipeline != VK_NULL_HANDLE && device->m_LastPipelineProgram == serial && SameKeyAsLast(*device, key))
        return device->m_LastPipeline;
    VKPipelineCreationContext creation;
    creation.device = device->m_VKContext->device;
    creation.pipelineCache = GetPipelineCacheVK();
    creation.renderPasses = device->m_RenderPassCache;
    creation.deviceInfo = &device->m_PipelineDeviceInfo;
    // The pipeline map belongs to the program, so a lookup searches that program's pipelines
    // alone.
    const VkPipeline pipeline = const_cast<GpuProgramVK*>(program)->GetPipelineMap().FindOrCreate(key, creation);
    // A null result is stored as well, but the test above refuses a null last pipeline. A failed
    // creation is therefore asked of the map again at the next draw.
    device->m_LastPipeline = pipeline;
    device->m_LastPipelineProgram = serial;
    // Version 0 marks a key that is not the device's own. SameKeyAsLast then knows that the
    // version says nothing about the stored render pass.
    device->m_LastPipelineKeyVersion = &key == &device->m_GraphicsState.key ? device->m_CompatibleKeyVersion : 0;
    // The key is copied as bytes because it is compared as bytes.
    memcpy(static_cast<void*>(&device->m_LastPipelineKey), &key, sizeof(key));
    return pipeline;
}

// Both conditions are needed: a render texture is not affected by the back buffer's direction.
// PrepareDraw uses the answer for the rectangles, for the viewport's sign and for the winding
// flag.
bool GfxDeviceVKJobs::DrawsIntoTurnedBackBuffer() const
{
    const RenderSurfaceBase* target = GetDrawTarget();
    return m_BackBufferBottomUp && target != nullptr && target->backBuffer;
}

RectInt GfxDeviceVKJobs::InTargetRows(const RectInt& rect) const
{
    // A back buffer drawn top-down, and a surface made top-down, turn the rectangle;
    // a back buffer drawn bottom-up takes it as given (its viewport turns instead).
    return DrawsIntoTurnedBackBuffer() ? rect : FlipRectVertically(GetDrawTarget(), rect);
}

// Binds what the current sub-pass reads from the pass's own attachments. Entry i of the program's
// table belongs to entry i of the sub-pass's input list. The pass must have begun, since the
// current sub-pass is taken from its state.
void GfxDeviceVKJobs::BindInputAttachments()
{
    const dynamic_array<uint32_t>& table = m_GraphicsState.program->GetInputAttachments();
    const RenderPassSetup& setup = m_RenderPassState->GetSetup();
    const int32_t current = m_RenderPassState->GetCurrentSubpass();
    if (table.empty() || current < 0 || size_t(current) >= setup.subPasses.size())
        return;
    const dynamic_array<int32_t>& inputs = setup.subPasses[size_t(current)].inputAttachments;
    // The shorter list sets the end, so inputs that only one side knows of are left alone.
    for (size_t i = 0; i < table.size() && i < inputs.size(); ++i)
    {
        const int32_t index = inputs[i];
        if (table[i] == kVKUnusedInputAttachment || index < 0 || size_t(index) >= setup.attachments.size())
            continue;
        // The image the pass attaches (and marks used by its buffer), at the attachment's
        // face, mip and slice, in the layout the sub-pass reads it in.
        const RenderPassAttachment& attachment = setup.attachments[size_t(index)];
        VKImage* image = GetVKSurfaceKeyInfo(attachment.surface).image;
        if (image == nullptr)
            continue;
        // Face, mip and slice share one word: the face in the top 4 bits, the mip in the next 8,
        // the slice in the low 20. For 0x20100003 they are 2, 1 and 3. The signed shifts keep
        // negative values, so a slice field of 0xFFFFF reads as -1.
        const uint32_t packed = attachment.packedTarget;
        const int32_t face = int32_t(packed) >> 28;
        const int32_t slice = int32_t(packed << 12) >> 12;
        // A mip past the end becomes the image's last one: mip 5 of an image with 4 mips is read
        // as mip 3.
        const int32_t mip = std::min(int32_t(int8_t(uint8_t(packed >> 20))), image->GetMips() - 1);
        VkDescriptorImageInfo info = {};
        info.imageView = image->GetView(0, face, slice, mip);
        info.imageLayout = HasDepthAspect(image->GetFormat()) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                              : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        if (info.imageView == VK_NULL_HANDLE)
            continue;
        // The table holds compact bindings (set at bits 9-15, binding on top); the
        // descriptor state takes the word's set and binding.
        const uint32_t compact = table[i];
        // For the compact word 0x00030200 the set is 1 and the binding is 3, which makes the word
        // 0x00010003.
        m_Descriptors->BindInputAttachment((((compact >> 9) & 0x7Fu) << 16) | (compact >> 16), info);
    }
}

// Brings the command buffer to the point where a draw can be recorded: pass begun, pipeline bound,
// descriptors flushed. On false the caller must record nothing. Vertex and index buffers are left
// to the caller, who binds them afterwards.
bool GfxDeviceVKJobs::PrepareDraw(uint32_t topology, const uint32_t* strides, uint32_t streamCount, const ChannelLayout* layout)
{
    if (m_GraphicsState.program == nullptr)
        return false;
    // Their barriers go ahead of the pass the draw records in.
    if (m_HasRandomWriteTargets)
        BindRandomWriteTargets();
    // From here on the commands are inside the render pass, so whatever needs a barrier must have
    // been handled above.
    VKCommandBuffer* const drawCommands = BeginDrawCommands();
    if (drawCommands == nullptr)
        return false;
    VKCommandBuffer& commands = *drawCommands;
    // Textures bound before this buffer's fence value began (before the frame's back
    // buffer was acquired, or in an earlier frame) are used by it too.
    if (commands.GetFenceValue() != m_GraphicsState.boundTexturesStamp)
        m_GraphicsState.StampBoundTextures(GetVKTextureIdTable(), commands.GetFenceValue());
    // Three things identify a recording: the handle, the wrapping object and its begin count. The
    // count catches a buffer that was begun again, where the other two stay the same.
    if (commands.GetCurrent() != m_AppliedCommands || &commands != m_AppliedBuffer || commands.GetBeginCount() != m_AppliedBegin)
    {
        // Nothing of an earlier command buffer is bound in this one.
        // The bindings stay; every set is bound again from the cache.
        ResetAppliedState(m_AppliedState);
        m_AppliedState.boundPipeline = VK_NULL_HANDLE;
        m_Descriptors->SetPipelineLayout(VK_NULL_HANDLE, 0);
        // Clearing the installed layouts has to come before InstallProgramLayouts, so that it
        // starts from nothing installed, like the new command buffer.
        m_GraphicsState.installedLayouts = 0;
        m_GraphicsState.InstallProgramLayouts(*m_Descriptors);
        m_AppliedCommands = commands.GetCurrent();
        m_AppliedBuffer = &commands;
        m_AppliedBegin = commands.GetBeginCount();
    }

    VKRenderState& wanted = m_GraphicsState;
    // The strides and the layout belong to the pipeline key, so the same program drawn with
    // another vertex format gets another pipeline.
    wanted.key.SetVertexStreams(strides, streamCount, layout);
    wanted.key.primitiveType = uint8_t(topology);
    // The compatible key is made again only when the pass's key may have changed: the
    // copy is most of a draw's own work when nothing else changes.
    if (m_CompatibleKeyVersion != m_RenderPassState->GetKeyVersion())
    {
        // This is where the key's render pass part and its version change together. SameKeyAsLast
        // relies on that when it leaves the render pass out of its comparison.
        wanted.key.renderPass = m_RenderPassState->GetCurrentKey();
        MakeCompatibleRenderPassKey(wanted.key.renderPass);
        m_CompatibleKeyVersion = m_RenderPassState->GetKeyVersion();
    }
    // The sub-pass number is masked to its own bits, so the other flags in the byte are kept.
    // Without a sub-pass the index is negative and the mask cuts it to fit.
    wanted.key.flags = uint8_t((wanted.key.flags & ~GraphicsPipelineKey::kSubpassBits) |
        (uint32_t(m_RenderPassState->GetCurrentSubpass()) & GraphicsPipelineKey::kSubpassBits));
    // A back buffer drawn bottom-up gets a viewport turned upside down: its rows then
    // hold the picture as a render texture's do under the turned projection, with the
    // same winding and the same pixels on an edge through pixel centres.
    const bool turnedBackBuffer = DrawsIntoTurnedBackBuffer();
    // Two turns cancel each other: an inverted projection into a turned back buffer gives false.
    // Either one alone gives true, and the pipeline has to reckon with the opposite winding.
    const bool rowsTurned = GetInvertProjectionMatrix() != turnedBackBuffer;
    wanted.key.flags = uint8_t(rowsTurned ? wanted.key.flags | GraphicsPipelineKey::kProjectionInvertedBit
                                          : wanted.key.flags & ~GraphicsPipelineKey::kProjectionInvertedBit);
    RectInt viewport = InTargetRows(m_Viewport);
    // With no scissor set, the viewport's rectangle is used. It is copied before the viewport is
    // turned below, so the scissor does not take over the negative height.
    RectInt scissor = m_ScissorEnabled ? InTargetRows(m_Scissor) : viewport;
    if (turnedBackBuffer)
    {
        // A negative height makes Vulkan flip the picture, with y naming the opposite edge: y 0
        // and height 720 become y 720 and height -720.
        viewport.y += viewport.height;
        viewport.height = -viewport.height;
    }
    // Scissor offsets cannot be negative.
    if (scissor.x < 0)
    {
        // The width shrinks by what lies left of zero, so the right edge stays: x -10 with width
        // 100 becomes x 0 with width 90. It must be computed before x is reset. A rectangle wholly
        // outside ends with width 0.
        scissor.width = std::max(scissor.width + scissor.x, 0);
        scissor.x = 0;
    }
    if (scissor.y < 0)
    {
        scissor.height = std::max(scissor.height + scissor.y, 0);
        scissor.y = 0;
    }
    const int32_t viewportRect[4] = {viewport.x, viewport.y, viewport.width, viewport.height};
    const int32_t scissorRect[4] = {scissor.x, scissor.y, scissor.width, scissor.height};
    memcpy(wanted.viewport, viewportRect, sizeof(viewportRect));
    memcpy(wanted.scissor, scissorRect, sizeof(scissorRect));

    // The order counts: the matrices go into the constant buffers, BindAll then gives those
    // buffers to the descriptor state, and Flush at the end puts the collected bindings into the
    // command buffer.
    WriteBuiltinMatrices();
    m_ConstantBufferState->BindAll(*m_Descriptors);
    BindInputAttachments();
    // No pipeline means no draw. The descriptors are then not flushed either.
    if (!ApplyDynamicStateAndPipeline(m_AppliedState, commands.GetCurrent(), wanted, FindPipeline, this))
        return false;
    return m_Descriptors->Flush(commands.GetCurrent());
}

void GfxDeviceVKJobs::DrawBuffersImpl(GfxBuffer* indexBuffer, uint32_t indexStride, const VertexStreamSource* streams, int streamCount,
    const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration, uint32_t)
{
    // The first range is read for its topology, so an empty list must be turned away here. That
    // topology goes into the pipeline key for the whole call.
    if (rangeCount <= 0 || ranges == nullptr)
        return;
    // The count is brought into the range of the fixed arrays: a negative one becomes 0, and
    // streams past kMaxStreams are ignored.
    const uint32_t count = streamCount < 0 ? 0u : streamCount > GraphicsPipelineKey::kMaxStreams ? uint32_t(GraphicsPipelineKey::kMaxStreams) : uint32_t(streamCount);
    uint32_t strides[GraphicsPipelineKey::kMaxStreams] = {};
    for (uint32_t i = 0; i < count; ++i)
        strides[i] = streams[i].stride;
    const VertexDeclarationVK* vertices = AsVertexDeclarationVK(declaration);
    if (!PrepareDraw(ranges[0].topology, strides, count, vertices != nullptr ? &vertices->layout : nullptr))
        return;
    // The buffers are bound after PrepareDraw because they need the command buffer it settled on.
    BindVertexStreams(streams, count);
    // Without an index buffer the handle stays null, which RecordRangeDraws takes as a request for
    // plain vertex draws.
    const VkBuffer indices = indexBuffer != nullptr ? static_cast<BufferVK*>(indexBuffer)->UseInCommandBuffer(*m_CurrentCommandBuffer) : VK_NULL_HANDLE;
    RecordRangeDraws(indices, 0, indexStride, ranges, rangeCount);
}

void GfxDeviceVKJobs::DrawBufferRanges(const VKUploadAllocation& vertices, uint32_t vertexStride, const VKUploadAllocation* indices,
    uint32_t indexStride, const VertexStreamSource* streams, int streamCount, const DrawBuffersRange* ranges, int rangeCount,
    VertexDeclaration* declaration)
{
    if (rangeCount <= 0 || ranges == nullptr || vertices.buffer == VK_NULL_HANDLE)
        return;
    // Binding 0 is taken by the uploaded vertices, which leaves one place fewer for the caller's
    // streams. Two extra streams go to bindings 1 and 2, for a count of 3.
    constexpr uint32_t kMaxExtra = uint32_t(GraphicsPipelineKey::kMaxStreams) - 1;
    const uint32_t extra = streamCount < 0 ? 0u : uint32_t(streamCount) > kMaxExtra ? kMaxExtra : uint32_t(streamCount);
    const uint32_t count = extra + 1;
    uint32_t strides[GraphicsPipelineKey::kMaxStreams] = {vertexStride};
    for (uint32_t i = 0; i < extra; ++i)
        strides[i + 1] = streams[i].stride;
    const VertexDeclarationVK* layout = AsVertexDeclarationVK(declaration);
    if (!PrepareDraw(ranges[0].topology, strides, count, layout != nullptr ? &layout->layout : nullptr))
        return;
    VkBuffer buffers[GraphicsPipelineKey::kMaxStreams] = {vertices.buffer};
    // The uploaded vertices lie somewhere inside a larger buffer and need their offset. The extra
    // streams keep offset 0 and are read from the start of their buffers.
    VkDeviceSize offsets[GraphicsPipelineKey::kMaxStreams] = {vertices.offset};
    // The extra buffers are asked for their handles once the command buffer is settled. A missing
    // one leaves a null handle, so that the streams behind it keep their places.
    for (uint32_t i = 0; i < extra; ++i)
        buffers[i + 1] = streams[i].buffer != nullptr ? static_cast<BufferVK*>(streams[i].buffer)->UseInCommandBuffer(*m_CurrentCommandBuffer)
                                                       : VK_NULL_HANDLE;
    BindVertexBuffers(buffers, offsets, count);
    const bool indexed = indices != nullptr && indices->buffer != VK_NULL_HANDLE;
    RecordRangeDraws(indexed ? indices->buffer : VK_NULL_HANDLE, indexed ? indices->offset : 0, indexStride, ranges, rangeCount);
}

void GfxDeviceVKJobs::RecordRangeDraws(VkBuffer indexBuffer, VkDeviceSize indexOffset, uint32_t indexStride, const DrawBuffersRange* ranges,
    int rangeCount)
{
    const VkCommandBuffer commands = m_CurrentCommandBuffer->GetCurrent();
    // A stride of 4 means 32-bit indices; any other value is treated as 16-bit.
    const uint32_t stride = indexStride == 4 ? 4u : 2u;
    const bool indexed = indexBuffer != VK_NULL_HANDLE;
    // An offset of whole indices is bound as the buffer's start and counted in the first
    // index instead, so that draws from one buffer (the ranges of the geometry ring)
    // share one binding.
    uint32_t firstIndexBase = 0;
    if (indexed)
    {
        // With 2-byte indices an offset of 1200 becomes first index 600 and the buffer is bound at
        // 0. An offset that is not a whole number of indices, or whose index would not fit 32
        // bits, stays in the binding.
        if (indexOffset % stride == 0 && indexOffset / stride <= UINT32_MAX)
        {
            firstIndexBase = uint32_t(indexOffset / stride);
            indexOffset = 0;
        }
        BindIndexBuffer(indexBuffer, indexOffset, stride == 4 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
    }
    GfxDeviceStats::DrawGroup& counted = m_Stats.m_Draw.groups[0];
    for (int i = 0; i < rangeCount; ++i)
    {
        const DrawBuffersRange& range = ranges[i];
        // An instance count of 0 stands for an ordinary draw and is recorded as one instance.
        const uint32_t instances = range.instanceCount > 1 ? range.instanceCount : 1u;
        // The range gives its start in bytes while Vulkan wants an index number: byte 24 with
        // 2-byte indices is index 12, added to the base found above.
        if (indexed)
            g_Vulkan.vkCmdDrawIndexed(commands, range.indexCount, instances, firstIndexBase + range.firstIndexByte / stride, int32_t(range.baseVertex), 0);
        else
            g_Vulkan.vkCmdDraw(commands, range.vertexCount, instances, range.firstVertex, 0);
        // The counters are kept only while timing is on. Three ranges in one call count as three
        // draws and one batch.
        if (m_Stats.timing)
        {
            // Draw calls, batches (the call's first range), both primitive counters
            // and the vertex counter.
            const uint64_t primitives =
                uint64_t(instances) * PrimitiveCountForTopology(range.topology, indexed ? range.indexCount : range.vertexCount);
            counted.counts[0] += 1;
            counted.counts[1] += i == 0 ? 1 : 0;
            counted.totals[0] += primitives;
            counted.totals[1] += primitives;
            // The vertex counter uses the range's vertex count for indexed draws too, not the
            // number of indices.
            m_Stats.m_Draw.firstGroupExtraTotal += uint64_t(instances) * range.vertexCount;
        }
    }
}

void GfxDeviceVKJobs::BindVertexStreams(const VertexStreamSource* streams, uint32_t count)
{
    if (count == 0)
        return;
    VkBuffer buffers[GraphicsPipelineKey::kMaxStreams] = {};
    const VkDeviceSize offsets[GraphicsPipelineKey::kMaxStreams] = {};
    // A stream without a buffer keeps its place with a null handle, so the bindings after it do
    // not move.
    for (uint32_t i = 0; i < count; ++i)
        buffers[i] =
            streams[i].buffer != nullptr ? static_cast<BufferVK*>(streams[i].buffer)->UseInCommandBuffer(*m_CurrentCommandBuffer) : VK_NULL_HANDLE;
    BindVertexBuffers(buffers, offsets, count);
}

void GfxDeviceVKJobs::BindVertexBuffers(const VkBuffer* buffers, const VkDeviceSize* offsets, uint32_t count)
{
    if (count == 0)
        return;
    // Bindings stay in the command buffer across draws and pipelines: the same
    // buffers at the same offsets are not bound again.
    const VKCommandBuffer& commands = *m_CurrentCommandBuffer;
    // The remembered bindings count only for the same recording. The begin count tells a buffer
    // begun anew from the one they were made in, since a new recording starts with nothing bound.
    if (&commands == m_BoundVertexCommands && commands.GetBeginCount() == m_BoundVertexBegin && count == m_BoundVertexBufferCount)
    {
        // At most four handles: compared in place rather than through a library call.
        uint32_t same = 0;
        while (same < count && buffers[same] == m_BoundVertexBuffers[same] && offsets[same] == m_BoundVertexOffsets[same])
            ++same;
        if (same == count)
            return;
    }
    // One changed entry binds the whole set again, from binding 0 on.
    g_Vulkan.vkCmdBindVertexBuffers(commands.GetCurrent(), 0, count, buffers, offsets);
    m_BoundVertexCommands = &commands;
    m_BoundVertexBegin = commands.GetBeginCount();
    m_BoundVertexBufferCount = count;
    // Only the first count entries are refreshed. Older ones behind them do no harm, because the
    // comparison above needs an equal count first. Callers keep the count within kMaxStreams.
    memcpy(m_BoundVertexBuffers, buffers, sizeof(VkBuffer) * count);
    memcpy(m_BoundVertexOffsets, offsets, sizeof(VkDeviceSize) * count);
}

void GfxDeviceVKJobs::BindIndexBuffer(VkBuffer buffer, VkDeviceSize offset, VkIndexType type)
{
    // Like the vertex buffers, the binding stays for the recording.
    const VKCommandBuffer& commands = *m_CurrentCommandBuffer;
    // The index type is part of the comparison: the same buffer at the same offset read with
    // another index size needs a new binding.
    if (&commands == m_BoundIndexCommands && commands.GetBeginCount() == m_BoundIndexBegin && buffer == m_BoundIndexBuffer &&
        offset == m_BoundIndexOffset && type == m_BoundIndexType)
        return;
    g_Vulkan.vkCmdBindIndexBuffer(commands.GetCurrent(), buffer, offset, type);
    m_BoundIndexCommands = &commands;
    m_BoundIndexBegin = commands.GetBeginCount();
    m_BoundIndexBuffer = buffer;
    m_BoundIndexOffset = offset;
    m_BoundIndexType = type;
}

// Makes an argument buffer readable by indirect draws and returns its handle, or null when there
// is nothing to draw from. It has to be called before PrepareDraw, because its barrier cannot go
// inside the render pass.
VkBuffer GfxDeviceVKJobs::PrepareIndirectArguments(ComputeBufferID argumentBuffer)
{
    BufferVK* arguments = m_ImageManager != nullptr ? m_ImageManager->FindComputeBuffer(uint32_t(argumentBuffer)) : nullptr;
    VKCommandBuffer* commands = arguments != nullptr ? CommandsAheadOfPass() : nullptr;
    if (commands == nullptr)
        return VK_NULL_HANDLE;
    // The GPU fetches the arguments ahead of the vertex work, so the wait is placed at the
    // indirect stage. Earlier shader writes to the buffer are then visible to the draw.
    arguments->Barrier(*commands, VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT, VK_ACCESS_INDIRECT_COMMAND_READ_BIT);
    return arguments->UseInCommandBuffer(*commands);
}

void GfxDeviceVKJobs::DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount, int topology,
    ComputeBufferID argumentBuffer, uint32_t argumentOffset, VertexDeclaration* declaration, uint32_t)
{
    // The arguments come before anything else, while the pass of this draw has not begun.
    const VkBuffer arguments = PrepareIndirectArguments(argumentBuffer);
    if (arguments == VK_NULL_HANDLE)
        return;
    const uint32_t count = streamCount < 0 ? 0u : streamCount > GraphicsPipelineKey::kMaxStreams ? uint32_t(GraphicsPipelineKey::kMaxStreams) : uint32_t(streamCount);
    uint32_t strides[GraphicsPipelineKey::kMaxStreams] = {};
    for (uint32_t i = 0; i < count; ++i)
        strides[i] = streams[i].stride;
    const VertexDeclarationVK* vertices = AsVertexDeclarationVK(declaration);
    if (!PrepareDraw(uint32_t(topology), strides, count, vertices != nullptr ? &vertices->layout : nullptr))
        return;
    const VkCommandBuffer commands = m_CurrentCommandBuffer->GetCurrent();
    BindVertexStreams(streams, count);
    if (indexBuffer != nullptr)
    {
        // The buffer's own stride decides the index size: 4 bytes means 32-bit, anything else
        // 16-bit.
        const bool wide = indexBuffer->GetDesc().stride == 4;
        BindIndexBuffer(static_cast<BufferVK*>(indexBuffer)->UseInCommandBuffer(*m_CurrentCommandBuffer), 0,
            wide ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
        // One argument record is read, at the given byte offset. With a single draw the distance
        // between records plays no part, so it is 0.
        g_Vulkan.vkCmdDrawIndexedIndirect(commands, arguments, argumentOffset, 1, 0);
    }
    else
        g_Vulkan.vkCmdDrawIndirect(commands, arguments, argumentOffset, 1, 0);
}

void GfxDeviceVKJobs::DrawNullGeometryIndirect(int topology, ComputeBufferID argumentBuffer, uint32_t offset)
{
    const VkBuffer arguments = PrepareIndirectArguments(argumentBuffer);
    // The test order spares the pass and the pipeline work when there are no arguments. No streams
    // and no layout are given: the shader makes its vertices from the vertex index.
    if (arguments == VK_NULL_HANDLE || !PrepareDraw(uint32_t(topology), nullptr, 0, nullptr))
        return;
    g_Vulkan.vkCmdDrawIndirect(m_CurrentCommandBuffer->GetCurrent(), arguments, offset, 1, 0);
}

void GfxDeviceVKJobs::DrawProceduralIndexedIndirect(GfxBuffer* indexBuffer, int topology, ComputeBufferID argumentBuffer, uint32_t offset)
{
    // An indexed draw without indices is dropped before the argument buffer gets a barrier.
    if (indexBuffer == nullptr)
        return;
    const VkBuffer arguments = PrepareIndirectArguments(argumentBuffer);
    if (arguments == VK_NULL_HANDLE || !PrepareDraw(uint32_t(topology), nullptr, 0, nullptr))
        return;
    const VkCommandBuffer commands = m_CurrentCommandBuffer->GetCurrent();
    const bool wide = indexBuffer->GetDesc().stride == 4;
    BindIndexBuffer(static_cast<BufferVK*>(indexBuffer)->UseInCommandBuffer(*m_CurrentCommandBuffer), 0,
        wide ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
    g_Vulkan.vkCmdDrawIndexedIndirect(commands, arguments, offset, 1, 0);
}

void GfxDeviceVKJobs::DrawProceduralIndexed(GfxBuffer* indexBuffer, int topology, int indexCount, int instanceCount)
{
    // The null test stands before PrepareDraw, so a draw without indices does not begin a pass.
    if (indexBuffer == nullptr || !PrepareDraw(uint32_t(topology), nullptr, 0, nullptr))
        return;
    const VkCommandBuffer commands = m_CurrentCommandBuffer->GetCurrent();
    const bool wide = indexBuffer->GetDesc().stride == 4;
    BindIndexBuffer(static_cast<BufferVK*>(indexBuffer)->UseInCommandBuffer(*m_CurrentCommandBuffer), 0,
        wide ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
    // Instance counts of 0 and below are drawn as one instance, as in the range draws.
    g_Vulkan.vkCmdDrawIndexed(commands, uint32_t(indexCount), uint32_t(instanceCount > 1 ? instanceCount : 1), 0, 0, 0);
}

void GfxDeviceVKJobs::DrawNullGeometry(int topology, int vertexCount, int instanceCount)
{
    if (!PrepareDraw(uint32_t(topology), nullptr, 0, nullptr))
        return;
    g_Vulkan.vkCmdDraw(m_CurrentCommandBuffer->GetCurrent(), uint32_t(vertexCount), uint32_t(instanceCount > 1 ? instanceCount : 1), 0, 0);
}

// Opens the render pass for a draw and gives the command buffer to record in. Null means the draw
// has to be left out.
VKCommandBuffer* GfxDeviceVK::BeginDrawCommands()
{
    // There must be something to draw into: either the back buffer with an acquired image, or a
    // target pass with at least one attachment.
    if (!AcquireBackBuffer() || (!m_BackBufferActive && m_TargetPass.attachments.empty()) || (m_BackBufferActive && m_BackBufferImageIndex < 0))
        return nullptr;
    SetCommandBufferState(kInsideRenderPass);
    // The state is read back because the change may not have taken place, and a draw recorded
    // outside a pass is not valid in Vulkan.
    if (m_CommandBufferState != kInsideRenderPass)
        return nullptr;
    return m_CurrentCommandBuffer;
}

const RenderSurfaceBase* GfxDeviceVK::GetDrawTarget() const
{
    // The first attachment is taken without a test. During a draw this holds, because
    // BeginDrawCommands has already refused a target pass without attachments.
    return m_BackBufferActive ? GetBackBufferColorSurface() : m_TargetPass.attachments[0].surface;
}

VKCommandBuffer* GfxDeviceVK::CommandsAheadOfPass()
{
    // The current context, ahead of the pass the next draw begins (a pass that is open
    // already keeps the buffer's earlier state: barriers cannot go inside it).
    return AcquireBackBuffer() ? CurrentContext() : nullptr;
}

void GfxDeviceVKJobs::SetScissorRect(const RectInt& rect)
{
    // The rectangle is kept as given. PrepareDraw turns and clips it for each draw, since that
    // depends on the target in use by then.
    m_Scissor = rect;
    m_ScissorEnabled = true;
}

void GfxDeviceVKJobs::SetViewport(const RectInt& rect)
{
    // The device keeps its own copy for PrepareDraw, and the render pass state is told of the same
    // rectangle.
    m_Viewport = rect;
    m_RenderPassState->SetViewport(rect);
}

// ---- Render states.

namespace
{
constexpr int32_t kLogError = 1;

void LogDeviceError(const char* message)
{
    LogMessage(message, 0, __FILE__, __LINE__, kLogError);
}

// Builds a cached state object from its description; the state caches take it as a callback, and
// the second argument is not used. The memory is filled by a byte copy with no constructor run, so
// a description must be a plain block of data.
template<typename Object, typename Description>
void* CreateStateObject(const void* description, void*)
{
    Object* object = static_cast<Object*>(MallocWithLabel(sizeof(Object), alignof(Object), kMemGfxDevice));
    memcpy(&object->sourceState, description, sizeof(Description));
    return object;
}
} // namespace

DeviceBlendState* GfxDeviceVKJobs::CreateBlendState(const GfxBlendState& state)
{
    // Without the caches the base device makes the state. With them the description is the lookup
    // key, and CreateStateObject supplies the object when one has to be made.
    if (m_StateCaches == nullptr)
        return NullGfxDevice::CreateBlendState(state);
    return static_cast<DeviceBlendState*>(
        m_StateCaches->blend.GetOrCreate(&state, CreateStateObject<DeviceBlendState, GfxBlendState>, nullptr));
}

DeviceDepthState* GfxDeviceVKJobs::CreateDepthState(const GfxDepthState& state)
{
    if (m_StateCaches == nullptr)
        return NullGfxDevice::CreateDepthState(state);
    return static_cast<DeviceDepthState*>(
        m_StateCaches->depth.GetOrCreate(&state, CreateStateObject<DeviceDepthState, GfxDepthState>, nullptr));
}

DeviceStencilState* GfxDeviceVKJobs::CreateStencilState(const GfxStencilState& state)
{
    if (m_StateCaches == nullptr)
        return NullGfxDevice::CreateStencilState(state);
    return static_cast<DeviceStencilState*>(
        m_StateCaches->stencil.GetOrCreate(&state, CreateStateObject<DeviceStencilState, GfxStencilState>, nullptr));
}

DeviceRasterState* GfxDeviceVKJobs::CreateRasterState(const GfxRasterState& state)
{
    if (m_StateCaches == nullptr)
        return NullGfxDevice::CreateRasterState(state);
    return static_cast<DeviceRasterState*>(
        m_StateCaches->raster.GetOrCreate(&state, CreateStateObject<DeviceRasterState, GfxRasterState>, nullptr));
}

void GfxDeviceVKJobs::SetBlendState(const DeviceBlendState* state)
{
    // Just the pointer is stored, and it takes effect when the next draw looks up its pipeline.
    // The key is compared by bytes, so two states are the same to it when their addresses are.
    m_GraphicsState.key.blend = state;
}

void GfxDeviceVKJobs::SetRasterState(const DeviceRasterState* state)
{
    m_GraphicsState.key.raster = state;
}

void GfxDeviceVKJobs::SetDepthState(const DeviceDepthState* state)
{
    m_GraphicsState.key.depth = state;
}

void GfxDeviceVKJobs::SetStencilState(const DeviceStencilState* state, int32_t stencilRef)
{
    m_GraphicsState.key.stencil = state;
    // The reference value is held beside the key, not in it, so a new reference with the same
    // state does not call for another pipeline.
    m_GraphicsState.stencilReference = uint32_t(stencilRef);
}

namespace
{
constexpr uint8_t kSRGBWriteBit = 0x2;
}

void GfxDeviceVKJobs::SetSRGBWrite(bool enable)
{
    // This flag lives in the graphics state's own flags, not in the pipeline key's.
    m_GraphicsState.stateFlags = uint8_t(enable ? m_GraphicsState.stateFlags | kSRGBWriteBit : m_GraphicsState.stateFlags & ~kSRGBWriteBit);
}

bool GfxDeviceVKJobs::GetSRGBWrite()
{
    return (m_GraphicsState.stateFlags & kSRGBWriteBit) != 0;
}

namespace
{
void SetKeyFlag(GraphicsPipelineKey& key, uint8_t bit, bool set)
{
    // Changes one bit and keeps the rest: clearing 0x04 in 0x05 leaves 0x01. The cast is needed
    // because the operators widen the byte to an int.
    key.flags = uint8_t(set ? key.flags | bit : key.flags & ~bit);
}
} // namespace

void GfxDeviceVKJobs::SetInvertCulling(bool enable)
{
    // The base device is told as well, so both it and the pipeline key follow the setting.
    NullGfxDevice::SetInvertCulling(enable);
    SetKeyFlag(m_GraphicsState.key, GraphicsPipelineKey::kInvertCullingBit, enable);
}

void GfxDeviceVKJobs::SetForceCullMode(int32_t cullMode)
{
    // The context keeps the value as it was given, while the key below gets the reduced form.
    m_Context.forcedCullMode = cullMode;
    m_Context.stateChanged = true;
    // Negative modes (none forced) become 255.
    m_GraphicsState.key.forcedCullMode = cullMode < 0 || cullMode > 2 ? GraphicsPipelineKey::kNoForcedCull : uint8_t(cullMode);
}

void GfxDeviceVKJobs::SetWireframe(bool enable)
{
    // On a device without wireframe support the request is dropped and the key keeps its bit, so
    // GetWireframe tells what is really in effect.
    if (!GetGraphicsCapsVK().hasWireframe)
        return;
    SetKeyFlag(m_GraphicsState.key, GraphicsPipelineKey::kWireframeBit, enable);
}

bool GfxDeviceVKJobs::GetWireframe() const
{
    return (m_GraphicsState.key.flags & GraphicsPipelineKey::kWireframeBit) != 0;
}

void GfxDeviceVKJobs::SetWorldMatrixMirrored(bool mirrored)
{
    // Mirroring is part of the pipeline key, so objects with and without a mirrored matrix do not
    // share a pipeline.
    SetKeyFlag(m_GraphicsState.key, GraphicsPipelineKey::kMirroredBit, mirrored);
}

void GfxDeviceVKJobs::SetGlobalDepthBias(float bias, float slopeBias)
{
    NullGfxDevice::SetGlobalDepthBias(bias, slopeBias);
    // Both biases are part of the pipeline key: each new pair of values leads to another pipeline,
    // even when all else is equal.
    m_GraphicsState.key.globalDepthBias = bias;
    m_GraphicsState.key.globalSlopeBias = slopeBias;
}

GfxBuffer* GfxDeviceVKJobs::CreateBuffer(const GfxBufferDesc&, const void*)
{
    // Buffers cannot be made on this device, so callers get null along with the logged error.
    LogDeviceError("Can't create buffers from graphics jobs");
    return nullptr;
}

void GfxDeviceVKJobs::DeleteBuffer(GfxBuffer*)
{
    LogDeviceError("Can't delete buffers from graphics jobs");
}

void GfxDeviceVK::CopyContextDataFrom(const GfxDevice&)
{
    LogDeviceError("vulkan: CopyContextDataFrom call is invalid on core device.");
}
