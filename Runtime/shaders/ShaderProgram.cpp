/*
 * Picks the compiled variant of one program that best fits a requested keyword set, and remembers
 * the answer in a hash table keyed by that set. A lookup tries the cache, then scores the
 * variants, then makes sure the winner has a GPU program the device supports; a refusal is
 * recorded as an unsupported set, which later searches skip. The cache and the list of unsupported
 * sets have separate locks. The program owns its variants and the cache only points to them, so
 * the cache must be emptied before variants are destroyed.
 */
#include "Runtime/shaders/ShaderProgram.h"

#include "Runtime/shaders/ShaderCompilerExtensions.h"
#include "Runtime/shaders/SubProgram.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/memory/Allocation.h"

#include <xxhash.h>

#include <climits>

namespace
{
constexpr size_t kInitialCacheBuckets = 32;
constexpr int kNullRendererId = 4;

// All 256 bits set marks an unused bucket, which leaves the set with no keywords free to be an
// ordinary key.
bool IsEmptyBucketKey(const ShaderKeywordSet& keywords)
{
    return (keywords.words[0] & keywords.words[1] & keywords.words[2] & keywords.words[3]) == ~uint64_t(0);
}

// Having no device counts as the null renderer too, so in both cases a missing or unsupported GPU
// program is not treated as a refusal.
bool OnNullRenderer()
{
    GfxDevice* device = GetRealGfxDeviceUnchecked();
    return device == nullptr || int(device->GetRenderer()) == kNullRendererId;
}

void DestroyVariant(SubProgram* variant)
{
    if (variant == nullptr)
        return;
    if (GfxDevice* device = GetCurrentOrMainGfxDevice())
        device->DestroySubProgram(variant);
    else
        QuarnDelete(variant, kMemShader);
}
} // namespace

uint32_t HashShaderKeywordSet(const ShaderKeywordSet& keywords)
{
    return XXH32(keywords.words, sizeof(keywords.words), 0x8F37154Bu);
}

int ShaderKeywordSet::FindBestMatch(const ShaderKeywordSet& requested, const ShaderKeywordSet* variants, size_t variantCount,
    const dynamic_array<ShaderKeywordSet>* unsupported)
{
    int best = -1;
    // Starting at the lowest int lets a negative score win: if the only variant has one keyword
    // and it was not requested, its -16 is still chosen.
    int bestScore = INT_MIN;
    for (size_t i = 0; i < variantCount; ++i)
    {
        const ShaderKeywordSet& v = variants[i];
        int score = 0;
        // For a request of {A, B, C}, a variant {A, B} scores 2, an empty one 0, and {A, B, C, D}
        // 3 - 16 = -13, so {A, B} wins.
        for (int w = 0; w < 4; ++w)
            score += __builtin_popcountll(requested.words[w] & v.words[w]) - 16 * __builtin_popcountll(v.words[w] & ~requested.words[w]);
        if (score <= bestScore)
            continue;
        // The list is searched only for a variant that would take the lead, and a refused one
        // leaves bestScore alone, so it cannot shut out a weaker variant that is supported.
        bool refused = false;
        if (unsupported != nullptr)
            for (const ShaderKeywordSet& set : *unsupported)
                if (set == v)
                {
                    refused = true;
                    break;
                }
        if (!refused)
        {
            best = int(i);
            bestScore = score;
        }
    }
    return best;
}

ShaderProgram::ShaderProgram(MemoryLabel label, size_t reservedVariants, int32_t stage) : m_MemoryLabel(label), m_Stage(stage)
{
    m_Variants.reserve(reservedVariants);
    m_VariantKeywords.reserve(reservedVariants);
    ResetCache(kInitialCacheBuckets);
}

ShaderProgram::~ShaderProgram()
{
    for (SubProgram* variant : m_Variants)
        DestroyVariant(variant);
}

void ShaderProgram::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference;
    // the object must not be touched afterwards.
    if (m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        QuarnDelete(this, m_MemoryLabel);
}

