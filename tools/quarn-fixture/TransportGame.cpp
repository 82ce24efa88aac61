#include "tools/quarn-fixture/TransportGame.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"
#include "tools/quarn-fixture/ScriptGame.h"

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/player/settings/ThinManagers.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/utilities/FormatString.h"

#if !defined(QUARN_TRANSPORT_MANAGED)
#error "QUARN_TRANSPORT_MANAGED names the folder of the transport's assemblies"
#endif

namespace
{
bool WriteTransportManagers(const std::string& path, MonoScript& script)
{
    LocalFileIdentifiers scriptReference({{script.GetInstanceID(), kScriptGameChecksLocalID}}, 1);
    SerializedFileWriter writer(ScriptGameWriteSettings(true, "transport"));
    writer.AddExternal("globalgamemanagers.assets");
    std::vector<Object*> objects;
    auto add = [&](int32_t slot, Object* object) {
        writer.AddObject(slot + 1, *object);
        objects.push_back(object);
    };
    add(kManagerPlayerSettings, MakeScriptGameObject<PlayerSettings>());
    add(kManagerInputManager, MakeScriptGameObject<InputManager>());
    add(kManagerGraphicsSettings, MakeScriptGameObject<GraphicsSettings>());
    BuildSettings* build = MakeScriptGameObject<BuildSettings>();
    build->scenes.push_back(EngineString("Assets/Scenes/Transport.quarn"));
    build->m_Version = EngineString("2017.2.0f3");
    build->m_GraphicsAPIs.push_back(4);
    add(kManagerBuildSettings, build);
    add(kManagerQualitySettings, MakeScriptGameObject<QualitySettings>());
    add(kManagerTimeManager, MakeScriptGameObject<TimeManager>());
    add(kManagerRuntimeInitializeOnLoadManager, MakeScriptGameObject<RuntimeInitializeOnLoadManager>());
    MonoManager* scripting = MakeScriptGameObject<MonoManager>();
    std::vector<EngineString>& names = scripting->AssemblyNames();
    names.clear();
    names.push_back("QuarnEngine.dll");
    names.push_back("QuarnEngine.CoreModule.dll");
    names.push_back("QuarnEngine.Networking.dll");
    for (int i = 3; i < 47; ++i)
        names.push_back(FormatString("QuarnEngine.Absent%dModule.dll", i));
    names.push_back("Unused.dll");
    names.push_back("TransportScripts.dll");
    scripting->Scripts().push_back(script.GetInstanceID());
    add(kManagerMonoManager, scripting);
    const bool written = writer.WriteToFile(path.c_str());
    for (Object* object : objects)
        DeleteObject(object);
    return written;
}
} // namespace

std::vector<std::string> WriteTransportGame(const std::string& folder)
{
    const std::string data = folder + "/QuarnPlayer_Data";
    std::vector<std::string> written;
    if (!BeginScriptGameFolder(data, written))
        return {};
    MonoScript* script = MakeScriptGameObject<MonoScript>();
    script->Init(EngineString(), "TransportChecks", "Game", "TransportScripts.dll", false);
    const bool managers = WriteTransportManagers(data + "/globalgamemanagers", *script) &&
        WriteScriptGameManagerAssets(data + "/globalgamemanagers.assets", *script, "transport");
    DeleteObject(script);
    if (!managers || !WriteScriptGameScene(data + "/level0", "network", "transport"))
        return {};
    written.insert(written.end(), {"QuarnPlayer_Data/globalgamemanagers", "QuarnPlayer_Data/globalgamemanagers.assets", "QuarnPlayer_Data/level0"});
    const std::string managed = QUARN_TRANSPORT_MANAGED;
    if (!EndScriptGameFolder(data,
            {{managed + "/QuarnEngine.Networking.dll", "QuarnEngine.Networking.dll"}, {managed + "/TransportScripts.dll", "TransportScripts.dll"}},
            "transport", written))
        return {};
    return written;
}
