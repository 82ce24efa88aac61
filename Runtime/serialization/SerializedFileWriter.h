#pragma once

#include "Runtime/serialization/SerializedFile.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Object;
struct TypeRecord;

// What a serialized file is written as.
struct SerializedFileWriteSettings
{
    // Any format version from 2 to 17.
    uint32_t version = kSerializedFileCurrentVersion;
    // Metadata and object data in big-endian order (the header always is).
    bool bigEndian = false;
    // Versions before 13 always carry type trees.
    bool typeTrees = true;
    const char* engineVersion = kSerializedFileEngineVersion;
    int32_t targetPlatform = 24;
    const char* userInformation = "";
    // The data offset is rounded up to this (a power of two of at least 4).
    uint32_t dataAlignment = 16;
};

// The engine's writer of serialized files: header, metadata and object data in the
// layout the reader accepts, for every format version from 2 to 17 and both byte
// orders. Objects are written with DirectWriteTransfer (flag
// kReadWriteFromSerializedFile) and, with type trees, described by the tree that
// GenerateTypeTree records for them, so the data of each object starts at a multiple
// of 8. Types and objects can also be given as raw trees and bytes, which is how
// tests write files of older or foreign layouts. Objects are written in ascending
// order of local id. One thread; nothing is written until WriteToBytes or WriteToFile.
class SerializedFileWriter
{
public:
    explicit SerializedFileWriter(const SerializedFileWriteSettings& settings);
    ~SerializedFileWriter();
    SerializedFileWriter(const SerializedFileWriter&) = delete;
    SerializedFileWriter& operator=(const SerializedFileWriter&) = delete;

    // A type entry with a copy of the tree (null: none; ignored without type trees).
    // A zero type hash is replaced by a hash of the tree. Returns its index.
    int32_t AddType(int32_t classID, const TypeTree* tree, int16_t scriptIndex = -1, bool stripped = false, const uint32_t* scriptHash = nullptr,
        const uint32_t* typeHash = nullptr);
    // An object whose data bytes are given as they are to be stored. For versions 15
    // and earlier the object entry's class id is the type's unless given.
    void AddObjectData(int64_t localID, int32_t typeIndex, const void* data, size_t size, int32_t objectClassID = -2);
    // Writes the object's data and uses (or adds) the type entry of its class, or of
    // storedType when given (to store data of one class under another's id).
    void AddObject(int64_t localID, Object& object, const TypeRecord* storedType = nullptr, int16_t scriptIndex = -1);
    // Appends a script type entry (version 11 and later); returns its index.
    int32_t AddScriptType(int32_t fileIndex, int64_t localID);
    // Appends an external file reference; its file index is the returned value + 1.
    int32_t AddExternal(const char* pathName, const uint32_t guid[4] = nullptr, int32_t type = 0);

    // False (and nothing written) when two objects share a local id.
    bool WriteToBytes(dynamic_array<uint8_t>& out) const;
    bool WriteToFile(const char* path) const;

    // The bytes an object is stored as in this file's byte order.
    static void WriteObjectData(Object& object, bool bigEndian, dynamic_array<uint8_t>& out);

private:
    struct TypeRecordEntry
    {
        int32_t classID;
        TypeTree* tree;
        int16_t scriptIndex;
        bool stripped;
        uint32_t scriptHash[4];
        uint32_t typeHash[4];
    };
    struct ObjectRecord
    {
        int64_t localID;
        int32_t typeIndex;
        int32_t objectClassID;
        dynamic_array<uint8_t> data;
    };

    void WriteMetadata(dynamic_array<uint8_t>& out, const dynamic_array<const ObjectRecord*>& objects, const dynamic_array<uint32_t>& starts) const;

    SerializedFileWriteSettings m_Settings;
    EngineString m_EngineVersion;
    EngineString m_UserInformation;
    dynamic_array<TypeRecordEntry> m_Types;
    dynamic_array<ObjectRecord*> m_Objects;
    dynamic_array<SerializedFile::ScriptReference> m_ScriptTypes;
    dynamic_array<SerializedFile::ExternalFileReference*> m_Externals;
};
