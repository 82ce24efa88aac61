#include "Runtime/objects/ScriptHost.h"

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/StoredObjectManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

MonoManager* GetLoadedTestMonoManager();

namespace
{
// An asset that runs a script without being a script component. Its host records what
// it is given, and the read records itself, so the order shows that the host is bound
// before the data is read. This class lists no attribute; HostedScriptAsset below does.
class ScriptAsset : public Object
{
public:
    static TypeRecord s_TypeRecord;
    ScriptAsset(MemoryLabel label, CreationMode) : Object(label) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    struct Host : ScriptHost
    {
        void SetScriptInstanceID(int32_t id) override
        {
            scriptID = id;
            events.push_back("id");
        }
        void BindScript(MonoClass* klass, Object* script) override
        {
            scriptClass = klass;
            boundScript = script;
            events.push_back("bind");
        }
        int32_t scriptID = 0;
        MonoClass* scriptClass = nullptr;
        Object* boundScript = nullptr;
        std::vector<std::string> events;
    } host;
    int32_t m_Value = 0;
};
TypeRecord ScriptAsset::s_TypeRecord;

template<class TransferFunction>
void ScriptAsset::Transfer(TransferFunction& transfer)
{
    Object::Transfer(transfer);
    transfer.Transfer(m_Value, "m_Value");
    if constexpr (TransferFunction::IsReading())
        host.events.push_back("read");
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(ScriptAsset)

class HostedScriptAsset : public ScriptAsset
{
public:
    static TypeRecord s_TypeRecord;
    HostedScriptAsset(MemoryLabel label, CreationMode mode) : ScriptAsset(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
};
TypeRecord HostedScriptAsset::s_TypeRecord;

ScriptHost* HostOfScriptAsset(Object& object)
{
    return &static_cast<ScriptAsset&>(object).host;
}

void RegisterScriptAssets()
{
    static TypeRegistrationInfo s_Plain = MakeTypeRegistrationInfo(&ScriptAsset::s_TypeRecord, &Object::s_TypeRecord, "ScriptAsset", "",
        1000971, int32_t(sizeof(ScriptAsset)), false, false);
    s_Plain.factory = ProduceObjectOfClass<ScriptAsset>;
    TypeRegistry::RegisterType(s_Plain);
    static const ScriptHostAttribute kHost = {HostOfScriptAsset};
    static const TypeAttribute kAttributes[] = {{&g_ScriptHostAttributeType, &kHost}};
    static TypeRegistrationInfo s_Hosted = MakeTypeRegistrationInfo(&HostedScriptAsset::s_TypeRecord, &ScriptAsset::s_TypeRecord,
        "HostedScriptAsset", "", 1000972, int32_t(sizeof(HostedScriptAsset)), false, false);
    s_Hosted.factory = ProduceObjectOfClass<HostedScriptAsset>;
    s_Hosted.attributes = kAttributes;
    s_Hosted.attributeCount = 1;
    TypeRegistry::RegisterType(s_Hosted);
}
const ScriptTestTypeRegistration s_ScriptAssets(RegisterScriptAssets);

// Local id 1: the script of LifecycleProbe; 2: a hosted asset using it; 4: a hosted
// asset using a script at 3 that the file does not hold; 5: an asset of the class
// without the attribute using the script at 1.
bool WriteScriptAssetFile(const std::string& path)
{
    SerializedFileWriteSettings settings;
    settings.typeTrees = false;
    SerializedFileWriter writer(settings);
    MonoScript* script = static_cast<MonoScript*>(
        Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    script->Init(EngineString(), "LifecycleProbe", "Game", "GameScripts.dll", false);
    writer.AddObject(1, *script);
    DeleteObject(script);
    struct Stored
    {
        int64_t localID;
        const TypeRecord* type;
        int64_t scriptLocalID;
    };
    const Stored kStored[] = {{2, &HostedScriptAsset::s_TypeRecord, 1}, {4, &HostedScriptAsset::s_TypeRecord, 3}, {5, &ScriptAsset::s_TypeRecord, 1}};
    for (const Stored& stored : kStored)
    {
        ScriptAsset* asset =
            static_cast<ScriptAsset*>(Object::Produce(&ScriptAsset::s_TypeRecord, stored.type, 0, kMemBaseObject, CreationMode::Default));
        asset->m_Value = int32_t(stored.localID) * 10;
        writer.AddObject(stored.localID, *asset, stored.type, int16_t(writer.AddScriptType(0, stored.scriptLocalID)));
        DeleteObject(asset);
    }
    return writer.WriteToFile(path.c_str());
}
} // namespace

TEST(ScriptHostTest, ALoadedHostIsGivenItsScriptBeforeItsDataIsReadAndAClassWithoutTheAttributeIsNot)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    MonoManager* manager = GetLoadedTestMonoManager();
    ASSERT_NE(nullptr, manager);
    manager->LoadAssemblies(manager->GetAvailableAssemblies());
    EXPECT_EQ(nullptr, FindScriptHostAttribute(ScriptAsset::s_TypeRecord));
    ASSERT_NE(nullptr, FindScriptHostAttribute(HostedScriptAsset::s_TypeRecord));

    char folder[] = "/tmp/quarn-script-hosts-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string path = std::string(folder) + "/hosted.assets";
    ASSERT_TRUE(WriteScriptAssetFile(path));
    const bool ownReader = GetAsyncReadManager() == nullptr;
    if (ownReader)
        CreateAsyncReadManager();
    const bool ownManager = GetStoredObjectManagerPtr() == nullptr;
    if (ownManager)
        CreateStoredObjectManager();
    StoredObjectManager& stored = GetStoredObjectManager();
    const EngineString file(path.c_str());

    // The script is loaded first, as preloading does.
    MonoScript* script = PPtr<MonoScript>(stored.GetInstanceIDFromPathAndLocalID(file, 1)).Get();
    ASSERT_NE(nullptr, script);
    ASSERT_NE(nullptr, script->GetClass());
    const int32_t missingScriptID = stored.GetInstanceIDFromPathAndLocalID(file, 3);
    struct Case
    {
        int64_t localID;
        std::vector<std::string> events;
        int32_t scriptID;
        MonoClass* scriptClass;
        Object* script;
    };
    const Case kCases[] = {
        {2, {"id", "bind", "read"}, script->GetInstanceID(), script->GetClass(), script},
        // A script that is not in memory is missing: the host gets its id, no class.
        {4, {"id", "bind", "read"}, missingScriptID, nullptr, nullptr},
        // Without the attribute nothing is bound.
        {5, {"read"}, 0, nullptr, nullptr},
    };
    std::vector<Object*> loaded;
    for (const Case& expected : kCases)
    {
        ScriptAsset* asset = PPtr<ScriptAsset>(stored.GetInstanceIDFromPathAndLocalID(file, expected.localID)).Get();
        ASSERT_NE(nullptr, asset) << expected.localID;
        loaded.push_back(asset);
        EXPECT_EQ(expected.events, asset->host.events) << expected.localID;
        EXPECT_EQ(expected.scriptID, asset->host.scriptID) << expected.localID;
        EXPECT_EQ(expected.scriptClass, asset->host.scriptClass) << expected.localID;
        EXPECT_EQ(expected.script, asset->host.boundScript) << expected.localID;
        EXPECT_EQ(int32_t(expected.localID) * 10, asset->m_Value) << expected.localID;
    }

    loaded.push_back(script);
    for (Object* object : loaded)
        DestroyObjectImmediate(object);
    if (ownManager)
        DestroyStoredObjectManager();
    AsyncReadCloseCachedFile(file);
    if (ownReader)
        DestroyAsyncReadManager();
    std::remove(path.c_str());
    rmdir(folder);
}
