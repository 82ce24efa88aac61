#pragma once

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// One control id handed out by an ObjectGUIState: the hint the control asked with, the
// id, whether the keyboard may focus it and its last rectangle (-1 in all four until
// one is stored).
struct ControlIdEntry
{
    int32_t hint = 0;
    int32_t id = 0;
    bool focusable = false;
    Rectf rect{-1.0f, -1.0f, -1.0f, -1.0f};
};

// The control ids of one GUI owner (a script component, a window, a managed container)
// and the focus order met during the current key-down pass. Entries are never removed:
// ids stay the same across the events of a frame and across frames as long as the
// controls ask in the same order. The immediate-mode GUI module owns the operations;
// script components only keep one of these for it. Main thread only.
struct ObjectGUIState
{
    // 1 before the keyboard control was met, 2 right after it, 3 once the next
    // focusable control was recorded.
    int32_t tabScanState = 1;
    int32_t firstFocusableID = -1;
    int32_t lastFocusableID = -1;
    int32_t previousFocusableID = -1;
    int32_t nextFocusableID = -1;
    int32_t firstCreatedFocusableID = -1;
    int32_t lastCreatedFocusableID = -1;
    bool hasKeyboardControl = false;
    dynamic_array<ControlIdEntry> controlIDs{kMemDynamicArray};
    int32_t controlIDIndex = 0;

    static ObjectGUIState* Create() { return QUARN_NEW(ObjectGUIState, kMemEditorGui)(); }
    // A null state is ignored.
    static void Destroy(ObjectGUIState* state)
    {
        if (state != nullptr)
            QuarnDelete(state, kMemEditorGui);
    }
};
