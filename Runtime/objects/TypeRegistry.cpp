/*
 * Keeps the table of all registered classes and answers lookups by persistent id, name and
 * run-time index. Registration copies each class's values into its static record and enters it in
 * the id and name maps; InitializeAllTypes then builds the class tree and numbers it so that a
 * subtree is one index range. Derived-type queries and attribute bits rest on those indices and
 * are of use only after that step. The registry must be created before the first registration, and
 * the free functions at the end forward to that one instance, returning null or doing nothing
 * while it does not exist.
 */
#include "Runtime/objects/TypeRegistry.h"

#include "Runtime/objects/Object.h"
#include "Runtime/profiler/ProfilerFrameStats.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/TextConversion.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>

// Used only as a key: attributes are matched by this record's address, not by its contents.
TypeRecord g_NoReferencesAttributeType;

namespace
{
TypeRegistry* s_TypeRegistry = nullptr;

// Filled by static initialisers, so it is a plain array in zero-initialised storage.
struct AttributeBitSet
{
    const TypeRecord* attributeType;
    uint64_t* bits;
};
constexpr int32_t kMaxAttributeBitSets = 16;
AttributeBitSet s_AttributeBitSets[kMaxAttributeBitSets];
int32_t s_AttributeBitSetCount = 0;

// Zero-initialised before any constructor runs, so the static object below can register it during
// start-up. InitializeAllTypes fills it later.
uint64_t s_NoReferencesBits[kTypeAttributeBitSetWords];
struct RegisterNoReferencesBits
{
    RegisterNoReferencesBits() { RegisterTypeAttributeBitSet(&g_NoReferencesAttributeType, s_NoReferencesBits); }
} s_RegisterNoReferencesBits;

// Copies the TypeRecord part of a registration; the target pointer and the callbacks stay behind.
// A field added to TypeRecord must be added here too, or registered records keep its default.
void CopyRecordFields(TypeRecord& target, const TypeRecord& source)
{
    target.base = source.base;
    target.factory = source.factory;
    target.className = source.className;
    target.classNamespace = source.classNamespace;
    target.module = source.module;
    target.persistentTypeID = source.persistentTypeID;
    target.size = source.size;
    target.runtimeTypeIndex = source.runtimeTypeIndex;
    target.descendantCount = source.descendantCount;
    target.isAbstract = source.isAbstract;
    target.isSealed = source.isSealed;
    target.isStripped = source.isStripped;
    target.attributes = source.attributes;
    target.attributeCount = source.attributeCount;
}

// One node of the class tree built by InitializeAllTypes.
struct ClassTreeNode
{
    TypeRecord* type;
    // Links are positions in the node array, with -1 for none, because the array may move its
    // elements as it grows.
    int32_t firstChild;
    int32_t nextSibling;
};

// Builds the class tree; each added record's run-time index holds its node number
// while the tree is built.
class TypeTreeBuilder
{
public:
    TypeTreeBuilder()
        : m_Nodes(kMemTempAlloc)
        , m_Roots(kMemTempAlloc)
    {
    }

    // Adds the base before the type itself, so a parent always has a lower node number. A type
    // already reached through one of its descendants is not added twice.
    int32_t Add(TypeRecord* type)
    {
        if (type->runtimeTypeIndex != TypeRecord::kUnassignedRuntimeIndex)
            return int32_t(type->runtimeTypeIndex);
        // A base that the caller never adds itself still gets its node through this recursion; -1
        // marks a type without a base.
        int32_t parent = -1;
        if (type->base != nullptr)
            parent = Add(const_cast<TypeRecord*>(type->base));
        const int32_t node = int32_t(m_Nodes.size());
        type->runtimeTypeIndex = uint32_t(node);
        m_Nodes.push_back(ClassTreeNode{type, -1, -1});
        if (parent < 0)
        {
            m_Roots.push_back(node);
            return node;
        }
        // Siblings stay sorted by name: before the first one not less than this one.
        int32_t* link = &m_Nodes[parent].firstChild;
        // The link points at the slot to change, either the parent's firstChild or a sibling's
        // nextSibling. With Camera and Light present, Collider passes Camera, stops at Light and
        // goes between them. The node was appended beforehand, so the array does not move while
        // the link is held.
        while (*link >= 0 && strcmp(m_Nodes[*link].type->className, type->className) < 0)
            link = &m_Nodes[*link].nextSibling;
        m_Nodes[node].nextSibling = *link;
        *link = node;
        return node;
    }

