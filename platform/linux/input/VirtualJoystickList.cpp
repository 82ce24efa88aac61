/*
 * Keeps extra joystick names in an array and numbers them after the platform's joysticks. The free
 * functions forward to one shared list, which GetVirtualJoystickList creates on demand if the
 * start-up callback has not done so yet. GetOrAdd and Find share Lookup, which adds an entry's
 * position to a cached count of platform names.
 */
#include "platform/linux/input/VirtualJoystickList.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/TimeSinceStartup.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "platform/linux/input/Joysticks.h"

#include <cstring>
#include <new>

namespace
{
PlatformJoystickNamesFunction s_PlatformJoystickNames = nullptr;
VirtualJoystickList* s_VirtualJoysticks = nullptr;

void CreateVirtualJoystickList(void*)
{
    // GetVirtualJoystickList may have made the list before the start-up callback runs; a second
    // allocation would lose the entries already added.
    if (s_VirtualJoysticks == nullptr)
        s_VirtualJoysticks = new (NewWithLabel(sizeof(VirtualJoystickList), kMemInput, 16, "", __LINE__)) VirtualJoystickList(kMemInput);
}

void DestroyVirtualJoystickList(void*)
{
    if (s_VirtualJoysticks != nullptr)
    {
        // The object was built with placement new, so its destructor is called by hand before the
        // memory goes back under the label it was taken with.
        s_VirtualJoysticks->~VirtualJoystickList();
        FreeWithLabel(s_VirtualJoysticks, kMemInput);
        s_VirtualJoysticks = nullptr;
    }
}

RegisterRuntimeInitializeAndCleanup s_VirtualJoystickListLifetime(CreateVirtualJoystickList, DestroyVirtualJoystickList);
} // namespace

VirtualJoystickList::VirtualJoystickList(MemoryLabel label) : m_PlatformNames(label), m_Entries(label)
{
}

int32_t VirtualJoystickList::Lookup(const char* name, bool add)
{
    if (name == nullptr)
        return -1;
    int32_t index = -1;
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        if (strcmp(m_Entries[i].name.c_str(), name) == 0)
        {
            index = int32_t(i);
            break;
        }
    }
    if (index < 0)
    {
        if (!add)
            return -1;
        // A new entry starts connected; a name found above keeps the flag it has.
        m_Entries.push_back(Entry{EngineString(name), true});
        index = int32_t(m_Entries.size() - 1);
    }

    const double now = GetTimeSinceStartup();
    // The last refresh time starts at -2.0, so the first look-up refreshes even at time 0: 0 -
    // (-2) = 2, more than 1.
    if (now - m_LastRefreshTime > 1.0)
    {
        m_PlatformNames.clear();
        if (s_PlatformJoystickNames != nullptr)
            s_PlatformJoystickNames(m_PlatformNames);
        else
            GetJoystickNames(m_PlatformNames);
        m_LastRefreshTime = now;
    }
    // With three platform names the entry at position 1 gets 1 + 3 = 4, and that number moves when
    // the platform count changes.
    return index + int32_t(m_PlatformNames.size());
}

int32_t VirtualJoystickList::GetOrAdd(const char* name)
{
    return Lookup(name, true);
}

int32_t VirtualJoystickList::Find(const char* name)
{
    return Lookup(name, false);
}

void VirtualJoystickList::SetConnected(const char* name, bool connected)
{
    if (name == nullptr)
        return;
    for (Entry& entry : m_Entries)
    {
        if (strcmp(entry.name.c_str(), name) == 0)
            entry.connected = connected;
    }
}

void VirtualJoystickList::AppendNames(dynamic_array<EngineString>& names) const
{
    names.clear();
    // A disconnected entry still fills its place, so positions here match those used by Lookup.
    for (const Entry& entry : m_Entries)
        names.push_back(entry.connected ? entry.name : EngineString());
}

VirtualJoystickList* GetVirtualJoystickList()
{
    if (s_VirtualJoysticks == nullptr)
        CreateVirtualJoystickList(nullptr);
    return s_VirtualJoysticks;
}

int32_t GetOrAddVirtualJoystick(const char* name)
{
    return GetVirtualJoystickList()->GetOrAdd(name);
}

int32_t FindVirtualJoystick(const char* name)
{
    return GetVirtualJoystickList()->Find(name);
}

void SetVirtualJoystickConnected(const char* name, bool connected)
{
    GetVirtualJoystickList()->SetConnected(name, connected);
}

void AppendVirtualJoystickNames(dynamic_array<EngineString>& names)
{
    GetVirtualJoystickList()->AppendNames(names);
}

void SetPlatformJoystickNamesFunction(PlatformJoystickNamesFunction function)
{
    s_PlatformJoystickNames = function;
}
