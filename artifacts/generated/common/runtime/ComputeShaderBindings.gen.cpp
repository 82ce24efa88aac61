// The native side of QuarnEngine.ComputeShader (kernels, parameters, dispatch) and of
// QuarnEngine.ComputeBuffer, a handle class whose native pointer field holds the
// native buffer the managed object owns. Main thread.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/ComputeBufferBinding_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/shaders/ComputeBuffer.h"
#include "Runtime/shaders/ComputeShader.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/Texture.h"

#include <cstdint>

using namespace binding;

namespace binding
{
// The lenient lookup, for calls where a missing buffer is an ordinary case: DestroyBuffer,
// CopyCount and the device handle below.
ComputeBuffer* ComputeBufferOrNull(ManagedObjectPtr buffer)
{
    return NativeOrNull<ComputeBuffer>(buffer);
}

// The strict lookup, for calls that cannot go on without a buffer. Callers use the reference at
// once, with no test of their own.
ComputeBuffer& ComputeBufferChecked(ManagedObjectPtr buffer)
{
    return HandleSelf<ComputeBuffer>(buffer);
}

// Built on the lenient lookup, so it raises nothing; callers have to treat 0 as no buffer.
ComputeBufferID ComputeBufferDeviceHandle(ManagedObjectPtr buffer)
{
    const ComputeBuffer* native = ComputeBufferOrNull(buffer);
    return native != nullptr ? native->GetBufferID() : 0;
}
} // namespace binding