    dynamic_array<ClassTreeNode>& Nodes() { return m_Nodes; }
    const dynamic_array<int32_t>& Roots() const { return m_Roots; }

private:
    dynamic_array<ClassTreeNode> m_Nodes;
    dynamic_array<int32_t> m_Roots;
};

// Numbers a subtree depth-first in pre-order and returns its descendant count.
// Types past the array's bound stay without an index and count as refused.
uint32_t NumberSubtree(dynamic_array<ClassTreeNode>& nodes, int32_t node, uint32_t& counter, RuntimeTypeArray& runtimeTypes,
    uint32_t& refused, const char*& firstRefused)
{
    TypeRecord* type = nodes[node].type;
    // A refused type takes its whole subtree with it. Returning 0 keeps it out of its ancestors'
    // counts, so their ranges cover numbered types only.
    if (counter >= uint32_t(RuntimeTypeArray::kMaxRuntimeTypes))
    {
        if (refused++ == 0)
            firstRefused = type->className;
        type->runtimeTypeIndex = TypeRecord::kUnassignedRuntimeIndex;
        type->descendantCount = 0;
        for (int32_t child = nodes[node].firstChild; child >= 0; child = nodes[child].nextSibling)
            NumberSubtree(nodes, child, counter, runtimeTypes, refused, firstRefused);
        return 0;
    }
    // The type takes its number before its children, which makes the subtree contiguous. An Object
    // with children A and B, where A has a child A1, gets Object 0, A 1, A1 2, B 3, with counts 4,
    // 2, 1, 1. A1 lies in A's range because 2 - 1 < 2; B does not because 3 - 1 is 2.
    type->runtimeTypeIndex = counter;
    runtimeTypes.types[counter] = type;
    ++counter;
    // Starts at 1 because the count includes the type itself; this is also what makes a type
    // derive from itself.
    uint32_t count = 1;
    for (int32_t child = nodes[node].firstChild; child >= 0; child = nodes[child].nextSibling)
        count += NumberSubtree(nodes, child, counter, runtimeTypes, refused, firstRefused);
    type->descendantCount = count;
    return count;
}

// Several subsystems may keep a set for one attribute (the type registry's and the
// unused-asset collector's for "no references"): each gets the bit, whatever order
// their static initialisers ran in.
void FillAttributeBits(const TypeRecord& type)
{
    const uint32_t index = type.runtimeTypeIndex;
    // The unassigned marker is far above the bound, so a type without an index is skipped here as
    // well.
    if (index >= uint32_t(RuntimeTypeArray::kMaxRuntimeTypes))
        return;
    // The bit's place is the run-time index: index 70 sets bit 6 of word 1. Bits are only ever set
    // here, never cleared.
    for (uint64_t i = 0; i < type.attributeCount; ++i)
        for (int32_t set = 0; set < s_AttributeBitSetCount; ++set)
            if (s_AttributeBitSets[set].attributeType == type.attributes[i].attributeType)
                s_AttributeBitSets[set].bits[index / 64] |= uint64_t(1) << (index % 64);
}
}

