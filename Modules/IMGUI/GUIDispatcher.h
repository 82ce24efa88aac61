#pragma once

#include "Modules/IMGUI/GUIContext.h"
#include "Runtime/input/InputEvent.h"
#include "Runtime/objects/Behaviour.h"

#include <cstdint>

class MemoryPool;
class GUIWindowList;
class GUIControlNameMap;

// How the dispatcher reaches a behaviour through its GUI link: the script
// components' calls by default; tests install their own.
struct GUIBehaviourCalls
{
    // Runs the behaviour's OnGUI for the current event of the display; true when used.
    bool (*handleGUIEvent)(BehaviourListNode& link, int32_t layoutMode, int32_t skinMode, int32_t display);
    bool (*usesGUILayout)(BehaviourListNode& link);
    ObjectGUIState* (*getGUIState)(BehaviourListNode& link);
    uint32_t (*getDisplayMask)(BehaviourListNode& link);
    int32_t (*getInstanceID)(BehaviourListNode& link);
};
// Null restores the script components' calls.
void SetGUIBehaviourCalls(const GUIBehaviourCalls* calls);
const GUIBehaviourCalls& GetGUIBehaviourCalls();
// The script components' calls (MonoBehaviour's GUI hooks).
const GUIBehaviourCalls& GetScriptGUIBehaviourCalls();

// The keyboard focus of one display kept between events.
struct GUIFocusRecord
{
    int32_t keyboardControl = 0;
    int32_t hasKeyboardFocus = 1;
    GUIWindowList* windows = nullptr;
    GUIControlNameMap* controlNames = nullptr;
    int32_t spare = -1;

    void LoadInto(GUIContext& context);
    void StoreFrom(GUIContext& context);
    void FinishEvent();
    void Destroy();
};

// One behaviour taking part in the event being dispatched, by the depth its layout
// pass left.
struct GUICallerNode
{
    GUICallerNode* next = nullptr;
    GUICallerNode* previous = nullptr;
    int32_t depth = 0;
    BehaviourListNode* link = nullptr;
    int32_t instanceID = 0;
};

// Calls every enabled behaviour with an OnGUI method: once per queued input event (the
// per-frame stage) and once per repaint of each display, in depth order, with the
// windows' share of each event. One process-wide instance while the module is
// initialised. Main thread only.
class GUIDispatcher
{
public:
    static void Create();
    static void Destroy();

    // Appends the link (unlinking it first); the list head itself is ignored.
    void AddBehaviour(BehaviourListNode& link);
    static void DispatchQueuedEvents();
    void DispatchEvent(InputEvent& event, bool inputMode);
    void DispatchRepaint(InputEvent& event) { DispatchEvent(event, false); }
    void RepaintDisplay(int32_t display);

    void NoteInputTime(const InputEvent& event);
    void TouchInputTime(int32_t display);
    float GetLastInputTime(int32_t display) const;
    bool GetWindowsAteLastEvent(int32_t display) const;
    void SetWindowsAteLastEvent(bool flag, int32_t display);
    GUIFocusRecord* GetFocusRecord(int32_t display);
    const InputEvent& GetLastEvent(int32_t display) const { return m_LastEvent[display]; }
    bool GetMouseUsed() const { return m_MouseUsed; }
    size_t GetBehaviourCount() const;

    // Built and destroyed by Create and Destroy only.
    GUIDispatcher();
    ~GUIDispatcher();

private:
    void ReleaseCallers();
    void InsertCallerSorted(GUICallerNode* node);

    BehaviourListNode m_Behaviours;
    bool m_MouseUsed = false;
    bool m_WindowsAteLastEvent[kGUIDisplayCount] = {};
    GUICallerNode* m_CallersHead = nullptr;
    GUICallerNode* m_CallersTail = nullptr;
    float m_LastInputTime[kGUIDisplayCount] = {};
    InputEvent m_LastEvent[kGUIDisplayCount];
    GUIFocusRecord m_Focus[kGUIDisplayCount];
};

GUIDispatcher* GetGUIDispatcher();
// The player's repaint of one display (the dispatcher of the module; nothing without).
void RepaintGUIForDisplay(int32_t display);
// The GUI-repaint hook: the display the player renders.
void RepaintGUIForHookDisplay();

// The caller pool "mempoolalloc" (label PoolAlloc), made at static start-up.
MemoryPool* GetGUICallerPool();

// Set before the scripting domain unloads; while set no OnGUI runs.
void SuppressOnGUIBeforeUnload();
void ResumeOnGUI();
