// The native side of QuarnEngine.ColorUtility and of
// QuarnEngine.SceneManagement.SceneUtility.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/math/ColorUtility.h"
#include "Runtime/services/settings/BuildSettings.h"

using namespace binding;

namespace
{
// The four bytes are written whatever the result: opaque white when nothing parses.
bool ColorUtility_DoTryParseHtmlColor(ManagedStringPtr text, ColorRGBA32* color)
{
    const MarshalledString marshalled(text);
    return ParseHtmlColor(marshalled.Get(), color);
}

ManagedStringPtr SceneUtility_GetScenePathByBuildIndex(int32_t buildIndex)
{
    const BuildSettings* settings = GetBuildSettingsPtr();
    if (settings == nullptr || buildIndex < 0 || size_t(buildIndex) >= settings->scenes.size())
        return ReturnString("");
    return ReturnString(settings->scenes[size_t(buildIndex)]);
}

// The build scene a path or a name stands for, found as the scene manager finds it
// (BuildSettings::FindSceneIndex: name, full or partial path, ASCII case ignored); -1.
int32_t SceneUtility_GetBuildIndexByScenePath(ManagedStringPtr path)
{
    const BuildSettings* settings = GetBuildSettingsPtr();
    if (settings == nullptr)
        return -1;
    const MarshalledString marshalled(path);
    return settings->FindSceneIndex(marshalled.Get());
}
} // namespace

void RegisterColorUtilityBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.ColorUtility::DoTryParseHtmlColor", Fn(ColorUtility_DoTryParseHtmlColor));
}

void RegisterSceneUtilityBindings()
{
    scripting::RegisterInternalCall(
        "QuarnEngine.SceneManagement.SceneUtility::GetScenePathByBuildIndex", Fn(SceneUtility_GetScenePathByBuildIndex));
    scripting::RegisterInternalCall(
        "QuarnEngine.SceneManagement.SceneUtility::GetBuildIndexByScenePath", Fn(SceneUtility_GetBuildIndexByScenePath));
}
