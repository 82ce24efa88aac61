// The native side of QuarnEngine.Rendering.CommandBuffer: a handle class whose native
// pointer field holds a reference to the native record.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/ComputeBufferBinding_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/shaders/ComputeBuffer.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cstring>

using namespace binding;

namespace
{
// Turns script calls on a command buffer into recorded commands. A wrapper arrives as a managed
// object, this function resolves it to the native record, and the functions below translate their
// arguments and append through the record's Add methods. On the way managed objects become
// instance IDs, buffer IDs or native pointers, and managed arrays become an address with a length.
// InitBuffer has to put a record into the wrapper before the recording calls have one to work on,
// and ReleaseBuffer takes it out again. The table at the end ties the script names to these
// functions.
CommandBuffer& Buffer(ManagedObjectPtr self) { return HandleSelf<CommandBuffer>(self); }

void CommandBuffer_InitBuffer(ManagedObjectPtr wrapper)
{
    // The reference Create returns goes straight into the wrapper's pointer field with no extra
    // retain, and it is the one ReleaseBuffer gives back. This function does not look at what the
    // field held before, so it is meant to run once per wrapper.
    scripting::SetWrapperNativePointer(wrapper, CommandBuffer::Create(kMemRenderer));
}

// The field is cleared before the reference goes, so a second release finds nothing.
void CommandBuffer_ReleaseBuffer(ManagedObjectPtr self)
{
    // Looked up with NativeOrNull rather than Buffer, so that a wrapper with an empty field ends
    // in a quiet return.
    CommandBuffer* buffer = NativeOrNull<CommandBuffer>(self);
    if (buffer == nullptr)
        return;
    scripting::SetWrapperNativePointer(self, nullptr);
    buffer->Release();
}

int32_t CommandBuffer_get_sizeInBytes(ManagedObjectPtr self) { return int32_t(Buffer(self).GetSizeInBytes()); }
ManagedStringPtr CommandBuffer_get_name(ManagedObjectPtr self) { return ReturnString(Buffer(self).GetName()); }

void CommandBuffer_set_name(ManagedObjectPtr self, ManagedStringPtr name)
{
    // The null test is split around the string's scope: the buffer is looked up first, the text is
    // marshalled whether or not there is a buffer, and a missing buffer is reported only at the
    // end.
    CommandBuffer* buffer = NativeOrNull<CommandBuffer>(self);
    {
        const MarshalledString text(name);
        if (buffer != nullptr)
            buffer->SetName(text.Get());
    }
    // Raised after the inner block has closed, when the marshalled string has already been
    // destroyed, so its clean-up does not depend on how the raise leaves this function.
    if (buffer == nullptr)
        scripting::RaiseNullReferenceException("GetRef");
}

void CommandBuffer_Clear(ManagedObjectPtr self) { Buffer(self).Clear(); }

// ---- Recording ----
void CommandBuffer_SetGlobalFloat(ManagedObjectPtr self, int32_t nameID, float value) { Buffer(self).AddSetGlobalFloat(nameID, value); }
// Serves SetGlobalColor as well as SetGlobalVector in the table, so a colour reaches the recorder
// through the same float pointer, with no colour conversion at this point.
void CommandBuffer_SetGlobalVector(ManagedObjectPtr self, int32_t nameID, const float* value) { Buffer(self).AddSetGlobalVector(nameID, value); }
void CommandBuffer_SetGlobalMatrix(ManagedObjectPtr self, int32_t nameID, const float* value) { Buffer(self).AddSetGlobalMatrix(nameID, value); }

// Null and empty arrays are refused before the buffer is looked at.
void CommandBufferBindingSetArray(ManagedObjectPtr self, int32_t nameID, ManagedArrayPtr values, RenderCommandType kind, size_t elementSize)
{
    // The raise is relied on not to return, because the length is read from the array right below
    // without another test.
    if (values == nullptr)
        scripting::RaiseArgumentNullException("values");
    const int32_t count = scripting::GetArrayLength(values);
    if (count == 0)
        scripting::RaiseArgumentException("Zero-sized array is not allowed.");
    // The recorder gets the number of elements, not of floats or bytes: three matrices arrive as
    // count 3 with the matrix kind, though they hold 48 floats. The float pointer alone does not
    // tell the element type, so kind has to agree with elementSize.
    Buffer(self).AddSetGlobalArray(kind, nameID, static_cast<const float*>(scripting::GetArrayElementAddress(values, 0, int64_t(elementSize))), count);
}

void CommandBuffer_SetGlobalFloatArray(ManagedObjectPtr self, int32_t nameID, ManagedArrayPtr values)
{
    CommandBufferBindingSetArray(self, nameID, values, RenderCommandType::SetGlobalFloatArray, 4);
}
// The 16 bytes are four floats. Kind and size are chosen together here and must both fit the
// managed element type, as with 4 bytes for a float and 64 for a matrix in the sister calls.
void CommandBuffer_SetGlobalVectorArray(ManagedObjectPtr self, int32_t nameID, ManagedArrayPtr values)
{
    CommandBufferBindingSetArray(self, nameID, values, RenderCommandType::SetGlobalVectorArray, 16);
}
void CommandBuffer_SetGlobalMatrixArray(ManagedObjectPtr self, int32_t nameID, ManagedArrayPtr values)
{
    CommandBufferBindingSetArray(self, nameID, values, RenderCommandType::SetGlobalMatrixArray, 64);
}

void CommandBuffer_ClearRenderTarget(ManagedObjectPtr self, bool clearDepth, bool clearColor, const float* color, float depth)
{
    // Colour is the lowest bit, while depth sets two bits at once (2 and 4), which cannot be
    // chosen separately from here. Both true gives 7, depth alone 6, colour alone 1 and neither 0;
    // with 0 the command is still recorded.
    const int32_t flags = (clearColor ? 1 : 0) | (clearDepth ? 6 : 0);
    Buffer(self).AddClearRenderTarget(flags, color, 0, depth);
}

void CommandBuffer_ReleaseTemporaryRT(ManagedObjectPtr self, int32_t nameID) { Buffer(self).AddReleaseTemporaryRT(nameID); }

// The rectangle in whole pixels.
void CommandBuffer_SetViewport(ManagedObjectPtr self, const Rectf* rect)
{
    CommandBuffer& buffer = Buffer(self);
    const RectInt pixels = RoundRectToPixels(*rect);
    // The array lives only until this function returns, so the recorder has to take the four
    // values during the call. Their order is x, y, width, height.
    const int32_t rounded[4] = {pixels.x, pixels.y, pixels.width, pixels.height};
    buffer.AddSetViewport(rounded);
}

void CommandBuffer_SetGlobalDepthBias(ManagedObjectPtr self, float bias, float slopeBias) { Buffer(self).AddSetGlobalDepthBias(bias, slopeBias); }

void CommandBuffer_SetViewProjectionMatrices(ManagedObjectPtr self, const Matrix4x4f* view, const Matrix4x4f* projection)
{
    Buffer(self).AddSetViewProjectionMatrices(view, projection);
}

// Uses the same recorder call as the pair, with null in the projection's place to say that only
// the view is supplied. SetProjectionMatrix does the reverse.
void CommandBuffer_SetViewMatrix(ManagedObjectPtr self, const Matrix4x4f* view) { Buffer(self).AddSetViewProjectionMatrices(view, nullptr); }

void CommandBuffer_SetProjectionMatrix(ManagedObjectPtr self, const Matrix4x4f* projection)
{
    Buffer(self).AddSetViewProjectionMatrices(nullptr, projection);
}

void CommandBuffer_ClearRandomWriteTargets(ManagedObjectPtr self) { Buffer(self).AddClearRandomWriteTargets(); }

void CommandBuffer_GenerateMips(ManagedObjectPtr self, ManagedObjectPtr texture)
{
    Object* native = NativeOrNull<Object>(texture);
    // The texture is recorded by instance ID, not by pointer. A missing texture is no error here:
    // the command is still added, with ID 0.
    Buffer(self).AddGenerateMips(native != nullptr ? native->GetInstanceID() : 0);
}

// Shared by the enable and disable calls. The keyword is turned into an index while recording, so
// the buffer holds a number and not the text, and the lookup happens even if the buffer then turns
// out to be missing.
void CommandBufferBindingKeyword(ManagedObjectPtr self, ManagedStringPtr keyword, bool enable)
{
    int32_t index;
    {
        // The block ends the marshalled string's life before the buffer is resolved, so a failure
        // there leaves no string behind.
        const MarshalledString name(keyword);
        index = GetShaderKeywordIndex(name.c_str());
    }
    CommandBuffer& buffer = Buffer(self);
    // A negative index records nothing and raises nothing, so the script gets no sign that the
    // call had no effect.
    if (index >= 0)
        buffer.AddSetShaderKeyword(index, enable);
}

void CommandBuffer_EnableShaderKeyword(ManagedObjectPtr self, ManagedStringPtr keyword) { CommandBufferBindingKeyword(self, keyword, true); }
void CommandBuffer_DisableShaderKeyword(ManagedObjectPtr self, ManagedStringPtr keyword) { CommandBufferBindingKeyword(self, keyword, false); }

// ---- Shared argument forms ----
constexpr int32_t kCommandBufferBindingTextureType = 20;
constexpr int32_t kCommandBufferBindingLogError = 1;
// A managed RenderTargetIdentifier's array element; only its first three words are read.
constexpr int64_t kCommandBufferBindingIdentifierSize = 40;

// Zero stands for "no object", and the callers decide what that means: DrawMesh and DrawRenderer
// refuse a zero for the thing to be drawn, while a zero material is recorded as it is.
int32_t InstanceIDOf(ManagedObjectPtr wrapper)
{
    const Object* native = NativeOrNull<Object>(wrapper);
    return native != nullptr ? native->GetInstanceID() : 0;
}

// Property blocks go to the recorder as a pointer rather than an ID. Null is an accepted result
// and means that the draw brings no properties of its own.
const ShaderPropertySheet* BlockOf(ManagedObjectPtr block)
{
    return NativeOrNull<ShaderPropertySheet>(block);
}

// Copies field by field, so that just the three leading words of a managed identifier go into the
// command and the rest of its 40 bytes is left behind. The pointer is read without a test and must
// not be null.
CommandBufferTarget TargetOf(const CommandBufferTarget* identifier)
{
    return {identifier->type, identifier->nameID, identifier->instanceID};
}

// ---- GPU fences: a fence is taken even without a buffer, recorded only with one ----
void CommandBuffer_CreateGPUFence(ManagedObjectPtr self, int32_t stage, GPUFence** out)
{
    // If the pool gives no fence, recording is skipped and the null still goes out through the
    // last parameter, so the caller's variable is written on every path.
    GPUFence* fence = GPUFencePool::CreateFence();
    if (fence != nullptr)
        if (CommandBuffer* buffer = NativeOrNull<CommandBuffer>(self))
            buffer->AddCreateGPUFence(fence, stage);
    *out = fence;
}

// A missing buffer is passed over in silence, unlike in the recording calls that go through
// Buffer. The fence itself is handed on as given.
void CommandBuffer_WaitOnGPUFence(ManagedObjectPtr self, GPUFence* fence, int32_t stage)
{
    if (CommandBuffer* buffer = NativeOrNull<CommandBuffer>(self))
        buffer->AddWaitOnGPUFence(fence, stage);
}

// ---- Compute: the shader is checked first and recorded by instance ID ----
int32_t ComputeShaderIDChecked(ManagedObjectPtr shader)
{
    // Looked up as a plain Object because nothing but the instance ID is needed. The raise below
    // must not return, since the pointer is used straight after it.
    const Object* native = NativeOrNull<Object>(shader);
    if (native == nullptr)
        scripting::RaiseNullReferenceException("computeShader is null");
    return native->GetInstanceID();
}

// Common end of the compute parameter setters. The recorder gets a name, a byte count and raw
// bytes but no type, so a float, an int, a vector, a matrix and an array differ just in their
// length. The shader is resolved before the buffer, so its error comes first if both are missing.
void CommandBufferBindingComputeParam(ManagedObjectPtr self, ManagedObjectPtr shader, int32_t nameID, const void* bytes, int32_t byteCount)
{
    const int32_t shaderID = ComputeShaderIDChecked(shader);
    Buffer(self).AddSetComputeParam(shaderID, nameID, byteCount, bytes);
}

void CommandBuffer_SetComputeFloatParam(ManagedObjectPtr self, ManagedObjectPtr shader, int32_t nameID, float value)
{
    // This is the address of the by-value parameter, which is gone once the call returns, so the
    // bytes have to be taken while recording.
    CommandBufferBindingComputeParam(self, shader, nameID, &value, sizeof(value));
}
void CommandBuffer_SetComputeIntParam(ManagedObjectPtr self, ManagedObjectPtr shader, int32_t nameID, int32_t value)
{
    CommandBufferBindingComputeParam(self, shader, nameID, &value, sizeof(value));
}
void CommandBuffer_SetComputeVectorParam(ManagedObjectPtr self, ManagedObjectPtr shader, int32_t nameID, const float* value)
{
    CommandBufferBindingComputeParam(self, shader, nameID, value, 16);
}
void CommandBuffer_SetComputeMatrixParam(ManagedObjectPtr self, ManagedObjectPtr shader, int32_t nameID, const float* value)
{
    CommandBufferBindingComputeParam(self, shader, nameID, value, 64);
}
// Every element of the array (a null array gives no bytes).
template<int32_t ElementSize>
void CommandBuffer_SetComputeArrayParam(ManagedObjectPtr self, ManagedObjectPtr shader, int32_t nameID, ManagedArrayPtr values)
{
    // There is no null test here: the code leans on GetArrayLength answering 0 for a null array.
    const int32_t count = scripting::GetArrayLength(values);
    // The first element's address is asked for only if there is one; an empty array passes a null
    // pointer with 0 bytes. Three vectors at 16 bytes give 48 bytes, and five floats at 4 give 20.
    // Float and int arrays share the 4-byte instantiation, as only the bytes matter.
    CommandBufferBindingComputeParam(self, shader, nameID, count != 0 ? scripting::GetArrayFirstElementAddress(values) : nullptr,
        count * ElementSize);
}

void CommandBuffer_SetComputeTextureParam(ManagedObjectPtr self, ManagedObjectPtr shader, int32_t kernel, int32_t nameID,
    const CommandBufferTarget* identifier)
{
    const int32_t shaderID = ComputeShaderIDChecked(shader);
    CommandBuffer& buffer = Buffer(self);
    buffer.AddSetComputeTextureParam(shaderID, kernel, nameID, TargetOf(identifier));
}

void CommandBuffer_SetComputeBufferParam(ManagedObjectPtr self, ManagedObjectPtr shader, int32_t kernel, int32_t nameID,
    ManagedObjectPtr computeBuffer)
{
    // The lookups run in a fixed order, shader, compute buffer, command buffer, and the first one
    // to fail decides which error the script sees. Nothing is recorded until all three have gone
    // through.
    const int32_t shaderID = ComputeShaderIDChecked(shader);
    const ComputeBuffer& native = ComputeBufferChecked(computeBuffer);
    CommandBuffer& buffer = Buffer(self);
    buffer.AddSetComputeBufferParam(shaderID, kernel, nameID, int32_t(native.GetBufferID()));
}

// Used by the two dispatch calls; the parameter calls hand their kernel on as given. Zero is a
// valid kernel, and the index is not compared with the number of kernels in the shader.
void CommandBufferBindingCheckKernel(int32_t kernel)
{
    if (kernel < 0)
        scripting::RaiseArgumentException("kernelIndex is negative");
}

void CommandBuffer_DispatchCompute(ManagedObjectPtr self, ManagedObjectPtr shader, int32_t kernel, int32_t x, int32_t y, int32_t z)
{
    const int32_t shaderID = ComputeShaderIDChecked(shader);
    CommandBufferBindingCheckKernel(kernel);
    CommandBuffer& buffer = Buffer(self);
    buffer.AddDispatchCompute(shaderID, kernel, x, y, z);
}

void CommandBuffer_DispatchComputeIndirect(ManagedObjectPtr self, ManagedObjectPtr shader, int32_t kernel, ManagedObjectPtr arguments,
    uint32_t offset)
{
    const int32_t shaderID = ComputeShaderIDChecked(shader);
    CommandBufferBindingCheckKernel(kernel);
    // The group counts of an indirect dispatch come from this buffer when the command runs, so the
    // command holds just the buffer's ID and the offset. The script's unsigned offset is stored as
    // a signed 32-bit value.
    const ComputeBuffer& native = ComputeBufferChecked(arguments);
    CommandBuffer& buffer = Buffer(self);
    buffer.AddDispatchComputeIndirect(shaderID, kernel, int32_t(native.GetBufferID()), int32_t(offset));
}

// ---- Draws ----
void CommandBuffer_DrawMesh(ManagedObjectPtr self, ManagedObjectPtr mesh, const Matrix4x4f* matrix, ManagedObjectPtr material,
    int32_t subMesh, int32_t pass, ManagedObjectPtr properties)
{
    // The ID doubles as the null test: a null mesh and a wrapper without a native object both give
    // 0 and are refused before the buffer is resolved. A missing material is not refused and is
    // recorded as 0.
    const int32_t meshID = InstanceIDOf(mesh);
    if (meshID == 0)
        scripting::RaiseNullReferenceException("mesh is null");
    Buffer(self).AddDrawMesh(*matrix, meshID, InstanceIDOf(material), subMesh, pass, BlockOf(properties));
}

void CommandBuffer_DrawRenderer(ManagedObjectPtr self, ManagedObjectPtr renderer, ManagedObjectPtr material, int32_t subMesh, int32_t pass)
{
    // The same zero test as in DrawMesh, and again the material may be 0.
    const int32_t rendererID = InstanceIDOf(renderer);
    if (rendererID == 0)
        scripting::RaiseNullReferenceException("renderer is null");
    Buffer(self).AddDrawRenderer(rendererID, InstanceIDOf(material), subMesh, pass);
}

// There is no mesh to check, so topology, vertex count and instance count are handed on as they
// come. The matrix is passed by reference and its pointer must not be null.
void CommandBuffer_DrawProcedural(ManagedObjectPtr self, const Matrix4x4f* matrix, ManagedObjectPtr material, int32_t pass, int32_t topology,
    int32_t vertexCount, int32_t instanceCount, ManagedObjectPtr properties)
{
    Buffer(self).AddDrawProcedural(*matrix, InstanceIDOf(material), pass, topology, vertexCount, instanceCount, BlockOf(properties));
}

void CommandBuffer_DrawProceduralIndirect(ManagedObjectPtr self, const Matrix4x4f* matrix, ManagedObjectPtr material, int32_t pass,
    int32_t topology, ManagedObjectPtr arguments, int32_t offset, ManagedObjectPtr properties)
{
    // Resolved before the command buffer, so trouble with the argument buffer is reported first.
    // The counts of an indirect draw are read from it on the GPU, which is why none are passed
    // here.
    const ComputeBuffer& native = ComputeBufferChecked(arguments);
    Buffer(self).AddDrawProceduralIndirect(*matrix, InstanceIDOf(material), pass, topology, int32_t(native.GetBufferID()), offset,
        BlockOf(properties));
}

// The buffer's own sheet holds the caller's properties and the matrices, at most as
// many as the array has.
void CommandBuffer_DrawMeshInstanced(ManagedObjectPtr self, ManagedObjectPtr mesh, int32_t subMesh, ManagedObjectPtr material, int32_t pass,
    ManagedArrayPtr matrices, int32_t count, ManagedObjectPtr properties)
{
    CommandBuffer& buffer = Buffer(self);
    // Keeps the count between 0 and the array's length, so that matrices past the end are not
    // read: a count of 10 with 4 matrices becomes 4, and -1 becomes 0.
    count = std::clamp(count, 0, scripting::GetArrayLength(matrices));
    // With no matrices a null pointer is passed, as there is no first element to take the address
    // of.
    const auto* first = count != 0 ? static_cast<const Matrix4x4f*>(scripting::GetArrayFirstElementAddress(matrices)) : nullptr;
    // The draw is recorded even with a count of 0, and a missing mesh goes in as ID 0 instead of
    // being refused as in DrawMesh.
    buffer.AddDrawMeshInstanced(InstanceIDOf(mesh), subMesh, InstanceIDOf(material), pass, first, count, BlockOf(properties));
}

void CommandBuffer_DrawMeshInstancedIndirect(ManagedObjectPtr self, ManagedObjectPtr mesh, int32_t subMesh, ManagedObjectPtr material,
    int32_t pass, ManagedObjectPtr arguments, int32_t offset, ManagedObjectPtr properties)
{
    const ComputeBuffer& native = ComputeBufferChecked(arguments);
    Buffer(self).AddDrawMeshInstancedIndirect(InstanceIDOf(mesh), subMesh, InstanceIDOf(material), pass, int32_t(native.GetBufferID()), offset,
        BlockOf(properties));
}

// ---- Targets, copies and blits ----
// One identifier as the colour target and its depth.
void CommandBuffer_SetRenderTarget_Single(ManagedObjectPtr self, const CommandBufferTarget* target, int32_t mip, int32_t face, int32_t slice)
{
    Buffer(self).AddSetRenderTarget(TargetOf(target), mip, face, slice);
}

void CommandBuffer_SetRenderTarget_ColDepth(ManagedObjectPtr self, const CommandBufferTarget* color, const CommandBufferTarget* depth,
    int32_t mip, int32_t face, int32_t slice)
{
    // One colour target is passed as an array of length one, so that depth can be given separately
    // through the multi-target form. With a single element the stride makes no difference, so the
    // native size serves here.
    Buffer(self).AddSetRenderTargetMulti(1, color, sizeof(CommandBufferTarget), TargetOf(depth), mip, face, slice);
}

void CommandBuffer_SetRenderTarget_Multiple(ManagedObjectPtr self, ManagedArrayPtr colors, const CommandBufferTarget* depth)
{
    const int32_t count = scripting::GetArrayLength(colors);
    // From 1 to 8 colour targets are accepted. Anything else, such as 0 or 9, is logged and
    // dropped before the buffer is resolved, so the script sees a log line rather than an
    // exception.
    if (count < 1 || count > 8)
    {
        LogMessage("Invalid color buffer count for SetRenderTarget", 0, "", __LINE__, kCommandBufferBindingLogError);
        return;
    }
    // The stride is the managed element's 40 bytes because the recorder walks the script's array
    // in place: the third target starts at byte 80. The native struct's size must not be used
    // here, since it describes only the words that are read. Mip, face and slice are fixed at 0,
    // -1 and 0, as this call takes none.
    Buffer(self).AddSetRenderTargetMulti(count, static_cast<const CommandBufferTarget*>(scripting::GetArrayFirstElementAddress(colors)),
        size_t(kCommandBufferBindingIdentifierSize), TargetOf(depth), 0, -1, 0);
}

void CommandBufferBindingCheckRandomWriteIndex(int32_t index)
{
    // Zero is a valid index; this test catches just the negative ones.
    if (index < 0)
        scripting::RaiseIndexOutOfRangeException("index must be positive");
    // The limit comes from the graphics capabilities at the time of the call. If it were 8, index
    // 7 would pass and 8 would raise, with both numbers in the message.
    const int32_t count = GetGraphicsCaps().maxRandomWriteTargets;
    if (index >= count)
        scripting::RaiseIndexOutOfRangeException("index (%d) must be less than the number of random write targets (%d)", index, count);
}

void CommandBuffer_SetRandomWriteTarget_Texture(ManagedObjectPtr self, int32_t index, const CommandBufferTarget* target)
{
    CommandBufferBindingCheckRandomWriteIndex(index);
    CommandBuffer& buffer = Buffer(self);
    buffer.AddSetRandomWriteTargetTexture(index, TargetOf(target));
}

void CommandBuffer_SetRandomWriteTarget_Buffer(ManagedObjectPtr self, int32_t index, ManagedObjectPtr computeBuffer, bool preserveCounter)
{
    CommandBufferBindingCheckRandomWriteIndex(index);
    // The lookup that can give null is used so that a missing buffer is reported as a null
    // argument, before the command buffer is touched.
    ComputeBuffer* native = ComputeBufferOrNull(computeBuffer);
    if (native == nullptr)
        scripting::RaiseArgumentNullException("uav");
    CommandBuffer& buffer = Buffer(self);
    // The native pointer goes in here, not the ID that SetComputeBufferParam records.
    buffer.AddSetRandomWriteTargetBuffer(index, native, preserveCounter);
}

void CommandBuffer_CopyTexture(ManagedObjectPtr self, const CommandBufferTarget* source, int32_t srcElement, int32_t srcMip, int32_t srcX,
    int32_t srcY, int32_t srcWidth, int32_t srcHeight, const CommandBufferTarget* destination, int32_t dstElement, int32_t dstMip, int32_t dstX,
    int32_t dstY, int32_t mode)
{
    // The identifiers are copied without being resolved to textures, so the real sizes are not
    // known at this point. Regions, elements, mips and mode go through as given.
    CommandBuffer& buffer = Buffer(self);
    buffer.AddCopyTexture(TargetOf(source), srcElement, srcMip, srcX, srcY, srcWidth, srcHeight, TargetOf(destination), dstElement, dstMip, dstX,
        dstY, mode);
}

// Common end of both blits, which differ just in where the source identifier comes from. A missing
// material is recorded as ID 0, and the scale and offset pointers are handed straight on.
void CommandBufferBindingBlit(CommandBuffer& buffer, const CommandBufferTarget& source, const CommandBufferTarget* destination,
    ManagedObjectPtr material, int32_t pass, const float* scale, const float* offset)
{
    buffer.AddBlit(source, TargetOf(destination), InstanceIDOf(material), pass, scale, offset);
}

void CommandBuffer_Blit_Identifier(ManagedObjectPtr self, const CommandBufferTarget* source, const CommandBufferTarget* destination,
    ManagedObjectPtr material, int32_t pass, const float* scale, const float* offset)
{
    CommandBufferBindingBlit(Buffer(self), TargetOf(source), destination, material, pass, scale, offset);
}

void CommandBuffer_Blit_Texture(ManagedObjectPtr self, ManagedObjectPtr texture, const CommandBufferTarget* destination, ManagedObjectPtr material,
    int32_t pass, const float* scale, const float* offset)
{
    // Wraps a texture object in an identifier of the texture type, with -1 in the name slot and
    // the instance ID in the third word, so the recorder sees the same form as for an identifier
    // blit. A missing texture keeps the type and has ID 0.
    const CommandBufferTarget source{kCommandBufferBindingTextureType, -1, InstanceIDOf(texture)};
    CommandBufferBindingBlit(Buffer(self), source, destination, material, pass, scale, offset);
}

void CommandBuffer_CopyCounterValue(ManagedObjectPtr self, ManagedObjectPtr source, ManagedObjectPtr destination, uint32_t offset)
{
    CommandBuffer& buffer = Buffer(self);
    // Both sides may be null at this point: neither is refused, and the pointers are recorded as
    // they come.
    buffer.AddCopyCounterValue(ComputeBufferOrNull(source), ComputeBufferOrNull(destination), int32_t(offset));
}

// ---- Temporary render textures ----
void CommandBuffer_GetTemporaryRT(ManagedObjectPtr self, int32_t nameID, int32_t width, int32_t height, int32_t depthBits, int32_t filter,
    int32_t format, int32_t readWrite, int32_t antiAliasing, bool randomWrite, int32_t memoryless, bool dynamicScale)
{
    // The order changes here: scripts pass depthBits, filter, format, and the recorder takes
    // format, depthBits, filter. These are all plain 32-bit integers, so the compiler will not
    // notice two of them swapped.
    Buffer(self).AddGetTemporaryRT(nameID, width, height, format, depthBits, filter, readWrite, antiAliasing, randomWrite, memoryless, dynamicScale);
}

void CommandBuffer_GetTemporaryRTArray(ManagedObjectPtr self, int32_t nameID, int32_t width, int32_t height, int32_t slices, int32_t depthBits,
    int32_t filter, int32_t format, int32_t readWrite, int32_t antiAliasing, bool randomWrite, bool dynamicScale)
{
    // Reordered like the call above, with slices ahead of the format. This form has no memoryless
    // argument.
    Buffer(self).AddGetTemporaryRTArray(nameID, width, height, slices, format, depthBits, filter, readWrite, antiAliasing, randomWrite, dynamicScale);
}

void CommandBuffer_GetTemporaryRTWithDescriptor(ManagedObjectPtr self, int32_t nameID, const int32_t* descriptor, int32_t filter)
{
    // The descriptor arrives as a bare pointer to integers, so its layout is an agreement between
    // the script's struct and the recorder: a field moved on one side has to move on the other.
    Buffer(self).AddGetTemporaryRTWithDescriptor(nameID, descriptor, filter);
}

// ---- Global state ----
// The list's items as far as its count goes.
void CommandBufferBindingSetArrayList(ManagedObjectPtr self, int32_t nameID, ManagedObjectPtr list, RenderCommandType kind, size_t elementSize)
{
    // More lenient than the array form: the buffer is resolved first, and a null or empty list
    // raises nothing but records the command with a null pointer and count 0.
    CommandBuffer& buffer = Buffer(self);
    int32_t count = 0;
    const void* items = nullptr;
    if (list != nullptr)
    {
        const ManagedListView view(list);
        // A list's backing array is often longer than the list, so the list's own size decides:
        // size 3 in an array of 4 records 3. The clamp also keeps a size larger than the array
        // from reading past its end.
        count = std::clamp(view.Size(), 0, scripting::GetArrayLength(view.Items()));
        items = count != 0 ? scripting::GetArrayElementAddress(view.Items(), 0, int64_t(elementSize)) : nullptr;
    }
    // The address points into the managed array and not into the view, so it can still be used
    // after the view's block has closed.
    buffer.AddSetGlobalArray(kind, nameID, static_cast<const float*>(items), count);
}

void CommandBuffer_SetGlobalFloatArrayListImpl(ManagedObjectPtr self, int32_t nameID, ManagedObjectPtr list)
{
    CommandBufferBindingSetArrayList(self, nameID, list, RenderCommandType::SetGlobalFloatArray, 4);
}
// Kind and element size have to be the same pair as in the array form, since both end in the same
// recorder call.
void CommandBuffer_SetGlobalVectorArrayListImpl(ManagedObjectPtr self, int32_t nameID, ManagedObjectPtr list)
{
    CommandBufferBindingSetArrayList(self, nameID, list, RenderCommandType::SetGlobalVectorArray, 16);
}
void CommandBuffer_SetGlobalMatrixArrayListImpl(ManagedObjectPtr self, int32_t nameID, ManagedObjectPtr list)
{
    CommandBufferBindingSetArrayList(self, nameID, list, RenderCommandType::SetGlobalMatrixArray, 64);
}

void CommandBuffer_SetGlobalTexture(ManagedObjectPtr self, int32_t nameID, const CommandBufferTarget* target)
{
    CommandBuffer& buffer = Buffer(self);
    buffer.AddSetGlobalTexture(nameID, TargetOf(target));
}

void CommandBuffer_SetGlobalBuffer(ManagedObjectPtr self, int32_t nameID, ManagedObjectPtr computeBuffer)
{
    CommandBuffer& buffer = Buffer(self);
    // What goes in is the buffer's device handle as it is now, not the buffer ID used by the
    // compute and indirect calls.
    buffer.AddSetGlobalBuffer(nameID, int32_t(ComputeBufferDeviceHandle(computeBuffer)));
}

void CommandBuffer_SetShadowSamplingMode(ManagedObjectPtr self, const CommandBufferTarget* target, int32_t mode)
{
    CommandBuffer& buffer = Buffer(self);
    buffer.AddSetShadowSamplingMode(TargetOf(target), mode);
}

// ---- Native plug-ins: the callbacks are recorded as given ----
void CommandBuffer_IssuePluginEvent(ManagedObjectPtr self, void* callback, int32_t eventID)
{
    CommandBuffer& buffer = Buffer(self);
    buffer.AddIssuePluginEvent(callback, eventID);
}

// No size comes with data, so just the pointer can be recorded. What it points to has to stay
// valid until the event has run.
void CommandBuffer_IssuePluginEventAndData(ManagedObjectPtr self, void* callback, int32_t eventID, void* data)
{
    CommandBuffer& buffer = Buffer(self);
    buffer.AddIssuePluginEventAndData(callback, eventID, data);
}

void CommandBuffer_IssuePluginCustomBlit(ManagedObjectPtr self, void* callback, uint32_t command, const CommandBufferTarget* source,
    const CommandBufferTarget* destination, uint32_t userData, uint32_t userFlags)
{
    CommandBuffer& buffer = Buffer(self);
    // The plug-in's unsigned words are stored as signed ones with the same bits: 0xFFFFFFFF is
    // held as -1 and gives the old value when cast back.
    buffer.AddIssuePluginCustomBlit(callback, int32_t(command), TargetOf(source), TargetOf(destination), int32_t(userData), int32_t(userFlags));
}

// A texture that is gone is refused as its sister calls refuse their objects.
void CommandBuffer_IssuePluginCustomTextureUpdate(ManagedObjectPtr self, void* callback, ManagedObjectPtr texture, uint32_t userData)
{
    // The texture is resolved before the command buffer, so its failure is the one reported if
    // both are missing. Its texture ID is read now, so the command keeps the ID from the time of
    // recording, whereas GenerateMips stores an instance ID.
    const Texture& native = Self<Texture>(texture);
    CommandBuffer& buffer = Buffer(self);
    buffer.AddIssuePluginCustomTextureUpdate(callback, native.GetTextureID(), int32_t(userData));
}

// Profiler samples are not recorded into buffers.
void CommandBuffer_BeginSample(ManagedObjectPtr, ManagedStringPtr) {}
// Registered although it does nothing, so that the script's call still finds a native function.
void CommandBuffer_EndSample(ManagedObjectPtr, ManagedStringPtr) {}

// Scripts reach the functions above through these names, which are plain strings the compiler
// cannot check. Some rows share a function: vector and colour, and compute floats and ints. The
// script names do not follow the C++ ones closely, so go by the row: INTERNAL_CALL_GetTemporaryRT
// is the descriptor form, while GetTemporaryRT takes separate values.
const InternalCallEntry kCommandBufferCalls[] = {
    {"QuarnEngine.Rendering.CommandBuffer::InitBuffer", Fn(CommandBuffer_InitBuffer)},
    {"QuarnEngine.Rendering.CommandBuffer::ReleaseBuffer", Fn(CommandBuffer_ReleaseBuffer)},
    {"QuarnEngine.Rendering.CommandBuffer::get_sizeInBytes", Fn(CommandBuffer_get_sizeInBytes)},
    {"QuarnEngine.Rendering.CommandBuffer::get_name", Fn(CommandBuffer_get_name)},
    {"QuarnEngine.Rendering.CommandBuffer::set_name", Fn(CommandBuffer_set_name)},
    {"QuarnEngine.Rendering.CommandBuffer::Clear", Fn(CommandBuffer_Clear)},
    {"QuarnEngine.Rendering.CommandBuffer::SetGlobalFloat", Fn(CommandBuffer_SetGlobalFloat)},
    {"QuarnEngine.Rendering.CommandBuffer::INTERNAL_CALL_SetGlobalVector", Fn(CommandBuffer_SetGlobalVector)},
    {"QuarnEngine.Rendering.CommandBuffer::INTERNAL_CALL_SetGlobalColor", Fn(CommandBuffer_SetGlobalVector)},
    {"QuarnEngine.Rendering.CommandBuffer::INTERNAL_CALL_SetGlobalMatrix", Fn(CommandBuffer_SetGlobalMatrix)},
    {"QuarnEngine.Rendering.CommandBuffer::SetGlobalFloatArray", Fn(CommandBuffer_SetGlobalFloatArray)},
    {"QuarnEngine.Rendering.CommandBuffer::SetGlobalVectorArray", Fn(CommandBuffer_SetGlobalVectorArray)},
    {"QuarnEngine.Rendering.CommandBuffer::SetGlobalMatrixArray", Fn(CommandBuffer_SetGlobalMatrixArray)},
    {"QuarnEngine.Rendering.CommandBuffer::INTERNAL_CALL_ClearRenderTarget", Fn(CommandBuffer_ClearRenderTarget)},
    {"QuarnEngine.Rendering.CommandBuffer::ReleaseTemporaryRT", Fn(CommandBuffer_ReleaseTemporaryRT)},
    {"QuarnEngine.Rendering.CommandBuffer::INTERNAL_CALL_SetViewport", Fn(CommandBuffer_SetViewport)},
    {"QuarnEngine.Rendering.CommandBuffer::SetGlobalDepthBias", Fn(CommandBuffer_SetGlobalDepthBias)},
    {"QuarnEngine.Rendering.CommandBuffer::INTERNAL_CALL_SetViewProjectionMatrices", Fn(CommandBuffer_SetViewProjectionMatrices)},
    {"QuarnEngine.Rendering.CommandBuffer::INTERNAL_CALL_SetViewMatrix", Fn(CommandBuffer_SetViewMatrix)},
    {"QuarnEngine.Rendering.CommandBuffer::INTERNAL_CALL_SetProjectionMatrix", Fn(CommandBuffer_SetProjectionMatrix)},
    {"QuarnEngine.Rendering.CommandBuffer::ClearRandomWriteTargets", Fn(CommandBuffer_ClearRandomWriteTargets)},
    {"QuarnEngine.Rendering.CommandBuffer::Internal_GenerateMips", Fn(CommandBuffer_GenerateMips)},
    {"QuarnEngine.Rendering.CommandBuffer::EnableShaderKeyword", Fn(CommandBuffer_EnableShaderKeyword)},
    {"QuarnEngine.Rendering.CommandBuffer::DisableShaderKeyword", Fn(CommandBuffer_DisableShaderKeyword)},
    {"QuarnEngine.Rendering.CommandBuffer::INTERNAL_CALL_CreateGPUFence_Internal", Fn(CommandBuffer_CreateGPUFence)},
    {"QuarnEngine.Rendering.CommandBuffer::WaitOnGPUFence_Internal", Fn(CommandBuffer_WaitOnGPUFence)},
    {"QuarnEngine.Rendering.CommandBuffer::SetComputeFloatParam", Fn(CommandBuffer_SetComputeFloatParam)},
    {"QuarnEngine.Rendering.CommandBuffer::SetComputeIntParam", Fn(CommandBuffer_SetComputeIntParam)},
    {"QuarnEngine.Rendering.CommandBuffer::INTERNAL_CALL_SetComputeVectorParam", Fn(CommandBuffer_SetComputeVectorParam)},
    {"QuarnEngine.Rendering.CommandBuffer::INTERNAL_CALL_SetComputeMatrixParam", Fn(CommandBuffer_SetComputeMatrixParam)},
    {"QuarnEngine.Rendering.CommandBuffer::SetComputeVectorArrayParam", Fn(CommandBuffer_SetComputeArrayParam<16>)},
    {"QuarnEngine.Rendering.CommandBuffer::SetComputeMatrixArrayParam", Fn(CommandBuffer_SetComputeArrayParam<64>)},
    {"QuarnEngine.Rendering.CommandBuffer::Internal_SetComputeFloats", Fn(CommandBuffer_SetComputeArrayParam<4>)},
    {"QuarnEngine.Rendering.CommandBuffer::Internal_SetComputeInts", Fn(CommandBuffer_SetComputeArrayParam<4>)},
    {"QuarnEngine.Rendering.CommandBuffer::Internal_SetComputeTextureParam", Fn(CommandBuffer_SetComputeTextureParam)},
    {"QuarnEngine.Rendering.CommandBuffer::SetComputeBufferParam", Fn(CommandBuffer_SetComputeBufferParam)},
    {"QuarnEngine.Rendering.CommandBuffer::Internal_DispatchCompute", Fn(CommandBuffer_DispatchCompute)},
    {"QuarnEngine.Rendering.CommandBuffer::Internal_DispatchComputeIndirect", Fn(CommandBuffer_DispatchComputeIndirect)},
    {"QuarnEngine.Rendering.CommandBuffer::INTERNAL_CALL_Internal_DrawMesh", Fn(CommandBuffer_DrawMesh)},
    {"QuarnEngine.Rendering.CommandBuffer::Internal_DrawRenderer", Fn(CommandBuffer_DrawRenderer)},
    {"QuarnEngine.Rendering.CommandBuffer::INTERNAL_CALL_Internal_DrawProcedural", Fn(CommandBuffer_DrawProcedural)},
    {"QuarnEngine.Rendering.CommandBuffer::INTERNAL_CALL_Internal_DrawProceduralIndirect", Fn(CommandBuffer_DrawProceduralIndirect)},
    {"QuarnEngine.Rendering.CommandBuffer::Internal_DrawMeshInstanced", Fn(CommandBuffer_DrawMeshInstanced)},
    {"QuarnEngine.Rendering.CommandBuffer::Internal_DrawMeshInstancedIndirect", Fn(CommandBuffer_DrawMeshInstancedIndirect)},
    {"QuarnEngine.Rendering.CommandBuffer::SetRenderTarget_Single", Fn(CommandBuffer_SetRenderTarget_Single)},
    {"QuarnEngine.Rendering.CommandBuffer::SetRenderTarget_ColDepth", Fn(CommandBuffer_SetRenderTarget_ColDepth)},
    {"QuarnEngine.Rendering.CommandBuffer::SetRenderTarget_Multiple", Fn(CommandBuffer_SetRenderTarget_Multiple)},
    {"QuarnEngine.Rendering.CommandBuffer::SetRandomWriteTarget_Texture", Fn(CommandBuffer_SetRandomWriteTarget_Texture)},
    {"QuarnEngine.Rendering.CommandBuffer::SetRandomWriteTarget_Buffer", Fn(CommandBuffer_SetRandomWriteTarget_Buffer)},
    {"QuarnEngine.Rendering.CommandBuffer::CopyTexture_Internal", Fn(CommandBuffer_CopyTexture)},
    {"QuarnEngine.Rendering.CommandBuffer::INTERNAL_CALL_Blit_Identifier", Fn(CommandBuffer_Blit_Identifier)},
    {"QuarnEngine.Rendering.CommandBuffer::INTERNAL_CALL_Blit_Texture", Fn(CommandBuffer_Blit_Texture)},
    {"QuarnEngine.Rendering.CommandBuffer::CopyCounterValue", Fn(CommandBuffer_CopyCounterValue)},
    {"QuarnEngine.Rendering.CommandBuffer::GetTemporaryRT", Fn(CommandBuffer_GetTemporaryRT)},
    {"QuarnEngine.Rendering.CommandBuffer::GetTemporaryRTArray", Fn(CommandBuffer_GetTemporaryRTArray)},
    {"QuarnEngine.Rendering.CommandBuffer::INTERNAL_CALL_GetTemporaryRT", Fn(CommandBuffer_GetTemporaryRTWithDescriptor)},
    {"QuarnEngine.Rendering.CommandBuffer::SetGlobalFloatArrayListImpl", Fn(CommandBuffer_SetGlobalFloatArrayListImpl)},
    {"QuarnEngine.Rendering.CommandBuffer::SetGlobalVectorArrayListImpl", Fn(CommandBuffer_SetGlobalVectorArrayListImpl)},
    {"QuarnEngine.Rendering.CommandBuffer::SetGlobalMatrixArrayListImpl", Fn(CommandBuffer_SetGlobalMatrixArrayListImpl)},
    {"QuarnEngine.Rendering.CommandBuffer::SetGlobalTexture_Impl", Fn(CommandBuffer_SetGlobalTexture)},
    {"QuarnEngine.Rendering.CommandBuffer::SetGlobalBuffer", Fn(CommandBuffer_SetGlobalBuffer)},
    {"QuarnEngine.Rendering.CommandBuffer::SetShadowSamplingMode_Impl", Fn(CommandBuffer_SetShadowSamplingMode)},
    {"QuarnEngine.Rendering.CommandBuffer::IssuePluginEventInternal", Fn(CommandBuffer_IssuePluginEvent)},
    {"QuarnEngine.Rendering.CommandBuffer::BeginSample", Fn(CommandBuffer_BeginSample)},
    {"QuarnEngine.Rendering.CommandBuffer::EndSample", Fn(CommandBuffer_EndSample)},
    {"QuarnEngine.Rendering.CommandBuffer::IssuePluginEventAndDataInternal", Fn(CommandBuffer_IssuePluginEventAndData)},
    {"QuarnEngine.Rendering.CommandBuffer::IssuePluginCustomBlitInternal", Fn(CommandBuffer_IssuePluginCustomBlit)},
    {"QuarnEngine.Rendering.CommandBuffer::IssuePluginCustomTextureUpdateInternal", Fn(CommandBuffer_IssuePluginCustomTextureUpdate)},
};
} // namespace

// Hands over the whole table in one call, so a function added above needs a row there and no
// change here.
void RegisterCommandBufferBindings()
{
    RegisterTable(kCommandBufferCalls);
}
