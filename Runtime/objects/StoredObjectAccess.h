#pragma once

#include <cstdint>

class Object;

// Where a persistent object lives: the index of its serialized file among the files
// the stored-object manager knows, and its local id in that file.
struct LocalFileReference
{
    int32_t localFileIndex = 0;
    int64_t localIdentifierInFile = 0;
};

// The stored-object manager's services as the object core uses them: loading
// persistent objects on a lookup miss, forgetting them and translating between
// instance ids and file references. The manager installs itself with
// SetStoredObjectAccess when it is created (GetStoredObjectManager); until then the
// object core behaves as if no file held any object: persistent ids resolve to
// null, nothing is available and file references are zero.
class StoredObjectAccess
{
public:
    virtual ~StoredObjectAccess() = default;

    // For an id whose object is not in the instance-id table: integrates an object
    // read but not yet integrated, or reads it from its file.
    virtual Object* FindOrLoadObject(int32_t instanceID) = 0;
    // An object read but not yet integrated; never reads anything.
    virtual Object* FindPendingObject(int32_t instanceID) = 0;
    // Safe on loading threads: loaded, awaiting integration, or newly preallocated.
    virtual Object* GetOrPreallocateObject(int32_t instanceID) = 0;
    virtual bool IsObjectInStream(int32_t instanceID) = 0;
    // Mode 1 also forgets the object in its file's remapping table.
    virtual void DetachObjectFromStream(int32_t instanceID, int32_t mode) = 0;
    virtual void InstanceIDToFileReference(int32_t instanceID, LocalFileReference& reference) = 0;
    virtual void FileReferenceToInstanceID(const LocalFileReference& reference, int32_t& instanceID) = 0;
};

// Null uninstalls. Set before other threads start and read without synchronisation.
void SetStoredObjectAccess(StoredObjectAccess* access);
StoredObjectAccess* GetStoredObjectAccess();
