#include "Modules/animation/legacy/Animation.h"
#include "Modules/animation/legacy/LegacyAnimationModule.h"
#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/NetworkView.h"
#include "Modules/networking/tests/LogLines.h"
#include "Modules/networking/tests/NetworkScriptRuntime.h"
#include "Modules/networking/tests/NetworkTestObjects.h"
#include "Modules/networking/tests/PeerKitHelpers.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"

#include <gtest/gtest.h>

#include <map>

using namespace networking;

namespace
{
// One peer: its manager and a view of one ID observing a transform of its own.
struct Peer
{
    networking::NetworkManager manager;
    Transform* transform = MakeAwakeObject<Transform>();
    NetworkView* view = nullptr;

    Peer()
    {
        manager.SetDebugLevel(0);
        view = MakeObservingView(manager, transform);
    }
    ~Peer()
    {
        DeleteObject(view);
        DeleteObject(transform);
    }
    Peer(const Peer&) = delete;
};

void Update(std::initializer_list<Peer*> peers, int rounds = 4)
{
    for (int i = 0; i < rounds; ++i)
        for (Peer* peer : peers)
            peer->manager.NetworkUpdate();
}

void Join(Peer& server, Peer& client)
{
    ASSERT_EQ(0, client.manager.Connect("127.0.0.1", server.manager.GetPeer().GetLocalPort(), 0, ""));
    Update({&server, &client});
    ASSERT_EQ(kPeerClient, client.manager.GetPeerType());
}

// A server and a client whose views share an ID the server allocated.
struct Session
{
    Peer server;
    Peer client;
    Session()
    {
        // The tests send the states themselves: no frame's state pass may add its own.
        server.manager.SetSendRate(0.0f);
        client.manager.SetSendRate(0.0f);
        EXPECT_EQ(0, server.manager.InitializeServer(4, 0, false));
        Join(server, client);
        const NetworkViewID id = server.manager.AllocateViewID();
        server.view->SetViewID(id);
        client.view->SetViewID(id);
    }
};
} // namespace

// The initial state reaches a player once, then only changes travel; a pass with no
// change sends nothing.
TEST(LegacyStateSynchronization, AnObservedTransformFollowsTheServersInitialThenDeltaStates)
{
    Session session;
    session.server.transform->SetLocalPositionRotationScale(Vector3f(1, 2, 3), Quaternionf(0, 0, 0, 1), Vector3f(2, 2, 2));
    session.server.manager.SendStateUpdates();
    Update({&session.server, &session.client});
    EXPECT_TRUE(session.client.view->HasReceivedInitialState());
    EXPECT_EQ(Vector3f(1, 2, 3), session.client.transform->GetLocalPosition());
    EXPECT_EQ(Vector3f(2, 2, 2), session.client.transform->GetLocalScale());
    const int32_t slot = session.server.manager.GetPlayers()[0].playerSlot;
    EXPECT_TRUE(session.server.view->IsInitialStateSent(slot));

    session.server.transform->SetLocalPosition(Vector3f(5, 2, 3));
    session.server.manager.SendStateUpdates();
    Update({&session.server, &session.client});
    EXPECT_EQ(Vector3f(5, 2, 3), session.client.transform->GetLocalPosition());
    EXPECT_EQ(Vector3f(2, 2, 2), session.client.transform->GetLocalScale());

    // Out of scope: nothing more reaches the player.
    session.server.view->SetScopeIndex(slot, false);
    session.server.transform->SetLocalPosition(Vector3f(9, 9, 9));
    session.server.manager.SendStateUpdates();
    Update({&session.server, &session.client});
    EXPECT_EQ(Vector3f(5, 2, 3), session.client.transform->GetLocalPosition());
}