// The bucket count must be a power of two, because the probes wrap with size - 1 as a mask.
void ShaderProgram::ResetCache(size_t bucketCount)
{
    CacheBucket empty;
    for (uint64_t& word : empty.keywords.words)
        word = ~uint64_t(0);
    empty.hash = 0;
    empty.variant = nullptr;
    // Passing through size 0 makes every bucket a new one for the fill, so no old entry survives.
    m_Cache.resize_uninitialized(0);
    m_Cache.resize_initialized(bucketCount, empty, true);
    m_CacheCount = 0;
}

bool ShaderProgram::CacheFind(const ShaderKeywordSet& keywords, uint32_t hash, SubProgram*& out) const
{
    const size_t mask = m_Cache.size() - 1;
    size_t at = hash & mask;
    // The growing step visits offsets 0, 1, 3, 6 and so on, which reaches every bucket when the
    // size is a power of two. With 32 buckets and a hash ending in 5 it looks at 5, 6, 8, 11.
    // Entries are never removed singly, so the first empty bucket proves the key absent.
    for (size_t step = 1; step <= m_Cache.size(); ++step)
    {
        const CacheBucket& bucket = m_Cache[at];
        if (IsEmptyBucketKey(bucket.keywords))
            return false;
        if (bucket.hash == hash && bucket.keywords == keywords)
        {
            out = bucket.variant;
            return true;
        }
        at = (at + step) & mask;
    }
    return false;
}

void ShaderProgram::CacheInsert(const ShaderKeywordSet& keywords, uint32_t hash, SubProgram* variant)
{
    SubProgram* existing = nullptr;
    // Two threads can miss on the same set and both arrive here; the first entry stays.
    if (CacheFind(keywords, hash, existing))
        return;
    // At most half the buckets are filled, so the probe for a free one below always ends. With 32
    // buckets the 17th entry triggers growth to 64. ResetCache zeroes the count and the nested
    // inserts count the old entries again, without growing further.
    if (m_CacheCount + 1 > m_Cache.size() / 2)
    {
        size_t buckets = kInitialCacheBuckets;
        while (buckets / 2 <= m_CacheCount + 1)
            buckets *= 2;
        dynamic_array<CacheBucket> old(m_Cache);
        ResetCache(buckets);
        for (const CacheBucket& bucket : old)
            if (!IsEmptyBucketKey(bucket.keywords))
                CacheInsert(bucket.keywords, bucket.hash, bucket.variant);
    }
    const size_t mask = m_Cache.size() - 1;
    size_t at = hash & mask;
    for (size_t step = 1; !IsEmptyBucketKey(m_Cache[at].keywords); ++step)
        at = (at + step) & mask;
    m_Cache[at] = CacheBucket{keywords, hash, variant};
    ++m_CacheCount;
}

void ShaderProgram::AddSubProgram(SubProgram* variant)
{
    m_Supported = true;
    GpuProgram* program = variant->GetGpuProgram();
    // A variant with no GPU program yet is kept, since PrepareSubProgram has it made on first use.
    // A refused one is destroyed here, after its keywords have been noted.
    if (program != nullptr && !program->IsSupported() && !OnNullRenderer())
    {
        {
            WriteSpinLockScope write(m_Lock);
            m_UnsupportedKeywordSets.push_back(variant->GetKeywords());
        }
        DestroyVariant(variant);
        return;
    }
    // The two arrays run in parallel: an index found in m_VariantKeywords selects the variant in
    // m_Variants, so they must change together.
    m_Variants.push_back(variant);
    m_VariantKeywords.push_back(variant->GetKeywords());
}

