/*
 * Solves a simple lighting model for systems and probe sets, on a worker thread when a thread
 * group is given and on the caller otherwise. An update makes RunSolve sum the environment mean
 * and the lights at each system's centre, hand the sums to CpuSystem::Solve across the group, then
 * fill the probe sets. Changes reach the solver by clearing a converged flag; a solve that finds
 * the flag set leaves its outputs alone. The maps, lights and environment mean are read by a solve
 * without a lock, so code that changes them either waits with FinishWork first or runs as a posted
 * command, between solves.
 */
#include "Runtime/GI/Enlighten/kit/EnlightenUpdateManager.h"

#include "Runtime/GI/Enlighten/kit/EnlightenData.h"
#include "Runtime/GI/Enlighten/kit/GeoMemory.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace Enlighten
{
namespace
{
// Gives the two-word identifier the pair ordering that the maps sort and look up by.
std::pair<uint64_t, uint64_t> Key(const uint64_t guid[2])
{
    return {guid[0], guid[1]};
}

// Shared-exponent RGB: 9-bit mantissas, a 5-bit exponent (bias 15).
uint32_t EncodeRGB9E5(float r, float g, float b)
{
    // The largest value the format holds: mantissa 511 at exponent 31 is 511 x 2^(31 - 24) =
    // 65408. The clamp also removes negatives, which the format cannot store.
    const float kMax = 65408.0f;
    r = std::clamp(r, 0.0f, kMax);
    g = std::clamp(g, 0.0f, kMax);
    b = std::clamp(b, 0.0f, kMax);
    const float largest = std::max(r, std::max(g, b));
    // The brightest channel picks the exponent all three share. For 1.0 the log is 0, so the
    // exponent is 16, the scale 2^-8 and the mantissa 256, which decodes as 256 / 256 = 1. The
    // floor of -16 keeps the exponent from going below 0 for tiny values.
    int exponent = largest > 0.0f ? std::max(-16, int(std::floor(std::log2(largest)))) + 16 : 0;
    float scale = std::ldexp(1.0f, exponent - 15 - 9);
    if (int(std::lround(largest / scale)) == 512)
    {
        // Rounding can push the mantissa to 512, which does not fit in 9 bits and would be masked
        // to 0. For 1.999 the mantissa 511.7 rounds to 512, so the exponent goes from 16 to 17 and
        // the mantissa becomes 256. The clamp above keeps exponent 31 from overflowing here, as
        // its mantissa is at most 511.
        ++exponent;
        scale *= 2.0f;
    }
    const uint32_t red = uint32_t(std::lround(r / scale));
    const uint32_t green = uint32_t(std::lround(g / scale));
    const uint32_t blue = uint32_t(std::lround(b / scale));
    return (red & 511u) | ((green & 511u) << 9) | ((blue & 511u) << 18) | (uint32_t(exponent) << 27);
}

uint8_t ToByte(float value)
{
    // Not a number counts as 0 (clamping lets it through; its conversion is undefined).
    if (!(value > 0.0f))
        return 0;
    // Rounds to nearest with halves going up, so 0.5 becomes 128; anything above 1 becomes 255.
    return uint8_t(std::lround(std::min(value, 1.0f) * 255.0f));
}
} // namespace

// Distances as a fraction of the light's range, stored from far to near. Entry i belongs to table
// slot i + 2, so MakeDefault and Sample must keep the same offset.
const float InputLightFalloffTable::g_TableSampleIndices[13] = {0.68138516f, 0.5345225f, 0.44320264f, 0.37796447f,
    0.32732683f, 0.2857143f, 0.25f, 0.2182179f, 0.18898223f, 0.1611646f, 0.13363062f, 0.104828484f, 0.071428575f};

void InputLightFalloffTable::MakeDefault(InputLightFalloffTable& table)
{
    // Slot 1 is the value at full range, so 0 makes the light fade out there. Sample does not read
    // slot 0.
    table.m_Table[0] = 0.0f;
    table.m_Table[1] = 0.0f;
    // For example, sample distance 0.25 (i = 6) fills slot 8 with 1 / (1 + 25 x 0.0625) = 0.390.
    for (int i = 0; i < 13; ++i)
        table.m_Table[i + 2] = 1.0f / (1.0f + 25.0f * g_TableSampleIndices[i] * g_TableSampleIndices[i]);
    table.m_Table[15] = 1.0f;
}

float InputLightFalloffTable::Sample(float distance) const
{
    // Entry 15 stands at distance 0, entries 14 down to 2 at the sample distances
    // (increasing), entry 1 at distance 1 and beyond.
    if (distance >= 1.0f)
        return m_Table[1];
    // Walks outward from the light, keeping the near end of the current segment. With the default
    // table, distance 0.05 lies in the first segment, between 1.0 at 0 and 0.887 at 0.0714, and
    // gives about 0.921.
    float nearDistance = 0.0f;
    float nearValue = m_Table[15];
    for (int i = 12; i >= 0; --i)
    {
        const float farDistance = g_TableSampleIndices[i];
        const float farValue = m_Table[i + 2];
        if (distance <= farDistance)
            return nearValue + (farValue - nearValue) * (distance - nearDistance) / (farDistance - nearDistance);
        nearDistance = farDistance;
        nearValue = farValue;
    }
    // Past the farthest sample distance (0.681) the value runs in a straight line to slot 1 at
    // distance 1, so there is no jump where the early return takes over.
    return nearValue + (m_Table[1] - nearValue) * (distance - nearDistance) / (1.0f - nearDistance);
}

// Copies the identifier but keeps only pointers to the core, workspace and albedo texture. The
// destructor does not free them, and the solves read the core and the texture, so these must
// outlive the system.
CpuSystem::CpuSystem(const uint64_t guid[2], const RadSystemCore* core, const InputWorkspace* workspace, const Geo::GeoRGBXTexture* albedo)
    : m_Core(core)
    , m_Workspace(workspace)
    , m_AlbedoTexture(albedo)
{
    m_Guid[0] = guid[0];
    m_Guid[1] = guid[1];
}

CpuSystem::~CpuSystem()
{
    for (IGpuTexture*& output : m_Outputs)
    {
        if (output != nullptr)
            output->Release();
        output = nullptr;
    }
}

// Takes over the texture and releases the one it replaces; null just empties the slot. Solve reads
// the slots without a lock, so no solve may be in flight during the call.
void CpuSystem::SetOutputTexture(int32_t index, IGpuTexture* texture)
{
    if (index < 0 || index > 1)
        return;
    // Setting the same texture again must stop here: going on would release the texture that the
    // slot keeps.
    if (m_Outputs[index] == texture)
        return;
    if (m_Outputs[index] != nullptr)
        m_Outputs[index]->Release();
    m_Outputs[index] = texture;
    // The new output holds none of the solution yet.
    Invalidate();
}

// This colour multiplies the albedo texels in a solve, or stands alone where there are none. Four
// floats are copied, of which Solve uses the first three.
void CpuSystem::SetAlbedo(const float albedo[4])
{
    memcpy(m_Albedo, albedo, sizeof(m_Albedo));
    Invalidate();
}

void CpuSystem::SetEmissive(const float emissive[3])
{
    memcpy(m_Emissive, emissive, sizeof(m_Emissive));
    Invalidate();
}

// Replaces colour, albedo texels and emissive texels together, then asks for a new solve. With a
// null buffer it returns before touching anything, so the earlier material stays in use.
bool CpuSystem::UpdateAlbedoAndEmissive(const AlbedoBuffer* albedo, const EmissiveBuffer* emissive)
{
    if (albedo == nullptr || emissive == nullptr)
        return false;
    memcpy(m_Albedo, albedo->albedo, sizeof(m_Albedo));
    const bool hasAlbedo = albedo->texels != nullptr && albedo->width > 0 && albedo->height > 0;
    m_AlbedoTexelsWidth = hasAlbedo ? albedo->width : 0;
    m_AlbedoTexelsHeight = hasAlbedo ? albedo->height : 0;
    // A buffer without usable texels gives an empty range, which clears the earlier copy. Solve
    // takes an empty vector as the sign to go back to the albedo texture.
    m_AlbedoTexels.assign(albedo->texels, albedo->texels + (hasAlbedo ? size_t(albedo->width) * size_t(albedo->height) * 4 : 0));
    const bool hasEmissive = emissive->texels != nullptr && emissive->width > 0 && emissive->height > 0;
    m_EmissiveTexelsWidth = hasEmissive ? emissive->width : 0;
    m_EmissiveTexelsHeight = hasEmissive ? emissive->height : 0;
    m_EmissiveTexels.assign(
        emissive->texels, emissive->texels + (hasEmissive ? size_t(emissive->width) * size_t(emissive->height) * 4 : 0));
    Invalidate();
    return true;
}

// Writes the outputs from one lighting sum, which holds for the whole system; only albedo and
// emission vary by texel. It does not compare the lighting with that of the last solve, so whoever
// changes an input must call Invalidate or the change will not show.
void CpuSystem::Solve(const float lighting[3], const float strongest[3], int32_t irradianceFormat)
{
    // A system kept solving whose inputs have not changed since its last solve would
    // write the very outputs it already holds: they are left alone and not reported
    // as updated, so the host stops uploading them and sees the system settle.
    if (m_Converged.load(std::memory_order_acquire) && m_SolveCount.load(std::memory_order_acquire) > 0)
    {
        // The count still rises for a skipped solve, so it tells how many solves ran, not how
        // often the outputs were written.
        m_SolveCount.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    int32_t width = 0;
    int32_t height = 0;
    // Without a size nothing is written or counted and the system stays unconverged, so a later
    // solve tries again.
    if (!GetOutputSize(m_Core, width, height))
        return;
    // The handed-over albedo texels, else the albedo texture the system was added with;
    // either is read at half the output's resolution.
    const bool handedOver = !m_AlbedoTexels.empty();
    const uint8_t* albedoTexels = handedOver ? m_AlbedoTexels.data() : m_AlbedoTexture != nullptr ? m_AlbedoTexture->GetData() : nullptr;
    const int32_t albedoWidth = handedOver ? m_AlbedoTexelsWidth : m_AlbedoTexture != nullptr ? m_AlbedoTexture->GetWidth() : 0;
    const int32_t albedoHeight = handedOver ? m_AlbedoTexelsHeight : m_AlbedoTexture != nullptr ? m_AlbedoTexture->GetHeight() : 0;
    const bool hasAlbedo = albedoWidth > 0 && albedoHeight > 0 && albedoTexels != nullptr;
    const bool hasEmissive = !m_EmissiveTexels.empty();
    if (IGpuTexture* output = m_Outputs[0])
    {
        IGpuTextureUpdater* updater = output->GetUpdater();
        uint8_t* data = updater != nullptr ? static_cast<uint8_t*>(updater->GetData()) : nullptr;
        // Any format other than R9G9B9E5 is written as RGBM in an RGBA8 texture. Both take 4 bytes
        // per texel, which the row offsets below rely on.
        const bool rgb9e5 = irradianceFormat == OUTPUT_FORMAT_R9G9B9E5;
        const int32_t format = rgb9e5 ? kTextureFormatRGB9E5 : kTextureFormatRGBA8;
        if (data != nullptr && updater->SupportsFormat(format))
        {
            updater->BeginUpdate();
            for (int32_t y = 0; y < height; ++y)
            {
                // The pitch is a byte count and may exceed width x 4, so each row is found through
                // it. The 64-bit product keeps large textures from overflowing.
                uint8_t* row = data + int64_t(y) * updater->GetRowPitch();
                for (int32_t x = 0; x < width; ++x)
                {
                    float albedo[3] = {m_Albedo[0], m_Albedo[1], m_Albedo[2]};
                    if (hasAlbedo)
                    {
                        // Each albedo texel covers 2 x 2 output texels, and the clamp repeats the
                        // last column and row when the source is smaller. Output x = 5 reads
                        // column 2, or column 1 in a source only 2 wide.
                        const uint8_t* texel = albedoTexels
                            + 4 * (size_t(std::min(y / 2, albedoHeight - 1)) * size_t(albedoWidth) + size_t(std::min(x / 2, albedoWidth - 1)));
                        for (int c = 0; c < 3; ++c)
                            albedo[c] *= float(texel[c]) / 255.0f;
                    }
                    float value[3];
                    // Emission is added after the lighting is multiplied by albedo, so a surface
                    // still glows with no light on it.
                    for (int c = 0; c < 3; ++c)
                        value[c] = albedo[c] * lighting[c] + m_Emissive[c];
                    if (hasEmissive)
                    {
                        // The emissive texels have their own size, so the position is clamped
                        // against that and not against the albedo size.
                        const float* texel = m_EmissiveTexels.data()
                            + 4 * (size_t(std::min(y / 2, m_EmissiveTexelsHeight - 1)) * size_t(m_EmissiveTexelsWidth)
                                + size_t(std::min(x / 2, m_EmissiveTexelsWidth - 1)));
                        for (int c = 0; c < 3; ++c)
                            value[c] += texel[c];
                    }
                    if (rgb9e5)
                    {
                        const uint32_t packed = EncodeRGB9E5(value[0], value[1], value[2]);
                        memcpy(row + 4 * x, &packed, 4);
                    }
                    else
                    {
                        // RGBM with a range of 5, the range realtime lightmaps are
                        // decoded with: the multiplier in alpha.
                        constexpr float kRange = 5.0f;
                        // The lower bound keeps the multiplier above 0 for black texels, so the
                        // division below is defined; a black texel ends with an alpha of 1 out of
                        // 255.
                        const float largest = std::max(1e-6f, std::max(value[0], std::max(value[1], value[2])) / kRange);
                        // Rounding up keeps the multiplier at least as large as the brightest
                        // channel, so channels within the range do not clip. A brightest value of
                        // 1.5 gives 0.3 x 255 = 76.5, rounded up to 77; the channel is then stored
                        // as 253 and decodes to about 1.498.
                        const float m = std::ceil(std::min(1.0f, largest) * 255.0f) / 255.0f;
                        for (int c = 0; c < 3; ++c)
                            row[4 * x + c] = ToByte(value[c] / kRange / m);
                        row[4 * x + 3] = ToByte(m);
                    }
                }
            }
            updater->CommitUpdate();
            updater->MarkChanged();
        }
    }
    if (IGpuTexture* output = m_Outputs[1])
    {
        IGpuTextureUpdater* updater = output->GetUpdater();
        uint8_t* data = updater != nullptr ? static_cast<uint8_t*>(updater->GetData()) : nullptr;
        if (data != nullptr && updater->SupportsFormat(kTextureFormatRGBA8))
        {
            updater->BeginUpdate();
            // Maps each component from -1..1 to 0..255, one direction for the whole texture.
            // Straight up (0, 1, 0) becomes 128, 255, 128, with alpha 255.
            const uint8_t texel[4] = {ToByte(strongest[0] * 0.5f + 0.5f), ToByte(strongest[1] * 0.5f + 0.5f),
                ToByte(strongest[2] * 0.5f + 0.5f), 255};
            for (int32_t y = 0; y < height; ++y)
            {
                uint8_t* row = data + int64_t(y) * updater->GetRowPitch();
                for (int32_t x = 0; x < width; ++x)
                    memcpy(row + 4 * x, texel, 4);
            }
            updater->CommitUpdate();
            updater->MarkChanged();
        }
    }
    // Kept for CopyInputLighting. A skipped solve does not get here, so this stays the lighting
    // that the current outputs were made with.
    for (int c = 0; c < 3; ++c)
        m_LastLighting[c] = lighting[c];
    // Counted before the hook runs, so an override of OnOutputUpdated already sees HasSolution
    // return true.
    m_SolveCount.fetch_add(1, std::memory_order_acq_rel);
    // The hook marks the outputs changed before the system reads as converged, so a
    // host that sees it converged also sees the outputs still to upload.
    OnOutputUpdated();
    m_Converged.store(true, std::memory_order_release);
}

// One solve of every system and probe set that still asks for one, split over the
// thread group: item i takes systems i, i + n, i + 2n ...
struct MultithreadCpuUpdateManager::Solve
{
    // Runs parallel to the lighting list: entry i of one belongs to entry i of the other, so both
    // must grow together.
    std::vector<CpuSystem*> systems;
    std::vector<std::array<float, 6>> lighting; // sum (3), strongest direction (3)
    int32_t irradianceFormat;
};

// Holds no state of its own, so all work items of a solve can share one instance; what differs
// between them is in the Parameter.
class MultithreadCpuUpdateManager::SolveWorker final : public ThreadTaskWorker
{
public:
    struct Parameter
    {
        const Solve* solve;
        size_t first;
        size_t step;
    };
    bool RunTask(void* parameter) override
    {
        const Parameter& task = *static_cast<const Parameter*>(parameter);
        // With 5 systems and 2 items, item 0 takes 0, 2 and 4 and item 1 takes 1 and 3. No system
        // falls to two items, which lets Solve write plain members without a lock. An item whose
        // first index is past the end does nothing.
        for (size_t i = task.first; i < task.solve->systems.size(); i += task.step)
        {
            const auto& light = task.solve->lighting[i];
            task.solve->systems[i]->Solve(light.data(), light.data() + 3, task.solve->irradianceFormat);
        }
        return false;
    }
};

MultithreadCpuUpdateManager::MultithreadCpuUpdateManager(const UpdateManagerProperties& properties)
    : m_Properties(properties)
{
    if (m_Properties.threadGroup != nullptr)
    {
        m_Properties.threadGroup->Initialise();
        // Set before the thread starts, because RunSolve reads this plain flag on the worker.
        m_WorkerRunning = true;
        m_Worker = std::thread([this] { WorkerMain(); });
    }
}

// Destroys the object in place and returns its memory to the kit's allocator, so the manager must
// have been allocated there. The pointer is dead once this returns.
void MultithreadCpuUpdateManager::Release()
{
    this->~MultithreadCpuUpdateManager();
    Geo::GeoFree(this, "MultithreadCpuUpdateManager this");
}

MultithreadCpuUpdateManager::~MultithreadCpuUpdateManager()
{
    // The worker has to be gone before the maps are emptied, since its commands and solves use the
    // same systems and probe sets.
    StopWorkers();
    for (auto& entry : m_Systems)
        DestroySystem(entry.second);
    m_Systems.clear();
    for (auto& entry : m_ProbeSets)
        Geo::GeoDelete(entry.second, "CpuProbeSet");
    m_ProbeSets.clear();
}

// Lets posted work finish, ends the thread, then gives up the thread group. A second call finds
// the flag false and the group null and does nothing, so the destructor can call it after the host
// has.
void MultithreadCpuUpdateManager::StopWorkers()
{
    FinishWork();
    if (m_WorkerRunning)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // Set under the mutex so the worker cannot miss it between testing its wait condition
            // and going to sleep.
            m_Quit = true;
        }
        m_WorkReady.notify_all();
        m_Worker.join();
        m_WorkerRunning = false;
    }
    if (m_Properties.threadGroup != nullptr)
    {
        m_Properties.threadGroup->Release();
        m_Properties.threadGroup = nullptr;
    }
}

