#pragma once

#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// One sorting layer: its display name and identity (0 is the default sorting layer).
struct SortingLayerEntry
{
    EngineString name;
    uint32_t uniqueID = 1;

    static const char* GetTypeString() { return "SortingLayerEntry"; }
    static constexpr size_t kMinimumSerializedSize = 8;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Transfer(uniqueID, "uniqueID");
    }
};

// A registered tag, as GetTagMap lists it.
struct TagMapEntry
{
    uint32_t tagID;
    EngineString name;
};

// The project-wide manager that names the tags, the 32 layers and the ordered
// sorting layers. GameObjects store a tag as a number and a layer as an index; this
// class turns them into names and back. Sorting layers are stored by value (the
// position relative to the default sorting layer) or by unique id.
//
// None of the lookups fails hard: unknown ids, names, values and positions give
// neutral results (empty string, -1, 0 or "<unknown layer>"). Every read starts from
// ResetToDefaults, so a read never merges with earlier project data. Main thread only.
class TagManager : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;

    static constexpr uint32_t kFirstProjectTagID = 20000;
    static constexpr uint32_t kLastWrittenProjectTagID = 30000;
    static constexpr uint32_t kLayerCount = 32;
    static constexpr uint32_t kFirstProjectLayer = 8;

    TagManager(MemoryLabel label, CreationMode mode);
    ~TagManager() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override { ResetToDefaults(); }
    bool SkipInDependencyScan() const override { return true; }

    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Tags and layers ---------------------------------------------------------------
    // The stored name; the shared empty string for an unregistered id.
    const EngineString& TagToString(uint32_t tagID) const;
    // -1 for an unregistered name.
    int32_t StringToTag(const EngineString& name) const;
    // The layer's name (empty when it has none); logs "Layer index out of bounds" and
    // gives the empty string for an index of 32 or more.
    const EngineString& LayerToString(uint32_t layer) const;
    // -1 when no layer has the name.
    int32_t StringToLayer(const EngineString& name) const;
    // Every registered tag with a non-empty name, in increasing id order.
    void GetTagMap(dynamic_array<TagMapEntry>& out) const;

    // The first registration of a name or id wins; duplicates are logged as messages.
    void RegisterTag(uint32_t tagID, const EngineString& name);
    // An occupied layer keeps its name (logged).
    void RegisterLayer(uint32_t layer, const EngineString& name);
    // The built-in tags and layers and the single "Default" sorting layer.
    void ResetToDefaults();

    // Sorting layers -------------------------------------------------------------------
    int32_t GetSortingLayerCount() const { return int32_t(m_SortingLayers.size()); }
    const SortingLayerEntry& GetSortingLayerAt(int32_t position) const { return m_SortingLayers[size_t(position)]; }
    int32_t GetDefaultSortingLayerIndex() const { return m_DefaultSortingLayerIndex; }
    EngineString GetSortingLayerName(int32_t position) const;
    // The caller keeps the position in range.
    uint32_t GetSortingLayerUniqueID(int32_t position) const { return m_SortingLayers[size_t(position)].uniqueID; }
    EngineString GetSortingLayerNameFromValue(int32_t value) const;
    uint32_t GetSortingLayerIDFromValue(int32_t value) const;
    int32_t GetSortingLayerIndexFromValue(int32_t value) const;
    uint32_t GetSortingLayerIDFromName(const EngineString& name) const;
    int32_t GetSortingLayerValueFromID(uint32_t uniqueID) const;
    int32_t GetSortingLayerValueFromName(const EngineString& name) const;
    // "Default" for id 0 whatever the default entry is called.
    EngineString GetSortingLayerNameFromID(uint32_t uniqueID) const;
    bool IsSortingLayerIDValid(uint32_t uniqueID) const;
    // Inserts "Default" (id 0) at the front when no entry has id 0.
    void EnsureDefaultSortingLayer();
    // The position of the first entry with id 0 (0 when none).
    void FindDefaultSortingLayerIndex();

private:
    struct Maps;

    template<class TransferFunction>
    void TransferLayers(TransferFunction& transfer);
    bool IsValidSortingPosition(int64_t position) const { return position >= 0 && position < int64_t(m_SortingLayers.size()); }

    Maps* m_Maps;
    EngineString m_LayerNames[kLayerCount];
    dynamic_array<SortingLayerEntry> m_SortingLayers;
    int32_t m_DefaultSortingLayerIndex = 0;
};

// The manager in slot 2 of the game-manager table; null when none is loaded.
TagManager* GetTagManager();
