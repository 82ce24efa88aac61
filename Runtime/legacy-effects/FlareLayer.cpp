/*
 * Connects the camera on the same game object to the flare manager for as long as the component is
 * active. AddToManager and RemoveFromManager look the camera up afresh and pass it on, and do
 * nothing while no manager exists.
 */
#include "Runtime/legacy-effects/FlareLayer.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/legacy-effects/FlareManager.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"

namespace
{
Camera* CameraOf(const FlareLayer& layer)
{
    GameObject* gameObject = layer.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->QueryComponent<Camera>() : nullptr;
}
} // namespace

TypeRecord FlareLayer::s_TypeRecord;

FlareLayer::FlareLayer(MemoryLabel label, CreationMode mode) : Behaviour(label, mode) {}

FlareLayer::~FlareLayer() = default;

template<class TransferFunction>
void FlareLayer::Transfer(TransferFunction& transfer)
{
    // The component adds no data of its own to what Behaviour stores.
    Behaviour::Transfer(transfer);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(FlareLayer)

void FlareLayer::AddToManager()
{
    // Joining starts the camera's fades again at zero, so its flares fade in anew.
    if (FlareManager* manager = GetFlareManager())
        manager->AddCamera(CameraOf(*this));
}

void FlareLayer::RemoveFromManager()
{
    if (FlareManager* manager = GetFlareManager())
        manager->RemoveCamera(CameraOf(*this));
}

void RegisterFlareLayerType()
{
    InstallFlareHooks();
    if (FlareLayer::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &FlareLayer::s_TypeRecord, &Behaviour::s_TypeRecord, "FlareLayer", "", FlareLayer::kClassID, int32_t(sizeof(FlareLayer)), false, false);
    s_Info.factory = ProduceObjectOfClass<FlareLayer>;
    TypeRegistry::RegisterType(s_Info);
}