int32_t MultithreadCpuUpdateManager::GetThreadCount() const
{
    return m_Properties.threadGroup != nullptr ? m_Properties.threadGroup->GetNumThreads() : 0;
}

// Holds the mutex except while commands or a solve run, so the host can post work meanwhile.
// Commands run here must not call methods that use FinishWork, such as AddSystem or SetLights: the
// worker would wait for itself.
void MultithreadCpuUpdateManager::WorkerMain()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;)
    {
        m_WorkReady.wait(lock, [this] { return m_HasWork || !m_Commands.empty() || m_Quit; });
        // Quitting waits until the queue is empty, so commands already posted are still run and
        // deleted.
        if (m_Quit && m_Commands.empty())
            return;
        // Commands first, in the order posted: they change the inputs the solve reads.
        while (!m_Commands.empty())
        {
            std::vector<Command*> commands;
            // Takes the whole batch in one step. Commands posted while it runs land in the emptied
            // queue, and the loop picks them up before the solve starts.
            commands.swap(m_Commands);
            // The queue now looks empty although its commands have yet to run; this flag keeps
            // FinishWork and FinishCommands waiting.
            m_RunningCommands = true;
            lock.unlock();
            for (Command* command : commands)
            {
                command->Execute(*this);
                Geo::GeoDelete(command, "Command");
            }
            lock.lock();
            m_RunningCommands = false;
        }
        // Signalled before the solve, so a caller of FinishCommands need not wait for a solve that
        // starts now.
        m_CommandsDone.notify_all();
        if (m_HasWork)
        {
            lock.unlock();
            RunSolve();
            lock.lock();
            // Cleared only after the solve, so that until then UpdateCpu turns away another one
            // and FinishWork keeps waiting.
            m_HasWork = false;
        }
        // Worked out afresh rather than set to false, because a command may have been posted while
        // the solve ran unlocked.
        m_Busy.store(m_HasWork || !m_Commands.empty(), std::memory_order_release);
        m_WorkDone.notify_all();
    }
}

