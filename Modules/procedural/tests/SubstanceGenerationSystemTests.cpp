// The generation system end to end: a material loaded with its package and texture is
// linked and generated on the worker and its texture shows the computed pixels; the
// queue's merging, cancelling, the integration's 40 materials a step and its fence.
#include "Modules/procedural/ProceduralOutputCache.h"
#include "Modules/procedural/SubstanceArchive.h"
#include "Modules/procedural/SubstanceGenerationSystem.h"
#include "Modules/procedural/kit/SubstancePackage.h"
#include "Modules/procedural/tests/LittleAddressSpace.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/caching/Cache.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/ProceduralTexture.h"
#include "Runtime/textures/Texture2D.h"

#include "Runtime/textures/Image.h"
#include "Runtime/textures/TextureDecompression.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace
{
// Keeps the first level of every 2D upload by texture, and the CPU fences.
class RecordingDevice : public NullGfxDevice
{
public:
    // A further upload to the same texture overwrites the entry and raises its count, so a test
    // sees how often a texture was uploaded and what it shows last. The bytes are copied, which
    // lets tests read them after the generation's own buffers are gone.
    void UploadTexture2D(TextureID texture, int, const uint8_t* data, size_t size, int width, int height, int format, int mipCount, uint32_t, int) override
    {
        Upload& upload = uploads[uint32_t(texture)];
        ++upload.count;
        upload.width = width;
        upload.height = height;
        upload.format = format;
        upload.mipCount = mipCount;
        upload.size = size;
        // Keeps at most one uncompressed level of four bytes a pixel: 64 bytes for 4 × 4. A
        // block-compressed chain is smaller than that limit and is kept whole; 8 × 8 in 16-byte
        // blocks with four levels takes 112 bytes of the 256 allowed.
        upload.pixels.assign(data, data + std::min(size, size_t(width) * height * 4));
    }
    // Counts before returning, so the first fence of a device is 1 and the number of fences
    // inserted equals the last fence's value.
    uint32_t InsertCPUFence() override { return ++insertedFences; }
    // The wait comes from the worker, so tests read this list only after WaitUntilIdle.
    void WaitOnCPUFence(uint32_t fence) override { waitedFences.push_back(fence); }

    struct Upload
    {
        int count = 0;
        int width = 0;
        int height = 0;
        int format = 0;
        int mipCount = 0;
        size_t size = 0;
        std::vector<uint8_t> pixels;
    };
    std::map<uint32_t, Upload> uploads;
    uint32_t insertedFences = 0;
    std::vector<uint32_t> waitedFences;
};

// The index and UID have to agree with the package the input is used with: the index is its place
// among the graph's inputs, the UID the one declared there. Only the first two scalars are filled,
// enough for a size or a single number.
SubstanceInput MakeInput(const char* name, int32_t internalType, uint32_t index, uint32_t uid, float x, float y = 0.0f)
{
    SubstanceInput input;
    input.name = name;
    input.internalType = internalType;
    // Two components for the size input's internal type 8, otherwise one. Image inputs need
    // another type, which MakeTextureInputMaterial sets afterwards.
    input.type = internalType == 8 ? 2 : 1;
    input.internalIndex = index;
    input.internalIdentifier = uid;
    input.value.scalar[0] = x;
    input.value.scalar[1] = y;
    return input;
}

// One graph: "$outputsize" (4 × 4 pixels), "cells"; a checker of red and blue whose
// squares a side "cells" gives.
std::vector<uint8_t> CheckerPackage()
{
    SubstancePackageGraph graph;
    SubstancePackageInput size;
    size.uid = 1;
    size.name = "$outputsize";
    size.internalType = 8;
    // Sizes are given as powers of two: 2 and 2 mean 2^2 = 4 pixels each way.
    size.defaultValue[0] = 2;
    size.defaultValue[1] = 2;
    SubstancePackageInput cells;
    cells.uid = 2;
    cells.name = "cells";
    cells.internalType = 4;
    cells.defaultValue[0] = 2;
    graph.inputs = {size, cells};
    SubstancePackageOutput checker;
    // The UID 10 is repeated wherever this output is referred to: in the upper half of a texture's
    // substanceTextureUID, in alteredTexturesUID and in the name of the cache file. Changing it
    // here means changing it there.
    checker.uid = 10;
    checker.generator = kSubstanceGenerateChecker;
    // Ties the squares a side to the input with UID 2, "cells", so a change of that input changes
    // the pixels.
    checker.parameterInputUID = 2;
    // Colours are packed with red in the lowest byte and alpha in the highest: 0xFF0000FF is the
    // bytes 255, 0, 0, 255, opaque red, and 0xFFFF0000 is opaque blue. The top left square takes
    // colour0.
    checker.colour0 = 0xFF0000FF;
    checker.colour1 = 0xFFFF0000;
    graph.outputs = {checker};
    return WriteSubstancePackage(graph);
}

// The system the classes' post-initialiser made ends with the program's tests, its
// worker joined.
class SubstanceSystemEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { DestroySubstanceSystem(); }
};
// GoogleTest takes ownership of the environment and must know it before the tests run, which the
// initialisation of this constant ensures. The pointer itself is not used again.
const ::testing::Environment* const s_SubstanceSystemEnvironment = ::testing::AddGlobalTestEnvironment(new SubstanceSystemEnvironment);

// The generation system is shared by the whole process, while the device, the archive and the
// produced objects belong to one test. The test body plays the main thread: Awake or a rebuild
// queues commands, and ProcessQueue or WaitUntilIdle moves them on. A test that changes the shared
// system, such as its routes, its animated list or its processor usage, has to put it back.
class SubstanceGenerationSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The recording device is in place before the system is created or any object wakes, so
        // that placeholder and generated uploads both reach it.
        SetGfxDevice(&m_Device);
        SetRealGfxDevice(&m_Device);
        if (SubstanceGenerationSystem::Get() == nullptr)
            CreateSubstanceSystem();
        m_System = SubstanceGenerationSystem::Get();
        ASSERT_NE(m_System, nullptr);
        // Whatever other suites left queued (a preset import's rebuild) goes first.
        m_System->WaitUntilIdle();
        const std::vector<uint8_t> package = CheckerPackage();
        // Produced first, the archive is deleted last in TearDown, after the materials that refer
        // to it.
        m_Archive = Make<SubstanceArchive>();
        m_Archive->SetPackageBytes(package.data(), package.size());
        m_Archive->Awake(0);
    }
    void TearDown() override
    {
        // Nothing may be deleted while the worker still has commands about it, so the queue is
        // drained first.
        m_System->WaitUntilIdle();
        if (m_Store != nullptr)
        {
            // The global pointer to the store is cleared before the store is released, and the
            // folder goes once nothing uses it.
            SetProceduralOutputCacheStore(nullptr);
            m_Store->Release();
            std::filesystem::remove_all(m_StoreRoot);
        }
        // Newest first, so a material goes before the texture and the archive made ahead of it. An
        // object that a test deletes itself has to be taken out of the list or its entry cleared,
        // or it would be deleted twice here.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DeleteObject(*it);
        // The device is a member of the fixture, so the global pointers to it must go before the
        // fixture does, yet only after the objects that may still use it.
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
    }

    // Produces an object of the type and records it for TearDown. The object is not awake yet: the
    // caller sets its properties first and then calls Awake, which acts on them.
    template<class T>
    T* Make()
    {
        auto* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Objects.push_back(object);
        return object;
    }

    // A material of the checker graph (or of the given archive) with one RAW output texture, awake.
    ProceduralMaterial* MakeCheckerMaterial(int32_t behavior, uint32_t flags = 0, const char* prototype = "Board", SubstanceArchive* archive = nullptr)
    {
        auto* texture = Make<ProceduralTexture>();
        texture->SetName("Checker");
        texture->GetOutputRecord().format = kProceduralOutputRAW;
        // The upper 32 bits hold the output's UID from the package, the lower 32 the UID it has
        // once linked. Only the first is known before linking.
        texture->GetOutputRecord().substanceTextureUID = uint64_t(10) << 32;
        texture->GetOutputRecord().alphaSourceIsGrayscale = false;
        texture->Awake(0);
        auto* material = Make<ProceduralMaterial>();
        material->SetName("Board");
        material->SetSubstancePackage((archive != nullptr ? archive : m_Archive)->GetInstanceID());
        material->SetPrototypeName(EngineString(prototype));
        material->SetLoadingBehavior(behavior);
        material->SetFlags(flags);
        material->GetTextures() = {texture->GetInstanceID()};
        material->GetInputs().push_back(MakeInput("$outputsize", 8, 0, 1, 2.0f, 2.0f));
        SubstanceInput cells = MakeInput("cells", 4, 1, 2, 2.0f);
        // Names the outputs whose pixels depend on this input; here the checker, whose squares it
        // counts.
        cells.alteredTexturesUID = {10};
        material->GetInputs().push_back(cells);
        // Awake comes last because it reads the package, the behaviour and the inputs and, for a
        // behaviour that generates at load, queues the first generation at once.
        material->Awake(0);
        // Only the generated images count: the placeholders are gone from the record.
        m_Device.uploads.clear();
        // The generation is only queued at this point. A test can look at the waiting commands
        // before it calls WaitUntilIdle.
        return material;
    }
    ProceduralTexture* TextureOf(ProceduralMaterial* material)
    {
        return static_cast<ProceduralTexture*>(InstanceIDToObject(material->GetTextures().at(0)));
    }
    // The lookup creates an entry when there is none, so a texture never uploaded reads as count
    // 0. The reference stays valid while further textures are added, but not once the uploads are
    // cleared.
    const RecordingDevice::Upload& UploadOf(ProceduralMaterial* material)
    {
        return m_Device.uploads[uint32_t(TextureOf(material)->GetOwnTextureID())];
    }
    // Looks only at the commands still in the main queue; what the worker has already taken is not
    // counted.
    int CountQueued(int32_t kind) const
    {
        const auto& queue = m_System->GetMainQueue();
        return int(std::count_if(queue.begin(), queue.end(), [kind](const SubstanceCommand& c) { return c.kind == kind; }));
    }

    // A download cache of the test's own in a fresh folder.
    void InstallStore()
    {
        if (GetFileSystem() == nullptr)
            CreateVirtualFileSystem();
        // mkdtemp replaces the X characters in place, so the name must be a writable array. Each
        // call gives a folder of its own, so a test never meets files of an earlier one.
        char root[] = "/tmp/quarn-procedural-cache-XXXXXX";
        ASSERT_NE(mkdtemp(root), nullptr);
        m_StoreRoot = root;
        m_Store = QUARN_NEW(Cache, kMemDefault)(kMemDefault);
        m_Store->SetPath(EngineString(root));
        m_Store->Initialize(false);
        // The store is handed over only once it has its path and is initialised. Tests call this
        // helper before they make a cached material.
        SetProceduralOutputCacheStore(m_Store);
    }
    // Fills the hash with one repeated byte, so two different bytes give two different hashes and
    // with them separate cache folders.
    static Hash128 HashOf(uint8_t byte)
    {
        Hash128 hash;
        std::memset(hash.bytes, byte, sizeof(hash.bytes));
        return hash;
    }
    // Store folder, then the folder named after the hash, then the file of output 10. It fits only
    // materials whose output has that UID.
    std::string CacheFile(const Hash128& hash) const
    {
        return m_StoreRoot + "/" + GetProceduralCacheFolderName(hash).c_str() + "/10.cache";
    }
    // A file that cannot be opened gives an empty vector rather than a failure, so callers check
    // the size where the file has to exist.
    static std::vector<uint8_t> ReadFile(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // Truncates first, so a shorter content leaves no tail of the old file behind.
    static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A material of the checker graph under a cached behaviour, its hash set before Awake.
    ProceduralMaterial* MakeCachedMaterial(const Hash128& hash, bool changeFirst = false, int32_t textureState = kProceduralTextureEmpty)
    {
        auto* texture = Make<ProceduralTexture>();
        // The state is set before the texture wakes, which lets a test present a texture that
        // already shows an image.
        texture->GetOutputRecord().state = textureState;
        texture->GetOutputRecord().format = kProceduralOutputRAW;
        texture->GetOutputRecord().substanceTextureUID = uint64_t(10) << 32;
        texture->GetOutputRecord().alphaSourceIsGrayscale = false;
        texture->Awake(0);
        auto* material = Make<ProceduralMaterial>();
        material->SetName("Cached");
        material->SetSubstancePackage(m_Archive->GetInstanceID());
        material->SetPrototypeName(EngineString("Board"));
        material->SetLoadingBehavior(kProceduralGenerateAtLoadCached);
        // The hash names the cache folder, so it has to be known before Awake queues the
        // generation that reads or writes there.
        material->SetHash(hash);
        material->GetTextures() = {texture->GetInstanceID()};
        material->GetInputs().push_back(MakeInput("$outputsize", 8, 0, 1, 2.0f, 2.0f));
        SubstanceInput cells = MakeInput("cells", 4, 1, 2, 2.0f);
        cells.alteredTexturesUID = {10};
        material->GetInputs().push_back(cells);
        // An input changed after the hash was set no longer matches the cached outputs: the
        // material is marked stale. This has to come before Awake so that the first generation
        // already sees the mark.
        if (changeFirst)
            material->SetProceduralFloat("cells", 1.0f);
        material->Awake(0);
        m_Device.uploads.clear();
        return material;
    }

    // A 2 × 2 texture of the four colours, row by row.
    Texture2D* MakeInputTexture(const ColorRGBA (&pixels)[4], int32_t usageMode = 0)
    {
        // The first two colours are the bottom row and the last two the top row, which is why the
        // engine sees them in the opposite order.
        auto* source = Make<Texture2D>();
        EXPECT_TRUE(source->InitTexture(2, 2, 4));
        source->SetPixels(0, 0, 2, 2, 4, pixels, 0, 0);
        source->SetUsageModeNoApply(usageMode);
        return source;
    }

    // A material whose one output passes its image input through, fed by a 2 × 2
    // texture of opaque red or the given texture, awake (its generation queued).
    ProceduralMaterial* MakeTextureInputMaterial(Texture2D* given = nullptr)
    {
        SubstancePackageGraph graph;
        SubstancePackageInput size;
        size.uid = 1;
        size.name = "$outputsize";
        size.internalType = 8;
        // 2^1 = 2 pixels each way, the size of the input texture, so an output pixel corresponds
        // to one texture pixel.
        size.defaultValue[0] = 1;
        size.defaultValue[1] = 1;
        SubstancePackageInput picture;
        picture.uid = 3;
        picture.name = "picture";
        picture.internalType = kSubstanceInternalImage;
        graph.inputs = {size, picture};
        SubstancePackageOutput passed;
        passed.uid = 20;
        passed.generator = kSubstanceGenerateImage;
        passed.parameterInputUID = 3;
        // Opaque green is what the output shows when no image arrives. The input is red by
        // default, so a red result shows that the texture was read.
        passed.colour0 = 0xFF00FF00;
        graph.outputs = {passed};
        const std::vector<uint8_t> bytes = WriteSubstancePackage(graph);
        auto* archive = Make<SubstanceArchive>();
        archive->SetPackageBytes(bytes.data(), bytes.size());
        archive->Awake(0);

        const ColorRGBA red[4] = {ColorRGBA(1, 0, 0, 1), ColorRGBA(1, 0, 0, 1), ColorRGBA(1, 0, 0, 1), ColorRGBA(1, 0, 0, 1)};
        Texture2D* source = given != nullptr ? given : MakeInputTexture(red);

        auto* texture = Make<ProceduralTexture>();
        texture->GetOutputRecord().format = kProceduralOutputRAW;
        texture->GetOutputRecord().substanceTextureUID = uint64_t(20) << 32;
        texture->GetOutputRecord().alphaSourceIsGrayscale = false;
        texture->Awake(0);
        auto* material = Make<ProceduralMaterial>();
        material->SetSubstancePackage(archive->GetInstanceID());
        material->GetTextures() = {texture->GetInstanceID()};
        material->GetInputs().push_back(MakeInput("$outputsize", 8, 0, 1, 1.0f, 1.0f));
        SubstanceInput input = MakeInput("picture", kSubstanceInternalImage, 1, 3, 0.0f);
        // Replaces the numeric type that MakeInput gives, since this input's value is a texture.
        input.type = kSubstanceScriptTexture;
        // The input holds the texture's instance id and not a pointer, so the texture may be
        // destroyed while the request still waits.
        input.value.texture = source->GetInstanceID();
        input.alteredTexturesUID = {20};
        material->GetInputs().push_back(input);
        m_Device.uploads.clear();
        material->Awake(0);
        return material;
    }

    RecordingDevice m_Device;
    SubstanceGenerationSystem* m_System = nullptr;
    Cache* m_Store = nullptr;
    std::string m_StoreRoot;
    SubstanceArchive* m_Archive = nullptr;
    // In order of creation; TearDown walks it backwards.
    std::vector<Object*> m_Objects;
};

