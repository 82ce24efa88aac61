#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

#include <cstddef>
#include <cstdint>

// A managed System.Collections.Generic.List read and written in place: its item array, item count and version counter. They are
// the list class's first three declared fields, but the runtime lays out reference
// fields before the others, so a class that declares another reference field after
// them (the core library's list keeps a sync-root object) holds the count and the
// version further on. Their places are read from the class's fields by name; only a
// class without those names is taken as the three fields right behind the header.
class ManagedListView
{
public:
    explicit ManagedListView(ManagedObjectPtr list) : m_List(reinterpret_cast<char*>(list))
    {
        ManagedClassPtr klass = scripting::GetObjectClass(list);
        ManagedFieldPtr items = scripting::GetClassField(klass, "_items");
        ManagedFieldPtr size = scripting::GetClassField(klass, "_size");
        ManagedFieldPtr version = scripting::GetClassField(klass, "_version");
        if (items != nullptr && size != nullptr && version != nullptr)
        {
            m_Items = size_t(scripting::GetFieldOffset(items));
            m_Size = size_t(scripting::GetFieldOffset(size));
            m_Version = size_t(scripting::GetFieldOffset(version));
        }
    }

    ManagedArrayPtr& Items() const { return *reinterpret_cast<ManagedArrayPtr*>(m_List + m_Items); }
    int32_t& Size() const { return *reinterpret_cast<int32_t*>(m_List + m_Size); }
    int32_t& Version() const { return *reinterpret_cast<int32_t*>(m_List + m_Version); }

private:
    char* m_List;
    size_t m_Items = kManagedObjectHeaderSize;
    size_t m_Size = kManagedObjectHeaderSize + sizeof(ManagedArrayPtr);
    size_t m_Version = kManagedObjectHeaderSize + sizeof(ManagedArrayPtr) + sizeof(int32_t);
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
