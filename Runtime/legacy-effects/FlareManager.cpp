/*
 * Keeps the scene's flare entries, fades each one in or out per camera, and draws the visible
 * ones. Lights and lens flares reach it through the installed hooks and refer to their entries by
 * index. For a render, RenderFlares first calls Update, which refreshes entry positions and casts
 * occlusion rays in jobs, then gathers the entries with a fade above zero, lets geometry jobs
 * write their quads and draws them grouped by texture. Every camera's fade array runs parallel to
 * m_Entries, and that match has to hold whenever entries are added.
 */
#include "Runtime/legacy-effects/FlareManager.h"

#include "Runtime/math/Color.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/cameras/BuiltinShaderMaterial.h"
#include "Runtime/cameras/EffectQuadVertexFormat.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/LegacyEffectHooks.h"
#include "Runtime/cameras/TransformReplacementSystems.h"
#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/legacy-effects/FlareLayer.h"
#include "Runtime/legacy-effects/LensFlare.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/threads/JobQueue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
FlareManager* s_FlareManager = nullptr;
// The two transform-replacement systems, by an entry's system index.
TransformReplacementSystems s_FlareSystems;

constexpr int32_t kFlaresPerVisibilityJob = 10;
// Work tables below this many bytes live on the stack.
constexpr size_t kStackTableBytes = 2000;

constexpr uint32_t kFlareChannels = EffectQuadVertexFormat::kChannels;
constexpr uint32_t kFlareStride = sizeof(FlareVertex);
EffectQuadVertexFormat s_FlareVertexFormat;
BuiltinShaderMaterial s_FlareMaterial(kBuiltinShaderLensFlare, 1);

// A small work table on the stack, or in temporary memory when it is large.
template<class T>
class WorkTable
{
public:
    explicit WorkTable(size_t count) : m_Count(count)
    {
        // The elements are raw memory with no constructor or destructor run, so a slot must be
        // written before it is read. On a 64-bit target a 32-byte element fits on the stack up to
        // 62 times (1984 + 8 bytes); 63 go to temporary memory.
        if (count * sizeof(T) + alignof(T) < kStackTableBytes)
            m_Data = reinterpret_cast<T*>(m_Stack);
        else
            m_Data = static_cast<T*>(MallocWithLabel(count * sizeof(T), alignof(T), kMemTempAlloc));
    }
    ~WorkTable()
    {
        // Where the data lives tells which branch the constructor took, so no separate flag is
        // needed.
        if (m_Data != reinterpret_cast<T*>(m_Stack))
            FreeWithLabel(m_Data, kMemTempAlloc);
    }
    WorkTable(const WorkTable&) = delete;
    WorkTable& operator=(const WorkTable&) = delete;
    T& operator[](size_t i) { return m_Data[i]; }

private:
    alignas(16) unsigned char m_Stack[kStackTableBytes];
    T* m_Data = nullptr;
    size_t m_Count = 0;
};

// The input of one visibility job. The entry and fade pointers are borrowed from m_Entries and the
// camera's fade array, so neither may grow until the jobs are done.
struct FlareVisibilityBatch
{
    FlareEntry* entries[kFlaresPerVisibilityJob];
    float* fades[kFlaresPerVisibilityJob];
    Vector3f viewport[kFlaresPerVisibilityJob];
    int32_t count = 0;
    float farDistance = 0.0f;
    Vector3f cameraPosition = Vector3f(0.0f, 0.0f, 0.0f);
};

// Whether anything on the layers outside ignoreLayers lies on the ray.
bool RayBlocked(const Vector3f& origin, const Vector3f& direction, float length, uint32_t ignoreLayers)
{
    // The queries take the layers to hit, so the ignored ones are inverted: ignoring only layer 2
    // (value 4) leaves every other bit set.
    const int32_t mask = int32_t(~ignoreLayers);
    // A physics module that is absent blocks nothing, and the 2D query runs only when the 3D one
    // found no hit. With neither module each flare inside the view counts as visible.
    if (RaycastModuleInterface* raycasts = GetRaycastModule())
    {
        RaycastModuleHit hit;
        if (raycasts->Raycast(origin, direction, mask, 0, hit, length))
            return true;
    }
    if (Physics2DModuleInterface* physics2D = GetPhysics2DModule())
        if (physics2D->RaycastAny(origin, direction, length, mask, nullptr))
            return true;
    return false;
}

