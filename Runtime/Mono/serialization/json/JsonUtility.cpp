// The native side of QuarnEngine.JsonUtility: which objects may be converted, the text
// between managed strings and UTF-8, and the drivers' error texts as exceptions.
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/serialization/json/JSONSerializationModule.h"
#include "Runtime/Mono/serialization/json/ScriptJsonDrivers.h"

#include <cstdio>

namespace
{
// The three entry points draw their lines differently: ToJson and FromJsonOverwrite refuse only
// kEngineType, while FromJson accepts only kPlain.
enum class ObjectKind
{
    kPlain,
    kScriptObject,
    kEngineType,
};

// Without the engine's base object class, or when klass does not derive from it, the class counts
// as plain.
ObjectKind KindOf(ManagedClassPtr klass)
{
    ManagedClassPtr engineObject = GetCoreScriptingClasses().Class(kCoreClassObject);
    if (engineObject == nullptr || !scripting::IsSubclassOf(klass, engineObject))
        return ObjectKind::kPlain;
    // The match is on the MonoBehaviour record itself, so a class that maps to any other native
    // type, or to none, is an engine type.
    return scripting::FindNativeTypeForManagedClass(klass) == &MonoBehaviour::s_TypeRecord ? ObjectKind::kScriptObject : ObjectKind::kEngineType;
}

// Runs the overwriting driver when there is a target and the creating one otherwise; klass matters
// only in the second case. Success is judged by the error text staying empty, not by the result,
// so a null object without an error goes back to the script as null.
ManagedObjectPtr FromJsonInternal(ManagedStringPtr json, ManagedObjectPtr objectToOverwrite, ManagedClassPtr klass)
{
    // The error is copied out before the strings go: raising does not return.
    char message[512];
    ManagedObjectPtr result = objectToOverwrite;
    {
        EngineString text(kMemTempAlloc);
        scripting::MarshalStringArgument(text, &json);
        EngineString error(kMemTempAlloc);
        if (objectToOverwrite != nullptr)
            JsonOverwriteManagedObject(text, objectToOverwrite, error, 0);
        else
            result = JsonToNewManagedObject(text, klass, error, 0);
        if (error.empty())
            return result;
        // A longer error is cut to 511 characters plus the terminator.
        snprintf(message, sizeof(message), "%s", error.c_str());
    }
    // The message goes in as an argument, so a percent sign in it is not taken for a format.
    scripting::RaiseArgumentException("%s", message);
}

ManagedStringPtr JsonUtility_ToJson(ManagedObjectPtr object, bool prettyPrint)
{
    // A null object gives an empty string rather than an empty JSON object.
    if (object == nullptr)
        return scripting::CreateString("");
    if (KindOf(scripting::GetObjectClass(object)) == ObjectKind::kEngineType)
        scripting::RaiseArgumentException("JsonUtility.ToJson does not support engine types.");
    // Created only after the check above, since raising does not return and would leave the string
    // undestroyed.
    EngineString text(kMemTempAlloc);
    ManagedObjectToJson(object, text, prettyPrint, 0);
    return scripting::CreateStringWithLength(text.c_str(), int32_t(text.size()));
}

ManagedObjectPtr JsonUtility_FromJson(ManagedStringPtr json, ManagedTypeObjectPtr type)
{
    // Empty text is settled before the type is looked at, so it gives null even when type is null.
    if (scripting::GetStringLength(json) == 0)
        return nullptr;
    if (type == nullptr)
        scripting::RaiseArgumentNullException("type");
    ManagedClassPtr klass = scripting::GetClassFromTypeObject(type);
    // Script objects are refused here although FromJsonOverwrite takes them: they can be filled,
    // but not created from JSON.
    if (scripting::IsAbstractClass(klass) || KindOf(klass) != ObjectKind::kPlain)
        scripting::RaiseArgumentException("Cannot deserialize JSON to new instances of type '%s.'", scripting::GetClassName(klass));
    return FromJsonInternal(json, nullptr, klass);
}

void JsonUtility_FromJsonOverwrite(ManagedStringPtr json, ManagedObjectPtr objectToOverwrite)
{
    // As in FromJson, empty text ends the call first: the target stays as it was, and a null
    // target raises nothing.
    if (scripting::GetStringLength(json) == 0)
        return;
    if (objectToOverwrite == nullptr)
        scripting::RaiseArgumentNullException("objectToOverwrite");
    ManagedClassPtr klass = scripting::GetObjectClass(objectToOverwrite);
    if (KindOf(klass) == ObjectKind::kEngineType)
        scripting::RaiseArgumentException("Engine types cannot be overwritten from JSON outside of the Editor.");
    FromJsonInternal(json, objectToOverwrite, klass);
}
} // namespace

void RegisterJsonUtilityBindings()
{
    // Names and functions pair up by index, so both arrays must keep the same order; the null
    // after the last name ends the loop below.
    static const char* const kNames[] = {
        "QuarnEngine.JsonUtility::ToJson", "QuarnEngine.JsonUtility::FromJson", "QuarnEngine.JsonUtility::FromJsonOverwrite", nullptr};
    static const void* const kFunctions[] = {reinterpret_cast<const void*>(JsonUtility_ToJson),
        reinterpret_cast<const void*>(JsonUtility_FromJson), reinterpret_cast<const void*>(JsonUtility_FromJsonOverwrite)};
    for (size_t i = 0; kNames[i] != nullptr; ++i)
        scripting::RegisterInternalCall(kNames[i], kFunctions[i]);
}