TEST_F(SubstanceGenerationSystemTest, AMaterialGeneratedAtLoadShowsItsComputedPixelsAndFollowsAChangedInput)
{
    ProceduralMaterial* material = MakeCheckerMaterial(kProceduralGenerateAtLoad);
    EXPECT_FALSE(material->HasFlag(kProceduralBroken));
    EXPECT_EQ(material->GetPendingGenerations(), 1);
    EXPECT_EQ(CountQueued(kSubstanceLink), 1) << "not linked yet: the first generation starts with a link";
    // Runs the whole chain: link, generation on the worker, integration with the upload on the
    // main thread, and the wait on the fence.
    m_System->WaitUntilIdle();

    EXPECT_EQ(material->GetPendingGenerations(), 0);
    EXPECT_NE(material->GetData().engineHandle, nullptr);
    EXPECT_TRUE(TextureOf(material)->HasBeenGenerated());
    const RecordingDevice::Upload& first = UploadOf(material);
    // One upload and no more: linking and generating do not each cause one.
    ASSERT_EQ(first.count, 1);
    ASSERT_EQ(first.width, 4);
    // Two squares a side: red at the top left, blue beside it.
    ASSERT_EQ(first.pixels.size(), 64u);
    // Squares are two pixels wide, so bytes 0 to 3 are pixel 0 in the red square and bytes 8 to 11
    // are pixel 2, the first one of the blue square beside it.
    EXPECT_EQ(std::vector<uint8_t>(first.pixels.begin(), first.pixels.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(first.pixels.begin() + 8, first.pixels.begin() + 12), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(m_Device.insertedFences, 1u) << "the fence is inserted after the uploads";
    EXPECT_EQ(m_Device.waitedFences, std::vector<uint32_t>{1}) << "and the worker waits on that fence";

    // Setting the value queues nothing by itself; the rebuild that follows does.
    material->SetProceduralFloat("cells", 4.0f);
    material->RebuildTextures();
    // The material already has its engine handle, so the rebuild queues a generation directly,
    // without another link.
    EXPECT_EQ(CountQueued(kSubstanceGenerate), 1);
    m_System->WaitUntilIdle();
    const RecordingDevice::Upload& second = UploadOf(material);
    EXPECT_EQ(second.count, 2);
    EXPECT_EQ(std::vector<uint8_t>(second.pixels.begin() + 4, second.pixels.begin() + 8), (std::vector<uint8_t>{0, 0, 255, 255}))
        << "four squares a side: the second pixel is blue";
    EXPECT_EQ(material->GetPendingGenerations(), 0);
}

TEST_F(SubstanceGenerationSystemTest, TheWorkerIsTheNamedThreadAtTheLowestPriority)
{
    // The thread starts with the system's first batch of work, so something is generated before
    // the thread is inspected.
    MakeCheckerMaterial(kProceduralGenerateAtLoad);
    m_System->WaitUntilIdle();
    EXPECT_STREQ(m_System->GetThread().GetName(), "QuarnSubstanceThread");
    EXPECT_TRUE(m_System->GetThread().IsRunning());
    EXPECT_EQ(m_System->GetProcessorUsage(), 1);
    EXPECT_EQ(m_System->GetThread().GetPriority(), 0);
    m_System->SetProcessorUsage(2);
    EXPECT_EQ(m_System->GetThread().GetPriority(), Thread::kNormalPriority);
    // Also restores the setting for the tests that follow, since the system outlives this one.
    m_System->SetProcessorUsage(1);
    EXPECT_EQ(m_System->GetThread().GetPriority(), 0);
}

TEST_F(SubstanceGenerationSystemTest, TheAnimatedListIsSubstanceMemory)
{
    ProceduralMaterial* material = MakeCheckerMaterial(kProceduralGenerateAtLoad);
    m_System->WaitUntilIdle();
    material->SetFlag(kProceduralAnimated, true);
    m_System->RegisterAnimated(*material);
    ASSERT_EQ(m_System->GetAnimatedMaterials().size(), 1u);
    // The list is shared by every test of the process and keeps its room, so its own
    // growth need not allocate here; a copy of it must, under the list's label.
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    {
        // Copying a list of one entry asks for one block. Counting covers the calling thread
        // alone, so allocations of the worker do not disturb the number.
        const SubstanceGenerationSystem::AnimatedList copy = m_System->GetAnimatedMaterials();
        EXPECT_EQ(copy.size(), 1u);
    }
    memory.SetLabelCounting(false);
    EXPECT_EQ(memory.GetLabelAllocationCount(kMemSubstance), 1u);
    // The list belongs to the shared system, so the material is taken out before TearDown deletes
    // it.
    m_System->UnregisterAnimated(material->GetInstanceID());
}

TEST_F(SubstanceGenerationSystemTest, RequestsWaitingInTheQueueAreMerged)
{
    ProceduralMaterial* material = MakeCheckerMaterial(kProceduralGenerateAtLoad);
    m_System->WaitUntilIdle();
    ASSERT_NE(material->GetData().engineHandle, nullptr);
    ASSERT_EQ(material->GetPendingGenerations(), 0);

    // The first request captures two squares a side. The second, made after the input changed to
    // 1, finds it still waiting and replaces its content instead of joining the queue.
    material->RebuildTextures();
    material->SetProceduralFloat("cells", 1.0f);
    material->RebuildTextures();
    EXPECT_EQ(CountQueued(kSubstanceGenerate), 1);
    EXPECT_EQ(material->GetPendingGenerations(), 1) << "the merged request gave its count back";
    const auto& queue = m_System->GetMainQueue();
    auto generate = std::find_if(queue.begin(), queue.end(), [](const SubstanceCommand& c) { return c.kind == kSubstanceGenerate; });
    ASSERT_NE(generate, queue.end());
    // Position 1 holds "cells", because MakeCheckerMaterial adds "$outputsize" first.
    EXPECT_EQ(generate->request->inputs.at(1).value.scalar[0], 1.0f) << "the waiting request carries the later state";

    m_System->QueueClearCache(*material);
    m_System->QueueClearCache(*material);
    EXPECT_EQ(CountQueued(kSubstanceClearHandleCache), 1) << "one cache clear per engine handle";
    m_System->WaitUntilIdle();
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    // One upload from loading and one from the merged rebuild. Unmerged, the two rebuilds would
    // have brought it to 3.
    EXPECT_EQ(UploadOf(material).count, 2);
}

TEST_F(SubstanceGenerationSystemTest, ALinkThatGeneratesNothingGivesItsCountBack)
{
    // Generated on request, linked while the world plays without being asked to
    // generate: linked only.
    ASSERT_TRUE(IsWorldPlaying());
    ProceduralMaterial* material = MakeCheckerMaterial(kProceduralGenerateOnRequest);
    // The return value tells whether a link of the material was already waiting: false now, true
    // for the second call, which adds nothing to the queue.
    EXPECT_FALSE(m_System->QueueLink(*material));
    // Stands for the count that a caller takes before asking for a generation. The link generates
    // nothing here, so it has to return the count, or the material would look busy for good.
    material->AddPendingGeneration();
    EXPECT_TRUE(m_System->QueueLink(*material)) << "a link of the material already waits";
    EXPECT_EQ(CountQueued(kSubstanceLink), 1);
    m_System->WaitUntilIdle();
    EXPECT_NE(material->GetData().engineHandle, nullptr);
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    EXPECT_EQ(UploadOf(material).count, 0);
}

TEST_F(SubstanceGenerationSystemTest, GenerationsQueuedBeforeACancelAreDroppedAndLaterOnesRun)
{
    ProceduralMaterial* before = MakeCheckerMaterial(kProceduralGenerateAtLoad);
    ProceduralMaterial* after = MakeCheckerMaterial(kProceduralGenerateAtLoad);
    // Both materials finish their load first, so a count of 1 below means that the rebuild was
    // dropped and 2 that it ran.
    m_System->WaitUntilIdle();
    ASSERT_EQ(UploadOf(before).count, 1);
    ASSERT_EQ(UploadOf(after).count, 1);

    before->SetProceduralFloat("cells", 1.0f);
    before->RebuildTextures();
    // The order of the commands is what matters: the first material's rebuild is queued ahead of
    // the cancel, the second material's after it.
    before->StopRebuilds(false);
    after->SetProceduralFloat("cells", 1.0f);
    after->RebuildTextures();
    m_System->WaitUntilIdle();
    EXPECT_EQ(UploadOf(before).count, 1) << "dropped";
    // Dropping the command without returning its count would leave the material pending forever.
    EXPECT_EQ(before->GetPendingGenerations(), 0) << "a dropped generation gives its count back";
    EXPECT_EQ(UploadOf(after).count, 2);
    EXPECT_EQ(after->GetPendingGenerations(), 0);
}

TEST_F(SubstanceGenerationSystemTest, HundredFinishedMaterialsIntegrateFortyAStepLowestIdFirstWithTheFenceAfterTheLast)
{
    std::vector<ProceduralMaterial*> materials;
    for (int i = 0; i < 100; ++i)
    {
        auto* material = Make<ProceduralMaterial>();
        // The materials are never awakened and have no textures. A count set by hand is all that
        // is needed to see when each one is integrated.
        material->SetPendingGenerations(1);
        materials.push_back(material);
    }
    // Sorted by id, the index in this vector is the expected order of integration, which the check
    // in the steps below relies on.
    std::sort(materials.begin(), materials.end(), [](Object* a, Object* b) { return a->GetInstanceID() < b->GetInstanceID(); });
    // Posted in descending id order: integration still takes the lowest ids first.
    for (auto it = materials.rbegin(); it != materials.rend(); ++it)
    {
        SubstanceCommand ready;
        ready.kind = kSubstanceOutputReady;
        ready.materialID = (*it)->GetInstanceID();
        ready.code = 1;
        // The buffer passes to the system with the message, and the test does not free it. It is
        // allocated under the Substance label, like a real output.
        ready.output.buffer = MallocWithLabel(16, 16, kMemSubstance);
        m_System->PostMessage(ready);
    }
    const uint32_t fences = m_Device.insertedFences;
    // 100 finished materials less 40 a step leave 60, then 20; the last step takes the remaining
    // 20 and leaves none.
    const size_t expectedLeft[] = {60, 20, 0};
    size_t integrated = 0;
    for (size_t step = 0; step < 3; ++step)
    {
        m_System->ProcessQueue(1);
        EXPECT_EQ(m_System->GetFinishedMaterialCount(), expectedLeft[step]) << "step " << step;
        integrated = 100 - expectedLeft[step];
        // After the first step the indices 0 to 39 must be back at zero and 40 to 99 still at 1. A
        // step that took materials in the order of posting would fail here.
        for (size_t i = 0; i < materials.size(); ++i)
            ASSERT_EQ(materials[i]->GetPendingGenerations(), i < integrated ? 0 : 1) << "step " << step << " material " << i;
        // The fence has to cover all the uploads, so it is inserted, and the worker's wait queued,
        // only in the step that empties the list.
        EXPECT_EQ(CountQueued(kSubstanceWaitForDeviceFence), step == 2 ? 1 : 0) << "step " << step;
        EXPECT_EQ(m_Device.insertedFences - fences, step == 2 ? 1u : 0u);
    }
    EXPECT_EQ(m_System->GetOutputsAwaitingIntegration(), 0);
}

TEST_F(SubstanceGenerationSystemTest, TwoGenerationsIntegratedAsOneEntryGiveBackTwoCounts)
{
    auto* material = Make<ProceduralMaterial>();
    // Two results for one material share an entry among the finished ones. Integration therefore
    // has to return as many counts as results arrived, not one for the entry.
    material->SetPendingGenerations(2);
    for (int generation = 0; generation < 2; ++generation)
    {
        SubstanceCommand ready;
        ready.kind = kSubstanceOutputReady;
        ready.materialID = material->GetInstanceID();
        ready.code = 1;
        ready.output.buffer = MallocWithLabel(16, 16, kMemSubstance);
        m_System->PostMessage(ready);
    }
    m_System->WaitUntilIdle();
    EXPECT_EQ(material->GetPendingGenerations(), 0);
}

// A 2048 × 1024 output needs more than the 128 MiB generation budget of level 0 while it
// is computed: the engine asks for more and the handle's level rises one step; the
// generation goes on and the output arrives.
TEST_F(SubstanceGenerationSystemTest, AComputationNeedingMoreThanItsBudgetRaisesTheHandlesLevelOnce)
{
    SubstancePackageGraph graph;
    SubstancePackageInput size;
    size.uid = 1;
    size.name = "$outputsize";
    size.internalType = 8;
    // 2^11 = 2048 by 2^10 = 1024 pixels.
    size.defaultValue[0] = 11;
    size.defaultValue[1] = 10;
    graph.inputs = {size};
    SubstancePackageOutput solid;
    solid.uid = 10;
    graph.outputs = {solid};
    const std::vector<uint8_t> bytes = WriteSubstancePackage(graph);
    auto* archive = Make<SubstanceArchive>();
    archive->SetPackageBytes(bytes.data(), bytes.size());
    archive->Awake(0);
    auto* texture = Make<ProceduralTexture>();
    texture->GetOutputRecord().format = kProceduralOutputRAW;
    texture->GetOutputRecord().substanceTextureUID = uint64_t(10) << 32;
    texture->GetOutputRecord().alphaSourceIsGrayscale = false;
    texture->Awake(0);
    auto* material = Make<ProceduralMaterial>();
    material->SetName("Large");
    material->SetSubstancePackage(archive->GetInstanceID());
    material->GetInputs().push_back(MakeInput("$outputsize", 8, 0, 1, 11.0f, 10.0f));
    material->GetTextures() = {texture->GetInstanceID()};
    // Capturing starts before Awake so that a message about the budget from any stage is seen.
    LogCapture log;
    material->Awake(0);
    m_Device.uploads.clear();
    m_System->WaitUntilIdle();
    ASSERT_FALSE(material->HasFlag(kProceduralBroken));
    // The material keeps its handle as the base record type, so it is cast to the engine handle to
    // read the level.
    const auto* handle = static_cast<const ProceduralEngineHandle*>(material->GetData().engineHandle);
    ASSERT_NE(handle, nullptr);
    // Levels start at 0, so 1 means a single rise. A higher number would mean that the first
    // larger budget was not enough or that the request was repeated.
    EXPECT_EQ(handle->GetBudgetLevel(), 1) << "one request for more memory during the computation";
    EXPECT_EQ(log.Count("memory budget"), 0) << "the engine took every budget it was handed";
    EXPECT_EQ(UploadOf(material).count, 1) << "the output arrives";
    EXPECT_TRUE(texture->HasBeenGenerated());
    EXPECT_EQ(texture->GetDataWidth(), 2048);
    EXPECT_EQ(texture->GetDataHeight(), 1024);
}

// A finished output goes to the texture its route names; an output without a route is
// ignored, and a route that names another output is warned about and takes nothing.
TEST_F(SubstanceGenerationSystemTest, AFinishedOutputIsTakenOnlyThroughARouteThatNamesIt)
{
    SubstancePackageGraph graph;
    // The package is written as already linked, so the engine can open it directly and the linker
    // plays no part.
    graph.linked = true;
    SubstancePackageOutput output;
    output.uid = 0x2a;
    graph.outputs.push_back(output);
    const std::vector<uint8_t> linked = WriteSubstancePackage(graph);
    SubstanceContext* context = nullptr;
    // The engine's calls answer 0 on success. The handle is made from the context, so at the end
    // the handle is released first and the context after it.
    ASSERT_EQ(SubstanceEngine::CreateContext(&context, nullptr, 0x10005, 0), 0u);
    SubstanceHandle* handle = nullptr;
    ASSERT_EQ(substanceHandleInit(&handle, context, linked.data(), linked.size(), 0), 0u);

    // The upper half, 5, stands for the UID before linking; the lower half is the linked UID that
    // has to match the output. Texture 77 is only a key for the results, and no such object
    // exists.
    auto route = [](uint32_t linkedUID) {
        ProceduralOutputRecord record;
        record.texture = 77;
        record.substanceTextureUID = (uint64_t(5) << 32) | linkedUID;
        return record;
    };
    struct Case
    {
        const char* what;
        bool routed;
        uint32_t routeUID;
        int warnings;
        int grabFailures;
    };
    const Case cases[] = {
        {"no route", false, 0, 0, 0},
        {"a route naming another output", true, 0x2b, 1, 0},
        // The route matches, but nothing was computed: the grab fails and says so.
        {"a route naming it", true, 0x2a, 0, 1},
    };
    for (const Case& c : cases)
    {
        // The routes and outputs are those of the shared system, so each case starts from empty
        // ones and does not see what the last one left.
        m_System->GetOutputRouting().clear();
        m_System->SetCurrentOutputs({});
        // The route is filed under the finished output's UID in both routed cases; only the UID
        // inside the record differs. So a lookup that finds something is not enough, the record
        // must name the output too.
        if (c.routed)
            m_System->GetOutputRouting()[0x2a] = route(c.routeUID);
        LogCapture log;
        m_System->TakeCompletedOutput(handle, 0);
        // The message prints the UID as eight hexadecimal digits, so 0x2a appears as 0000002a.
        EXPECT_EQ(log.Count("Received Substance output 0000002a with no associated texture"), c.warnings) << c.what;
        EXPECT_EQ(log.Count("Failed to retrieve substance texture data"), c.grabFailures) << c.what;
        const auto& outputs = m_System->GetCurrentOutputs();
        // The failed grab still leaves an entry for texture 77, with no buffer. Entry and failure
        // message therefore go together: one each for the matching route, none otherwise.
        EXPECT_EQ(outputs.count(77), size_t(c.grabFailures)) << c.what << ": only a named route reaches its texture";
        for (const auto& [texture, taken] : outputs)
            EXPECT_EQ(taken.buffer, nullptr) << c.what << ", texture " << texture;
    }
    LogCapture log;
    // The graph has a single output, at index 0, so the engine has nothing to describe at index 1.
    m_System->TakeCompletedOutput(handle, 1);
    EXPECT_TRUE(log.Messages().empty()) << "an output the engine does not describe is ignored";
    m_System->GetOutputRouting().clear();
    m_System->SetCurrentOutputs({});
    SubstanceEngine::ReleaseHandle(handle);
    SubstanceEngine::ReleaseContext(context);
}

TEST_F(SubstanceGenerationSystemTest, ReusedLinkedDataMakesAnEngineHandleOfItsOwnSize)
{
    // Linked as the only material of its batch, so the linked package can be saved in the archive
    // under the prototype name, where the second material finds it.
    ProceduralMaterial* first = MakeCheckerMaterial(kProceduralGenerateAtLoad, kProceduralUseSavedLinkedData);
    m_System->WaitUntilIdle();
    ASSERT_TRUE(m_Archive->GetPackage()->HasLinkedData(EngineString("Board"))) << "linked alone: the linked data is saved";
    ASSERT_NE(first->GetData().engineHandle, nullptr);

    ProceduralMaterial* second = MakeCheckerMaterial(kProceduralGenerateAtLoad, kProceduralUseSavedLinkedData);
    m_System->WaitUntilIdle();
    EXPECT_FALSE(second->HasFlag(kProceduralBroken));
    EXPECT_NE(second->GetData().engineHandle, nullptr);
    // The upload shows that the handle made from the saved data can actually generate, not merely
    // that it exists.
    EXPECT_EQ(UploadOf(second).count, 1);
}

TEST_F(SubstanceGenerationSystemTest, MaterialsThatCannotGenerateAreBrokenAndQueueNothing)
{
    auto* empty = Make<ProceduralMaterial>();
    empty->Awake(0);
    EXPECT_TRUE(empty->HasFlag(kProceduralBroken)) << "no textures";
    // A broken material must take no pending count, because no generation will ever return it.
    empty->RebuildTextures();
    EXPECT_EQ(empty->GetPendingGenerations(), 0);
    // There is nothing to check afterwards: the call only has to come back although no generation
    // will finish.
    empty->RebuildTexturesImmediately();

    struct Case
    {
        int32_t behavior;
        bool broken;
    };
    // The package id resolves to no object. A material that should generate from it is broken by
    // that, while one whose textures were baked and its package discarded is not.
    for (const Case c : {Case{kProceduralGenerateAtLoad, true}, Case{kProceduralBakeAndDiscard, false}})
    {
        auto* texture = Make<ProceduralTexture>();
        texture->Awake(0);
        auto* material = Make<ProceduralMaterial>();
        material->SetSubstancePackage(0x7FFFFFF0);
        material->SetLoadingBehavior(c.behavior);
        material->GetTextures() = {texture->GetInstanceID()};
        material->Awake(0);
        EXPECT_EQ(material->HasFlag(kProceduralBroken), c.broken) << "behaviour " << c.behavior << " with a missing package";
        EXPECT_EQ(material->GetSubstancePackage(), 0) << "the reference is cleared";
        EXPECT_EQ(material->GetPendingGenerations(), 0) << "behaviour " << c.behavior;
    }
    EXPECT_EQ(CountQueued(kSubstanceLink) + CountQueued(kSubstanceGenerate), 0);
}
TEST_F(SubstanceGenerationSystemTest, ACachedMaterialWritesItsOutputsAndALaterOneReadsThemInsteadOfComputing)
{
    // The store comes first: the material's first generation already looks for cached outputs and
    // writes its own.
    InstallStore();
    const Hash128 hash = HashOf(7);
    ProceduralMaterial* writer = MakeCachedMaterial(hash);
    m_System->WaitUntilIdle();
    const std::vector<uint8_t> written = ReadFile(CacheFile(hash));
    ASSERT_GE(written.size(), kProceduralCacheHeaderSize);
    // The header starts with the magic number in little-endian order. The top byte is widened
    // before the shift, because shifting it by 24 as a signed int could overflow.
    EXPECT_EQ(written[0] | written[1] << 8 | written[2] << 16 | uint32_t(written[3]) << 24, kProceduralCacheMagic);
    // Bytes 12 to 15 give the compressed size, so header plus that size is the exact length of the
    // file. The test of damaged files depends on this relation.
    const uint32_t compressed = written[12] | written[13] << 8 | written[14] << 16 | uint32_t(written[15]) << 24;
    EXPECT_EQ(written.size(), compressed + kProceduralCacheHeaderSize);
    EXPECT_TRUE(writer->HasFlag(kProceduralOutputsCached));
    EXPECT_TRUE(IsProceduralCacheAvailable(*writer));

    // A green image in the file: a reader shows green, so it read rather than computed.
    std::vector<uint8_t> green(4 * 4 * 4);
    for (size_t i = 0; i < green.size(); i += 4)
        green[i + 1] = green[i + 3] = 255;
    ProceduralCacheImage image;
    image.pixels = green.data();
    image.width = image.height = 4;
    image.mipCount = 1;
    // Only the image file is replaced. The folder's info file from the first material stays and
    // still lists it, so the cache remains valid for the reader.
    ASSERT_TRUE(WriteProceduralCacheFile(CacheFile(hash).c_str(), image, green.size()));
    const std::vector<uint8_t> before = ReadFile(CacheFile(hash));
    ProceduralMaterial* reader = MakeCachedMaterial(hash);
    m_System->WaitUntilIdle();
    // A computed checker would be red and blue, so an all green upload can only have come from the
    // file.
    EXPECT_EQ(UploadOf(reader).pixels, green);
    EXPECT_EQ(ReadFile(CacheFile(hash)), before) << "a read leaves the file as it was";
    EXPECT_EQ(reader->GetPendingGenerations(), 0);
}

TEST_F(SubstanceGenerationSystemTest, ACacheFileOneByteShortOrLongIsDeletedAndWrittenAgainWhole)
{
    InstallStore();
    const Hash128 hash = HashOf(255);
    MakeCachedMaterial(hash);
    m_System->WaitUntilIdle();
    const std::vector<uint8_t> whole = ReadFile(CacheFile(hash));
    ASSERT_FALSE(whole.empty());
    // The first round cuts the last byte off and the second adds one. Either way the length no
    // longer matches the header, and the file may not be used.
    for (int change : {-1, +1})
    {
        std::vector<uint8_t> damaged = whole;
        if (change < 0)
            damaged.pop_back();
        else
            damaged.push_back(0);
        WriteFile(CacheFile(hash), damaged);
        ProceduralMaterial* material = MakeCachedMaterial(hash);
        m_System->WaitUntilIdle();
        // The computation gives the same pixels each time, so the rewritten file must equal the
        // first one byte for byte. It also leaves the next round with a whole file.
        EXPECT_EQ(ReadFile(CacheFile(hash)), whole) << "computed again and rewritten whole (" << change << ")";
        EXPECT_EQ(UploadOf(material).pixels.size(), 64u);
        EXPECT_EQ(UploadOf(material).pixels.at(0), 255) << "the checker's red corner";
    }
}

TEST_F(SubstanceGenerationSystemTest, AFolderWhoseInfoFileListsNoFilesIsNeitherAvailableNorRead)
{
    InstallStore();
    const Hash128 hash = HashOf(9);
    ProceduralMaterial* writer = MakeCachedMaterial(hash);
    m_System->WaitUntilIdle();
    ASSERT_TRUE(IsProceduralCacheAvailable(*writer));
    // A whole green file stays in the folder, but its info file lists nothing.
    std::vector<uint8_t> green(4 * 4 * 4);
    for (size_t i = 0; i < green.size(); i += 4)
        green[i + 1] = green[i + 3] = 255;
    ProceduralCacheImage image;
    image.pixels = green.data();
    image.width = image.height = 4;
    image.mipCount = 1;
    // The file is valid in itself. If the reader trusted the file without asking the info file,
    // the result would be green.
    ASSERT_TRUE(WriteProceduralCacheFile(CacheFile(hash).c_str(), image, green.size()));
    const EngineString folder(m_StoreRoot.c_str());
    // Writes the info file anew with an empty list, which takes the image file out of the cache
    // without touching it.
    ASSERT_TRUE(WriteVersionInfoFile(AppendPathName(folder, GetProceduralCacheFolderName(hash)), dynamic_array<EngineString>(kMemTempAlloc)));
    EXPECT_FALSE(IsProceduralCacheAvailable(*writer));

    ProceduralMaterial* reader = MakeCachedMaterial(hash);
    m_System->WaitUntilIdle();
    ASSERT_EQ(UploadOf(reader).pixels.size(), 64u);
    EXPECT_EQ(UploadOf(reader).pixels.at(0), 255) << "computed: the checker's red corner, not the file's green";
    // The new write lists the output again, so the folder recovers without being deleted by hand.
    EXPECT_TRUE(IsProceduralCacheAvailable(*reader)) << "the computed outputs are written and listed again";
}

// Availability asks for the file of every output the material records: a texture
// destroyed after its file was written leaves the output available, and an output whose
// file is gone is not, whether or not its texture is still there.
TEST_F(SubstanceGenerationSystemTest, AvailabilityChecksTheFileOfEveryRecordedOutput)
{
    InstallStore();
    const Hash128 hash = HashOf(11);
    ProceduralMaterial* material = MakeCachedMaterial(hash);
    m_System->WaitUntilIdle();
    ASSERT_TRUE(IsProceduralCacheAvailable(*material));
    // One output is recorded, so availability here depends on a single file.
    ASSERT_EQ(material->GetData().outputs.size(), 1u);

    Object* texture = InstanceIDToObject(material->GetTextures().at(0));
    ASSERT_NE(texture, nullptr);
    // The entry is cleared because the texture is deleted by the test itself; otherwise TearDown
    // would delete it a second time.
    for (Object*& kept : m_Objects)
        if (kept == texture)
            kept = nullptr;
    DeleteObject(texture);
    EXPECT_TRUE(IsProceduralCacheAvailable(*material)) << "the output's file is still in the folder";

    // remove answers true only if the file was there, which also confirms that the check just
    // before it looked at an existing file.
    ASSERT_TRUE(std::filesystem::remove(CacheFile(hash)));
    EXPECT_FALSE(IsProceduralCacheAvailable(*material)) << "the output's file is gone";
}

TEST_F(SubstanceGenerationSystemTest, AStaleCacheIsNeitherReadNorWritten)
{
    InstallStore();
    const Hash128 hash = HashOf(3);
    // The changed input makes the pixels differ from what the hash stands for. Reading the cache
    // would show the wrong image and writing would store a wrong one under that hash.
    ProceduralMaterial* material = MakeCachedMaterial(hash, true);
    EXPECT_TRUE(material->HasFlag(kProceduralCachedOutputsStale));
    m_System->WaitUntilIdle();
    EXPECT_EQ(UploadOf(material).count, 1);
    EXPECT_FALSE(std::filesystem::exists(CacheFile(hash)));
    EXPECT_FALSE(IsProceduralCacheAvailable(*material));
}
// A write asks the cache for the room its file takes, compressed, and nothing more: a
// cache with just that room left takes the file without evicting another material's
// folder; one byte less, with nothing it may evict, refuses it (no file, not marked as
// cached).
TEST_F(SubstanceGenerationSystemTest, ACacheWriteAsksForTheCompressedFilesRoomAndRefusedRoomWritesNothing)
{
    InstallStore();
    const Hash128 first = HashOf(20);
    MakeCachedMaterial(first);
    m_System->WaitUntilIdle();
    // Measured from a real write. The later materials compute the same image, so their files have
    // this size too.
    const int64_t fileSize = int64_t(ReadFile(CacheFile(first)).size());
    ASSERT_GT(fileSize, 0);
    // The raw image is 4 × 4 × 4 = 64 bytes. Unless the file is smaller than that plus its header,
    // the test could not tell a request for compressed room from one for raw room.
    ASSERT_LT(fileSize, int64_t(64 + kProceduralCacheHeaderSize)) << "the checker compresses below its raw size";
    const struct
    {
        uint8_t hashByte;
        int64_t room;
        bool written;
    } cases[] = {{21, fileSize, true}, {22, fileSize - 1, false}};
    // Only the refused case could evict: a read-only cache evicts nothing.
    for (const auto& c : cases)
    {
        m_Store->SetReadOnly(!c.written);
        // The limit is set relative to what the store uses now, so the first case's folder is
        // already counted when the second case runs. What is left is the case's room exactly.
        m_Store->SetMaximumDiskSpaceAvailable(m_Store->GetBytesUsed() + c.room);
        ProceduralMaterial* material = MakeCachedMaterial(HashOf(c.hashByte));
        m_System->WaitUntilIdle();
        EXPECT_EQ(std::filesystem::exists(CacheFile(HashOf(c.hashByte))), c.written) << "room " << c.room;
        EXPECT_EQ(material->HasFlag(kProceduralOutputsCached), c.written) << "room " << c.room;
        EXPECT_EQ(UploadOf(material).pixels.size(), 64u) << "the computed output is delivered either way";
        EXPECT_TRUE(std::filesystem::exists(CacheFile(first))) << "no other folder evicted (room " << c.room << ")";
    }
}

// A texture already showing an image (generated or baked) keeps its existing cache file
// as it is; the kept file is still listed, so the folder is not deleted with it and the
// cache answers available.
TEST_F(SubstanceGenerationSystemTest, AKeptCacheFileOfAShownTextureIsListed)
{
    InstallStore();
    const EngineString root(m_StoreRoot.c_str());
    for (int32_t state : {int32_t(kProceduralTextureBaked), int32_t(kProceduralTextureGenerated)})
    {
        // Separate hashes keep the two states in separate folders, so the second round does not
        // find the file that the first one listed.
        const Hash128 hash = HashOf(uint8_t(30 + state));
        std::vector<uint8_t> green(4 * 4 * 4);
        for (size_t i = 0; i < green.size(); i += 4)
            green[i + 1] = green[i + 3] = 255;
        ProceduralCacheImage image;
        image.pixels = green.data();
        image.width = image.height = 4;
        image.mipCount = 1;
        const EngineString folder = AppendPathName(root, GetProceduralCacheFolderName(hash));
        std::filesystem::create_directories(folder.c_str());
        ASSERT_TRUE(WriteProceduralCacheFile(CacheFile(hash).c_str(), image, green.size()));
        // The file lies in the folder but is not listed, so the generation has to add it to the
        // list for the cache to answer available.
        ASSERT_TRUE(WriteVersionInfoFile(folder, dynamic_array<EngineString>(kMemTempAlloc)));
        const std::vector<uint8_t> kept = ReadFile(CacheFile(hash));

        ProceduralMaterial* material = MakeCachedMaterial(hash, false, state);
        m_System->WaitUntilIdle();
        // Still the green image: the checker that the material would compute has not replaced it.
        EXPECT_EQ(ReadFile(CacheFile(hash)), kept) << "state " << state;
        EXPECT_TRUE(material->HasFlag(kProceduralOutputsCached)) << "state " << state;
        EXPECT_TRUE(IsProceduralCacheAvailable(*material)) << "state " << state;
    }
}

// The conversions of a read texture for the engine's image formats: a 4 × 4 image of
// one colour.
TEST(ProceduralTextureInputPixels, ConvertTheReadPixelsForTheEngineFormat)
{
    struct Case
    {
        const char* what;
        int32_t channels;
        bool luminance;
        bool sixteenBit;
        int32_t bytesPerPixel;
        uint8_t value[3];
        std::vector<uint32_t> expected; // the first pixel's values
    };
    // The luminance is the mean of the three colours: (255 + 0 + 0) / 3 = 85. Colour is widened by
    // 257, so 255 becomes 65535 and 1 becomes 257. White as 16-bit luminance gives 255 × 256 =
    // 65280 and not 65535.
    const Case cases[] = {
        {"8-bit luminance of red", 3, true, false, 1, {255, 0, 0}, {85}},
        {"16-bit colour", 4, false, true, 8, {255, 1, 0}, {65535, 257, 0, 65535}},
        {"16-bit luminance", 3, true, true, 2, {255, 255, 255}, {65280}},
        {"8-bit colour untouched", 3, false, false, 3, {9, 8, 7}, {9, 8, 7}},
    };
    for (const Case& c : cases)
    {
        SubstanceTextureInputState input;
        input.imageWidth = input.imageHeight = 4;
        input.imageChannels = c.channels;
        // 16 pixels of interleaved bytes; a fourth channel, where there is one, is filled with
        // 255.
        input.image.resize(16 * size_t(c.channels));
        for (size_t p = 0; p < 16; ++p)
            for (int32_t k = 0; k < c.channels; ++k)
                input.image[p * size_t(c.channels) + size_t(k)] = k < 3 ? c.value[k] : 255;
        // A 16-bit conversion writes to this second buffer, which has to be allocated before the
        // call: 16 × 8 = 128 bytes for colour, 16 × 2 = 32 for luminance.
        if (c.sixteenBit)
            ASSERT_TRUE(input.buffer16.Allocate(16 * size_t(c.bytesPerPixel))) << c.what;
        ConvertTextureInputPixels(input, c.luminance, c.sixteenBit, c.bytesPerPixel);
        std::vector<uint32_t> first;
        // The number of expected values decides how much of the first pixel is read: one for
        // luminance, three or four for colour.
        for (size_t k = 0; k < c.expected.size(); ++k)
        {
            if (c.sixteenBit)
                first.push_back(reinterpret_cast<const uint16_t*>(input.buffer16.data())[k]);
            else
                first.push_back(input.image.at(k));
        }
        EXPECT_EQ(first, c.expected) << c.what;
        if (c.luminance && !c.sixteenBit)
        {
            // Three channels shrink to one, from 48 bytes to 16.
            EXPECT_EQ(input.image.size(), 16u) << "one channel";
            // The shrunken image replaces the old one, so the pointer kept for the engine has to
            // follow it or it would refer to the former pixels.
            EXPECT_EQ(input.engineTexture.buffer, input.image.data()) << "the engine is handed the new image";
        }
    }
}

TEST_F(SubstanceGenerationSystemTest, AnImageInputWithoutATextureHandsZerosAndAnUnknownFormatIsRefused)
{
    SubstanceRequest request;
    request.materialID = 0;
    // The 3 is the input's internal index, which PrepareTextureInput searches by. It differs on
    // purpose from its position in the request, 0, and from its UID, 5.
    SubstanceInput image = MakeInput("picture", kSubstanceInternalImage, 3, 5, 0.0f);
    request.inputs.push_back(image);
    request.textureInputs.resize(1);
    for (uint8_t format : {uint8_t(0), uint8_t(16)})
    {
        SubstanceTextureInput engine{};
        engine.requestedWidth = 2;
        engine.requestedHeight = 2;
        engine.requestedPixelFormat = format;
        engine.requestedMipmapCount = 1;
        PrepareTextureInput(request, *m_System, 3, engine);
        ASSERT_NE(engine.buffer, nullptr) << int(format);
        EXPECT_EQ(engine.width, 2);
        EXPECT_EQ(engine.pixelFormat, format);
        // Four pixels of four 8-bit channels take 16 bytes, of four 16-bit channels 32.
        const size_t bytes = format == 0 ? 16 : 32;
        const auto* pixels = static_cast<const uint8_t*>(engine.buffer);
        EXPECT_TRUE(std::all_of(pixels, pixels + bytes, [](uint8_t b) { return b == 0; })) << int(format);
    }
    // The loop ended with format 16, so the slot still holds a buffer for this size and format.
    SubstanceTextureInput same{};
    same.requestedWidth = 2;
    same.requestedHeight = 2;
    same.requestedPixelFormat = 16;
    PrepareTextureInput(request, *m_System, 3, same);
    EXPECT_EQ(same.buffer, request.textureInputs[0].buffer16.data()) << "the same request reuses the buffer";
    for (uint8_t refused : {uint8_t(29), uint8_t(2)})
    {
        SubstanceTextureInput engine{};
        engine.requestedWidth = 2;
        engine.requestedHeight = 2;
        engine.requestedPixelFormat = refused;
        PrepareTextureInput(request, *m_System, 3, engine);
        // A refusal leaves the buffer null, as the zeroed structure had it, even though the slot
        // holds pixels from the earlier requests.
        EXPECT_EQ(engine.buffer, nullptr) << int(refused);
    }
}

// What a generation hands the engine for its inputs is Substance memory: the widened
// pixels of a 16-bit image input and the characters of a string input, each asked for
// once.
TEST_F(SubstanceGenerationSystemTest, TheInputDataHandedToTheEngineIsSubstanceMemory)
{
    ProceduralMaterial* material = MakeCheckerMaterial(kProceduralGenerateAtLoad);
    m_System->WaitUntilIdle();
    ASSERT_NE(material->GetData().engineHandle, nullptr);
    MemoryManager& memory = GetMemoryManager();
    // Counts what the given work allocates under the Substance label on this thread only. The
    // reset comes first because the counters are shared by the process.
    auto countSubstance = [&](const std::function<void()>& work) {
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        work();
        memory.SetLabelCounting(false);
        return memory.GetLabelAllocationCount(kMemSubstance);
    };
    for (uint8_t format : {uint8_t(16), uint8_t(0)})
    {
        SubstanceRequest request;
        request.inputs.push_back(MakeInput("picture", kSubstanceInternalImage, 3, 5, 0.0f));
        request.textureInputs.resize(1);
        SubstanceTextureInput engine{};
        engine.requestedWidth = engine.requestedHeight = 2;
        engine.requestedPixelFormat = format;
        const uint64_t count = countSubstance([&] { PrepareTextureInput(request, *m_System, 3, engine); });
        EXPECT_EQ(count, format == 16 ? 1u : 0u) << "engine format " << int(format) << ": only a 16-bit format has a widened copy";
    }
    // A generation of one changed input, twice but for the input's type: the rest of the
    // pass (the budget, the computation) asks for the same in both.
    auto countGeneration = [&](int32_t internalType, std::u32string* sent) {
        // The test owns this request and deletes it below. The material must already have its
        // engine handle, which is why it was generated first.
        SubstanceRequest* request = CopyDataForGeneration(*material);
        EXPECT_NE(request->GetEngineHandle(), nullptr);
        // Neither index 7 nor UID 9 exists in the checker's graph, so the input goes through the
        // preparation without affecting a result.
        SubstanceInput input = MakeInput("words", internalType, 7, 9, 1.0f);
        input.value.stringvalue = "abc";
        input.SetFlag(kSubstanceInputChanged, true);
        request->inputs = {input};
        LogCapture log; // the checker graph has no such input: the engine refuses it
        const uint64_t count = countSubstance([&] { RunGeneration(*request, *m_System); });
        // What the computation produced goes nowhere: the test stands in for the worker.
        m_System->DropCurrentOutputsExcept({});
        // The characters are copied out before the request, and the buffer with it, is deleted.
        if (sent != nullptr && request->inputs[0].stringBuffer != nullptr)
            *sent = request->inputs[0].stringBuffer->data();
        DeleteSubstanceRequest(request);
        // Clears the main queue of what the generation posted, so that the second call starts like
        // the first.
        m_System->ProcessQueue(1);
        return count;
    };
    // The float run is the baseline: whatever both runs allocate cancels out in the subtraction,
    // and only the string's own two blocks remain.
    const uint64_t asFloat = countGeneration(0, nullptr);
    std::u32string sent;
    const uint64_t asString = countGeneration(kSubstanceInternalString, &sent);
    EXPECT_EQ(sent, U"abc");
    EXPECT_EQ(asString - asFloat, 2u) << "a string input: the shared buffer and its characters";
}

// The widened copy of a 16-bit image input that cannot be had: the engine is handed
// nothing, the material is told, and the next request for the input starts afresh.
TEST(ProceduralTextureInputMemory, AWidenedBufferThatCannotBeHadIsReportedAndNothingIsHandedOver)
{
    // Not a test of the fixture, so neither a device nor a system is prepared for it, and it makes
    // the system itself if no earlier test has.
    if (SubstanceGenerationSystem::Get() == nullptr)
        CreateSubstanceSystem();
    SubstanceGenerationSystem& system = *SubstanceGenerationSystem::Get();
    system.WaitUntilIdle();
    SubstanceRequest request;
    request.inputs.push_back(MakeInput("picture", kSubstanceInternalImage, 3, 5, 0.0f));
    request.textureInputs.resize(1);
    auto ask = [&] {
        // 4096 × 4096: 64 MiB read in four 8-bit channels, 128 MiB widened to 16 bits.
        SubstanceTextureInput engine{};
        engine.requestedWidth = 4096;
        engine.requestedHeight = 4096;
        engine.requestedPixelFormat = 16;
        engine.requestedMipmapCount = 1;
        PrepareTextureInput(request, system, 3, engine);
        return engine.buffer;
    };
    // With 96 MiB of room the 64 MiB of 8-bit pixels fit but the 128 MiB copy does not, so
    // precisely the second allocation fails. The work runs in a child, so results come back as
    // bits in one number: 6 would mean that both check 2 and check 4 failed.
    const int answer = RunWithLittleAddressSpace(size_t(96) << 20, [&] {
        int failed = 0;
        LogCapture log;
        if (ask() != nullptr)
            failed |= 2;
        system.ProcessQueue(1); // logs what the worker side posted
        // The request's material id is 0, which resolves to no material and is printed as INVALID.
        if (log.Count("Could not allocate memory for textureInput.buffer (ApplyTextureInput) Material(INVALID) Error Code (0)") != 1)
            failed |= 4;
        if (log.Count("Could not allocate memory:") != 0)
            failed |= 8;
        LiftAddressSpaceLimit();
        // Asks for the same input again on the same request. The failed attempt must not be
        // remembered as a finished one, or this call would hand over nothing.
        if (ask() == nullptr || request.textureInputs[0].engineTexture.buffer == nullptr)
            failed |= 16;
        return failed;
    });
    EXPECT_EQ(answer, 0) << "2: a buffer was handed over, 4: not reported once, 8: the memory manager's own report, "
                            "16: the same request once memory is back is not served; 1 or -1: the child crashed";
}

TEST_F(SubstanceGenerationSystemTest, ATextureInputIsReadThroughTheMainThreadDuringTheComputation)
{
    ProceduralMaterial* material = MakeTextureInputMaterial();
    ASSERT_FALSE(material->HasFlag(kProceduralBroken));
    // The worker cannot read the texture itself: in the middle of the computation it asks the main
    // thread for the pixels, and this wait has to keep serving the queue for the computation to
    // finish.
    m_System->WaitUntilIdle();
    const RecordingDevice::Upload& upload = UploadOf(material);
    ASSERT_EQ(upload.pixels.size(), 16u);
    for (size_t p = 0; p < 4; ++p)
        EXPECT_EQ(std::vector<uint8_t>(upload.pixels.begin() + ptrdiff_t(p * 4), upload.pixels.begin() + ptrdiff_t(p * 4 + 4)),
            (std::vector<uint8_t>{255, 0, 0, 255}))
            << "pixel " << p << ": the texture's red, not the green fallback";
}
// What the engine is handed for a texture: its rows flipped once, a normal map rebuilt
// from alpha and green into plain normals.
TEST_F(SubstanceGenerationSystemTest, ATextureInputReachesTheEngineFlippedOnceAndANormalMapRebuilt)
{
    using Pixel = std::vector<uint8_t>;
    const ColorRGBA bottom(1, 0, 0, 1), top(0, 0, 1, 1);
    const float half = 128.0f / 255.0f;
    // A normal stored with x in alpha and y in green, both 128. Red 10 and blue 77 are values that
    // must not survive, so a copy without rebuilding is noticed.
    const ColorRGBA normal(10.0f / 255.0f, half, 77.0f / 255.0f, half);
    struct Case
    {
        const char* what;
        ColorRGBA pixels[4];
        int32_t usageMode;
        Pixel expected[4];
    };
    // The blue of the expected normals is 0 because the loop checks that channel separately and
    // then clears it. The rows test expects blue first: flipping twice, or not at all, would give
    // red first.
    const Case cases[] = {
        {"rows flipped", {bottom, bottom, top, top}, 0, {{0, 0, 255, 255}, {0, 0, 255, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}}},
        // Red takes the old alpha, green stays, blue is the rebuilt z of a normal that
        // points straight out, alpha is opaque.
        {"normal map", {normal, normal, normal, normal}, 3, {{128, 128, 0, 255}, {128, 128, 0, 255}, {128, 128, 0, 255}, {128, 128, 0, 255}}},
    };
    for (const Case& c : cases)
    {
        ProceduralMaterial* material = MakeTextureInputMaterial(MakeInputTexture(c.pixels, c.usageMode));
        m_System->WaitUntilIdle();
        const RecordingDevice::Upload& upload = UploadOf(material);
        ASSERT_EQ(upload.pixels.size(), 16u) << c.what;
        for (size_t p = 0; p < 4; ++p)
        {
            Pixel pixel(upload.pixels.begin() + ptrdiff_t(p * 4), upload.pixels.begin() + ptrdiff_t(p * 4 + 4));
            if (c.usageMode == 3)
            {
                // x and y of 128 are about 0.004 each, so z is almost 1 and is stored near 255.
                // The texture's own blue of 77 would fail this limit.
                EXPECT_GE(pixel[2], 250) << c.what << ": z rebuilt, not the stored blue";
                pixel[2] = 0;
            }
            EXPECT_EQ(pixel, c.expected[p]) << c.what << ", pixel " << p;
        }
    }
}

// A texture gone by the time the worker asks, or texture id 0 asked of the system
// itself, reaches the engine as opaque red; a texture without pixels in memory also
// says so.
TEST_F(SubstanceGenerationSystemTest, AMissingOrUnreadableTextureInputReachesTheEngineRed)
{
    const std::vector<uint8_t> red = {255, 0, 0, 255};
    {
        // Green on purpose, as is the package's fallback colour: red can then come only from the
        // replacement for a missing texture.
        const ColorRGBA green[4] = {ColorRGBA(0, 1, 0, 1), ColorRGBA(0, 1, 0, 1), ColorRGBA(0, 1, 0, 1), ColorRGBA(0, 1, 0, 1)};
        Texture2D* source = MakeInputTexture(green);
        ProceduralMaterial* material = MakeTextureInputMaterial(source);
        // The request already carries the texture's id; the texture goes before the
        // worker asks for it.
        m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), source));
        DeleteObject(source);
        LogCapture log;
        m_System->WaitUntilIdle();
        const RecordingDevice::Upload& upload = UploadOf(material);
        ASSERT_EQ(upload.pixels.size(), 16u);
        EXPECT_EQ(std::vector<uint8_t>(upload.pixels.begin(), upload.pixels.begin() + 4), red) << "a destroyed texture";
        EXPECT_EQ(log.Count("ProceduralMaterial("), 0) << "a missing texture is not an error";
    }
    // Never initialised, so the texture exists but has no pixels to read, unlike a missing one.
    auto* empty = Make<Texture2D>();
    struct Case
    {
        const char* what;
        int32_t textureID;
        int32_t channels;
        int errors;
    };
    const Case cases[] = {
        {"texture id 0, four channels", 0, 4, 0},
        {"texture id 0, three channels", 0, 3, 0},
        {"no pixels in memory", empty->GetInstanceID(), 4, 1},
    };
    for (const Case& c : cases)
    {
        // Filled with 7 beforehand, so a byte that the request leaves unwritten shows up as
        // neither 0 nor 255.
        std::vector<uint8_t> image(size_t(4 * c.channels), 7);
        LogCapture log;
        std::atomic<bool> done{false};
        bool served = false;
        // The request blocks until the main thread answers it, so it needs a thread of its own;
        // called from here it would wait for itself.
        std::thread asker([&] {
            served = m_System->RequestTextureInput(0, c.textureID, 2, 2, c.channels, image.data());
            done = true;
        });
        // Plays the main thread until the answer is delivered. The flag is atomic because both
        // threads use it; the plain result is read only after the join.
        while (!done)
            m_System->ProcessQueue(1);
        asker.join();
        EXPECT_TRUE(served) << c.what;
        for (size_t p = 0; p < 4; ++p)
            EXPECT_EQ(std::vector<uint8_t>(image.begin() + ptrdiff_t(p * size_t(c.channels)), image.begin() + ptrdiff_t((p + 1) * size_t(c.channels))),
                std::vector<uint8_t>(red.begin(), red.begin() + c.channels))
                << c.what << ", pixel " << p;
        // Only the texture that exists without pixels is reported, and once. Id 0 is a normal case
        // of having no texture.
        EXPECT_EQ(log.Count("ProceduralMaterial(INVALID): Unexpected error (Texture input is not in RAM), try a reimport"), c.errors) << c.what;
    }
}