void MultithreadCpuUpdateManager::FinishWork()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // All three parts are needed: a solve asked for or running, commands waiting, and commands
    // taken off the queue but not finished. With no worker all are clear and this returns at once.
    m_WorkDone.wait(lock, [this] { return !m_HasWork && m_Commands.empty() && !m_RunningCommands; });
}

void MultithreadCpuUpdateManager::FinishCommands()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_CommandsDone.wait(lock, [this] { return m_Commands.empty() && !m_RunningCommands; });
}

// Takes ownership: the command is deleted after it runs, on the worker or right here on the caller
// when there is no worker.
void MultithreadCpuUpdateManager::EnqueueCommand(Command* command)
{
    if (command == nullptr)
        return;
    if (!m_WorkerRunning)
    {
        command->Execute(*this);
        Geo::GeoDelete(command, "Command");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Commands.push_back(command);
        // Written under the mutex, as the worker's own update of the flag is, so the worker cannot
        // overwrite it with a stale false.
        m_Busy.store(true, std::memory_order_release);
    }
    m_WorkReady.notify_all();
}

void MultithreadCpuUpdateManager::Update()
{
    UpdateCpu();
}

void MultithreadCpuUpdateManager::UpdateCpu()
{
    if (!m_WorkerRunning)
    {
        RunSolve();
        return;
    }
    {
        // One solve at a time; posted commands do not hold a solve back.
        std::lock_guard<std::mutex> lock(m_Mutex);
        // A request made during a solve is dropped, not queued; the caller has to ask again later.
        if (m_HasWork)
            return;
        m_HasWork = true;
        m_Busy.store(true, std::memory_order_release);
    }
    m_WorkReady.notify_all();
}

