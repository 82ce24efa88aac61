#include "Modules/networking/ConnectionTester.h"

#include "Modules/networking/LegacyNetwork.h"
#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/ProxyMessages.h"
#include "Modules/networking/kit/BitStream.h"
#include "Runtime/Mono/internal/LogModes.h"
#include "Runtime/threads/Log.h"

namespace networking
{
namespace
{
constexpr double kTestTimeoutSeconds = 60.0;
constexpr double kErrorKeptSeconds = 61.0;
constexpr int32_t kDefaultThreadPriority = -99999;
// The peer's answer to a connection it refuses for good.
constexpr uint8_t kIdConnectionBannedByPeer = 22;

void LogTesterError(const char* message)
{
    LogMessage(message, 0, "", 0, kLogError);
}
} // namespace

int32_t ConnectionTestResultOfNatType(uint8_t natType)
{
    static const int32_t kResults[] = {kConnectionTestPublicReachable, kConnectionTestFullCone, kConnectionTestAddressRestricted,
                                       kConnectionTestPortRestricted, kConnectionTestSymmetric};
    return natType < sizeof(kResults) / sizeof(kResults[0]) ? kResults[natType] : kConnectionTestError;
}

ConnectionTester::ConnectionTester(NetworkManager& manager, const SystemAddress& tester)
    : m_Manager(manager), m_Peer(CreateRakPeer()), m_Address(tester), m_HasPublicAddress(&HavePublicAddress)
{
}

ConnectionTester::~ConnectionTester()
{
    DestroyRakPeer(m_Peer);
}

void ConnectionTester::SetAddress(const SystemAddress& tester)
{
    m_Address = tester;
    m_Status = kConnectionTestUndetermined;
    m_Mode = 0;
    m_Peer->Shutdown(200, 0, kLowPriority);
}

int32_t ConnectionTester::RunTest(bool natTest)
{
    if (m_Status == kConnectionTestError)
    {
        if (m_Manager.GetWallSeconds() - m_StartTime < kErrorKeptSeconds)
            return kConnectionTestError;
        m_Status = kConnectionTestUndetermined;
    }
    if (m_Mode != 0)
        return kConnectionTestUndetermined;
    if (!m_Peer->IsActive() && !m_Peer->Startup(2, 1, 0, kDefaultThreadPriority))
    {
        LogTesterError("Failed to initialize network connection before NAT test.");
        return kConnectionTestError;
    }
    m_StartTime = m_Manager.GetWallSeconds();
    // An address that never resolved reaches nobody.
    const bool known = m_Address != kUnassignedSystemAddress;
    const std::string host = AddressText(m_Address, false);
    if (!m_HasPublicAddress() || natTest)
    {
        if (!m_Peer->IsConnected(m_Address, false, false))
        {
            m_Manager.LogInfo("Connecting to connection tester at %s", AddressText(m_Address, true).c_str());
            if (!known || !m_Peer->Connect(host.c_str(), m_Address.port, nullptr, 0, 0, 12, 500, 0))
            {
                LogTesterError("Failed to connect to connection tester during NAT test.");
                return kConnectionTestError;
            }
        }
        m_Mode = 1;
    }
    else
    {
        m_Manager.LogInfo("Starting public address connection test.");
        if (m_Manager.GetPeerType() != kPeerServer)
        {
            m_Status = kConnectionTestPublicNoServer;
            m_Mode = 0;
            m_Peer->Shutdown(200, 0, kLowPriority);
            return m_Status;
        }
        if (!known || !m_Peer->Connect(host.c_str(), m_Address.port, nullptr, 0, 0, 12, 500, 0))
        {
            LogTesterError("Failed to connect the connection tester.");
            return kConnectionTestError;
        }
        m_Mode = 2;
    }
    m_Status = kConnectionTestUndetermined;
    return kConnectionTestUndetermined;
}

void ConnectionTester::OnConnected()
{
    if (m_Mode == 1)
    {
        m_Manager.LogInfo("Starting NAT connection test.");
        const uint8_t request = kNatTypeDetectionRequest;
        m_Peer->Send(&request, 1, kHighPriority, kReliable, 0, m_Address, false);
    }
    else if (m_Mode == 2)
    {
        const uint32_t port = m_Manager.GetPeer().IsActive() ? m_Manager.GetPeer().GetLocalPort() : 0;
        BitStream stream;
        WriteConnectionTesterRequest(stream, port);
        m_Peer->Send(&stream, kHighPriority, kReliable, 0, m_Address, false);
        m_Manager.LogInfo("Connection Tester requesting test on external IP and port %d", int(port));
    }
}

void ConnectionTester::Finish(int32_t status)
{
    m_Status = status;
    m_Mode = 0;
    m_Peer->Shutdown(200, 0, kLowPriority);
}

void ConnectionTester::ReachedBack()
{
    Finish(kConnectionTestPublicReachable);
}

int32_t ConnectionTester::Update()
{
    if (m_Mode != 0 && m_Manager.GetWallSeconds() - m_StartTime > kTestTimeoutSeconds)
    {
        LogMessage("Timeout during connection test", 0, "", 0, kLogPlain);
        m_Mode = 0;
        return kConnectionTestError;
    }
    if (!m_Peer->IsActive() || m_Mode == 0)
        return m_Status;
    while (m_Mode != 0)
    {
        Packet* packet = m_Peer->Receive();
        if (packet == nullptr)
            break;
        const uint8_t identifier = packet->length > 0 ? packet->data[0] : 0;
        const std::string from = AddressText(packet->systemAddress, true);
        switch (identifier)
        {
            case kIdConnectionAttemptFailed:
                m_Manager.LogInfo("Failed to connect to connection tester at %s", from.c_str());
                Finish(kConnectionTestError);
                break;
            case kIdAlreadyConnected:
                m_Manager.LogInfo("Already connected to connection tester, attempting to trigger new test.");
                OnConnected();
                break;
            case kIdConnectionRequestAccepted: OnConnected(); break;
            case kIdNoFreeIncomingConnections:
                m_Manager.LogError("The connection tester is not accepting new connections, test finished.");
                Finish(kConnectionTestError);
                break;
            case kIdDisconnectionNotification:
                m_Manager.LogInfo("Disconnected from connection tester.");
                Finish(kConnectionTestError);
                break;
            case kIdConnectionLost:
                m_Manager.LogError("Lost connection to connection tester.");
                Finish(kConnectionTestError);
                break;
            case kIdConnectionBannedByPeer:
                m_Manager.LogInfo("The connection tester has banned this connection.");
                Finish(kConnectionTestError);
                break;
            case kNatTypeDetectionResult:
                if (packet->length < 2 || packet->data[1] > 4)
                {
                    m_Manager.LogError("Connection Tester returned invalid NAT type.");
                    Finish(kConnectionTestError);
                }
                else
                    Finish(ConnectionTestResultOfNatType(packet->data[1]));
                break;
            case kConnectionTesterUnreachable: Finish(kConnectionTestPublicPortBlocked); break;
            default:
                m_Manager.LogInfo("Received invalid message type %d from connection tester at %s", int(identifier),
                                  from.c_str());
                break;
        }
        // The packet belongs to the peer until released; a finished test shut the peer
        // down, which dropped what it still queued but not this packet.
        m_Peer->DeallocatePacket(packet);
    }
    return m_Status;
}
} // namespace networking