// Stores the caller's pointer, so the array must outlive its use and have room for every run-time
// index. A set registered after InitializeAllTypes has run gets no bits from that run.
void RegisterTypeAttributeBitSet(const TypeRecord* attributeType, uint64_t* bits)
{
    if (s_AttributeBitSetCount >= kMaxAttributeBitSets)
    {
        LogMessage("Too many type attribute bit sets are registered; the attribute gets no bit set.", 0, "", __LINE__, 0x1);
        return;
    }
    s_AttributeBitSets[s_AttributeBitSetCount++] = AttributeBitSet{attributeType, bits};
}

// The info keeps a pointer to the array, which is why the array is static. Attributes the info
// held before are replaced, not extended.
void SetHoldsNoReferencesAttribute(TypeRegistrationInfo& info)
{
    static const TypeAttribute kAttributes[] = {{&g_NoReferencesAttributeType, nullptr}};
    info.attributes = kAttributes;
    info.attributeCount = 1;
}

// Reads the bit at the type's run-time index, so the answer has meaning only once
// InitializeAllTypes has numbered the types. The type must not be null.
bool TypeHoldsNoReferences(const TypeRecord* type)
{
    return TestTypeAttributeBit(s_NoReferencesBits, type->runtimeTypeIndex);
}

TypeRegistry::TypeRegistry(const TypeRecord* rootType)
    : m_RootType(rootType)
    , m_ClassCallbacks(kMemBaseObject)
{
    // With a count of 0 every lookup by run-time index returns null until the types are numbered.
    m_RuntimeTypes.count = 0;
}

TypeRegistry::~TypeRegistry()
{
    m_RuntimeTypes.count = 0;
    // The placeholders are the only records the registry allocates itself. Registered records
    // belong to their classes and are left alone.
    m_Placeholders.ForEach([&](const auto& bucket) { QuarnDelete(bucket.value, kMemBaseObject); });
}

void TypeRegistry::RegisterType(const TypeRegistrationInfo& info)
{
    if (s_TypeRegistry == nullptr)
    {
        LogMessage("A type was registered before the type registry exists.", 0, "", __LINE__, 0x1);
        return;
    }
    s_TypeRegistry->AddType(info);
}

// Only reports a clash with a registered or reserved id; it does not stop the registration that
// follows.
void TypeRegistry::CheckClassIDConflict(int32_t id, const char* name)
{
    if (TypeRecord* const* existing = m_TypesByID.Find(id))
    {
        const EngineString message = FormatString(
            "ClassID %d (%s) conflicts with that of another class (%s). Please resolve the conflict.", id, name, (*existing)->className);
        LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
    }
    if (const char* const* reserved = m_ReservedIDs.Find(id))
    {
        const EngineString message = FormatString(
            "ClassID %d (%s) conflicts with that of another class (%s). Please resolve the conflict.", id, name, *reserved);
        LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
    }
}

// Fills the class's own record and enters it in the maps. The index copied from the info is
// normally still unassigned, so a type added after InitializeAllTypes has none until that runs
// again.
void TypeRegistry::AddType(const TypeRegistrationInfo& info)
{
    CheckClassIDConflict(info.persistentTypeID, info.className);
    TypeRecord* target = info.target;
    CopyRecordFields(*target, info);
    m_TypesByID.Set(target->persistentTypeID, target);

    if (info.initializeClass != nullptr || info.postInitializeClass != nullptr || info.cleanupClass != nullptr)
    {
        const ClassCallbacks callbacks = {target->persistentTypeID, info.initializeClass, info.postInitializeClass, info.cleanupClass};
        // Keeps the callbacks sorted by persistent id, so their running order does not depend on
        // the order of registration. A second entry for the same id replaces the first.
        ClassCallbacks* position = m_ClassCallbacks.begin();
        while (position != m_ClassCallbacks.end() && position->persistentTypeID < callbacks.persistentTypeID)
            ++position;
        if (position != m_ClassCallbacks.end() && position->persistentTypeID == callbacks.persistentTypeID)
            *position = callbacks;
        else
            m_ClassCallbacks.insert(position, callbacks);
    }

    // A stripped type can still be found by id but not by name.
    if (!target->isStripped)
    {
        bool inserted = false;
        // The reference points into the map, so on a repeated name the assignment below makes the
        // latest registration win.
        TypeRecord*& stored = m_TypesByName.FindOrInsert(target->className, target, &inserted);
        if (!inserted)
            stored = target;
    }
}

