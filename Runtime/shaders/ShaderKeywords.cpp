/*
 * Keeps the one table that gives shader keyword names small indices, and converts between texts of
 * names and bit sets of those indices. The table is sorted by name for binary search, while each
 * entry carries the index it got on arrival, so an insertion moves entries but never renumbers
 * them. Parsing a text registers unknown names through the same lookup that direct callers use.
 * Lookups share a spin lock and an insertion takes it exclusively, but creation and destruction
 * take none, so no other thread may use the table then.
 */
#include "Runtime/shaders/ShaderKeywords.h"

#include "Runtime/shaders/ReadWriteSpinLock.h"
#include "Runtime/shaders/ShaderTags.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/LogMessageOnce.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstring>

namespace
{
// Registered first, in this order, so that their indices are constants elsewhere.
const char* const kBuiltinShaderKeywords[] = {
    "SPOT", "DIRECTIONAL", "DIRECTIONAL_COOKIE", "POINT", "POINT_COOKIE", "SHADOWS_DEPTH", "SHADOWS_SCREEN",
    "SHADOWS_CUBE", "SHADOWS_SOFT", "SHADOWS_SPLIT_SPHERES", "SHADOWS_SINGLE_CASCADE", "LIGHTMAP_ON",
    "DIRLIGHTMAP_COMBINED", "DYNAMICLIGHTMAP_ON", "LIGHTMAP_SHADOW_MIXING", "SHADOWS_SHADOWMASK", "LIGHTPROBE_SH",
    "FOG_LINEAR", "FOG_EXP", "FOG_EXP2", "_EMISSION", "VERTEXLIGHT_ON", "SOFTPARTICLES_ON", "QUARN_HDR_ON",
    "LOD_FADE_PERCENTAGE", "LOD_FADE_CROSSFADE", "INSTANCING_ON", "PROCEDURAL_INSTANCING_ON",
    "QUARN_SINGLE_PASS_STEREO", "ETC1_EXTERNAL_ALPHA", "STEREO_INSTANCING_ON", "STEREO_MULTIVIEW_ON",
    "EDITOR_VISUALIZATION"};

struct RegisteredShaderKeyword
{
    char* name; // allocated under "Shader"
    // The number of names registered before this one, not the entry's position in the sorted
    // array.
    int32_t index;
};

struct ShaderKeywordRegistry
{
    // Ordered by the names' bytes.
    dynamic_array<RegisteredShaderKeyword> keywords{kMemShader};
    ReadWriteSpinLock lock;
};

// Null outside the registry's life; lookups then answer -1 or an empty name.
ShaderKeywordRegistry* s_ShaderKeywords = nullptr;

// The position of the name, or of its insertion. The caller holds the lock.
size_t ShaderKeywordLowerBound(const char* name, bool& found)
{
    const dynamic_array<RegisteredShaderKeyword>& keywords = s_ShaderKeywords->keywords;
    // Names before low sort before the wanted one and names from high on do not. With {"FOG",
    // "SPOT"} and "POINT", middle 1 sets high to 1, middle 0 sets low to 1, and the answer is
    // position 1, not found: inserting there keeps the order.
    size_t low = 0;
    size_t high = keywords.size();
    while (low < high)
    {
        const size_t middle = (low + high) / 2;
        if (strcmp(keywords[middle].name, name) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    found = low < keywords.size() && strcmp(keywords[low].name, name) == 0;
    return low;
}

// Walks the array without locking, so the caller must hold the lock, for reading or for writing.
void ReportShaderKeywordsFull(const char* name)
{
    EngineString message = FormatString(
        "Maximum number (%i) of shader keywords exceeded, keyword %s will be ignored.\n"
        "You will have to delete some shaders or make them use less keywords.\nKeywords used in project now:",
        kMaxShaderKeywords, name);
    for (const RegisteredShaderKeyword& keyword : s_ShaderKeywords->keywords)
    {
        message += " ";
        message += keyword.name;
    }
    LogMessageOnce(message, 0x100, 0);
}

// Both registries start together, keywords first; at order -1 so that every other
// start-up step may already use them.
void InitShaderKeywordAndTagRegistries(void*)
{
    InitShaderKeywordRegistry();
    InitShaderTagRegistry();
}

void CleanupShaderKeywordAndTagRegistries(void*)
{
    CleanupShaderKeywordRegistry();
    CleanupShaderTagRegistry();
}

RegisterRuntimeInitializeAndCleanup s_ShaderKeywordRegistration(InitShaderKeywordAndTagRegistries, CleanupShaderKeywordAndTagRegistries, -1);
} // namespace

void InitShaderKeywordRegistry()
{
    if (s_ShaderKeywords != nullptr)
        return;
    s_ShaderKeywords = QUARN_NEW(ShaderKeywordRegistry, kMemShader)();
    // The pointer is set before this loop because GetShaderKeywordIndex answers -1 without a
    // registry. Starting from an empty array, each name's index is its place in the list, such as
    // 5 for "SHADOWS_DEPTH", and BuiltinShaderKeyword relies on that: new names may only be
    // appended.
    for (const char* name : kBuiltinShaderKeywords)
        GetShaderKeywordIndex(name);
}

void CleanupShaderKeywordRegistry()
{
    if (s_ShaderKeywords == nullptr)
        return;
    // The entries hold plain pointers, so the names must be freed before the array that lists them
    // goes away.
    for (RegisteredShaderKeyword& keyword : s_ShaderKeywords->keywords)
        FreeWithLabel(keyword.name, kMemShader);
    QuarnDelete(s_ShaderKeywords, kMemShader);
    s_ShaderKeywords = nullptr;
}

int GetShaderKeywordIndex(const char* name)
{
    if (s_ShaderKeywords == nullptr || name == nullptr)
        return -1;
    bool found = false;
    {
        ReadSpinLockScope read(s_ShaderKeywords->lock);
        const size_t position = ShaderKeywordLowerBound(name, found);
        if (found)
            return s_ShaderKeywords->keywords[position].index;
        if (s_ShaderKeywords->keywords.size() >= size_t(kMaxShaderKeywords))
        {
            ReportShaderKeywordsFull(name);
            return -1;
        }
    }
    // The read lock has been released by now, and the copy is made before the write lock is taken,
    // so other threads do not spin during the allocation.
    const size_t length = strlen(name);
    char* copy = static_cast<char*>(MallocWithLabel(length + 1, 1, kMemShader));
    memcpy(copy, name, length + 1);
    s_ShaderKeywords->lock.WriteLock();
    // Between the two locks another thread may have registered this name or shifted the positions,
    // so the earlier search no longer counts and both it and the limit are checked again.
    const size_t position = ShaderKeywordLowerBound(name, found);
    int32_t index;
    if (found)
    {
        index = s_ShaderKeywords->keywords[position].index;
        FreeWithLabel(copy, kMemShader);
    }
    else if (s_ShaderKeywords->keywords.size() >= size_t(kMaxShaderKeywords))
    {
        // Filled up by other threads meanwhile.
        FreeWithLabel(copy, kMemShader);
        ReportShaderKeywordsFull(name);
        index = -1;
    }
    else
    {
        // The count before the insertion is the next free index, since entries are never removed
        // singly: after the 33 built-in names the first new one gets 33, wherever it lands in the
        // array.
        index = int32_t(s_ShaderKeywords->keywords.size());
        const RegisteredShaderKeyword entry = {copy, index};
        s_ShaderKeywords->keywords.insert(s_ShaderKeywords->keywords.begin() + position, entry);
    }
    s_ShaderKeywords->lock.WriteUnlock();
    return index;
}

const char* GetShaderKeywordName(int index)
{
    if (s_ShaderKeywords == nullptr)
        return "";
    ReadSpinLockScope read(s_ShaderKeywords->lock);
    // The array is ordered by name, so finding an index takes a full scan. The returned pointer
    // outlives the lock: insertions move the entries but not the name blocks, which stay until
    // clean-up.
    for (const RegisteredShaderKeyword& keyword : s_ShaderKeywords->keywords)
        if (keyword.index == index)
            return keyword.name;
    return "";
}

void ShaderKeywordSet::FromKeywordString(const EngineString& text, ShaderKeywordSet& out)
{
    out.Reset();
    const size_t length = text.length();
    // Short texts parse on the stack; longer ones borrow a temporary block.
    char stackBuffer[2000];
    // Up to 1998 characters fit the stack buffer. Either block holds the whole text and its
    // terminator, so no single name can overrun it.
    char* scratch = length + 1 < sizeof(stackBuffer) ? stackBuffer : static_cast<char*>(MallocWithLabel(length + 1, 1, kMemTempAlloc));
    const char* chars = text.c_str();
    size_t start = 0;
    while (start <= length)
    {
        // For "A  B" the ends are 1, 2 and 4: "A", an empty run that is skipped, then "B". The
        // start after that is 5, past the length of 4, which ends the loop.
        const char* space = static_cast<const char*>(memchr(chars + start, ' ', length - start));
        const size_t end = space != nullptr ? size_t(space - chars) : length;
        if (end > start)
        {
            memcpy(scratch, chars + start, end - start);
            scratch[end - start] = 0;
            const int index = GetShaderKeywordIndex(scratch);
            if (index >= 0)
                out.Enable(index);
        }
        start = end + 1;
    }
    if (scratch != stackBuffer)
        FreeWithLabel(scratch, kMemTempAlloc);
}

void ShaderKeywordSet::GetKeywordNames(dynamic_array<EngineString>& out) const
{
    out.clear();
    out.reserve(size_t(CountEnabled()));
    for (int index = 0; index < kMaxShaderKeywords; ++index)
        if (IsEnabled(index))
            out.push_back(EngineString(GetShaderKeywordName(index)));
    std::sort(out.begin(), out.end());
}

void ShaderKeywordSet::ToKeywordString(EngineString& out) const
{
    dynamic_array<EngineString> names(kMemTempAlloc);
    GetKeywordNames(names);
    JoinWithSpaces(names, out);
}

void BuildKeywordString(const dynamic_array<EngineString>& names, EngineString& out)
{
    dynamic_array<EngineString> sorted(names, kMemTempAlloc);
    std::sort(sorted.begin(), sorted.end());
    JoinWithSpaces(sorted, out);
}

void JoinWithSpaces(const dynamic_array<EngineString>& names, EngineString& out)
{
    out.clear();
    size_t total = 0;
    for (const EngineString& name : names)
        total += name.length() + 1;
    // Counts one space per name, so {"A", "BC"} reserves 5 for the 4 characters of "A BC".
    out.reserve(total);
    for (const EngineString& name : names)
    {
        // The test looks at the text so far, so empty names at the head of the list add no leading
        // space.
        if (!out.empty())
            out += " ";
        out += name;
    }
}
