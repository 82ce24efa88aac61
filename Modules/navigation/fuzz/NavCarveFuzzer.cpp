// Fuzz target of carving. The first byte picks what the rest is:
// 0: one tile block, carved by a box and a capsule standing in its middle;
// 1: carve shapes (whole records, any values), carved into a 4 × 4 grid tile with and
//    without a BV tree;
// 2, 3: the stored form of a NavMeshObstacle or an OffMeshLink (the second byte picks
//    the reader: bit 0 swapped byte order; bits 1-2: 0 direct, 1 through the class's
//    type tree, 2 and 3 through the trees of the obstacle's versions 1 and 2 or the
//    link's version 2), whose
//    settings go onto a live component over a 16 × 16 grid surface; the obstacle and
//    link stages are then stepped with the carving landing each frame.
// Every carved block that comes back must pass the nav mesh's own checks and load.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (grid tiles with and without trees in both byte orders, a few shape sets, and
// the two classes' stored forms by their own writers, default and varied, for both
// readers) into that folder instead of fuzzing.

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/NavMeshTileData.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/carving/CarveTile.h"
#include "Modules/navigation/carving/NavMeshCarving.h"
#include "Modules/navigation/components/NavMeshObstacle.h"
#include "Modules/navigation/components/OffMeshLink.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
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
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// These values are the first byte of an input after it is reduced modulo kInputCount, so a first
// byte of 6 gives 6 % 4 = 2, an obstacle. Renumbering them changes what every seed already on disk
// means. kInputCount has to stay one above the last kind.
enum FuzzedInput : uint8_t
{
    kTileBlock = 0,
    kShapes = 1,
    kObstacle = 2,
    kLink = 3,
    kInputCount = 4,
};

// One surface for the whole process, made in LLVMFuzzerInitialize and shared by all obstacle and
// link inputs. This is why PlaceObstacle and PlaceLink destroy the objects they create.
NavMeshData* s_Floor = nullptr;

// The classes this target reads beyond the core module's.
void RegisterFuzzedClasses()
{
    // Each class is registered only if its id is not found yet, so this works whether or not
    // something else has registered the classes before.
    if (FindTypeByClassID(NavMeshData::kClassID) == nullptr)
        RegisterNavMeshDataType();
    if (FindTypeByClassID(NavMeshObstacle::kClassID) == nullptr)
        RegisterNavMeshObstacleType();
    if (FindTypeByClassID(OffMeshLink::kClassID) == nullptr)
        RegisterOffMeshLinkType();
}

template<class T>
std::vector<uint8_t> WriteStored(T& object, bool swap)
{
    return ToVector(WriteFuzzStream(object, swap));
}

template<class T>
const TypeTree& TreeOf()
{
    // The static makes one tree for each T, on the first call, from a throwaway object that is
    // deleted once its layout is recorded. The returned reference stays good for the rest of the
    // process.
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

// The older stored forms, as their writers laid them out.
struct ObstacleVersion1
{
    // The initial values here and in the next two structs are also the values stored in the older
    // seeds, since WriteSeedCorpus writes default-constructed instances. The field names and their
    // order are the old layout itself, so they must not follow renames in the live classes.
    float radius = 0.4f;
    float height = 2.0f;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(radius, "m_Radius");
        transfer.Transfer(height, "m_Height");
    }
};

struct ObstacleVersion2
{
    int32_t shape = 1;
    Vector3f size{2, 4, 6};
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(shape, "m_Shape");
        transfer.Transfer(size, "m_Size");
    }
};

struct LinkVersion2
{
    uint32_t layer = 6;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(layer, "m_NavMeshLayer");
    }
};

template<class T>
const TypeTree& OlderTree(const char* className)
{
    // There is one static for each T, not for each className: the name of the first call for a T
    // is kept and later ones are ignored. Each older struct must therefore be used with a single
    // class name, as the ReaderTree specialisations do.
    static TypeTree tree = [className] {
        T older;
        return GenerateTree(older, className);
    }();
    return tree;
}

// The tree a mode's reader goes through: null for the direct reader.
template<class T>
const TypeTree* ReaderTree(uint8_t reader);
template<>
const TypeTree* ReaderTree<NavMeshObstacle>(uint8_t reader)
{
    // The reader is two bits wide, so the last branch is reached by 3 alone.
    return reader == 0 ? nullptr
         : reader == 1 ? &TreeOf<NavMeshObstacle>()
         : reader == 2 ? &OlderTree<ObstacleVersion1>("NavMeshObstacle")
                       : &OlderTree<ObstacleVersion2>("NavMeshObstacle");
}
template<>
const TypeTree* ReaderTree<OffMeshLink>(uint8_t reader)
{
    // The link has a single older layout, so readers 2 and 3 both end at it and no two-bit value
    // is left without a meaning.
    return reader == 0 ? nullptr : reader == 1 ? &TreeOf<OffMeshLink>() : &OlderTree<LinkVersion2>("OffMeshLink");
}

