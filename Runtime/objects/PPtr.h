#pragma once

#include "Runtime/objects/Object.h"

#include <cstdint>

// A reference to an object by instance id. Dereferencing looks the id up in the
// instance-id table and, when the table has no object for it, asks the stored-object
// manager to load it (persistent ids only). A reference to an object of another
// class than T, or to nothing, dereferences to null. Main thread (see
// InstanceIDToObject for other threads).
template<typename T>
class PPtr
{
public:
    PPtr() = default;
    explicit PPtr(int32_t instanceID) : m_InstanceID(instanceID) {}
    PPtr(const T* object) : m_InstanceID(object != nullptr ? object->GetInstanceID() : 0) {}

    int32_t GetInstanceID() const { return m_InstanceID; }
    void SetInstanceID(int32_t instanceID) { m_InstanceID = instanceID; }
    bool IsNull() const { return m_InstanceID == 0; }

    T* Get() const
    {
        if (m_InstanceID == 0)
            return nullptr;
        Object* object = FindInstanceIDInTable(m_InstanceID);
        if (object == nullptr)
            object = LoadObjectFromPersistence(m_InstanceID);
        return object != nullptr && object->IsDerivedFrom(&T::s_TypeRecord) ? static_cast<T*>(object) : nullptr;
    }
    operator T*() const { return Get(); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }

    bool operator==(const PPtr& other) const { return m_InstanceID == other.m_InstanceID; }
    bool operator!=(const PPtr& other) const { return m_InstanceID != other.m_InstanceID; }

private:
    int32_t m_InstanceID = 0;
};
