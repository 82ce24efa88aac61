#pragma once

#include <cstdint>

// Transfer flags: the first member of every transfer back end, read by transfer
// functions through GetFlags.
enum TransferInstructionFlags : uint32_t
{
    kNoTransferInstructionFlags = 0,
    // Object references are stored as (m_FileID, m_PathID) of a serialized file and
    // converted from and to instance ids; clear: the raw instance id in m_FileID.
    kReadWriteFromSerializedFile = 0x1,
    // Type-tree generation: fields with meta flag kIgnoreInMetaFiles take no index.
    kTransferNoFieldIndexForIgnoredFields = 0x20,
    kCloneRemapPass = 0x80,
    // Added by the serialized file reader to every flag set it opens a file with.
    kSerializedFileOpenedFlag = 0x100,
    // The stored bytes are in the other byte order (read through type trees only).
    kSwapEndianess = 0x200,
    // Set on the tree generated from the running code to compare with a stored one.
    kGenerateTreeToCompare = 0x2000,
    // Data is copied between live objects: hierarchy references are left out.
    kCopyBetweenLiveObjects = 0x4000,
    kSerializedFileReadMode = 0x800000,
    kBuiltinResourceFile = 0x1000000,
    kLeaveOutOptionalData = 0x2000000,
};

// Meta flags: one word per transferred field, recorded in type trees.
enum TransferMetaFlags : uint32_t
{
    kNoTransferFlags = 0,
    kHideInEditorMask = 0x1,
    kNotEditableMask = 0x10,
    kStrongPPtrMask = 0x40,
    kEditorDisplaysCheckBoxMask = 0x100,
    kIgnoreInMetaFiles = 0x1000,
    kAlignBytesFlag = 0x4000,
    kAnyChildUsesAlignBytesFlag = 0x8000,
    kTransferAsArrayEntryNameInMetaFiles = 0x400000,
    kPPtrMemberFlags = 0x800000,
    kDebugPropertyMask = 0x4000000,
};

// The meta flags of the two members of an object reference.
constexpr uint32_t kPPtrMemberMetaFlags = kPPtrMemberFlags | kHideInEditorMask;
