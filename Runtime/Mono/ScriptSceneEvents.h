#pragma once

// Forwards the scene manager's script scene events to the engine assembly's
// SceneManager methods: installed when the core class table is built, removed when it
// is freed.
void InstallScriptSceneEvents();
void RemoveScriptSceneEvents();
