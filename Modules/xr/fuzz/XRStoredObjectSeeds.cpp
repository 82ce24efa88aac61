/*
 * Builds one BuildSettings object in memory and serializes it twice into the given folder, first
 * little endian and then big endian. Both passes store the same object under file id 1, so the two
 * files differ in name and byte order. The result lists the names whose write succeeded, and is
 * empty when the object cannot be created.
 */
#include "Modules/xr/fuzz/XRStoredObjectSeeds.h"

#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/utilities/EngineString.h"

std::vector<std::string> WriteXRStoredObjectSeeds(const std::string& folder)
{
    std::vector<std::string> written;
    BuildSettings* build = static_cast<BuildSettings*>(
        Object::Produce(&BuildSettings::s_TypeRecord, &BuildSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (build == nullptr)
        return written;
    build->Reset();
    // The player quits on build settings older than it reads.
    build->m_Version = EngineString("2017.2.0f3");
    build->scenes.push_back(EngineString("Assets/Cube.quarn"));
    build->enabledVRDevices.push_back(EngineString("split"));
    for (const bool bigEndian : {false, true})
    {
        SerializedFileWriteSettings settings;
        settings.bigEndian = bigEndian;
        SerializedFileWriter writer(settings);
        writer.AddObject(1, *build);
        const std::string name = bigEndian ? "xr-build-settings-split-big.assets" : "xr-build-settings-split.assets";
        // A failed write leaves out just this name; the loop still goes on to the other byte
        // order.
        if (writer.WriteToFile((folder + "/" + name).c_str()))
            written.push_back(name);
    }
    DeleteObject(build);
    return written;
}
