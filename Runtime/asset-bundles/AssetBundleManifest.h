#pragma once

#include "Runtime/objects/NamedObject.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <utility>
#include <vector>

// One bundle of a manifest: its content hash and the indices of the bundles it
// depends on directly, in stored order.
struct AssetBundleInfo
{
    static const char* GetTypeString() { return "AssetBundleInfo"; }
    static constexpr size_t kMinimumSerializedSize = 20;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    Hash128 hash;
    dynamic_array<int32_t> dependencies{kMemDynamicArray};
};

// Describes a set of built bundles by index: names, hashes, direct dependencies and
// which carry a variant. Read like any stored object, then only queried, from one
// thread at a time. Names are found through their lower-case, '/'-separated form;
// every list answer is sorted byte by byte (unsigned, a prefix first).
class AssetBundleManifest : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 290;

    typedef std::vector<std::pair<int32_t, EngineString>> NameTable;
    typedef std::vector<std::pair<int32_t, AssetBundleInfo>> InfoTable;

    AssetBundleManifest(MemoryLabel label, CreationMode mode);
    ~AssetBundleManifest() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The zero hash, with the warning "AssetBundle with name \"%s\" doesn't exist in the
    // AssetBundleManifest.", for a name that does not resolve.
    Hash128 GetAssetBundleHash(const EngineString& name) const;
    void GetAllAssetBundles(std::vector<EngineString>& out) const;
    void GetAllAssetBundlesWithVariant(std::vector<EngineString>& out) const;
    // Repeated dependencies give repeated names; empty for an unknown name.
    void GetDirectDependencies(const EngineString& name, std::vector<EngineString>& out) const;
    // Every bundle reachable through dependencies but the bundle itself, each once;
    // empty for an unknown name.
    void GetAllDependencies(const EngineString& name, std::vector<EngineString>& out) const;
    // The smallest index whose stored name equals the lower-cased, '/'-separated query; -1 for none.
    int32_t FindBundleIndex(const EngineString& name) const;

    // Ascending by index: a stored table out of order is sorted (stably) after a read.
    NameTable m_AssetBundleNames;
    dynamic_array<int32_t> m_AssetBundlesWithVariant;
    InfoTable m_AssetBundleInfos;

private:
    const EngineString* FindName(int32_t index) const;
    const AssetBundleInfo* FindInfo(int32_t index) const;
};
