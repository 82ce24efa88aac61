// Fuzz target of the navigation classes' stored forms on a walking agent. The first byte
// picks the class (NavMeshProjectSettings, NavMeshSettings or NavMeshAgent), the second
// the reader (bit 0: swapped byte order, bit 1: through the class's type tree); the rest
// is the stored form. The object read takes its place beside a 16 × 16 grid surface: the
// project settings as the project's, the scene settings loaded and unloaded as a scene's,
// the agent's settings on the walker. Then an agent is placed, sent across the surface
// and stepped 30 times.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (each class's stored form by its own writer, default and varied, in both byte
// orders and for both readers) into that folder instead of fuzzing.

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/NavMeshSettings.h"
#include "Modules/navigation/NavMeshTileData.h"
#include "Modules/navigation/components/NavMeshAgent.h"
#include "Modules/navigation/data/NavMeshProjectSettings.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
enum FuzzedClass : uint8_t
{
    kProjectSettings = 0,
    kSceneSettings = 1,
    kAgent = 2,
    kClassCount = 3,
};

NavMeshData* s_Floor = nullptr;

// The classes this target reads beyond the core module's.
void RegisterFuzzedClasses()
{
    // The module's registration adds the classes when the engine's modules are linked in.
    if (FindTypeByClassID(NavMeshProjectSettings::kClassID) == nullptr)
        RegisterNavMeshProjectSettingsType();
    if (FindTypeByClassID(NavMeshData::kClassID) == nullptr)
        RegisterNavMeshDataType();
    if (FindTypeByClassID(NavMeshAgent::kClassID) == nullptr)
        RegisterNavMeshAgentType();
    if (FindTypeByClassID(NavMeshSettings::kClassID) == nullptr)
        RegisterNavMeshSettingsType();
}

template<class T>
std::vector<uint8_t> WriteStored(T& object, bool swap)
{
    return ToVector(WriteFuzzStream(object, swap));
}

template<class T>
const TypeTree& TreeOf()
{
    static TypeTree tree = [] {
        TypeTree generated;
        T* object = NewFuzzObject<T>();
        TypeTreeGenerateTransfer transfer(generated, 0, object, int32_t(sizeof(T)));
        object->VirtualTransfer(transfer);
        DeleteObject(object);
        return generated;
    }();
    return tree;
}

template<class T>
void ReadStored(T& object, const char* className, const std::vector<uint8_t>& stream, uint8_t mode)
{
    const bool swap = (mode & 1) != 0;
    if ((mode & 2) != 0)
    {
        ReadThroughTree(object, className, TreeOf<T>(), stream, swap ? kSwapEndianess : 0);
        return;
    }
    ReadFuzzStream(object, stream.data(), stream.size(), swap);
}

// The 16 × 16 floor: four by four grid tiles of four quads each.
NavMeshData* MakeFloor()
{
    NavMeshData* data = NewFuzzObject<NavMeshData>();
    data->m_NavMeshBuildSettings.cellSize = 1;
    data->m_NavMeshBuildSettings.tileSize = 4;
    for (int32_t x = 0; x < 4; ++x)
        for (int32_t z = 0; z < 4; ++z)
        {
            GridTileDesc desc;
            desc.tileX = x;
            desc.tileY = z;
            desc.nx = desc.nz = 4;
            const std::vector<uint8_t> bytes = BuildGridTile(desc);
            NavMeshTileData tile;
            tile.m_MeshData.assign(bytes.data(), bytes.data() + bytes.size());
            data->m_NavMeshTiles.push_back(tile);
        }
    return data;
}

// The stored agent's settings go onto the walker's agent through its setters (a stored
// Behaviour would name a GameObject of the stream's choosing).
void CopyAgentSettings(NavMeshAgent& stored, NavMeshAgent& agent)
{
    agent.SetRadius(stored.GetRadius());
    agent.SetHeight(stored.GetHeight());
    agent.SetBaseOffset(stored.GetBaseOffset());
    agent.SetSpeed(stored.GetSpeed());
    agent.SetAngularSpeed(stored.GetAngularSpeed());
    agent.SetAcceleration(stored.GetAcceleration());
    agent.SetStoppingDistance(stored.GetStoppingDistance());
    agent.SetAvoidancePriority(stored.GetAvoidancePriority());
    agent.SetObstacleAvoidanceType(stored.GetObstacleAvoidanceType());
    agent.SetAreaMask(stored.GetAreaMask());
    agent.SetAutoTraverseOffMeshLink(stored.GetAutoTraverseOffMeshLink());
    agent.SetAutoBraking(stored.GetAutoBraking());
    agent.SetAutoRepath(stored.GetAutoRepath());
    agent.SetAgentTypeID(stored.GetAgentTypeID());
}

