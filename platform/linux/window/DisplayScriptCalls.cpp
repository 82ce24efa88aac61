/*
 * Binds the managed display class to the display table, in both directions. Script calls arrive in
 * thin forwarding functions that turn the managed out pointers into references, so the range
 * checks on script-supplied indices are the table's own. In the other direction,
 * NotifyDisplayListChanged builds a managed array of display indices and invokes a managed method
 * with it. No state is kept here; every answer comes from the table at the moment of the call.
 */
#include "platform/linux/window/DisplayScriptCalls.h"

#include "platform/linux/window/DisplayTable.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingAPI.h"

#include <utility>

namespace
{
void Display_GetSystemExtImpl(int32_t display, int32_t* width, int32_t* height)
{
    // An index outside the table leaves both outputs unwritten, so the script then sees whatever
    // values it passed in.
    GetDisplaySystemSize(display, *width, *height);
}

void Display_GetRenderingExtImpl(int32_t display, int32_t* width, int32_t* height)
{
    GetDisplayRenderingSize(display, *width, *height);
}

void Display_GetRenderingBuffersImpl(int32_t display, void** colorBuffer, void** depthBuffer)
{
    GetDisplayRenderingBuffers(display, *colorBuffer, *depthBuffer);
}

void Display_SetRenderingResolutionImpl(int32_t display, int32_t width, int32_t height)
{
    SetDisplayRenderingResolution(display, width, height);
}

void Display_ActivateDisplayImpl(int32_t display, int32_t width, int32_t height, int32_t refreshRate)
{
    // The table's result is not handed on; a script learns whether the display came up through
    // Display_GetActiveImp.
    ActivateDisplay(display, width, height, refreshRate);
}

bool Display_SetParamsImpl(int32_t display, int32_t width, int32_t height, int32_t x, int32_t y)
{
    SetDisplayParams(display, width, height, x, y);
    // The table ignores these parameters on this platform, so the answer is a constant false.
    return false;
}

// The display table's answer: this player has one display, so display 0 and (0, 0)
// whatever the position, not a search of the displays under it.
int32_t Display_RelativeMouseAtImpl(int32_t x, int32_t y, int32_t* relativeX, int32_t* relativeY)
{
    float rx = 0.0f;
    float ry = 0.0f;
    const int32_t display = GetRelativeMouseAt(float(x), float(y), rx, ry);
    *relativeX = int32_t(rx);
    *relativeY = int32_t(ry);
    return display;
}

bool Display_GetActiveImp(int32_t display)
{
    return IsDisplayActive(display);
}
} // namespace

void RegisterDisplayScriptCalls()
{
    // The cast to const void* erases each signature, so the compiler cannot check it against the
    // managed declaration. Changing a parameter list or a name here needs the same change on the
    // managed side.
    const std::pair<const char*, const void*> calls[] = {
        {"QuarnEngine.Display::GetSystemExtImpl", reinterpret_cast<const void*>(Display_GetSystemExtImpl)},
        {"QuarnEngine.Display::GetRenderingExtImpl", reinterpret_cast<const void*>(Display_GetRenderingExtImpl)},
        {"QuarnEngine.Display::GetRenderingBuffersImpl", reinterpret_cast<const void*>(Display_GetRenderingBuffersImpl)},
        {"QuarnEngine.Display::SetRenderingResolutionImpl", reinterpret_cast<const void*>(Display_SetRenderingResolutionImpl)},
        {"QuarnEngine.Display::ActivateDisplayImpl", reinterpret_cast<const void*>(Display_ActivateDisplayImpl)},
        {"QuarnEngine.Display::SetParamsImpl", reinterpret_cast<const void*>(Display_SetParamsImpl)},
        {"QuarnEngine.Display::RelativeMouseAtImpl", reinterpret_cast<const void*>(Display_RelativeMouseAtImpl)},
        {"QuarnEngine.Display::GetActiveImp", reinterpret_cast<const void*>(Display_GetActiveImp)},
    };
    for (const auto& [name, function] : calls)
        scripting::RegisterInternalCall(name, function);
}

void NotifyDisplayListChanged()
{
    if (GetMonoManagerPtr() == nullptr)
        return;
    ManagedMethodPtr method = GetCoreScriptingClasses().Method(kCoreMethodRecreateDisplayList);
    ManagedClassPtr int32Class = static_cast<ManagedClassPtr>(GetCommonScriptingClasses().handles[CommonManagedClassTable::kInt32]);
    // Either lookup can come back null; stopping here avoids creating an array without an element
    // class or invoking no method.
    if (method == nullptr || int32Class == nullptr)
        return;
    const int32_t count = GetDisplayCount();
    ManagedArrayPtr displays = scripting::CreateArray(int32Class, sizeof(int32_t), count);
    // Each element holds its own index: three displays give the array 0, 1, 2.
    for (int32_t i = 0; i < count; ++i)
        *static_cast<int32_t*>(scripting::GetArrayElementAddress(displays, i, sizeof(int32_t))) = i;
    ManagedMethodCall call;
    call.ConstructForMethod(method);
    call.AddArray(displays);
    ManagedObjectPtr exception = nullptr;
    call.Invoke(&exception);
}
