/*
 * Translates between runtime instance ids and the file index and local id pair kept in stored
 * references.
 */
#include "Runtime/serialization/PPtrTransfer.h"

#include "Runtime/objects/Object.h"
#include "Runtime/objects/StoredObjectAccess.h"

void InstanceIDToStoredReference(int32_t instanceID, int32_t& fileID, int64_t& pathID)
{
    LocalFileReference reference;
    // Id 0 skips the lookup and yields the default-constructed reference.
    if (instanceID != 0)
        InstanceIDToLocalIdentifier(instanceID, reference);
    fileID = reference.localFileIndex;
    pathID = reference.localIdentifierInFile;
}

int32_t StoredReferenceToInstanceID(int32_t fileID, int64_t pathID)
{
    // Only the pair (0, 0) is null; file 0 with path 5 is still looked up.
    if (fileID == 0 && pathID == 0)
        return 0;
    LocalFileReference reference;
    reference.localFileIndex = fileID;
    reference.localIdentifierInFile = pathID;
    int32_t instanceID = 0;
    LocalIdentifierToInstanceID(reference, instanceID);
    return instanceID;
}