// Decides for each flare of the batch whether it can be seen, then moves its fade towards 1 or 0.
// Each job writes only the fades of its own flares, so the jobs need no lock.
void FlareVisibilityJob(void* data)
{
    FlareVisibilityBatch* batch = static_cast<FlareVisibilityBatch*>(data);
    const TimeManager* time = GetTimeManagerPtr();
    // Outside play mode a whole second is assumed, so a fade speed of 1 or more brings a flare in
    // fully within one update.
    const float delta = IsWorldPlaying() && time != nullptr ? time->GetFrameClock().m_DeltaTime : 1.0f;
    for (int32_t i = 0; i < batch->count; ++i)
    {
        const FlareEntry& entry = *batch->entries[i];
        const Vector3f& viewport = batch->viewport[i];
        const float step = entry.fadeSpeed * delta;
        const bool inside = 0.0f < viewport.x && viewport.x < 1.0f && 0.0f < viewport.y && viewport.y < 1.0f;
        float target = 0.0f;
        if (entry.directional)
        {
            // The entry's point is the direction the light shines in, so the ray goes the opposite
            // way. A directional flare has no position to stop at, hence the fixed length, and the
            // far distance is not tested.
            if (inside)
                target = RayBlocked(batch->cameraPosition, -entry.point, 10000.0f, entry.ignoreLayers) ? 0.0f : 1.0f;
        }
        else if (batch->farDistance > viewport.z && inside)
        {
            const Vector3f offset = entry.point - batch->cameraPosition;
            const float distance = Magnitude(offset);
            // A flare exactly at the camera has no direction; the fixed axis avoids dividing by
            // zero.
            const Vector3f direction = distance > 0.0f ? offset / distance : Vector3f(0.0f, 0.0f, 1.0f);
            target = RayBlocked(batch->cameraPosition, direction, distance, entry.ignoreLayers) ? 0.0f : 1.0f;
        }
        float& fade = *batch->fades[i];
        // Fading out runs at half the speed of fading in. With a speed of 3 and a frame of 0.02 s
        // the fade rises by 0.06 or falls by 0.03. The target is only ever 0 or 1, so clamping to
        // those ends cannot overshoot it.
        if (fade < target)
            fade = std::min(1.0f, fade + step);
        else if (fade > target)
            fade = std::max(0.0f, fade - step * 0.5f);
    }
    // The job owns its batch and frees it, so Update must not touch a batch after handing it over.
    FreeWithLabel(batch, kMemTempJobAlloc);
}

void FlareTransformReplacementCallback(const TransformAccess* transforms, uint32_t count)
{
    FlareManager* manager = GetFlareManager();
    if (manager == nullptr)
        return;
    // Points the entries at the current transform when a game object's transform was replaced;
    // otherwise they would keep the old pointer. One object can carry both a lens flare and a
    // light, each with its own entry, and a handle of -1 means there is none.
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        if (gameObject == nullptr)
            continue;
        if (const LensFlare* flare = gameObject->QueryComponent<LensFlare>(); flare != nullptr && flare->GetFlareHandle() != -1)
            manager->SetFlareTransform(flare->GetFlareHandle(), transform);
        if (const Light* light = gameObject->QueryComponent<Light>(); light != nullptr && light->GetFlareHandle() != -1)
            manager->SetFlareTransform(light->GetFlareHandle(), transform);
    }
}

// The geometry jobs' block: one record per flare, then an offset per flare and the
// records with their elements.
struct FlareJobBlock
{
    DynamicGeometryJobRecord* outputs;
    uint8_t* records;
    bool linear;
};

void FlareGeometryJob(void* userData, unsigned index)
{
    const FlareJobBlock& block = *static_cast<const FlareJobBlock*>(userData);
    // Without vertex memory for this flare there is nowhere to write, so the job leaves it out.
    FlareVertex* out = static_cast<FlareVertex*>(block.outputs[index].vertexData);
    if (out == nullptr)
        return;
    // The records differ in length because their elements follow them directly, so each is found
    // through the offset table at the start of the block.
    const uint32_t offset = reinterpret_cast<const uint32_t*>(block.records)[index];
    const FlareRenderRecord& record = *reinterpret_cast<const FlareRenderRecord*>(block.records + offset);
    const FlareElement* elements = reinterpret_cast<const FlareElement*>(block.records + offset + sizeof(FlareRenderRecord));
    WriteFlareVertices(record, elements, block.linear, out);
}