// Gathers the systems due for a solve with their lighting, runs them, then does the probe sets on
// this same thread. It runs on the worker, or on the caller when there is none.
void MultithreadCpuUpdateManager::RunSolve()
{
    Solve solve;
    solve.irradianceFormat = m_Properties.irradianceOutputFormat;
    // The lighting sum at a point: the environment plus every light's share.
    auto lightingAt = [this](const float point[3], std::array<float, 6>& out) {
        // Starts below zero so that even a light of strength 0 sets the direction. Without lights
        // the direction stays straight up.
        float strongest = -1.0f;
        for (int c = 0; c < 3; ++c)
            out[c] = m_EnvironmentMean[c];
        out[3] = 0.0f;
        out[4] = 1.0f;
        out[5] = 0.0f;
        for (const auto& [id, light] : m_Lights)
        {
            float falloff = 1.0f;
            // Points from the surface to the light, hence the opposite of the light's direction.
            // Directional lights keep this and a falloff of 1; spot and point lights replace both
            // below.
            float toLight[3] = {-light.direction[0], -light.direction[1], -light.direction[2]};
            if (light.type != InputLight::kDirectional && point != nullptr)
            {
                float distance = 0.0f;
                for (int c = 0; c < 3; ++c)
                {
                    toLight[c] = light.position[c] - point[c];
                    distance += toLight[c] * toLight[c];
                }
                distance = std::sqrt(distance);
                if (distance > 0.0f)
                    for (float& component : toLight)
                        component /= distance;
                // A light 2.5 away with range 10 samples the table at 0.25, which is 0.390 in the
                // default table. A range of 0 gives no light and avoids the division.
                falloff = light.range > 0.0f ? light.falloff.Sample(distance / light.range) : 0.0f;
            }
            const float scale = light.intensity * light.bounceIntensity * falloff;
            for (int c = 0; c < 3; ++c)
                out[c] += light.colour[c] * scale;
            // Lights are ranked by their brightest channel after falloff. The comparison is
            // strict, so on a tie the light with the lower id wins.
            const float strength = scale * std::max(light.colour[0], std::max(light.colour[1], light.colour[2]));
            if (strength > strongest)
            {
                strongest = strength;
                out[3] = toLight[0];
                out[4] = toLight[1];
                out[5] = toLight[2];
            }
        }
    };
    for (auto& entry : m_Systems)
    {
        CpuSystem* system = entry.second;
        const int32_t pending = system->GetPendingSolves();
        // 0 means no solves are left, a positive count goes down by one for each pass, and a
        // negative one keeps solving without end. A pass is used up even if the system turns out
        // to be converged.
        if (pending == 0)
            continue;
        if (pending > 0)
            system->SetPendingSolves(pending - 1);
        std::array<float, 6> lighting;
        lightingAt(system->GetCore() != nullptr ? system->GetCore()->m_Header.boundsCentre : nullptr, lighting);
        solve.systems.push_back(system);
        solve.lighting.push_back(lighting);
    }
    IThreadGroup* group = m_Properties.threadGroup;
    if (group != nullptr && m_WorkerRunning && !solve.systems.empty())
    {
        const size_t threads = size_t(std::max(1, group->GetNumThreads()));
        SolveWorker worker;
        // Sized in full before any address is taken, as the items point into this vector and
        // growth would move its elements. The items, parameters and solve are locals, so the work
        // must be over when Execute returns.
        std::vector<SolveWorker::Parameter> parameters(threads);
        std::vector<ThreadGroupWorkItem> items(threads);
        for (size_t i = 0; i < threads; ++i)
        {
            parameters[i] = {&solve, i, threads};
            items[i] = {&worker, nullptr, &parameters[i]};
        }
        group->Execute(items.data());
    }
    else
    {
        SolveWorker worker;
        SolveWorker::Parameter parameter = {&solve, 0, 1};
        worker.RunTask(&parameter);
    }
    for (auto& entry : m_ProbeSets)
    {
        CpuProbeSet* probes = entry.second;
        const int32_t pending = probes->pendingSolves.load(std::memory_order_acquire);
        if (pending == 0)
            continue;
        if (pending > 0)
            probes->pendingSolves.store(pending - 1, std::memory_order_release);
        // Unchanged inputs leave a solved set's output and revision as they are.
        if (probes->converged.load(std::memory_order_acquire) && probes->revision.load(std::memory_order_acquire) > 0)
            continue;
        for (int32_t i = 0; probes->output != nullptr && i < probes->probeCount; ++i)
        {
            static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
            std::array<float, 6> lighting;
            lightingAt(probes->positions != nullptr ? probes->positions + 4 * size_t(i) : kOrigin, lighting);
            // Each probe has 27 floats, 9 for each colour channel, so the constant terms sit at 0,
            // 9 and 18. The rest are cleared, which makes the probe's light the same from all
            // directions.
            float* probe = probes->output + 27 * size_t(i);
            std::fill(probe, probe + 27, 0.0f);
            probe[0] = lighting[0];
            probe[9] = lighting[1];
            probe[18] = lighting[2];
        }
        probes->converged.store(true, std::memory_order_release);
        // Raised after the floats are written, so a reader that loads the new revision with
        // acquire order also sees the new output.
        probes->revision.fetch_add(1, std::memory_order_acq_rel);
    }
}