namespace
{
// ---- ComputeBuffer ----
void ComputeBuffer_InitBuffer(ManagedObjectPtr self, int32_t count, int32_t stride, int32_t type)
{
    // Negative numbers reach the buffer widened with their sign, which it refuses.
    auto* buffer = new ComputeBuffer(uint64_t(int64_t(count)), uint64_t(int64_t(stride)), uint32_t(type));
    // From here the managed object owns the buffer, and DestroyBuffer is what gives it up again.
    scripting::SetWrapperNativePointer(self, buffer);
}

// The field is cleared before the buffer goes, so a second call finds nothing.
void ComputeBuffer_DestroyBuffer(ManagedObjectPtr self)
{
    ComputeBuffer* buffer = ComputeBufferOrNull(self);
    // A null or already destroyed buffer leaves quietly, which makes repeated calls harmless.
    if (buffer == nullptr)
        return;
    scripting::SetWrapperNativePointer(self, nullptr);
    // Release needs a live object, so it has to run before the delete.
    buffer->Release();
    delete buffer;
}

// The count is narrowed to the 32 bits a script integer has; InitBuffer takes it in the same
// width, so a count given there fits on the way back.
int32_t ComputeBuffer_get_count(ManagedObjectPtr self)
{
    return int32_t(ComputeBufferChecked(self).GetCount());
}

int32_t ComputeBuffer_get_stride(ManagedObjectPtr self)
{
    return int32_t(ComputeBufferChecked(self).GetStride());
}

// A range outside the managed array (or negative numbers) copies nothing; the buffer
// cuts the rest to its own end.
void ComputeBuffer_InternalSetData(ManagedObjectPtr self, ManagedArrayPtr data, int32_t managedStart, int32_t bufferStart, int32_t count,
    int32_t elementSize)
{
    // The handle is checked first, so a destroyed buffer raises even when the array is empty and
    // there would be nothing to copy.
    ComputeBuffer& buffer = ComputeBufferChecked(self);
    const int32_t length = scripting::GetArrayLength(data);
    // An empty array has no first element whose address could be taken, and an element size of
    // zero or less describes no data.
    if (length == 0 || elementSize <= 0)
        return;
    // Length and element size go along so that the range can be measured against the managed
    // memory: 10 elements of 4 bytes make 40 bytes. The three positions stay signed, so negative
    // ones remain recognisable as such.
    buffer.SetDataFromArray(scripting::GetArrayFirstElementAddress(data), uint64_t(length), uint64_t(elementSize), managedStart, bufferStart, count);
}

// The mirror of InternalSetData with the same order of checks. The data is written straight into
// the memory of the caller's array, so no new array is made.
void ComputeBuffer_InternalGetData(ManagedObjectPtr self, ManagedArrayPtr data, int32_t managedStart, int32_t bufferStart, int32_t count,
    int32_t elementSize)
{
    ComputeBuffer& buffer = ComputeBufferChecked(self);
    const int32_t length = scripting::GetArrayLength(data);
    if (length == 0 || elementSize <= 0)
        return;
    buffer.GetDataIntoArray(scripting::GetArrayFirstElementAddress(data), uint64_t(length), uint64_t(elementSize), managedStart, bufferStart, count);
}

void ComputeBuffer_SetCounterValue(ManagedObjectPtr self, uint32_t counter)
{
    ComputeBufferChecked(self).SetCounterValue(counter);
}

// Missing buffers are passed on as null instead of raising here, unlike in the other buffer calls.
void ComputeBuffer_CopyCount(ManagedObjectPtr source, ManagedObjectPtr destination, int32_t offset)
{
    // The offset is reinterpreted as unsigned: 16 stays 16, while -4 arrives as 4294967292.
    ComputeBuffer::CopyCount(ComputeBufferOrNull(source), ComputeBufferOrNull(destination), uint32_t(offset));
}

// The pointer is returned through out. When the handle check raises, out has not been written.
void ComputeBuffer_GetNativeBufferPtr(ManagedObjectPtr self, void** out)
{
    *out = ComputeBufferChecked(self).GetNativeBufferPtr();
}

// ---- ComputeShader ----
FastPropertyName ComputeBindingName(int32_t nameID)
{
    // The ID is stored as the name's index directly, with no string lookup; the overload below
    // does the lookup first and then comes here.
    FastPropertyName name;
    name.index = nameID;
    return name;
}

// Lets kernel names share the property ID space: the string becomes an ID, and the shader is asked
// by that ID.
FastPropertyName ComputeBindingName(ManagedStringPtr name)
{
    return ComputeBindingName(ScriptStringToPropertyID(name));
}

int32_t ComputeShader_FindKernel(ManagedObjectPtr self, ManagedStringPtr name)
{
    ComputeShader& shader = Self<ComputeShader>(self);
    const int32_t kernel = shader.FindKernel(ComputeBindingName(name));
    // A negative index is the shader's answer for an unknown kernel. It becomes an exception, so a
    // script that gets a value back holds an index of zero or more.
    if (kernel < 0)
        scripting::RaiseQuarnException("FindKernel failed");
    return kernel;
}

// The way to ask for a kernel without risking the exception that FindKernel raises.
bool ComputeShader_HasKernel(ManagedObjectPtr self, ManagedStringPtr name)
{
    ComputeShader& shader = Self<ComputeShader>(self);
    return shader.HasKernel(ComputeBindingName(name));
}

void ComputeShader_GetKernelThreadGroupSizes(ManagedObjectPtr self, int32_t kernel, uint32_t* x, uint32_t* y, uint32_t* z)
{
    ComputeShader& shader = Self<ComputeShader>(self);
    // Zeroed so that the three results are defined even when the shader finds no such kernel and
    // leaves the array alone.
    uint32_t sizes[3] = {};
    const bool found = shader.GetKernelThreadGroupSizes(uint32_t(kernel), sizes);
    *x = sizes[0];
    *y = sizes[1];
    *z = sizes[2];
    // Raised only after the results are written, so the caller's variables hold values on the
    // failing path too.
    if (!found)
        scripting::RaiseQuarnException("Invalid kernel index passed.");
}

// Scalars, vectors and matrices all go through SetValueParam as a byte size and an address; here
// that is the 4 bytes of the local copy of the float.
void ComputeShader_SetFloat(ManagedObjectPtr self, int32_t nameID, float value)
{
    Self<ComputeShader>(self).SetValueParam(ComputeBindingName(nameID), sizeof(value), &value);
}

void ComputeShader_SetInt(ManagedObjectPtr self, int32_t nameID, int32_t value)
{
    Self<ComputeShader>(self).SetValueParam(ComputeBindingName(nameID), sizeof(value), &value);
}

// 16 bytes are four floats of 4 bytes each, so value has to point at four of them.
void ComputeShader_SetVector(ManagedObjectPtr self, int32_t nameID, const float* value)
{
    Self<ComputeShader>(self).SetValueParam(ComputeBindingName(nameID), 16, value);
}

// 64 bytes are the sixteen floats of the matrix, handed over in the order in which Matrix4x4f
// stores them.
void ComputeShader_SetMatrix(ManagedObjectPtr self, int32_t nameID, const Matrix4x4f* value)
{
    Self<ComputeShader>(self).SetValueParam(ComputeBindingName(nameID), 64, value);
}

// The array's elements packed as they are: length x element size bytes.
template<int32_t ElementSize>
void ComputeShader_SetArray(ManagedObjectPtr self, int32_t nameID, ManagedArrayPtr values)
{
    ComputeShader& shader = Self<ComputeShader>(self);
    const int32_t length = scripting::GetArrayLength(values);
    // An empty array leaves the parameter's former value in place instead of clearing it.
    if (length == 0)
        return;
    // Three vectors with an ElementSize of 16 are passed as 48 bytes. ElementSize has to match the
    // managed element type, as nothing here compares the two.
    shader.SetValueParam(ComputeBindingName(nameID), length * ElementSize, scripting::GetArrayFirstElementAddress(values));
}

// The texture is checked before the shader.
void ComputeShader_SetTexture(ManagedObjectPtr self, int32_t kernel, int32_t nameID, ManagedObjectPtr texture)
{
    Texture& native = Self<Texture>(texture);
    ComputeShader& shader = Self<ComputeShader>(self);
    // The texture's own dimension goes with its ID, so the shader can refuse the binding; a
    // refusal becomes an exception.
    if (!shader.SetTexture(uint32_t(kernel), ComputeBindingName(nameID), native.GetTextureID(), native.GetDimension()))
        scripting::RaiseQuarnException("SetTexture failed");
}

// The global texture under the name, bound as a 2D texture; the shader is checked only
// once the texture is found.
void ComputeShader_SetTextureFromGlobal(ManagedObjectPtr self, int32_t kernel, int32_t nameID, int32_t globalNameID)
{
    ShaderPassContext* context = GetDefaultPassContextPtr();
    const ShaderPropertySheet* sheet = context != nullptr ? &context->properties : nullptr;
    // No pass context, no sheet and no such texture property all end as -1 and so share one
    // exception.
    const int32_t index = sheet != nullptr ? sheet->FindProperty(globalNameID, kShaderPropTexture) : -1;
    if (index < 0)
        scripting::RaiseQuarnException("SetTexture failed");
    // The ID is read at the time of this call, so giving the global name another texture later
    // does not change what is bound here.
    const TextureID texture = sheet->GetTextureEntry(index).textureID;
    ComputeShader& shader = Self<ComputeShader>(self);
    // The sheet entry is used for its ID alone, so the dimension is the fixed 2 where SetTexture
    // asks the texture itself.
    if (!shader.SetTexture(uint32_t(kernel), ComputeBindingName(nameID), texture, 2))
        scripting::RaiseQuarnException("SetTexture failed");
}

// The buffer is checked before the shader.
void ComputeShader_SetBuffer(ManagedObjectPtr self, int32_t kernel, int32_t nameID, ManagedObjectPtr buffer)
{
    const ComputeBuffer& native = ComputeBufferChecked(buffer);
    // The shader receives the device handle, not the ComputeBuffer object.
    Self<ComputeShader>(self).SetBuffer(uint32_t(kernel), ComputeBindingName(nameID), native.GetBufferID());
}

// Kernel and group counts are reinterpreted as unsigned with no range test here, so -1 would
// arrive as 4294967295.
void ComputeShader_Dispatch(ManagedObjectPtr self, int32_t kernel, int32_t x, int32_t y, int32_t z)
{
    Self<ComputeShader>(self).DispatchComputeShader(uint32_t(kernel), uint32_t(x), uint32_t(y), uint32_t(z));
}

// The group counts come from the arguments buffer, starting at offset, instead of from the script.
// The buffer is checked before the shader, as in SetBuffer.
void ComputeShader_DispatchIndirect(ManagedObjectPtr self, int32_t kernel, ManagedObjectPtr arguments, uint32_t offset)
{
    const ComputeBuffer& native = ComputeBufferChecked(arguments);
    Self<ComputeShader>(self).DispatchComputeShaderIndirect(uint32_t(kernel), native.GetBufferID(), offset);
}

// Internal_SetFloats and Internal_SetInts share one instantiation because both element types are 4
// bytes wide and the bytes are passed on uninterpreted. Vectors take 16 and matrices 64 bytes per
// element.
const InternalCallEntry kComputeShaderCalls[] = {
    {"QuarnEngine.ComputeShader::FindKernel", Fn(ComputeShader_FindKernel)},
    {"QuarnEngine.ComputeShader::HasKernel", Fn(ComputeShader_HasKernel)},
    {"QuarnEngine.ComputeShader::GetKernelThreadGroupSizes", Fn(ComputeShader_GetKernelThreadGroupSizes)},
    {"QuarnEngine.ComputeShader::SetFloat", Fn(ComputeShader_SetFloat)},
    {"QuarnEngine.ComputeShader::SetInt", Fn(ComputeShader_SetInt)},
    {"QuarnEngine.ComputeShader::INTERNAL_CALL_SetVector", Fn(ComputeShader_SetVector)},
    {"QuarnEngine.ComputeShader::INTERNAL_CALL_SetMatrix", Fn(ComputeShader_SetMatrix)},
    {"QuarnEngine.ComputeShader::Internal_SetFloats", Fn(ComputeShader_SetArray<4>)},
    {"QuarnEngine.ComputeShader::Internal_SetInts", Fn(ComputeShader_SetArray<4>)},
    {"QuarnEngine.ComputeShader::SetVectorArray", Fn(ComputeShader_SetArray<16>)},
    {"QuarnEngine.ComputeShader::SetMatrixArray", Fn(ComputeShader_SetArray<64>)},
    {"QuarnEngine.ComputeShader::SetTexture", Fn(ComputeShader_SetTexture)},
    {"QuarnEngine.ComputeShader::SetTextureFromGlobal", Fn(ComputeShader_SetTextureFromGlobal)},
    {"QuarnEngine.ComputeShader::SetBuffer", Fn(ComputeShader_SetBuffer)},
    {"QuarnEngine.ComputeShader::Dispatch", Fn(ComputeShader_Dispatch)},
    {"QuarnEngine.ComputeShader::Internal_DispatchIndirect", Fn(ComputeShader_DispatchIndirect)},
    {"QuarnEngine.ComputeBuffer::InitBuffer", Fn(ComputeBuffer_InitBuffer)},
    {"QuarnEngine.ComputeBuffer::DestroyBuffer", Fn(ComputeBuffer_DestroyBuffer)},
    {"QuarnEngine.ComputeBuffer::get_count", Fn(ComputeBuffer_get_count)},
    {"QuarnEngine.ComputeBuffer::get_stride", Fn(ComputeBuffer_get_stride)},
    {"QuarnEngine.ComputeBuffer::InternalSetData", Fn(ComputeBuffer_InternalSetData)},
    {"QuarnEngine.ComputeBuffer::InternalGetData", Fn(ComputeBuffer_InternalGetData)},
    {"QuarnEngine.ComputeBuffer::SetCounterValue", Fn(ComputeBuffer_SetCounterValue)},
    {"QuarnEngine.ComputeBuffer::CopyCount", Fn(ComputeBuffer_CopyCount)},
    {"QuarnEngine.ComputeBuffer::INTERNAL_CALL_GetNativeBufferPtr", Fn(ComputeBuffer_GetNativeBufferPtr)},
};
} // namespace

// One table covers both managed classes, so shader and buffer calls are registered together.
void RegisterComputeShaderBindings()
{
    RegisterTable(kComputeShaderCalls);
}
