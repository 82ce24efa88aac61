#include "Modules/cloth-vehicles/fuzz/VehicleStoredObjectSeeds.h"

#include "Modules/cloth-vehicles/TerrainCollider.h"
#include "Modules/cloth-vehicles/WheelCollider.h"
#include "Modules/terrain/TerrainData.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"

#include <limits>

namespace
{
template<class T>
T* Produce()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}
} // namespace

std::vector<std::string> WriteVehicleStoredObjectSeeds(const std::string& folder)
{
    std::vector<std::string> written;
    TerrainData* data = CreateTerrainData();
    TerrainCollider* terrain = Produce<TerrainCollider>();
    if (data == nullptr || terrain == nullptr)
        return written;
    data->GetHeightmap().SetSize(Vector3f(32.0f, 10.0f, 32.0f));
    terrain->SetTerrainData(data->GetInstanceID());
    WheelCollider* plain = Produce<WheelCollider>();
    WheelCollider* hostile = Produce<WheelCollider>();
    // Curves with zero and negative slips, and sizes the setters would clamp, stored as
    // they are (a read does not clamp).
    hostile->SetForwardFriction({0.0f, 1.0f, 0.0f, 0.5f, 1.0f});
    hostile->SetSidewaysFriction({-0.5f, 1.0f, -1.0f, 0.75f, -2.0f});
    hostile->SetSuspensionSpring({-1.0f, -1.0f, 0.5f});
    hostile->SetMass(std::numeric_limits<float>::max());
    for (const bool bigEndian : {false, true})
    {
        SerializedFileWriteSettings settings;
        settings.bigEndian = bigEndian;
        SerializedFileWriter writer(settings);
        writer.AddObject(1, *data);
        writer.AddObject(2, *terrain);
        writer.AddObject(3, *plain);
        writer.AddObject(4, *hostile);
        const std::string name = bigEndian ? "vehicles-terrain-collider-big.assets" : "vehicles-terrain-collider.assets";
        if (writer.WriteToFile((folder + "/" + name).c_str()))
            written.push_back(name);
    }
    for (Object* object : {static_cast<Object*>(hostile), static_cast<Object*>(plain), static_cast<Object*>(terrain), static_cast<Object*>(data)})
        DeleteObject(object);
    return written;
}
