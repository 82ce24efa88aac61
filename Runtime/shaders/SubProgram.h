#pragma once

#include "Runtime/shaders/ReadWriteSpinLock.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class GpuProgram;
class GpuProgramParameters;
struct GpuPropertyNameSet;

// One compiled variant of a shader program stage: its code, keywords and parameter
// tables, and the device program made from them on first use. The device program
// and the parameters are guarded by the variant's lock: any render thread may
// create the device program; only one creation survives.
class SubProgram
{
public:
    SubProgram();
    SubProgram(const char* name, int32_t programType, const dynamic_array<uint8_t>& code, GpuPropertyNameSet* propertyNames,
        const ShaderKeywordSet& keywords);
    // Destroys the device program through the calling thread's device (or the main
    // one), then frees the parameter tables.
    ~SubProgram();
    SubProgram(const SubProgram&) = delete;
    SubProgram& operator=(const SubProgram&) = delete;

    GpuProgram* GetGpuProgram() const { return m_GpuProgram; }
    void SetGpuProgram(GpuProgram* program) { m_GpuProgram = program; }
    const GpuProgramParameters* GetParameters() const { return m_Parameters; }
    GpuProgramParameters& GetMutableParameters() { return *m_Parameters; }
    const ShaderKeywordSet& GetKeywords() const { return m_Keywords; }
    int32_t GetProgramType() const { return m_ProgramType; }
    int32_t m_ChannelSourceMap = 0;
    // The instance id of the owning shader, given to the device's messages about the program.
    int32_t m_ShaderInstanceID = 0;
    int32_t m_AttributeTable[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

    // Creates the device program when there is none yet.
    void EnsureGpuProgram()
    {
        if (m_GpuProgram == nullptr)
            CreateGpuProgram();
    }
    void CreateGpuProgram();

private:
    GpuProgramParameters* m_Parameters = nullptr;
    GpuProgram* m_GpuProgram = nullptr;
    ShaderKeywordSet m_Keywords;
    int32_t m_ProgramType = 0;
    dynamic_array<uint8_t> m_Code{kMemDynamicArray};
    EngineString m_Name;
    GpuPropertyNameSet* m_PropertyNames = nullptr;
    ReadWriteSpinLock m_Lock;
};
