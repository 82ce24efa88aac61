/*
 * Keeps the tags, layers and sorting layers and converts between their names, ids, indices and
 * values. Tags live in two maps, one per direction; layer names sit in a fixed array with a map
 * for the reverse lookup; sorting layers form an ordered array. Construction and reading both
 * start from ResetToDefaults, which registers the built-in entries before stored ones are added. A
 * sorting layer's value is its position relative to the default layer, the entry with unique id 0,
 * so the default's index is looked up again after the array is read.
 */
#include "Runtime/objects/TagManager.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/threads/Log.h"
#include "Runtime/memory/Allocation.h"

#include <cstdio>
#include <map>
#include <new>

TypeRecord TagManager::s_TypeRecord;

namespace
{
const char* const kUnknownSortingLayer = "<unknown layer>";

// Map nodes are allocated under the label "Resource".
template<typename T>
struct ResourceAllocator
{
    typedef T value_type;
    ResourceAllocator() = default;
    // std::map rebinds the allocator to its own node type, which needs this converting
    // constructor.
    template<typename U>
    ResourceAllocator(const ResourceAllocator<U>&)
    {
    }
    T* allocate(size_t count) { return static_cast<T*>(MallocWithLabel(count * sizeof(T), alignof(T), kMemResource, 0, __FILE__, __LINE__)); }
    void deallocate(T* pointer, size_t) { FreeWithLabel(pointer, kMemResource); }
    // The allocator has no state, so memory from one instance can be freed through another.
    template<typename U>
    bool operator==(const ResourceAllocator<U>&) const
    {
        return true;
    }
};

// Bytewise name order.
struct NameLess
{
    bool operator()(const EngineString& a, const EngineString& b) const { return a.compare(b) < 0; }
};

template<typename Key, typename Value, typename Less = std::less<Key>>
using ResourceMap = std::map<Key, Value, Less, ResourceAllocator<std::pair<const Key, Value>>>;

// A static string gives the lookups that return a reference something that outlives the call.
const EngineString& EmptyString()
{
    static const EngineString s_Empty;
    return s_Empty;
}

void LogPlainMessage(const EngineString& text, int32_t instanceID)
{
    LogMessage(text.c_str(), 0, "", __LINE__, 4, instanceID);
}

EngineString Concatenate(const char* prefix, const EngineString& name, const char* suffix)
{
    EngineString text(prefix);
    text += name;
    text += suffix;
    return text;
}
}

// Entries are added with emplace, so the first one for a key stays. Several tag ids can therefore
// share a name, while the name leads back to the first id registered with it.
struct TagManager::Maps
{
    ResourceMap<EngineString, int32_t, NameLess> tagNameToID;
    ResourceMap<uint32_t, EngineString> tagIDToName;
    ResourceMap<EngineString, int32_t, NameLess> layerNameToIndex;

    void Clear()
    {
        tagNameToID.clear();
        tagIDToName.clear();
        layerNameToIndex.clear();
    }
};

TagManager::TagManager(MemoryLabel label, CreationMode mode)
    : GlobalGameManager(label, mode)
    , m_SortingLayers(kMemDynamicArray)
{
    // The destructor mirrors this with an explicit destructor call and a free under the same
    // label. The maps must exist before ResetToDefaults, which clears them.
    void* memory = MallocWithLabel(sizeof(Maps), alignof(Maps), kMemResource, 0, __FILE__, __LINE__);
    m_Maps = new (memory) Maps();
    ResetToDefaults();
}

TagManager::~TagManager()
{
    m_Maps->~Maps();
    FreeWithLabel(m_Maps, kMemResource);
}

// Tags and layers ---------------------------------------------------------------------------

void TagManager::ResetToDefaults()
{
    // Everything is emptied first because registration keeps existing entries and logs duplicates;
    // without this, a second run would report the built-in names.
    m_Maps->Clear();
    for (EngineString& name : m_LayerNames)
        name.clear();
    m_SortingLayers.clear();
    SortingLayerEntry& defaultLayer = m_SortingLayers.emplace_back();
    defaultLayer.name = "Default";
    defaultLayer.uniqueID = 0;
    m_DefaultSortingLayerIndex = 0;

    // The ids are stated rather than taken from the table position: 4 is left out, and 7 comes
    // before 6.
    static const struct
    {
        uint32_t tagID;
        const char* name;
    } kBuiltinTags[] = {
        {0, "Untagged"}, {1, "Respawn"}, {2, "Finish"}, {3, "EditorOnly"}, {5, "MainCamera"}, {7, "GameController"}, {6, "Player"}};
    for (const auto& tag : kBuiltinTags)
        RegisterTag(tag.tagID, EngineString(tag.name));

    static const struct
    {
        uint32_t layer;
        const char* name;
    } kBuiltinLayers[] = {{0, "Default"}, {1, "TransparentFX"}, {2, "Ignore Raycast"}, {4, "Water"}, {5, "UI"}};
    for (const auto& layer : kBuiltinLayers)
        RegisterLayer(layer.layer, EngineString(layer.name));
}

