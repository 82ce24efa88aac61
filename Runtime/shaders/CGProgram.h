#pragma once

#include "Runtime/Mono/TextAsset.h"
#include "Runtime/utilities/EngineString.h"

// A program source asset (class id 109): a text asset in everything the player uses,
// its stored form included, with a source path and its file name that the player
// never fills. Main thread.
class CGProgram : public TextAsset
{
public:
    static TypeRecord s_TypeRecord;

    CGProgram(MemoryLabel label, CreationMode mode);
    ~CGProgram() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // The last component of the source path; empty in the player.
    virtual const EngineString& GetFileName() const { return m_FileName; }

private:
    EngineString m_SourcePath;
    EngineString m_FileName;
};

void RegisterCGProgramType();
