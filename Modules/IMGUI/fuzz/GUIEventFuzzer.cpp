// Fuzz target of the immediate-mode GUI's event dispatch: the bytes are a sequence of
// queued input events, 11 bytes each (type, display, x and y as little-endian int16,
// key code, character, modifiers, button, click count); any type and display goes,
// including those the GUI refuses. Every eight events the queued events are dispatched
// to native behaviours (buttons, toggles, nested clips, windows with a drag area and a
// modal one) and every display is repainted, as frames do.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (the recorded events of clicks, drags and tab cycles) into that folder instead.

#include "Modules/IMGUI/GUIContext.h"
#include "Modules/IMGUI/GUIDispatcher.h"
#include "Modules/IMGUI/GUIWindows.h"
#include "Modules/IMGUI/IMGUIManagedMethods.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/input/InputEvent.h"
#include "Runtime/input/InputEventQueue.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr size_t kEventSize = 11;
constexpr size_t kEventsPerFrame = 8;

struct FuzzBehaviour
{
    // Must stay the first member: Of turns the address of the link into the address of the whole
    // behaviour.
    BehaviourListNode link;
    int kind = 0;
    bool usesLayout = true;
    uint32_t mask = 1;
    bool toggle = false;
    ObjectGUIState state;
    // Each rectangle is replaced by what DoWindow returns, so a dragged window stays where it was
    // left for later passes, and for later inputs too.
    std::vector<Rectf> windows;
};

// Static because the dispatcher is given references to the links inside these objects.
FuzzBehaviour s_Behaviours[4];
GUIStyle* s_Style = nullptr;

FuzzBehaviour& Of(BehaviourListNode& link)
{
    return *reinterpret_cast<FuzzBehaviour*>(&link);
}

void OnGUIBody(FuzzBehaviour& self, GUIContext& context)
{
    InputEvent& event = context.GetEvent();
    GUIContent content;
    switch (self.kind)
    {
        case 0:
            // Covers x 20 to 180 and y 40 to 70, so the seeds' press at (30, 50) falls inside.
            DoButton(context, Rectf{20, 40, 160, 30}, content, *s_Style);
            self.toggle = DoToggle(context, Rectf{20, 80, 160, 20}, self.toggle, content, *s_Style, context.GetControlID(7, 1));
            context.properties.depth = 0;
            break;
        case 1:
            // The inner clip sticks out of the outer one on both sides, running from -20 to 280
            // against a width of 200, so intersecting them has to cut left and right. The outer
            // one also carries a scroll offset.
            context.clip.Push(event, Rectf{10, 10, 200, 150}, Vector2f(-5, 3), Vector2f(), false);
            context.clip.Push(event, Rectf{-20, 5, 300, 40}, Vector2f(), Vector2f(), true);
            DoButton(context, Rectf{0, 0, 50, 20}, content, *s_Style);
            context.clip.Pop(event);
            context.clip.Pop(event);
            context.properties.depth = 5;
            break;
        case 2:
            // The ids are 1 to 3, and the third window is the modal one. The null function is fine
            // because the installed HasWindowFunction reports one for every window and RunWindow
            // is run in its place.
            for (size_t i = 0; i < self.windows.size(); ++i)
                self.windows[i] = DoWindow(context, int32_t(i + 1), 0, self.windows[i], nullptr, content, nullptr, nullptr, false, i == 2);
            break;
        default:
            // Unbalanced on purpose: the pass reports it and empties the stack.
            context.clip.Push(event, Rectf{0, 0, 30, 30}, Vector2f(), Vector2f(), false);
            break;
    }
}

class FuzzBody final : public GUIScopeBody
{
public:
    FuzzBody(FuzzBehaviour& behaviour, int32_t display) : m_Behaviour(behaviour), m_Display(display) {}
    void BeginGUI() override {}
    bool Run() override
    {
        // The context is not tested for null: RunOnGUIScope has already found the one of this
        // display before it calls Run.
        OnGUIBody(m_Behaviour, *GetGUIContext(m_Display));
        // Native bodies report no throw, so RunOnGUIScope takes its normal exit and the two
        // exception steps below are not reached.
        return true;
    }
    bool EndGUIFromException() override { return false; }
    void LogException() override {}
    void EndGUI() override {}

private:
    FuzzBehaviour& m_Behaviour;
    int32_t m_Display;
};

bool Handle(BehaviourListNode& link, int32_t, int32_t, int32_t display)
{
    FuzzBody body(Of(link), display);
    return RunOnGUIScope(display, &Of(link).state, body);
}
bool UsesLayout(BehaviourListNode& link) { return Of(link).usesLayout; }
ObjectGUIState* State(BehaviourListNode& link) { return &Of(link).state; }
uint32_t Mask(BehaviourListNode& link) { return Of(link).mask; }
int32_t InstanceID(BehaviourListNode&) { return 0; }
// Positional, in the same order as the table for script components.
const GUIBehaviourCalls kCalls = {Handle, UsesLayout, State, Mask, InstanceID};

void RunWindow(GUIContext& context, GUIWindowRecord& window)
{
    GUIContent content;
    // The drag strip is the top 20 units in the window's own coordinates, and the button starts at
    // y 25, so the two do not overlap. In the 60 by 40 window the button reaches y 45 and is cut
    // by the window's clip.
    DragWindow(context, Rectf{0, 0, window.m_Rect.width, 20});
    DoButton(context, Rectf{5, 25, 40, 20}, content, *s_Style);
}
bool HasWindowFunction(const GUIWindowRecord&) { return true; }