// Fills the two maps independently. If a project tag is also called "Player", StringToTag still
// returns 6, the new id maps to "Player" as well, and a message is logged.
void TagManager::RegisterTag(uint32_t tagID, const EngineString& name)
{
    // Unnamed tags share the empty key, so only a repeated non-empty name is reported.
    if (!m_Maps->tagNameToID.emplace(name, int32_t(tagID)).second && !name.empty())
        LogPlainMessage(Concatenate("Default GameObject Tag: ", name, " already registered"), GetInstanceID());
    if (!m_Maps->tagIDToName.emplace(tagID, name).second)
        LogPlainMessage(Concatenate("Default GameObject Tag for name: ", name, " already registered"), GetInstanceID());
}

// The index is not checked here: layer must be below kLayerCount.
void TagManager::RegisterLayer(uint32_t layer, const EngineString& name)
{
    if (!m_Maps->layerNameToIndex.emplace(name, int32_t(layer)).second && !name.empty())
        LogPlainMessage(Concatenate("Default GameObject BitMask: ", name, " already registered"), GetInstanceID());
    // An empty string marks a free slot; a slot that already has a name keeps it.
    if (m_LayerNames[layer].empty())
        m_LayerNames[layer] = name;
    else
        LogPlainMessage(Concatenate("Default GameObject BitMask for name: ", name, " already registered"), GetInstanceID());
}

// An unregistered id yields the shared empty string. Otherwise the reference points into the map
// and does not outlast the next ResetToDefaults.
const EngineString& TagManager::TagToString(uint32_t tagID) const
{
    const auto found = m_Maps->tagIDToName.find(tagID);
    return found != m_Maps->tagIDToName.end() ? found->second : EmptyString();
}

// -1 means that no tag has the name; 0 could not say so, as it is the id of "Untagged".
int32_t TagManager::StringToTag(const EngineString& name) const
{
    const auto found = m_Maps->tagNameToID.find(name);
    return found != m_Maps->tagNameToID.end() ? found->second : -1;
}

const EngineString& TagManager::LayerToString(uint32_t layer) const
{
    // layer is unsigned, so an index converted from a negative number becomes large and fails this
    // test too.
    if (layer >= kLayerCount)
    {
        LogMessage("Layer index out of bounds", 0, "", __LINE__, 0x1);
        return EmptyString();
    }
    return m_LayerNames[layer];
}

int32_t TagManager::StringToLayer(const EngineString& name) const
{
    const auto found = m_Maps->layerNameToIndex.find(name);
    return found != m_Maps->layerNameToIndex.end() ? found->second : -1;
}

// Entries come out in ascending id order, the map's own order, and ids with an empty name are left
// out.
void TagManager::GetTagMap(dynamic_array<TagMapEntry>& out) const
{
    out.clear();
    for (const auto& [tagID, name] : m_Maps->tagIDToName)
        if (!name.empty())
            out.push_back(TagMapEntry{tagID, name});
}

// Sorting layers ----------------------------------------------------------------------------

EngineString TagManager::GetSortingLayerName(int32_t position) const
{
    if (!IsValidSortingPosition(position))
        return EngineString(kUnknownSortingLayer);
    return m_SortingLayers[size_t(position)].name;
}

// With the default layer at position 2, value -1 names the layer at position 1 and value 0 the
// default itself.
EngineString TagManager::GetSortingLayerNameFromValue(int32_t value) const
{
    return GetSortingLayerName(int32_t(int64_t(m_DefaultSortingLayerIndex) + value));
}

uint32_t TagManager::GetSortingLayerIDFromValue(int32_t value) const
{
    // The sum is formed in 64 bits so that a value near the int32_t limits cannot overflow before
    // the range test. A position that fails the test gives 0, the default layer's id.
    const int64_t position = int64_t(m_DefaultSortingLayerIndex) + value;
    return IsValidSortingPosition(position) ? m_SortingLayers[size_t(position)].uniqueID : 0;
}