template<class T>
void ReadStored(T& object, const char* className, const std::vector<uint8_t>& stream, uint8_t mode)
{
    // A mode of 5 (binary 101) means swapped byte order and reader 2, which for an obstacle is the
    // version 1 tree. Bits above the lowest three are ignored.
    const bool swap = (mode & 1) != 0;
    if (const TypeTree* tree = ReaderTree<T>(uint8_t((mode >> 1) & 3)))
    {
        ReadThroughTree(object, className, *tree, stream, swap ? kSwapEndianess : 0);
        return;
    }
    ReadFuzzStream(object, stream.data(), stream.size(), swap);
}

GridTileDesc GridDesc(bool tree)
{
    GridTileDesc desc;
    // Four quads a side over a size of 8. The size has to agree with the cellSize of 1 and
    // tileSize of 8 that CarveAndCheck gives its mesh.
    desc.nx = desc.nz = 4;
    desc.size = 8.0f;
    desc.bvTree = tree;
    return desc;
}

NavMeshCarveShape Shape(int32_t kind, const Vector3f& center, const Vector3f& extents)
{
    NavMeshCarveShape shape;
    shape.m_Shape = kind;
    shape.m_Center = center;
    shape.m_Extents = extents;
    // The bounds are derived from the other two: centre (4, 0.5, 4) with extents (1, 1, 0.5) gives
    // (3, -0.5, 3.5) to (5, 1.5, 4.5). Shapes that come as raw records in CarveShapes have no such
    // tie between bounds and centre.
    shape.m_Bounds = MinMaxAABB(center - extents, center + extents);
    return shape;
}

// Carves and checks what comes back: a carved block must load as any baked one does.
void CarveAndCheck(const uint8_t* block, size_t size, const NavMeshCarveShape* shapes, int32_t count)
{
    uint8_t* data = nullptr;
    int32_t bytes = 0;
    const int32_t status = CarveTile(&data, &bytes, block, int32_t(size), shapes, count, 2.0f, 0.5f, 1.0f / 64.0f, Vector3f(0, 0, 0), Quaternionf::identity);
    // The accepted statuses are 0, 1 and 2, and a block may come back only with 0. Anything else
    // aborts, which the fuzzer reports as a crash with the input that led to it.
    if (status < 0 || status > 2 || (status != 0 && data != nullptr))
        abort();
    // A null block with an accepted status is a valid result, for instance when the fuzzer's bytes
    // are no usable tile, and leaves nothing to check.
    if (data == nullptr)
        return;
    // The bytes are checked before any mesh takes them, so a malformed block stops here and not
    // somewhere inside the loading.
    if (ValidateNavMeshTileData(data, size_t(bytes)) != 0x40000000u)
        abort();
    TiledNavMesh mesh;
    NavMeshBuildSettings settings;
    settings.cellSize = 1;
    settings.tileSize = 8;
    const int32_t id = mesh.AddInstance(1, settings, Vector3f(0, 0, 0), Quaternionf::identity);
    PolygonRef ref = 0;
    // kTileFreeData hands the block over to the mesh, which is why nothing in this function frees
    // it. The mesh is local, so each carved block is loaded into an empty one.
    if (NavMeshStatusFailed(mesh.AddTileData(data, bytes, kTileFreeData, id, &ref)))
        abort();
}

void CarveBlock(const std::vector<uint8_t>& block)
{
    const NavMeshCarveShape shapes[2] = {Shape(1, Vector3f(4, 0.5f, 4), Vector3f(1, 1, 0.5f)), Shape(0, Vector3f(1, 0.5f, 6), Vector3f(0.4f, 1, 0.4f))};
    CarveAndCheck(block.data(), block.size(), shapes, 2);
}

void CarveShapes(const uint8_t* data, size_t size)
{
    // At most 8 shapes are taken and a partial record at the end is dropped: bytes for two and a
    // half records give 2 shapes. Fewer bytes than one record give 0, and the tile is then carved
    // with no shapes at all.
    const size_t count = std::min<size_t>(size / sizeof(NavMeshCarveShape), 8);
    std::vector<NavMeshCarveShape> shapes(count);
    // The records are copied because the fuzzer's bytes need not be aligned for the struct. With a
    // count of 0 the vector's data may be null, which memcpy does not accept even for zero bytes.
    if (count > 0)
        std::memcpy(static_cast<void*>(shapes.data()), data, count * sizeof(NavMeshCarveShape));
    for (bool tree : {false, true})
    {
        const std::vector<uint8_t> block = BuildGridTile(GridDesc(tree));
        CarveAndCheck(block.data(), block.size(), shapes.data(), int32_t(count));
    }
}

