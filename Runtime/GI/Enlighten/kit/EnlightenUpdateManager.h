#pragma once

#include "Runtime/GI/Enlighten/kit/IThreadGroup.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// The GI kit's update manager and its solver.
//
// The solver is deliberately trivial and deterministic: a system's irradiance texel is
// its albedo texel x (the environment's mean colour + for each light its colour x
// intensity x bounce intensity x the falloff table at the distance from the light to
// the system's bounds centre); the directionality texel encodes the strongest light's
// direction; every probe gets the same sum in its constant SH terms. One solve
// converges. Output is written straight into host memory through the GPU texture
// updater of each output.
//
// Threads: the host calls everything from one thread (its main thread). The
// multithreaded manager owns a worker thread that runs commands and solves; a solve
// is split over the thread group's threads (one work item each). Results are read
// back through atomic revision counters and the output textures.
namespace Geo
{
class GeoRGBXTexture;
}
namespace Enlighten
{
struct RadSystemCore;
struct InputWorkspace;
struct RadProbeSetCore;
struct AlbedoBuffer;
struct EmissiveBuffer;
struct InputLightingBuffer;

// A light falloff table: 16 samples over the squared normalised distance.
struct InputLightFalloffTable
{
    static const float g_TableSampleIndices[13];
    float m_Table[16];
    // The kit's default table: 1 / (1 + 25 d) at the sample distances, ends 1.0.
    static void MakeDefault(InputLightFalloffTable& table);
    // Linear interpolation of the table at a normalised distance (0 = at the light).
    float Sample(float normalisedDistance) const;
};

// The output texture formats of a GPU texture updater.
enum : int32_t
{
    kTextureFormatRGBA8 = 3,
    kTextureFormatRGB9E5 = 11,
};
enum : int32_t
{
    OUTPUT_FORMAT_R9G9B9E5 = 5,
    OUTPUT_FORMAT_RGBM = 6,
};

class IReleasable
{
public:
    virtual void Release() = 0;
    virtual ~IReleasable() = default;
};

// Host memory the solver writes one output into.
class IGpuTextureUpdater : public IReleasable
{
public:
    virtual void* GetData() = 0;
    virtual int32_t GetRowPitch() const = 0;
    virtual int32_t GetSlicePitch() const = 0;
    virtual int32_t GetTransferHint() const = 0;
    virtual void BeginUpdate() = 0;
    virtual void CommitUpdate() = 0;
    virtual void CancelUpdate() = 0;
    virtual void MarkChanged() = 0;
    virtual bool SupportsFormat(int32_t format) const = 0;
};

class IGpuTexture : public IReleasable
{
public:
    virtual IGpuTextureUpdater* GetUpdater() = 0;
};

// A light as the solver sees it.
struct InputLight
{
    enum : int32_t
    {
        kSpot = 0,
        kPoint = 1,
        kDirectional = 2,
    };
    int32_t type = kDirectional;
    float colour[3] = {1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    float bounceIntensity = 1.0f;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float direction[3] = {0.0f, -1.0f, 0.0f};
    float range = 10.0f;
    // Spot lights: the cone and its inner cone, in radians.
    float coneAngle = 0.0f;
    float innerConeAngle = 0.0f;
    InputLightFalloffTable falloff;
};

// One added system: its data, its outputs, its pending solves.
class CpuSystem
{
public:
    CpuSystem(const uint64_t guid[2], const RadSystemCore* core, const InputWorkspace* workspace, const Geo::GeoRGBXTexture* albedo);
    virtual ~CpuSystem();

    const uint64_t* GetGuid() const { return m_Guid; }
    const RadSystemCore* GetCore() const { return m_Core; }
    const InputWorkspace* GetInputWorkspace() const { return m_Workspace; }
    // 0 irradiance, 1 directionality; the system releases them.
    void SetOutputTexture(int32_t index, IGpuTexture* texture);
    IGpuTexture* GetOutputTexture(int32_t index) const { return m_Outputs[index]; }
    // Solves still to run; -1 keeps solving.
    void SetPendingSolves(int32_t count) { m_PendingSolves.store(count, std::memory_order_release); }
    int32_t GetPendingSolves() const { return m_PendingSolves.load(std::memory_order_acquire); }
    bool HasSolution() const { return m_SolveCount.load(std::memory_order_acquire) > 0; }
    // Whether the last solve's result matches the current inputs.
    bool IsConverged() const { return m_Converged.load(std::memory_order_acquire); }
    void Invalidate() { m_Converged.store(false, std::memory_order_release); }
    // The albedo colour the material update handed over (1, 1, 1 until then).
    void SetAlbedo(const float albedo[4]);
    void SetEmissive(const float emissive[3]);
    // The albedo and emissive update: the system takes copies of both buffers' texels
    // (and the albedo buffer's colour); from then on its solves read them in place of
    // the albedo texture it was added with. False (nothing taken) for a null buffer.
    bool UpdateAlbedoAndEmissive(const AlbedoBuffer* albedo, const EmissiveBuffer* emissive);
    bool HasMaterialTexels() const { return !m_AlbedoTexels.empty(); }
    // The identifier of the environment the system is lit by (zero until told).
    void SetEnvironmentGuid(const uint64_t guid[2])
    {
        m_EnvironmentGuid[0] = guid[0];
        m_EnvironmentGuid[1] = guid[1];
    }
    const uint64_t* GetEnvironmentGuid() const { return m_EnvironmentGuid; }
    // The lighting sum (RGB) the last solve that wrote the outputs used.
    const float* GetLastLighting() const { return m_LastLighting; }
    uint64_t GetSolveCount() const { return m_SolveCount.load(std::memory_order_acquire); }

