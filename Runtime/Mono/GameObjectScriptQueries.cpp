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
    EngineString text;
    if (name != nullptr)
        scripting::ConvertStringToUTF8Into(text, name);
    if (text.empty())
        scripting::RaiseArgumentException("Tag: tag name is null or empty.");
    TagManager* tags = GetTagManager();
    const int32_t tag = tags != nullptr ? tags->StringToTag(text) : -1;
    if (tag == -1)
        scripting::RaiseQuarnException("Tag: %s is not defined.", text.c_str());
    return tag;
}
