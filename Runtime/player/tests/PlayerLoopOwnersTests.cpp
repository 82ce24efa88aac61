#include "Modules/ModuleRegistration.h"
#include "Modules/director/Playable.h"
#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/player/PlayerInitialization.h"
#include "Runtime/player/loop/PlayerFrame.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "platform/linux/window/ScreenManagerLinux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// Who wrote each entry of the player-loop table while the engine started as the player
// starts it: every engine module's initialisation is run on its own, between two looks
// at the table, so that each change is put down to the module that made it.
struct EntryWrite
{
    std::string owner;
    PlayerLoopFunction function;
};

std::vector<EntryWrite> s_Writes[kPlayerLoopEntryCount];
PlayerLoopFunction s_Seen[kPlayerLoopEntryCount] = {};
std::vector<CallbackArray<>> s_ModuleInitializations;

void NoteChanges(const std::string& owner)
{
    for (int32_t entry = 0; entry < kPlayerLoopEntryCount; ++entry)
    {
        if (PlayerLoopTable[entry] == s_Seen[entry])
            continue;
        s_Writes[entry].push_back({owner, PlayerLoopTable[entry]});
        s_Seen[entry] = PlayerLoopTable[entry];
    }
}

void RunOneModuleInitialization(void* userData)
{
    const size_t index = reinterpret_cast<size_t>(userData);
    s_ModuleInitializations[index].Invoke();
    NoteChanges(GetEngineModuleTable()[index].name);
}

// The test binary registered every module before the test (as the player does, in the
// module order). Each module's one initialise callback is found by registering that
// module again into an empty list; the engine's initialise list then holds, at each
// module's place, a stand-in that runs that module's initialisation between two looks at
// the table. The other lists are kept as the first registration left them.
void SeparateTheModuleInitializations()
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    const EngineModuleCallbacks registered = callbacks;
    const std::span<const EngineModuleEntry> modules = GetEngineModuleTable();
    s_ModuleInitializations.resize(modules.size());
    CallbackArray<> standIns;
    for (size_t index = 0; index < modules.size(); ++index)
    {
        callbacks.registerBindings = CallbackArray<>();
        callbacks.initialize = CallbackArray<>();
        callbacks.cleanup = CallbackArray<>();
        modules[index].registerModule();
        s_ModuleInitializations[index] = callbacks.initialize;
        standIns.Register(RunOneModuleInitialization, reinterpret_cast<void*>(index));
    }
    callbacks.registerBindings = registered.registerBindings;
    callbacks.cleanup = registered.cleanup;
    callbacks.initialize = standIns;
}

// The entries one installer writes into an empty table; the table is left as it was.
std::vector<PlayerLoopFunction> EntriesOf(void (*install)())
{
    PlayerLoopFunction saved[kPlayerLoopEntryCount];
    std::copy(PlayerLoopTable, PlayerLoopTable + kPlayerLoopEntryCount, saved);
    ClearPlayerLoopTable();
    install();
    std::vector<PlayerLoopFunction> written(PlayerLoopTable, PlayerLoopTable + kPlayerLoopEntryCount);
    std::copy(saved, saved + kPlayerLoopEntryCount, PlayerLoopTable);
    return written;
}

// The owner the loop table names for every entry. A module's name is its name in the
// engine's module table; "player" the player's own stages; "director" the playable
// manager's; "start-up" what the run-time initialisers and the modules' registration
// functions write (physics, wind zones, sprite atlases, sorting groups);
// "classes" what the class initialisers write (canvases, legacy animation, 2D physics,
// navigation, particle systems, skinned meshes); "graphics" what the graphics start
// installs (the cluster input). Empty: nothing fills the entry at start-up; a comment
// says when it is filled, or that nothing fills it.
struct ExpectedOwner
{
    int32_t entry;
    const char* owner;
};