// Registers a record with no base and no factory, so it becomes a root of its own in the class
// tree.
void TypeRegistry::RegisterPseudoType(int32_t id, TypeRecord* record, const char* name, const char* nameSpace)
{
    TypeRegistrationInfo info;
    info.className = name;
    info.classNamespace = nameSpace;
    info.persistentTypeID = id;
    info.size = 0;
    info.target = record;
    AddType(info);
}

// Marks the record as stripped, which keeps it out of the name map and stops InitializeAllTypes
// from adding it by itself.
void TypeRegistry::RegisterStrippedType(int32_t id, TypeRecord* record, const char* name, const char* nameSpace)
{
    TypeRegistrationInfo info;
    info.className = name;
    info.classNamespace = nameSpace;
    info.persistentTypeID = id;
    info.size = -1;
    info.isStripped = true;
    info.target = record;
    AddType(info);
}

void TypeRegistry::InitializeAllTypes()
{
    // A record's index tells the tree builder whether it was added, so every record
    // starts unassigned.
    m_TypesByID.ForEach([](const auto& bucket) { bucket.value->runtimeTypeIndex = TypeRecord::kUnassignedRuntimeIndex; });
    // Reset separately, as the root type need not be in the id map.
    const_cast<TypeRecord*>(m_RootType)->runtimeTypeIndex = TypeRecord::kUnassignedRuntimeIndex;

    TypeTreeBuilder tree;
    // Added first so that the numbering starts with the root type's tree.
    tree.Add(const_cast<TypeRecord*>(m_RootType));
    m_TypesByID.ForEach([&](const auto& bucket) {
        if (!bucket.value->isStripped)
            tree.Add(bucket.value);
    });

    dynamic_array<ClassTreeNode>& nodes = tree.Nodes();
    // The indices still hold node numbers from the build. They are cleared so that none is taken
    // for a final index, both in the id map and in nodes reached only as someone's base.
    m_TypesByID.ForEach([](const auto& bucket) { bucket.value->runtimeTypeIndex = TypeRecord::kUnassignedRuntimeIndex; });
    for (ClassTreeNode& node : nodes)
        node.type->runtimeTypeIndex = TypeRecord::kUnassignedRuntimeIndex;

    // One counter runs through all the roots, so separate trees get ranges that follow each other
    // without overlap.
    uint32_t counter = 0;
    uint32_t refused = 0;
    const char* firstRefused = nullptr;
    for (int32_t root : tree.Roots())
    {
        if (nodes[root].type->runtimeTypeIndex != TypeRecord::kUnassignedRuntimeIndex)
            continue;
        NumberSubtree(nodes, root, counter, m_RuntimeTypes, refused, firstRefused);
    }
    m_RuntimeTypes.count = int32_t(counter);

    if (refused != 0)
    {
        const EngineString message = FormatString(
            "Only %d types can receive a runtime type index; %u types, starting with %s, are left without one and cannot be used.",
            RuntimeTypeArray::kMaxRuntimeTypes, refused, firstRefused);
        LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
    }

    // Must come after the numbering, since the index decides which bit is set.
    for (int32_t i = 0; i < m_RuntimeTypes.count; ++i)
        FillAttributeBits(*m_RuntimeTypes.types[i]);
}

const TypeRecord* TypeRegistry::FindTypeByClassID(int32_t id) const
{
    TypeRecord* const* found = m_TypesByID.Find(id);
    return found != nullptr ? *found : nullptr;
}