void FreeFlareGeometryJobData(void* userData)
{
    // The block's header sits at the start of the single allocation, so this one call also frees
    // the outputs, records and elements.
    FreeWithLabel(userData, kMemTempJobAlloc);
}

// The byte of a gamma-space channel after conversion to linear space.
uint8_t LinearByte(uint8_t byte)
{
    // Uses the sRGB curve, which is a straight line near black and a power above it. A byte of 128
    // is 0.502 and comes out near 0.216, about 55.
    const float x = float(byte) / 255.0f;
    float y;
    if (x <= 0.04045f)
        y = x / 12.92f;
    else if (x < 1.0f)
        y = std::pow((x + 0.055f) / 1.055f, 2.4f);
    else if (x == 1.0f)
        y = 1.0f;
    else
        y = std::pow(x, 2.2f);
    return UnitFloatToByte(y);
}

// One element as a world-space quad facing the camera (stereo cameras).
void WriteFlareQuadWorldSpace(const FlareRenderRecord& record, const FlareElement& element, const Vector3f& centre, float hx, float hy,
    const float uv[4], const uint8_t color[4], FlareVertex* out)
{
    // The centre arrives in view space and is taken back to world space, because stereo rendering
    // keeps the device's own view matrix.
    const Vector3f p = record.inverseView.MultiplyPoint3(centre);
    const Vector3f cameraPosition = record.inverseView.GetPosition();
    const Vector3f forward = cameraPosition - p;
    const Vector3f cameraUp(record.inverseView.Get(0, 1), record.inverseView.Get(1, 1), record.inverseView.Get(2, 1));
    // A rotating element is oriented by a world axis, with a second axis to try when the first
    // gives no rotation. Other elements use the camera's up for both tries, and the identity is
    // the last resort.
    const Vector3f firstUp = element.m_Rotate ? Vector3f(0.0f, 1.0f, 0.0f) : cameraUp;
    const Vector3f secondUp = element.m_Rotate ? Vector3f(1.0f, 0.0f, 0.0f) : cameraUp;
    Matrix3x3f rotation;
    if (!LookRotationToMatrix(forward, firstUp, rotation) && !LookRotationToMatrix(forward, secondUp, rotation))
        rotation = Matrix3x3f::identity;
    const Vector3f r = rotation.GetColumn(0);
    const Vector3f u = rotation.GetColumn(1);
    const float uL = uv[0], uH = uv[1], vL = uv[2], vH = uv[3];
    // The same corner scheme as for the view-space quad in WriteFlareVertices, laid out along the
    // rotation's first two columns.
    const Vector3f positions[4] = {p - r * hx - u * hy, p + r * hy - u * hx, p + r * hx + u * hy, p - r * hy + u * hx};
    const float coords[4][2] = {{uL, vL}, {uH, vL}, {uH, vH}, {uL, vH}};
    for (int v = 0; v < 4; ++v)
    {
        out[v].position = positions[v];
        std::memcpy(out[v].color, color, 4);
        out[v].uv[0] = coords[v][0];
        out[v].uv[1] = coords[v][1];
    }
}

void RenderFlaresForCamera(Camera& camera, ShaderPassContext& context, const Matrix4x4f& worldToCamera)
{
    GameObject* gameObject = camera.GetGameObjectPtr();
    FlareLayer* layer = gameObject != nullptr ? gameObject->QueryComponent<FlareLayer>() : nullptr;
    FlareManager* manager = GetFlareManager();
    // Flares are drawn only for a camera with an enabled FlareLayer. RenderFlares takes its camera
    // from the CameraManager, so the camera being rendered has to be the current one.
    if (layer == nullptr || !layer->GetEnabled() || manager == nullptr)
        return;
    manager->RenderFlares(context, worldToCamera);
}

const Object* ResolveFlare(int32_t instanceID)
{
    const Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
    return object != nullptr && object->IsDerivedFrom(&Flare::s_TypeRecord) ? object : nullptr;
}

int32_t AddFlareEntry(int32_t systemIndex)
{
    FlareManager* manager = GetFlareManager();
    // A caller gets -1 when no manager exists, and the manager's other methods ignore that handle.
    return manager != nullptr ? manager->AddFlare(systemIndex) : -1;
}

void UpdateFlareEntry(int32_t handle, const Object* flare, Transform* transform, bool directional, const ColorRGBA& color, float brightness,
    float fadeSpeed, uint32_t ignoreLayers)
{
    if (FlareManager* manager = GetFlareManager())
        manager->UpdateFlare(handle, flare, transform, directional, color, brightness, fadeSpeed, ignoreLayers);
}