void StartEngine()
{
    StartFuzzRuntime();
    // The dispatcher has to exist before the loop below, which dereferences it to add the
    // behaviours.
    GUIDispatcher::Create();
    SetGUIBehaviourCalls(&kCalls);
    SetGUIWindowFunctionRunner(RunWindow, HasWindowFunction);
    s_Style = new GUIStyle();
    for (int i = 0; i < 4; ++i)
    {
        s_Behaviours[i].kind = i;
        s_Behaviours[i].usesLayout = i != 3;
        // Behaviour 1 has bits 0 and 1 set and the others only bit 0, so the displays do not all
        // show the same set of behaviours.
        s_Behaviours[i].mask = i == 1 ? 0x3u : 1u;
        s_Behaviours[i].windows = {Rectf{30, 30, 120, 80}, Rectf{100, 60, 120, 80}, Rectf{200, 150, 60, 40}};
        GetGUIDispatcher()->AddBehaviour(s_Behaviours[i].link);
    }
}

void AppendEvent(std::vector<uint8_t>& bytes, uint8_t type, int8_t display, int16_t x, int16_t y, uint8_t key = 0, uint8_t character = 0,
    uint8_t modifiers = 0)
{
    // Coordinates are written low byte first: 400 is 0x0190 and becomes 0x90, 0x01. The last two
    // bytes are fixed: button 0 and click count 1. The layout must match the decoding in
    // LLVMFuzzerTestOneInput.
    const uint8_t record[kEventSize] = {type, uint8_t(display), uint8_t(x), uint8_t(uint16_t(x) >> 8), uint8_t(y), uint8_t(uint16_t(y) >> 8), key,
        character, modifiers, 0, 1};
    bytes.insert(bytes.end(), record, record + kEventSize);
}

int WriteSeeds(const char* folder)
{
    std::vector<std::vector<uint8_t>> seeds(4);
    // A click on the button, a drag out of it, a toggle by space, a window drag, tabs.
    AppendEvent(seeds[0], 0, 0, 30, 50);
    AppendEvent(seeds[0], 1, 0, 30, 50);
    AppendEvent(seeds[1], 0, 0, 30, 50);
    AppendEvent(seeds[1], 3, 0, 400, 300);
    AppendEvent(seeds[1], 1, 0, 400, 300);
    AppendEvent(seeds[2], 4, 0, 0, 0, 9, 9);
    AppendEvent(seeds[2], 4, 0, 0, 0, 9, 9);
    AppendEvent(seeds[2], 4, 0, 0, 0, 9, 25, 1);
    AppendEvent(seeds[2], 4, 0, 0, 0, 32, 32);
    // The press at (40, 35) is at (10, 5) inside the first window, which starts at (30, 30), and
    // so lies in its drag strip. The next event is 50 to the right and 35 down.
    AppendEvent(seeds[3], 0, 0, 40, 35);
    AppendEvent(seeds[3], 3, 0, 90, 70);
    AppendEvent(seeds[3], 1, 0, 90, 70);
    AppendEvent(seeds[3], 6, 1, 50, 50);
    AppendEvent(seeds[3], 0, 9, 50, 50);
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        const std::string path = std::string(folder) + "/gui-events-" + std::to_string(i);
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            return 1;
        const bool written = std::fwrite(seeds[i].data(), 1, seeds[i].size(), file) == seeds[i].size();
        // The file is closed before the write result is looked at, so a short write does not leave
        // it open. A failing close counts as an error because buffered bytes may be lost there.
        if (std::fclose(file) != 0 || !written)
            return 1;
    }
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartEngine();
    WriteFuzzSeedsIfAsked(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputEventQueue& queue = GetInputEventQueue();
    size_t queued = 0;
    // An incomplete record at the end is ignored: 25 bytes give two events and leave 3 bytes
    // unread.
    for (size_t offset = 0; offset + kEventSize <= size; offset += kEventSize)
    {
        const uint8_t* r = data + offset;
        // The display byte is signed, so 0xFF becomes display -1.
        InputEvent event{int32_t(int8_t(r[1]))};
        // Folds the byte into 0 to 22; 25 becomes 2, for example.
        event.type = r[0] % 23;
        // The cast to int16_t restores the sign: 0x90, 0x01 gives 400, while 0xFF, 0xFF gives -1
        // and not 65535.
        event.mousePosition = Vector2f(float(int16_t(r[2] | r[3] << 8)), float(int16_t(r[4] | r[5] << 8)));
        event.keyCode = r[6];
        // One byte cannot hold a wide character, so 0xFF is mapped to 0xFFFF to reach a value
        // above the byte range.
        event.character = r[7] == 0xFF ? 0xFFFF : r[7];
        event.modifiers = r[8];
        event.button = r[9];
        event.clickCount = r[10];
        queue.Push(event);
        if (++queued % kEventsPerFrame == 0)
        {
            GUIDispatcher::DispatchQueuedEvents();
            for (int32_t display = 0; display < kGUIDisplayCount; ++display)
                RepaintGUIForDisplay(display);
            // Drops whatever the dispatch left, so that no event is carried into the next batch.
            queue.Clear();
        }
    }
    // Handles the last batch of fewer than eight events. It also runs for empty input, which then
    // amounts to one repaint of display 0.
    GUIDispatcher::DispatchQueuedEvents();
    RepaintGUIForDisplay(0);
    queue.Clear();
    // An input may end between a press and its release; without the reset the next input would
    // start with a control still hot and behave differently from a run on its own.
    SetHotControl(0);
    return 0;
}
