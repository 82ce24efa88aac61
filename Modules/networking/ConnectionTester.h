#pragma once

#include "Modules/networking/kit/RakPeerInterface.h"

#include <cstdint>

namespace networking
{
class NetworkManager;

// What a connection test found: -2 an error, -1 running or unknown; a public address
// reachable (2), with the server's port blocked (3) or with no server running (4);
// behind a NAT of type port restricted (5), symmetric (6), full cone (7) or address
// restricted (8).
enum ConnectionTestResult : int32_t
{
    kConnectionTestError = -2,
    kConnectionTestUndetermined = -1,
    kConnectionTestPublicReachable = 2,
    kConnectionTestPublicPortBlocked = 3,
    kConnectionTestPublicNoServer = 4,
    kConnectionTestPortRestricted = 5,
    kConnectionTestSymmetric = 6,
    kConnectionTestFullCone = 7,
    kConnectionTestAddressRestricted = 8,
};

// The NAT type detection the tester's peer asks of the tester (the kit's own request)
// and the answer: the type 0 none, 1 full cone, 2 address restricted, 3 port
// restricted, 4 symmetric in the byte after the identifier.
constexpr uint8_t kNatTypeDetectionRequest = 107;
constexpr uint8_t kNatTypeDetectionResult = 108;
int32_t ConnectionTestResultOfNatType(uint8_t natType);

// Tests the machine's connectivity against a connection tester service with a peer of
// its own: a NAT test asks the tester for the NAT type; a public address test (a
// server with a public address) asks the tester to connect back to the server's port.
// A test ends with a result, an error (kept for 61 s from the failed test's start) or
// a time-out after 60 s (the next test starts anew). Main thread; the manager's update
// runs Update every frame and keeps what it answers as the test's result.
class ConnectionTester
{
public:
    ConnectionTester(NetworkManager& manager, const SystemAddress& tester);
    ~ConnectionTester();
    ConnectionTester(const ConnectionTester&) = delete;
    ConnectionTester& operator=(const ConnectionTester&) = delete;

    // A new tester: no result, no test, the peer shut down.
    void SetAddress(const SystemAddress& tester);
    const SystemAddress& GetAddress() const { return m_Address; }
    int32_t RunTest(bool natTest);
    int32_t Update();
    void OnConnected();
    // The tester connected back to the server: the public address is reachable.
    void ReachedBack();

    // Whether this machine has a public address (the interfaces' answer unless a test
    // gives another).
    typedef bool (*PublicAddressQuery)();
    void SetPublicAddressQuery(PublicAddressQuery query) { m_HasPublicAddress = query; }

    int32_t GetStatus() const { return m_Status; }
    int32_t GetMode() const { return m_Mode; }
    RakPeerInterface& GetPeer() { return *m_Peer; }

private:
    void Finish(int32_t status);

    NetworkManager& m_Manager;
    int32_t m_Status = kConnectionTestUndetermined;
    int32_t m_Mode = 0;
    RakPeerInterface* m_Peer = nullptr;
    SystemAddress m_Address;
    double m_StartTime = 0.0;
    PublicAddressQuery m_HasPublicAddress;
};
} // namespace networking
