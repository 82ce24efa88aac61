#pragma once

#include "Runtime/shaders/ReadWriteSpinLock.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class ShaderProgram;

// The part of a pass's run-time state that its stage programs use: one program per
// stage (each holding a reference), the unsupported flag and the keyword sets its
// programs found unsupported, guarded by the pass's lock. Lock order: the pass's
// lock before a program's.
struct RuntimePassState
{
    RuntimePassState() = default;
    // Releases the six programs.
    ~RuntimePassState();
    RuntimePassState(const RuntimePassState&) = delete;
    RuntimePassState& operator=(const RuntimePassState&) = delete;

    // Appends all of the program's unsupported keyword sets (no duplicate check),
    // under the pass's write lock and the program's read lock.
    void MergeUnsupportedKeywordSets(const ShaderProgram& program);
    // When a stage program holds a variant of an unsupported keyword set, every stage
    // program drops those variants; a program left unsupported marks the pass.
    void RemoveUnsupportedVariants();

    static constexpr int kStageCount = 6;
    ShaderProgram* programs[kStageCount] = {};
    bool unsupported = false;
    int32_t passType = 0;
    int32_t gpuProgramID = -1;
    dynamic_array<ShaderKeywordSet> unsupportedKeywordSets{kMemDynamicArray};
    mutable ReadWriteSpinLock lock;
};