// An invalid value gives position 0, the front of the array, whichever layer that is.
int32_t TagManager::GetSortingLayerIndexFromValue(int32_t value) const
{
    const int64_t position = int64_t(m_DefaultSortingLayerIndex) + value;
    return IsValidSortingPosition(position) ? int32_t(position) : 0;
}

// An empty or unknown name gives 0, which is also the default layer's id, so the result alone does
// not reveal a failed lookup. Among equal names the lowest position wins.
uint32_t TagManager::GetSortingLayerIDFromName(const EngineString& name) const
{
    if (name.empty())
        return 0;
    for (const SortingLayerEntry& entry : m_SortingLayers)
        if (entry.name == name)
            return entry.uniqueID;
    return 0;
}

// With the default layer at position 1, an id found at position 0 gives 0 - 1 = -1, a layer ahead
// of the default. An unknown id gives 0, the default layer's own value.
int32_t TagManager::GetSortingLayerValueFromID(uint32_t uniqueID) const
{
    if (uniqueID == 0)
        return 0;
    for (size_t i = 0; i < m_SortingLayers.size(); ++i)
        if (m_SortingLayers[i].uniqueID == uniqueID)
            return int32_t(i) - m_DefaultSortingLayerIndex;
    return 0;
}

int32_t TagManager::GetSortingLayerValueFromName(const EngineString& name) const
{
    // An empty name counts as the default layer, so an entry stored without a name is not found
    // this way.
    if (name.empty())
        return 0;
    for (size_t i = 0; i < m_SortingLayers.size(); ++i)
        if (m_SortingLayers[i].name == name)
            return int32_t(i) - m_DefaultSortingLayerIndex;
    return 0;
}

EngineString TagManager::GetSortingLayerNameFromID(uint32_t uniqueID) const
{
    // Id 0 is answered without consulting the array, so the name stored in that entry plays no
    // part.
    if (uniqueID == 0)
        return EngineString("Default");
    for (const SortingLayerEntry& entry : m_SortingLayers)
        if (entry.uniqueID == uniqueID)
            return entry.name;
    return EngineString(kUnknownSortingLayer);
}

bool TagManager::IsSortingLayerIDValid(uint32_t uniqueID) const
{
    // Id 0 needs no search: ResetToDefaults creates its entry, and EnsureDefaultSortingLayer
    // restores it after a read.
    if (uniqueID == 0)
        return true;
    for (const SortingLayerEntry& entry : m_SortingLayers)
        if (entry.uniqueID == uniqueID)
            return true;
    return false;
}

// Stored data may lack the default layer. It then goes to the front and shifts the rest up: A, B
// becomes Default, A, B with values 0, 1, 2.
void TagManager::EnsureDefaultSortingLayer()
{
    for (const SortingLayerEntry& entry : m_SortingLayers)
        if (entry.uniqueID == 0)
            return;
    SortingLayerEntry defaultLayer;
    defaultLayer.name = "Default";
    defaultLayer.uniqueID = 0;
    m_SortingLayers.insert(m_SortingLayers.begin(), defaultLayer);
    m_DefaultSortingLayerIndex = 0;
}

void TagManager::FindDefaultSortingLayerIndex()
{
    m_DefaultSortingLayerIndex = 0;
    for (size_t i = 0; i < m_SortingLayers.size(); ++i)
    {
        if (m_SortingLayers[i].uniqueID == 0)
        {
            m_DefaultSortingLayerIndex = int32_t(i);
            return;
        }
    }
}

// Serialized form -------------------------------------------------------------------------

