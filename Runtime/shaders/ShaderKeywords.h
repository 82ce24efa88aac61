#pragma once

#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// Shader keywords select which compiled variant of a program runs. At run time a
// keyword is its index (0 to 255, dense, in the order names were first seen; the
// built-in names come first at fixed indices) and a combination of keywords is a
// ShaderKeywordSet. Any thread may look up and register names between the runtime
// start-up and its clean-up.

constexpr int kMaxShaderKeywords = 256;

// Indices of the built-in keywords that the render loops switch (the registry gives
// the built-in names these fixed indices).
enum BuiltinShaderKeyword : int
{
    kKeywordShadowsDepth = 5,
    kKeywordShadowsScreen = 6,
    kKeywordShadowsCube = 7,
    kKeywordShadowsSoft = 8,
    kKeywordShadowsSplitSpheres = 9,
    kKeywordLightmapOn = 11,
    kKeywordDirLightmapCombined = 12,
    kKeywordDynamicLightmapOn = 13,
    kKeywordLightmapShadowMixing = 14,
    kKeywordShadowsShadowmask = 15,
    kKeywordLightProbeSH = 16,
    kKeywordLODFadePercentage = 24,
    kKeywordLODFadeCrossfade = 25,
    kKeywordInstancingOn = 26,
    kKeywordProceduralInstancingOn = 27,
};

// 256 bits in four words: keyword index k is bit k % 64 of word k / 64.
struct ShaderKeywordSet
{
    uint64_t words[4] = {};

    void Reset() { words[0] = words[1] = words[2] = words[3] = 0; }
    void Enable(int index) { words[(index >> 6) & 3] |= uint64_t(1) << (index & 63); }
    void Disable(int index) { words[(index >> 6) & 3] &= ~(uint64_t(1) << (index & 63)); }
    bool IsEnabled(int index) const { return (words[(index >> 6) & 3] >> (index & 63)) & 1; }
    bool IsEmpty() const { return (words[0] | words[1] | words[2] | words[3]) == 0; }
    bool Intersects(const ShaderKeywordSet& other) const
    {
        return ((words[0] & other.words[0]) | (words[1] & other.words[1]) | (words[2] & other.words[2]) | (words[3] & other.words[3])) != 0;
    }
    void Add(const ShaderKeywordSet& other)
    {
        for (int i = 0; i < 4; ++i)
            words[i] |= other.words[i];
    }
    bool operator==(const ShaderKeywordSet& other) const
    {
        return words[0] == other.words[0] && words[1] == other.words[1] && words[2] == other.words[2] && words[3] == other.words[3];
    }
    bool operator!=(const ShaderKeywordSet& other) const { return !(*this == other); }
    int CountEnabled() const
    {
        return __builtin_popcountll(words[0]) + __builtin_popcountll(words[1]) + __builtin_popcountll(words[2]) +
            __builtin_popcountll(words[3]);
    }

    // Fills the set from keyword names separated by spaces (only byte 0x20 separates;
    // empty runs are skipped), registering new names. Names past the registry's
    // limit set no bit.
    static void FromKeywordString(const EngineString& text, ShaderKeywordSet& out);
    // The enabled keywords' names, sorted byte-wise.
    void GetKeywordNames(dynamic_array<EngineString>& out) const;
    // The sorted names joined by single spaces.
    void ToKeywordString(EngineString& out) const;

    // The best variant for the requested keywords: each requested keyword a variant
    // has scores 1, each keyword it has that was not requested costs 16; the first of
    // equal scores wins; variants whose set is in `unsupported` are never chosen. -1
    // for none.
    static int FindBestMatch(const ShaderKeywordSet& requested, const ShaderKeywordSet* variants, size_t variantCount,
        const dynamic_array<ShaderKeywordSet>* unsupported);
};

// Sorts a copy of the names and joins it with single spaces.
void BuildKeywordString(const dynamic_array<EngineString>& names, EngineString& out);
// Joins the names in list order with single spaces.
void JoinWithSpaces(const dynamic_array<EngineString>& names, EngineString& out);

// The index of a name (case-sensitive), registering it when new. When all 256
// indices are taken, logs "Maximum number (%i) of shader keywords exceeded, keyword
// %s will be ignored." (with the registered names) once per text and answers -1;
// the name is not registered and callers set no bit for it. -1 also before the
// registry exists.
int GetShaderKeywordIndex(const char* name);
// The name registered with the index; "" when none is.
const char* GetShaderKeywordName(int index);

// The registry's life: created with the built-in names at runtime start-up (before
// the tag registry), destroyed at clean-up.
void InitShaderKeywordRegistry();
void CleanupShaderKeywordRegistry();
