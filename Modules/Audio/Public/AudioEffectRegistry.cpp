/*
 * Keeps one handle for each effect name that the native plug-ins define and answers queries about
 * them. Refresh walks the definitions, marks known names as present, appends new ones and destroys
 * the entries left unmarked. GetAudioEffectDefinitions refreshes the audio manager's registry
 * before returning its list, and the find and collect functions build on that. A refresh can
 * destroy entries, reorder them or move the list's storage, so a list or handle obtained earlier
 * must not be relied on after one.
 */
#include "Modules/Audio/Public/AudioEffectRegistry.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/NativeAudioEffectHost.h"
#include "Modules/Audio/Public/mixer/AudioEffect.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/plugins/NativePlugins.h"

#include <cstring>

namespace
{
    bool EffectNameEquals(const AudioEffectHandle& handle, const char* name)
    {
        // Bounded by the size of the name field, because a name may fill it completely and leave
        // no terminator.
        return std::strncmp(handle.GetDefinition().name, name, sizeof(handle.GetDefinition().name)) == 0;
    }

    void DestroyRegistryEntry(AudioEffectHandle* entry)
    {
        // The description is fetched before the handle is destroyed and released after it, so the
        // handle never outlives what it refers to. The explicit destructor call and the labelled
        // free mirror the placement new in Refresh.
        AudioEffectDescription* description = entry->GetNativeDescription();
        entry->~AudioEffectHandle();
        FreeWithLabel(entry, kMemAudio);
        ReleaseNativeAudioEffectDescription(description);
    }
}

AudioEffectRegistry::AudioEffectRegistry() : m_Entries(kMemDynamicArray)
{
}

AudioEffectRegistry::~AudioEffectRegistry()
{
    Clear();
}

void AudioEffectRegistry::Clear()
{
    for (AudioEffectHandle* entry : m_Entries)
        DestroyRegistryEntry(entry);
    m_Entries.clear();
    m_Entries.shrink_to_fit();
}

void AudioEffectRegistry::Refresh()
{
    // Entries of the engine's own effects would need no plug-in; the registry makes
    // only plug-in entries, so every entry starts absent.
    if (m_Entries.capacity() == 0)
        m_Entries.reserve(1024);
    // Runs parallel to m_Entries by index, so each push, move and pop below must be made on both.
    dynamic_array<bool> present(m_Entries.size(), false, kMemTempAlloc);
    const size_t pluginCount = GetNativePluginCount();
    for (size_t plugin = 0; plugin < pluginCount; ++plugin)
    {
        void** definitions = nullptr;
        const int32_t count = GetNativePluginAudioEffectDefinitions(plugin, &definitions);
        for (int32_t i = 0; i < count && definitions != nullptr; ++i)
        {
            const NativeAudioEffectDefinition* definition = static_cast<const NativeAudioEffectDefinition*>(definitions[i]);
            if (definition == nullptr)
                continue;
            // The extra zero byte terminates the copy even when the plug-in's name fills its whole
            // field.
            char name[sizeof(definition->name) + 1] = {};
            std::memcpy(name, definition->name, sizeof(definition->name));
            size_t found = 0;
            // The search also covers entries added earlier in this same pass, which is how a
            // second plug-in with the same name ends up on the first one's entry.
            while (found < m_Entries.size() && !EffectNameEquals(*m_Entries[found], name))
                ++found;
            if (found < m_Entries.size())
            {
                present[found] = true;
                continue;
            }
            AudioEffectDescription* description = AllocateAudioEffectDescription(*definition);
            // The entry holds this reference until DestroyRegistryEntry releases it.
            RetainNativeAudioEffectDescription(description);
            m_Entries.push_back(new (NewWithLabel(sizeof(AudioEffectHandle), kMemAudio, 16, __FILE__, __LINE__))
                    AudioEffectHandle(description));
            present.push_back(true);
        }
    }
    for (size_t i = 0; i < m_Entries.size();)
    {
        if (present[i])
        {
            ++i;
            continue;
        }
        // The index is not advanced after a removal, because the entry moved into the gap still
        // has to be tested. With A, B, C and A absent, C moves to slot 0 and is checked next,
        // leaving C, B.
        DestroyRegistryEntry(m_Entries[i]);
        m_Entries[i] = m_Entries.back();
        present[i] = present.back();
        m_Entries.pop_back();
        present.pop_back();
    }
}

AudioEffectHandle* const* AudioEffectRegistry::GetEntries(size_t& count) const
{
    count = m_Entries.size();
    return count != 0 ? m_Entries.data() : nullptr;
}

AudioEffectHandle* const* GetAudioEffectDefinitions(size_t& count)
{
    count = 0;
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr || manager->IsAudioDisabled())
        return nullptr;
    manager->m_EffectDefinitions.Refresh();
    return manager->m_EffectDefinitions.GetEntries(count);
}

const AudioEffectHandle* FindAudioEffectDefinition(const char* name, AudioEffectHandle* const* entries, size_t count)
{
    // The count parameter is a local copy; the call overwrites it with the size of the refreshed
    // list, which the loop then uses.
    if (entries == nullptr || count == 0)
        entries = GetAudioEffectDefinitions(count);
    for (size_t i = 0; i < count; ++i)
        if (EffectNameEquals(*entries[i], name))
            return entries[i];
    return nullptr;
}

// Appends without clearing the output first. A mask of 0 matches nothing.
void CollectAudioEffectDefinitions(uint64_t flagMask, dynamic_array<const AudioEffectHandle*>& out)
{
    size_t count = 0;
    AudioEffectHandle* const* entries = GetAudioEffectDefinitions(count);
    for (size_t i = 0; i < count; ++i)
        if ((GetAudioEffectFlags(*entries[i]) & flagMask) != 0)
            out.push_back(entries[i]);
}

uint64_t GetAudioEffectFlags(const AudioEffectHandle& handle)
{
    const AudioEffectDescription* description = handle.GetNativeDescription();
    return description != nullptr ? GetNativeAudioEffectDefinition(*description).flags : 0;
}

int32_t GetAudioEffectParameterCount(const AudioEffectHandle& handle)
{
    const AudioEffectDescription* description = handle.GetNativeDescription();
    return description != nullptr ? int32_t(GetNativeAudioEffectDefinition(*description).numParameters) : 0;
}
