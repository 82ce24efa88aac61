/*
 * Builds two managers in memory, one filled from a small table and one left without entries, and
 * serializes the pair once per byte order. Both files therefore hold the same objects and differ
 * in their settings alone.
 */
#include "Modules/networking/cluster/fuzz/ClusterStoredObjectSeeds.h"

#include "Modules/networking/cluster/ClusterInputManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"

std::vector<std::string> WriteClusterStoredObjectSeeds(const std::string& folder)
{
    using networking::ClusterInputManager;
    std::vector<std::string> written;
    ClusterInputManager* full = static_cast<ClusterInputManager*>(Object::Produce(
        &ClusterInputManager::s_TypeRecord, &ClusterInputManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    full->Reset();
    ClusterInputManager* empty = static_cast<ClusterInputManager*>(Object::Produce(
        &ClusterInputManager::s_TypeRecord, &ClusterInputManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    empty->Reset();
    // The rows also vary the other fields: a server with and without a port, empty device and
    // server strings, and in the last row a negative index beside the type 9.
    const struct
    {
        const char* name;
        const char* device;
        const char* server;
        int32_t index;
        int32_t type;
    } entries[] = {
        {"fire", "Wand0", "10.0.0.5:3883", 0, networking::kClusterInputButton},
        {"stick", "Wand0", "10.0.0.5", 31, networking::kClusterInputAxis},
        {"head", "Tracker0", "localhost", 1, networking::kClusterInputTracker},
        {"pointer", "", "", 0, networking::kClusterInputCustom},
        {"odd", "Odd", "10.0.0.5:1", -1, 9},
    };
    for (const auto& entry : entries)
    {
        // The reference is used up within its own pass, before another emplace_back could move the
        // entries.
        networking::ClusterInput& input = full->GetInputs().emplace_back();
        input.m_Name = entry.name;
        input.m_DeviceName = entry.device;
        input.m_ServerUrl = entry.server;
        input.m_Index = entry.index;
        input.m_Type = entry.type;
    }
    for (const bool bigEndian : {false, true})
    {
        SerializedFileWriteSettings settings;
        settings.bigEndian = bigEndian;
        // Each byte order gets a fresh writer, so the object IDs 1 and 2 can be used again.
        SerializedFileWriter writer(settings);
        writer.AddObject(1, *full);
        writer.AddObject(2, *empty);
        const std::string name = bigEndian ? "cluster-input-big.assets" : "cluster-input.assets";
        // A file that fails to write is left out of the answer, and the other one is still tried.
        if (writer.WriteToFile((folder + "/" + name).c_str()))
            written.push_back(name);
    }
    // The managers serve both passes, so they are deleted only after the loop.
    DeleteObject(empty);
    DeleteObject(full);
    return written;
}
