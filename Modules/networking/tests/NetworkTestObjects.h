#pragma once

// What several networking tests make the same way: engine objects made and awoken, a
// network view observing a transform, and the handler of the tests' "Say" call.

#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/NetworkView.h"
#include "Runtime/objects/Transform.h"

#include <string>
#include <vector>

namespace networking
{
template<typename T>
T* MakeAwakeObject()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    object->Awake(0);
    return object;
}

// A view of the manager, in its list, observing the transform.
inline NetworkView* MakeObservingView(NetworkManager& manager, Transform* observed)
{
    NetworkView* view = static_cast<NetworkView*>(
        Object::Produce(&NetworkView::s_TypeRecord, &NetworkView::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    view->SetManager(&manager);
    view->Awake(0);
    view->SetObserved(observed);
    view->AddToManager();
    return view;
}

// The tests' call carries its mode and a value: the handler records "value from
// player" and, on the server, does what a view's does there: passes it on by mode.
inline void RecordAndRelaySay(NetworkManager& manager, std::vector<std::string>& calls, RPCParameters* parameters)
{
    BitStream input(parameters->input, (parameters->numberOfBitsOfData + 7) / 8);
    int32_t mode = 0;
    int32_t value = 0;
    input.ReadInt32(mode);
    input.ReadInt32(value);
    calls.push_back(std::to_string(value) + " from " + std::to_string(manager.GetPlayerIDFromAddress(parameters->sender)));
    if (manager.GetPeerType() == kPeerServer)
    {
        BitStream copy(parameters->input, (parameters->numberOfBitsOfData + 7) / 8);
        manager.RelayRPC("Say", mode, NetworkViewID{0, 60, 0}, 0, parameters->remoteTimestamp, parameters->sender, copy);
    }
}
} // namespace networking