// A cache clear lets go of the converted input images (they die with each generation's
// request) but keeps the record of who reads texture inputs on the handle.
TEST_F(SubstanceGenerationSystemTest, ACacheClearKeepsTheRecordOfTextureInputReaders)
{
    ProceduralMaterial* material = MakeTextureInputMaterial();
    m_System->WaitUntilIdle();
    ProceduralSharedRecord* handle = material->GetData().engineHandle;
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(m_System->UsesTextureInputs(handle, material->GetInstanceID()));
    material->ClearCache();
    // Checked before the queue runs and again after the worker has handled the clear, because
    // either side could have dropped the record.
    EXPECT_TRUE(m_System->UsesTextureInputs(handle, material->GetInstanceID())) << "at once, on the main thread";
    m_System->WaitUntilIdle();
    EXPECT_TRUE(m_System->UsesTextureInputs(handle, material->GetInstanceID()));
}

TEST_F(SubstanceGenerationSystemTest, TheRecordOfTextureInputReadersIsSubstanceMemory)
{
    ProceduralMaterial* material = MakeTextureInputMaterial();
    m_System->WaitUntilIdle();
    auto* record = static_cast<ProceduralEngineHandle*>(material->GetData().engineHandle);
    ASSERT_NE(record, nullptr);
    // Takes the material out of the record, so that the counted call below has to allocate the
    // handle's entry anew.
    m_System->ForgetTextureInputUse(*material);
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    m_System->ReleaseTextureInputImages(record);
    memory.SetLabelCounting(false);
    EXPECT_EQ(memory.GetLabelAllocationCount(kMemSubstance), 1u) << "the handle's entry";
}

