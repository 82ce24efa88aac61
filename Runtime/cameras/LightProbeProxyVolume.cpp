/*
 * Fits a box and a grid of light probes around the renderers under a GameObject and describes both
 * to the shaders. UpdateBounds gathers the renderers' bounds into the sampling box and its world
 * bounds; UpdateResolution then turns that box into a probe count per axis, so it has to run
 * second. Both raise the dirty flag when their result changes in refresh mode 0.
 * GetProbeVolumeData combines the box, grid, matrix and current textures into the shader record.
 * The sampling box is in the transform's space in auto-local and custom mode, and in world space
 * in auto-world mode.
 */
#include "Runtime/cameras/LightProbeProxyVolume.h"

#include "Runtime/cameras/LightProbeProxyVolumeManager.h"
#include "Runtime/cameras/ProbeLightingState.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/textures/TexEnv.h"
#include "Runtime/textures/Texture.h"

#include <algorithm>
#include <cmath>
#include <limits>

TypeRecord LightProbeProxyVolume::s_TypeRecord;

namespace
{
// The density limits are applied twice: to the stored setting in CheckConsistency and again in
// UpdateResolution, so a value written straight into the public field is bounded too.
constexpr float kProxyVolumeMinDensity = 0.01f;
constexpr float kProxyVolumeMaxDensity = 1.0f;
// The smallest squared extent of a renderer's bounds that counts.
constexpr float kProxyVolumeMinExtentSquared = 1.1920929e-7f;

// Infinity has two uses: the inverted corners of an empty box, and the custom box size that means
// "not set yet".
Vector3f ProxyVolumeInfinity()
{
    const float infinity = std::numeric_limits<float>::infinity();
    return Vector3f(infinity, infinity, infinity);
}

// A box grown point by point. It starts inverted, minimum at +infinity and maximum at -infinity,
// so the first point becomes both corners.
struct ProxyVolumeBox
{
    Vector3f minimum = ProxyVolumeInfinity();
    Vector3f maximum = -ProxyVolumeInfinity();

    // Only a box inverted on all three axes is empty; one grown by a single point has minimum
    // equal to maximum and counts as filled.
    bool IsEmpty() const { return minimum.x > maximum.x && minimum.y > maximum.y && minimum.z > maximum.z; }
    void Grow(const Vector3f& p)
    {
        // The stored corner is the first argument because std::min and std::max return that one
        // when the comparison fails: a NaN coordinate then leaves the box as it was.
        minimum = Vector3f(std::min(minimum.x, p.x), std::min(minimum.y, p.y), std::min(minimum.z, p.z));
        maximum = Vector3f(std::max(maximum.x, p.x), std::max(maximum.y, p.y), std::max(maximum.z, p.z));
    }
    void Grow(const AABB& box)
    {
        Grow(box.m_Center - box.m_Extent);
        Grow(box.m_Center + box.m_Extent);
    }
    // Centre and half size. An empty box would give a NaN centre (infinity minus infinity), so the
    // accumulate functions add a fallback before callers convert.
    AABB ToAABB() const { return AABB((minimum + maximum) * 0.5f, (maximum - minimum) * 0.5f); }
};

// The renderers of a GameObject that sample the volume: light probe usage 2 and bounds
// of some size.
template<class Visit>
void ForEachProxyRenderer(GameObject& gameObject, bool local, Visit visit)
{
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Renderer* renderer = dynamic_cast<Renderer*>(gameObject.GetComponentAtIndex(i));
        if (renderer == nullptr || renderer->GetLightProbeUsage() != 2)
            continue;
        const AABB bounds = local ? renderer->GetLocalAABB() : renderer->GetWorldAABB();
        // The squared limit equals a half-diagonal of about 0.000345 units. A NaN extent fails the
        // comparison and is skipped as well.
        if (SqrMagnitude(bounds.m_Extent) > kProxyVolumeMinExtentSquared)
            visit(*renderer, bounds);
    }
}

