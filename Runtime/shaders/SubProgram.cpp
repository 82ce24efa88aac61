#include "Runtime/shaders/SubProgram.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/shaders/InstancingProps.h"
#include "Runtime/shaders/ShaderCompilerExtensions.h"
#include "Runtime/shaders/ShaderKeywords.h"

#include <cstring>
#include <optional>

namespace
{
// The devices delete the sub-programs they are handed through this.
void DeleteSubProgram(SubProgram* subProgram)
{
    QuarnDelete(subProgram, kMemShader);
}
[[maybe_unused]] const bool s_SubProgramDeleterInstalled = [] {
    SetSubProgramDeleter(DeleteSubProgram);
    return true;
}();
}

SubProgram::SubProgram() : m_Parameters(QUARN_NEW(GpuProgramParameters, kMemShader)())
{
}

SubProgram::SubProgram(const char* name, int32_t programType, const dynamic_array<uint8_t>& code, GpuPropertyNameSet* propertyNames,
    const ShaderKeywordSet& keywords)
    : m_Parameters(QUARN_NEW(GpuProgramParameters, kMemShader)())
    , m_Keywords(keywords)
    , m_ProgramType(programType)
    , m_Code(code)
    , m_Name(name != nullptr ? name : "")
    , m_PropertyNames(propertyNames)
{
}

SubProgram::~SubProgram()
{
    if (m_GpuProgram != nullptr)
    {
        if (GfxDevice* device = GetCurrentOrMainGfxDevice())
            device->DestroyGpuProgram(m_GpuProgram);
        m_GpuProgram = nullptr;
    }
    if (m_Parameters != nullptr)
        QuarnDelete(m_Parameters, kMemShader);
}

void SubProgram::CreateGpuProgram()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    int32_t programType;
    dynamic_array<uint8_t> code(kMemTempAlloc);
    CreateGpuProgramArgs args;
    // The device works on a copy of the parameter tables taken under the read lock: a
    // creator on another thread that stores its program first replaces (and frees) the
    // variant's own tables.
    std::optional<GpuProgramParameters> parameters;
    {
        ReadSpinLockScope read(m_Lock);
        if (m_GpuProgram != nullptr)
            return;
        programType = m_ProgramType;
        code.assign(m_Code.begin(), m_Code.end());
        if (m_Parameters != nullptr)
            parameters.emplace(*m_Parameters);
        memcpy(args.channelAttributes, m_AttributeTable, sizeof(m_AttributeTable));
        memcpy(args.variantWords, m_Keywords.words, sizeof(args.variantWords));
    }
    // A compiler plug-in that asked for programs of this type may build variants of it.
    args.variantFlag = ShaderCompilerExtensionsHaveSecondMaskBit(uint32_t(programType));
    args.programName = &m_Name;
    args.instanceID = m_ShaderInstanceID;
    args.parameters = parameters ? &*parameters : nullptr;
    if (m_Keywords.IsEnabled(kKeywordInstancingOn) && parameters)
    {
        // The per-instance arrays' length, from this program's own layout.
        InstancingProps layout;
        const GpuProgramParameters* programs[1] = {&*parameters};
        layout.FillFromPrograms(programs, 1);
        const uint32_t limit = layout.GetMaxInstances();
        args.instanceLimit = limit == InstancingProps::kNoInstanceLimit ? 0u : limit;
    }
    args.nameSet = m_PropertyNames;
    GpuProgram* program = device->CreateGpuProgram(programType, code, args);
    if (program != nullptr && program->IsSupported())
        device->SetGpuProgramName(program, m_Name.c_str());

    WriteSpinLockScope write(m_Lock);
    if (m_GpuProgram != nullptr)
    {
        // Another thread made it meanwhile: that one stays.
        if (program != nullptr)
            device->DestroyGpuProgram(program);
        return;
    }
    m_GpuProgram = program;
    // The program keeps the channel-to-attribute table it was made with, and a channel
    // mask the back end found in the program itself replaces the stored one.
    if (program != nullptr)
        memcpy(program->m_ChannelAttributes, m_AttributeTable, sizeof(m_AttributeTable));
    if (args.resultValue != -1)
        m_ChannelSourceMap = args.resultValue;
    if (args.createdParameters != nullptr)
    {
        QuarnDelete(m_Parameters, kMemShader);
        m_Parameters = args.createdParameters;
        args.createdParameters = nullptr;
    }
}
