#pragma once

#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/EngineString.h"

#include <atomic>
#include <cstdint>
#include <map>

class JSONReadTransfer;

// A section callback: with user data (userData, name, reader) or without (name,
// reader, null); the reader is the whole document's, at its root.
typedef void (*ConfigSectionCallback)(void* first, const EngineString& section, JSONReadTransfer& reader);
typedef void (*ConfigSectionPlainCallback)(const EngineString& section, JSONReadTransfer& reader, void* unused);

// The callbacks that want one section, in registration order in the first count slots.
struct SectionCallbackArray
{
    static constexpr uint32_t kMaxCallbacks = 65;
    struct Slot
    {
        void* function = nullptr;
        void* userData = nullptr;
        bool hasUserData = false;
    };
    Slot slots[kMaxCallbacks];
    uint32_t count = 0;

    // False (and "Callback registration failed. Increase kMaxCallback." logged) when
    // the array is full.
    bool Register(ConfigSectionCallback function, void* userData);
    bool RegisterPlain(ConfigSectionPlainCallback function);
    // Removes the first slot holding the function and user data; false when none does.
    bool Unregister(void* function, void* userData);
};

// Byte order of section names, a shorter name before a longer one it begins.
struct SectionNameLess
{
    bool operator()(const EngineString& a, const EngineString& b) const;
};

// Delivers each configuration document to the callbacks of the sections it holds.
// Shared by reference count. One lock covers every change of the callbacks and the
// whole of a dispatch, so a service that registers or leaves on the main thread never
// edits an array the worker thread is walking (a callback may register from within a
// dispatch: the lock is the owner's to take again).
class ConfigSectionRegistry
{
public:
    // Count 1, owned by the caller.
    static ConfigSectionRegistry* Create();

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t GetReferenceCount() const { return m_RefCount.load(std::memory_order_relaxed); }

    bool Has(const EngineString& name) const;
    // The section's callbacks, made empty when the name is new. Changes of the array
    // go through Register and Unregister below, which hold the lock.
    SectionCallbackArray& GetOrCreate(const EngineString& name);
    bool Register(const EngineString& name, ConfigSectionCallback function, void* userData);
    bool RegisterPlain(const EngineString& name, ConfigSectionPlainCallback function);
    bool Unregister(const EngineString& name, void* function, void* userData);
    uint32_t GetCallbackCount(const EngineString& name) const;

    // Parses the text and calls, in name order, the callbacks of each section the
    // root object holds.
    void Dispatch(const EngineString& text);

    Mutex& GetLock() { return m_Lock; }

private:
    ConfigSectionRegistry() = default;
    ~ConfigSectionRegistry() = default;

    std::map<EngineString, SectionCallbackArray*, SectionNameLess> m_Sections;
    std::atomic<int32_t> m_RefCount{1};
    mutable Mutex m_Lock;
};
