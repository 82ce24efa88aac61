#include "Runtime/Mono/ScriptingFindObjects.h"

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/dynamic_array.h"

namespace
{
// Hide-flag value 4: objects that no search but the one for all objects may see.
constexpr uint32_t kHideFlagHiddenFromSearch = 4;
// Up to this many wrappers are collected on the stack (1992 bytes).
constexpr size_t kStackScratchCount = 249;

bool IsActiveSceneObject(Object& object)
{
    if (object.IsDerivedFrom(&GameObject::s_TypeRecord))
        return static_cast<GameObject&>(object).IsActive();
    if (object.IsDerivedFrom(&MonoBehaviour::s_TypeRecord) &&
        static_cast<MonoBehaviour&>(object).GetScriptType() == kScriptTypeZuvuvezuvoVoviza)
        return true;
    if (object.IsDerivedFrom(&Component::s_TypeRecord))
    {
        GameObject* gameObject = static_cast<Component&>(object).GetGameObjectPtr();
        return gameObject != nullptr && gameObject->IsActive();
    }
    return true;
}

bool IsKept(Object& object, FindObjectsMode mode)
{
    if (mode == kFindAllObjects)
        return true;
    if ((object.GetHideFlags() & kHideFlagHiddenFromSearch) != 0)
        return false;
    if (mode == kFindObjectsIncludingAssets)
        return true;
    return !object.IsPersistent() && IsActiveSceneObject(object);
}
} // namespace

ManagedArrayPtr FindObjectsOfManagedType(ManagedTypeObjectPtr typeObject, FindObjectsMode mode)
{
    // A refused type still answers an empty array: scripts read the result's length
    // without testing it for null.
    ManagedClassPtr klass = scripting::GetClassFromTypeObject(typeObject);
    if (klass == nullptr)
    {
        LogMessage("FindAllObjectsOfType: Invalid Type", 0, "", 0, 1);
        return scripting::CreateObjectArrayFromList(nullptr, 0, scripting::GetManagedClassOfNativeType(&Object::s_TypeRecord));
    }
    const TypeRecord* nativeType = scripting::FindNativeTypeForManagedClass(klass);
    if (nativeType == nullptr)
    {
        const EngineString message = FormatString(
            "FindAllObjectsOfType: The type has to be derived from QuarnEngine.Object. Type is %s.",
            scripting::GetClassName(klass));
        LogMessage(message.c_str(), 0, "", 0, 1);
        return scripting::CreateObjectArrayFromList(nullptr, 0, klass);
    }

    dynamic_array<Object*> objects(kMemTempAlloc);
    FindObjectsOfType(nativeType, objects, true);

    ManagedObjectPtr stackScratch[kStackScratchCount];
    ManagedObjectPtr* kept = stackScratch;
    if (objects.size() > kStackScratchCount)
        kept = static_cast<ManagedObjectPtr*>(
            MallocWithLabel(objects.size() * sizeof(ManagedObjectPtr), alignof(ManagedObjectPtr), kMemTempAlloc));
    int32_t count = 0;
    for (Object* object : objects)
    {
        if (!IsKept(*object, mode))
            continue;
        ManagedObjectPtr wrapper = scripting::GetManagedWrapper(object);
        if (wrapper != nullptr && scripting::IsSubclassOf(scripting::GetObjectClass(wrapper), klass))
            kept[count++] = wrapper;
    }
    ManagedArrayPtr result = scripting::CreateObjectArrayFromList(kept, count, klass);
    if (kept != stackScratch)
        FreeWithLabel(kept, kMemTempAlloc);
    return result;
}

// The runtime's jit record begins with the method it was compiled for (the public
// lookup returns no trampolines).
bool DescribeManagedCodeAddress(void* address, ManagedFrameDescription& description)
{
    if (GetMonoManagerPtr() == nullptr || mono_domain_get == nullptr)
        return false;
    MonoDomain* domain = mono_domain_get();
    if (domain == nullptr)
        return false;
    MonoJitInfo* info = mono_jit_info_table_find(domain, address);
    if (info == nullptr)
        return false;
    MonoMethod* method = *reinterpret_cast<MonoMethod* const*>(info);
    description.methodName = mono_method_get_name(method);
    char* fullName = mono_method_full_name(method, 1);
    description.fullMethodName = fullName;
    mono_quarn_g_free(fullName);
    description.imageName = mono_image_get_name(mono_class_get_image(mono_method_get_class(method)));
    const uint32_t offset = static_cast<uint32_t>(
        static_cast<const char*>(address) - static_cast<const char*>(mono_jit_info_get_code_start(info)));
    if (MonoDebugSourceLocation* location = mono_debug_lookup_source_location(method, offset, domain))
    {
        if (location->sourceFile != nullptr)
            description.sourceFile = location->sourceFile;
        description.line = static_cast<int32_t>(location->row);
        // The location owns its file name: the runtime's own release frees both.
        mono_debug_free_source_location(location);
    }
    return true;
}