void DeleteFlareEntry(int32_t handle)
{
    if (FlareManager* manager = GetFlareManager())
        manager->DeleteFlare(handle);
}
} // namespace

FlareManager::FlareManager() : m_Entries(kMemRenderer) {}

FlareManager::~FlareManager() = default;

// Returns the entry's index as the handle. Freed slots are used first: after entry 1 of 0, 1 and 2
// was deleted, the next call returns 1 again.
int32_t FlareManager::AddFlare(int32_t systemIndex)
{
    for (size_t i = 0; i < m_Entries.size(); ++i)
        if (!m_Entries[i].used)
        {
            m_Entries[i].used = true;
            // The slot's old fades belong to the deleted flare; without this the new one would
            // start partly visible.
            for (auto& camera : m_Cameras)
                camera.second[i] = 0.0f;
            return int32_t(i);
        }
    FlareEntry entry;
    entry.systemIndex = systemIndex;
    m_Entries.push_back(entry);
    // Each camera's fades grow together with the entries, because Update and RenderFlares index
    // both with the same number.
    for (auto& camera : m_Cameras)
        camera.second.push_back(0.0f);
    return int32_t(m_Entries.size() - 1);
}

void FlareManager::UpdateFlare(int32_t handle, const Object* flare, Transform* transform, bool directional, const ColorRGBA& color,
    float brightness, float fadeSpeed, uint32_t ignoreLayers)
{
    if (handle < 0 || size_t(handle) >= m_Entries.size())
        return;
    FlareEntry& entry = m_Entries[size_t(handle)];
    entry.used = true;
    // Interest in transform changes is moved only when the transform differs, first off the old
    // one and then onto the new one, both under the entry's system index.
    if (transform != entry.transform)
    {
        s_FlareSystems.SetInterest(entry.transform, entry.systemIndex, false);
        s_FlareSystems.SetInterest(transform, entry.systemIndex, true);
        entry.transform = transform;
    }
    entry.flare = flare != nullptr ? flare->GetInstanceID() : 0;
    entry.brightness = brightness;
    entry.directional = directional;
    entry.color = color;
    entry.ignoreLayers = ignoreLayers;
    entry.fadeSpeed = fadeSpeed;
}

void FlareManager::DeleteFlare(int32_t handle)
{
    if (handle < 0 || size_t(handle) >= m_Entries.size())
        return;
    FlareEntry& entry = m_Entries[size_t(handle)];
    if (entry.transform != nullptr)
    {
        s_FlareSystems.SetInterest(entry.transform, entry.systemIndex, false);
        entry.transform = nullptr;
    }
    // The slot stays in the array so that the handles of later entries keep their meaning;
    // AddFlare can hand it out again.
    entry.used = false;
}

void FlareManager::SetFlareTransform(int32_t handle, Transform* transform)
{
    // Only the pointer changes here. Unlike UpdateFlare, this leaves the interest registration
    // alone.
    if (handle >= 0 && size_t(handle) < m_Entries.size())
        m_Entries[size_t(handle)].transform = transform;
}

void FlareManager::AddCamera(Camera* camera)
{
    // Adding a camera that is already known keeps its map entry but sets all its fades back to
    // zero.
    dynamic_array<float>& fades = m_Cameras.try_emplace(camera, kMemRenderer).first->second;
    fades.clear();
    fades.resize_initialized(m_Entries.size(), 0.0f);
}

void FlareManager::RemoveCamera(Camera* camera)
{
    m_Cameras.erase(camera);
}

const dynamic_array<float>* FlareManager::GetFades(const Camera* camera) const
{
    const auto found = m_Cameras.find(camera);
    return found != m_Cameras.end() ? &found->second : nullptr;
}

dynamic_array<float>* FlareManager::GetFades(const Camera* camera)
{
    const auto found = m_Cameras.find(camera);
    return found != m_Cameras.end() ? &found->second : nullptr;
}

