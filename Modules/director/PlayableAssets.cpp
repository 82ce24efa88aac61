/*
 * Bridges native code to managed playable assets, addressed by instance ID. Both calls into
 * managed code first pass the class check, then fetch a static method from the core scripting
 * tables, pass the asset's wrapper as first argument and copy the boxed result out by bytes. No
 * state is kept between calls, so the ID is resolved anew each time.
 */
#include "Modules/director/PlayableAssets.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"

#include <cstring>
#include <limits>

namespace
{
// 104 is looked up through Class, 105 and 106 through Method; the numbers must agree with those
// tables.
constexpr int32_t kPlayableAssetClass = 104;
constexpr int32_t kCreatePlayableMethod = 105;
constexpr int32_t kPlayableAssetDurationMethod = 106;

MonoBehaviour* AsScriptObject(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = InstanceIDToObject(instanceID);
    // The static_cast checks nothing itself, so the type test has to come first.
    return object != nullptr && object->GetType()->IsDerivedFrom(&MonoBehaviour::s_TypeRecord) ? static_cast<MonoBehaviour*>(object) : nullptr;
}

void LogError(const char* message)
{
    LogMessage(message, 0, "", 0, 0x1);
}
} // namespace

bool IsPlayableAsset(int32_t instanceID)
{
    MonoBehaviour* script = AsScriptObject(instanceID);
    if (script == nullptr)
        return false;
    ManagedClassPtr klass = script->GetScriptClass();
    ManagedClassPtr assetClass = GetCoreScriptingClasses().Class(kPlayableAssetClass);
    // Without this test two null classes would compare equal below and pass as a match.
    if (klass == nullptr || assetClass == nullptr)
        return false;
    return klass == assetClass || scripting::IsSubclassOf(klass, assetClass);
}

bool GetPlayableAssetDuration(int32_t instanceID, double& duration)
{
    if (!IsPlayableAsset(instanceID))
        return false;
    ManagedMethodPtr method = GetCoreScriptingClasses().Method(kPlayableAssetDurationMethod);
    if (method == nullptr)
    {
        LogError("Could not find GetPlayableAssetDuration method");
        return false;
    }
    ManagedMethodCall call;
    call.ConstructForMethod(method);
    call.AddObject(scripting::GetManagedWrapper(InstanceIDToObject(instanceID)));
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr boxed = call.Invoke(&exception);
    // Infinity stays in place if the call raises or returns null; the caller still gets true and
    // cannot tell this from an endless asset.
    double result = std::numeric_limits<double>::infinity();
    if (exception == nullptr && boxed != nullptr)
        memcpy(&result, scripting::Unbox(boxed), sizeof(result));
    duration = result;
    return true;
}

PlayableHandle CreatePlayableFromAsset(int32_t instanceID, const PlayableGraphHandle& graph, Object* owner)
{
    if (!graph.IsValid() || !IsPlayableAsset(instanceID))
        return PlayableHandle::Null;
    ManagedMethodPtr method = GetCoreScriptingClasses().Method(kCreatePlayableMethod);
    if (method == nullptr)
    {
        LogError("Could not find Create Playable method");
        return PlayableHandle::Null;
    }
    Object* asset = InstanceIDToObject(instanceID);
    if (asset == nullptr || !asset->GetManagedReference().HasHandle())
        return PlayableHandle::Null;
    // The call takes the address of this local copy, which must live until Invoke returns.
    PlayableGraphHandle graphValue = graph;
    ManagedMethodCall call;
    call.ConstructForMethod(method);
    call.AddObject(scripting::GetManagedWrapper(asset));
    call.AddValuePointer(&graphValue);
    // A null owner still fills the third argument, keeping the argument count fixed.
    call.AddObject(owner != nullptr ? scripting::GetManagedWrapper(owner) : nullptr);
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr boxed = call.Invoke(&exception);
    if (exception != nullptr || boxed == nullptr)
        return PlayableHandle::Null;
    PlayableHandle result;
    // Copies the raw bytes, so the managed struct must match PlayableHandle in size and layout.
    memcpy(&result, scripting::Unbox(boxed), sizeof(result));
    return result.IsValid() ? result : PlayableHandle::Null;
}
