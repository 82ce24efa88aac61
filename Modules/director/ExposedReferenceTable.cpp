#include "Modules/director/ExposedReferenceTable.h"

#include "Runtime/objects/Object.h"

#include <algorithm>

namespace
{
bool IdBelow(const ExposedReferenceEntry& entry, int32_t id)
{
    return entry.id < id;
}
} // namespace

std::vector<ExposedReferenceEntry>::iterator ExposedReferenceTable::LowerBound(int32_t id)
{
    return std::lower_bound(m_Entries.begin(), m_Entries.end(), id, IdBelow);
}

std::vector<ExposedReferenceEntry>::const_iterator ExposedReferenceTable::LowerBound(int32_t id) const
{
    return std::lower_bound(m_Entries.begin(), m_Entries.end(), id, IdBelow);
}

Object* ExposedReferenceTable::GetReferenceValue(int32_t id, bool& found) const
{
    const auto at = LowerBound(id);
    found = at != m_Entries.end() && at->id == id;
    if (!found || at->instanceID == 0)
        return nullptr;
    return InstanceIDToObject(at->instanceID);
}

void ExposedReferenceTable::SetReferenceValue(int32_t id, Object* object)
{
    SetReferenceInstanceID(id, object != nullptr ? object->GetInstanceID() : 0);
}

void ExposedReferenceTable::SetReferenceInstanceID(int32_t id, int32_t instanceID)
{
    auto at = LowerBound(id);
    if (at == m_Entries.end() || at->id != id)
        at = m_Entries.insert(at, ExposedReferenceEntry{id, 0});
    at->instanceID = instanceID;
}

void ExposedReferenceTable::ClearReferenceValue(int32_t id)
{
    const auto at = LowerBound(id);
    if (at != m_Entries.end() && at->id == id)
        m_Entries.erase(at);
}

void ExposedReferenceTable::Sort()
{
    std::sort(m_Entries.begin(), m_Entries.end(), [](const ExposedReferenceEntry& a, const ExposedReferenceEntry& b) { return a.id < b.id; });
}
