#pragma once

// The spatializer extension properties of a listener or a source: records of
// (extension name id, property name id, value), read by index or by ids.

#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

struct ExtensionPropertyValue
{
    int32_t extensionName;
    int32_t propertyName;
    float value;
};

class ExtensionPropertyStore
{
public:
    ExtensionPropertyStore() : m_Records(kMemDynamicArray) {}

    int32_t GetCount() const { return int32_t(m_Records.size()); }
    int32_t GetCountForExtension(int32_t extensionName) const
    {
        int32_t count = 0;
        for (const ExtensionPropertyValue& p : m_Records)
            count += p.extensionName == extensionName ? 1 : 0;
        return count;
    }
    // Out of range (index < 0 or ≥ the count): 0.
    int32_t ReadExtensionName(int32_t index) const { return InRange(index) ? m_Records[size_t(index)].extensionName : 0; }
    int32_t ReadPropertyName(int32_t index) const { return InRange(index) ? m_Records[size_t(index)].propertyName : 0; }
    float ReadValue(int32_t index) const { return InRange(index) ? m_Records[size_t(index)].value : 0.0f; }
    // The first record with both ids.
    bool Read(int32_t extensionName, int32_t propertyName, float* value) const
    {
        for (const ExtensionPropertyValue& p : m_Records)
        {
            if (p.extensionName != extensionName || p.propertyName != propertyName)
                continue;
            if (value != nullptr)
                *value = p.value;
            return true;
        }
        return false;
    }
    // From the last record to the first; a match takes the last record's place.
    void Clear(int32_t extensionName)
    {
        for (size_t i = m_Records.size(); i-- > 0;)
        {
            if (m_Records[i].extensionName != extensionName)
                continue;
            m_Records[i] = m_Records[m_Records.size() - 1];
            m_Records.pop_back();
        }
    }
    void FreeAll()
    {
        m_Records.clear();
        m_Records.shrink_to_fit();
    }
    void Add(const ExtensionPropertyValue& record) { m_Records.push_back(record); }

private:
    bool InRange(int32_t index) const { return index >= 0 && size_t(index) < m_Records.size(); }
    dynamic_array<ExtensionPropertyValue> m_Records;
};
