/*
 * Keeps a list of pass type and keyword set pairs for each shader and converts it to and from a
 * stored form. Add, Remove and Contains share one scheme: refuse bad arguments, find the shader's
 * entry by instance id, then binary-search its list. Transfer goes through a parallel map whose
 * keywords are text, filled before writing or unpacked after reading. Transfers that remap
 * references skip that map and rewrite only the keys.
 */
#include "Runtime/shaders/ShaderVariantCollection.h"

#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/shaders/ShaderAsset.h"

#include <algorithm>

namespace variantcollection
{
// The stored forms: a variant's keywords as their names in one text.
struct StoredVariantInfo
{
    static const char* GetTypeString() { return "VariantInfo"; }
    // The text's count and the pass type.
    static constexpr size_t kMinimumSerializedSize = 8;
    EngineString keywords{kMemString};
    int32_t passType = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(keywords, "keywords");
        transfer.Transfer(passType, "passType");
    }
};

// A variant list, stored as a "set".
struct StoredVariantSet : std::vector<StoredVariantInfo>
{
};

struct StoredShaderInfo
{
    static const char* GetTypeString() { return "ShaderInfo"; }
    // The count of an empty variant list.
    static constexpr size_t kMinimumSerializedSize = 4;
    StoredVariantSet variants;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(variants, "variants");
    }
};

// Orders references by instance id alone, so two references with equal ids are one key in the
// stored map.
struct ShaderReferenceLess
{
    bool operator()(const ShaderReferenceByID& a, const ShaderReferenceByID& b) const { return a.instanceID < b.instanceID; }
};

typedef std::map<ShaderReferenceByID, StoredShaderInfo, ShaderReferenceLess> StoredShaderMap;

bool IsValidPassType(int passType)
{
    // The unsigned cast covers negative values with the same comparison: -1 becomes 4294967295,
    // which is above 14.
    return uint32_t(passType) <= ShaderVariantCollection::kMaxPassType;
}
}

// StoredVariantSet is a type of its own so that this specialization can name it "set" while its
// elements travel as an array. Being a vector underneath, it keeps the order and any duplicates,
// which a std::set would not.
template<>
struct SerializeTraits<variantcollection::StoredVariantSet>
{
    typedef variantcollection::StoredVariantInfo value_type;
    static const char* GetTypeString() { return "set"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(variantcollection::StoredVariantSet& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data, 0);
    }
    static void ResizeInitialized(variantcollection::StoredVariantSet& data, size_t size) { data.resize(size); }
};

using namespace variantcollection;

TypeRecord ShaderVariantCollection::s_TypeRecord;

ShaderVariantCollection::ShaderVariantCollection(MemoryLabel label, CreationMode mode)
    : NamedObject(label, mode)
{
}

ShaderVariantCollection::~ShaderVariantCollection() = default;

bool ShaderVariantCollection::Add(Shader* shader, int passType, const ShaderKeywordSet& keywords)
{
    if (shader == nullptr || !IsValidPassType(passType))
        return false;
    // Creates the entry for a shader's first variant. A duplicate can only turn up in an entry
    // that already had variants, so a refused add leaves no empty entry behind.
    std::vector<VariantInfo>& variants = m_Shaders[shader->GetInstanceID()].variants;
    const VariantInfo variant{keywords, passType};
    // The position serves both as the only place to check for an equal variant and as the
    // insertion point. With pass types 0, 4 and 8 listed, a variant of pass type 5 goes to index
    // 2, before the 8.
    const auto place = std::lower_bound(variants.begin(), variants.end(), variant);
    if (place != variants.end() && *place == variant)
        return false;
    variants.insert(place, variant);
    // Reached only when the list really grew; a refused duplicate leaves the warmed-up state
    // alone.
    m_WarmedUp = false;
    return true;
}

// Needs an exact match of pass type and keyword set. False means nothing was removed, and the
// warmed-up state is then kept.
bool ShaderVariantCollection::Remove(Shader* shader, int passType, const ShaderKeywordSet& keywords)
{
    if (shader == nullptr || !IsValidPassType(passType))
        return false;
    const auto entry = m_Shaders.find(shader->GetInstanceID());
    if (entry == m_Shaders.end())
        return false;
    std::vector<VariantInfo>& variants = entry->second.variants;
    const VariantInfo variant{keywords, passType};
    const auto place = std::lower_bound(variants.begin(), variants.end(), variant);
    if (place == variants.end() || !(*place == variant))
        return false;
    // An emptied entry stays and still counts as a shader.
    variants.erase(place);
    m_WarmedUp = false;
    return true;
}

