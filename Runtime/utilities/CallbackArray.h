#pragma once

#include <cstdint>

// Logs the refusal of a registration into a full CallbackArray. Kept out of line
// so that this header needs neither the log nor the string headers.
void ReportCallbackRegistrationFailed();

// A fixed-capacity list of callbacks run when one event is raised. Storage is
// inline: registering, removing and running never allocate, and a static list is
// constant-initialised, so it can be used from any static initialiser.
//
// An entry is either a plain function, called as f(args...), or a function with
// user data, called as f(userData, args...). Registration keeps duplicates;
// callers that must register once test IsRegistered first. A full list logs
// "Callback registration failed. Increase kMaxCallback." and refuses the entry.
//
// No lock: registration and removal happen on one thread, and a list must not be
// changed while another thread runs it.
template<typename... Args>
class CallbackArray
{
public:
    typedef void (*Function)(Args...);
    typedef void (*FunctionWithUserData)(void* userData, Args...);

    static constexpr uint32_t kMaxCallback = 65;

    constexpr CallbackArray() = default;

    void Register(Function f) { Add(reinterpret_cast<GenericFunction>(f), nullptr, false); }
    void Register(FunctionWithUserData f, void* userData) { Add(reinterpret_cast<GenericFunction>(f), userData, true); }

    // Remove the first entry with this function and user data (null for a plain
    // function); later entries move down and keep their order.
    void Unregister(Function f) { Remove(reinterpret_cast<GenericFunction>(f), nullptr); }
    void Unregister(FunctionWithUserData f, void* userData) { Remove(reinterpret_cast<GenericFunction>(f), userData); }

    bool IsRegistered(Function f) const { return Find(reinterpret_cast<GenericFunction>(f), nullptr) >= 0; }
    bool IsRegistered(FunctionWithUserData f, void* userData) const { return Find(reinterpret_cast<GenericFunction>(f), userData) >= 0; }

    // Runs the entries in registration order. The count is read again before
    // every call: an entry a callback registers runs later in the same pass, and
    // when a callback removes itself the entry moved into its place is skipped
    // in this pass.
    void Invoke(Args... args)
    {
        for (uint32_t i = 0; i < m_Count; i++)
        {
            const Entry& entry = m_Entries[i];
            if (entry.usesUserData)
                reinterpret_cast<FunctionWithUserData>(entry.function)(entry.userData, args...);
            else
                reinterpret_cast<Function>(entry.function)(args...);
        }
    }

    uint32_t GetCount() const { return m_Count; }
    bool IsEmpty() const { return m_Count == 0; }

private:
    // Both function forms are stored as one pointer type and cast back by the flag.
    typedef void (*GenericFunction)();

    struct Entry
    {
        GenericFunction function;
        void* userData;
        bool usesUserData;
    };

    void Add(GenericFunction function, void* userData, bool usesUserData)
    {
        if (m_Count >= kMaxCallback)
        {
            ReportCallbackRegistrationFailed();
            return;
        }
        Entry& entry = m_Entries[m_Count];
        entry.userData = userData;
        entry.usesUserData = usesUserData;
        entry.function = function;
        m_Count++;
    }

    int32_t Find(GenericFunction function, void* userData) const
    {
        for (uint32_t i = 0; i < m_Count; i++)
        {
            if (m_Entries[i].function == function && m_Entries[i].userData == userData)
                return static_cast<int32_t>(i);
        }
        return -1;
    }

    void Remove(GenericFunction function, void* userData)
    {
        const int32_t found = Find(function, userData);
        if (found < 0)
            return;
        m_Count--;
        for (uint32_t i = static_cast<uint32_t>(found); i < m_Count; i++)
            m_Entries[i] = m_Entries[i + 1];
        m_Entries[m_Count] = Entry{};
    }

    Entry m_Entries[kMaxCallback] = {};
    uint32_t m_Count = 0;
};
