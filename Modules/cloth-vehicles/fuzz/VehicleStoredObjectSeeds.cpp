/*
 * Builds a terrain data object, a terrain collider, two wheels and a cloth, stores all five under
 * ids 1 to 5 in one file per byte order, then deletes them. Produce makes the colliders and the
 * cloth with their reset values; one wheel keeps those, while the other wheel and the cloth are
 * given extreme ones. Both files come from the same unchanged objects, so they differ in encoding
 * and not in content.
 */
#include "Modules/cloth-vehicles/fuzz/VehicleStoredObjectSeeds.h"

#include "Modules/cloth-vehicles/Cloth.h"
#include "Modules/cloth-vehicles/TerrainCollider.h"
#include "Modules/cloth-vehicles/WheelCollider.h"
#include "Modules/terrain/TerrainData.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace
{
template<class T>
T* Produce()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Reset runs before the caller sets anything, so it cannot overwrite a seed's special values.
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
    // The link is an instance ID, not a pointer; data goes into the same file as object 1, which
    // gives the reference its target.
    terrain->SetTerrainData(data->GetInstanceID());
    WheelCollider* plain = Produce<WheelCollider>();
    WheelCollider* hostile = Produce<WheelCollider>();
    // Curves with zero and negative slips, and sizes the setters would clamp, stored as
    // they are (a read does not clamp).
    hostile->SetForwardFriction({0.0f, 1.0f, 0.0f, 0.5f, 1.0f});
    // Both slips are below 0 and the asymptote (-1) lies before the extremum (-0.5), so the curve
    // has neither a rising nor an easing part.
    hostile->SetSidewaysFriction({-0.5f, 1.0f, -1.0f, 0.75f, -2.0f});
    hostile->SetSuspensionSpring({-1.0f, -1.0f, 0.5f});
    // The largest finite float is neither refused nor raised by SetMass, so it reaches the file as
    // it is.
    hostile->SetMass(std::numeric_limits<float>::max());
    // A cloth whose index tables name particles and vertices no mesh has, with
    // coefficients that are not numbers or below 0, and colliders that do not exist.
    Cloth* cloth = Produce<Cloth>();
    // Read as signed 32-bit numbers, the last two are -1 and the lowest int32_t.
    const uint32_t indices[] = {0, 7, 0xFFFFFFFFu, 0x80000000u};
    cloth->SetSelfAndInterCollisionIndices(indices, 4);
    cloth->SetVirtualParticleIndices(indices, 4);
    cloth->GetCoefficients().push_back({std::numeric_limits<float>::quiet_NaN(), -1.0f});
    cloth->GetCoefficients().push_back({-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max()});
    const std::pair<int32_t, int32_t> spheres[] = {{12345, 12345}, {0, 54321}};
    cloth->SetSphereColliders(spheres, 2);
    const int32_t capsules[] = {99999, 0};
    cloth->SetCapsuleColliders(capsules, 2);
    for (const bool bigEndian : {false, true})
    {
        SerializedFileWriteSettings settings;
        settings.bigEndian = bigEndian;
        SerializedFileWriter writer(settings);
        writer.AddObject(1, *data);
        writer.AddObject(2, *terrain);
        writer.AddObject(3, *plain);
        writer.AddObject(4, *hostile);
        writer.AddObject(5, *cloth);
        const std::string name = bigEndian ? "vehicles-terrain-collider-big.assets" : "vehicles-terrain-collider.assets";
        // A file that fails to write is left out of the answer, and the loop still goes on to the
        // other byte order.
        if (writer.WriteToFile((folder + "/" + name).c_str()))
            written.push_back(name);
    }
    // The terrain collider goes before the data it names.
    for (Object* object : {static_cast<Object*>(cloth), static_cast<Object*>(hostile), static_cast<Object*>(plain), static_cast<Object*>(terrain), static_cast<Object*>(data)})
        DeleteObject(object);
    return written;
}