// Grows the box, in the volume's local space, by the proxy renderers of the transform and its
// descendants. An inactive object hides its whole subtree, since the children are visited only
// inside the active check.
void AccumulateProxyRendererBoundsLocal(Transform& transform, const Matrix4x4f& worldToLocal, ProxyVolumeBox& box)
{
    GameObject* gameObject = transform.GetGameObjectPtr();
    if (gameObject != nullptr && gameObject->IsActive())
    {
        ForEachProxyRenderer(*gameObject, true, [&](Renderer& renderer, const AABB& bounds) {
            Matrix4x4f toVolume;
            // Renderer local to world, then world to volume local.
            MultiplyMatrices4x4(worldToLocal, renderer.GetTransformInfo().worldMatrix, toVolume);
            for (int corner = 0; corner < 8; ++corner)
            {
                // Each bit of the corner number picks the sign of one axis: corner 5 (binary 101)
                // is +x, -y, +z. All eight are needed because a rotation can make any of them the
                // outermost.
                const Vector3f offset((corner & 1) != 0 ? bounds.m_Extent.x : -bounds.m_Extent.x,
                    (corner & 2) != 0 ? bounds.m_Extent.y : -bounds.m_Extent.y, (corner & 4) != 0 ? bounds.m_Extent.z : -bounds.m_Extent.z);
                box.Grow(toVolume.MultiplyPoint3(bounds.m_Center + offset));
            }
        });
        for (size_t child = 0; child < transform.GetChildrenCount(); ++child)
            AccumulateProxyRendererBoundsLocal(transform.GetChild(child), worldToLocal, box);
    }
    // With nothing gathered so far the box becomes a unit cube around the volume's local origin,
    // so the caller gets finite corners.
    if (box.IsEmpty())
        box.Grow(AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)));
}

// The world-space counterpart: the renderers' world bounds are already aligned to the axes, so
// they are added without transforming corners.
void AccumulateProxyRendererBoundsWorld(Transform& transform, ProxyVolumeBox& box)
{
    GameObject* gameObject = transform.GetGameObjectPtr();
    if (gameObject != nullptr && gameObject->IsActive())
    {
        ForEachProxyRenderer(*gameObject, false, [&](Renderer&, const AABB& bounds) { box.Grow(bounds); });
        for (size_t child = 0; child < transform.GetChildrenCount(); ++child)
            AccumulateProxyRendererBoundsWorld(transform.GetChild(child), box);
    }
    // The fallback here is a box of zero size at this transform's position.
    if (box.IsEmpty())
        box.Grow(transform.GetPosition());
}

// Decides whether UpdateBounds marks the volume dirty. Bounds holding a NaN therefore mark it at
// each update in refresh mode 0.
bool ProxyVolumeBoundsDiffer(const AABB& a, const AABB& b)
{
    // Exact comparison; a NaN differs from everything.
    return !(a.m_Center.x == b.m_Center.x && a.m_Center.y == b.m_Center.y && a.m_Center.z == b.m_Center.z &&
        a.m_Extent.x == b.m_Extent.x && a.m_Extent.y == b.m_Extent.y && a.m_Extent.z == b.m_Extent.z);
}

// Probes per axis for a size at a density: the nearer power of two of the probe count
// (ties up), at least 1. Counts above 1024 (an infinite or NaN box among them: NaN
// counts as none) give the same clamped grid, so they are cut there before converting.
uint32_t ProxyVolumeAutoResolution(float size, float density)
{
    // Adding 0.5 makes the conversion below round to nearest: size 20 at density 0.25 gives 5.5,
    // so n is 5, and the loop raises p to 8.
    const float count = size * density + 0.5f;
    const uint32_t n = count >= 1.0f ? uint32_t(std::min(count, 1024.0f)) : 0u;
    uint32_t p = n == 0 ? 0 : 1;
    while (p != 0 && p < n)
        p <<= 1;
    // Compares the distances to the powers of two on either side. For n = 5 they are 1 and 3,
    // giving 4; for n = 6 both are 2, and the strict comparison picks 8. With n = 0, p is 0 too,
    // and the last line turns that into 1.
    const uint32_t resolution = (n - p / 2) < (p - n) ? p / 2 : p;
    return resolution == 0 ? 1 : resolution;
}
} // namespace

// The infinite size marks the custom box as unset until InitCustomBoundsFromRenderers fills it.
LightProbeProxyVolume::LightProbeProxyVolume(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode), m_BoundingBoxSize(ProxyVolumeInfinity())
{
}

LightProbeProxyVolume::~LightProbeProxyVolume()
{
    // Nothing left after the main-thread clean-up; a volume destroyed without one still
    // takes its textures along.
    DestroyCoefficientTexturePair(m_CombinedTextures);
    DestroyCoefficientTexturePair(m_RealtimeTextures);
}

