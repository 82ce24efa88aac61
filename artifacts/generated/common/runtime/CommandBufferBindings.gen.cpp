// The native side of QuarnEngine.Rendering.CommandBuffer: a handle class whose native
// pointer field holds a reference to the native record.
#include "artifacts/generated/common/runtime/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/shaders/ShaderKeywords.h"

using namespace binding;

namespace
{
CommandBuffer& Buffer(ManagedObjectPtr self) { return HandleSelf<CommandBuffer>(self); }

void CommandBuffer_InitBuffer(ManagedObjectPtr wrapper)
{
    scripting::SetWrapperNativePointer(wrapper, CommandBuffer::Create(kMemRenderer));
}

// The field is cleared before the reference goes, so a second release finds nothing.
void CommandBuffer_ReleaseBuffer(ManagedObjectPtr self)
{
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
    CommandBuffer* buffer = NativeOrNull<CommandBuffer>(self);
    {
        const MarshalledString text(name);
        if (buffer != nullptr)
            buffer->SetName(text.Get());
    }
    if (buffer == nullptr)
        scripting::RaiseNullReferenceException("GetRef");
}

void CommandBuffer_Clear(ManagedObjectPtr self) { Buffer(self).Clear(); }

// ---- Recording ----
void CommandBuffer_SetGlobalFloat(ManagedObjectPtr self, int32_t nameID, float value) { Buffer(self).AddSetGlobalFloat(nameID, value); }
void CommandBuffer_SetGlobalVector(ManagedObjectPtr self, int32_t nameID, const float* value) { Buffer(self).AddSetGlobalVector(nameID, value); }
void CommandBuffer_SetGlobalMatrix(ManagedObjectPtr self, int32_t nameID, const float* value) { Buffer(self).AddSetGlobalMatrix(nameID, value); }

// Null and empty arrays are refused before the buffer is looked at.
void CommandBufferBindingSetArray(ManagedObjectPtr self, int32_t nameID, ManagedArrayPtr values, CommandBufferCommand kind, size_t elementSize)
{
    if (values == nullptr)
        scripting::RaiseArgumentNullException("values");
    const int32_t count = scripting::GetArrayLength(values);
    if (count == 0)
        scripting::RaiseArgumentException("Zero-sized array is not allowed.");
    Buffer(self).AddSetGlobalArray(kind, nameID, static_cast<const float*>(scripting::GetArrayElementAddress(values, 0, int64_t(elementSize))), count);
}

void CommandBuffer_SetGlobalFloatArray(ManagedObjectPtr self, int32_t nameID, ManagedArrayPtr values)
{
    CommandBufferBindingSetArray(self, nameID, values, kCommandSetGlobalFloatArray, 4);
}
void CommandBuffer_SetGlobalVectorArray(ManagedObjectPtr self, int32_t nameID, ManagedArrayPtr values)
{
    CommandBufferBindingSetArray(self, nameID, values, kCommandSetGlobalVectorArray, 16);
}
void CommandBuffer_SetGlobalMatrixArray(ManagedObjectPtr self, int32_t nameID, ManagedArrayPtr values)
{
    CommandBufferBindingSetArray(self, nameID, values, kCommandSetGlobalMatrixArray, 64);
}

void CommandBuffer_ClearRenderTarget(ManagedObjectPtr self, bool clearDepth, bool clearColor, const float* color, float depth)
{
    const uint32_t mask = (clearColor ? 1u : 0u) | (clearDepth ? 6u : 0u);
    Buffer(self).AddClearRenderTarget(mask, color, 0, depth);
}

void CommandBuffer_ReleaseTemporaryRT(ManagedObjectPtr self, int32_t nameID) { Buffer(self).AddReleaseTemporaryRT(nameID); }

// The rectangle in whole pixels.
void CommandBuffer_SetViewport(ManagedObjectPtr self, const Rectf* rect)
{
    CommandBuffer& buffer = Buffer(self);
    const RectInt pixels = RoundRectToPixels(*rect);
    const float rounded[4] = {float(pixels.x), float(pixels.y), float(pixels.width), float(pixels.height)};
    buffer.AddSetViewport(rounded);
}

void CommandBuffer_SetGlobalDepthBias(ManagedObjectPtr self, float bias, float slopeBias) { Buffer(self).AddSetGlobalDepthBias(bias, slopeBias); }

void CommandBuffer_SetViewProjectionMatrices(ManagedObjectPtr self, const Matrix4x4f* view, const Matrix4x4f* projection)
{
    Buffer(self).AddSetViewProjectionMatrices(view, projection);
}

void CommandBuffer_SetViewMatrix(ManagedObjectPtr self, const Matrix4x4f* view) { Buffer(self).AddSetViewProjectionMatrices(view, nullptr); }

void CommandBuffer_SetProjectionMatrix(ManagedObjectPtr self, const Matrix4x4f* projection)
{
    Buffer(self).AddSetViewProjectionMatrices(nullptr, projection);
}

void CommandBuffer_ClearRandomWriteTargets(ManagedObjectPtr self) { Buffer(self).AddClearRandomWriteTargets(); }

void CommandBuffer_GenerateMips(ManagedObjectPtr self, ManagedObjectPtr texture)
{
    Object* native = NativeOrNull<Object>(texture);
    Buffer(self).AddGenerateMips(native != nullptr ? native->GetInstanceID() : 0);
}

void CommandBufferBindingKeyword(ManagedObjectPtr self, ManagedStringPtr keyword, bool enable)
{
    int32_t index;
    {
        const MarshalledString name(keyword);
        index = GetShaderKeywordIndex(name.c_str());
    }
    CommandBuffer& buffer = Buffer(self);
    if (index >= 0)
        buffer.AddSetShaderKeyword(index, enable);
}

void CommandBuffer_EnableShaderKeyword(ManagedObjectPtr self, ManagedStringPtr keyword) { CommandBufferBindingKeyword(self, keyword, true); }
void CommandBuffer_DisableShaderKeyword(ManagedObjectPtr self, ManagedStringPtr keyword) { CommandBufferBindingKeyword(self, keyword, false); }

// Profiler samples are not recorded into buffers.
void CommandBuffer_BeginSample(ManagedObjectPtr, ManagedStringPtr) {}
void CommandBuffer_EndSample(ManagedObjectPtr, ManagedStringPtr) {}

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
    {"QuarnEngine.Rendering.CommandBuffer::BeginSample", Fn(CommandBuffer_BeginSample)},
    {"QuarnEngine.Rendering.CommandBuffer::EndSample", Fn(CommandBuffer_EndSample)},
};
} // namespace

void RegisterCommandBufferBindings()
{
    RegisterTable(kCommandBufferCalls);
}