const TypeRecord* TypeRegistry::FindTypeByName(const char* name, int32_t caseInsensitive) const
{
    if (name == nullptr)
        return nullptr;
    // Only the value 1 selects the case-insensitive search, which scans the whole map and returns
    // the first match in map order. Any other value uses the direct lookup.
    if (caseInsensitive != 1)
    {
        TypeRecord* const* found = m_TypesByName.Find(name);
        return found != nullptr ? *found : nullptr;
    }
    const TypeRecord* result = nullptr;
    m_TypesByName.ForEach([&](const auto& bucket) {
        if (result == nullptr && StrICmp(bucket.key, name) == 0)
            result = bucket.value;
    });
    return result;
}

// Gives a record for any id, kept apart from the registered types, which are not consulted. A new
// one carries only the id and has no run-time index; later calls with that id return the same
// pointer, valid until the registry is destroyed.
const TypeRecord* TypeRegistry::FindOrCreateTypeByClassID(int32_t id)
{
    {
        ReadWriteLockReadScope read(m_PlaceholderLock);
        if (TypeRecord* const* found = m_Placeholders.Find(id))
            return *found;
    }
    // The read lock is released before the write lock is taken, so another thread may add the same
    // id in between. FindOrInsert then returns that thread's record, and the one made here is
    // deleted.
    ReadWriteLockWriteScope write(m_PlaceholderLock);
    TypeRecord* record = QUARN_NEW(TypeRecord, kMemBaseObject)();
    record->persistentTypeID = id;
    bool inserted = false;
    TypeRecord* stored = m_Placeholders.FindOrInsert(id, record, &inserted);
    if (!inserted)
        QuarnDelete(record, kMemBaseObject);
    return stored;
}

// Appends to the output without clearing it, and includes the base itself unless abstract types
// are left out and it is abstract. A base that is null or has no index adds nothing.
void TypeRegistry::FindAllDerivedTypes(const TypeRecord* base, dynamic_array<const TypeRecord*>& out, int32_t onlyNonAbstract) const
{
    if (base == nullptr || !base->HasRuntimeIndex())
        return;
    if (out.capacity() < base->descendantCount)
        out.reserve(base->descendantCount);
    // The subtree is a plain index range: a base at index 5 with a count of 3 covers 5, 6 and 7.
    const uint32_t end = base->runtimeTypeIndex + base->descendantCount;
    for (uint32_t index = base->runtimeTypeIndex; index < end; ++index)
    {
        const TypeRecord* type = GetTypeByRuntimeIndex(index);
        if (type == nullptr || (onlyNonAbstract == 1 && type->isAbstract))
            continue;
        out.push_back(type);
    }
}

// Walks the same range as FindAllDerivedTypes, but starts from an id and yields persistent ids. An
// unknown id leaves the output unchanged.
void TypeRegistry::FindAllDerivedClassIDs(int32_t id, dynamic_array<int32_t>& out, int32_t onlyNonAbstract) const
{
    const TypeRecord* base = FindTypeByClassID(id);
    if (base == nullptr || !base->HasRuntimeIndex())
        return;
    const uint32_t end = base->runtimeTypeIndex + base->descendantCount;
    for (uint32_t index = base->runtimeTypeIndex; index < end; ++index)
    {
        const TypeRecord* type = GetTypeByRuntimeIndex(index);
        if (type == nullptr || (onlyNonAbstract == 1 && type->isAbstract))
            continue;
        out.push_back(type->persistentTypeID);
    }
}

const TypeRecord* TypeRegistry::GetTypeByRuntimeIndex(uint32_t index) const
{
    // The unassigned marker fails this test too, so it can be passed in and gives null.
    if (index >= uint32_t(m_RuntimeTypes.count))
        return nullptr;
    return m_RuntimeTypes.types[index];
}

// Runs in ascending order of persistent id, the order AddType keeps the list in.
void TypeRegistry::CallClassInitializers()
{
    for (size_t i = 0; i < m_ClassCallbacks.size(); ++i)
        if (m_ClassCallbacks[i].initializeClass != nullptr)
            m_ClassCallbacks[i].initializeClass();
}