SubProgram* ShaderProgram::GetMatchingSubProgram(const ShaderKeywordSet& requested, ShaderKeywordSet* changed, int& status)
{
    status = 0;
    if (m_Variants.empty() && m_GpuProgramID == -1)
        return nullptr;
    // When a compiler plug-in claims one of the requested keywords on this stage, a cached
    // answer holds only if it is a variant with one of the plug-in's keywords.
    const bool pluginStage = ShaderCompilerExtensionsHaveKeyword(requested) && ShaderCompilerExtensionsHaveFirstMaskBit(uint32_t(m_Stage));
    const uint32_t hash = HashShaderKeywordSet(requested);
    {
        ReadSpinLockScope read(m_CacheLock);
        SubProgram* cached = nullptr;
        if (CacheFind(requested, hash, cached)
            && (!pluginStage || (cached != nullptr && ShaderCompilerExtensionsHaveKeyword(cached->GetKeywords()))))
            return cached;
    }
    SubProgram* result = nullptr;
    {
        ReadSpinLockScope read(m_Lock);
        const int index = ShaderKeywordSet::FindBestMatch(requested, m_VariantKeywords.data(), m_VariantKeywords.size(), &m_UnsupportedKeywordSets);
        if (index >= 0)
            result = m_Variants[size_t(index)];
    }
    // m_Lock must be free again here, because PrepareSubProgram may take it for writing through
    // AddUnsupportedKeywords.
    if (result != nullptr)
        PrepareSubProgram(result, requested, changed, status);
    // A cached answer is returned with status 0 and no further preparation, so a refused variant
    // must stay out. A null result is cached as well, which spares the next request for the same
    // set a search.
    if (status != 2)
    {
        WriteSpinLockScope write(m_CacheLock);
        CacheInsert(requested, hash, result);
    }
    return result;
}

void ShaderProgram::PrepareSubProgram(SubProgram* variant, const ShaderKeywordSet& requested, ShaderKeywordSet* changed, int& status)
{
    variant->EnsureGpuProgram();
    GpuProgram* program = variant->GetGpuProgram();
    if ((program != nullptr && program->IsSupported()) || OnNullRenderer())
        return;
    AddUnsupportedKeywords(requested);
    // Only a caller that passes changed gets the variant's own set blocked and handed back;
    // otherwise just the requested set is recorded.
    if (changed != nullptr)
    {
        AddUnsupportedKeywords(variant->GetKeywords());
        *changed = variant->GetKeywords();
    }
    status = 2;
}

void ShaderProgram::AddUnsupportedKeywords(const ShaderKeywordSet& keywords)
{
    // One write lock covers both the search and the append, so two threads cannot add the same set
    // twice.
    WriteSpinLockScope write(m_Lock);
    for (const ShaderKeywordSet& set : m_UnsupportedKeywordSets)
        if (set == keywords)
            return;
    m_UnsupportedKeywordSets.push_back(keywords);
}

bool ShaderProgram::HasVariantIn(const dynamic_array<ShaderKeywordSet>& sets) const
{
    for (const ShaderKeywordSet& variant : m_VariantKeywords)
        for (const ShaderKeywordSet& set : sets)
            if (variant == set)
                return true;
    return false;
}

void ShaderProgram::RemoveVariants(const dynamic_array<ShaderKeywordSet>& sets)
{
    // The cache holds plain pointers to variants about to be destroyed, so it is emptied first.
    ResetCache(kInitialCacheBuckets);
    for (const ShaderKeywordSet& set : sets)
    {
        size_t k = 0;
        while (k < m_Variants.size())
        {
            if (m_VariantKeywords[k] == set)
            {
                DestroyVariant(m_Variants[k]);
                const size_t last = m_Variants.size() - 1;
                // The last variant fills the gap and k stays put so that it is tested too:
                // removing A from {A, B, C} leaves {C, B}. The changed order can decide which of
                // two equal scores wins later.
                m_Variants[k] = m_Variants[last];
                m_VariantKeywords[k] = m_VariantKeywords[last];
                m_Variants.pop_back();
                m_VariantKeywords.pop_back();
            }
            else
                ++k;
        }
    }
}

void ShaderProgram::UpdateUsesShadowKeywords()
{
    m_UsesShadowKeywords = false;
    for (const ShaderKeywordSet& set : m_VariantKeywords)
        if ((set.words[0] & 0xE0) != 0)
            m_UsesShadowKeywords = true;
}