CpuSystem* MultithreadCpuUpdateManager::CreateSystem(const uint64_t guid[2], const RadSystemCore* core,
    const InputWorkspace* workspace, const Geo::GeoRGBXTexture* albedo)
{
    return Geo::GeoNew<CpuSystem>("CpuSystem", guid, core, workspace, albedo);
}

// Matches the GeoNew in CreateSystem; a subclass that allocates systems in another way has to
// override both.
void MultithreadCpuUpdateManager::DestroySystem(CpuSystem* system)
{
    Geo::GeoDelete(system, "CpuSystem");
}

// Returns null for a null core or an identifier already in use, leaving the existing system as it
// was. A new system starts unconverged with endless solves pending, so the next update solves it.
CpuSystem* MultithreadCpuUpdateManager::AddSystem(const uint64_t guid[2], const RadSystemCore* core,
    const InputWorkspace* workspace, const Geo::GeoRGBXTexture* albedo)
{
    FinishWork();
    if (FindSystem(guid) != nullptr || core == nullptr)
        return nullptr;
    CpuSystem* system = CreateSystem(guid, core, workspace, albedo);
    if (system != nullptr)
        m_Systems[Key(guid)] = system;
    return system;
}

void MultithreadCpuUpdateManager::RemoveSystem(const uint64_t guid[2])
{
    // A solve or command in flight may still be using the system, so it must end before the system
    // is destroyed.
    FinishWork();
    auto found = m_Systems.find(Key(guid));
    if (found == m_Systems.end())
        return;
    DestroySystem(found->second);
    m_Systems.erase(found);
}