// Refreshes the entries' points and moves this camera's fades by one step. It returns only when
// all jobs are done, so RenderFlares can read the new values directly. Cameras that were not added
// are skipped.
void FlareManager::Update(Camera& camera)
{
    dynamic_array<float>* fades = GetFades(&camera);
    if (fades == nullptr)
        return;
    WorkTable<JobFunctionAndData> jobs(m_Entries.size());
    uint32_t jobCount = 0;
    const GameObject* cameraObject = camera.GetGameObjectPtr();
    const Transform* cameraTransform = cameraObject != nullptr ? cameraObject->GetTransformPtr() : nullptr;
    const Vector3f cameraPosition = cameraTransform != nullptr ? cameraTransform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    FlareVisibilityBatch* batch = nullptr;
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        FlareEntry& entry = m_Entries[i];
        if (!entry.used)
            continue;
        // A directional flare stores its forward direction and any other its position. Without a
        // transform the point keeps its last value.
        if (entry.transform != nullptr)
            entry.point = entry.directional ? entry.transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)) : entry.transform->GetPosition();
        // A direction has to be turned into a position before it can be projected, so it is set
        // off from the camera.
        const Vector3f viewport = camera.WorldToViewportPoint(entry.directional ? cameraPosition + entry.point : entry.point);
        if (batch == nullptr)
        {
            batch = new (MallocWithLabel(sizeof(FlareVisibilityBatch), alignof(FlareVisibilityBatch), kMemTempJobAlloc)) FlareVisibilityBatch();
            batch->farDistance = camera.GetFar();
            batch->cameraPosition = cameraPosition;
        }
        batch->entries[batch->count] = &entry;
        batch->fades[batch->count] = &(*fades)[i];
        batch->viewport[batch->count] = viewport;
        // A full batch becomes a job and the next used entry opens another: 25 used entries make
        // batches of 10, 10 and 5. The last, partly filled one is queued after the loop.
        if (++batch->count == kFlaresPerVisibilityJob)
        {
            jobs[jobCount++] = JobFunctionAndData{FlareVisibilityJob, batch};
            batch = nullptr;
        }
    }
    if (batch != nullptr)
        jobs[jobCount++] = JobFunctionAndData{FlareVisibilityJob, batch};
    if (jobCount == 0)
        return;

    // The transforms go into the physics worlds now, so that no job pushes them.
    PhysicsModuleInterface* physics = GetPhysicsModule();
    Physics2DModuleInterface* physics2D = GetPhysics2DModule();
    bool autoSync = false, autoSync2D = false;
    if (physics != nullptr)
    {
        // The old setting is read before automatic syncing is turned off, since it is restored
        // once the jobs are done.
        physics->SyncTransformsIfAuto();
        autoSync = physics->GetAutoSyncTransforms();
        physics->SetAutoSyncTransforms(false);
    }
    if (physics2D != nullptr)
    {
        physics2D->AutoSyncTransforms();
        autoSync2D = physics2D->GetAutoSyncTransforms();
        physics2D->SetAutoSyncTransforms(false);
    }
    if (JobQueueExists())
    {
        JobWaitHandle done;
        ScheduleDifferentJobsConcurrent(done, &jobs[0], jobCount);
        // The wait is needed because the jobs point into m_Entries and the fades, and because the
        // sync settings are restored right after.
        WaitForJobs(done);
    }
    else
    {
        // Without a job queue the same batches run here one after another, and they still free
        // themselves.
        for (uint32_t i = 0; i < jobCount; ++i)
            jobs[i].function(jobs[i].userData);
    }
    if (physics != nullptr)
        physics->SetAutoSyncTransforms(autoSync);
    if (physics2D != nullptr)
        physics2D->SetAutoSyncTransforms(autoSync2D);
}

float FlareGammaBrightness(float b)
{
    // Converts a linear brightness with the sRGB curve: 0.001 gives about 0.013 and 0.5 about
    // 0.735. Above 1 a plain power takes over, so 2 gives about 1.37, and zero or less gives 0.
    if (b <= 0.0f)
        return 0.0f;
    if (b <= 0.0031308f)
        return 12.92f * b;
    if (b < 1.0f)
        return 1.055f * std::pow(b, 0.4166667f) - 0.055f;
    if (b == 1.0f)
        return 1.0f;
    return std::pow(b, 0.45454547f);
}

