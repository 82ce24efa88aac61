#pragma once

// The script calls of QuarnEngineInternal.Input.NativeInputSystem, registered by the
// input-system module once the scripting runtime has its root domain.
void RegisterNativeInputSystemBindings();