void LightProbeProxyVolume::CleanupOnMainThread()
{
    DestroyCoefficientTexturePair(m_CombinedTextures);
    DestroyCoefficientTexturePair(m_RealtimeTextures);
    Behaviour::CleanupOnMainThread();
}

// Restores the settings only. The sampling box, grid and textures stay as they are, and the dirty
// flag requests their rebuild.
void LightProbeProxyVolume::Reset()
{
    Behaviour::Reset();
    m_BoundingBoxMode = kBoundsAutoLocal;
    m_ResolutionMode = 0;
    m_RefreshMode = 0;
    m_ResolutionX = m_ResolutionY = m_ResolutionZ = 2;
    m_ResolutionProbesPerUnit = 0.25f;
    m_BoundingBoxSize = ProxyVolumeInfinity();
    m_BoundingBoxOrigin = Vector3f(0, 0, 0);
    m_ProbePositionMode = 0;
    m_Dirty = 1;
}

void LightProbeProxyVolume::CheckConsistency()
{
    Behaviour::CheckConsistency();
    for (uint32_t* resolution : {&m_ResolutionX, &m_ResolutionY, &m_ResolutionZ})
        *resolution = std::clamp(*resolution, 1u, kMaxResolution);
    m_ResolutionProbesPerUnit = std::clamp(m_ResolutionProbesPerUnit, kProxyVolumeMinDensity, kProxyVolumeMaxDensity);
    InitCustomBoundsFromRenderers();
}

// Fills the custom box once, from the renderers' local bounds; a size that has been set is kept.
// Without a transform the size stays infinite, so a later call, such as the one in UpdateBounds,
// tries again.
void LightProbeProxyVolume::InitCustomBoundsFromRenderers()
{
    if (m_BoundingBoxMode != kBoundsCustom || m_BoundingBoxSize != ProxyVolumeInfinity())
        return;
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (transform == nullptr)
        return;
    ProxyVolumeBox box;
    AccumulateProxyRendererBoundsLocal(*transform, transform->GetWorldToLocalMatrix(), box);
    // Origin and full size, not half size: corners at 0 and 4 on an axis store origin 2 and size
    // 4, which UpdateBounds halves to an extent of 2.
    m_BoundingBoxOrigin = (box.minimum + box.maximum) * 0.5f;
    m_BoundingBoxSize = box.maximum - box.minimum;
}

// Derives the sampling box for the current mode, then its world bounds. The custom box is centred
// on zero because GetLocalToWorldMatrix already adds its origin; putting the origin in the box too
// would move it twice.
void LightProbeProxyVolume::UpdateBounds()
{
    InitCustomBoundsFromRenderers();
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (m_BoundingBoxMode == kBoundsAutoWorld && transform != nullptr)
    {
        ProxyVolumeBox box;
        AccumulateProxyRendererBoundsWorld(*transform, box);
        m_SamplingBox = box.ToAABB();
    }
    else if (m_BoundingBoxMode == kBoundsCustom)
        m_SamplingBox = AABB(Vector3f(0, 0, 0), m_BoundingBoxSize * 0.5f);
    else if (m_BoundingBoxMode == kBoundsAutoLocal && transform != nullptr)
    {
        ProxyVolumeBox box;
        AccumulateProxyRendererBoundsLocal(*transform, transform->GetWorldToLocalMatrix(), box);
        m_SamplingBox = box.ToAABB();
    }
    else
        m_SamplingBox = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));

    // The world bounds enclose the eight transformed corners. In auto-world mode the matrix is the
    // identity, so they match the sampling box.
    Matrix4x4f localToWorld;
    GetLocalToWorldMatrix(localToWorld);
    ProxyVolumeBox world;
    for (int corner = 0; corner < 8; ++corner)
    {
        const Vector3f& e = m_SamplingBox.m_Extent;
        const Vector3f offset((corner & 1) != 0 ? e.x : -e.x, (corner & 2) != 0 ? e.y : -e.y, (corner & 4) != 0 ? e.z : -e.z);
        world.Grow(localToWorld.MultiplyPoint3(m_SamplingBox.m_Center + offset));
    }
    const AABB bounds = world.ToAABB();
    // Compared before the old bounds are overwritten. Moving the transform in a local mode changes
    // the world bounds, so that also marks the volume dirty, though the local box may be the same.
    if (m_RefreshMode == 0 && ProxyVolumeBoundsDiffer(bounds, m_WorldBounds))
        m_Dirty = 1;
    m_WorldBounds = bounds;
}

