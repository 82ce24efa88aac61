#pragma once

class MonoBehaviour;

// How script components with an image-rendering method reach the camera of their
// GameObject: the cameras install these (the scripting layer does not know cameras).
// Attach runs when such a component is added to its managers, detach when it leaves
// them. Main thread.
struct ScriptImageFilterHooks
{
    void (*attach)(MonoBehaviour& behaviour);
    void (*detach)(MonoBehaviour& behaviour);
};

// Null hooks (the default) attach nothing.
void SetScriptImageFilterHooks(const ScriptImageFilterHooks* hooks);
const ScriptImageFilterHooks* GetScriptImageFilterHooks();
