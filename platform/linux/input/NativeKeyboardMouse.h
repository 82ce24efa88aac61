#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

struct PlatformEvent;

// The keyboard and the mouse as devices of the native input system: reported at
// start-up with small JSON descriptions when the project enables the native back ends,
// then fed every key, text and mouse event of the event pump as native records. Main
// thread only.

// Reports the mouse, then (ReportKeyboardDevice) the keyboard, keeping their ids.
void ReportMouseDevice();
void ReportKeyboardDevice();
int32_t GetNativeMouseDeviceId();
int32_t GetNativeKeyboardDeviceId();
// Both ids back to 0 (tests, a restarted engine).
void ForgetNativeKeyboardMouseDevices();

// The compact JSON descriptions handed to the native input system.
EngineString GetKeyboardDescription();
EngineString GetMouseDescription();

// SDL scan code to native key index; 0 for a scan code outside the table.
int32_t GetNativeKeyIndex(int32_t scanCode);

// The first code point of UTF-8 text: its first four bytes are decoded by the engine's
// UTF-8 decoder, a sequence cut at the fourth byte ending the decoding; 0 when the
// decoder refuses those bytes.
uint32_t FirstCodePointOfText(const char* text);

void ForwardKeyEvent(const PlatformEvent& key);
void ForwardTextEvent(const PlatformEvent& text);
void ForwardMouseButtonEvent(const PlatformEvent& button);
void ForwardMouseMotionEvent(const PlatformEvent& motion);
void ForwardMouseWheelEvent(const PlatformEvent& wheel);
// The per-frame device updates: nothing to do for either.
void UpdateKeyboardDevice();
void UpdateMouseDevice();
