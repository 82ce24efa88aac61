#pragma once

#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Caches that keep raw handles of objects they do not own (descriptor sets naming
// buffers and views) subscribe here, and owners announce each destruction before
// the handle can be reused by the driver. No lock: additions, removals and
// notifications happen on the thread that drives the device, and handlers must not
// add or remove listeners.

// The destruction events, by kind; a listener's mask has bit k for kind k.
enum VKResourceEvent : int32_t
{
    kVKEventHandle = 0, // one of the descriptor set provider's own objects
    kVKEventBuffer = 1, // every buffer
    kVKEventShaderBuffer = 2, // buffers with uniform, storage or texel usage
    kVKEventImage = 3,
    kVKEventImageView = 4, // once per view
    kVKEventRecycle = 5, // the device recycles finished work (no argument)
    kVKEventBufferView = 6, // once per typed view
    kVKEventKindCount = 7,
};

class VKResourceListener
{
public:
    explicit VKResourceListener(uint32_t mask = 0) : m_Mask(mask) {}
    virtual ~VKResourceListener() = default;

    virtual void OnHandleDestroyed(uint64_t handle) { (void)handle; }
    virtual void OnBufferDestroyed(VkBuffer buffer) { (void)buffer; }
    virtual void OnShaderBufferDestroyed(VkBuffer buffer) { (void)buffer; }
    virtual void OnImageDestroyed(VkImage image) { (void)image; }
    virtual void OnImageViewDestroyed(VkImageView view) { (void)view; }
    virtual void OnRecycle() {}
    virtual void OnBufferViewDestroyed(VkBufferView view) { (void)view; }

    // The kinds Remove takes the listener out of.
    uint32_t GetMask() const { return m_Mask; }
    void SetMask(uint32_t mask) { m_Mask = mask; }

private:
    uint32_t m_Mask;
};

class VKResourceListeners
{
public:
    VKResourceListeners();

    // Appends the listener to the list of every kind in kinds; a listener added
    // twice hears each event twice.
    void Add(VKResourceListener* listener, uint32_t kinds);
    // Takes the listener out of the lists of the kinds in its own mask, moving each
    // list's last entry into its place.
    void Remove(VKResourceListener* listener);
    // Calls the kind's handler on every listener of the kind, in list order. The
    // argument is the destroyed object's handle (ignored for the recycle event).
    void Notify(VKResourceEvent kind, uint64_t argument = 0);

    size_t GetListenerCount(VKResourceEvent kind) const;
    // Releases every list's storage (at exit).
    void ReleaseStorage();

private:
    dynamic_array<VKResourceListener*> m_Lists[kVKEventKindCount];
};

VKResourceListeners& GetVKResourceListeners();

// The handle value of a Vulkan object, for Notify.
template<typename Handle>
uint64_t VKHandleValue(Handle handle)
{
    return uint64_t(reinterpret_cast<uintptr_t>(handle));
}
