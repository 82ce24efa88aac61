/*
 * Keeps one list of subscribers per destruction event and passes each announced handle to the
 * listeners of that kind. A single static registry holds the lists, and GetVKResourceListeners
 * hands it out. Owners call Notify with a handle widened to 64 bits, which is cast back to its
 * Vulkan type before the listener's handler runs. The registry stores bare pointers and owns no
 * listener, so a listener has to be removed before it is destroyed.
 */
#include "Runtime/GfxDevice/vulkan/VKResourceListeners.h"

#include <cstdlib>

namespace
{
VKResourceListeners s_Listeners;

void ReleaseListenersAtExit()
{
    s_Listeners.ReleaseStorage();
}

// Registered after s_Listeners is constructed, so at exit the handler runs before that object's
// destructor: exit handlers run in reverse order.
const bool s_ListenersExitHandler = (atexit(ReleaseListenersAtExit), true);

template<typename Handle>
Handle AsHandle(uint64_t value)
{
    return reinterpret_cast<Handle>(uintptr_t(value));
}
}

VKResourceListeners::VKResourceListeners()
{
    for (int kind = 0; kind < kVKEventKindCount; ++kind)
        m_Lists[kind].set_memory_label(kind == kVKEventBufferView ? kMemDynamicArray : kMemGfxDevice);
}

void VKResourceListeners::Add(VKResourceListener* listener, uint32_t kinds)
{
    (void)s_ListenersExitHandler;
    for (int kind = 0; kind < kVKEventKindCount; ++kind)
    {
        if ((kinds & (1u << kind)) != 0)
            m_Lists[kind].push_back(listener);
    }
}

void VKResourceListeners::Remove(VKResourceListener* listener)
{
    for (int kind = 0; kind < kVKEventKindCount; ++kind)
    {
        if ((listener->GetMask() & (1u << kind)) == 0)
            continue;
        dynamic_array<VKResourceListener*>& list = m_Lists[kind];
        for (size_t i = 0; i < list.size(); ++i)
        {
            if (list[i] == listener)
            {
                // Filling the gap from the end avoids shifting the list but changes the order of
                // later notifications. Only the first match goes, so a listener added twice stays
                // once.
                list[i] = list.back();
                list.pop_back();
                break;
            }
        }
    }
}

void VKResourceListeners::Notify(VKResourceEvent kind, uint64_t argument)
{
    if (kind < 0 || kind >= kVKEventKindCount)
        return;
    for (VKResourceListener* listener : m_Lists[kind])
    {
        switch (kind)
        {
            case kVKEventHandle: listener->OnHandleDestroyed(argument); break;
            case kVKEventBuffer: listener->OnBufferDestroyed(AsHandle<VkBuffer>(argument)); break;
            case kVKEventShaderBuffer: listener->OnShaderBufferDestroyed(AsHandle<VkBuffer>(argument)); break;
            case kVKEventImage: listener->OnImageDestroyed(AsHandle<VkImage>(argument)); break;
            case kVKEventImageView: listener->OnImageViewDestroyed(AsHandle<VkImageView>(argument)); break;
            case kVKEventRecycle: listener->OnRecycle(); break;
            case kVKEventBufferView: listener->OnBufferViewDestroyed(AsHandle<VkBufferView>(argument)); break;
            default: break;
        }
    }
}

size_t VKResourceListeners::GetListenerCount(VKResourceEvent kind) const
{
    return kind >= 0 && kind < kVKEventKindCount ? m_Lists[kind].size() : 0;
}

void VKResourceListeners::ReleaseStorage()
{
    for (dynamic_array<VKResourceListener*>& list : m_Lists)
    {
        // The storage moves into the temporary and is freed when that leaves scope.
        dynamic_array<VKResourceListener*> empty(list.get_memory_label());
        list.swap(empty);
    }
}

VKResourceListeners& GetVKResourceListeners()
{
    return s_Listeners;
}
