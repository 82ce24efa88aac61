/*
 * Keeps a list of registered shader plug-ins and one config that merges what they declared. The
 * runtime start-up creates both and the clean-up deletes them, so outside that span the queries
 * answer false and the walks do nothing. Registration asks a plug-in for its declarations, appends
 * it to the list and folds them into the merged config. Compile requests and general events then
 * walk the list in registration order, while the keyword and mask queries consult the merged
 * config alone.
 */
#include "Runtime/shaders/ShaderCompilerExtensions.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/dynamic_array.h"

namespace
{
dynamic_array<ShaderCompilerExtensionEntry>* s_ShaderCompilerExtensions = nullptr;
ShaderCompilerExtensionConfig* s_ShaderCompilerExtensionUnion = nullptr;

// Entry i, read afresh: an entry may load a further plug-in, which appends.
bool GetShaderCompilerExtension(size_t i, ShaderCompilerExtensionEntry& entry)
{
    if (s_ShaderCompilerExtensions == nullptr || i >= s_ShaderCompilerExtensions->size())
        return false;
    // Copied out by value: a push_back during the entry's own event call can move the array's
    // storage, which would leave a reference dangling.
    entry = (*s_ShaderCompilerExtensions)[i];
    return true;
}

void CreateShaderCompilerExtensions(void*)
{
    s_ShaderCompilerExtensions = QUARN_NEW(dynamic_array<ShaderCompilerExtensionEntry>, kMemShader)(kMemShader);
    s_ShaderCompilerExtensionUnion = QUARN_NEW(ShaderCompilerExtensionConfig, kMemShader)();
}

void DestroyShaderCompilerExtensions(void*)
{
    QuarnDelete(s_ShaderCompilerExtensions, kMemShader);
    s_ShaderCompilerExtensions = nullptr;
    QuarnDelete(s_ShaderCompilerExtensionUnion, kMemShader);
    s_ShaderCompilerExtensionUnion = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_ShaderCompilerExtensionsRegistration(CreateShaderCompilerExtensions, DestroyShaderCompilerExtensions, 0);
} // namespace

void ShaderCompilerExtensionConfig::AddKeyword(const char* name)
{
    if (name == nullptr)
        return;
    // A name past the keyword limit has no index.
    const int index = GetShaderKeywordIndex(name);
    if (index >= 0)
        m_Keywords.Enable(index);
}

void RegisterShaderCompilerExtension(void* plugin, ShaderCompilerExtEventFunc event)
{
    // Testing the list covers the union too, since the start-up creates them together.
    if (event == nullptr || s_ShaderCompilerExtensions == nullptr)
        return;
    ShaderCompilerExtensionConfig config;
    // The plug-in fills this local config during the call, so the masks and keywords can be read
    // as soon as it returns.
    event(kShaderCompilerExtDeclare, &config);
    if (config.GetKeywords().IsEmpty())
        return;
    const ShaderCompilerExtensionEntry entry = {plugin, event, config.GetFirstMask(), config.GetSecondMask()};
    s_ShaderCompilerExtensions->push_back(entry);
    s_ShaderCompilerExtensionUnion->AddKeywords(config.GetKeywords());
    s_ShaderCompilerExtensionUnion->AddFirstMaskBits(config.GetFirstMask());
    s_ShaderCompilerExtensionUnion->AddSecondMaskBits(config.GetSecondMask());
}

bool ShaderCompilerExtensionsHaveKeyword(const ShaderKeywordSet& keywords)
{
    return s_ShaderCompilerExtensionUnion != nullptr && s_ShaderCompilerExtensionUnion->GetKeywords().Intersects(keywords);
}

// The union holds every listed extension's masks ORed together, so these read it rather
// than walk the list: render threads ask them while a plug-in loading on the main
// thread may be growing the list.
bool ShaderCompilerExtensionsHaveFirstMaskBit(uint32_t bit)
{
    // Masking with 31 keeps the shift inside the 32-bit word: bit 33 becomes 1 and tests mask
    // value 0x2.
    return s_ShaderCompilerExtensionUnion != nullptr && (s_ShaderCompilerExtensionUnion->GetFirstMask() & (uint32_t(1) << (bit & 31))) != 0;
}

bool ShaderCompilerExtensionsHaveSecondMaskBit(uint32_t bit)
{
    return s_ShaderCompilerExtensionUnion != nullptr && (s_ShaderCompilerExtensionUnion->GetSecondMask() & (uint32_t(1) << (bit & 31))) != 0;
}

void SendShaderCompilerExtensionEvent(int32_t eventID, void* data)
{
    ShaderCompilerExtensionEntry entry;
    for (size_t i = 0; GetShaderCompilerExtension(i, entry); ++i)
        entry.event(eventID, data);
}

void DispatchShaderCompilerExtension(void** result, const char* source, size_t sourceLength, uint32_t programTypeBits,
    uint32_t value, bool& isHandled)
{
    if (!isHandled)
        return;
    // With nowhere to leave a program, the request is reported as not handled and no plug-in is
    // called.
    if (result == nullptr)
    {
        isHandled = false;
        return;
    }
    // One record serves every entry offered the program. The type is shifted for the plug-in only:
    // bits 0x4 arrive as 0x44, while the mask test below uses the plain 0x4.
    ShaderCompilerExtensionProgram program = {result, source, uint32_t(sourceLength), programTypeBits + 0x40, value};
    ShaderCompilerExtensionEntry entry;
    for (size_t i = 0; GetShaderCompilerExtension(i, entry); ++i)
    {
        if ((entry.secondMask & programTypeBits) == 0)
            continue;
        entry.event(kShaderCompilerExtCompileProgram, &program);
        // The caller must pass *result as null, because it is not cleared here and a leftover
        // pointer would count as a built program.
        if (*result != nullptr)
            break;
    }
    isHandled = *result != nullptr;
}

const ShaderCompilerExtensionEntry* GetShaderCompilerExtensions(size_t& count)
{
    // The returned pointer is into the list's own storage, so it holds only until the next
    // registration.
    count = s_ShaderCompilerExtensions != nullptr ? s_ShaderCompilerExtensions->size() : 0;
    return count != 0 ? s_ShaderCompilerExtensions->data() : nullptr;
}

const ShaderCompilerExtensionConfig* GetShaderCompilerExtensionUnion()
{
    return s_ShaderCompilerExtensionUnion;
}