// Writes four vertices per element, so out must have room for 4 * elementCount. Element positions
// lie on the line from the flare's source through the screen centre, worked out in view space.
void WriteFlareVertices(const FlareRenderRecord& record, const FlareElement* elements, bool linearColorSpace, FlareVertex* out)
{
    Vector3f source;
    // A directional flare is placed at twice the near distance against the light's direction,
    // rotated but not translated by the view. With a near distance of 0.3 it lies 0.6 units away,
    // just beyond the near plane's distance.
    if (record.directional)
        source = record.view.MultiplyVector3(-record.point * record.twiceNear);
    else
        source = record.view.MultiplyPoint3(record.point);
    const float x = source.x, y = source.y, z = source.z;
    const float r = std::sqrt(x * x + y * y);
    // The unit direction from the screen centre to the source. At the centre itself there is none,
    // so the x axis stands in and a division by zero is avoided.
    const float w = r > 0.00001f ? x / r : 1.0f;
    const float v = r > 0.00001f ? y / r : 0.0f;
    float b = record.brightness;
    if (record.useFog)
        b *= 1.0f - CalcExponentialSquaredFog(record.fogDensity, z);
    const float o = FlareGammaBrightness(b);
    for (int32_t e = 0; e < record.elementCount; ++e)
    {
        const FlareElement& element = elements[e];
        float uv[4];
        GetFlareImageRect(record.textureLayout, int32_t(element.m_ImageIndex), record.halfTexelU, record.halfTexelV, uv);
        // The cell function already flipped v: uv = {uL, uH, vL, vH}.
        float s = z * element.m_Size * 0.01f;
        if (element.m_Zoom)
            s *= b;
        // For a rotating element hx and hy are the vector to one corner, and 1.4 is roughly the
        // square root of 2, so the quad keeps about the size of an upright one.
        const float hx = element.m_Rotate ? 1.4f * s * w : s;
        const float hy = element.m_Rotate ? 1.4f * s * v : s;
        uint8_t color[4];
        for (int c = 0; c < 4; ++c)
        {
            float value;
            // An element that uses the light's colour may opt out of fading through m_Fade; one
            // with its own colour is scaled by the brightness regardless.
            if (element.m_UseLightColor)
            {
                value = element.m_Color[c] * record.color[c];
                if (element.m_Fade)
                    value *= o;
            }
            else
                value = element.m_Color[c] * o;
            color[c] = UnitFloatToByte(value);
        }
        // Only the three colour channels are converted; alpha is not a colour and stays as it is.
        if (linearColorSpace)
            for (int c = 0; c < 3; ++c)
                color[c] = LinearByte(color[c]);
        const float p = element.m_Position;
        // Position 0 is the source, 1 the screen centre and 2 the point mirrored through it: with
        // x = 4 they give 4, 0 and -4. The depth stays the same for all elements.
        const Vector3f centre((1.0f - p) * x, (1.0f - p) * y, z);
        FlareVertex* quad = out + 4 * e;
        if (record.stereo)
        {
            WriteFlareQuadWorldSpace(record, element, centre, hx, hy, uv, color, quad);
            continue;
        }
        const float uL = uv[0], uH = uv[1], vL = uv[2], vH = uv[3];
        // The four corners are (hx, hy) turned in quarter steps. With hx = hy = s this is an
        // upright square; with hx = 1.4s and hy = 0 it stands on a corner, its diagonal pointing
        // along the line to the source.
        const float corners[4][4] = {
            {centre.x - hx, centre.y - hy, uH, vL},
            {centre.x + hy, centre.y - hx, uL, vL},
            {centre.x + hx, centre.y + hy, uL, vH},
            {centre.x - hy, centre.y + hx, uH, vH},
        };
        for (int k = 0; k < 4; ++k)
        {
            quad[k].position = Vector3f(corners[k][0], corners[k][1], z);
            std::memcpy(quad[k].color, color, 4);
            quad[k].uv[0] = corners[k][2];
            quad[k].uv[1] = corners[k][3];
        }
    }
}

