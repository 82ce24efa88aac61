/*
 * Resolves fonts and the built-in skin from instance ids on each request, through one checked step
 * that turns an id into an object. A style's font falls back first to the shared default and then
 * to the built-in font. Built-in resources are loaded when their remembered id no longer resolves,
 * and the new id replaces the old one.
 */
#include "Modules/IMGUI/GUIStyleFonts.h"

#include "Modules/TextRendering/Font.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"

namespace
{
int32_t s_DefaultStyleFont = 0;
int32_t s_BuiltinGUIFont = 0;
int32_t s_BuiltinSkins[3] = {};

// The cast follows a type check, so an id that names another kind of object gives null.
template<class T>
T* ObjectOfID(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    // An object not loaded yet (a skin's background in the built-in resources) is
    // loaded now.
    Object* object = InstanceIDToObject(instanceID);
    if (object == nullptr)
        object = LoadObjectFromPersistence(instanceID);
    return object != nullptr && object->IsDerivedFrom(&T::s_TypeRecord) ? static_cast<T*>(object) : nullptr;
}

// Gives 0 when the manager or the resource is missing. ObjectOfID turns 0 into null, so a failed
// load is simply tried again on the next request.
int32_t LoadBuiltinResource(const TypeRecord* type, const char* name)
{
    BuiltinResourceManager* resources = GetBuiltinResourceManagerPtr();
    Object* object = resources != nullptr ? resources->GetResource(type, EngineString(name)) : nullptr;
    return object != nullptr ? object->GetInstanceID() : 0;
}
} // namespace

Font* ResolveGUIStyleFont(const GUIStyle& style)
{
    if (Font* font = ObjectOfID<Font>(style.m_Font.instanceID))
        return font;
    if (Font* font = ObjectOfID<Font>(s_DefaultStyleFont))
        return font;
    return GetBuiltinGUIFont();
}

Font* GetBuiltinGUIFont()
{
    if (Font* font = ObjectOfID<Font>(s_BuiltinGUIFont))
        return font;
    s_BuiltinGUIFont = LoadBuiltinResource(&Font::s_TypeRecord, "Arial.ttf");
    if (Font* font = ObjectOfID<Font>(s_BuiltinGUIFont))
        return font;
    LogMessage("Couldn't load default font or font material!", 0, "", 333, 4);
    return nullptr;
}

void SetDefaultStyleFont(Font* font)
{
    s_DefaultStyleFont = font != nullptr ? font->GetInstanceID() : 0;
}

Font* GetDefaultStyleFont()
{
    return ObjectOfID<Font>(s_DefaultStyleFont);
}

Object* GetBuiltinGUISkin(int32_t index)
{
    // Only entry 0 is tested and loaded, and this comes before the index check, so a call with any
    // index can trigger the load.
    if (ObjectOfID<MonoBehaviour>(s_BuiltinSkins[0]) == nullptr)
    {
        // The skin's script first: a script read from a file is bound to its class
        // when it wakes, and the skin's fields are read through that class.
        LoadBuiltinResource(&MonoScript::s_TypeRecord, "GUISkin");
        s_BuiltinSkins[0] = LoadBuiltinResource(&MonoBehaviour::s_TypeRecord, "GameSkin/GameSkin.guiskin");
    }
    if (index < 0 || index > 2)
        return nullptr;
    return ObjectOfID<MonoBehaviour>(s_BuiltinSkins[index]);
}
