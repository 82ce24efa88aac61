/*
 * Keeps a multimap from asset path to instance id and a list of dependency records sorted by
 * object id, and answers lookups from both. Transfer reads and writes them through temporary lists
 * shaped like the stored data; AddEntry and AddDependency fill them by hand. FindDependency is a
 * binary search, so the records must be in order before GetDependencies or PreloadDependencies
 * runs; a read and AddDependency both sort them. GetDependencies just gathers ids, while
 * PreloadDependencies walks the same records and loads what they name.
 */
#include "Runtime/serialization/ResourceManager.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/StoredObjectManager.h"

#include <algorithm>
#include <set>

TypeRecord ResourceManager::s_TypeRecord;

namespace
{
// One entry of m_Container as stored.
struct ContainerPair
{
    static const char* GetTypeString() { return CommonString::Pair(); }
    static constexpr bool kTransferIgnoreTypeMismatch = true;
    static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, CommonString::First());
        transfer.Transfer(second, CommonString::Second());
    }
    EngineString first{kMemString};
    ObjectReferenceByID second;
};

// m_Container as stored: a "map" of pairs.
struct ContainerEntries
{
    dynamic_array<ContainerPair> entries{kMemTempAlloc};
};

// A stored "vector" aligned to 4 after its array: the align flag goes on the
// array node, as a string's does.
template<class T>
struct ArrayAlignedVector
{
    dynamic_array<T> items;
};

// One record of m_DependentAssets as stored.
struct StoredDependency
{
    static const char* GetTypeString() { return "ResourceManager_Dependency"; }
    static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(object, "m_Object");
        transfer.Transfer(dependencies, "m_Dependencies");
    }
    ObjectReferenceByID object;
    ArrayAlignedVector<ObjectReferenceByID> dependencies{dynamic_array<ObjectReferenceByID>(kMemResource)};
};

bool EqualsIgnoringASCIICase(char a, char b)
{
    // Adding 32 takes 'A' (65) to 'a' (97); bytes outside A to Z, such as those of UTF-8
    // sequences, are compared as they are.
    if (a >= 'A' && a <= 'Z')
        a = char(a + 32);
    if (b >= 'A' && b <= 'Z')
        b = char(b + 32);
    return a == b;
}

Object* FindOrLoadResource(int32_t instanceID)
{
    return instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
}

// Finds the class without loading the object: a loaded object answers for itself, otherwise the
// stored object manager is asked. Null means that the class is unknown.
const TypeRecord* ClassOf(int32_t instanceID)
{
    if (Object* object = FindInstanceIDInTable(instanceID))
        return object->GetType();
    StoredObjectManager* manager = GetStoredObjectManagerPtr();
    return manager != nullptr ? manager->GetStoredObjectType(instanceID) : nullptr;
}

constexpr int32_t kMonoScriptClassID = 115;
}

template<>
struct SerializeTraits<ContainerEntries>
{
    typedef ContainerPair value_type;
    static const char* GetTypeString() { return CommonString::Map(); }
    static constexpr bool kIsBasicType = false;
    [[maybe_unused]] static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(ContainerEntries& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data.entries, 0);
    }
};

template<class T>
struct SerializeTraits<ArrayAlignedVector<T>>
{
    typedef T value_type;
    static const char* GetTypeString() { return CommonString::Vector(); }
    static constexpr bool kIsBasicType = false;
    [[maybe_unused]] static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(ArrayAlignedVector<T>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data.items, 0);
        transfer.Align();
    }
    static void ResizeInitialized(ArrayAlignedVector<T>& data, size_t size) { data.items.resize_initialized(size, true); }
};

ResourceManager::ResourceManager(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode), m_DependentAssets(kMemResource)
{
}

ResourceManager::~ResourceManager() = default;

