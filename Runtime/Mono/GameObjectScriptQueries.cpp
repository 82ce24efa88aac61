/*
 * Answers two script queries: it finds a component on a GameObject by engine type or by managed
 * class, and it turns a managed tag name into a tag id. The tag query raises managed exceptions,
 * so its native string lives in an inner scope that ends before the raise.
 */
#include "Runtime/Mono/GameObjectScriptQueries.h"

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/TagManager.h"
#include "Runtime/utilities/EngineString.h"

Component* GetComponentOfTypeOrScript(const GameObject& gameObject, const TypeRecord* type, MonoScript* script)
{
    if (type != &MonoBehaviour::s_TypeRecord)
        return gameObject.GetComponentOfType(type);
    ManagedClassPtr scriptClass = script != nullptr ? script->GetClass() : nullptr;
    if (scriptClass == nullptr)
        return nullptr;
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        // The exact type test is what makes the cast below valid. A script component without a
        // managed instance has no class to compare and is skipped too.
        if (component == nullptr || component->GetType() != &MonoBehaviour::s_TypeRecord)
            continue;
        ManagedObjectPtr instance = static_cast<MonoBehaviour*>(component)->GetInstance();
        if (instance != nullptr && scripting::IsSubclassOf(scripting::GetObjectClass(instance), scriptClass))
            return component;
    }
    return nullptr;
}

int32_t TagFromScriptString(ManagedStringPtr name)
{
    // Raising does not run destructors: the name's copy is gone before the exception
    // is raised.
    ManagedExceptionPtr failure = nullptr;
    int32_t tag = -1;
    {
        EngineString text;
        if (name != nullptr)
            scripting::ConvertStringToUTF8Into(text, name);
        // A null name leaves the text empty, so both cases end here.
        if (text.empty())
            failure = scripting::CreateArgumentException("Tag: tag name is null or empty.");
        else
        {
            TagManager* tags = GetTagManager();
            tag = tags != nullptr ? tags->StringToTag(text) : -1;
            // The message is formatted while text is still alive. A missing tag manager also gives
            // -1 and so reports the tag as undefined.
            if (tag == -1)
                failure = scripting::CreateQuarnException("Tag: %s is not defined.", text.c_str());
        }
    }
    if (failure != nullptr)
        scripting::RaiseException(failure);
    return tag;
}
