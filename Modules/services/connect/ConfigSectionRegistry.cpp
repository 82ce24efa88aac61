#include "Modules/services/connect/ConfigSectionRegistry.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/serialization/json/JsonDocumentInternal.h"
#include "Runtime/threads/Log.h"

#include <cstring>

bool SectionNameLess::operator()(const EngineString& a, const EngineString& b) const
{
    const size_t length = a.size() < b.size() ? a.size() : b.size();
    const int order = memcmp(a.c_str(), b.c_str(), length);
    if (order != 0)
        return order < 0;
    return a.size() < b.size();
}

namespace
{
bool StoreSlot(SectionCallbackArray& array, void* function, void* userData, bool hasUserData)
{
    if (array.count >= SectionCallbackArray::kMaxCallbacks)
    {
        LogMessage("Callback registration failed. Increase kMaxCallback.", 0, __FILE__, __LINE__, 1);
        return false;
    }
    SectionCallbackArray::Slot& slot = array.slots[array.count++];
    slot.function = function;
    slot.userData = userData;
    slot.hasUserData = hasUserData;
    return true;
}
} // namespace

bool SectionCallbackArray::Register(ConfigSectionCallback function, void* userData)
{
    return StoreSlot(*this, reinterpret_cast<void*>(function), userData, true);
}

bool SectionCallbackArray::RegisterPlain(ConfigSectionPlainCallback function)
{
    return StoreSlot(*this, reinterpret_cast<void*>(function), nullptr, false);
}

bool SectionCallbackArray::Unregister(void* function, void* userData)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (slots[i].function != function || slots[i].userData != userData)
            continue;
        for (uint32_t j = i + 1; j < count; ++j)
            slots[j - 1] = slots[j];
        slots[--count] = Slot();
        return true;
    }
    return false;
}

// The registry is general memory; the arrays and names of its sections are the cloud
// services'.
ConfigSectionRegistry* ConfigSectionRegistry::Create()
{
    return QUARN_NEW(ConfigSectionRegistry, kMemDefault)();
}

void ConfigSectionRegistry::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    for (auto& entry : m_Sections)
        QuarnDelete(entry.second, kMemCloudService);
    m_Sections.clear();
    this->~ConfigSectionRegistry();
    FreeWithLabel(this, kMemDefault);
}

bool ConfigSectionRegistry::Has(const EngineString& name) const
{
    MutexAutoLock lock(m_Lock);
    return m_Sections.find(name) != m_Sections.end();
}

SectionCallbackArray& ConfigSectionRegistry::GetOrCreate(const EngineString& name)
{
    MutexAutoLock lock(m_Lock);
    auto found = m_Sections.find(name);
    if (found != m_Sections.end())
        return *found->second;
    SectionCallbackArray* array = QUARN_NEW(SectionCallbackArray, kMemCloudService)();
    m_Sections.emplace(EngineString(name.c_str(), name.size(), kMemCloudService), array);
    return *array;
}

bool ConfigSectionRegistry::Register(const EngineString& name, ConfigSectionCallback function, void* userData)
{
    MutexAutoLock lock(m_Lock);
    return GetOrCreate(name).Register(function, userData);
}

bool ConfigSectionRegistry::RegisterPlain(const EngineString& name, ConfigSectionPlainCallback function)
{
    MutexAutoLock lock(m_Lock);
    return GetOrCreate(name).RegisterPlain(function);
}

bool ConfigSectionRegistry::Unregister(const EngineString& name, void* function, void* userData)
{
    MutexAutoLock lock(m_Lock);
    auto found = m_Sections.find(name);
    return found != m_Sections.end() && found->second->Unregister(function, userData);
}

uint32_t ConfigSectionRegistry::GetCallbackCount(const EngineString& name) const
{
    MutexAutoLock lock(m_Lock);
    auto found = m_Sections.find(name);
    return found == m_Sections.end() ? 0 : found->second->count;
}

void ConfigSectionRegistry::Dispatch(const EngineString& text)
{
    JSONReadTransfer reader(text.c_str(), 0, kMemCloudService);
    MutexAutoLock lock(m_Lock);
    JsonValue* const root = reader.GetRoot();
    if (root == nullptr || !root->IsObject())
        return;
    for (auto& entry : m_Sections)
    {
        if (FindJsonMember(*root, entry.first.c_str(), entry.first.size()) == nullptr)
            continue;
        const SectionCallbackArray& array = *entry.second;
        for (uint32_t i = 0; i < array.count; ++i)
        {
            const SectionCallbackArray::Slot slot = array.slots[i];
            const EngineString name(entry.first);
            if (slot.hasUserData)
                reinterpret_cast<ConfigSectionCallback>(slot.function)(slot.userData, name, reader);
            else
                reinterpret_cast<ConfigSectionPlainCallback>(slot.function)(name, reader, nullptr);
        }
    }
}
