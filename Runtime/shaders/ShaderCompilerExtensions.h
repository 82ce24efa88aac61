#pragma once

#include "Runtime/shaders/ShaderKeywords.h"

#include <cstddef>
#include <cstdint>

// Native plug-ins that take part in building shader programs. A plug-in that exports
// "QuarnShaderCompilerExtEvent" is asked, when it loads, which keywords and program
// bits it handles; the shader runtime then asks the union of all declarations and
// hands the programs the plug-ins claim to them. Registration runs on the main thread;
// the keyword and mask queries, which variant lookup and program creation ask on any
// render thread, read only the union. The list only grows while the player runs.

typedef void (*ShaderCompilerExtEventFunc)(int32_t eventID, void* data);

// Event ids the entries receive.
enum ShaderCompilerExtEventId : int32_t
{
    kShaderCompilerExtCompileProgram = 2, // data: ShaderCompilerExtensionProgram
    kShaderCompilerExtDeclare = 4,        // data: ShaderCompilerExtensionConfig
};

// What a plug-in fills in when it loads (through the virtual operations, in this
// order, so that a plug-in built elsewhere calls them through the table), and also
// the union of every registered plug-in's declarations.
class ShaderCompilerExtensionConfig
{
public:
    ShaderCompilerExtensionConfig() = default;
    virtual ~ShaderCompilerExtensionConfig() = default;
    // Sets the bit of the keyword's index, registering the name; null does nothing.
    virtual void AddKeyword(const char* name);
    virtual void AddFirstMaskBits(uint32_t bits) { m_FirstMask |= bits; }
    virtual void AddSecondMaskBits(uint32_t bits) { m_SecondMask |= bits; }

    void AddKeywords(const ShaderKeywordSet& keywords) { m_Keywords.Add(keywords); }
    const ShaderKeywordSet& GetKeywords() const { return m_Keywords; }
    uint32_t GetFirstMask() const { return m_FirstMask; }
    uint32_t GetSecondMask() const { return m_SecondMask; }

private:
    ShaderKeywordSet m_Keywords;
    uint32_t m_FirstMask = 0;
    uint32_t m_SecondMask = 0;
};

struct ShaderCompilerExtensionEntry
{
    void* plugin;
    ShaderCompilerExtEventFunc event;
    uint32_t firstMask;
    uint32_t secondMask;
};

// The record an entry receives with kShaderCompilerExtCompileProgram; it leaves the
// program it built in *result.
struct ShaderCompilerExtensionProgram
{
    void** result;
    const char* source;
    uint32_t sourceLength;
    uint32_t programType; // the caller's program type bits + 0x40
    uint32_t value;
};

// Asks the entry for its declarations (kShaderCompilerExtDeclare); one that declares
// no keyword is not registered. Otherwise appends it and adds its declarations to
// the union.
void RegisterShaderCompilerExtension(void* plugin, ShaderCompilerExtEventFunc event);

// True when the set shares a keyword with the union.
bool ShaderCompilerExtensionsHaveKeyword(const ShaderKeywordSet& keywords);
// True when some registered extension's mask has bit n % 32 set. The first mask holds
// the program stages a plug-in asks for, the second the GPU program types.
bool ShaderCompilerExtensionsHaveFirstMaskBit(uint32_t bit);
bool ShaderCompilerExtensionsHaveSecondMaskBit(uint32_t bit);

// Calls every registered entry in list order with the event id and data.
void SendShaderCompilerExtensionEvent(int32_t eventID, void* data);

// Nothing while isHandled is false. Otherwise offers the program, in list order, to
// every extension whose second mask shares a bit with programTypeBits, until one leaves
// a non-null program in *result; isHandled then tells whether *result is non-null.
void DispatchShaderCompilerExtension(void** result, const char* source, size_t sourceLength, uint32_t programTypeBits,
    uint32_t value, bool& isHandled);

// The list in registration order (null and 0 when empty) and the union (null before
// the runtime start-up).
const ShaderCompilerExtensionEntry* GetShaderCompilerExtensions(size_t& count);
const ShaderCompilerExtensionConfig* GetShaderCompilerExtensionUnion();