CpuSystem* MultithreadCpuUpdateManager::FindSystem(const uint64_t guid[2]) const
{
    auto found = m_Systems.find(Key(guid));
    return found != m_Systems.end() ? found->second : nullptr;
}

InputLightingBuffer* MultithreadCpuUpdateManager::CopyInputLighting(const uint64_t guid[2])
{
    // The worker writes the last lighting as plain floats, so they are read only once it is idle.
    FinishWork();
    const CpuSystem* system = FindSystem(guid);
    if (system == nullptr)
        return nullptr;
    InputLightingBuffer* copy
        = static_cast<InputLightingBuffer*>(Geo::GeoAlloc(sizeof(InputLightingBuffer), 16, __FILE__, __LINE__, "inputBuffer"));
    if (copy == nullptr)
        return nullptr;
    for (int c = 0; c < 3; ++c)
        copy->lighting[c] = system->GetLastLighting()[c];
    copy->lighting[3] = 1.0f;
    return copy;
}

CpuProbeSet* MultithreadCpuUpdateManager::AddProbeSet(
    const uint64_t guid[2], const RadProbeSetCore* core, const float* positions, float* output, int32_t probeCount)
{
    FinishWork();
    if (FindProbeSet(guid) != nullptr || core == nullptr)
        return nullptr;
    CpuProbeSet* probes = Geo::GeoNew<CpuProbeSet>("CpuProbeSet");
    if (probes == nullptr)
        return nullptr;
    probes->guid[0] = guid[0];
    probes->guid[1] = guid[1];
    probes->core = core;
    // Positions and output are kept as pointers and read or written in every solve that is not
    // skipped, so the host must keep them alive until the set is removed.
    probes->positions = positions;
    probes->output = output;
    probes->probeCount = probeCount;
    m_ProbeSets[Key(guid)] = probes;
    return probes;
}

