/*
 * Defines CGProgram's constructor and type record, and registers the class as a child of
 * TextAsset.
 */
#include "Runtime/shaders/CGProgram.h"

#include "Runtime/objects/TypeRegistry.h"

TypeRecord CGProgram::s_TypeRecord;

CGProgram::CGProgram(MemoryLabel label, CreationMode mode) : TextAsset(label, mode), m_SourcePath(kMemString), m_FileName(kMemString)
{
}

CGProgram::~CGProgram() = default;

void RegisterCGProgramType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &CGProgram::s_TypeRecord, &TextAsset::s_TypeRecord, "CGProgram", "", 109, int32_t(sizeof(CGProgram)), false, false);
    // The factory must be set before RegisterType receives the record; s_Info is static and so
    // outlives this call.
    s_Info.factory = ProduceObjectOfClass<CGProgram>;
    TypeRegistry::RegisterType(s_Info);
}
