#pragma once

#include "Runtime/shaders/ReadWriteSpinLock.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class SubProgram;

// One program stage of a pass: its compiled variants by keyword set, the answers of
// earlier lookups and the keyword sets known not to run on this device. Shared by
// every render thread: the variants and unsupported sets are guarded by one spin
// lock, the lookup cache by another. Reference-counted by the pass stages holding it.
class ShaderProgram
{
public:
    ShaderProgram(MemoryLabel label, size_t reservedVariants, int32_t stage);
    // Hands every variant to the device's variant destruction.
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    void AddRef() { m_ReferenceCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    // Takes ownership. A variant whose device program is known unsupported (not on
    // the null renderer) is recorded by keywords and destroyed.
    void AddSubProgram(SubProgram* variant);
    // The variant for the keywords, its device program made; null when none fits.
    // status becomes 2 when the chosen variant cannot run (its keywords are then
    // unsupported, and copied into changed when given); such answers are not cached.
    SubProgram* GetMatchingSubProgram(const ShaderKeywordSet& requested, ShaderKeywordSet* changed, int& status);
    void AddUnsupportedKeywords(const ShaderKeywordSet& keywords);
    bool HasVariantIn(const dynamic_array<ShaderKeywordSet>& sets) const;
    // Destroys the variants of those keyword sets and forgets every cached answer.
    void RemoveVariants(const dynamic_array<ShaderKeywordSet>& sets);
    void UpdateUsesShadowKeywords();

    bool IsSupported() const { return m_Supported && !m_Variants.empty(); }
    // The pipeline stage the program serves, as given at construction.
    int32_t GetStage() const { return m_Stage; }
    bool UsesShadowKeywords() const { return m_UsesShadowKeywords; }
    size_t GetVariantCount() const { return m_Variants.size(); }
    SubProgram* GetVariant(size_t index) const { return m_Variants[index]; }
    const dynamic_array<ShaderKeywordSet>& GetUnsupportedKeywordSets() const { return m_UnsupportedKeywordSets; }
    ReadWriteSpinLock& GetLock() const { return m_Lock; }
    int32_t m_GpuProgramID = -1;

private:
    struct CacheBucket
    {
        ShaderKeywordSet keywords;
        uint32_t hash;
        SubProgram* variant;
    };
    void PrepareSubProgram(SubProgram* variant, const ShaderKeywordSet& requested, ShaderKeywordSet* changed, int& status);
    bool CacheFind(const ShaderKeywordSet& keywords, uint32_t hash, SubProgram*& out) const;
    void CacheInsert(const ShaderKeywordSet& keywords, uint32_t hash, SubProgram* variant);
    void ResetCache(size_t bucketCount);

    MemoryLabel m_MemoryLabel;
    std::atomic<int32_t> m_ReferenceCount{1};
    dynamic_array<SubProgram*> m_Variants{kMemDynamicArray};
    dynamic_array<ShaderKeywordSet> m_VariantKeywords{kMemDynamicArray};
    dynamic_array<CacheBucket> m_Cache{kMemShader};
    size_t m_CacheCount = 0;
    mutable ReadWriteSpinLock m_CacheLock;
    dynamic_array<ShaderKeywordSet> m_UnsupportedKeywordSets{kMemDynamicArray};
    mutable ReadWriteSpinLock m_Lock;
    int32_t m_Stage;
    bool m_Supported = false;
    bool m_UsesShadowKeywords = false;
};

// 32-bit xxHash of a keyword set's four words (the lookup cache's key hash).
uint32_t HashShaderKeywordSet(const ShaderKeywordSet& keywords);
