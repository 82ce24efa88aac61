#pragma once

// The exposed references of a director: property name ids mapped to objects (by
// instance id), kept sorted by id with at most one entry per id, searched by lower
// bound. A null object is kept as an entry of 0. Main thread.

#include <cstdint>
#include <vector>

class Object;

struct ExposedReferenceEntry
{
    int32_t id;
    int32_t instanceID;
};

class ExposedReferenceTable
{
public:
    // found false and null when the id has no entry; otherwise found and the object of
    // the entry (null for 0 or an object that is gone).
    Object* GetReferenceValue(int32_t id, bool& found) const;
    void SetReferenceValue(int32_t id, Object* object);
    void SetReferenceInstanceID(int32_t id, int32_t instanceID);
    void ClearReferenceValue(int32_t id);
    // Back in ascending id order after entries came from elsewhere.
    void Sort();

    std::vector<ExposedReferenceEntry>& GetEntries() { return m_Entries; }
    const std::vector<ExposedReferenceEntry>& GetEntries() const { return m_Entries; }

private:
    std::vector<ExposedReferenceEntry>::iterator LowerBound(int32_t id);
    std::vector<ExposedReferenceEntry>::const_iterator LowerBound(int32_t id) const;

    std::vector<ExposedReferenceEntry> m_Entries;
};
