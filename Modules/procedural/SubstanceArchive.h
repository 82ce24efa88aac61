#pragma once

#include "Modules/procedural/ProceduralEngineHandle.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

// One procedural package's bytes and the linked data saved per prototype, shared by
// its archive and every material made from it. Counted; the holder that lets go last
// clears and frees it. The pushed state belongs to one link batch on the worker.
class SubstancePackageData final : public ProceduralSharedRecord
{
public:
    static SubstancePackageData* Create();
    void AddReference() override { m_References.fetch_add(1, std::memory_order_relaxed); }
    void Release() override;
    int32_t GetReferenceCount() const { return m_References.load(std::memory_order_relaxed); }

    // Drops every saved buffer, the pushed names and the package bytes.
    void Clear();
    bool HasLinkedData(const EngineString& prototype) const { return m_LinkedData.count(Key(prototype)) != 0; }
    SubstanceSharedBuffer* GetLinkedData(const EngineString& prototype) const { return m_LinkedData.at(Key(prototype)); }
    // Keeps a copy of the linked bytes under the prototype's name; false, with a
    // warning, when the name has some already or the copy cannot be allocated.
    bool SaveLinkedData(const EngineString& prototype, const uint8_t* bytes, size_t size);

    dynamic_array<uint8_t> m_PackageData{kMemDynamicArray};
    int32_t m_OwnerInstanceID = 0;
    bool m_Pushed = false;
    std::set<std::string> m_PushedPrototypes;

private:
    SubstancePackageData() = default;
    ~SubstancePackageData() = default;
    static std::string Key(const EngineString& name) { return std::string(name.c_str(), name.size()); }

    std::atomic<int32_t> m_References{1};
    std::map<std::string, SubstanceSharedBuffer*> m_LinkedData;
};

// A procedural package as an asset (class 184): its bytes, in a package record shared
// with the materials made from it.
class SubstanceArchive : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 184;

    SubstanceArchive(MemoryLabel label, CreationMode mode);
    ~SubstanceArchive() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Records the archive's id in its package record.
    void Awake(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    SubstancePackageData* GetPackage() const { return m_Package; }
    void SetPackageBytes(const uint8_t* bytes, size_t size);

private:
    SubstancePackageData* m_Package = nullptr;
};

void RegisterSubstanceArchiveType();