// The system's own records of a generation's outputs are Substance memory, like the
// system: the routes of the outputs to compute, the outputs taken (from the engine or
// the cache) and the finished outputs waiting for their material's integration.
TEST_F(SubstanceGenerationSystemTest, TheSystemsRecordsOfOutputsAreSubstanceMemory)
{
    auto* material = Make<ProceduralMaterial>();
    material->SetPendingGenerations(1);
    std::decay_t<decltype(m_System->GetCurrentOutputs())> taken;
    // Filled before counting starts, so that in the second case only the system's own copy of it
    // is counted.
    taken[77] = SubstanceTexture{};
    struct Case
    {
        const char* what;
        std::function<void()> counted;
        uint64_t expected;
    };
    const Case cases[] = {
        {"a route", [&] { m_System->GetOutputRouting()[0x2a] = ProceduralOutputRecord(); }, 1},
        {"the outputs taken", [&] { m_System->SetCurrentOutputs(taken); }, 1},
        // The message gives the material its entry and the entry its list; the same step
        // integrates them.
        {"a finished output", [&] { m_System->ProcessQueue(1); }, 2},
    };
    // Message and buffer are prepared outside the counted stretch. What is counted in the third
    // case is the bookkeeping alone: one block for the entry and one for its list.
    SubstanceCommand ready;
    ready.kind = kSubstanceOutputReady;
    ready.materialID = material->GetInstanceID();
    ready.code = 1;
    ready.output.buffer = MallocWithLabel(16, 16, kMemSubstance);
    m_System->PostMessage(ready);
    MemoryManager& memory = GetMemoryManager();
    for (const Case& c : cases)
    {
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        c.counted();
        memory.SetLabelCounting(false);
        EXPECT_EQ(memory.GetLabelAllocationCount(kMemSubstance), c.expected) << c.what;
    }
    EXPECT_EQ(material->GetPendingGenerations(), 0) << "the finished output was integrated";
    m_System->GetOutputRouting().clear();
    m_System->SetCurrentOutputs({});
}