void TypeRegistry::CallClassPostInitializers()
{
    for (size_t i = 0; i < m_ClassCallbacks.size(); ++i)
        if (m_ClassCallbacks[i].postInitializeClass != nullptr)
            m_ClassCallbacks[i].postInitializeClass();
}

void TypeRegistry::CallClassCleanups()
{
    // Goes backwards, so classes are cleaned up in the reverse of the order in which they were
    // initialised.
    for (size_t i = m_ClassCallbacks.size(); i-- > 0;)
        if (m_ClassCallbacks[i].cleanupClass != nullptr)
            m_ClassCallbacks[i].cleanupClass();
}

namespace
{
// The profiler's frame statistics keep per-class counts by runtime index and store
// them by persistent class id.
bool PersistentIDOfRuntimeIndex(uint32_t index, int32_t& classID)
{
    // Goes through the free function, so without a registry the lookup fails cleanly with false
    // and classID stays unchanged.
    const TypeRecord* type = GetTypeByRuntimeIndex(index);
    if (type == nullptr)
        return false;
    classID = type->persistentTypeID;
    return true;
}

bool RuntimeIndexOfPersistentID(int32_t classID, uint32_t& index)
{
    const TypeRecord* type = FindTypeByClassID(classID);
    // A stripped or refused type may be found by id and still have no index to report.
    if (type == nullptr || !type->HasRuntimeIndex())
        return false;
    index = type->runtimeTypeIndex;
    return true;
}

const ProfilerClassIDs kProfilerClassIDs = {PersistentIDOfRuntimeIndex, RuntimeIndexOfPersistentID};
} // namespace

void CreateTypeRegistry()
{
    // A second call keeps the existing registry. Only the address of the Object record is passed
    // on, so that record may be filled by a later registration.
    if (s_TypeRegistry == nullptr)
        s_TypeRegistry = QUARN_NEW(TypeRegistry, kMemBaseObject)(&Object::s_TypeRecord);
    SetProfilerClassIDs(&kProfilerClassIDs);
}

void DestroyTypeRegistry()
{
    QuarnDelete(s_TypeRegistry, kMemBaseObject);
    // Cleared so that the free functions see that no registry exists; placeholder pointers handed
    // out earlier are no longer valid.
    s_TypeRegistry = nullptr;
}

TypeRegistry* GetTypeRegistry()
{
    return s_TypeRegistry;
}

const TypeRecord* FindTypeByClassID(int32_t id)
{
    return s_TypeRegistry != nullptr ? s_TypeRegistry->FindTypeByClassID(id) : nullptr;
}

const TypeRecord* FindTypeByName(const char* name, int32_t caseInsensitive)
{
    return s_TypeRegistry != nullptr ? s_TypeRegistry->FindTypeByName(name, caseInsensitive) : nullptr;
}

const TypeRecord* FindOrCreateTypeByClassID(int32_t id)
{
    return s_TypeRegistry != nullptr ? s_TypeRegistry->FindOrCreateTypeByClassID(id) : nullptr;
}

void FindAllDerivedTypes(const TypeRecord* base, dynamic_array<const TypeRecord*>& out, int32_t onlyNonAbstract)
{
    // Without a registry the output is left as it was, so callers see no derived types rather than
    // an error.
    if (s_TypeRegistry != nullptr)
        s_TypeRegistry->FindAllDerivedTypes(base, out, onlyNonAbstract);
}

void FindAllDerivedClassIDs(int32_t id, dynamic_array<int32_t>& out, int32_t onlyNonAbstract)
{
    if (s_TypeRegistry != nullptr)
        s_TypeRegistry->FindAllDerivedClassIDs(id, out, onlyNonAbstract);
}

const TypeRecord* GetTypeByRuntimeIndex(uint32_t index)
{
    return s_TypeRegistry != nullptr ? s_TypeRegistry->GetTypeByRuntimeIndex(index) : nullptr;
}