// The frame's state pass waits for a player: a pass with nobody connected does not
// start the send interval, so the first player gets the states in the next frame.
TEST(LegacyStateSynchronization, TheStatePassWaitsForAPlayer)
{
    ManualClock clock;
    Peer server;
    Peer client;
    server.manager.SetClock(&ManualClock::Read, &clock);
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    server.view->SetViewID(server.manager.AllocateViewID());
    server.manager.NetworkUpdate();
    // Well inside one send interval (1/15 s) of that pass.
    clock.now += 10;
    Join(server, client);
    ASSERT_EQ(1u, server.manager.GetPlayers().size());
    EXPECT_TRUE(server.view->IsInitialStateSent(server.manager.GetPlayers()[0].playerSlot));
}

// A pass runs once the time passes 1/rate after the last one: a negative rate lets
// every frame pass, a rate of 0 none.
TEST(LegacyStateSynchronization, TheSendRateSpacesThePasses)
{
    struct Case
    {
        float rate;
        bool sentAtAll;
        bool sentAgainAtOnce;
    };
    const Case cases[] = {{15.0f, true, false}, {-1.0f, true, true}, {0.0f, false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        ManualClock clock;
        Peer server;
        Peer client;
        server.manager.SetClock(&ManualClock::Read, &clock);
        server.manager.SetSendRate(c.rate);
        client.manager.SetSendRate(0.0f);
        ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
        const NetworkViewID id = server.manager.AllocateViewID();
        server.view->SetViewID(id);
        client.view->SetViewID(id);
        server.transform->SetLocalPosition(Vector3f(1, 0, 0));
        Join(server, client);
        Update({&server, &client});
        const Vector3f first = c.sentAtAll ? Vector3f(1, 0, 0) : Vector3f(0, 0, 0);
        EXPECT_EQ(first, client.transform->GetLocalPosition());
        // The server's clock stands still.
        server.transform->SetLocalPosition(Vector3f(2, 0, 0));
        Update({&server, &client});
        EXPECT_EQ(c.sentAgainAtOnce ? Vector3f(2, 0, 0) : first, client.transform->GetLocalPosition());
    }
}

TEST(LegacyStateSynchronization, ADeltaBeforeAnyInitialStateIsIgnored)
{
    Session session;
    LogLines lines;
    BitStream stream;
    session.server.transform->SetLocalPosition(Vector3f(4, 0, 0));
    std::vector<uint8_t> state;
    ASSERT_TRUE(session.server.view->WriteState(stream, &state, nullptr, 0, kStateUpdateDelta));
    ASSERT_TRUE(session.server.manager.GetPeer().Send(&stream, kHighPriority, kReliableOrdered, 0,
                                                      session.server.manager.GetPlayers()[0].address, false));
    Update({&session.server, &session.client});
    EXPECT_TRUE(lines.Contains("but no initial state has ever been sent. Ignoring message."));
    EXPECT_EQ(Vector3f(0, 0, 0), session.client.transform->GetLocalPosition());
}

// A client that sends the state of a view it does not own moves nothing on the
// server; its own view's state is taken.
TEST(LegacyStateSynchronization, TheServerTakesStateUpdatesOnlyFromTheViewsOwner)
{
    Session session;
    LogLines lines;
    BitStream stream;
    session.client.transform->SetLocalPosition(Vector3f(7, 0, 0));
    std::vector<uint8_t> state;
    ASSERT_TRUE(session.client.view->WriteState(stream, &state, nullptr, 0, kStateUpdateInitial));
    ASSERT_TRUE(session.client.manager.GetPeer().Send(&stream, kHighPriority, kReliableOrdered, 0,
                                                      session.client.manager.GetServerAddress(), false));
    Update({&session.server, &session.client});
    EXPECT_EQ(Vector3f(0, 0, 0), session.server.transform->GetLocalPosition());
    EXPECT_TRUE(lines.Contains("who does not own it"));

    // The client's own view, sent by its sending pass, is taken.
    const NetworkViewID own = session.client.manager.AllocateViewID();
    session.client.view->SetViewID(own);
    session.server.view->SetViewID(own);
    session.client.manager.SendStateUpdates();
    Update({&session.server, &session.client});
    EXPECT_EQ(Vector3f(7, 0, 0), session.server.transform->GetLocalPosition());
}

namespace
{
// The physics module's part in synchronisation: bodies are bare components of the
// test, each with a state of its own.
struct FakeBody
{
    Vector3f position, velocity, angularVelocity;
    Quaternionf rotation;
};

class FakePhysics final : public PhysicsModuleInterface
{
public:
    std::map<Component*, FakeBody> bodies;
    ManagedObjectPtr ConvertCollisionToManaged(void*) override { return nullptr; }
    bool GetRigidbodyNetworkState(Component& body, Vector3f& position, Quaternionf& rotation, Vector3f& velocity,
                                  Vector3f& angularVelocity) override
    {
        const auto found = bodies.find(&body);
        if (found == bodies.end())
            return false;
        position = found->second.position;
        rotation = found->second.rotation;
        velocity = found->second.velocity;
        angularVelocity = found->second.angularVelocity;
        return true;
    }
    bool SetRigidbodyNetworkState(Component& body, const Vector3f& position, const Quaternionf& rotation,
                                  const Vector3f& velocity, const Vector3f& angularVelocity) override
    {
        bodies[&body] = FakeBody{position, velocity, angularVelocity, rotation};
        return true;
    }
};
} // namespace

// An observed rigid body travels as its position, rotation, velocity and angular
// velocity, applied through the physics module; then only its changes.
TEST(LegacyStateSynchronization, AnObservedRigidBodyFollowsTheServersState)
{
    FakePhysics physics;
    PhysicsModuleInterface* previous = GetPhysicsModule();
    SetPhysicsModule(&physics);
    {
        Session session;
        Component* serverBody = static_cast<Component*>(Object::Produce(&Component::s_TypeRecord, &Component::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        Component* clientBody = static_cast<Component*>(Object::Produce(&Component::s_TypeRecord, &Component::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        physics.bodies[serverBody] = FakeBody{Vector3f(1, 2, 3), Vector3f(0, -9, 0), Vector3f(0, 1, 0), Quaternionf(0, 0, 0, 1)};
        physics.bodies[clientBody] = FakeBody{};
        session.server.view->SetObserved(serverBody);
        session.client.view->SetObserved(clientBody);
        session.server.manager.SendStateUpdates();
        Update({&session.server, &session.client});
        EXPECT_EQ(Vector3f(1, 2, 3), physics.bodies[clientBody].position);
        EXPECT_EQ(Vector3f(0, -9, 0), physics.bodies[clientBody].velocity);
        EXPECT_EQ(Vector3f(0, 1, 0), physics.bodies[clientBody].angularVelocity);

        physics.bodies[serverBody].velocity = Vector3f(0, -10, 0);
        session.server.manager.SendStateUpdates();
        Update({&session.server, &session.client});
        EXPECT_EQ(Vector3f(0, -10, 0), physics.bodies[clientBody].velocity);
        EXPECT_EQ(Vector3f(1, 2, 3), physics.bodies[clientBody].position);
        // The Transform beside the body is not what travels.
        EXPECT_EQ(Vector3f(0, 0, 0), session.client.transform->GetLocalPosition());
        session.server.view->SetObserved(nullptr);
        session.client.view->SetObserved(nullptr);
        DeleteObject(serverBody);
        DeleteObject(clientBody);
    }
    SetPhysicsModule(previous);
}

namespace
{
// The legacy animation module's part: each Animation of the test has a table of
// states of its own.
class FakeAnimations final : public LegacyAnimationModuleInterface
{
public:
    std::map<Animation*, std::vector<LegacyAnimationStateRecord>> states;
    int32_t GetStateCount(Animation& animation) override { return int32_t(states[&animation].size()); }
    void GetStates(Animation& animation, LegacyAnimationStateRecord* records, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i)
            records[i] = states[&animation][size_t(i)];
    }
    void SetStates(Animation& animation, const LegacyAnimationStateRecord* records, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i)
            states[&animation][size_t(i)] = records[i];
    }
};

bool SameStates(const std::vector<LegacyAnimationStateRecord>& a, const std::vector<LegacyAnimationStateRecord>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].enabled != b[i].enabled || a[i].weight != b[i].weight || a[i].time != b[i].time)
            return false;
    return true;
}
} // namespace

// An observed legacy Animation travels as each state's enabled flag, weight and time;
// a time within 0.01 of the last one sent is no change.
TEST(LegacyStateSynchronization, AnObservedAnimationFollowsTheServersStates)
{
    FakeAnimations animations;
    LegacyAnimationModuleInterface* previous = GetLegacyAnimationModule();
    SetLegacyAnimationModule(&animations);
    {
        Session session;
        Animation* serverAnimation = MakeAwakeObject<Animation>();
        Animation* clientAnimation = MakeAwakeObject<Animation>();
        animations.states[serverAnimation] = {{true, 1.0f, 0.5f}, {false, 0.0f, 0.0f}};
        animations.states[clientAnimation] = {{false, 0.0f, 0.0f}, {false, 0.0f, 0.0f}};
        session.server.view->SetObserved(serverAnimation);
        session.client.view->SetObserved(clientAnimation);
        session.server.manager.SendStateUpdates();
        Update({&session.server, &session.client});
        EXPECT_TRUE(SameStates(animations.states[serverAnimation], animations.states[clientAnimation]));

        animations.states[serverAnimation][0].time = 0.505f;
        animations.states[serverAnimation][1] = {true, 0.25f, 2.0f};
        session.server.manager.SendStateUpdates();
        Update({&session.server, &session.client});
        EXPECT_EQ(0.5f, animations.states[clientAnimation][0].time);
        EXPECT_TRUE(animations.states[clientAnimation][1].enabled);
        EXPECT_EQ(2.0f, animations.states[clientAnimation][1].time);
        session.server.view->SetObserved(nullptr);
        session.client.view->SetObserved(nullptr);
        DeleteObject(serverAnimation);
        DeleteObject(clientAnimation);
    }
    SetLegacyAnimationModule(previous);
}

// An observed script is told the time the state carries, or -1 for a state sent
// without its time prefix.
TEST(LegacyStateSynchronization, AnObservedScriptIsToldTheStatesTimeOrMinusOne)
{
    ASSERT_TRUE(EnsureNetworkScriptRuntime());
    Session session;
    ProbeScript probe("StateTimeProbe");
    ASSERT_NE(nullptr, probe.behaviour->GetInstance());
    session.client.view->SetStateSynchronization(kStateSyncUnreliable);
    session.client.view->SetObserved(probe.behaviour);

    // The server's state with the time 4.242 s, then without the prefix.
    BitStream state;
    ASSERT_TRUE(session.server.view->WriteState(state, nullptr, nullptr, 0, kStateUpdateInitial));
    const std::vector<uint8_t>& bytes = state.GetBytes();
    ASSERT_EQ(kIdTimestamp, bytes[0]);
    BitStream timed;
    timed.WriteUInt8(kIdTimestamp);
    timed.WriteUInt64(4242);
    timed.WriteBytes(bytes.data() + 9, bytes.size() - 9);
    const SystemAddress client = session.server.manager.GetPlayers()[0].address;
    ASSERT_TRUE(session.server.manager.GetPeer().Send(&timed, kHighPriority, kReliableOrdered, 0, client, false));
    Update({&session.server, &session.client});
    EXPECT_EQ(4242, CallProbeInt("StateTimeProbe", "TakeTimestampMilliseconds"));
    ASSERT_TRUE(session.server.manager.GetPeer().Send(bytes.data() + 9, uint32_t(bytes.size() - 9), kHighPriority,
                                                      kReliableOrdered, 0, client, false));
    Update({&session.server, &session.client});
    EXPECT_EQ(-1000, CallProbeInt("StateTimeProbe", "TakeTimestampMilliseconds"));

    session.client.view->SetObserved(nullptr);
}

// What a client takes of a server's state: a message without the timestamp prefix
// too, but nothing for a view it owns itself, and nothing in a group it does not
// receive.
TEST(LegacyStateSynchronization, AClientRefusesStatesForItsOwnViewsAndDisabledGroups)
{
    Session session;
    LogLines lines;
    session.client.manager.SetDebugLevel(2);
    auto sendBare = [&](const Vector3f& position) {
        session.server.transform->SetLocalPosition(position);
        BitStream stream;
        std::vector<uint8_t> state;
        EXPECT_TRUE(session.server.view->WriteState(stream, &state, nullptr, 0, kStateUpdateInitial));
        // Without the 9 bytes of the timestamp prefix.
        const std::vector<uint8_t>& bytes = stream.GetBytes();
        EXPECT_EQ(kIdTimestamp, bytes[0]);
        EXPECT_TRUE(session.server.manager.GetPeer().Send(bytes.data() + 9, uint32_t(bytes.size() - 9), kHighPriority,
                                                          kReliableOrdered, 0, session.server.manager.GetPlayers()[0].address,
                                                          false));
        Update({&session.server, &session.client});
    };
    sendBare(Vector3f(1, 0, 0));
    EXPECT_EQ(Vector3f(1, 0, 0), session.client.transform->GetLocalPosition());

    session.client.manager.SetReceivingEnabled(0, 0, false);
    {
        ReportContexts contexts;
        sendBare(Vector3f(2, 0, 0));
        // The note points at the view that ignored the state.
        EXPECT_EQ(session.client.view->GetInstanceID(), contexts.ContextOf("because the channel 0 is disabled."));
    }
    EXPECT_EQ(Vector3f(1, 0, 0), session.client.transform->GetLocalPosition());
    EXPECT_TRUE(lines.Contains("and ignored it because the channel 0 is disabled."));
    session.client.manager.SetReceivingEnabled(0, 0, true);

    const NetworkViewID own = session.client.manager.AllocateViewID();
    session.client.view->SetViewID(own);
    session.server.view->SetViewID(own);
    sendBare(Vector3f(3, 0, 0));
    EXPECT_EQ(Vector3f(1, 0, 0), session.client.transform->GetLocalPosition());
    EXPECT_TRUE(lines.Contains("State update for an object this players owns has been received. Packet was ignored."));
}

// A state message cut short still applies what arrived: the values it no longer
// reaches stay as they were, for a Transform, a rigid body and an Animation alike.
TEST(LegacyStateSynchronization, ACutStateAppliesTheValuesThatArrived)
{
    // Sends the server view's unreliable (whole, not delta) state without its last
    // 'cut' bytes.
    auto sendCut = [](Session& session, size_t cut) {
        session.server.view->SetStateSynchronization(kStateSyncUnreliable);
        session.client.view->SetStateSynchronization(kStateSyncUnreliable);
        BitStream stream;
        EXPECT_TRUE(session.server.view->WriteState(stream, nullptr, nullptr, 0, kStateUpdateInitial));
        const std::vector<uint8_t>& bytes = stream.GetBytes();
        ASSERT_GT(bytes.size(), cut);
        EXPECT_TRUE(session.server.manager.GetPeer().Send(bytes.data(), uint32_t(bytes.size() - cut), kHighPriority,
                                                          kReliableOrdered, 0, session.server.manager.GetPlayers()[0].address,
                                                          false));
        Update({&session.server, &session.client});
    };
    {
        Session session;
        session.server.transform->SetLocalPosition(Vector3f(4, 5, 6));
        session.server.transform->SetLocalScale(Vector3f(2, 2, 2));
        session.client.transform->SetLocalScale(Vector3f(3, 3, 3));
        // Without the scale's three floats.
        sendCut(session, 12);
        EXPECT_EQ(Vector3f(4, 5, 6), session.client.transform->GetLocalPosition());
        EXPECT_EQ(Vector3f(3, 3, 3), session.client.transform->GetLocalScale());
    }
    {
        FakePhysics physics;
        PhysicsModuleInterface* previous = GetPhysicsModule();
        SetPhysicsModule(&physics);
        {
            Session session;
            Component* serverBody = static_cast<Component*>(Object::Produce(&Component::s_TypeRecord, &Component::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            Component* clientBody = static_cast<Component*>(Object::Produce(&Component::s_TypeRecord, &Component::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            physics.bodies[serverBody] = FakeBody{Vector3f(1, 2, 3), Vector3f(0, -9, 0), Vector3f(0, 1, 0), Quaternionf(0, 0, 0, 1)};
            physics.bodies[clientBody] = FakeBody{Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(5, 5, 5), Quaternionf(0, 0, 0, 1)};
            session.server.view->SetObserved(serverBody);
            session.client.view->SetObserved(clientBody);
            // Without the angular velocity.
            sendCut(session, 12);
            EXPECT_EQ(Vector3f(1, 2, 3), physics.bodies[clientBody].position);
            EXPECT_EQ(Vector3f(0, -9, 0), physics.bodies[clientBody].velocity);
            EXPECT_EQ(Vector3f(5, 5, 5), physics.bodies[clientBody].angularVelocity);
            session.server.view->SetObserved(nullptr);
            session.client.view->SetObserved(nullptr);
            DeleteObject(serverBody);
            DeleteObject(clientBody);
        }
        SetPhysicsModule(previous);
    }
    {
        FakeAnimations animations;
        LegacyAnimationModuleInterface* previous = GetLegacyAnimationModule();
        SetLegacyAnimationModule(&animations);
        {
            Session session;
            Animation* serverAnimation = MakeAwakeObject<Animation>();
            Animation* clientAnimation = MakeAwakeObject<Animation>();
            animations.states[serverAnimation] = {{true, 1.0f, 0.5f}, {true, 0.25f, 1.0f}};
            animations.states[clientAnimation] = {{false, 0.0f, 0.0f}, {true, 0.75f, 3.0f}};
            session.server.view->SetObserved(serverAnimation);
            session.client.view->SetObserved(clientAnimation);
            // Each state is a bit and two floats, 65 bits: cutting the last 8 bytes
            // leaves only the second state's flag (the same on both sides) readable.
            sendCut(session, 8);
            EXPECT_TRUE(SameStates({{true, 1.0f, 0.5f}, {true, 0.75f, 3.0f}}, animations.states[clientAnimation]));
            session.server.view->SetObserved(nullptr);
            session.client.view->SetObserved(nullptr);
            DeleteObject(serverAnimation);
            DeleteObject(clientAnimation);
        }
        SetLegacyAnimationModule(previous);
    }
}

// What a state pass says about its observed component: a kind that is not synchronised
// is an error on both sides; a script that packs nothing (no instance here) and a
// component that is gone are not reported as unsupported.
TEST(LegacyStateSynchronization, OnlyObservedKindsThatAreNotSynchronisedAreReportedAsUnsupported)
{
    networking::NetworkManager manager;
    manager.SetDebugLevel(0);
    NetworkView* view = MakeObservingView(manager, nullptr);
    NetworkView* unsupported = MakeObservingView(manager, nullptr);
    MonoBehaviour* script = MakeAwakeObject<MonoBehaviour>();
    Transform* gone = MakeAwakeObject<Transform>();
    struct Case
    {
        const char* what;
        Component* observed;
        bool deleteFirst;
        bool reportedUnsupported;
        bool reportedGone;
    };
    const Case cases[] = {
        {"a network view", unsupported, false, true, false},
        {"a script without an instance", script, false, false, false},
        {"a deleted transform", gone, true, false, true},
    };
    for (const Case& c : cases)
    {
        view->SetObserved(c.observed);
        if (c.deleteFirst)
            DeleteObject(c.observed);
        LogLines lines;
        BitStream written;
        std::vector<uint8_t> state;
        EXPECT_FALSE(view->WriteState(written, &state, nullptr, 0, kStateUpdateInitial)) << c.what;
        EXPECT_EQ(c.reportedUnsupported, lines.Contains("is not supported. Pack the state manually from a script.")) << c.what;
        BitStream body;
        view->ReceiveState(body, kStateUpdateInitial);
        EXPECT_EQ(c.reportedUnsupported,
                  lines.Contains("Received packet but the observed class is not supported as a synchronization type"))
            << c.what;
        EXPECT_EQ(c.reportedGone, lines.Contains("the observed object no longer exists")) << c.what;
    }
    DeleteObject(script);
    DeleteObject(unsupported);
    DeleteObject(view);
}