// The 16 × 16 floor of four by four grid tiles.
NavMeshData* MakeFloor()
{
    NavMeshData* data = NewFuzzObject<NavMeshData>();
    data->m_NavMeshBuildSettings.cellSize = 1;
    // With cellSize 1 a tile is 4 units wide, so the four tiles along each axis reach from 0 to
    // 16. The walls of a tile therefore lie at 4, 8 and 12.
    data->m_NavMeshBuildSettings.tileSize = 4;
    for (int32_t x = 0; x < 4; ++x)
        for (int32_t z = 0; z < 4; ++z)
        {
            GridTileDesc desc;
            desc.tileX = x;
            // The tile grid's second axis is the world's z.
            desc.tileY = z;
            desc.nx = desc.nz = 4;
            const std::vector<uint8_t> bytes = BuildGridTile(desc);
            NavMeshTileData tile;
            tile.m_MeshData.assign(bytes.data(), bytes.data() + bytes.size());
            data->m_NavMeshTiles.push_back(tile);
        }
    return data;
}

// Obstacle and link stages of a few frames, the carving landing after each.
void Step(int frames)
{
    NavMeshManager& manager = *GetNavMeshManagerPtr();
    for (int frame = 0; frame < frames; ++frame)
    {
        // The obstacles are updated first so that the carving sees this frame's changes.
        // Preparing, scheduling and applying then run in that order within the frame, and the
        // links come last, over the surface as carved.
        manager.UpdateObstacles(0.25f);
        if (NavMeshCarving* carving = manager.GetCarving())
        {
            carving->PrepareCarveJobs();
            carving->ScheduleCarveJobs();
            carving->ApplyCarveResults();
        }
        manager.UpdateOffMeshLinks(true);
    }
}

void PlaceObstacle(NavMeshObstacle& stored)
{
    GameObject* object = CreateGameObjectWithHideFlags("Gate", false, 0, "Transform", nullptr);
    object->GetTransformPtr()->SetPosition(Vector3f(6, 0.5f, 6));
    NavMeshObstacle* obstacle = static_cast<NavMeshObstacle*>(AddComponentWithoutChecks(*object, &NavMeshObstacle::s_TypeRecord));
    // The settings are put on before Activate, so the obstacle starts with the complete stored
    // set. The stored object itself only serves as a source of values and is never placed.
    obstacle->SetShape(stored.GetShape());
    obstacle->SetCenter(stored.GetCenter());
    obstacle->SetExtents(stored.GetExtents());
    obstacle->SetCarveOnlyStationary(stored.GetCarveOnlyStationary());
    obstacle->SetMoveThreshold(stored.GetMoveThreshold());
    obstacle->SetTimeToStationary(stored.GetTimeToStationary());
    obstacle->SetCarving(stored.GetCarving());
    object->Activate();
    Step(3);
    // The first three steps took 0.75 s. The move from (6, 6) to (9, 7) in x and z then crosses
    // from tile (1, 1) to tile (2, 1), so the obstacle leaves one tile and enters another.
    object->GetTransformPtr()->SetPosition(Vector3f(9, 0.5f, 7));
    Step(3);
    DestroyObjectImmediate(object);
    // One more frame after the destruction lets the carving take in that the obstacle is gone,
    // before the next input uses the same floor.
    Step(1);
}

