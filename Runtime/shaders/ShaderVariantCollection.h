#pragma once

#include "Runtime/objects/NamedObject.h"
#include "Runtime/shaders/ShaderKeywords.h"

#include <cstdint>
#include <map>
#include <vector>

class Shader;

// The variants a game wants ready before they are first drawn (class 200): per
// shader, by instance id, a sorted list of (pass type, keyword set). Shaders are held
// by id only; warming resolves them. Loaded from files or created by scripts; main
// thread, reading on the loading thread before publication.
class ShaderVariantCollection : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    // Pass types run from 0 to this.
    static constexpr uint32_t kMaxPassType = 14;

    struct VariantInfo
    {
        ShaderKeywordSet keywords;
        int32_t passType = 0;

        // Pass type first (signed), then the keyword words from the highest down.
        bool operator<(const VariantInfo& other) const
        {
            if (passType != other.passType)
                return passType < other.passType;
            for (int w = 3; w >= 0; --w)
                if (keywords.words[w] != other.keywords.words[w])
                    return keywords.words[w] < other.keywords.words[w];
            return false;
        }
        bool operator==(const VariantInfo& other) const { return passType == other.passType && keywords == other.keywords; }
    };
    struct ShaderInfo
    {
        // Sorted when built by Add; in the stored order when read.
        std::vector<VariantInfo> variants;
    };
    typedef std::map<int32_t, ShaderInfo> ShaderMap;

    ShaderVariantCollection(MemoryLabel label, CreationMode mode);
    ~ShaderVariantCollection() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t) override {}

    // False for a null shader, a pass type outside 0 to 14 or a variant already there.
    bool Add(Shader* shader, int passType, const ShaderKeywordSet& keywords);
    bool Remove(Shader* shader, int passType, const ShaderKeywordSet& keywords);
    bool Contains(Shader* shader, int passType, const ShaderKeywordSet& keywords) const;
    void Clear();

    int GetShaderCount() const { return int(m_Shaders.size()); }
    int GetVariantCount() const;
    bool IsWarmedUp() const { return m_WarmedUp; }
    const ShaderMap& GetShaders() const { return m_Shaders; }

    // Draws each listed variant once on the calling thread's device, once per
    // collection until the list changes.
    void WarmUp();

    // m_Name, then "m_Shaders": a map of shader references to their variant sets, each
    // variant its keyword names (one text) and its pass type.
    QUARN_DECLARE_OBJECT_SERIALIZE()

private:
    ShaderMap m_Shaders;
    bool m_WarmedUp = false;
};
