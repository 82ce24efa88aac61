#pragma once

#include "Runtime/serialization/core/TransferFlags.h"

#include <cstddef>
#include <cstdint>

// The stored form of an object reference, shared by every back end: the members
// "m_FileID" (SInt32) and "m_PathID" (SInt64), 12 bytes in all.
//   - With transfer flag kReadWriteFromSerializedFile the pair is (local file index,
//     local id in that file), converted from and to the instance id through the
//     installed translation (the stored-object manager's); a reference to an object
//     stored in no file is (0, 0).
//   - Without it, m_FileID holds the raw instance id and m_PathID is 0.
// A reference class (PPtr) transfers itself with TransferPPtrData on its instance id
// and declares kTransferIgnoreTypeMismatch and a kMinimumSerializedSize of 12.

// The translation between an instance id and its stored reference, which the object
// core installs over the stored-object manager (SetStoredObjectAccess): the transfers
// sit below the objects and are told how references are stored. Both functions are
// set together; null uninstalls. Installed before other threads start and read
// without synchronisation.
struct StoredReferenceTranslation
{
    void (*toStoredReference)(int32_t instanceID, int32_t& fileID, int64_t& pathID);
    int32_t (*toInstanceID)(int32_t fileID, int64_t pathID);
};
void SetStoredReferenceTranslation(const StoredReferenceTranslation* translation);

// (0, 0) when the object is not persistent or no translation is installed.
void InstanceIDToStoredReference(int32_t instanceID, int32_t& fileID, int64_t& pathID);
// 0 for a null reference, and for any reference while no translation is installed.
int32_t StoredReferenceToInstanceID(int32_t fileID, int64_t pathID);

// True for the reference remap back end, which visits references instead of data.
template<class TransferFunction>
constexpr bool IsRemapTransfer()
{
    return requires { TransferFunction::kIsRemapTransfer; };
}

template<class TransferFunction>
void TransferPPtrData(int32_t& instanceID, TransferFunction& transfer, uint32_t memberMetaFlags = kPPtrMemberMetaFlags)
{
    if constexpr (IsRemapTransfer<TransferFunction>())
    {
        (void)memberMetaFlags;
        transfer.RemapInstanceID(instanceID);
        return;
    }
    const bool fromFile = (transfer.GetFlags() & kReadWriteFromSerializedFile) != 0;
    if constexpr (TransferFunction::IsReading())
    {
        // Members that are not stored (safe reading) keep these values.
        int32_t fileID = fromFile ? 0 : instanceID;
        int64_t pathID = 0;
        transfer.Transfer(fileID, "m_FileID", memberMetaFlags);
        transfer.Transfer(pathID, "m_PathID", memberMetaFlags);
        instanceID = fromFile ? StoredReferenceToInstanceID(fileID, pathID) : fileID;
    }
    else
    {
        int32_t fileID = instanceID;
        int64_t pathID = 0;
        if (fromFile && TransferFunction::IsWriting())
            InstanceIDToStoredReference(instanceID, fileID, pathID);
        transfer.Transfer(fileID, "m_FileID", memberMetaFlags);
        transfer.Transfer(pathID, "m_PathID", memberMetaFlags);
    }
}

// A reference held as its instance id and stored as a PPtr of the given type string:
// the element of the stored reference lists and tables that keep no typed pointer.
template<const char* TypeString>
struct ReferenceByID
{
    static const char* GetTypeString() { return TypeString; }
    static constexpr bool kTransferIgnoreTypeMismatch = true;
    static constexpr size_t kMinimumSerializedSize = 12;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferPPtrData(instanceID, transfer);
    }
    int32_t instanceID = 0;
};

inline constexpr char kObjectReferenceTypeString[] = "PPtr<Object>";
// A reference to any object, stored as "PPtr<Object>".
using ObjectReferenceByID = ReferenceByID<kObjectReferenceTypeString>;
