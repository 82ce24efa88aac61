#include "Runtime/serialization/tests/StandInClasses.h"

#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"

#include <map>

TypeRecord StandInAsset::s_TypeRecord;
TypeRecord MaterialStandIn::s_TypeRecord;
TypeRecord TextureStandIn::s_TypeRecord;
TypeRecord Texture2DStandIn::s_TypeRecord;

template<class TransferFunction>
void StandInAsset::Transfer(TransferFunction& transfer)
{
    Object::Transfer(transfer);
    transfer.Transfer(m_Value, "m_Value");
    transfer.Transfer(m_Links, "m_Links");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(StandInAsset)

namespace
{
std::vector<int32_t> s_Loads;
std::vector<int32_t> s_Watched;
std::map<int32_t, std::vector<bool>> s_WatchedLoadedAt;
}

void StandInAsset::Awake(int32_t mode)
{
    if (mode != kAwakeFromLoad)
        return;
    s_Loads.push_back(GetInstanceID());
    std::vector<bool>& loaded = s_WatchedLoadedAt[GetInstanceID()];
    for (int32_t watched : s_Watched)
        loaded.push_back(FindInstanceIDInTable(watched) != nullptr);
}

void WatchWhileStandInLoads(std::vector<int32_t> watched)
{
    s_Watched = std::move(watched);
    s_WatchedLoadedAt.clear();
}

std::vector<bool> TakeWatchedLoadedAt(int32_t instanceID)
{
    std::vector<bool> loaded;
    const auto found = s_WatchedLoadedAt.find(instanceID);
    if (found != s_WatchedLoadedAt.end())
        loaded.swap(found->second);
    return loaded;
}

std::vector<int32_t> TakeStandInLoads()
{
    std::vector<int32_t> loads;
    loads.swap(s_Loads);
    return loads;
}

namespace
{
template<typename T>
void RegisterStandIn(const char* name, const TypeRecord* base, bool noReferences)
{
    static const TypeAttribute kAttributes[] = {{&g_NoReferencesAttributeType, nullptr}};
    static TypeRegistrationInfo info;
    info = MakeTypeRegistrationInfo(&T::s_TypeRecord, base, name, "", T::kClassID, int32_t(sizeof(T)), false, false);
    info.factory = ProduceObjectOfClass<T>;
    if (noReferences)
    {
        info.attributes = kAttributes;
        info.attributeCount = 1;
    }
    TypeRegistry::RegisterType(info);
}

void RegisterStandInClasses()
{
    RegisterStandIn<StandInAsset>("StandInAsset", &Object::s_TypeRecord, false);
    RegisterStandIn<MaterialStandIn>("MaterialStandIn", &StandInAsset::s_TypeRecord, false);
    RegisterStandIn<TextureStandIn>("Texture", &StandInAsset::s_TypeRecord, true);
    RegisterStandIn<Texture2DStandIn>("Texture2D", &TextureStandIn::s_TypeRecord, true);
}

SerializationTestTypeRegistrar s_Registrar(RegisterStandInClasses);
}

bool WriteStandInFile(const std::string& path, const std::vector<std::string>& externals, const std::vector<StandInSpec>& objects)
{
    SerializedFileWriteSettings settings;
    settings.typeTrees = true;
    settings.userInformation = "stand-in";
    SerializedFileWriter writer(settings);
    for (const std::string& external : externals)
        writer.AddExternal(external.c_str());
    for (const StandInSpec& spec : objects)
    {
        Object& object = *Object::Produce(spec.type, spec.type, 0, kMemBaseObject, CreationMode::Default);
        if (object.IsDerivedFrom(&StandInAsset::s_TypeRecord))
        {
            StandInAsset& standIn = static_cast<StandInAsset&>(object);
            standIn.m_Value = spec.value;
            for (const FixtureReference& link : spec.links)
                standIn.m_Links.push_back(link);
        }
        writer.AddObject(spec.localID, object);
        DeleteObject(&object);
    }
    return writer.WriteToFile(path.c_str());
}