const ExpectedOwner kExpectedOwners[] = {
    {0, "player"}, {1, "player"},
    // Cluster rendering, only in a game built for it: the node's stage.
    {2, ""},
    // The cluster input (third stage called, before the cluster renderer's in 2).
    {3, "graphics"},
    {4, "VR"},
    {8, "player"},
    {9, "QuarnConnect"},
    // The cloud web services' stage: installed when their manager is read with the
    // global managers.
    {10, ""},
    {11, "WebRequest"}, {12, "player"}, {13, "player"}, {15, "player"}, {16, "player"}, {17, "player"},
    {20, "player"}, {21, "player"}, {22, "player"}, {24, "classes"}, {25, "player"},
    // The XR device's input stage: installed when a device starts.
    {27, ""},
    {28, "player"}, {32, "director"},
    // The 3D physics' stage before the fixed steps: the physics module has none.
    {33, ""},
    {34, "InputSystem"}, {35, "start-up"},
    // Performance reporting: installed when its manager is read with the global managers.
    {37, ""},
    {38, "player"}, {39, "director"}, {40, "Audio"}, {41, "player"}, {42, "director"}, {43, "classes"},
    // The XR device's fixed step: installed when a device starts.
    {44, ""},
    {45, "start-up"}, {46, "classes"}, {47, "director"}, {48, "player"}, {49, "player"},
    {50, "InputSystem"}, {51, "InputSystem"}, {52, "start-up"}, {53, "classes"}, {54, "player"},
    {55, "IMGUI"}, {56, "player"}, {57, "classes"}, {58, "start-up"}, {59, "Video"},
    {60, "InputSystem"}, {61, "player"}, {62, "director"}, {63, "player"}, {64, "classes"},
    {65, "director"}, {66, "classes"}, {67, "director"}, {68, "director"}, {69, "player"},
    {70, "player"},
    // The transport's static update: installed when a script starts the transport.
    {71, ""},
    {72, "player"}, {73, "classes"}, {74, "player"}, {75, "player"}, {76, "classes"},
    {77, "player"}, {78, "Audio"}, {79, "Video"}, {80, "player"}, {81, "director"},
    {82, "player"}, {83, "ParticlesLegacy"}, {84, "classes"}, {85, "player"}, {86, "player"},
    {87, "player"}, {88, "RealtimeGI"}, {89, "classes"}, {91, "start-up"}, {92, "Audio"},
    {93, "director"}, {94, "player"}, {95, "player"}, {96, "player"}, {97, "player"},
    {98, "ScreenCapture"}, {99, "player"}, {100, "player"},
    // The XR device's hook after the present: installed when a device starts.
    {101, ""},
    {102, "player"}, {103, "player"}, {104, "player"}, {105, "player"}, {106, "player"},
    {109, "player"}, {111, "player"}, {112, "player"}, {113, "Cloth"}, {114, "Cloth"},
    {115, "player"}, {117, "classes"}, {118, "classes"}, {119, "classes"}, {120, "classes"},
    {121, "classes"}, {122, "IMGUI"},
    // The XR device's hooks: installed when a device starts.
    {123, ""}, {124, ""},
    {125, "InputSystem"}, {126, "player"}, {128, "TextRendering"},
};

// The owner that wrote an entry: a phase's writes that the player's or the playable
// manager's own registration makes are theirs.
std::string OwnerOf(const EntryWrite& write, int32_t entry, const std::vector<PlayerLoopFunction>& player,
    const std::vector<PlayerLoopFunction>& director)
{
    if (write.function == player[entry])
        return "player";
    if (write.function == director[entry])
        return "director";
    return write.owner;
}

int EveryEntryHasItsOwner()
{
    ForcedGfxRenderer = kGfxRendererNull;
    SetScreenManager(nullptr);
    NoteChanges("start-up");
    SeparateTheModuleInitializations();
    if (!InitializeEngine())
        return 2;
    NoteChanges("classes");
    if (!InitializeEngineGraphics(true))
        return 3;
    NoteChanges("graphics");
    const std::vector<PlayerLoopFunction> player = EntriesOf(RegisterPlayerLoopStages);
    const std::vector<PlayerLoopFunction> director = EntriesOf(RegisterPlayablesPlayerLoopStages);

    std::string expected[kPlayerLoopEntryCount];
    for (const ExpectedOwner& owner : kExpectedOwners)
        expected[owner.entry] = owner.owner;
    int faults = 0;
    for (int32_t entry = 0; entry < kPlayerLoopEntryCount; ++entry)
    {
        std::vector<std::string> owners;
        for (const EntryWrite& write : s_Writes[entry])
        {
            const std::string owner = write.function != nullptr ? OwnerOf(write, entry, player, director) : "(cleared)";
            if (std::find(owners.begin(), owners.end(), owner) == owners.end())
                owners.push_back(owner);
        }
        const std::string last = PlayerLoopTable[entry] != nullptr ? owners.back() : "";
        if (owners.size() > 1 || last != expected[entry])
        {
            std::string all;
            for (const std::string& owner : owners)
                all += " " + owner;
            fprintf(stderr, "entry %d: written by%s; the loop table names \"%s\"\n", entry, all.c_str(), expected[entry].c_str());
            ++faults;
        }
    }
    // The engine's clean-up takes the video module's presentation away and leaves the
    // playables' graphics stage in place.
    CleanupEngine();
    if (PlayerLoopTable[79] != nullptr || PlayerLoopTable[93] != director[93])
    {
        fprintf(stderr, "after the clean-up: entry 79 %s, entry 93 %s\n", PlayerLoopTable[79] != nullptr ? "filled" : "empty",
            PlayerLoopTable[93] == director[93] ? "the director's" : "not the director's");
        ++faults;
    }
    return faults == 0 ? 0 : 1;
}
} // namespace

// The engine started as the player starts it, with every module: each entry of the
// loop table is filled once, by the owner the table names, and the entries that
// nothing fills at start-up are the ones filled later.
TEST(PlayerLoopOwnersDeathTest, EveryEntryHasTheOwnerTheLoopTableNames)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(EveryEntryHasItsOwner()), ::testing::ExitedWithCode(0), "");
}