template<class TransferFunction>
void TagManager::TransferLayers(TransferFunction& transfer)
{
    // Reading relies on ResetToDefaults having run in Transfer, which leaves the project slots
    // empty for RegisterLayer to fill.
    if constexpr (TransferFunction::IsReading())
    {
        if constexpr (TransferFunction::IsSafeReading())
        {
            if (transfer.IsVersion(1))
            {
                // The first layout: one string field per layer.
                for (uint32_t layer = 0; layer < kLayerCount; ++layer)
                {
                    char fieldName[64];
                    // The prefix changes at kFirstProjectLayer, but the number keeps counting from
                    // layer 0.
                    snprintf(fieldName, sizeof(fieldName), layer < kFirstProjectLayer ? "Builtin Layer %u" : "User Layer %u", layer);
                    EngineString name = m_LayerNames[layer];
                    transfer.Transfer(name, fieldName);
                    // Built-in fields are read but not registered, so their default names stand;
                    // an absent field registers nothing.
                    if (layer >= kFirstProjectLayer && transfer.DidReadLastField())
                        RegisterLayer(layer, name);
                }
                return;
            }
        }
        dynamic_array<EngineString> layers(kMemTempAlloc);
        transfer.Transfer(layers, "layers");
        if (!transfer.DidReadLastField())
            return;
        // Surplus stored entries are ignored, which keeps the index within RegisterLayer's range;
        // a short array leaves the remaining slots unnamed.
        const size_t count = layers.size() < kLayerCount ? layers.size() : kLayerCount;
        // The built-in layers never come from stored data.
        for (size_t layer = kFirstProjectLayer; layer < count; ++layer)
            RegisterLayer(uint32_t(layer), layers[layer]);
    }
    else
    {
        // Built-in and empty names are included so that a name's position in the array equals its
        // layer index when read back.
        dynamic_array<EngineString> layers(kMemTempAlloc);
        layers.reserve(kLayerCount);
        for (const EngineString& name : m_LayerNames)
            layers.push_back(name);
        transfer.Transfer(layers, "layers");
    }
}

// The reading and writing branches must visit the fields in the same order: the base class's,
// tags, layers, sorting layers. Version 2 keeps the layers in one array; TransferLayers still
// accepts version 1.
template<class TransferFunction>
void TagManager::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    transfer.SetVersion(2);
    // Tags, layers and sorting layers hold no object references.
    if constexpr (IsRemapTransfer<TransferFunction>())
        return;

    if constexpr (TransferFunction::IsReading())
    {
        // Reading replaces the whole state, so project entries from before do not clash with the
        // stored ones.
        ResetToDefaults();
        dynamic_array<EngineString> tags(kMemTempAlloc);
        transfer.Transfer(tags, "tags");
        // Ids are not stored but follow from the position: tags[0] gets kFirstProjectTagID,
        // tags[3] that id plus 3.
        if (transfer.DidReadLastField())
            for (size_t i = 0; i < tags.size(); ++i)
                RegisterTag(kFirstProjectTagID + uint32_t(i), tags[i]);
    }
    else
    {
        dynamic_array<EngineString> tags(kMemTempAlloc);
        if constexpr (TransferFunction::IsWriting())
        {
            // Dropping unnamed tags closes gaps in the numbering: "A", "", "B" is written as "A",
            // "B", so on the next read B's id is one lower.
            const bool skipEmpty = (transfer.GetFlags() & kReadWriteFromSerializedFile) != 0;
            // Both ends of the range are inclusive, and tags outside it are not written. The map
            // iterates by id, so the array keeps id order.
            const auto first = m_Maps->tagIDToName.lower_bound(kFirstProjectTagID);
            const auto last = m_Maps->tagIDToName.upper_bound(kLastWrittenProjectTagID);
            for (auto it = first; it != last; ++it)
                if (!skipEmpty || !it->second.empty())
                    tags.push_back(it->second);
        }
        transfer.Transfer(tags, "tags");
    }

    TransferLayers(transfer);

    transfer.Transfer(m_SortingLayers, "m_SortingLayers");

    if constexpr (TransferFunction::IsReading())
    {
        // The insertion can shift positions, so the default's index is looked up only afterwards.
        EnsureDefaultSortingLayer();
        FindDefaultSortingLayerIndex();
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(TagManager)

TagManager* GetTagManager()
{
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerTagManager);
    // The type check comes before the cast, so an object of another class in the slot gives null,
    // as an empty slot does.
    return manager != nullptr && manager->IsDerivedFrom(&TagManager::s_TypeRecord) ? static_cast<TagManager*>(manager) : nullptr;
}

void RegisterTagManagerType()
{
    // Declares the class free of object references, in line with the early return for remap
    // transfers in Transfer; a new reference field would have to change both.
    static const TypeAttribute kAttributes[] = {{&g_NoReferencesAttributeType, nullptr}};
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &TagManager::s_TypeRecord, &GlobalGameManager::s_TypeRecord, "TagManager", "", 78, int32_t(sizeof(TagManager)), false, true);
    s_Info.factory = ProduceObjectOfClass<TagManager>;
    s_Info.attributes = kAttributes;
    s_Info.attributeCount = 1;
    TypeRegistry::RegisterType(s_Info);
}
