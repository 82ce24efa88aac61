#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

#include <cstddef>
#include <cstdint>

// A managed System.Collections.Generic.List read and written in place: its item array,
// item count and version counter. They are the list class's first three declared
// fields, but the runtime lays out reference fields before the others, so a class
// that declares another reference field after them (the core library's list keeps a
// sync-root object) holds the count and the version further on. Their places are read
// from the class's fields by name, once per class and domain (the class last seen is
// remembered until the domain unloads); only a class without those names is taken as
// the three fields right behind the header. Any attached thread.
class ManagedListView
{
public:
    explicit ManagedListView(ManagedObjectPtr list);

    ManagedArrayPtr& Items() const { return *reinterpret_cast<ManagedArrayPtr*>(m_List + m_Items); }
    int32_t& Size() const { return *reinterpret_cast<int32_t*>(m_List + m_Size); }
    int32_t& Version() const { return *reinterpret_cast<int32_t*>(m_List + m_Version); }

private:
    char* m_List;
    uint32_t m_Items;
    uint32_t m_Size;
    uint32_t m_Version;
};

// Fills a list with count elements written by fill(array, i): a too-short item array
// is replaced by one of exactly count elements, the size is set and the version
// incremented (an empty result too).
template<class Fill>
void FillManagedList(ManagedObjectPtr list, ManagedClassPtr elementClass, size_t elementSize, int32_t count, Fill fill)
{
    const ManagedListView view(list);
    ManagedArrayPtr array = view.Items();
    if (array == nullptr || scripting::GetArrayLength(array) < count)
    {
        array = scripting::CreateArray(elementClass, elementSize, count);
        view.Items() = array;
    }
    for (int32_t i = 0; i < count; ++i)
        fill(array, i);
    view.Size() = count;
    ++view.Version();
}