// The requests one link step collects are Substance memory. A fresh system's first link
// gives its list room; a second link of the same kind finds the room (the list keeps it):
// the two differ by that one block and nothing else.
TEST_F(SubstanceGenerationSystemTest, TheRequestsCollectedForLinkingAreSubstanceMemory)
{
    m_System->WaitUntilIdle();
    // The list keeps its room between steps, so in a system that has already linked something the
    // first allocation could no longer be seen. The old pointer in the fixture is invalid from
    // here until it is fetched again.
    DestroySubstanceSystem();
    CreateSubstanceSystem();
    m_System = SubstanceGenerationSystem::Get();
    ASSERT_NE(m_System, nullptr);
    // The worker starts with its first batch; a fence wait brings it up beforehand.
    SubstanceCommand ready;
    ready.kind = kSubstanceOutputReady;
    // No material has id 0. The message serves only to bring about a fence wait, which starts the
    // worker before anything is counted.
    ready.materialID = 0;
    ready.output.buffer = MallocWithLabel(16, 16, kMemSubstance);
    m_System->PostMessage(ready);
    m_System->WaitUntilIdle();
    MemoryManager& memory = GetMemoryManager();
    auto linkOnce = [&] {
        memory.ResetLabelAllocationCounts();
        // Counts on all threads, unlike the other tests, because the link runs on the worker.
        memory.SetLabelCounting(true);
        // Linked and let go of before its generation: the link is all the work there is.
        ProceduralMaterial* material = MakeCheckerMaterial(kProceduralGenerateAtLoad);
        // The texture is looked up through the material, so this has to happen before the material
        // is deleted.
        ProceduralTexture* texture = TextureOf(material);
        m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), material));
        m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), texture));
        // Deleted while the link still waits in the queue, so the link finds no material to
        // generate for. Both objects have left the fixture's list by then and are not deleted
        // again.
        DeleteObject(material);
        DeleteObject(texture);
        m_System->WaitUntilIdle();
        memory.SetLabelCounting(false);
        return memory.GetLabelAllocationCount(kMemSubstance);
    };
    const uint64_t first = linkOnce();
    const uint64_t second = linkOnce();
    // The third run confirms that the second is already the steady state, so the difference to the
    // first can be put down to the list alone.
    EXPECT_EQ(linkOnce(), second) << "a link of the same kind asks for the same again";
    EXPECT_EQ(first - second, 1u) << "the list's room";
}