    // Called on a solver thread after a solve has written the outputs.
    virtual void OnOutputUpdated() {}

    // Solver threads: one solve with the given lighting sum.
    void Solve(const float lighting[3], const float strongestDirection[3], int32_t irradianceFormat);

private:
    uint64_t m_Guid[2];
    const RadSystemCore* m_Core;
    const InputWorkspace* m_Workspace;
    const Geo::GeoRGBXTexture* m_AlbedoTexture;
    IGpuTexture* m_Outputs[2] = {nullptr, nullptr};
    float m_Albedo[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_Emissive[3] = {0.0f, 0.0f, 0.0f};
    float m_LastLighting[3] = {0.0f, 0.0f, 0.0f};
    uint64_t m_EnvironmentGuid[2] = {0, 0};
    // Handed-over material texels (RGBA8 albedo, RGBA float emission), each its own size.
    std::vector<uint8_t> m_AlbedoTexels;
    int32_t m_AlbedoTexelsWidth = 0;
    int32_t m_AlbedoTexelsHeight = 0;
    std::vector<float> m_EmissiveTexels;
    int32_t m_EmissiveTexelsWidth = 0;
    int32_t m_EmissiveTexelsHeight = 0;
    std::atomic<int32_t> m_PendingSolves{-1};
    std::atomic<bool> m_Converged{false};
    std::atomic<uint64_t> m_SolveCount{0};
};

// One added probe set: its output (27 floats per probe) and an output revision.
struct CpuProbeSet
{
    uint64_t guid[2];
    const RadProbeSetCore* core;
    const float* positions; // 4 floats per probe (x, y, z, unused), or null
    float* output; // host memory, 27 floats per probe
    int32_t probeCount;
    // The identifier of the environment the probes are lit by (zero until told).
    uint64_t environmentGuid[2] = {0, 0};
    std::atomic<uint32_t> revision{0};
    std::atomic<int32_t> pendingSolves{-1};
    std::atomic<bool> converged{false};
};

struct SolveSettings
{
    int32_t mode = 1;
    float indirectOutputScale = 1.0f;
    float bounceScale = 0.9f;
    float temporalCoherenceThreshold = 1.0f;
    float unknown0 = 0.0625f;
    float unknown1 = 1.0f;
    int32_t unknown2 = 0;
    uint8_t flags = 0x3C;
};

struct UpdateManagerProperties
{
    void* textureAllocator = nullptr;
    int32_t irradianceOutputFormat = OUTPUT_FORMAT_R9G9B9E5;
    int32_t reserved0 = 0;
    int32_t reserved1 = 1;
    int32_t directionalOutput = 0;
    int32_t reserved2 = 4;
    int32_t reserved3 = 0;
    void* reserved4 = nullptr;
    IThreadGroup* threadGroup = nullptr;
    void* reserved5 = nullptr;
    void* reserved6 = nullptr;
    int64_t reserved7 = -1;
    int32_t reserved8 = 0;
    uint8_t reserved9[2] = {0, 0};
};

class MultithreadCpuUpdateManager;

// Work the host posts to the update manager's worker: run there between solves, in
// the order posted, then deleted with Geo::GeoDelete (make it with Geo::GeoNew).
// A command that names a system or probe set the manager no longer holds does
// nothing.
class Command
{
public:
    virtual ~Command() = default;
    virtual void Execute(MultithreadCpuUpdateManager& manager) = 0;
};

// The multithreaded CPU update manager. The host subclass may replace the system
// factory (CreateSystem) and Release.
class MultithreadCpuUpdateManager
{
public:
    explicit MultithreadCpuUpdateManager(const UpdateManagerProperties& properties);
    virtual void Release();
    virtual ~MultithreadCpuUpdateManager();

