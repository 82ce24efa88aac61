/*
 * Routes reference conversions through one installed table, kept by pointer, so the table must
 * outlive its installation.
 */
#include "Runtime/serialization/core/PPtrTransfer.h"

namespace
{
constinit const StoredReferenceTranslation* s_Translation = nullptr;
}

void SetStoredReferenceTranslation(const StoredReferenceTranslation* translation)
{
    s_Translation = translation;
}

void InstanceIDToStoredReference(int32_t instanceID, int32_t& fileID, int64_t& pathID)
{
    // Defined outputs even when no translation runs.
    fileID = 0;
    pathID = 0;
    if (instanceID != 0 && s_Translation != nullptr)
        s_Translation->toStoredReference(instanceID, fileID, pathID);
}

int32_t StoredReferenceToInstanceID(int32_t fileID, int64_t pathID)
{
    // Only a pair of zeros is null: (0, 5) is still translated.
    if ((fileID == 0 && pathID == 0) || s_Translation == nullptr)
        return 0;
    return s_Translation->toInstanceID(fileID, pathID);
}