// Turns the sampling box into the grid, so it relies on UpdateBounds having run.
void LightProbeProxyVolume::UpdateResolution()
{
    Vector3f size = m_SamplingBox.m_Extent * 2.0f;
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if ((m_BoundingBoxMode == kBoundsAutoLocal || m_BoundingBoxMode == kBoundsCustom) && transform != nullptr)
    {
        // A local box is brought to scaled units first, without the sign of a mirroring scale:
        // extent 5 with scale -2 gives size 20. A world box needs no scaling.
        const Vector3f scale = transform->GetLocalScale();
        size = Vector3f(std::fabs(size.x * scale.x), std::fabs(size.y * scale.y), std::fabs(size.z * scale.z));
    }
    uint32_t resolution[3];
    if (m_ResolutionMode != 0)
    {
        const uint32_t custom[3] = {m_ResolutionX, m_ResolutionY, m_ResolutionZ};
        for (int axis = 0; axis < 3; ++axis)
            resolution[axis] = custom[axis] == 0 ? 1 : custom[axis];
    }
    else
    {
        const float density = std::clamp(m_ResolutionProbesPerUnit, kProxyVolumeMinDensity, kProxyVolumeMaxDensity);
        const float sizes[3] = {size.x, size.y, size.z};
        for (int axis = 0; axis < 3; ++axis)
            resolution[axis] = ProxyVolumeAutoResolution(sizes[axis], density);
    }
    bool changed = false;
    for (int axis = 0; axis < 3; ++axis)
    {
        // The upper limit covers both ways of choosing: an automatic count of 1024 and a custom
        // value of 100 both end at 32. The comparison uses the limited value, so growth beyond the
        // limit is no change.
        resolution[axis] = std::min(resolution[axis], kMaxResolution);
        changed = changed || resolution[axis] != m_CurrentResolution[axis];
        m_CurrentResolution[axis] = resolution[axis];
    }
    if (m_RefreshMode == 0 && changed)
        m_Dirty = 1;
}

bool LightProbeProxyVolume::GetLocalToWorldMatrix(Matrix4x4f& out) const
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if ((m_BoundingBoxMode != kBoundsAutoLocal && m_BoundingBoxMode != kBoundsCustom) || transform == nullptr)
    {
        out = Matrix4x4f::identity;
        return false;
    }
    out = transform->GetLocalToWorldMatrix();
    if (m_BoundingBoxMode == kBoundsCustom)
    {
        Matrix4x4f origin;
        origin.SetTranslate(m_BoundingBoxOrigin);
        // Multiplied from a copy, so that the output is not also an input. The origin is the
        // right-hand factor and thus moves points in local space, before the transform's rotation
        // and scale.
        const Matrix4x4f localToWorld = out;
        MultiplyMatrices4x4(localToWorld, origin, out);
    }
    return true;
}

// For a custom box the translation by the negated origin comes last, undoing GetLocalToWorldMatrix
// in reverse order. The mode is not otherwise tested: auto-world also gets the transform's matrix
// here, while the other getter returns the identity.
void LightProbeProxyVolume::GetWorldToLocalMatrix(Matrix4x4f& out) const
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    out = transform != nullptr ? transform->GetWorldToLocalMatrix() : Matrix4x4f::identity;
    if (m_BoundingBoxMode == kBoundsCustom)
    {
        Matrix4x4f origin;
        origin.SetTranslate(-m_BoundingBoxOrigin);
        const Matrix4x4f worldToLocal = out;
        MultiplyMatrices4x4(origin, worldToLocal, out);
    }
}

