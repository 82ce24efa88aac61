/*
 * Sends remote calls from a network view and handles those that arrive. A message starts with the
 * compact view ID and three mode bits; a call to one player adds a relay flag and, when the flag
 * is set, the player's number; the arguments come last. Sending checks the connection and the
 * group, writes these fields and passes the stream to the manager. OnRPCReceived reads them back
 * in the same order, so a change to the layout must be made on both sides.
 */
#include "Modules/networking/NetworkView.h"

#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/RPCInvocation.h"
#include "Modules/networking/kit/BitStream.h"
#include "Runtime/objects/GameObject.h"

namespace networking
{
namespace
{
constexpr int32_t kRPCModeBits = 3;
constexpr int32_t kRPCToOnePlayer = 3;

// Used by both senders and by the relay branch of OnRPCReceived, so a passed-on call has the same
// header as a direct one.
void WriteRPCHeader(BitStream& stream, const NetworkViewID& viewID, int32_t mode)
{
    WriteCompactViewID(stream, viewID);
    const uint8_t bits = uint8_t(mode & 7);
    stream.WriteBits(&bits, kRPCModeBits);
}

// The view's GameObject when a call may go out from it, else null (the refusal logged
// with the view, of instance ID 'viewID').
GameObject* GameObjectToCallFrom(NetworkManager& manager, int32_t group, GameObject* gameObject, const char* name,
                                 int32_t viewID)
{
    if (manager.GetPeerType() == kPeerDisconnected)
    {
        manager.LogErrorFor(viewID, "Can't send RPC function since no connection was started.");
        return nullptr;
    }
    if (!manager.IsGlobalSendingEnabled(group))
    {
        manager.LogInfo("RPC %s is ignored since the group of its network view is disabled.", name);
        return nullptr;
    }
    // May itself be null, when the view has no GameObject; the callers then return without a log
    // entry.
    return gameObject;
}
} // namespace

void NetworkView::RPC(const char* name, int32_t mode, ManagedArrayPtr arguments)
{
    NetworkManager& manager = GetManager();
    GameObject* gameObject = GameObjectToCallFrom(manager, m_Group, GetGameObjectPtr(), name, GetInstanceID());
    if (gameObject == nullptr)
        return;
    BitStream stream;
    WriteRPCHeader(stream, m_ViewID, mode);
    // The header's length depends on the ID's form, 16 + 3 = 19 bits or 32 + 3 = 35, so the start
    // of the arguments is measured instead of being a constant.
    const size_t argumentsStart = stream.GetNumberOfBitsUsed();
    // A failure here ends the call before anything is invoked or sent.
    if (!PrepareRPC(*gameObject, name, stream, arguments, GetInstanceID()))
        return;
    // The local call may destroy this view: what the send needs is taken first.
    const NetworkViewID viewID = m_ViewID;
    const uint32_t group = uint32_t(m_Group);
    if ((mode & 3) == kRPCAll)
    {
        // The local call reads the same stream that is sent afterwards, so reading starts behind
        // the header.
        stream.SetReadOffset(argumentsStart);
        InvokeRPC(manager, *gameObject, name, stream, manager.GetLocalAddress(), viewID, manager.GetPeer().GetTime(),
                  GetInstanceID());
    }
    // The local call has moved the read position; the send gets the message from its first bit.
    stream.ResetReadPointer();
    manager.SendRPC(name, mode, stream, viewID, group);
}

void NetworkView::RPCToPlayer(const char* name, int32_t playerID, ManagedArrayPtr arguments)
{
    NetworkManager& manager = GetManager();
    GameObject* gameObject = GameObjectToCallFrom(manager, m_Group, GetGameObjectPtr(), name, GetInstanceID());
    if (gameObject == nullptr)
        return;
    BitStream stream;
    WriteRPCHeader(stream, m_ViewID, kRPCToOnePlayer);
    // A player found in the table is sent the call directly, with a false flag. Otherwise a client
    // addresses player 0 and names the real target behind a true flag: for an unknown player 3 it
    // writes true, then 3. A server has no such detour and logs the error.
    const ConnectedPlayer* target = manager.FindPlayer(playerID);
    if (target != nullptr)
        stream.WriteBool(false);
    else if (manager.GetPeerType() == kPeerClient && (target = manager.FindPlayer(0)) != nullptr)
    {
        stream.WriteBool(true);
        stream.WriteInt32(playerID);
    }
    else
    {
        manager.LogErrorFor(GetInstanceID(),
                            "Can't send RPC function because the target is not connected to the server.");
        return;
    }
    // Prepared after the flag and number, because the receiver expects the arguments behind them.
    if (!PrepareRPC(*gameObject, name, stream, arguments, GetInstanceID()))
        return;
    manager.SendRPCToPlayer(name, *target, stream, uint32_t(m_Group));
}

void NetworkView::OnRPCReceived(RPCParameters* parameters)
{
    // The user data is the manager pointer that RegisterRPCName handed over; the two must keep the
    // same type.
    NetworkManager& manager = *static_cast<NetworkManager*>(parameters->userData);
    const char* name = parameters->functionName;
    BitStream stream = BitStream::FromBits(parameters->input, parameters->numberOfBitsOfData);
    NetworkViewID viewID;
    uint8_t mode = 0;
    if (!ReadCompactViewID(stream, viewID) || !stream.ReadBits(&mode, kRPCModeBits))
    {
        manager.LogError("Received a malformed RPC '%s' from %s", name, AddressText(parameters->sender, true).c_str());
        return;
    }
    manager.LogFull("Received RPC '%s'- mode %d - sender %s", name, mode & 3, AddressText(parameters->sender, true).c_str());
    bool relay = false;
    // The flag is read for the one-player mode alone. In the other modes the next bit already
    // belongs to the arguments, and reading it would shift them all.
    if ((mode & 3) == kRPCToOnePlayer && stream.ReadBool(relay) && relay)
    {
        int32_t target = 0;
        if (!stream.ReadInt32(target))
        {
            manager.LogError("Received a malformed RPC '%s' from %s", name, AddressText(parameters->sender, true).c_str());
            return;
        }
        manager.LogFull("Relay RPC to specifc target - player ID %s", std::to_string(target).c_str());
        BitStream relayed;
        WriteRPCHeader(relayed, viewID, mode);
        // Cleared, so that the target invokes the call instead of relaying it again. The unread
        // bits that follow are the arguments, unchanged.
        relayed.WriteBool(false);
        relayed.WriteUnread(stream);
        manager.RelayRPCToPlayer(name, relayed, target);
        return;
    }
    NetworkView* view = manager.FindView(viewID);
    if (view == nullptr)
    {
        manager.LogError("Could't invoke RPC function '%s' because the networkView '%s' doesn't exist", name,
                         ViewIDText(viewID).c_str());
        return;
    }
    if (!manager.IsReceivingEnabled(parameters->sender, view->GetGroup()))
    {
        manager.LogInfo("RPC %s is ignored since the group of the network view is disabled.", name);
        return;
    }
    // Relaying takes the message from its start, the local call just the arguments, so their
    // position is kept before the rewind.
    const size_t argumentsStart = stream.GetReadOffset();
    stream.ResetReadPointer();
    // Comes before the GameObject check, so a call for a view without one is still handed on.
    manager.RelayRPC(name, mode, viewID, uint32_t(view->GetGroup()), parameters->remoteTimestamp, parameters->sender,
                     stream);
    GameObject* gameObject = view->GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    stream.SetReadOffset(argumentsStart);
    InvokeRPC(manager, *gameObject, name, stream, parameters->sender, viewID, parameters->remoteTimestamp,
              view->GetInstanceID());
}

void NetworkView::RegisterRPCName(const char* name)
{
    NetworkManager& manager = GetNetworkManager();
    manager.RegisterRPC(name, &NetworkView::OnRPCReceived, &manager);
}
} // namespace networking
