#pragma once

// The managed ComputeBuffer as the graphics, command-buffer and material calls take it:
// a handle class whose native pointer field holds the native buffer.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Mono/ScriptingAPI.h"

class ComputeBuffer;

namespace binding
{
// The native buffer, null for a null managed buffer or one already released.
ComputeBuffer* ComputeBufferOrNull(ManagedObjectPtr buffer);
// The same, or System.NullReferenceException "GetRef".
ComputeBuffer& ComputeBufferChecked(ManagedObjectPtr buffer);
// The device handle of the buffer: 0 when the managed buffer, its native buffer or its
// device resource is missing.
ComputeBufferID ComputeBufferDeviceHandle(ManagedObjectPtr buffer);
} // namespace binding
