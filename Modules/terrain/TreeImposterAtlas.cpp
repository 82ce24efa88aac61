/*
 * Renders each tree prototype into its own rectangle of one texture, which billboards then show in
 * place of the mesh. The constructor lays out the rectangles and creates the texture and a
 * disabled camera. UpdateImposters compares the view angles with those last rendered and, if they
 * moved enough, RenderImposters clears the texture and draws the prototypes one by one through
 * that camera. The camera-facing variant follows yaw alone and accepts much larger changes.
 * Rectangles are matched to prototypes by index and computed once, at construction.
 */
#include "Modules/terrain/TreeImposterAtlas.h"

#include "Modules/terrain/TerrainData.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraRender.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/renderers/DrawUtil.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderTexture.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr float kUnchangedAngle = 0.0017453292f;

// Brings a difference of angles into the range above -pi up to pi, so that angles on both sides of
// a full turn compare as close: 6.2 becomes about -0.083.
float WrapAngle(float delta)
{
    const float turn = 2.0f * kPi;
    delta -= std::floor(delta / turn) * turn;
    if (delta > kPi)
        delta -= turn;
    return delta;
}
} // namespace

// Gives each prototype a slot as wide as its aspect times the image size, plus one pixel, and
// expresses the slots as fractions of the whole width. Aspects above 1 count as 1, so a wide tree
// gets a square slot.
TreeImposterLayout ComputeTreeImposterLayout(const std::vector<float>& aspects, int32_t imageSize, int32_t maxWidth)
{
    TreeImposterLayout layout;
    if (aspects.empty())
        return layout;
    std::vector<float> a(aspects.size());
    float total = 0.0f;
    for (size_t i = 0; i < aspects.size(); ++i)
    {
        a[i] = std::min(aspects[i], 1.0f);
        total += a[i] * float(imageSize) + 1.0f;
    }
    const int32_t n = int32_t(total + 0.5f);
    int32_t power = 1;
    while (power < n)
        power *= 2;
    // Takes the nearer power of two, and the larger one on a tie: 300 pixels give 256, 400 give
    // 512, and 384 gives 512. The slots are fractions, so they shrink or stretch with the chosen
    // width.
    const int32_t width = n - power / 2 < power - n ? power / 2 : power;
    layout.width = std::min(width, maxWidth);
    const float f = 1.0f / float(layout.width);
    float x = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const float g = float(imageSize) * a[i] / total;
        // One texel is left free on either side, so that filtering does not pick up the neighbour.
        // Aspects 1 and 0.5 at image size 256 make a total of 386 and a width of 512; the first
        // rectangle starts at 0.002 and is 0.659 wide, the second starts at 0.665 and is 0.328
        // wide.
        layout.rects.push_back(Rectf{x + f, 0.0f, g - 2.0f * f, 1.0f});
        x += g;
    }
    return layout;
}

bool ImposterAnglesUnchanged(const Vector2f& stored, const Vector2f& angles)
{
    // The stored angles start out infinite, which has to count as changed so that the first update
    // renders.
    if (!std::isfinite(stored.x) || !std::isfinite(stored.y))
        return false;
    return std::fabs(WrapAngle(angles.x - stored.x)) < kUnchangedAngle && std::fabs(WrapAngle(angles.y - stored.y)) < kUnchangedAngle;
}

bool ImposterYawUnchanged(float storedYaw, float yaw)
{
    // The limit is an eighth of a turn, 45 degrees, measured from the yaw last rendered rather
    // than from the previous frame, so a slow turn adds up until it triggers an update.
    return std::isfinite(storedYaw) && std::fabs(WrapAngle(yaw - storedYaw)) < 0.7853982f;
}

// Aims at the middle of the tree's height and steps back against the view direction. With height
// 4, width 2 and top 3.5 the middle is at y = 1.5, the distance 12 and the orthographic size 2,
// which is half the visible height. The projection is orthographic, so the distance does not
// change the tree's size in the image.
ImposterCameraPlacement ComputeImposterCameraPlacement(const PreparedTreePrototype& prototype, const Vector3f& viewDirection)
{
    const float height = prototype.m_BillboardHeight;
    const float width = prototype.m_BillboardWidth;
    ImposterCameraPlacement placement;
    placement.position = Vector3f(0.0f, prototype.m_BillboardTop - height / 2.0f, 0.0f) - viewDirection * (2.0f * (height + width));
    placement.orthographicSize = 0.5f * std::max(height, width);
    placement.aspect = std::min(prototype.m_BillboardAspect, 1.0f);
    return placement;
}

