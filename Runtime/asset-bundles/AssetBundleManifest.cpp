/*
 * Stores the list of built bundles with their hashes and dependencies, and answers questions about
 * them by bundle name. Bundles refer to each other by index: a query turns the name into an index
 * with FindBundleIndex, reads the info for that index, and turns dependency indices back into
 * names. Transfer restores the index order that these lookups rely on. The queries returning lists
 * clear the output first and sort it by name at the end.
 */
#include "Runtime/asset-bundles/AssetBundleManifest.h"

#include "Runtime/services/settings/StoredFieldTypes.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>
#include <set>

TypeRecord AssetBundleManifest::s_TypeRecord;

namespace
{
constexpr int32_t kLogModeWarning = 512;

// Stored as a "map" or a "set": an array of its elements under that type name.
template<typename Container, int Kind>
struct StoredArrayAs
{
    // A reference, so reading through the wrapper fills the manifest's own container; the wrapper
    // must not outlive it.
    Container& data;
};

bool NameLess(const EngineString& a, const EngineString& b)
{
    const size_t common = std::min(a.size(), b.size());
    const int compared = common != 0 ? memcmp(a.c_str(), b.c_str(), common) : 0;
    return compared != 0 ? compared < 0 : a.size() < b.size();
}

// Checks first, so a table already in order is not moved. The stable sort keeps entries with the
// same index in their stored order, and FindByIndex then returns the first of them.
template<typename Table>
void SortByIndexIfNeeded(Table& table)
{
    const auto byIndex = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(table.begin(), table.end(), byIndex))
        std::stable_sort(table.begin(), table.end(), byIndex);
}

// Needs a table sorted by index. With indices 0, 2, 5, a search for 2 returns its value, while 3
// stops at the entry for 5 and gives null. The pointer refers into the table and is valid only
// until the table changes.
template<typename Table>
auto FindByIndex(const Table& table, int32_t index) -> decltype(&table.front().second)
{
    const auto found =
        std::lower_bound(table.begin(), table.end(), index, [](const auto& entry, int32_t key) { return entry.first < key; });
    return found != table.end() && found->first == index ? &found->second : nullptr;
}

void SortNames(std::vector<EngineString>& names)
{
    std::sort(names.begin(), names.end(), NameLess);
}
}