// A walker at (2, 0, 2) sent to (13, 0, 11), stepped 30 frames of 0.1 s, then gone.
void Walk(NavMeshAgent* stored)
{
    NavMeshManager& manager = *GetNavMeshManagerPtr();
    GameObject* walker = CreateGameObjectWithHideFlags("Walker", false, 0, "Transform", nullptr);
    walker->GetTransformPtr()->SetPosition(Vector3f(2, 0, 2));
    NavMeshAgent* agent = static_cast<NavMeshAgent*>(AddComponentWithoutChecks(*walker, &NavMeshAgent::s_TypeRecord));
    walker->Activate();
    if (stored != nullptr)
    {
        stored->CheckConsistency();
        CopyAgentSettings(*stored, *agent);
    }
    agent->SetDestination(Vector3f(13, 0, 11));
    for (int frame = 0; frame < 30; ++frame)
    {
        manager.UpdateCrowd(0.1f);
        agent->GetRemainingDistance();
    }
    DestroyObjectImmediate(walker);
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartFuzzEngine({.registerClasses = RegisterFuzzedClasses, .postInitializers = true});
    TreeOf<NavMeshProjectSettings>();
    TreeOf<NavMeshSettings>();
    TreeOf<NavMeshAgent>();
    s_Floor = MakeFloor();
    GetNavMeshManagerPtr()->AddNavMeshData(s_Floor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The stream reader over an empty block computes on a null cursor; a stored object
    // is never empty.
    if (size < 3)
        return 0;
    const uint8_t which = uint8_t(data[0] % kClassCount);
    const uint8_t mode = data[1];
    const std::vector<uint8_t> stream(data + 2, data + size);
    NavMeshManager& manager = *GetNavMeshManagerPtr();
    if (which == kProjectSettings)
    {
        NavMeshProjectSettings* settings = NewFuzzObject<NavMeshProjectSettings>();
        ReadStored(*settings, "NavMeshProjectSettings", stream, mode);
        settings->CheckConsistency();
        GetManagerContext().SetManager(kManagerNavMeshProjectSettings, settings);
        Walk(nullptr);
        GetManagerContext().SetManager(kManagerNavMeshProjectSettings, nullptr);
        DeleteObject(settings);
    }
    else if (which == kSceneSettings)
    {
        NavMeshSettings* settings = NewFuzzObject<NavMeshSettings>();
        ReadStored(*settings, "NavMeshSettings", stream, mode);
        manager.AddSceneNavMeshData(7, settings->GetNavMeshData());
        Walk(nullptr);
        manager.RemoveSceneNavMeshData(7);
        DeleteObject(settings);
    }
    else
    {
        NavMeshAgent* stored = NewFuzzObject<NavMeshAgent>();
        ReadStored(*stored, "NavMeshAgent", stream, mode);
        Walk(stored);
        DeleteObject(stored);
    }
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartFuzzEngine({.registerClasses = RegisterFuzzedClasses, .postInitializers = true});
    MakeFloor(); // the floor's classes are up
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> forms;
    for (int swap = 0; swap < 2; ++swap)
    {
        NavMeshProjectSettings* project = NewFuzzObject<NavMeshProjectSettings>();
        forms.push_back({kProjectSettings, WriteStored(*project, swap != 0)});
        project->CreateSettings().agentRadius = 0.25f;
        project->SetAreaCost(3, 4.0f);
        forms.push_back({kProjectSettings, WriteStored(*project, swap != 0)});
        DeleteObject(project);

        NavMeshSettings* scene = NewFuzzObject<NavMeshSettings>();
        forms.push_back({kSceneSettings, WriteStored(*scene, swap != 0)});
        DeleteObject(scene);

        NavMeshAgent* agent = NewFuzzObject<NavMeshAgent>();
        forms.push_back({kAgent, WriteStored(*agent, swap != 0)});
        agent->SetRadius(0.25f);
        agent->SetSpeed(6.0f);
        agent->SetObstacleAvoidanceType(2);
        agent->SetAvoidancePriority(10);
        agent->SetAreaMask(0x5);
        forms.push_back({kAgent, WriteStored(*agent, swap != 0)});
        DeleteObject(agent);
        for (auto& form : forms)
            if (form.second.empty() || form.first > kClassCount)
                return 1;
        // Both readers of this byte order.
        for (size_t i = forms.size() - 6; i < forms.size(); ++i)
            forms[i].second.insert(forms[i].second.begin(), uint8_t(swap));
    }
    int index = 0;
    for (const auto& [which, stream] : forms)
        for (uint8_t tree = 0; tree < 2; ++tree)
        {
            std::vector<uint8_t> seed{which, uint8_t(stream[0] | (tree << 1))};
            seed.insert(seed.end(), stream.begin() + 1, stream.end());
            const std::string path = folder + "/seed-" + std::to_string(index++);
            FILE* file = fopen(path.c_str(), "wb");
            if (file == nullptr || fwrite(seed.data(), 1, seed.size(), file) != seed.size() || fclose(file) != 0)
            {
                fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
        }
    return 0;
}