    // Starts one solver update on the worker; returns at once. Nothing when busy.
    virtual void Update();
    // A solve or a posted command is in flight.
    bool IsBusy() const { return m_Busy.load(std::memory_order_acquire); }
    // Returns once no command or solve is in flight.
    void FinishWork();
    // Returns once every posted command has run (at once when none is in flight; a
    // command posted during a solve runs after it).
    void FinishCommands();
    // Whether a worker thread runs the commands and solves.
    bool IsMultithreaded() const { return m_WorkerRunning; }
    // Takes the command: the worker runs it before its next solve and is woken for
    // it; without a worker it runs at once. Null is ignored.
    void EnqueueCommand(Command* command);
    // Shuts the worker and its thread group down; later updates run on the caller.
    void StopWorkers();

    CpuSystem* AddSystem(const uint64_t guid[2], const RadSystemCore* core, const InputWorkspace* workspace,
        const Geo::GeoRGBXTexture* albedo);
    void RemoveSystem(const uint64_t guid[2]);
    CpuSystem* FindSystem(const uint64_t guid[2]) const;
    // A copy of the lighting the system's last solve used, made once the worker is done
    // (kit memory, description "inputBuffer": free it with Geo::GeoFree); null for a
    // system not added or no memory.
    InputLightingBuffer* CopyInputLighting(const uint64_t guid[2]);
    // The positions and the output memory of the probe set are the host's (4 and 27
    // floats per probe). Without positions the probes sit at the origin.
    CpuProbeSet* AddProbeSet(const uint64_t guid[2], const RadProbeSetCore* core, const float* positions, float* output, int32_t probeCount);
    void RemoveProbeSet(const uint64_t guid[2]);
    CpuProbeSet* FindProbeSet(const uint64_t guid[2]) const;
    size_t GetSystemCount() const { return m_Systems.size(); }
    size_t GetProbeSetCount() const { return m_ProbeSets.size(); }

    // Every light at once (waits for the work in flight): the lights take the ids
    // {0, 0}, {1, 0}, ... in their order, replacing all that were there.
    void SetLights(const InputLight* lights, size_t count);
    // Adds the light under its id, or replaces the one of that id; RemoveLight drops
    // it (nothing for an unknown id). Both change the inputs of the solves, so they run
    // where the commands run: post them as commands while a worker runs.
    void SetLight(const uint64_t id[2], const InputLight& light);
    void RemoveLight(const uint64_t id[2]);
    size_t GetLightCount() const { return m_Lights.size(); }
    // Six faces x resolution^2 texels x 4 floats; the mean colour lights every system.
    void SetEnvironment(const float* texels, int32_t resolution);
    void SetSolveSettings(const SolveSettings& settings) { m_Settings = settings; }
    const SolveSettings& GetSolveSettings() const { return m_Settings; }
    void SetSolveCountOfAll(int32_t count);
    void InvalidateAll();
    const UpdateManagerProperties& GetProperties() const { return m_Properties; }
    int32_t GetThreadCount() const;

protected:
    // The system factory: a plain CpuSystem. Null on allocation failure.
    virtual CpuSystem* CreateSystem(const uint64_t guid[2], const RadSystemCore* core, const InputWorkspace* workspace,
        const Geo::GeoRGBXTexture* albedo);
    virtual void DestroySystem(CpuSystem* system);
    // The one shared update step (the host's subclass may call it directly).
    void UpdateCpu();

private:
    struct Solve;
    class SolveWorker;
    void RunSolve();
    void WorkerMain();

    UpdateManagerProperties m_Properties;
    SolveSettings m_Settings;
    std::map<std::pair<uint64_t, uint64_t>, CpuSystem*> m_Systems;
    std::map<std::pair<uint64_t, uint64_t>, CpuProbeSet*> m_ProbeSets;
    // By id: the solves sum the lights' shares in id order.
    std::map<std::pair<uint64_t, uint64_t>, InputLight> m_Lights;
    float m_EnvironmentMean[3] = {0.0f, 0.0f, 0.0f};

    std::mutex m_Mutex;
    std::condition_variable m_WorkReady;
    std::condition_variable m_WorkDone;
    std::thread m_Worker;
    bool m_HasWork = false;
    // Posted commands not yet run, and whether the worker is running some.
    std::vector<Command*> m_Commands;
    bool m_RunningCommands = false;
    std::condition_variable m_CommandsDone;
    bool m_Quit = false;
    bool m_WorkerRunning = false;
    std::atomic<bool> m_Busy{false};
};
} // namespace Enlighten