void FlareManager::RenderFlares(ShaderPassContext& globals, const Matrix4x4f& worldToCamera)
{
    Material* material = s_FlareMaterial.Get();
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    if (shader == nullptr)
        return;
    const int32_t subShader = shader->GetActiveSubShaderIndex();
    const CameraManager* cameras = GetCameraManagerPtr();
    Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
    if (camera == nullptr)
        return;
    Matrix4x4f inverseView = Matrix4x4f::identity;
    // Only the stereo path reads the inverse, to take element centres back to world space.
    InvertMatrix4x4Full(worldToCamera.GetPtr(), inverseView.GetPtr());
    const RenderSettings& settings = GetRenderSettings();
    const float fogDensity = settings.m_Fog ? settings.m_FogDensity : 0.0f;
    const float twiceNear = 2.0f * camera->GetNear();

    // Update runs before anything is gathered, because it sets the fades and points used below.
    // Each call therefore moves the fades on by one step.
    Update(*camera);
    if (m_Entries.empty())
        return;
    GfxDevice* device = GetGfxDevice();
    DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
    const dynamic_array<float>* fades = GetFades(camera);
    if (buffer == nullptr || fades == nullptr)
        return;

    struct Gathered
    {
        const FlareEntry* entry;
        const Flare* flare;
        Texture* texture;
        float fade;
    };
    WorkTable<Gathered> gathered(m_Entries.size());
    size_t count = 0;
    size_t elementTotal = 0;
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        const FlareEntry& entry = m_Entries[i];
        const float fade = (*fades)[i];
        // Written as a negated comparison so that a fade that is not a number is left out as well.
        if (!entry.used || !(fade > 0.0f) || entry.flare == 0)
            continue;
        const Object* object = InstanceIDToObject(entry.flare);
        const Flare* flare = object != nullptr && object->IsDerivedFrom(&Flare::s_TypeRecord) ? static_cast<const Flare*>(object) : nullptr;
        if (flare == nullptr || flare->GetTexture() == 0)
            continue;
        Object* textureObject = InstanceIDToObject(flare->GetTexture());
        Texture* texture = textureObject != nullptr && textureObject->IsDerivedFrom(&Texture::s_TypeRecord) ? static_cast<Texture*>(textureObject) : nullptr;
        if (texture == nullptr)
            continue;
        gathered[count++] = Gathered{&entry, flare, texture, fade};
        elementTotal += flare->GetElements().size();
    }
    if (count == 0)
        return;

    // One block: the header, an output per flare, the record offsets, then the records
    // each followed by its elements.
    const size_t outputsOffset = (sizeof(FlareJobBlock) + 15) & ~size_t(15);
    const size_t recordsOffset = (outputsOffset + count * sizeof(DynamicGeometryJobRecord) + 15) & ~size_t(15);
    // The offset table is rounded up to 16 bytes so the first record is aligned: 5 flares need 20
    // bytes, and their records start at 32.
    const size_t firstRecord = (count * sizeof(uint32_t) + 15) & ~size_t(15);
    const size_t recordStride = (sizeof(FlareRenderRecord) + 15) & ~size_t(15);
    // The extra 16 bytes per flare cover the rounding after each record's elements, which can take
    // up to 15.
    const size_t recordsBytes = firstRecord + count * recordStride + elementTotal * sizeof(FlareElement) + count * 16;
    uint8_t* memory = static_cast<uint8_t*>(MallocWithLabel(recordsOffset + recordsBytes, 16, kMemTempJobAlloc));
    FlareJobBlock* block = new (memory) FlareJobBlock{reinterpret_cast<DynamicGeometryJobRecord*>(memory + outputsOffset),
        memory + recordsOffset, GetActiveColorSpace() == kLinearColorSpace};
    uint32_t* offsets = reinterpret_cast<uint32_t*>(block->records);
    size_t at = firstRecord;
    const bool stereo = camera->IsRenderingStereo();
    for (size_t i = 0; i < count; ++i)
    {
        const Gathered& g = gathered[i];
        const dynamic_array<FlareElement>& elements = g.flare->GetElements();
        // Offsets count from the start of the records area, which is how FlareGeometryJob adds
        // them up.
        offsets[i] = uint32_t(at);
        FlareRenderRecord& record = *new (block->records + at) FlareRenderRecord();
        record.view = worldToCamera;
        record.inverseView = inverseView;
        // Visibility enters the picture here: the fade scales the brightness, which drives both
        // colour and zoom in WriteFlareVertices.
        record.brightness = g.entry->brightness * g.fade;
        record.color = g.entry->color;
        record.textureLayout = g.flare->GetTextureLayout();
        record.fogDensity = fogDensity;
        record.twiceNear = twiceNear;
        record.directional = g.entry->directional;
        record.useFog = g.flare->GetUseFog();
        record.point = g.entry->point;
        const Vector2f texel = g.texture->GetTexelSize();
        record.halfTexelU = 0.5f * texel.x;
        record.halfTexelV = 0.5f * texel.y;
        record.elementCount = int32_t(elements.size());
        record.stereo = stereo;
        // The elements are copied into the block, so the jobs read neither the Flare objects nor
        // the manager's entries.
        if (!elements.empty())
            std::memcpy(block->records + at + sizeof(FlareRenderRecord), elements.data(), elements.size() * sizeof(FlareElement));
        at = (at + sizeof(FlareRenderRecord) + elements.size() * sizeof(FlareElement) + 15) & ~size_t(15);
        DynamicGeometryJobRecord& output = *new (&block->outputs[i]) DynamicGeometryJobRecord();
        output.vertexCount = uint32_t(4 * elements.size());
        output.indexCount = 0;
        output.vertexStride = kFlareStride;
        output.indexStride = 2;
    }
    ChunkHandle chunk;
    // The block is handed over together with the function that frees it, so nothing below reads
    // it. The draw loop works from the gathered table instead.
    device->ScheduleDynamicGeometryJobs(FlareGeometryJob, FreeFlareGeometryJobData, block, block->outputs, int(count), kPrimitiveQuads, chunk);
    device->FinishPendingDynamicChunk();

    const Matrix4x4f savedView = device->GetViewMatrix();
    const Matrix4x4f savedWorld = device->GetWorldMatrix();
    // Without stereo the vertices are already in view space, so the view must not be applied
    // again. Stereo vertices are in world space and keep the device's view matrix; the world
    // matrix is the identity for both.
    if (!stereo)
        device->SetViewMatrix(Matrix4x4f::identity);
    device->SetWorldMatrix(Matrix4x4f::identity);

    static const FastPropertyName s_FlareTextureName("_FlareTexture");
    VertexFormat* format = s_FlareVertexFormat.record.format;
    uint32_t vertices = 0;
    uint32_t byteOffset = 0;
    int32_t channels = -1;
    const Texture* current = nullptr;
    // Draws the vertices collected since the last texture change. Nothing is drawn when none are
    // waiting or when the pass could not be set, which leaves channels negative.
    const auto drawPending = [&]() {
        if (vertices == 0 || channels < 0)
            return;
        VertexDeclaration* declaration = format != nullptr ? format->GetVertexDeclaration(uint32_t(channels), nullptr, 0)
                                                           : device->GetVertexDeclaration(s_FlareVertexFormat.layout);
        // Each quad of 4 vertices is drawn with 6 indices, so three elements make 12 vertices and
        // 18 indices.
        const ChunkSubset subset{kFlareStride, byteOffset, vertices, 2, 0, vertices / 4 * 6};
        buffer->DrawChunk(chunk, uint32_t(channels), format != nullptr ? format->GetAvailableChannels() : kFlareChannels, declaration, &subset, 1);
    };
    for (size_t i = 0; i < count; ++i)
    {
        const Gathered& g = gathered[i];
        // Neighbouring flares with the same texture share a draw. Textures A, A, B with 2, 1 and 3
        // elements give 12 vertices at offset 0, then 12 more starting 12 strides further on.
        if (g.texture != current)
        {
            drawPending();
            // The offset moves past the waiting vertices even if their draw was skipped; otherwise
            // the next group would read the wrong flares' quads.
            byteOffset += kFlareStride * vertices;
            // The old group has to be drawn before this point, and the texture has to be in the
            // globals before SetPass receives them.
            globals.properties.SetTextureByNameID(s_FlareTextureName.index, g.texture);
            channels = material->SetPass(0, globals, subShader, false);
            vertices = 0;
            current = g.texture;
        }
        vertices += uint32_t(4 * g.flare->GetElements().size());
    }
    drawPending();
    if (!stereo)
        device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
}