template<typename Container, int Kind>
struct SerializeTraits<StoredArrayAs<Container, Kind>>
{
    typedef typename SerializeTraits<Container>::value_type value_type;
    // Kind changes only the reported type name; the elements are transferred the same way for
    // both.
    static const char* GetTypeString() { return Kind == 0 ? "map" : "set"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(StoredArrayAs<Container, Kind>& stored, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(stored.data, 0);
    }
};

template<class TransferFunction>
void AssetBundleInfo::Transfer(TransferFunction& transfer)
{
    // The hash goes through a temporary wrapper and is copied back, which is what delivers the
    // value when reading; when writing it puts the same value back.
    StoredHash128 stored{hash};
    transfer.Transfer(stored, "AssetBundleHash");
    hash = stored.value;
    StoredArrayAs<dynamic_array<int32_t>, 1> set{dependencies};
    transfer.Transfer(set, "AssetBundleDependencies");
}

AssetBundleManifest::AssetBundleManifest(MemoryLabel label, CreationMode mode)
    : NamedObject(label, mode), m_AssetBundlesWithVariant(label)
{
}

AssetBundleManifest::~AssetBundleManifest() = default;

// The field names and their order describe the stored data, so changing either affects manifests
// already written. The base class goes first.
template<class TransferFunction>
void AssetBundleManifest::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    StoredArrayAs<NameTable, 0> names{m_AssetBundleNames};
    transfer.Transfer(names, "AssetBundleNames");
    StoredArrayAs<dynamic_array<int32_t>, 1> variants{m_AssetBundlesWithVariant};
    transfer.Transfer(variants, "AssetBundlesWithVariant");
    StoredArrayAs<InfoTable, 0> infos{m_AssetBundleInfos};
    transfer.Transfer(infos, "AssetBundleInfos");
    // Decided at compile time, so the passes that do not read leave the tables untouched.
    if constexpr (TransferFunction::IsReading())
    {
        // Lookups bisect by index: data written out of order would resolve to nothing.
        SortByIndexIfNeeded(m_AssetBundleNames);
        SortByIndexIfNeeded(m_AssetBundleInfos);
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(AssetBundleManifest)

QUARN_INSTANTIATE_TRANSFERS(AssetBundleManifest);

const EngineString* AssetBundleManifest::FindName(int32_t index) const
{
    return FindByIndex(m_AssetBundleNames, index);
}

const AssetBundleInfo* AssetBundleManifest::FindInfo(int32_t index) const
{
    return FindByIndex(m_AssetBundleInfos, index);
}

// The argument is brought to lower case with forward slashes, so "UI\Menu" looks for "ui/menu";
// only A to Z are changed. The stored names are compared as they are. The table is ordered by
// index, not by name, hence the linear scan. Returns -1 when nothing matches.
int32_t AssetBundleManifest::FindBundleIndex(const EngineString& name) const
{
    EngineString normalized(name);
    for (size_t i = 0; i < normalized.size(); ++i)
    {
        char& c = normalized[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c + 0x20);
        else if (c == '\\')
            c = '/';
    }
    for (const auto& entry : m_AssetBundleNames)
        if (strcmp(entry.second.c_str(), normalized.c_str()) == 0)
            return entry.first;
    return -1;
}

Hash128 AssetBundleManifest::GetAssetBundleHash(const EngineString& name) const
{
    const int32_t index = FindBundleIndex(name);
    if (index == -1)
    {
        LogMessage(FormatString("AssetBundle with name \"%s\" doesn't exist in the AssetBundleManifest.", name.c_str()).c_str(), 0, "", __LINE__,
            kLogModeWarning);
        return Hash128();
    }
    const AssetBundleInfo* info = FindInfo(index);
    // A name listed without an info entry gives a default hash too, but without the warning.
    return info != nullptr ? info->hash : Hash128();
}

void AssetBundleManifest::GetAllAssetBundles(std::vector<EngineString>& out) const
{
    out.clear();
    for (const auto& entry : m_AssetBundleNames)
        out.push_back(entry.second);
    SortNames(out);
}

void AssetBundleManifest::GetAllAssetBundlesWithVariant(std::vector<EngineString>& out) const
{
    out.clear();
    for (int32_t index : m_AssetBundlesWithVariant)
    {
        const EngineString* name = FindName(index);
        // An index without a name becomes an empty string, which keeps one output entry per index;
        // such entries sort to the front.
        out.push_back(name != nullptr ? *name : EngineString());
    }
    SortNames(out);
}

void AssetBundleManifest::GetDirectDependencies(const EngineString& name, std::vector<EngineString>& out) const
{
    // The output is cleared before the name is read, so name must not be an element of out.
    out.clear();
    const int32_t index = FindBundleIndex(name);
    const AssetBundleInfo* info = index != -1 ? FindInfo(index) : nullptr;
    // An unknown name and a bundle without info both give an empty list, with no warning.
    if (info == nullptr)
        return;
    for (int32_t dependency : info->dependencies)
    {
        const EngineString* found = FindName(dependency);
        out.push_back(found != nullptr ? *found : EngineString());
    }
    SortNames(out);
}

void AssetBundleManifest::GetAllDependencies(const EngineString& name, std::vector<EngineString>& out) const
{
    out.clear();
    const int32_t index = FindBundleIndex(name);
    if (index == -1)
        return;
    // Over an explicit stack, so that a long chain cannot exhaust the thread's stack;
    // an index already reached is not followed again, which ends cycles.
    std::set<int32_t> reached;
    // The braces make a vector with one element, the index; parentheses would make that many
    // zeros.
    std::vector<int32_t> pending{index};
    while (!pending.empty())
    {
        const AssetBundleInfo* info = FindInfo(pending.back());
        pending.pop_back();
        if (info == nullptr)
            continue;
        // The insert succeeds only the first time an index is seen, so a dependency shared by two
        // bundles is expanded and listed once.
        for (int32_t dependency : info->dependencies)
            if (reached.insert(dependency).second)
                pending.push_back(dependency);
    }
    // In a cycle the start is reached again: with 0 needing 1, 1 needing 2 and 2 needing 0,
    // reached holds 0, 1, 2. Removing 0 leaves 1 and 2, so a bundle is not listed as its own
    // dependency.
    reached.erase(index);
    for (int32_t dependency : reached)
    {
        const EngineString* found = FindName(dependency);
        out.push_back(found != nullptr ? *found : EngineString());
    }
    SortNames(out);
}

void RegisterAssetBundleManifestType()
{
    // Static, so the registration data outlives this call; the factory is filled in before the
    // record is handed to the registry.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&AssetBundleManifest::s_TypeRecord, &NamedObject::s_TypeRecord, "AssetBundleManifest", "",
        AssetBundleManifest::kClassID, int32_t(sizeof(AssetBundleManifest)), false, false);
    s_Info.factory = ProduceObjectOfClass<AssetBundleManifest>;
    TypeRegistry::RegisterType(s_Info);
}
