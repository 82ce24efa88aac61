#pragma once

#include "Runtime/GfxDevice/DeviceDisplayList.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GfxPropertyValues.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class CommandRingBuffer;
struct BuiltinShaderParamValues;
struct ClientRecordingContext;

// A display list recorded by a GfxDeviceClient: a copy of the recorded commands (ending
// with EndOfDisplayList) and of the recording's parameter patches, which name the
// places in those commands whose values come from the property values, the device's
// built-in values or a default. Calling it refreshes those values and plays the
// commands: through the worker's queue when the device records, else at once on the
// calling thread.
//
// Made by GfxDeviceClient::EndRecording with QUARN_NEW under "GfxDevice"; released by
// references (DeviceDisplayList). Each queued play holds one reference of its own.
class ClientDisplayList final : public DeviceDisplayList
{
public:
    ClientDisplayList(MemoryLabel label, const void* bytes, uint32_t byteCount, const ClientRecordingContext& context);

    void Call(const GfxPropertyValues* properties) override;

    // Writes the current values (from the properties and the calling thread's device's
    // built-in values) into the recorded bytes: the direct play.
    void PatchInPlace(const GfxPropertyValues* properties, const BuiltinShaderParamValues* builtins);
    // Appends the current values to a queue: one item per kind that has patches.
    void WritePatchValues(CommandRingBuffer& queue, const GfxPropertyValues* properties, const BuiltinShaderParamValues* builtins) const;
    // The worker's side of WritePatchValues: reads the items and stores the values
    // into the recorded bytes.
    void ApplyPatchValues(CommandRingBuffer& queue);

    const uint8_t* GetBytes() const { return m_Bytes.data(); }
    uint32_t GetByteCount() const { return uint32_t(m_Bytes.size()); }
    const ParameterPatchTable& GetPatches() const { return m_Patches; }
    bool SetsShaders() const { return m_ShadersSet; }
    const bool* GetStageFlags() const { return m_StageFlags; }
    int32_t GetStencilRef() const { return m_StencilRef; }

    // Bytes of one element of a patch kind: scalar 4, vector 16, matrix 64, texture
    // binding 16, buffer 4.
    static uint32_t GetElementSize(int kind);
    // The bytes one patch writes: its count of elements (value kinds), or one element.
    static uint32_t GetPatchByteCount(int kind, const ParameterPatch& patch);
    // The value of one patch from the properties and the device's built-in values, into
    // out (GetPatchByteCount bytes). Only what lies inside the built-in block or the
    // properties' value bytes is copied; every other element takes the kind's default
    // (0, zero vector, identity matrix).
    static void ResolvePatch(int kind, const ParameterPatch& patch, const GfxPropertyValues* properties,
        const BuiltinShaderParamValues* builtins, uint8_t* out);

private:
    dynamic_array<uint8_t> m_Bytes;
    ParameterPatchTable m_Patches;
    bool m_ShadersSet = false;
    bool m_StageFlags[kGpuProgramStageCount] = {};
    int32_t m_StencilRef = 0;
};