bool ShaderVariantCollection::Contains(Shader* shader, int passType, const ShaderKeywordSet& keywords) const
{
    if (shader == nullptr || !IsValidPassType(passType))
        return false;
    // A find rather than operator[], which would insert an empty entry for an unknown shader and
    // raise GetShaderCount.
    const auto entry = m_Shaders.find(shader->GetInstanceID());
    if (entry == m_Shaders.end())
        return false;
    const std::vector<VariantInfo>& variants = entry->second.variants;
    const VariantInfo variant{keywords, passType};
    const auto place = std::lower_bound(variants.begin(), variants.end(), variant);
    return place != variants.end() && *place == variant;
}

// Drops the shader entries themselves, so GetShaderCount falls to 0, unlike removing the variants
// one at a time.
void ShaderVariantCollection::Clear()
{
    m_Shaders.clear();
    m_WarmedUp = false;
}

// Entries emptied by Remove add 0 here: two shaders with 3 and 0 variants give 3, while
// GetShaderCount gives 2.
int ShaderVariantCollection::GetVariantCount() const
{
    size_t count = 0;
    for (const auto& entry : m_Shaders)
        count += entry.second.variants.size();
    return int(count);
}

// Takes one of three paths, chosen at compile time by the transfer type: remapping references,
// reading, or any other transfer, which fills the stored map from the live one first.
template<class TransferFunction>
void ShaderVariantCollection::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    if constexpr (IsRemapTransfer<TransferFunction>())
    {
        // Keys are replaced in place, in map order.
        ShaderMap remapped;
        for (auto& entry : m_Shaders)
        {
            // The keys of a std::map are const, so the id is changed in a local copy and the entry
            // is moved into a new map, which also puts it in the order of its new id. If two ids
            // become the same, emplace keeps the entry that came first.
            int32_t instanceID = entry.first;
            TransferPPtrData(instanceID, transfer);
            remapped.emplace(instanceID, std::move(entry.second));
        }
        m_Shaders.swap(remapped);
        return;
    }
    // Stays empty when reading, until the transfer below fills it.
    StoredShaderMap stored;
    if constexpr (!TransferFunction::IsReading())
    {
        for (const auto& entry : m_Shaders)
        {
            ShaderReferenceByID key;
            key.instanceID = entry.first;
            StoredShaderInfo& info = stored[key];
            for (const VariantInfo& variant : entry.second.variants)
            {
                StoredVariantInfo& out = info.variants.emplace_back();
                // Keywords leave as names rather than as bit words, so the stored data does not
                // carry bit positions.
                variant.keywords.ToKeywordString(out.keywords);
                out.passType = variant.passType;
            }
        }
    }
    // A later entry of a key already read is dropped; lists keep their stored order.
    transfer.Transfer(stored, "m_Shaders");
    if constexpr (TransferFunction::IsReading())
    {
        // Cleared only after the transfer, so what was read replaces the earlier contents instead
        // of merging with them.
        m_Shaders.clear();
        for (const auto& entry : stored)
        {
            ShaderInfo& info = m_Shaders[entry.first.instanceID];
            info.variants.reserve(entry.second.variants.size());
            for (const StoredVariantInfo& variant : entry.second.variants)
            {
                VariantInfo& in = info.variants.emplace_back();
                // The reverse of ToKeywordString above: the names become a keyword set again.
                ShaderKeywordSet::FromKeywordString(variant.keywords, in.keywords);
                in.passType = variant.passType;
            }
        }
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(ShaderVariantCollection)

QUARN_INSTANTIATE_TRANSFERS(ShaderVariantCollection);

void RegisterShaderVariantCollectionType()
{
    // An id other than -1 marks the type as registered, which makes a repeated call harmless.
    if (ShaderVariantCollection::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&ShaderVariantCollection::s_TypeRecord, &NamedObject::s_TypeRecord,
        "ShaderVariantCollection", "", 200, int32_t(sizeof(ShaderVariantCollection)), false, false);
    // Set before RegisterType so that the registry receives a record that can already create
    // objects.
    s_Info.factory = ProduceObjectOfClass<ShaderVariantCollection>;
    TypeRegistry::RegisterType(s_Info);
}