void MultithreadCpuUpdateManager::RemoveProbeSet(const uint64_t guid[2])
{
    FinishWork();
    auto found = m_ProbeSets.find(Key(guid));
    if (found == m_ProbeSets.end())
        return;
    Geo::GeoDelete(found->second, "CpuProbeSet");
    m_ProbeSets.erase(found);
}

CpuProbeSet* MultithreadCpuUpdateManager::FindProbeSet(const uint64_t guid[2]) const
{
    auto found = m_ProbeSets.find(Key(guid));
    return found != m_ProbeSets.end() ? found->second : nullptr;
}

void MultithreadCpuUpdateManager::SetLights(const InputLight* lights, size_t count)
{
    FinishWork();
    m_Lights.clear();
    // The third light gets the id {2, 0}, so a later SetLight with that id replaces it.
    for (size_t i = 0; i < count; ++i)
        m_Lights[{uint64_t(i), 0}] = lights[i];
    InvalidateAll();
}

// Does not wait for the worker, because it is meant to run as a command, where FinishWork would
// wait for the command itself.
void MultithreadCpuUpdateManager::SetLight(const uint64_t id[2], const InputLight& light)
{
    m_Lights[{id[0], id[1]}] = light;
    InvalidateAll();
}

void MultithreadCpuUpdateManager::RemoveLight(const uint64_t id[2])
{
    // An unknown id changes no input, so the systems stay converged and nothing is solved again.
    if (m_Lights.erase({id[0], id[1]}) != 0)
        InvalidateAll();
}

