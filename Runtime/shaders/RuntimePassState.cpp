#include "Runtime/shaders/RuntimePassState.h"

#include "Runtime/shaders/ShaderProgram.h"

RuntimePassState::~RuntimePassState()
{
    for (ShaderProgram*& program : programs)
    {
        if (program != nullptr)
            program->Release();
        program = nullptr;
    }
}

void RuntimePassState::MergeUnsupportedKeywordSets(const ShaderProgram& program)
{
    WriteSpinLockScope passWrite(lock);
    ReadSpinLockScope programRead(program.GetLock());
    for (const ShaderKeywordSet& keywords : program.GetUnsupportedKeywordSets())
        unsupportedKeywordSets.push_back(keywords);
}

void RuntimePassState::RemoveUnsupportedVariants()
{
    bool found = false;
    {
        ReadSpinLockScope passRead(lock);
        for (const ShaderProgram* program : programs)
            found = found || (program != nullptr && program->HasVariantIn(unsupportedKeywordSets));
    }
    if (!found)
        return;
    // Variants are removed by one thread only (see ShaderProgram::RemoveVariants).
    for (ShaderProgram* program : programs)
    {
        if (program == nullptr)
            continue;
        program->RemoveVariants(unsupportedKeywordSets);
        if (!program->IsSupported())
            unsupported = true;
    }
}