// Starts from the defaults, so the early return without a combined texture still leaves a complete
// record. A missing realtime texture only leaves the second texture at its default.
void LightProbeProxyVolume::GetProbeVolumeData(ProbeVolumeShaderData& out) const
{
    InitDefaultProbeVolumeData(out);
    const Texture* combined = m_CombinedTextures[m_CurrentBuffer] != 0
        ? dynamic_cast<const Texture*>(InstanceIDToObject(m_CombinedTextures[m_CurrentBuffer]))
        : nullptr;
    if (combined == nullptr)
        return;
    const Texture* realtime = m_RealtimeTextures[m_CurrentBuffer] != 0
        ? dynamic_cast<const Texture*>(InstanceIDToObject(m_RealtimeTextures[m_CurrentBuffer]))
        : nullptr;
    out.volumeTexture = combined->GetTextureID();
    if (realtime != nullptr)
        out.secondTexture = realtime->GetTextureID();
    out.texelSize = combined->GetDataWidth() > 0 ? 1.0f / float(combined->GetDataWidth()) : 1.0f;
    out.origin = m_SamplingBox.m_Center;
    out.size = m_SamplingBox.m_Extent;
    if (m_ProbePositionMode == 0)
    {
        // The outer probes sit on the box faces: the sampled box is a cell wider.
        float* extent[3] = {&out.size.x, &out.size.y, &out.size.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            // Four probes across a width of 3 are 1 apart; scaling by 4/3 gives a width of 4,
            // whose cell centres run from face to face of the box. A single probe keeps the factor
            // 1.
            const uint32_t cells = m_CurrentResolution[axis] > 1 ? m_CurrentResolution[axis] - 1 : 1;
            *extent[axis] *= float(m_CurrentResolution[axis]) / float(cells);
        }
    }
    GetWorldToLocalMatrix(out.worldToVolume);
    out.flag = m_BoundingBoxMode == kBoundsAutoLocal || m_BoundingBoxMode == kBoundsCustom ? 1 : 0;
}

void LightProbeProxyVolume::AddToManager()
{
    if (LightProbeProxyVolumeManager* manager = GetLightProbeProxyVolumeManager())
        manager->AddVolume(*this);
}

void LightProbeProxyVolume::RemoveFromManager()
{
    if (LightProbeProxyVolumeManager* manager = GetLightProbeProxyVolumeManager())
        manager->RemoveVolume(*this);
    // Cleared after the manager has been told, and also when there is no manager.
    m_VolumeIndex = -1;
}

// Needs a listed renderer and 3D textures, but just one of the two texture formats.
bool SupportsLightProbeProxyVolumes()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t renderers[] = {2, 13, 14, 16, 17, 18, 21, 23};
    const bool renderer = std::find(std::begin(renderers), std::end(renderers), caps.rendererID) != std::end(renderers);
    return renderer && caps.has3DTextures && (caps.supportsTextureFormat[6] || caps.supportsTextureFormat[20]);
}

// Reading and writing share this one list of fields. The derived box, grid, textures and dirty
// flag are left out. The body is in a source file, so each transfer type used elsewhere needs an
// explicit instantiation below.
template<class TransferFunction>
void LightProbeProxyVolume::Transfer(TransferFunction& transfer)
{
    constexpr uint32_t kModeFlags = 0x800000;
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_BoundingBoxMode, "m_BoundingBoxMode", kModeFlags);
    transfer.Transfer(m_ResolutionX, "m_ResolutionX");
    transfer.Transfer(m_ResolutionY, "m_ResolutionY");
    transfer.Transfer(m_ResolutionZ, "m_ResolutionZ");
    transfer.Transfer(m_ResolutionProbesPerUnit, "m_ResolutionProbesPerUnit");
    transfer.Transfer(m_BoundingBoxSize, "m_BoundingBoxSize");
    transfer.Transfer(m_BoundingBoxOrigin, "m_BoundingBoxOrigin");
    transfer.Transfer(m_ResolutionMode, "m_ResolutionMode", kModeFlags);
    transfer.Transfer(m_ProbePositionMode, "m_ProbePositionMode", kModeFlags);
    transfer.Transfer(m_RefreshMode, "m_RefreshMode", kModeFlags);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(LightProbeProxyVolume)

template void LightProbeProxyVolume::Transfer(DirectWriteTransfer& transfer);
template void LightProbeProxyVolume::Transfer(DirectReadTransfer& transfer);
template void LightProbeProxyVolume::Transfer(TypeTreeGenerateTransfer& transfer);
template void LightProbeProxyVolume::Transfer(TypeTreeReadTransfer& transfer);

// Does nothing when the type record already has an id, so repeated calls are harmless.
void RegisterLightProbeProxyVolumeType()
{
    if (LightProbeProxyVolume::s_TypeRecord.persistentTypeID != -1)
        return;
    // Static, so the registration info outlives this call.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&LightProbeProxyVolume::s_TypeRecord, &Behaviour::s_TypeRecord,
        "LightProbeProxyVolume", "", LightProbeProxyVolume::kClassID, int32_t(sizeof(LightProbeProxyVolume)), false, true);
    s_Info.factory = ProduceObjectOfClass<LightProbeProxyVolume>;
    TypeRegistry::RegisterType(s_Info);
}