TEST_F(SubstanceGenerationSystemTest, AMaterialThatLetsGoOfItsEngineHandleIsNoLongerRecordedAsReadingItsTextureInputs)
{
    ProceduralMaterial* material = MakeTextureInputMaterial();
    m_System->WaitUntilIdle();
    ProceduralSharedRecord* handle = material->GetData().engineHandle;
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(m_System->UsesTextureInputs(handle, material->GetInstanceID()));
    // Kept alive here, as another material of the handle would: the handle's end would
    // forget every use anyway.
    handle->AddReference();
    material->Invalidate();
    EXPECT_EQ(material->GetData().engineHandle, nullptr);
    EXPECT_FALSE(m_System->UsesTextureInputs(handle, material->GetInstanceID()));
    // Gives back the reference taken above; until then the handle is valid for the lookup although
    // the material has let go of it.
    handle->Release();
}

TEST_F(SubstanceGenerationSystemTest, ACloneSharesItsSourcesTexturesUntilItsFirstRebuildMakesItsOwn)
{
    ProceduralMaterial* source = MakeCheckerMaterial(kProceduralGenerateAtLoad);
    m_System->WaitUntilIdle();
    const int32_t sourceTexture = source->GetTextures().at(0);
    ASSERT_EQ(UploadOf(source).count, 1);

    ProceduralMaterial* clone = ProceduralMaterial::Clone(*source);
    ASSERT_NE(clone, nullptr);
    // Clone does not go through Make, so the clone, and later its texture, are recorded by hand
    // for TearDown.
    m_Objects.push_back(clone);
    EXPECT_EQ(clone->GetTextures(), ProceduralMaterial::TextureList{sourceTexture}) << "shared until the first rebuild";
    EXPECT_TRUE(clone->HasFlag(kProceduralNeedsOwnTextures));
    // The rebuild first gives the clone textures of its own and then queues a link, not a
    // generation, which is what the two counts below check. The link is followed by the single
    // generation.
    clone->RebuildTextures();
    ASSERT_EQ(clone->GetTextures().size(), 1u);
    EXPECT_NE(clone->GetTextures()[0], sourceTexture);
    ProceduralTexture* copy = TextureOf(clone);
    ASSERT_NE(copy, nullptr);
    m_Objects.push_back(copy);
    m_Device.uploads.erase(uint32_t(copy->GetOwnTextureID())); // its placeholder
    EXPECT_STREQ(copy->GetName(), "Checker (Clone)");
    EXPECT_EQ(CountQueued(kSubstanceLink), 1);
    EXPECT_EQ(CountQueued(kSubstanceGenerate), 0);
    EXPECT_EQ(clone->GetPendingGenerations(), 1);
    m_System->WaitUntilIdle();
    EXPECT_EQ(clone->GetPendingGenerations(), 0);
    EXPECT_EQ(UploadOf(clone).count, 1) << "one generation for the clone";
    // Had the clone generated into the shared texture, this count would be 2.
    EXPECT_EQ(UploadOf(source).count, 1) << "the source is left as it was";
}