FlareManager* GetFlareManager()
{
    return s_FlareManager;
}

void CreateFlareManager()
{
    // A second call keeps the existing manager and does not register the transform systems again.
    if (s_FlareManager != nullptr)
        return;
    s_FlareManager = QUARN_NEW(FlareManager, kMemRenderer)();
    s_FlareSystems.Register("s_HierarchySystemFlareTransformReplacement", FlareTransformReplacementCallback);
}

void DestroyFlareManager()
{
    // The callback is taken out before the manager it updates is destroyed.
    s_FlareSystems.Unregister();
    if (s_FlareManager != nullptr)
        QuarnDelete(s_FlareManager, kMemRenderer);
    s_FlareManager = nullptr;
}

void InstallFlareHooks()
{
    // Plain assignments, so calling this again is harmless; both RegisterFlareType and
    // RegisterFlareLayerType do so.
    LegacyEffectHooks& hooks = GetLegacyEffectHooks();
    hooks.createFlareManager = CreateFlareManager;
    hooks.destroyFlareManager = DestroyFlareManager;
    hooks.renderFlares = RenderFlaresForCamera;
    hooks.resolveFlare = ResolveFlare;
    hooks.addFlare = AddFlareEntry;
    hooks.updateFlare = UpdateFlareEntry;
    hooks.deleteFlare = DeleteFlareEntry;
}
