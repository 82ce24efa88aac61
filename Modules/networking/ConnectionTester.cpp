/*
 * Finds out whether this machine can be reached from outside, by connecting a separate peer to a
 * tester host. RunTest picks the NAT test or the public address test and starts the connection;
 * Update then polls for packets, timeouts and the outcome, so a result arrives over several calls.
 * In a public address test the tester connects back to the manager's own peer, and the manager
 * passes that on. The manager creates the tester on first use and caches its latest status, which
 * it refreshes on each update.
 */
#include "Modules/networking/ConnectionTester.h"

#include "Modules/networking/DefaultEndpoint.h"
#include "Modules/networking/LegacyNetwork.h"
#include "Modules/networking/NetworkLog.h"
#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/ProxyMessages.h"
#include "Modules/networking/kit/BitStream.h"

#include <string>

namespace networking
{
namespace
{
constexpr int32_t kLogError = 1;
constexpr int32_t kLogPlain = 4;
// 12 tries at 500 ms intervals keep one connection attempt going for about 6 seconds.
constexpr uint32_t kConnectAttempts = 12;
constexpr uint32_t kConnectIntervalMs = 500;
// The longest time a shutdown may hold up the calling thread.
constexpr uint32_t kShutdownBlockMs = 200;

const char* const kDefaultTesterHost = "connectiontester.quarnengine.invalid";
const char* const kTesterUnresolved =
    "Cannot resolve connection tester address, you must be connected to the internet before using it or set the "
    "address to something accessible to you.";

// Gives HavePublicAddress the signature of the replaceable query; the user data is not needed.
bool MachineHasPublicAddress(void*)
{
    return HavePublicAddress();
}

// The tester reports the translation kinds in its own order; scripts see these.
int32_t StatusOfNatType(uint8_t type)
{
    // Indexed by the detector's type value, so the order of the entries matters: type 0 gives the
    // first status, type 4 the last.
    static const int32_t kStatus[kNatTypeCount] = {
        kTesterPublicIPIsConnectable,
        kTesterNATPunchthroughFullCone,
        kTesterNATPunchthroughAddressRestrictedCone,
        kTesterLimitedNATPunchthroughPortRestricted,
        kTesterLimitedNATPunchthroughSymmetric,
    };
    // There is no range check here; Update rejects types from kNatTypeCount up before it calls
    // this.
    return kStatus[type];
}
} // namespace

ConnectionTester::ConnectionTester(NetworkManager& manager, const SystemAddress& testerAddress)
    : m_Address(testerAddress), m_Manager(manager), m_Clock(nullptr), m_PublicAddressQuery(&MachineHasPublicAddress)
{
    // Works on the tester's own copy of the address. Where resolving fails the copy stays unset,
    // and Connect refuses it later.
    ResolveDefaultEndpoint(m_Address, kDefaultTesterHost, kTesterUnresolved);
    m_Peer = CreateRakPeer();
    m_NatTypeDetection.Attach(m_Peer);
}

ConnectionTester::~ConnectionTester()
{
    // The plugin has to leave the peer while the peer still exists.
    m_NatTypeDetection.Detach();
    DestroyRakPeer(m_Peer);
}

void ConnectionTester::SetClock(SecondsClock clock, void* userData)
{
    m_Clock = clock;
    m_ClockData = userData;
}

// Seconds from the injected clock if there is one, otherwise from the manager. Only differences
// are used, so the origin does not matter.
double ConnectionTester::Now() const
{
    return m_Clock != nullptr ? m_Clock(m_ClockData) : m_Manager.GetWallSeconds();
}

void ConnectionTester::SetPublicAddressQuery(PublicAddressQuery query, void* userData)
{
    // A null query restores the built-in one, so RunTest can call the pointer without checking it.
    m_PublicAddressQuery = query != nullptr ? query : &MachineHasPublicAddress;
    m_PublicAddressData = userData;
}

void ConnectionTester::SetAddress(const SystemAddress& address)
{
    m_Address = address;
    // This also clears a stored error, so a test against the new address need not wait out the
    // retry delay.
    m_Status = kTesterUndetermined;
    m_TestMode = kNoTest;
    // Ends the connection to the former address; otherwise a test under way could still deliver
    // its result.
    m_Peer->Shutdown(kShutdownBlockMs, 0, kLowPriority);
}

int32_t ConnectionTester::RunTest(bool natTest)
{
    if (m_Status == kTesterError)
    {
        // An error stands until a while after the failed test began.
        if (Now() - m_StartTime < kErrorRetrySeconds)
            return kTesterError;
        // The delay is over: the error is cleared and this same call goes on to start a new test.
        m_Status = kTesterUndetermined;
        m_StartTime = Now();
    }
    // One test at a time: a call during a test leaves it running and reports that there is no
    // result yet.
    if (m_TestMode != kNoTest)
        return kTesterUndetermined;

    // The peer can still be active after a timeout, which does not shut it down, and must not be
    // started twice.
    if (!m_Peer->IsActive() && !m_Peer->Startup(2, 1, 0, -99999))
    {
        LogDirect(kLogError, "Failed to initialize network connection before NAT test.");
        return kTesterError;
    }
    // The timeout and the retry delay after an error both count from here.
    m_StartTime = Now();
    // Without a public address the NAT test is the only choice; with one, it runs when the caller
    // asks for it.
    if (!m_PublicAddressQuery(m_PublicAddressData) || natTest)
    {
        if (!m_Peer->IsConnected(m_Address, false, false))
        {
            m_Manager.LogInfo("Connecting to connection tester at %s", AddressText(m_Address, true).c_str());
            if (!Connect())
            {
                LogDirect(kLogError, "Failed to connect to connection tester during NAT test.");
                return kTesterError;
            }
            m_TestMode = kNatTest;
        }
        else
        {
            // Still connected after a test that timed out: no acceptance will come
            // again, so the request goes out at once.
            m_TestMode = kNatTest;
            // The mode is set first because OnConnected chooses what to send by it.
            OnConnected();
        }
    }
    else
    {
        m_Manager.LogInfo("Starting public address connection test.");
        // The tester has to connect back to a running server, so without one the answer is known
        // at once and no connection is made.
        if (m_Manager.GetPeerType() != kPeerServer)
        {
            m_Status = kTesterPublicIPNoServerStarted;
            m_TestMode = kNoTest;
            m_Peer->Shutdown(kShutdownBlockMs, 0, kLowPriority);
            return kTesterPublicIPNoServerStarted;
        }
        if (!Connect())
        {
            LogDirect(kLogError, "Failed to connect the connection tester.");
            return kTesterError;
        }
        // Set only once the attempt has begun; after a failed Connect no test counts as running.
        m_TestMode = kPublicAddressTest;
    }
    // Drops the result of an earlier test, which Update would otherwise keep returning.
    m_Status = kTesterUndetermined;
    return kTesterUndetermined;
}

bool ConnectionTester::Connect()
{
    // An address that never resolved names nobody.
    if (IsEndpointUnset(m_Address))
        return false;
    const std::string host = AddressText(m_Address, false);
    // True means only that the attempt has begun. Acceptance or failure arrives later as a packet
    // in Update.
    return m_Peer->Connect(host.c_str(), m_Address.port, nullptr, 0, 0, kConnectAttempts, kConnectIntervalMs, 0);
}

// The second step of a test, reached from Update when the connection is accepted, or straight from
// RunTest when it already stands.
void ConnectionTester::OnConnected()
{
    if (m_TestMode == kNatTest)
    {
        m_Manager.LogInfo("Starting NAT connection test.");
        m_NatTypeDetection.DetectNATType(m_Address);
    }
    else if (m_TestMode == kPublicAddressTest)
    {
        RakPeerInterface& managerPeer = m_Manager.GetPeer();
        // The port reported is that of the manager's peer, where players connect, not the tester's
        // own. It is 0 if that peer is not active.
        const uint32_t port = managerPeer.IsActive() ? managerPeer.GetLocalPort() : 0;
        BitStream request;
        WriteConnectionTesterRequest(request, port);
        // The request travels over the tester's connection, although the port in it belongs to the
        // other peer.
        m_Peer->Send(&request, kHighPriority, kReliable, 0, m_Address, false);
        m_Manager.LogInfo("Connection Tester requesting test on external IP and port %d", int32_t(port));
    }
}

// Called by the manager, since the proof of success reaches the manager's peer and not this one.
void ConnectionTester::OnConnectedBack()
{
    Finish(kTesterPublicIPIsConnectable);
}

// The single way a received outcome ends a test. Shutting the peer down also stops the receive
// loop in Update, and the stored status stands until another test starts.
void ConnectionTester::Finish(int32_t status)
{
    m_Status = status;
    m_TestMode = kNoTest;
    m_Peer->Shutdown(kShutdownBlockMs, 0, kLowPriority);
}

int32_t ConnectionTester::Update()
{
    // Checked before packets are read, so a result that arrives after the limit is not used in
    // this call.
    if (m_TestMode != kNoTest && Now() - m_StartTime > kTimeoutSeconds)
    {
        // The status stays as it is (-1), so the next request starts a new test.
        LogDirect(kLogPlain, "Timeout during connection test");
        m_TestMode = kNoTest;
        return kTesterError;
    }
    // With no test running, the last status is simply repeated.
    if (!m_Peer->IsActive() || m_TestMode == kNoTest)
        return m_Status;

    // A finished test shuts the peer down, which drops whatever else waits.
    while (m_Peer->IsActive())
    {
        Packet* packet = m_Peer->Receive();
        if (packet == nullptr)
            break;
        // An empty packet reads as identifier 0 and falls through to the default case.
        const uint8_t identifier = packet->length > 0 ? packet->data[0] : 0;
        // Copied before the packet is handed back below.
        const std::string sender = AddressText(packet->systemAddress, true);
        int32_t outcome = kTesterUndetermined;
        // Outcomes end the test by default; the cases that only move it forward, or are not
        // recognised, clear this.
        bool finished = true;
        switch (identifier)
        {
            case kIdConnectionAttemptFailed:
                m_Manager.LogInfo("Failed to connect to connection tester at %s", sender.c_str());
                outcome = kTesterError;
                break;
            case kIdAlreadyConnected:
                m_Manager.LogInfo("Already connected to connection tester, attempting to trigger new test.");
                [[fallthrough]];
            case kIdConnectionRequestAccepted:
                // Being connected is not a result yet: this sends the request or starts the
                // detection, and the loop waits for the answer.
                OnConnected();
                finished = false;
                break;
            case kIdNoFreeIncomingConnections:
                m_Manager.LogError("The connection tester is not accepting new connections, test finished.");
                outcome = kTesterError;
                break;
            case kIdDisconnectionNotification:
                m_Manager.LogInfo("Disconnected from connection tester.");
                outcome = kTesterError;
                break;
            case kIdConnectionLost:
                m_Manager.LogError("Lost connection to connection tester.");
                outcome = kTesterError;
                break;
            case 22:
                m_Manager.LogInfo("The connection tester has banned this connection.");
                outcome = kTesterError;
                break;
            case kIdNatTypeDetectionResult:
                // Byte 1 holds the type. The length is checked first, so a packet of one byte
                // counts as invalid instead of being read past its end.
                if (packet->length < 2 || packet->data[1] >= kNatTypeCount)
                {
                    m_Manager.LogError("Connection Tester returned invalid NAT type.");
                    outcome = kTesterError;
                }
                else
                    outcome = StatusOfNatType(packet->data[1]);
                break;
            case kConnectionTesterUnreachable:
                outcome = kTesterPublicIPPortBlocked;
                break;
            default:
                m_Manager.LogInfo("Received invalid message type %d from connection tester at %s", int32_t(identifier),
                                  sender.c_str());
                finished = false;
                break;
        }
        // The packet goes back to the peer before Finish shuts that peer down.
        m_Peer->DeallocatePacket(packet);
        if (finished)
            Finish(outcome);
    }
    return m_Status;
}

// The manager's side of the tester: its address, the test requests and their cache.

ConnectionTester& NetworkManager::GetConnectionTester()
{
    // The tester resolves the default host into its own copy only: the manager's stays
    // unset, which no one can tell apart while that host never resolves.
    if (m_ConnectionTester == nullptr)
        m_ConnectionTester.reset(new ConnectionTester(*this, m_ConnectionTesterAddress));
    return *m_ConnectionTester;
}

void NetworkManager::SetConnectionTesterAddress(const SystemAddress& address)
{
    // Stored first, because the next line may create the tester from this very field.
    m_ConnectionTesterAddress = address;
    GetConnectionTester().SetAddress(address);
    // A result for the former address says nothing about the new one, so the next TestConnection
    // runs again.
    m_ConnectionTesterResult = kTesterUndetermined;
}

int32_t NetworkManager::TestConnection(bool natTest, bool forceTest)
{
    // A known result, errors included, is returned without a new test unless one is forced. While
    // undetermined, each call goes on to RunTest, which leaves a running test alone.
    if (m_ConnectionTesterResult != kTesterUndetermined && !forceTest)
        return m_ConnectionTesterResult;
    m_ConnectionTesterResult = GetConnectionTester().RunTest(natTest);
    return m_ConnectionTesterResult;
}

void NetworkManager::ConnectionTesterUpdate()
{
    // Does not create a tester. Once there is one, the cache follows its status, including the
    // error that a timeout returns once.
    if (m_ConnectionTester != nullptr)
        m_ConnectionTesterResult = m_ConnectionTester->Update();
}

bool NetworkManager::ConnectionTesterConnectedBack(const SystemAddress& sender)
{
    // False tells the caller that the connection is not the tester's; true means it has been dealt
    // with here.
    if (m_ConnectionTester == nullptr || sender != m_ConnectionTesterAddress)
        return false;
    // Only a public address test waits for it; otherwise the tester's connection is
    // still no player.
    if (m_ConnectionTester->IsTestingPublicAddress())
    {
        // The cache is set together with the tester, so TestConnection can report success before
        // the next update.
        m_ConnectionTesterResult = kTesterPublicIPIsConnectable;
        m_ConnectionTester->OnConnectedBack();
    }
    return true;
}

void NetworkManager::ResetConnectionTester()
{
    // Destroys the tester with its peer, which also abandons a running test. The next use builds a
    // new one from the address set below.
    m_ConnectionTester.reset();
    m_ConnectionTesterResult = kTesterUndetermined;
    m_ConnectionTesterAddress = SystemAddress{0, kDefaultConnectionTesterPort};
}

// Puts the facilitator, proxy and tester settings back to their defaults: addresses unset except
// for the port, and NAT and proxy use off.
void NetworkManager::ResetEndpoints()
{
    SetUseNat(false);
    m_FacilitatorAddress = SystemAddress{0, kDefaultFacilitatorPort};
    m_UseProxy = false;
    m_ProxyAddress = SystemAddress{0, kDefaultProxyPort};
    m_ProxyPassword.clear();
    ResetConnectionTester();
}
} // namespace networking