// One function serves reading, writing and remapping. Unless it reads, it first copies the members
// into lists of the stored shape; after the transfer, a read or a remap rebuilds the members from
// those lists. The order of the two transfers is part of the stored layout.
template<class TransferFunction>
void ResourceManager::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);

    ContainerEntries container;
    ArrayAlignedVector<StoredDependency> dependent{dynamic_array<StoredDependency>(kMemTempAlloc)};
    if constexpr (!TransferFunction::IsReading())
    {
        container.entries.reserve(m_Container.size());
        for (const auto& entry : m_Container)
        {
            ContainerPair& pair = container.entries.emplace_back();
            pair.first.assign(entry.first.c_str(), entry.first.size());
            pair.second.instanceID = entry.second;
        }
        dependent.items.resize_initialized(m_DependentAssets.size(), true);
        for (size_t i = 0; i < m_DependentAssets.size(); ++i)
        {
            dependent.items[i].object.instanceID = m_DependentAssets[i].object;
            dependent.items[i].dependencies.items.resize_initialized(m_DependentAssets[i].dependencies.size(), true);
            for (size_t d = 0; d < m_DependentAssets[i].dependencies.size(); ++d)
                dependent.items[i].dependencies.items[d].instanceID = m_DependentAssets[i].dependencies[d];
        }
    }

    transfer.Transfer(container, "m_Container");
    transfer.Transfer(dependent, "m_DependentAssets");

    constexpr bool kStoresBack = TransferFunction::IsReading() || IsRemapTransfer<TransferFunction>();
    if constexpr (kStoresBack)
    {
        // The transfer saw only the temporary lists, so changed ids have to be copied back. A
        // remap that does not write back ends here and leaves the members untouched.
        if constexpr (IsRemapTransfer<TransferFunction>())
            if (!transfer.WritesBack())
                return;
        m_Container.clear();
        // The upper_bound hint puts an entry behind those with an equal key, so equal paths keep
        // the order of the file: "a" with 5, then "a" with 3, stays 5, 3.
        for (const ContainerPair& pair : container.entries)
            m_Container.emplace_hint(m_Container.upper_bound(pair.first), EngineString(pair.first.c_str(), pair.first.size(), kMemString),
                pair.second.instanceID);
        m_DependentAssets.clear();
        m_DependentAssets.resize_initialized(dependent.items.size(), true);
        for (size_t i = 0; i < dependent.items.size(); ++i)
        {
            m_DependentAssets[i].object = dependent.items[i].object.instanceID;
            m_DependentAssets[i].dependencies.reserve(dependent.items[i].dependencies.items.size());
            for (const ObjectReferenceByID& reference : dependent.items[i].dependencies.items)
                m_DependentAssets[i].dependencies.push_back(reference.instanceID);
        }
        if constexpr (TransferFunction::IsReading())
            SortDependentAssets();
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(ResourceManager)

void ResourceManager::SortDependentAssets()
{
    std::sort(m_DependentAssets.begin(), m_DependentAssets.end(), [](const Dependency& a, const Dependency& b) { return a.object < b.object; });
}

// The path is stored as given. GetPathRange lower-cases its query, so it does not find a path
// added with capital letters; ResourcePathMatchesFolder ignores case on both sides and does.
void ResourceManager::AddEntry(const EngineString& path, int32_t instanceID)
{
    m_Container.emplace_hint(m_Container.upper_bound(path), EngineString(path.c_str(), path.size(), kMemString), instanceID);
}

// Sorts the whole list after each record, so FindDependency works at once, but pointers to records
// taken earlier no longer hold. Records for the same object are not merged, and FindDependency
// returns one of them.
void ResourceManager::AddDependency(int32_t instanceID, const dynamic_array<int32_t>& dependencies)
{
    Dependency& record = m_DependentAssets.emplace_back();
    record.object = instanceID;
    record.dependencies.assign(dependencies.begin(), dependencies.end());
    SortDependentAssets();
}

// The iterators point into m_Container and not at the temporary key, so they outlast this call; a
// later read clears the map and ends them. An unknown path gives an empty range.
ResourceManager::Range ResourceManager::GetPathRange(const EngineString& path) const
{
    EngineString lowered(path.c_str(), path.size(), kMemTempAlloc);
    for (size_t i = 0; i < lowered.size(); ++i)
        if (lowered[i] >= 'A' && lowered[i] <= 'Z')
            lowered[i] = char(lowered[i] + 32);
    return m_Container.equal_range(lowered);
}

const ResourceManager::Dependency* ResourceManager::FindDependency(int32_t instanceID) const
{
    // lower_bound stops at the first record not below the id, so the id is compared again: with
    // records 10 and 30, a search for 20 lands on 30 and gives null.
    const Dependency* found = std::lower_bound(m_DependentAssets.begin(), m_DependentAssets.end(), instanceID,
        [](const Dependency& record, int32_t id) { return record.object < id; });
    return found != m_DependentAssets.end() && found->object == instanceID ? found : nullptr;
}

void ResourceManager::GetDependencies(int32_t instanceID, dynamic_array<int32_t>& ids) const
{
    // The result list doubles as the visited set, and an id enters it before its dependencies are
    // walked, so cycles end. If 1 needs 2 and 3, and 2 needs 1 and 3, the result for 1 is 1, 2, 3.
    // Ids already in the list on entry count as visited, and their dependencies are not added.
    if (std::find(ids.begin(), ids.end(), instanceID) != ids.end())
        return;
    ids.push_back(instanceID);
    const Dependency* record = FindDependency(instanceID);
    if (record == nullptr)
        return;
    for (int32_t dependency : record->dependencies)
        GetDependencies(dependency, ids);
}

namespace
{
// Walks depth first and loads a dependency before going on to what that one needs. The starting id
// itself is not loaded unless a cycle leads back to it.
void VisitDependencies(const ResourceManager& manager, int32_t instanceID, std::set<int32_t>& visited, bool scriptsOnly,
    const ResourceManager::Dependency* (*find)(const ResourceManager&, int32_t))
{
    if (visited.count(instanceID) != 0)
        return;
    const ResourceManager::Dependency* record = find(manager, instanceID);
    if (record == nullptr)
        return;
    visited.insert(instanceID);
    for (int32_t dependency : record->dependencies)
    {
        if (scriptsOnly)
        {
            // The class is looked up without a load, so this pass brings in scripts alone. An id
            // of unknown class is left to the second pass.
            const TypeRecord* type = ClassOf(dependency);
            if (type != nullptr && type->persistentTypeID == kMonoScriptClassID)
                FindOrLoadResource(dependency);
        }
        else if (FindInstanceIDInTable(dependency) == nullptr)
            FindOrLoadResource(dependency);
        VisitDependencies(manager, dependency, visited, scriptsOnly, find);
    }
}
}

void ResourceManager::PreloadDependencies(int32_t instanceID) const
{
    // FindDependency is private, but a lambda inside a member may call it, and without captures it
    // converts to the plain function pointer that VisitDependencies takes.
    auto find = [](const ResourceManager& manager, int32_t id) { return manager.FindDependency(id); };
    // Each pass needs a visited set of its own: with a shared one the second pass would find the
    // starting id already visited and load nothing.
    for (bool scriptsOnly : {true, false})
    {
        std::set<int32_t> visited;
        VisitDependencies(*this, instanceID, visited, scriptsOnly, find);
    }
}

bool ResourcePathMatchesFolder(const EngineString& key, const EngineString& path)
{
    if (path.empty())
        return true;
    if (key.size() < path.size())
        return false;
    for (size_t i = 0; i < path.size(); ++i)
        if (!EqualsIgnoringASCIICase(key[i], path[i]))
            return false;
    // Comparing the sizes first keeps key[path.size()] in range. The path "ui" takes "ui" and
    // "ui/icon" but not "uikit"; the path "ui/" takes "ui/icon" because of its own last character.
    return key.size() == path.size() || key[path.size()] == '/' || path[path.size() - 1] == '/';
}

ResourceManager* GetResourceManagerPtr()
{
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerResourceManager);
    return manager != nullptr && manager->IsDerivedFrom(&ResourceManager::s_TypeRecord) ? static_cast<ResourceManager*>(manager) : nullptr;
}

ResourceManager& GetResourceManager()
{
    // For callers that know the manager is loaded; GetResourceManagerPtr is the one to use where
    // it may be null.
    return *GetResourceManagerPtr();
}

void RegisterResourceManagerType()
{
    // Static because the registration record keeps a pointer to the array.
    static const TypeAttribute kAttributes[] = {{&g_NoReferencesAttributeType, nullptr}};
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&ResourceManager::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "ResourceManager", "", ResourceManager::kClassID, int32_t(sizeof(ResourceManager)), false, true);
    s_Info.factory = ProduceObjectOfClass<ResourceManager>;
    s_Info.attributes = kAttributes;
    s_Info.attributeCount = 1;
    TypeRegistry::RegisterType(s_Info);
}
