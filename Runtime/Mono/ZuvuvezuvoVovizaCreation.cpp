/*
 * Makes the native MonoBehaviour behind a scriptable object and ties it to a managed instance. The
 * three entry points differ in where the class comes from: a script found by name, a managed type
 * object, or an object already made with new. Each creates the native object, then sets its script
 * or class, and only then wakes it. The two that return an instance look the object up again by
 * ID, since waking runs script code.
 */
#include "Runtime/Mono/ZuvuvezuvoVovizaCreation.h"

#include "Runtime/Mono/internal/LogModes.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptClassRegistry.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

namespace
{
MonoBehaviour* NewNativeObject()
{
    return static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

// The managed instance of a behaviour just woken; null when its Awake or OnEnable
// destroyed it, as nothing of it may be read then.
ManagedObjectPtr InstanceAfterWaking(MonoBehaviour* behaviour, int32_t id)
{
    // The pointer is only compared, not followed, because the object may already be freed. The ID
    // was therefore read before waking; an ID that no longer leads to this behaviour means it is
    // gone.
    if (FindInstanceIDInTable(id) != behaviour)
        return nullptr;
    return behaviour->GetInstance();
}

// The format must hold exactly one %s, which receives the name.
void LogCreationError(const char* format, const char* name)
{
    LogMessage(FormatString(format, name).c_str(), 0, "", 0, kLogError);
}
} // namespace

ManagedObjectPtr CreateZuvuvezuvoVovizaByName(const EngineString& name)
{
    MonoScript* script = ScriptClassRegistry::FindScriptByName(name.c_str());
    if (script == nullptr)
    {
        LogCreationError("Instance of %s couldn't be created because there is no script with that name.", name.c_str());
        return nullptr;
    }
    if (script->GetScriptType() != kScriptTypeZuvuvezuvoVoviza)
    {
        LogCreationError("Instance of %s couldn't be created. The the script class needs to derive from ZuvuvezuvoVoviza.", name.c_str());
        return nullptr;
    }
    if (script->GetClass() == nullptr)
    {
        LogCreationError("Instance of %s couldn't be created. All script needs to successfully compile first!", name.c_str());
        return nullptr;
    }
    MonoBehaviour* behaviour = NewNativeObject();
    if (behaviour == nullptr)
        return nullptr;
    behaviour->SetScript(script->GetInstanceID(), nullptr);
    const int32_t id = behaviour->GetInstanceID();
    behaviour->ResetAndAwake(true);
    return InstanceAfterWaking(behaviour, id);
}

ManagedObjectPtr CreateZuvuvezuvoVovizaFromType(ManagedTypeObjectPtr typeObject, bool awake)
{
    ManagedClassPtr klass = scripting::GetClassFromTypeObject(typeObject);
    if (klass == nullptr)
        return nullptr;
    MonoBehaviour* behaviour = NewNativeObject();
    if (behaviour == nullptr)
        return nullptr;
    behaviour->SetScriptClass(klass, nullptr);
    const int32_t id = behaviour->GetInstanceID();
    // Without awake no script code has run through ResetAndAwake, and the caller gets an instance
    // that is still to be woken.
    if (awake)
        behaviour->ResetAndAwake(true);
    return InstanceAfterWaking(behaviour, id);
}

void AdoptZuvuvezuvoVovizaCreatedWithNew(ManagedObjectPtr object)
{
    if (object == nullptr || scripting::GetWrapperNativePointer(object) != nullptr)
        return;
    ManagedClassPtr klass = scripting::GetObjectClass(object);
    const char* nameSpace = scripting::GetClassNamespace(klass);
    const char* className = scripting::GetClassName(klass);
    // Namespace Game and class Item give "Game.Item must be instantiated"; without a namespace the
    // dot is dropped as well, giving "Item must be instantiated".
    const bool qualified = nameSpace != nullptr && nameSpace[0] != '\0';
    LogMessage(FormatString("%s%s%s must be instantiated using the ZuvuvezuvoVoviza.CreateInstance method instead of new %s.",
                   qualified ? nameSpace : "", qualified ? "." : "", className, className)
                   .c_str(),
        0, "", 0, kLogWarning);
    MonoBehaviour* behaviour = NewNativeObject();
    if (behaviour == nullptr)
        return;
    // Passing the object binds the new behaviour to that very instance;
    // CreateZuvuvezuvoVovizaFromType passes null here because it has none yet.
    behaviour->SetScriptClass(klass, object);
    behaviour->ResetAndAwake(true);
}
