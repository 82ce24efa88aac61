/*
 * Overrides how object references are written for as long as an instance lives. The constructor
 * remembers the current StoredObjectAccess and installs itself, and the destructor puts the old
 * one back, so nested instances must end in reverse order. InstanceIDToFileReference is the one
 * method that consults the map; the others forward, and without a previous access they answer null
 * or false or do nothing.
 */
#pragma once

#include "Runtime/objects/StoredObjectAccess.h"

#include <cstdint>
#include <map>
#include <utility>

// While alive, references to the given objects are written as references to local ids
// of the given file (0: the file being written, 1 on: its externals); everything else
// goes to the access that was installed before. Used by the game-folder writers.
class LocalFileIdentifiers final : public StoredObjectAccess
{
public:
    // The previous access is read in the initializer list, before the body installs this object;
    // the other way round it would forward to itself without end.
    explicit LocalFileIdentifiers(std::map<int32_t, int64_t> localIDs, int32_t fileIndex = 0)
        : m_LocalIDs(std::move(localIDs)), m_FileIndex(fileIndex), m_Previous(GetStoredObjectAccess())
    {
        SetStoredObjectAccess(this);
    }
    ~LocalFileIdentifiers() override { SetStoredObjectAccess(m_Previous); }
    LocalFileIdentifiers(const LocalFileIdentifiers&) = delete;
    LocalFileIdentifiers& operator=(const LocalFileIdentifiers&) = delete;

    Object* FindOrLoadObject(int32_t id) override { return m_Previous != nullptr ? m_Previous->FindOrLoadObject(id) : nullptr; }
    Object* FindPendingObject(int32_t id) override { return m_Previous != nullptr ? m_Previous->FindPendingObject(id) : nullptr; }
    Object* GetOrPreallocateObject(int32_t id) override { return m_Previous != nullptr ? m_Previous->GetOrPreallocateObject(id) : nullptr; }
    bool IsObjectInStream(int32_t id) override { return m_Previous != nullptr && m_Previous->IsObjectInStream(id); }
    void DetachObjectFromStream(int32_t id, int32_t mode) override
    {
        if (m_Previous != nullptr)
            m_Previous->DetachObjectFromStream(id, mode);
    }
    // With file index 1 and an entry that maps an object to 10, its reference becomes file 1, id
    // 10. An unlisted id with no previous access leaves the reference as the caller passed it.
    void InstanceIDToFileReference(int32_t id, LocalFileReference& reference) override
    {
        const auto found = m_LocalIDs.find(id);
        if (found != m_LocalIDs.end())
        {
            reference.localFileIndex = m_FileIndex;
            reference.localIdentifierInFile = found->second;
        }
        else if (m_Previous != nullptr)
            m_Previous->InstanceIDToFileReference(id, reference);
    }
    // The map is not applied in reverse: reading a reference back is up to the previous access.
    void FileReferenceToInstanceID(const LocalFileReference& reference, int32_t& id) override
    {
        if (m_Previous != nullptr)
            m_Previous->FileReferenceToInstanceID(reference, id);
    }

private:
    std::map<int32_t, int64_t> m_LocalIDs;
    int32_t m_FileIndex;
    StoredObjectAccess* m_Previous;
};
