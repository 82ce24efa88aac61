// The native side of QuarnEngine.Rendering.CommandBuffer: a handle class whose native
// pointer field holds a reference to the native record.
#include "artifacts/generated/common/runtime/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/cameras/CommandBuffer.h"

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

const InternalCallEntry kCommandBufferCalls[] = {
    {"QuarnEngine.Rendering.CommandBuffer::InitBuffer", Fn(CommandBuffer_InitBuffer)},
    {"QuarnEngine.Rendering.CommandBuffer::ReleaseBuffer", Fn(CommandBuffer_ReleaseBuffer)},
    {"QuarnEngine.Rendering.CommandBuffer::get_sizeInBytes", Fn(CommandBuffer_get_sizeInBytes)},
    {"QuarnEngine.Rendering.CommandBuffer::get_name", Fn(CommandBuffer_get_name)},
    {"QuarnEngine.Rendering.CommandBuffer::set_name", Fn(CommandBuffer_set_name)},
    {"QuarnEngine.Rendering.CommandBuffer::Clear", Fn(CommandBuffer_Clear)},
};
} // namespace

void RegisterCommandBufferBindings()
{
    RegisterTable(kCommandBufferCalls);
}
