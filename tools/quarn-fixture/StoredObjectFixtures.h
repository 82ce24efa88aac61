#pragma once

// Object classes and named sets of serialized files for exercising the stored-object
// manager from tests, fuzz targets and the command-line tools. The files are written
// by the engine's own writer.

#include "Runtime/objects/Object.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <string>
#include <vector>

// An object reference as stored: written as the given (m_FileID, m_PathID) pair,
// read into an instance id through the stored-object manager.
struct FixtureReference
{
    static const char* GetTypeString() { return "PPtr<Object>"; }
    static constexpr bool kTransferIgnoreTypeMismatch = true;
    static constexpr size_t kMinimumSerializedSize = 12;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    int32_t fileID = 0;
    int64_t pathID = 0;
    int32_t instanceID = 0;
};

template<class TransferFunction>
void FixtureReference::Transfer(TransferFunction& transfer)
{
    if constexpr (TransferFunction::IsReading() || IsRemapTransfer<TransferFunction>())
    {
        TransferPPtrData(instanceID, transfer);
    }
    else
    {
        // Written as given, so that a fixture can store any pair, also one that
        // names no object.
        transfer.Transfer(fileID, "m_FileID", kPPtrMemberMetaFlags);
        transfer.Transfer(pathID, "m_PathID", kPPtrMemberMetaFlags);
    }
}

// An asset with a value, references that are resolved on dereference, and direct
// references that are resolved while the object is read (preallocating their
// targets, as hierarchy pointers are). Records its reads and wakes.
class FixtureAsset : public Object
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 40501;
    // An asset of this value dereferences its first link while it is being read, as
    // a managed constructor might.
    static constexpr int32_t kDereferencesWhileRead = -1;
    FixtureAsset(MemoryLabel label, CreationMode) : Object(label) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void AwakeOnLoadThread() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t m_Value = 0;
    EngineString m_Name;
    dynamic_array<FixtureReference> m_Links;
    dynamic_array<FixtureReference> m_Direct;
    // The objects of m_Direct, resolved while reading.
    dynamic_array<Object*> m_DirectObjects;
};

// An abstract stored class: never produced, never counted as in its file.
class FixtureAbstractAsset : public Object
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 40502;
};

// What the fixture classes saw, in order; any thread.
struct FixtureRecord
{
    int32_t instanceID;
    int32_t value;
    int32_t mode;
    // The thread's scripting context when the record was made.
    void* context = nullptr;
};
std::vector<FixtureRecord> TakeFixtureAwakes();
std::vector<FixtureRecord> TakeFixtureReads();

// Registers the fixture classes; before the registry numbers its types.
void RegisterStoredObjectFixtureClasses();
// The whole engine start of a tool: memory, run-time initialisation, the core
// module's classes and the fixture classes, the file system, the asynchronous read
// manager and the stored-object manager. registerMore (when given) registers further
// classes beside the fixture classes, before the types are numbered.
void StartFixtureEngine(void (*registerMore)() = nullptr);

// One object of a fixture file.
struct FixtureObjectDescription
{
    int64_t localID;
    int32_t value;
    std::vector<FixtureReference> links;
    std::vector<FixtureReference> direct;
};
FixtureReference MakeFixtureReference(int32_t fileID, int64_t pathID);
// Writes a file of fixture assets with the given externals (file ids 1, 2 ...).
bool WriteFixtureFile(const std::string& path, const std::vector<std::string>& externals, const std::vector<FixtureObjectDescription>& objects,
    bool typeTrees = true);
// The bytes of such a file.
bool WriteFixtureBytes(dynamic_array<uint8_t>& out, const std::vector<std::string>& externals, const std::vector<FixtureObjectDescription>& objects,
    bool typeTrees = true);

// The named sets:
//   pair       a.assets (one asset referring to b.assets's asset 1), b.assets
//   scene      scene.assets with local ids 1, 2, 5 referring to each other and into
//              shared.assets, and shared.assets
//   large-ids  wide.assets with local ids -3, 1 and 2^40
//   chain      chain.assets whose asset 1 reads assets 9 and 5 directly
// Returns the file names written, empty for an unknown set or a failed write.
std::vector<std::string> WriteFixtureSet(const std::string& name, const std::string& folder);
std::vector<std::string> FixtureSetNames();
