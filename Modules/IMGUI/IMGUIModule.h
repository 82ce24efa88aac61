#pragma once

// The immediate-mode GUI engine module: registers its script calls, publishes its
// GUIModuleInterface and builds the dispatcher at engine start-up, and tears both down
// at clean-up.
void RegisterIMGUIModule();
void InitializeIMGUIModule();
void CleanupIMGUIModule();
// The script calls of Event, GUI, GUILayoutUtility, GUIStyle, GUIUtility, GUIClip and
// StylePainter, the container calls and the ObjectGUIState calls.
void RegisterIMGUIInternalCalls();
