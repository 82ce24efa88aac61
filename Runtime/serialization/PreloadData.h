#pragma once

#include "Runtime/objects/NamedObject.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The list, stored at local id 1 of a serialized file, of the assets to load before
// that file's own objects (in load order), and the names of the asset bundles those
// assets come from. The unused-asset collection does not follow its references, so a
// preload list keeps nothing alive.
class PreloadData : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 150;

    PreloadData(MemoryLabel label, CreationMode mode);
    ~PreloadData() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    bool SkipInDependencyScan() const override { return true; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Resizes the output to the number of assets and copies their ids in order.
    void CopyAssetInstanceIDs(dynamic_array<int32_t>& out) const;

    dynamic_array<int32_t> m_Assets;
    dynamic_array<EngineString> m_Dependencies;
};

// The preloaded asset ids of a file: those of the PreloadData at its local id 1
// (loaded on this thread when needed); nothing when that object is missing or of
// another class. Returns whether a PreloadData was found.
bool CollectPreloadDataAssets(const EngineString& path, dynamic_array<int32_t>& out);