void MultithreadCpuUpdateManager::SetEnvironment(const float* texels, int32_t resolution)
{
    FinishWork();
    // Summed in double because a cube map has many texels (98304 at resolution 128) and a float
    // sum would lose small values. Each texel counts the same, wherever it lies on its face.
    double sum[3] = {0.0, 0.0, 0.0};
    const size_t count = resolution > 0 ? size_t(6) * size_t(resolution) * size_t(resolution) : 0;
    for (size_t i = 0; texels != nullptr && i < count; ++i)
        for (int c = 0; c < 3; ++c)
            sum[c] += texels[4 * i + c];
    // A resolution of 0 or less gives black instead of a division by zero; null texels also give
    // black, as their sum stays 0.
    for (int c = 0; c < 3; ++c)
        m_EnvironmentMean[c] = count != 0 ? float(sum[c] / double(count)) : 0.0f;
    InvalidateAll();
}

// Reaches only what has been added so far; later additions start at -1. It does not invalidate, so
// converged systems still skip the solves they are given.
void MultithreadCpuUpdateManager::SetSolveCountOfAll(int32_t count)
{
    FinishWork();
    for (auto& entry : m_Systems)
        entry.second->SetPendingSolves(count);
    for (auto& entry : m_ProbeSets)
        entry.second->pendingSolves.store(count, std::memory_order_release);
}

// Only sets atomic flags and so does not wait, which lets SetLight and RemoveLight use it from a
// command. Pending counts stay as they are: a system with 0 left is not solved again until it is
// given more.
void MultithreadCpuUpdateManager::InvalidateAll()
{
    for (auto& entry : m_Systems)
        entry.second->Invalidate();
    for (auto& entry : m_ProbeSets)
        entry.second->converged.store(false, std::memory_order_release);
}
} // namespace Enlighten
