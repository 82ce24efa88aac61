#pragma once

#include "Modules/networking/NetworkViewID.h"
#include "Modules/networking/kit/RakPeerInterface.h"
#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdint>

class GameObject;
class MonoBehaviour;

namespace networking
{
class BitStream;
class NetworkManager;

// The script side of a remote procedure call: the method a GameObject's scripts
// declare with the RPC attribute, its arguments checked against the declaration and
// packed in full, and on arrival read back, a NetworkMessageInfo made from the
// message's sender, view and time, and the method run (an enumerator it returns
// starts as a coroutine of its script). Supported parameters: bool, int, float,
// string, NetworkPlayer, NetworkViewID, Vector3, Quaternion, one-dimensional arrays of
// bool, byte, int, float, NetworkPlayer, NetworkViewID, Vector3 and Quaternion, and a
// NetworkMessageInfo the sender leaves out. Failures are logged; nothing throws.
// Main thread.

// 1 found, 0 the script has no method of the name, -1 an error was logged.
int32_t FindRPCMethod(MonoBehaviour& script, const char* name, ManagedMethodPtr& method, int32_t contextID);
// Writes the arguments for the first script of the GameObject with the method and
// checks them against every later one; false after logging when none has it or an
// argument does not match.
bool PrepareRPC(GameObject& gameObject, const char* name, BitStream& stream, ManagedArrayPtr arguments, int32_t contextID);
bool PackRPCArguments(MonoBehaviour& script, ManagedMethodPtr method, BitStream& stream, ManagedArrayPtr arguments,
                      int32_t contextID, bool write);
// Runs the method on the first script that has it and takes the arguments, each
// script reading from the same position; the manager names the sender's player.
void InvokeRPC(NetworkManager& manager, GameObject& gameObject, const char* name, BitStream& stream,
               const SystemAddress& sender, const NetworkViewID& viewID, uint64_t timestampMs, int32_t contextID);
bool InvokeRPCMethod(NetworkManager& manager, MonoBehaviour& script, ManagedMethodPtr method, BitStream& stream,
                     const SystemAddress& sender, const NetworkViewID& viewID, uint64_t timestampMs, int32_t contextID);
} // namespace networking