void PlaceLink(OffMeshLink& stored)
{
    GameObject* start = CreateGameObjectWithHideFlags("Start", false, 0, "Transform", nullptr);
    GameObject* end = CreateGameObjectWithHideFlags("End", false, 0, "Transform", nullptr);
    start->GetTransformPtr()->SetPosition(Vector3f(2, 0, 2));
    end->GetTransformPtr()->SetPosition(Vector3f(13, 0, 11));
    start->Activate();
    end->Activate();
    GameObject* object = CreateGameObjectWithHideFlags("Ladder", false, 0, "Transform", nullptr);
    OffMeshLink* link = static_cast<OffMeshLink*>(AddComponentWithoutChecks(*object, &OffMeshLink::s_TypeRecord));
    // The ends are live transforms made here, not whatever references the stored link holds. Only
    // plain values are taken from the stored object.
    link->SetStartTransform(start->GetTransformPtr());
    link->SetEndTransform(end->GetTransformPtr());
    link->SetCostOverride(stored.GetCostOverride());
    link->SetBiDirectional(stored.GetBiDirectional());
    link->SetArea(stored.GetArea());
    link->SetAgentTypeID(stored.GetAgentTypeID());
    link->SetAutoUpdatePositions(stored.GetAutoUpdatePositions());
    link->SetActivated(stored.GetActivated());
    object->Activate();
    Step(2);
    // Moving the end after two frames gives the stored auto-update setting something to act on.
    end->GetTransformPtr()->SetPosition(Vector3f(12, 0, 3));
    Step(2);
    // The link goes before its two ends, so it never refers to a transform that has been
    // destroyed.
    DestroyObjectImmediate(object);
    DestroyObjectImmediate(end);
    DestroyObjectImmediate(start);
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    // This comes before StartFuzzEngine because WriteSeedCorpus starts the engine itself.
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartFuzzEngine({.registerClasses = RegisterFuzzedClasses, .postInitializers = true});
    // Builds the trees up front, so that the first input to use one does not also pay for making
    // it. Reader 0 is left out because it has no tree.
    for (uint8_t reader = 1; reader < 4; ++reader)
    {
        ReaderTree<NavMeshObstacle>(reader);
        ReaderTree<OffMeshLink>(reader);
    }
    s_Floor = MakeFloor();
    GetNavMeshManagerPtr()->AddNavMeshData(s_Floor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t which = uint8_t(data[0] % kInputCount);
    if (which == kTileBlock)
    {
        // Stored blocks are 4-byte aligned; a copy gives the fuzzer's bytes that too.
        const std::vector<uint8_t> block(data + 1, data + size);
        CarveBlock(block);
        std::vector<uint8_t> foreign = block;
        // The header is swapped first because the data swap reads the header in this machine's
        // byte order. If either swap turns the bytes down, only the block as given has been
        // carved.
        if (NavMeshHeaderSwapEndian(foreign.data(), foreign.size()) && NavMeshDataSwapEndian(foreign.data(), foreign.size()))
            CarveBlock(foreign);
        return 0;
    }
    if (which == kShapes)
    {
        CarveShapes(data + 1, size - 1);
        return 0;
    }
    // The stream reader over an empty block computes on a null cursor; a stored object
    // is never empty.
    if (size < 3)
        return 0;
    const uint8_t mode = data[1];
    const std::vector<uint8_t> stream(data + 2, data + size);
    if (which == kObstacle)
    {
        NavMeshObstacle* stored = NewFuzzObject<NavMeshObstacle>();
        ReadStored(*stored, "NavMeshObstacle", stream, mode);
        PlaceObstacle(*stored);
        DeleteObject(stored);
    }
    else
    {
        OffMeshLink* stored = NewFuzzObject<OffMeshLink>();
        ReadStored(*stored, "OffMeshLink", stream, mode);
        PlaceLink(*stored);
        DeleteObject(stored);
    }
    return 0;
}

namespace
{
bool WriteSeedFile(const std::string& folder, int& index, const std::vector<uint8_t>& seed)
{
    // The caller's index moves on with each call, so the files are numbered without gaps across
    // all the groups of seeds.
    const std::string path = folder + "/seed-" + std::to_string(index++);
    FILE* file = fopen(path.c_str(), "wb");
    // The result of fclose counts too, because buffered bytes may fail to reach the disk only
    // then.
    if (file == nullptr || fwrite(seed.data(), 1, seed.size(), file) != seed.size() || fclose(file) != 0)
    {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Puts only the kind in front. Stored objects need a mode byte as well, so their seeds are put
// together in WriteSeedCorpus.
std::vector<uint8_t> Tagged(uint8_t which, const uint8_t* bytes, size_t size)
{
    std::vector<uint8_t> seed{which};
    seed.insert(seed.end(), bytes, bytes + size);
    return seed;
}
} // namespace

static int WriteSeedCorpus(const std::string& folder)
{
    StartFuzzEngine({.registerClasses = RegisterFuzzedClasses, .postInitializers = true});
    MakeFloor(); // the floor's classes are up
    // A full run writes 34 files, seed-0 to seed-33: 4 tile blocks, 4 shape sets, 20 current forms
    // and 6 older ones.
    int index = 0;
    for (bool tree : {false, true})
    {
        std::vector<uint8_t> block = BuildGridTile(GridDesc(tree));
        if (!WriteSeedFile(folder, index, Tagged(kTileBlock, block.data(), block.size())))
            return 1;
        // The swap is done in place, so the native block had to be written before. Here the data
        // goes first and the header last, the reverse of the order when reading, because the data
        // swap still needs a native header.
        if (!NavMeshDataSwapEndian(block.data(), block.size()) || !NavMeshHeaderSwapEndian(block.data(), block.size()) ||
            !WriteSeedFile(folder, index, Tagged(kTileBlock, block.data(), block.size())))
            return 1;
    }
    // On the tile from 0 to 8 these are a small shape in the middle, two that overlap, one from -2
    // to 10 that covers the whole tile, and one from x 7.7 to 8.3 that straddles its edge.
    const std::vector<std::vector<NavMeshCarveShape>> shapeSets = {
        {Shape(1, Vector3f(4, 0.5f, 4), Vector3f(0.5f, 0.5f, 0.5f))},
        {Shape(0, Vector3f(2, 0.5f, 2), Vector3f(0.5f, 1, 0.5f)), Shape(1, Vector3f(2.5f, 0.5f, 2), Vector3f(1, 1, 1))},
        {Shape(1, Vector3f(4, 0.5f, 4), Vector3f(6, 1, 6))},
        {Shape(1, Vector3f(8, 0.5f, 4), Vector3f(0.3f, 1, 3))},
    };
    // The records are written as they lie in memory, the same form CarveShapes copies back, so
    // these seeds fit only a build with the same struct layout.
    for (const std::vector<NavMeshCarveShape>& shapes : shapeSets)
        if (!WriteSeedFile(folder, index, Tagged(kShapes, reinterpret_cast<const uint8_t*>(shapes.data()), shapes.size() * sizeof(NavMeshCarveShape))))
            return 1;
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> forms;
    for (int swap = 0; swap < 2; ++swap)
    {
        NavMeshObstacle* obstacle = NewFuzzObject<NavMeshObstacle>();
        forms.push_back({kObstacle, WriteStored(*obstacle, swap != 0)});
        // The changes add up: the third obstacle form below still has carving on.
        obstacle->SetCarving(true);
        forms.push_back({kObstacle, WriteStored(*obstacle, swap != 0)});
        obstacle->SetShape(NavMeshObstacle::kShapeCapsule);
        obstacle->SetCarveOnlyStationary(false);
        obstacle->SetExtents(Vector3f(0.7f, 1.5f, 0.7f));
        forms.push_back({kObstacle, WriteStored(*obstacle, swap != 0)});
        DeleteObject(obstacle);
        OffMeshLink* link = NewFuzzObject<OffMeshLink>();
        forms.push_back({kLink, WriteStored(*link, swap != 0)});
        link->SetArea(3);
        link->SetCostOverride(2.5f);
        link->SetBiDirectional(false);
        forms.push_back({kLink, WriteStored(*link, swap != 0)});
        DeleteObject(link);
        // Each pass adds five forms, three obstacles and two links, and the last five are written
        // once for each reader. The 5 must change with the number of forms pushed above, or some
        // are skipped or written with the wrong byte order.
        for (uint8_t tree = 0; tree < 2; ++tree)
            for (size_t i = forms.size() - 5; i < forms.size(); ++i)
            {
                // Swapped byte order through the current tree gives 1 | (1 << 1) = 3, which
                // ReadStored takes apart again.
                std::vector<uint8_t> seed{forms[i].first, uint8_t(swap | (tree << 1))};
                seed.insert(seed.end(), forms[i].second.begin(), forms[i].second.end());
                if (forms[i].second.empty() || !WriteSeedFile(folder, index, seed))
                    return 1;
            }
    }
    // The older versions by their own layouts, through their trees.
    for (int swap = 0; swap < 2; ++swap)
    {
        ObstacleVersion1 one;
        ObstacleVersion2 two;
        LinkVersion2 link;
        const std::pair<std::vector<uint8_t>, uint8_t> older[3] = {
            {WriteDirect(one, 0, swap != 0), uint8_t(kObstacle)}, {WriteDirect(two, 0, swap != 0), uint8_t(kObstacle)}, {WriteDirect(link, 0, swap != 0), uint8_t(kLink)}};
        // Each entry is the reader whose tree matches the layout at the same place in older, so
        // the two arrays must keep the same order. The version 2 obstacle in swapped order gets
        // the mode 1 | (3 << 1) = 7.
        const uint8_t readers[3] = {2, 3, 2};
        for (int i = 0; i < 3; ++i)
        {
            std::vector<uint8_t> seed{older[i].second, uint8_t(swap | (readers[i] << 1))};
            seed.insert(seed.end(), older[i].first.begin(), older[i].first.end());
            if (!WriteSeedFile(folder, index, seed))
                return 1;
        }
    }
    return 0;
}