TEST_F(SubstanceGenerationSystemTest, TheAnimationUpdateSetsTheTimeAndRebuildsOnceItsIntervalHasPassed)
{
    SubstancePackageGraph graph;
    SubstancePackageInput size;
    size.uid = 1;
    size.name = "$outputsize";
    size.internalType = 8;
    SubstancePackageInput time;
    time.uid = 3;
    time.name = "$time";
    time.internalType = 0;
    graph.inputs = {size, time};
    SubstancePackageOutput solid;
    solid.uid = 10;
    solid.parameterInputUID = 3;
    graph.outputs = {solid};
    const std::vector<uint8_t> bytes = WriteSubstancePackage(graph);
    // Replaces the checker package while no material uses the archive yet.
    m_Archive->SetPackageBytes(bytes.data(), bytes.size());
    auto* texture = Make<ProceduralTexture>();
    texture->GetOutputRecord().format = kProceduralOutputRAW;
    texture->GetOutputRecord().substanceTextureUID = uint64_t(10) << 32;
    texture->Awake(0);
    auto* material = Make<ProceduralMaterial>();
    material->SetSubstancePackage(m_Archive->GetInstanceID());
    material->SetFlags(kProceduralAnimated);
    material->GetTextures() = {texture->GetInstanceID()};
    // 2^0 = 1 pixel each way is enough here, since only the time and the counts are looked at.
    material->GetInputs().push_back(MakeInput("$outputsize", 8, 0, 1, 0.0f, 0.0f));
    SubstanceInput timeInput = MakeInput("$time", 0, 1, 3, 0.0f);
    timeInput.alteredTexturesUID = {10};
    material->GetInputs().push_back(timeInput);
    material->Awake(0);
    // The animated flag was set before Awake, which registers the material, and does so once.
    EXPECT_EQ(std::count(m_System->GetAnimatedMaterials().begin(), m_System->GetAnimatedMaterials().end(), material->GetInstanceID()), 1);
    m_System->WaitUntilIdle();
    ASSERT_EQ(material->GetAnimationUpdateRate(), 42);

    struct Step
    {
        float now;
        bool updates;
    };
    // 0.97 after 0 updates; 1.00 is within 42 ms of it; 1.02 is not; a clock that went
    // back updates too.
    const Step steps[] = {{0.97f, true}, {1.00f, false}, {1.02f, true}, {0.50f, true}};
    // Keeps the time of the last step that updated, because a skipped step must leave the input at
    // the earlier value.
    float expected = 0.0f;
    for (const Step& step : steps)
    {
        const int32_t before = material->GetPendingGenerations();
        material->UpdateAnimation(step.now);
        if (step.updates)
            expected = step.now;
        EXPECT_EQ(material->GetProceduralFloat("$time"), expected) << step.now;
        EXPECT_EQ(material->GetPendingGenerations(), before + (step.updates ? 1 : 0)) << step.now;
        // Finishes the step's generation, so that the next step's count starts from zero and no
        // rebuild is merged into one still waiting.
        m_System->WaitUntilIdle();
    }
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    material->SetAnimationUpdateRate(0);
    material->UpdateAnimation(5.0f);
    // 0.5 is the time from the last step above; 5.0 was not taken over although far more than the
    // interval had passed.
    EXPECT_EQ(material->GetProceduralFloat("$time"), 0.5f) << "a rate of 0 switches the updates off";
}
// The second output's computation fails (the kit builds no formatted output from another
// formatted one): nothing of the generation is kept, uploaded or cached, and the
// material's count comes back.
TEST_F(SubstanceGenerationSystemTest, AFailedComputationIsDroppedWithoutUploadOrCacheFile)
{
    InstallStore();
    SubstancePackageGraph graph;
    SubstancePackageInput size;
    size.uid = 1;
    size.name = "$outputsize";
    size.internalType = 8;
    graph.inputs = {size};
    SubstancePackageOutput solid;
    solid.uid = 10;
    SubstancePackageOutput formatted;
    formatted.uid = 11;
    formatted.generator = kSubstanceGenerateFormatted;
    // All channels draw on output 10. The texture of output 11 needs a formatted copy, which would
    // then be built from an output that is formatted already.
    for (SubstanceChannelSource& channel : formatted.channels)
        channel.sourceUID = 10;
    // The solid output comes first, so it is finished when the second one fails, and the test can
    // see whether it is dropped as well.
    graph.outputs = {solid, formatted};
    const std::vector<uint8_t> bytes = WriteSubstancePackage(graph);
    m_Archive->SetPackageBytes(bytes.data(), bytes.size());
    auto* material = Make<ProceduralMaterial>();
    material->SetSubstancePackage(m_Archive->GetInstanceID());
    material->SetLoadingBehavior(kProceduralGenerateAtLoadCached);
    const Hash128 hash = HashOf(9);
    material->SetHash(hash);
    for (uint64_t uid : {10, 11})
    {
        auto* texture = Make<ProceduralTexture>();
        texture->GetOutputRecord().format = kProceduralOutputRAW;
        // The loop variable has 64 bits, so the shift by 32 keeps the UID instead of losing it.
        texture->GetOutputRecord().substanceTextureUID = uid << 32;
        texture->Awake(0);
        material->GetTextures().push_back(texture->GetInstanceID());
    }
    material->GetInputs().push_back(MakeInput("$outputsize", 8, 0, 1, 0.0f, 0.0f));
    m_Device.uploads.clear();
    material->Awake(0);
    m_System->WaitUntilIdle();
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    // Looks at the map itself; UploadOf would create an entry and so hide the answer.
    EXPECT_TRUE(m_Device.uploads.empty()) << "the first output, computed before the failure, is not uploaded";
    EXPECT_FALSE(std::filesystem::exists(CacheFile(hash))) << "nor cached";
}
// A computation that fails to start still delivers the outputs this generation read from
// the cache; only what it was to compute is dropped.
TEST_F(SubstanceGenerationSystemTest, AFailedComputationStillDeliversTheOutputsReadFromTheCache)
{
    InstallStore();
    SubstancePackageGraph graph;
    SubstancePackageInput size;
    size.uid = 1;
    size.name = "$outputsize";
    size.internalType = 8;
    graph.inputs = {size};
    SubstancePackageOutput solid;
    solid.uid = 10;
    SubstancePackageOutput formatted;
    formatted.uid = 11;
    formatted.generator = kSubstanceGenerateFormatted;
    for (SubstanceChannelSource& channel : formatted.channels)
        channel.sourceUID = 10;
    graph.outputs = {solid, formatted};
    const std::vector<uint8_t> bytes = WriteSubstancePackage(graph);
    m_Archive->SetPackageBytes(bytes.data(), bytes.size());
    const Hash128 hash = HashOf(40);
    const EngineString folder = AppendPathName(EngineString(m_StoreRoot.c_str()), GetProceduralCacheFolderName(hash));
    std::filesystem::create_directories(folder.c_str());
    std::vector<uint8_t> green = {0, 255, 0, 255};
    ProceduralCacheImage image;
    image.pixels = green.data();
    image.width = image.height = 1;
    image.mipCount = 1;
    ASSERT_TRUE(WriteProceduralCacheFile(CacheFile(hash).c_str(), image, green.size()));
    // The list names output 10 only. That one is read from the cache, and output 11 is left to be
    // computed, which fails.
    dynamic_array<EngineString> listed(kMemTempAlloc);
    listed.push_back(GetProceduralCacheFileName(10));
    ASSERT_TRUE(WriteVersionInfoFile(folder, listed));

    auto* material = Make<ProceduralMaterial>();
    material->SetSubstancePackage(m_Archive->GetInstanceID());
    material->SetLoadingBehavior(kProceduralGenerateAtLoadCached);
    material->SetHash(hash);
    for (uint64_t uid : {10, 11})
    {
        auto* texture = Make<ProceduralTexture>();
        texture->GetOutputRecord().format = kProceduralOutputRAW;
        texture->GetOutputRecord().substanceTextureUID = uid << 32;
        texture->Awake(0);
        material->GetTextures().push_back(texture->GetInstanceID());
    }
    material->GetInputs().push_back(MakeInput("$outputsize", 8, 0, 1, 0.0f, 0.0f));
    m_Device.uploads.clear();
    material->Awake(0);
    m_System->WaitUntilIdle();
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    EXPECT_EQ(m_Device.uploads.size(), 1u) << "the computed output is not uploaded";
    // UploadOf takes the material's first texture, which is the one of output 10 because the loop
    // adds it first. The solid output computed anew would not be this green.
    EXPECT_EQ(UploadOf(material).pixels, green) << "the output read from the cache";
}

// Two materials of one package linked in one batch: a prototype repeated pushes the
// package again, whose colliding UIDs the linker renumbers for the second material; two
// prototypes share one push. Both generate either way.
TEST_F(SubstanceGenerationSystemTest, OneBatchPushesAPackageOncePerRepeatedPrototype)
{
    struct Case
    {
        const char* second;
        bool renumbered;
    };
    for (const Case c : {Case{"Board", true}, Case{"Tiles", false}})
    {
        ProceduralMaterial* first = MakeCheckerMaterial(kProceduralGenerateAtLoad);
        // Both materials wake before the queue is processed, so their links wait together and form
        // one batch.
        ProceduralMaterial* second = MakeCheckerMaterial(kProceduralGenerateAtLoad, 0, c.second);
        EXPECT_EQ(CountQueued(kSubstanceLink), 2) << c.second;
        m_System->WaitUntilIdle();
        for (ProceduralMaterial* material : {first, second})
        {
            EXPECT_FALSE(material->HasFlag(kProceduralBroken)) << c.second;
            EXPECT_EQ(UploadOf(material).count, 1) << c.second;
        }
        EXPECT_EQ(first->GetData().engineHandle, second->GetData().engineHandle) << "one engine handle for the batch";
        EXPECT_EQ(TextureOf(first)->GetOutputRecord().sourceUID, 10);
        // The same package pushed twice brings the same UIDs twice, so the second material's
        // output no longer has 10 as its UID. With different prototype names there is one push,
        // and both keep 10.
        EXPECT_EQ(TextureOf(second)->GetOutputRecord().sourceUID != 10, c.renumbered) << c.second;
    }
}

