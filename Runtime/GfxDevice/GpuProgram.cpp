/*
 * Turns a program type number and a source blob into a device-side program, by way of the factory
 * a back end has installed, and prepares the per-stage value streams a draw binds. The factories
 * sit in two atomics, stored with release and loaded with acquire, so a thread that creates
 * programs also sees what the installer wrote before. Creation goes by the real device's renderer,
 * the usability test by the calling thread's device. A null program is the ordinary answer for a
 * type the renderer can't run; here only a type outside 1 to 25 logs an error.
 */
#include "Runtime/GfxDevice/GpuProgram.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/memory/Allocation.h"

#include <atomic>

namespace
{
// Installed by the device's thread, read by the threads that make programs.
std::atomic<GLGpuProgramCreator> s_GLGpuProgramCreator{nullptr};
std::atomic<VKGpuProgramCreator> s_VKGpuProgramCreator{nullptr};

bool IsGLRenderer(GfxRendererId renderer)
{
    return renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x || renderer == kGfxRendererOpenGLCore;
}

bool IsSupportedProgramType(int32_t programType)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Looks at no more than ten entries, whatever count the caps report.
    for (int i = 0; i < caps.supportedProgramTypeCount && i < 10; ++i)
    {
        if (caps.supportedProgramTypes[i] == programType)
            return true;
    }
    return false;
}
}

// Both index tables start at -1, so a channel or buffer nobody set reads as none and not as index
// 0.
GpuProgram::GpuProgram() : m_BackendKind(-1), m_NotSupported(false), m_SecondFlag(false), m_StateWord(1)
{
    for (int32_t& attribute : m_ChannelAttributes)
        attribute = -1;
    for (int32_t& index : m_BuiltinConstantBuffers)
        index = -1;
}

// The position in this list is the index FindBuiltinConstantBuffers writes to, so the order must
// match what readers of m_BuiltinConstantBuffers expect.
const char* const kGpuBuiltinConstantBufferNames[kGpuBuiltinConstantBufferCount] = {"QuarnStereoGlobals", "QuarnStereoGlobals_LeftRight",
    "QuarnStereoEyeIndex", "QuarnEyeIndex_Left", "QuarnEyeIndex_Right", "QuarnStereoEyeIndices", "QuarnStereoEyeIndices_LeftRight",
    "QuarnDrawCallInfo"};

void FindBuiltinConstantBuffers(const GpuProgramParameters& parameters, int32_t indices[kGpuBuiltinConstantBufferCount])
{
    for (int i = 0; i < kGpuBuiltinConstantBufferCount; ++i)
    {
        indices[i] = -1;
        // Compares name ids, not strings. With a table of two buffers whose second is
        // QuarnDrawCallInfo, indices[7] becomes 1 and the other seven stay -1.
        const int32_t name = FastPropertyName(kGpuBuiltinConstantBufferNames[i]).index;
        for (size_t k = 0; k < parameters.constantBuffers.size(); ++k)
        {
            if (parameters.constantBuffers[k].nameId == name)
            {
                indices[i] = int32_t(k);
                break;
            }
        }
    }
}

void PrepareGpuProgramStageValues(const GpuProgramBindings& programs, const GfxPropertyValues* properties,
    const GfxPropertyValues* globalProperties, GpuProgramBindings& out, dynamic_array<uint8_t>& prepared)
{
    size_t offsets[kGpuProgramStageCount] = {};
    // Drops what an earlier call prepared, so streams taken from that call must no longer be in
    // use.
    prepared.resize_uninitialized(0);
    for (int s = 0; s < kGpuProgramStageCount; ++s)
    {
        out.programs[s] = programs.programs[s];
        // The table counts only together with a program: one left in a stage without a program
        // gives neither values nor a stream.
        out.parameters[s] = programs.programs[s] != nullptr ? programs.parameters[s] : nullptr;
        out.streams[s] = nullptr;
        offsets[s] = prepared.size();
        if (out.parameters[s] != nullptr)
            out.parameters[s]->PrepareValuesWithFallback(properties, globalProperties, prepared);
    }
    // The block moves while it grows: the streams are taken at the end.
    for (int s = 0; s < kGpuProgramStageCount; ++s)
    {
        if (out.parameters[s] != nullptr)
            out.streams[s] = prepared.data() + offsets[s];
    }
}

void SetVKGpuProgramCreator(VKGpuProgramCreator creator)
{
    s_VKGpuProgramCreator.store(creator, std::memory_order_release);
}

void SetGLGpuProgramCreator(GLGpuProgramCreator creator)
{
    s_GLGpuProgramCreator.store(creator, std::memory_order_release);
}

GpuProgram* CreateGpuProgramForType(int32_t programType, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args)
{
    GfxDevice* real = GetRealGfxDeviceUnchecked();
    const GfxRendererId renderer = real != nullptr ? real->GetRenderer() : kGfxRendererNone;
    if (programType >= 2 && programType <= 8)
    {
        const GLGpuProgramCreator createGL = s_GLGpuProgramCreator.load(std::memory_order_acquire);
        if (IsGLRenderer(renderer) && IsSupportedProgramType(programType) && createGL != nullptr)
            return createGL(source, args);
        return nullptr;
    }
    // These types have no factory here and give null without a message.
    if (programType == 1 || (programType >= 9 && programType <= 24))
        return nullptr;
    if (programType == 25)
    {
        if (renderer != kGfxRendererVulkan)
            return nullptr;
        // The length is tested before the factory is loaded, so a short blob gives a placeholder
        // even while no factory is installed. The placeholder keeps the base fields and so reports
        // itself as supported.
        if (source.size() <= 43)
            return QUARN_NEW(PlaceholderGpuProgram, kMemGfxDevice)();
        const VKGpuProgramCreator createVK = s_VKGpuProgramCreator.load(std::memory_order_acquire);
        return createVK != nullptr ? createVK(source, args) : nullptr;
    }
    const EngineString message = FormatString("GpuProgram creation error: shader program type is unrecognised. You might have a precompiled shader asset from an old Quarn version.");
    LogMessage(message.c_str(), 0, "", 912, 512);
    return nullptr;
}

bool IsGpuProgramTypeUnusable(int32_t programType)
{
    GfxDevice* device = GetGfxDevice();
    const GfxRendererId renderer = device != nullptr ? device->GetRenderer() : kGfxRendererNone;
    // The null renderer accepts every type, so this test has to come before those by type.
    if (renderer == kGfxRendererNull)
        return false;
    if (programType >= 2 && programType <= 8)
        return !(IsGLRenderer(renderer) && IsSupportedProgramType(programType));
    if (programType >= 13 && programType <= 24)
        return true;
    if (programType == 25)
        return renderer != kGfxRendererVulkan;
    if (programType == 1 || (programType >= 9 && programType <= 12))
        return true;
    // Types outside 1 to 25 end here and do not count as unusable; CreateGpuProgramForType is
    // where they are logged and refused.
    return false;
}

CreateGpuProgramArgs::~CreateGpuProgramArgs()
{
    QuarnDelete(createdParameters, kMemShader);
}

GpuProgramParameters* CreateGpuProgramParameters(CreateGpuProgramArgs& args)
{
    // The record owns one table at a time: a second call frees the first table, and pointers to it
    // must not be used afterwards.
    QuarnDelete(args.createdParameters, kMemShader);
    args.createdParameters = QUARN_NEW(GpuProgramParameters, kMemShader)();
    return args.createdParameters;
}
