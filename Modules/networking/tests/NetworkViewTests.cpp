#include "Modules/networking/NetworkView.h"

#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/tests/LogLines.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
struct ViewHolder
{
    networking::NetworkView* view = static_cast<networking::NetworkView*>(Object::Produce(
        &networking::NetworkView::s_TypeRecord, &networking::NetworkView::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    explicit ViewHolder(networking::NetworkManager& manager) { view->SetManager(&manager); }
    ViewHolder(const ViewHolder&) = delete;
    ~ViewHolder() { DeleteObject(view); }
    networking::NetworkView* operator->() { return view; }
};
} // namespace

TEST(NetworkView, GroupsOutsideZeroToThirtyOneAreRefusedAndTheGroupStays)
{
    networking::NetworkManager manager;
    ViewHolder view(manager);
    view->SetGroup(7);
    struct Case
    {
        int32_t group;
        int32_t expected;
        bool refused;
    };
    const Case cases[] = {{32, 7, true}, {-1, 7, true}, {31, 31, false}, {0, 0, false}};
    for (const Case& c : cases)
    {
        LogLines lines;
        view->SetGroup(c.group);
        EXPECT_EQ(c.expected, view->GetGroup()) << c.group;
        EXPECT_EQ(c.refused, lines.Contains("Groups must be between 0 and 31.")) << c.group;
    }
}

// Scope bits: a far slot grows the array with the new bits out of scope; a player
// the manager does not know is refused; joining players start in scope.
TEST(NetworkView, ScopeGrowsForFarSlotsAndJoiningPlayersStartInScope)
{
    networking::NetworkManager manager;
    manager.SetDebugLevel(1);
    ViewHolder view(manager);
    view->Awake(0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(i, manager.AllocatePlayerSlot());
    ASSERT_EQ(8u, view->GetScope().GetCount());
    EXPECT_TRUE(view->IsInScope(7));
    {
        LogLines lines;
        view->SetScopeIndex(40, false);
        EXPECT_TRUE(lines.Contains("New scope index 40 is now out of scope for AllocatedID: 0"));
    }
    EXPECT_EQ(41u, view->GetScope().GetCount());
    for (int slot = 8; slot <= 40; ++slot)
        EXPECT_FALSE(view->IsInScope(slot)) << slot;
    EXPECT_TRUE(view->IsInScope(0));
    {
        LogLines lines;
        EXPECT_FALSE(view->SetScope(12, true));
        EXPECT_TRUE(lines.Contains("Player index 12 not found when setting scope in network view AllocatedID: 0"));
    }
    // Initial state: clearing outside the array does nothing, setting grows it.
    EXPECT_FALSE(view->IsInitialStateSent(3));
    view->SetInitialStateSent(50, false);
    EXPECT_FALSE(view->IsInitialStateSent(50));
    view->SetInitialStateSent(50, true);
    EXPECT_TRUE(view->IsInitialStateSent(50));
    EXPECT_FALSE(view->IsInitialStateSent(49));
    view->ClearInitialState();
    EXPECT_FALSE(view->IsInitialStateSent(50));
}

namespace
{
std::vector<std::pair<std::string, int32_t>> g_ErrorContexts;

void KeepErrorContext(const EngineString& message, int32_t, const char*, int32_t, int32_t, int32_t instanceID, int32_t,
                      void*)
{
    g_ErrorContexts.emplace_back(message.c_str(), instanceID);
}

// The instance ID the first report holding 'text' came with, -1 when none did.
int32_t ContextOf(const std::string& text)
{
    for (const auto& [message, instanceID] : g_ErrorContexts)
        if (message.find(text) != std::string::npos)
            return instanceID;
    return -1;
}
} // namespace

// A view's own errors point at the view.
TEST(NetworkView, ItsErrorsComeWithTheView)
{
    networking::NetworkManager manager;
    manager.SetDebugLevel(0);
    ViewHolder view(manager);
    ViewHolder observed(manager);
    view->SetObserved(observed.view);
    g_ErrorContexts.clear();
    SetLogMessageHandler(&KeepErrorContext);
    EXPECT_FALSE(view->SetScope(12, true));
    networking::BitStream stream;
    std::vector<uint8_t> state;
    EXPECT_FALSE(view->WriteState(stream, &state, nullptr, 0, networking::kStateUpdateInitial));
    view->ReceiveState(stream, networking::kStateUpdateDelta);
    RemoveLogMessageHandler(&KeepErrorContext);
    for (const char* text : {"Player index 12 not found when setting scope", "is not supported. Pack the state manually",
                             "but no initial state has ever been sent"})
        EXPECT_EQ(view->GetInstanceID(), ContextOf(text)) << text;
}

TEST(NetworkView, SettingTheViewIDTakesInThePlayersWhoJoinedSince)
{
    networking::NetworkManager manager;
    ViewHolder view(manager);
    view->SetViewID(networking::NetworkViewID{0, 5, 0});
    EXPECT_EQ(0u, view->GetScope().GetCount());
    manager.AllocatePlayerSlot();
    manager.AllocatePlayerSlot();
    view->SetViewID(networking::NetworkViewID{0, 6, 0});
    EXPECT_EQ(2u, view->GetScope().GetCount());
    EXPECT_TRUE(view->IsInScope(0));
    EXPECT_TRUE(view->IsInScope(1));
    EXPECT_EQ(6u, view->GetViewID().id);
}

// The manager's lists: a view is among all views from Awake, among the synchronised
// or the other views by its mode when added; a changed mode counts from the next add.
TEST(NetworkView, TheModeChoosesTheListWhenTheViewIsNextAdded)
{
    networking::NetworkManager manager;
    {
        ViewHolder view(manager);
        view->Awake(0);
        ASSERT_EQ(1u, manager.GetAllViews().size());
        view->SetStateSynchronization(networking::kStateSyncOff);
        view->AddToManager();
        EXPECT_EQ(1u, manager.GetUnsynchronisedViews().size());
        view->SetStateSynchronization(networking::kStateSyncReliableDeltaCompressed);
        EXPECT_TRUE(manager.GetSynchronisedViews().empty());
        view->RemoveFromManager();
        view->AddToManager();
        EXPECT_EQ(1u, manager.GetSynchronisedViews().size());
        EXPECT_TRUE(manager.GetUnsynchronisedViews().empty());
    }
    EXPECT_TRUE(manager.GetAllViews().empty());
    EXPECT_TRUE(manager.GetSynchronisedViews().empty());
}

// The stored form: mode, observed reference, then the ID's number and kind without
// its level prefix; a scene view loaded from a file takes the current level prefix.
TEST(NetworkView, TheStoredFormKeepsModeObservedAndIDButNotTheLevelPrefix)
{
    networking::NetworkManager manager;
    ViewHolder view(manager);
    view->SetStateSynchronization(networking::kStateSyncUnreliable);
    view->SetViewID(networking::NetworkViewID{9, 12, 1});
    const std::vector<uint8_t> stream = WriteDirect(*view.view);
    ASSERT_GE(stream.size(), 20u);
    uint32_t tail[2];
    std::memcpy(tail, stream.data() + stream.size() - 8, 8);
    EXPECT_EQ(12u, tail[0]);
    EXPECT_EQ(1u, tail[1]);

    manager.SetLevelPrefix(4);
    ViewHolder loaded(manager);
    EXPECT_EQ(stream.size(), ReadDirect(*loaded.view, stream));
    EXPECT_EQ(networking::kStateSyncUnreliable, loaded->GetStateSynchronization());
    EXPECT_EQ(0, loaded->GetViewID().levelPrefix);
    loaded->Awake(1);
    EXPECT_EQ((networking::NetworkViewID{4, 12, 1}), loaded->GetViewID());

    ViewHolder made(manager);
    made->SetViewID(networking::NetworkViewID{0, 13, 1});
    made->Awake(0);
    EXPECT_EQ(0, made->GetViewID().levelPrefix);
}

// A view that outlives its manager leaves it alone when it goes.
TEST(NetworkView, AViewOutlivingItsManagerIsDestroyedSafely)
{
    networking::NetworkManager* manager = new networking::NetworkManager();
    networking::NetworkView* view = static_cast<networking::NetworkView*>(Object::Produce(
        &networking::NetworkView::s_TypeRecord, &networking::NetworkView::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    view->SetManager(manager);
    view->Awake(0);
    view->AddToManager();
    delete manager;
    DeleteObject(view);
}

// Scene IDs: the next is one above the largest scene number of any view; a proposal
// stays only when it is a scene ID of a non-zero number no other enabled view holds.
// A lookup finds only enabled views.
TEST(NetworkView, SceneIDsAreRepairedAndLookupsFindEnabledViews)
{
    using networking::NetworkViewID;
    networking::NetworkManager manager;
    ViewHolder scene(manager), allocated(manager), candidate(manager);
    scene->SetViewID(NetworkViewID{2, 7, 1});
    allocated->SetViewID(NetworkViewID{0, 40, 0});
    for (ViewHolder* view : {&scene, &allocated, &candidate})
    {
        (*view)->Awake(0);
        (*view)->AddToManager();
    }
    EXPECT_EQ((NetworkViewID{0, 8, 1}), manager.NextSceneViewID());

    struct Case
    {
        NetworkViewID proposed;
        NetworkViewID expected;
    } cases[] = {
        {{0, 3, 1}, {0, 3, 1}},
        {{2, 7, 1}, {0, 8, 1}},
        {{0, 0, 1}, {0, 8, 1}},
        {{0, 5, 0}, {0, 8, 1}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(networking::ViewIDText(test.proposed).c_str());
        LogLines lines;
        EXPECT_EQ(test.expected, manager.ValidateSceneViewID(*candidate.view, test.proposed));
        EXPECT_EQ(!(test.expected == test.proposed), lines.Contains("Fixing invalid scene view ID"));
    }
    // A view's own ID is no clash with itself.
    EXPECT_EQ((NetworkViewID{2, 7, 1}), manager.ValidateSceneViewID(*scene.view, NetworkViewID{2, 7, 1}));

    EXPECT_EQ(allocated.view, manager.FindView(NetworkViewID{0, 40, 0}));
    allocated->RemoveFromManager();
    LogLines lines;
    EXPECT_EQ(nullptr, manager.FindView(NetworkViewID{0, 40, 0}));
    EXPECT_TRUE(lines.Contains("View ID AllocatedID: 40 not found during lookup. Strange behaviour may occur"));
}
