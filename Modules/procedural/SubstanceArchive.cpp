/*
 * Keeps a package's bytes and its linked data in a counted SubstancePackageData. The archive
 * creates that record in its constructor and drops its own reference in its destructor, so a
 * holder with a reference can still use the bytes after the archive is gone. Transfer or
 * SetPackageBytes fills the record, and Awake stamps it with the archive's id. Registering the
 * type also installs the procedural material hooks.
 */
#include "Modules/procedural/SubstanceArchive.h"

#include "Modules/procedural/ProceduralModule.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>
#include <new>

TypeRecord SubstanceArchive::s_TypeRecord;

namespace
{
constexpr int32_t kArchiveWarningMode = 0x200;
} // namespace

// The new record starts with a count of one, which belongs to the caller. Its memory comes from
// the labelled allocator, so Release has to destroy and free it by hand.
SubstancePackageData* SubstancePackageData::Create()
{
    void* memory = MallocWithLabel(sizeof(SubstancePackageData), alignof(SubstancePackageData), kMemSubstance);
    return memory != nullptr ? new (memory) SubstancePackageData() : nullptr;
}

void SubstancePackageData::Release()
{
    // fetch_sub returns the count before the decrease: of two holders the first sees 2 and leaves,
    // the second sees 1 and frees. The acquire-release order lets the last one see what the others
    // wrote.
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    Clear();
    this->~SubstancePackageData();
    FreeWithLabel(this, kMemSubstance);
}

void SubstancePackageData::Clear()
{
    // The map holds one reference to each buffer through a plain pointer, so it must be released
    // before the map is cleared.
    for (auto& [name, buffer] : m_LinkedData)
        buffer->Release();
    m_LinkedData.clear();
    m_PushedPrototypes.clear();
    m_PackageData.clear();
    m_PackageData.shrink_to_fit();
}

bool SubstancePackageData::SaveLinkedData(const EngineString& prototype, const uint8_t* bytes, size_t size)
{
    // Tested first because emplace would not replace an existing entry, and the new buffer would
    // then have no owner.
    if (HasLinkedData(prototype))
    {
        LogMessage("Trying to save linked substance data to a package that already has it", 0, "", __LINE__, kArchiveWarningMode, 0);
        return false;
    }
    SubstanceSharedBuffer* buffer = SubstanceSharedBuffer::Create(size, 32);
    // The buffer record can exist without its data, so both are tested and the half-made one is
    // released.
    if (buffer == nullptr || buffer->m_Data == nullptr)
    {
        if (buffer != nullptr)
            buffer->Release();
        LogMessage("Could not allocate memory for a Substance package linked data", 0, "", __LINE__, kArchiveWarningMode, 0);
        return false;
    }
    std::memcpy(buffer->m_Data, bytes, size);
    // The reference that Create gave passes to the map here; Clear gives it back.
    m_LinkedData.emplace(Key(prototype), buffer);
    return true;
}

SubstanceArchive::SubstanceArchive(MemoryLabel label, CreationMode mode)
    : NamedObject(label, mode)
    , m_Package(SubstancePackageData::Create())
{
}

SubstanceArchive::~SubstanceArchive()
{
    if (m_Package != nullptr)
        m_Package->Release();
}

void SubstanceArchive::Awake(int32_t)
{
    if (m_Package != nullptr)
        m_Package->m_OwnerInstanceID = GetInstanceID();
}

void SubstanceArchive::SetPackageBytes(const uint8_t* bytes, size_t size)
{
    if (m_Package == nullptr)
        return;
    m_Package->m_PackageData.resize_uninitialized(size);
    // With size zero the source may be null, which memcpy does not allow even for no bytes.
    if (size != 0)
        std::memcpy(m_Package->m_PackageData.data(), bytes, size);
}

template<class TransferFunction>
void SubstanceArchive::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    // Without a package record an empty array is transferred in its place, so the field is there
    // and the stream keeps its layout.
    dynamic_array<uint8_t> empty(kMemDynamicArray);
    transfer.Transfer(m_Package != nullptr ? m_Package->m_PackageData : empty, "m_PackageData");
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(SubstanceArchive)

QUARN_INSTANTIATE_TRANSFERS(SubstanceArchive);

void RegisterSubstanceArchiveType()
{
    // Stands before the early return, so the hooks are put in place on every call, even when the
    // type is registered already.
    InstallProceduralMaterialHooks();
    if (SubstanceArchive::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&SubstanceArchive::s_TypeRecord, &NamedObject::s_TypeRecord,
        "SubstanceArchive", "", SubstanceArchive::kClassID, int32_t(sizeof(SubstanceArchive)), false, false);
    s_Info.factory = ProduceObjectOfClass<SubstanceArchive>;
    TypeRegistry::RegisterType(s_Info);
}
