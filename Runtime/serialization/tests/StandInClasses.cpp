#include "Runtime/serialization/tests/StandInClasses.h"

#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/SerializeObjectImpl.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"

TypeRecord StandInAsset::s_TypeRecord;
TypeRecord Material::s_TypeRecord;
TypeRecord Texture::s_TypeRecord;
TypeRecord Texture2D::s_TypeRecord;
TypeRecord MonoScript::s_TypeRecord;
TypeRecord Font::s_TypeRecord;
TypeRecord AssetBundle::s_TypeRecord;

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
}

void StandInAsset::Awake(int32_t mode)
{
    if (mode == kAwakeFromLoad)
        s_Loads.push_back(GetInstanceID());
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
    RegisterStandIn<Material>("Material", &StandInAsset::s_TypeRecord, false);
    RegisterStandIn<Texture>("Texture", &StandInAsset::s_TypeRecord, true);
    RegisterStandIn<Texture2D>("Texture2D", &Texture::s_TypeRecord, true);
    RegisterStandIn<MonoScript>("MonoScript", &StandInAsset::s_TypeRecord, true);
    RegisterStandIn<Font>("Font", &StandInAsset::s_TypeRecord, false);
    RegisterStandIn<AssetBundle>("AssetBundle", &StandInAsset::s_TypeRecord, true);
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
        StandInAsset& object = *static_cast<StandInAsset*>(Object::Produce(spec.type, spec.type, 0, kMemBaseObject, CreationMode::Default));
        object.m_Value = spec.value;
        for (const FixtureReference& link : spec.links)
            object.m_Links.push_back(link);
        writer.AddObject(spec.localID, object);
        DeleteObject(&object);
    }
    return writer.WriteToFile(path.c_str());
}