// An input the linked package does not list fails its material; the built-in inputs
// may be missing once linked data fixes them.
TEST_F(SubstanceGenerationSystemTest, AnInputMissingFromTheLinkedPackageBreaksItsMaterial)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
        bool broken;
    };
    for (const Case c : {Case{"ghost", 0, true}, Case{"$randomseed", kProceduralBuiltinInputsLinked, false}})
    {
        // Generated on request, so Awake queues no link and the extra input can still be added
        // before the test queues one itself.
        ProceduralMaterial* material = MakeCheckerMaterial(kProceduralGenerateOnRequest, c.flags);
        material->GetInputs().push_back(MakeInput(c.name, 4, 2, 99, 0.0f));
        material->AddPendingGeneration();
        LogCapture log;
        m_System->QueueLink(*material);
        m_System->WaitUntilIdle();
        EXPECT_EQ(material->HasFlag(kProceduralBroken), c.broken) << c.name;
        EXPECT_EQ(material->GetData().engineHandle == nullptr, c.broken) << c.name;
        // The count comes back on both paths: after the failed link, and after the good one that
        // generates nothing.
        EXPECT_EQ(material->GetPendingGenerations(), 0) << c.name;
        EXPECT_EQ(log.Count("Failed to pack substances (SubstanceInputDesc)"), c.broken ? 1 : 0) << c.name;
    }
}

TEST_F(SubstanceGenerationSystemTest, APackageTheLinkerRefusesBreaksItsMaterialAndItsNeighbourStillLinks)
{
    const uint8_t garbage[] = {'Q', 'S', 'B', 'P', 1, 2, 3};
    auto* refused = Make<SubstanceArchive>();
    refused->SetPackageBytes(garbage, sizeof(garbage));
    refused->Awake(0);
    // The good material is queued first and the refused one second, both before the wait, so they
    // fall into the same batch.
    ProceduralMaterial* good = MakeCheckerMaterial(kProceduralGenerateOnRequest);
    ProceduralMaterial* bad = MakeCheckerMaterial(kProceduralGenerateOnRequest, 0, "Board", refused);
    LogCapture log;
    for (ProceduralMaterial* material : {good, bad})
    {
        material->AddPendingGeneration();
        m_System->QueueLink(*material);
    }
    m_System->WaitUntilIdle();
    EXPECT_TRUE(bad->HasFlag(kProceduralBroken));
    EXPECT_EQ(bad->GetData().engineHandle, nullptr);
    // One message for the one refused package; the good one causes none.
    EXPECT_EQ(log.Count("Failed to pack substance (substanceLinkerHandlePushAssemblyMemory)"), 1);
    EXPECT_FALSE(good->HasFlag(kProceduralBroken)) << "one refused package leaves the batch's others linked";
    EXPECT_NE(good->GetData().engineHandle, nullptr);
    EXPECT_EQ(good->GetPendingGenerations(), 0);
    EXPECT_EQ(bad->GetPendingGenerations(), 0);
}
// The formatted copy of an output follows its texture's usage: colour as computed, a
// normal map's green turned over, the lightmap layout, an inverted alpha.
TEST_F(SubstanceGenerationSystemTest, EachOutputIsFormattedForItsTexturesUsage)
{
    SubstancePackageGraph graph;
    SubstancePackageInput size;
    size.uid = 1;
    size.name = "$outputsize";
    size.internalType = 8;
    graph.inputs = {size};
    SubstancePackageOutput solid;
    solid.uid = 10;
    solid.colour0 = 0xFF643282; // red 130, green 50, blue 100, alpha 255
    graph.outputs = {solid};
    const std::vector<uint8_t> bytes = WriteSubstancePackage(graph);
    m_Archive->SetPackageBytes(bytes.data(), bytes.size());
    struct Case
    {
        const char* what;
        int32_t usage;
        bool invertedAlpha;
        std::vector<uint8_t> pixel;
    };
    // The normal map's green is 255 - 50 = 205. For a lightmap red moves to alpha, green is
    // inverted in the same way and red and blue are filled with 255. The inverted alpha is 255 -
    // 255 = 0.
    const Case cases[] = {
        {"colour", 0, false, {130, 50, 100, 255}},
        {"normal map", 4, false, {130, 205, 100, 255}},
        {"lightmap", 3, false, {255, 205, 255, 130}},
        {"inverted alpha", 0, true, {130, 50, 100, 0}},
    };
    for (const Case& c : cases)
    {
        auto* texture = Make<ProceduralTexture>();
        // Set before the texture wakes and well before the generation, which derives the layout of
        // the formatted copy from it.
        texture->SetUsageMode(c.usage);
        texture->GetOutputRecord().format = kProceduralOutputRAW;
        texture->GetOutputRecord().substanceTextureUID = uint64_t(10) << 32;
        texture->GetOutputRecord().alphaSourceIsGrayscale = false;
        texture->GetOutputRecord().alphaSourceIsInverted = c.invertedAlpha;
        texture->Awake(0);
        auto* material = Make<ProceduralMaterial>();
        material->SetSubstancePackage(m_Archive->GetInstanceID());
        material->GetTextures() = {texture->GetInstanceID()};
        material->GetInputs().push_back(MakeInput("$outputsize", 8, 0, 1, 0.0f, 0.0f));
        m_Device.uploads.clear();
        material->Awake(0);
        m_System->WaitUntilIdle();
        const RecordingDevice::Upload& upload = UploadOf(material);
        ASSERT_EQ(upload.pixels.size(), 4u) << c.what;
        // One step of tolerance for rounding in the conversion.
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(upload.pixels[k], c.pixel[k], 1) << c.what << " channel " << k;
    }
}
TEST_F(SubstanceGenerationSystemTest, CompressedOutputsAreGeneratedAsBlocksOfTheirDeviceFormat)
{
    SubstancePackageGraph graph;
    SubstancePackageInput size;
    size.uid = 1;
    size.name = "$outputsize";
    size.internalType = 8;
    graph.inputs = {size};
    SubstancePackageOutput solid;
    solid.uid = 10;
    solid.colour0 = 0x80643282; // red 130, green 50, blue 100, alpha 128
    graph.outputs = {solid};
    const std::vector<uint8_t> bytes = WriteSubstancePackage(graph);
    m_Archive->SetPackageBytes(bytes.data(), bytes.size());
    struct Case
    {
        int32_t outputFormat;
        int32_t deviceFormat;
        uint8_t alpha;
    };
    // The output format with alpha is expected as device format 12, decoded as DXT5 below, and the
    // one without as format 10, decoded as DXT1, where the alpha of 128 is lost and reads as 255.
    for (const Case c : {Case{kProceduralOutputCompressed, 12, 128}, Case{kProceduralOutputCompressedNoAlpha, 10, 255}})
    {
        auto* texture = Make<ProceduralTexture>();
        texture->GetOutputRecord().format = c.outputFormat;
        texture->GetOutputRecord().substanceTextureUID = uint64_t(10) << 32;
        texture->GetOutputRecord().alphaSourceIsGrayscale = false;
        texture->GetOutputRecord().mipmaps = 1;
        texture->Awake(0);
        auto* material = Make<ProceduralMaterial>();
        material->SetSubstancePackage(m_Archive->GetInstanceID());
        material->GetTextures() = {texture->GetInstanceID()};
        // 2^3 = 8 pixels each way, so the largest level has 2 × 2 blocks and the chain 8, 4, 2, 1
        // has four levels.
        material->GetInputs().push_back(MakeInput("$outputsize", 8, 0, 1, 3.0f, 3.0f));
        m_Device.uploads.clear();
        material->Awake(0);
        m_System->WaitUntilIdle();
        ASSERT_FALSE(material->HasFlag(kProceduralBroken)) << c.deviceFormat;
        const RecordingDevice::Upload& upload = UploadOf(material);
        ASSERT_EQ(upload.count, 1) << c.deviceFormat;
        EXPECT_EQ(upload.format, c.deviceFormat);
        EXPECT_EQ(upload.mipCount, 4) << "8 x 8 down to 1 x 1";
        // A level smaller than a block still takes a whole one: 64 + 16 + 16 + 16 = 112 bytes in
        // DXT5, half of that in DXT1.
        EXPECT_EQ(upload.size, CalculateImageMipMapSize(8, 8, c.deviceFormat, 4)) << c.deviceFormat;
        // Room for one decoded block of 4 × 4 pixels. The image has one colour, so its first block
        // is enough.
        std::vector<uint8_t> decoded(16 * 4);
        if (c.deviceFormat == 12)
            DecompressDXT5(1, 1, 4, upload.pixels.data(), decoded.data());
        else
            DecompressDXT1(1, 1, 4, upload.pixels.data(), decoded.data());
        const uint8_t expected[4] = {130, 50, 100, c.alpha};
        // Block end colours keep only 5 or 6 bits a channel, so 130 can come back as 132; a
        // tolerance of 4 covers that.
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(decoded[k], expected[k], 4) << c.deviceFormat << " channel " << k;
    }
}

// A change of the texture limit reloads the textures: generated ones are generated
// again, and every procedural material is marked reloaded.
TEST_F(SubstanceGenerationSystemTest, ATextureLimitChangeGeneratesTheGeneratedTexturesAgain)
{
    ProceduralMaterial* material = MakeCheckerMaterial(kProceduralGenerateAtLoad);
    m_System->WaitUntilIdle();
    ASSERT_EQ(UploadOf(material).count, 1);
    // The limit is global to the process. Raising it and then restoring it gives two changes, and
    // so two reloads, and leaves the setting as other tests expect it.
    const int32_t limit = Texture::GetMasterTextureLimit();
    Texture::SetMasterTextureLimit(limit + 1, true);
    Texture::SetMasterTextureLimit(limit, true);
    EXPECT_TRUE(material->HasFlag(kProceduralReloaded));
    EXPECT_EQ(material->GetPendingGenerations(), 0) << "the reload waits for the generations";
    // One upload from loading and one for each of the two changes.
    EXPECT_EQ(UploadOf(material).count, 3) << "generated again after each reload";
    EXPECT_TRUE(TextureOf(material)->HasBeenGenerated());
}
// A generated copy: a readable clone with textures of its own, generated before it is
// returned, whose pixels scripts can read.
TEST_F(SubstanceGenerationSystemTest, AGeneratedCopyIsReadableAndGeneratedWhenItReturns)
{
    ProceduralMaterial* source = MakeCheckerMaterial(kProceduralGenerateAtLoad);
    m_System->WaitUntilIdle();
    ProceduralMaterial* copy = source->CreateGeneratedCopy(false, true);
    ASSERT_NE(copy, nullptr);
    // The copy and its own texture are not made through Make, so both are added to the list by
    // hand, the material first and then its texture.
    m_Objects.push_back(copy);
    ProceduralTexture* texture = TextureOf(copy);
    m_Objects.push_back(texture);
    EXPECT_TRUE(copy->IsReadable());
    // Checked without any wait in between: the call itself has to finish the generation before it
    // returns.
    EXPECT_EQ(copy->GetPendingGenerations(), 0);
    EXPECT_NE(texture, TextureOf(source));
    EXPECT_STREQ(texture->GetName(), "Checker (Clone)");
    EXPECT_EQ(texture->GetOutputRecord().deviceFormat, 4);
    std::vector<uint8_t> pixels(4 * 4 * 4);
    // The buffer holds 4 × 4 pixels of four bytes. The first of them is the checker's red corner,
    // so the pixels read are the generated ones.
    ASSERT_TRUE(texture->GetPixels32(pixels.data(), pixels.size()));
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
}
} // namespace
