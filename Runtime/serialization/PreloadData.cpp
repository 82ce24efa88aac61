/*
 * Serializes a list of asset instance ids with a list of dependency names, and hands the ids to
 * callers that know only a file's path. In memory the assets are plain integers; they become
 * references just for the length of a transfer, so that each pass treats them as object
 * references. The type must be registered before its record can identify loaded objects.
 */
#include "Runtime/serialization/PreloadData.h"

#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/core/PPtrTransfer.h"

TypeRecord PreloadData::s_TypeRecord;

PreloadData::PreloadData(MemoryLabel label, CreationMode mode) : NamedObject(label, mode), m_Assets(kMemDynamicArray), m_Dependencies(kMemString)
{
}

PreloadData::~PreloadData() = default;

template<class TransferFunction>
void PreloadData::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);

    // References go through a temporary array so that a read sizes nothing before
    // the count is checked against the bytes left.
    dynamic_array<ObjectReferenceByID> assets(kMemTempAlloc);
    // A pass that does not read starts from the current ids, wrapped one for one so the order is
    // kept.
    if constexpr (!TransferFunction::IsReading())
    {
        assets.resize_initialized(m_Assets.size(), true);
        for (size_t i = 0; i < m_Assets.size(); ++i)
            assets[i].instanceID = m_Assets[i];
    }
    transfer.Transfer(assets, "m_Assets");
    transfer.Align();
    constexpr bool kStoresBack = TransferFunction::IsReading() || IsRemapTransfer<TransferFunction>();
    if constexpr (kStoresBack)
    {
        bool store = true;
        // A remap decides at run time whether its results are stored; when it does not write back,
        // m_Assets keeps its ids.
        if constexpr (IsRemapTransfer<TransferFunction>())
            store = transfer.WritesBack();
        if (store)
        {
            m_Assets.resize_initialized(assets.size(), true);
            for (size_t i = 0; i < assets.size(); ++i)
                m_Assets[i] = assets[i].instanceID;
        }
    }

    // Names, not references: the remap leaves them alone.
    if constexpr (!IsRemapTransfer<TransferFunction>())
    {
        transfer.Transfer(m_Dependencies, "m_Dependencies");
        transfer.Align();
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(PreloadData)

void PreloadData::CopyAssetInstanceIDs(dynamic_array<int32_t>& out) const
{
    out.resize_initialized(m_Assets.size(), true);
    for (size_t i = 0; i < m_Assets.size(); ++i)
        out[i] = m_Assets[i];
}

// On a false return the output is left as it was, not emptied, so callers must look at the result
// before using it.
bool CollectPreloadDataAssets(const EngineString& path, dynamic_array<int32_t>& out)
{
    StoredObjectManager* manager = GetStoredObjectManagerPtr();
    if (manager == nullptr)
        return false;
    const int32_t instanceID = manager->GetInstanceIDFromPathAndLocalID(path, 1);
    Object* object = InstanceIDToObject(instanceID);
    // The class check has to precede the static_cast, since the object found under that id may be
    // of another class.
    if (object == nullptr || !object->IsDerivedFrom(&PreloadData::s_TypeRecord))
        return false;
    static_cast<PreloadData*>(object)->CopyAssetInstanceIDs(out);
    return true;
}

void RegisterPreloadDataType()
{
    // Static because the registration record keeps a pointer to the array after this function
    // returns.
    static const TypeAttribute kAttributes[] = {{&g_NoReferencesAttributeType, nullptr}};
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&PreloadData::s_TypeRecord, &NamedObject::s_TypeRecord, "PreloadData", "",
        PreloadData::kClassID, int32_t(sizeof(PreloadData)), false, false);
    s_Info.factory = ProduceObjectOfClass<PreloadData>;
    s_Info.attributes = kAttributes;
    s_Info.attributeCount = 1;
    TypeRegistry::RegisterType(s_Info);
}