// Both results grow as the view tilts away from level. At 65 degrees curve is 1 - cos 65 = 0.577,
// and fade, with u = 0.5, is 0.75 - 0.25 = 0.5.
void ComputeImposterViewAngleFactors(float angleX, float& curve, float& fade)
{
    float degrees = 0.5f * angleX / kPi * 360.0f;
    // Small upward or downward tilts may arrive as angles just below a full turn; 350 degrees
    // becomes -10.
    if (degrees > 90.0f)
        degrees -= 360.0f;
    curve = 1.0f - std::cos(degrees * kPi / 180.0f);
    const float t = std::fabs(degrees);
    if (t < 40.0f)
    {
        fade = 0.1f;
        return;
    }
    const float u = (t - 40.0f) / 50.0f;
    if (u > 1.0f)
    {
        fade = 1.0f;
        return;
    }
    // A smooth step from 40 to 90 degrees, held at 0.1 or more so that it joins the constant value
    // below 40: at 45 degrees the curve gives 0.028 and the result is 0.1.
    fade = std::max(3.0f * u * u - 2.0f * u * u * u, 0.1f);
}

TreeImposterAtlas::TreeImposterAtlas(TreeInstanceStore& store)
    : m_Store(&store)
    , m_LastAngles(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity())
{
    std::vector<float> aspects;
    for (const PreparedTreePrototype& prototype : store.GetPreparedPrototypes())
        aspects.push_back(prototype.m_BillboardAspect);
    const TreeImposterLayout layout = ComputeTreeImposterLayout(aspects, m_ImageSize, m_MaxWidth);
    m_Rects.assign(layout.rects.data(), layout.rects.data() + layout.rects.size());

    m_Texture = static_cast<RenderTexture*>(
        Object::Produce(&RenderTexture::s_TypeRecord, &RenderTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (m_Texture != nullptr)
    {
        m_Texture->Reset();
        m_Texture->SetHideFlags(61);
        m_Texture->SetName("Tree Imposter Texture");
        // A render texture needs at least one column, even when there are no prototypes to lay
        // out.
        m_Texture->SetWidth(std::max(layout.width, 1));
        m_Texture->SetHeight(m_ImageSize);
        m_Texture->SetColorFormat(0);
        m_Texture->SetDepthFormat(1);
        m_Texture->SetMipMap(true);
        m_Texture->SetSRGBReadWrite(false);
        m_Texture->Awake(4);
        m_Texture->Create();
        m_Texture->SetMipMapBias(-1.0f);
    }
    GameObject* holder = CreateGameObjectWithHideFlags("Imposter Camera", true, 61, "Camera", nullptr);
    m_Camera = holder != nullptr ? holder->QueryComponent<Camera>() : nullptr;
    // While the world plays the camera lives in the scene that survives scene loads, so
    // that loading another scene does not take it from its atlas.
    SceneManager* scenes = GetSceneManagerPtr();
    if (holder != nullptr && scenes != nullptr && IsWorldPlaying())
        scenes->DontDestroyOnLoad(holder);
    if (m_Camera != nullptr)
    {
        m_Camera->SetTargetTexture(m_Texture);
        m_Camera->SetClearFlags(2);
        m_Camera->SetBackgroundColor(ColorRGBA(0.2f, 0.2f, 0.2f, 0.0f));
        m_Camera->SetOrthographic(true);
        m_Camera->SetCullingMask(0);
        // The camera stays disabled so that it does not render with the scene's cameras;
        // RenderImposters drives it by hand.
        m_Camera->SetEnabled(false);
        m_Camera->SetAllowHDR(false);
    }
}

TreeImposterAtlas::~TreeImposterAtlas()
{
    // The camera goes before the textures, because one of them is its target. Destroying its
    // GameObject takes the camera component along.
    if (m_Camera != nullptr)
        DestroyObjectImmediate(m_Camera->GetGameObjectPtr());
    if (m_SecondaryTexture != nullptr)
        DestroyObjectImmediate(m_SecondaryTexture);
    if (m_Texture != nullptr)
        DestroyObjectImmediate(m_Texture);
}

// Decides whether the current texture can be kept. A texture that is missing or no longer created
// is rendered again even when the angles have not changed.
bool TreeImposterAtlas::SkipUpdate(bool unchanged, bool& switched)
{
    switched = false;
    // Up to 16 skips are counted while the main texture is not in use. The call after that moves
    // the camera to the main texture and returns false, because the new target has to be drawn
    // even if the view stands still. Changed angles do not reset the count here.
    if (m_UnchangedCount < 16 || m_UseMainTexture)
    {
        const RenderTexture* target = GetCurrentTexture();
        if (target != nullptr && target->IsCreated() && unchanged)
        {
            ++m_UnchangedCount;
            return true;
        }
        return false;
    }
    m_UseMainTexture = true;
    m_Camera->SetTargetTexture(m_Texture);
    switched = true;
    return false;
}

// The imposters may be brought up to date outside a camera's frame (the first pass of a
// new terrain): the device needs a frame open before it draws.
void TreeImposterAtlas::BeginDeviceFrameIfOutside()
{
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr && !device->IsInsideFrame())
        device->BeginFrame();
}

bool TreeImposterAtlas::UpdateImposters(const Vector2f& angles)
{
    if (m_Camera == nullptr)
        return false;
    bool switched = false;
    if (SkipUpdate(ImposterAnglesUnchanged(m_LastAngles, angles), switched))
        return false;
    BeginDeviceFrameIfOutside();
    m_LastAngles = angles;
    RenderImposters(Vector3f(angles.x * 57.295776f, angles.y * 57.295776f, 0.0f));
    // The result tells whether the current texture became another one, not whether anything was
    // drawn, so a caller can tell when to bind the texture anew.
    return switched;
}

void TreeImposterAtlas::RenderImposters(const Vector3f& eulerDegrees)
{
    ShaderPassContext* context = GetDefaultPassContextPtr();
    if (context == nullptr)
        return;
    Transform* transform = m_Camera->GetGameObjectPtr()->QueryComponent<Transform>();
    transform->SetLocalEulerAngles(eulerDegrees, kRotationOrderZXY);
    // Taken after the new rotation is set and before RenderPrototype moves the camera from tree to
    // tree. The rotation is therefore the one shared by all imposters of this update.
    m_CameraToWorld = m_Camera->GetCameraToWorldMatrix();

    CameraManager* manager = GetCameraManagerPtr();
    // The current camera and its stack state are remembered before the scope begins, as both are
    // put back once the imposters are drawn.
    Camera* previous = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    CameraStackState* previousState = manager != nullptr ? manager->GetCurrentStackState() : nullptr;
    // The imposter camera is the current one, with a stack of its own, while the
    // imposters draw: grab passes and whatever else reads the current camera see it, not
    // the viewing camera; the stack's temporary textures go back when it closes.
    CameraStackScope scope;
    scope.Begin(*m_Camera);
    // RenderPrototype narrows the viewport to one rectangle. Without going back to the full area
    // here, the clear would reach just the rectangle left from the last update.
    m_Camera->SetNormalizedViewportRect(Rectf{0.0f, 0.0f, 1.0f, 1.0f});
    m_Camera->SetClearFlags(2);
    // The atlas texture becomes the target: the clear and every imposter go into it,
    // not into the target the calling camera left current.
    m_Camera->SetupRender(*context, kRenderFlagSetRenderTarget);
    m_Camera->Clear();
    GetRenderSettings().ApplyAmbientColors();
    const auto& prepared = m_Store->GetPreparedPrototypes();
    // Both counts bound the loop, since the rectangles date from construction while the prototypes
    // are read from the store now.
    for (size_t i = 0; i < prepared.size() && i < m_Rects.size(); ++i)
        RenderPrototype(m_Rects[i], prepared[i]);
    // The viewing camera is set up again so that its later drawing does not run with the imposter
    // camera's matrices and target.
    if (previous != nullptr)
        previous->SetupCurrent(*context);
    if (manager != nullptr)
        manager->SetCurrentCamera(previous, previousState);
    scope.End();
}

// The base constructor has already set a bias of -1 on the texture it created, so the value is
// replaced afterwards.
CameraFacingTreeImposterAtlas::CameraFacingTreeImposterAtlas(TreeInstanceStore& store) : TreeImposterAtlas(store)
{
    if (m_Texture != nullptr)
        m_Texture->SetMipMapBias(0.0f);
    if (m_SecondaryTexture != nullptr)
        m_SecondaryTexture->SetMipMapBias(0.0f);
}

bool CameraFacingTreeImposterAtlas::UpdateImposters(const Vector2f& angles)
{
    if (m_Camera == nullptr)
        return false;
    bool switched = false;
    if (SkipUpdate(ImposterYawUnchanged(m_LastAngles.y, angles.y), switched))
        return false;
    BeginDeviceFrameIfOutside();
    // Just the yaw is stored. The x angle keeps its infinite start value, so the base class's test
    // of both angles would report a change each time here.
    m_LastAngles.y = angles.y;
    // Pitch is left at zero, so these imposters are seen from a level camera whatever the viewing
    // camera's tilt.
    RenderImposters(Vector3f(0.0f, angles.y * 57.295776f, 0.0f));
    return switched;
}

// Draws one prototype into its rectangle by moving the camera around the mesh, which itself stays
// at the origin unrotated. A prototype without mesh or billboard materials leaves its rectangle as
// the clear left it.
void TreeImposterAtlas::RenderPrototype(const Rectf& rect, const PreparedTreePrototype& prototype)
{
    Mesh* mesh = prototype.m_Mesh != 0 ? PPtr<Mesh>(prototype.m_Mesh).Get() : nullptr;
    ShaderPassContext* context = GetDefaultPassContextPtr();
    if (prototype.m_BillboardMaterials.empty() || mesh == nullptr || m_Camera == nullptr || context == nullptr)
        return;
    Transform* transform = m_Camera->GetGameObjectPtr()->QueryComponent<Transform>();
    const Vector3f back = transform->TransformDirection(Vector3f(0.0f, 0.0f, -1.0f));
    // The camera looks along its local +z, so the negated back vector is the view direction.
    const ImposterCameraPlacement placement = ComputeImposterCameraPlacement(prototype, -back);
    transform->SetPosition(placement.position);
    m_Camera->SetClearFlags(4);
    m_Camera->SetNormalizedViewportRect(rect);
    m_Camera->SetAspect(placement.aspect);
    m_Camera->SetOrthographicSize(placement.orthographicSize);
    // The prototype's rectangle of the atlas as the viewport.
    m_Camera->SetupRender(*context, kRenderFlagSetRenderTarget);
    // The material's index is also the sub-mesh drawn with it, so a material that cannot be used
    // is passed over without shifting the later ones.
    for (size_t k = 0; k < prototype.m_BillboardMaterials.size(); ++k)
    {
        Material* material = prototype.m_BillboardMaterials[k];
        Shader* shader = material != nullptr ? material->GetShader() : nullptr;
        const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
        const RuntimeSubShader* subShader = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
        if (subShader == nullptr)
            continue;
        // The passes of the active subshader that this device can run; the others are
        // not set up at all.
        for (int32_t pass = 0; pass < subShader->passCount; ++pass)
        {
            if (!IsShaderPassSupportedByDevice(*subShader->passes[size_t(pass)]))
                continue;
            const int32_t channels = material->SetPass(pass, *context, shader->GetActiveSubShaderIndex(), true);
            // A negative result means the pass could not be set, so there are no vertex channels
            // to draw with.
            if (channels < 0)
                continue;
            DrawUtil::DrawMeshAt(uint32_t(channels), *mesh, Vector3f(0.0f, 0.0f, 0.0f), Quaternionf(0.0f, 0.0f, 0.0f, 1.0f), int32_t(k));
        }
    }
}
