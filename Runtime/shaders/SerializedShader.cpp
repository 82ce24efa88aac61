/*
 * Converts a pass's names to compact indices for a write and back to names after a read, through
 * the sub-program helpers. One table serves the whole pass, so a name used by several stages gets
 * one index.
 */
#include "Runtime/shaders/SerializedShader.h"

void SerializedPass::BuildNameIndices()
{
    PassNameTable table;
    for (int stage = 0; stage < kPassProgramStageCount; ++stage)
    {
        // A stage outside the mask is stored too; its keyword indices would point
        // into the table being replaced.
        if ((m_ProgramMask & (1u << stage)) == 0)
        {
            for (SerializedSubProgram& subProgram : m_Programs[stage].m_SubPrograms)
                subProgram.m_KeywordIndices.resize_uninitialized(0);
            continue;
        }
        for (SerializedSubProgram& subProgram : m_Programs[stage].m_SubPrograms)
            BuildSubProgramNameIndices(table, subProgram);
    }
    m_NameIndices.entries.swap(table.entries);
}

void SerializedPass::ResolveNamesFromIndices()
{
    // The lookup points at strings inside m_NameIndices, so the table must not change while it is
    // in use.
    const PassNameLookup table(m_NameIndices);
    for (int stage = 0; stage < kPassProgramStageCount; ++stage)
    {
        if ((m_ProgramMask & (1u << stage)) == 0)
            continue;
        for (SerializedSubProgram& subProgram : m_Programs[stage].m_SubPrograms)
            ResolveSubProgramNames(table, subProgram);
    }
}
