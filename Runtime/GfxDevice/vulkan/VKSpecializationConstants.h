#pragma once

#include "Runtime/GfxDevice/vulkan/ExpressionTree.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class ExpressionProgram;

// What a stored program says of one boolean specialisation constant: its parameter
// name (an escaped base64 expression text over constant-buffer members) and its
// index word (bits 0-15 the constant id, 26-30 the stages using it).
struct VKSpecializationConstantSource
{
    const char* name;
    uint32_t index;
};

// One member of one of the program's constant buffers, as its parameter table gives it.
struct VKConstantBufferMember
{
    int32_t buffer;
    int32_t nameId;
    int32_t offset;
    int32_t type; // 0 float, 1 and 5 int, 2 bool
    int32_t columns;
};

// A name of the program's expressions and where its value lives.
struct VKSpecializationSymbol
{
    int32_t nameId;
    int32_t buffer; // -1: no constant buffer has a member of that name
    int32_t offset;
    int32_t nameIndex;
    ExpressionBaseType type;
    int32_t count;
};

// A program's specialisation constants: each is an expression over constant-buffer
// members, evaluated before draws into one bit of a 64-bit mask that joins the
// pipeline key; creating a pipeline turns the mask into the constants' 32-bit values.
// Built at program creation, read-only afterwards but for the data block, which only
// pipeline creation (one at a time per program, under its pipeline map's lock) writes.
class VKSpecializationConstants
{
public:
    static constexpr int kMaxConstants = 64;
    static constexpr int kStageCount = 5;
    // The device's own constant, given to every fragment stage beside the program's:
    // 1 when the target's rows run bottom-up (gl_FragCoord counts rows as GL does).
    static constexpr uint32_t kRowsBottomUpId = 1024;
    static constexpr int kFragmentStage = 1;

    VKSpecializationConstants() = default;
    ~VKSpecializationConstants();
    VKSpecializationConstants(const VKSpecializationConstants&) = delete;
    VKSpecializationConstants& operator=(const VKSpecializationConstants&) = delete;

    // Decodes and parses the expressions and interns their names. False when the ids
    // are not each of 0 to count - 1 once, or there are more than 64: such a program
    // cannot be specialised and becomes the placeholder.
    bool Setup(const VKSpecializationConstantSource* constants, size_t count);
    // Gives the first symbol of the member's name its buffer, offset, type and count.
    void BindMember(const VKConstantBufferMember& member);
    // Points each used stage's create record at its specialisation info.
    void AttachToStages(VkPipelineShaderStageCreateInfo* stages);

    bool HasConstants() const { return !m_Expressions.empty(); }
    bool HasSymbols() const { return !m_Symbols.empty(); }
    size_t GetConstantCount() const { return m_Expressions.size(); }
    const dynamic_array<VKSpecializationSymbol>& GetSymbols() const { return m_Symbols; }
    uint64_t GetStageMask(int stage) const { return m_StageMasks[stage]; }
    const VkSpecializationInfo& GetStageInfo(int stage) const { return m_StageInfos[stage]; }

    // The mask the current constant-buffer contents give (buffer k's shadow bytes at
    // contents[k], null or past bufferCount: not available, read as zero). A program
    // without symbols leaves mask untouched when it has no constants and clears it
    // otherwise.
    void Evaluate(const uint8_t* const* contents, const uint32_t* sizes, size_t bufferCount, uint64_t* mask) const;
    // Constant i becomes 1 for every set bit i, every other 0; the device's constant
    // takes rowsBottomUp.
    void SetSpecializationData(uint64_t mask, bool rowsBottomUp = false);
    const uint32_t* GetData() const { return m_Data.data(); }

    // The expression text a parameter name carries: escapes ("XA" "+", "XB" "/",
    // "XC" "=", "X" and another character that character) undone, then base64
    // decoded.
    static EngineString DecodeExpressionName(const char* name);

private:
    // The tables are dynamic arrays in the memory report; the expression objects
    // themselves are the graphics device's.
    dynamic_array<ExpressionProgram*> m_Expressions{kMemDynamicArray};
    ExpressionNameTable m_Names{kMemUtility};
    dynamic_array<VKSpecializationSymbol> m_Symbols{kMemDynamicArray};
    uint64_t m_NameBits = 0;
    uint64_t m_StageMasks[kStageCount] = {};
    // The program's constants, then the device's.
    dynamic_array<uint32_t> m_Data{kMemDynamicArray};
    dynamic_array<VkSpecializationMapEntry> m_Entries[kStageCount];
    VkSpecializationInfo m_StageInfos[kStageCount] = {};
};
