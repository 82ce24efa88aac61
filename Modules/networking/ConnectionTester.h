#pragma once

#include "Modules/networking/kit/NatTypeDetectionClient.h"
#include "Modules/networking/kit/RakPeerInterface.h"

#include <cstdint>

namespace networking
{
class NetworkManager;

// What a connection test found out; the manager's cached result holds one of these.
enum ConnectionTesterStatus : int32_t
{
    kTesterError = -2,
    kTesterUndetermined = -1,
    kTesterPublicIPIsConnectable = 2,
    kTesterPublicIPPortBlocked = 3,
    kTesterPublicIPNoServerStarted = 4,
    kTesterLimitedNATPunchthroughPortRestricted = 5,
    kTesterLimitedNATPunchthroughSymmetric = 6,
    kTesterNATPunchthroughFullCone = 7,
    kTesterNATPunchthroughAddressRestrictedCone = 8,
};

// Finds out what kind of connectivity this machine has with the help of an outside
// connection tester, over a peer of its own: either the kind of address translation
// in between (the NAT test), or, on a machine with a public address, whether the
// tester can connect back to the running server. RunTest starts a test, Update (once
// a frame) moves it on and answers the status. An error is kept for 61 seconds from
// the start of the failed test; a test running longer than 60 seconds times out.
// Main thread only.
class ConnectionTester
{
public:
    static constexpr double kTimeoutSeconds = 60.0;
    static constexpr double kErrorRetrySeconds = 61.0;

    ConnectionTester(NetworkManager& manager, const SystemAddress& testerAddress);
    ~ConnectionTester();
    ConnectionTester(const ConnectionTester&) = delete;
    ConnectionTester& operator=(const ConnectionTester&) = delete;

    // Wall-clock seconds (the manager's wall clock unless set; tests step them by hand)
    // and whether this machine has a public address (HavePublicAddress unless a test
    // says otherwise).
    typedef double (*SecondsClock)(void* userData);
    void SetClock(SecondsClock clock, void* userData);
    typedef bool (*PublicAddressQuery)(void* userData);
    void SetPublicAddressQuery(PublicAddressQuery query, void* userData);

    // A new tester: status -1, no test, the peer shut down.
    void SetAddress(const SystemAddress& address);
    const SystemAddress& GetAddress() const { return m_Address; }

    int32_t RunTest(bool natTest);
    int32_t Update();
    // The tester accepted the connection: asks for the test the mode names.
    void OnConnected();
    // The tester connected back to the server (the public address test passed).
    void OnConnectedBack();

    int32_t GetStatus() const { return m_Status; }
    int32_t GetTestMode() const { return m_TestMode; }
    // A public address test waits for the tester to connect back.
    bool IsTestingPublicAddress() const { return m_TestMode == kPublicAddressTest; }
    RakPeerInterface& GetPeer() { return *m_Peer; }

private:
    enum TestMode : int32_t
    {
        kNoTest = 0,
        kNatTest = 1,
        kPublicAddressTest = 2,
    };
    double Now() const;
    void Finish(int32_t status);
    bool Connect();

    int32_t m_Status = kTesterUndetermined;
    int32_t m_TestMode = kNoTest;
    RakPeerInterface* m_Peer = nullptr;
    NatTypeDetectionClient m_NatTypeDetection;
    SystemAddress m_Address;
    double m_StartTime = 0.0;
    NetworkManager& m_Manager;
    SecondsClock m_Clock;
    void* m_ClockData = nullptr;
    PublicAddressQuery m_PublicAddressQuery;
    void* m_PublicAddressData = nullptr;
};
} // namespace networking
