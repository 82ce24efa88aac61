#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

class Material;
class RenderNodeQueue;
struct MaterialSharedState;
class PageAllocatorCursor;
struct ShaderPassContext;

// A projector (class 119) casts its material onto the renderers inside its frustum:
// while a camera prepares its render nodes, each projector of the camera manager's set
// adds one node that draws every receiver once more with the projector's material,
// with matrices that map the receiver into the projector's texture space. An enabled
// projector on an active GameObject is in the set, under its material's render queue,
// and stands where its transform does (scale ignored) on its GameObject's layer; one
// without a GameObject stands where SetPlacement put it. Main thread only.
class Projector : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 119;

    Projector(MemoryLabel label, CreationMode mode);
    ~Projector() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Near 0.1, far 100, field of view 60, aspect 1, perspective, size 10, no ignored
    // layers; the material stays.
    void Reset() override;
    // Near and far at least 0.01 apart (perspective: near at least 0.01), and field of
    // view, aspect and size of magnitude at least 1e-8, their signs kept.
    void CheckConsistency() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Into or out of the camera manager's projector set.
    void AddToManager() override;
    void RemoveFromManager() override;

    // The material under the stored id (loaded on a miss), or null.
    Material* GetMaterial() const;
    int32_t GetMaterialInstanceID() const { return m_Material; }
    // Stores a changed id; a registered projector joins the set again under the new
    // material's render queue.
    void SetMaterial(int32_t materialInstanceID);
    void SetMaterial(Material* material);

    // The material's render queue; the geometry queue (2000) and no material both
    // sort as 2501, just after the opaque geometry.
    int32_t GetRenderQueueKey() const;

    float GetNearClipPlane() const { return m_NearClipPlane; }
    void SetNearClipPlane(float value) { m_NearClipPlane = value; }
    float GetFarClipPlane() const { return m_FarClipPlane; }
    void SetFarClipPlane(float value) { m_FarClipPlane = value; }
    // Vertical, in degrees.
    float GetFieldOfView() const { return m_FieldOfView; }
    void SetFieldOfView(float value) { m_FieldOfView = value; }
    float GetAspectRatio() const { return m_AspectRatio; }
    void SetAspectRatio(float value) { m_AspectRatio = value; }
    bool GetOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool value) { m_Orthographic = value; }
    // Half the height of the orthographic volume.
    float GetOrthographicSize() const { return m_OrthographicSize; }
    void SetOrthographicSize(float value) { m_OrthographicSize = value; }
    // Receivers on these layers are left out.
    uint32_t GetIgnoreLayers() const { return m_IgnoreLayers; }
    void SetIgnoreLayers(uint32_t mask) { m_IgnoreLayers = mask; }

    // Where a projector without a GameObject stands: its world-to-local matrix without
    // scale, and its layer (the camera's culling mask must hold it).
    void SetPlacement(const Matrix4x4f& worldToLocalNoScale, int32_t layer)
    {
        m_WorldToLocal = worldToLocalNoScale;
        m_Layer = layer;
    }

    struct Matrices
    {
        // World to texture space (x and y from 0 to 1 across the frustum after the
        // division by w).
        Matrix4x4f projector;
        // x: the distance along the projector's axis over the far plane.
        Matrix4x4f distance;
        // x: 0 on the near plane, 1 on the far plane.
        Matrix4x4f clip;
        // For culling the receivers.
        Matrix4x4f viewProjection;
    };
    Matrices ComputeMatrices() const;

    // Writes the projector's node at nodeIndex of the queue (which has room for it)
    // when it draws: it has a material, the current camera sees its layer and renders
    // without a replacement shader, and some node already in the queue lies in its
    // frustum off its ignored layers. The receivers and the draw record go into the
    // queue's pages through the cursor. `renderQueue` is the projector's key in the
    // camera manager's set; the node carries it in place of a layer.
    static bool PrepareRenderNode(int32_t renderQueue, uint32_t nodeIndex, Projector& projector, RenderNodeQueue& queue,
        PageAllocatorCursor& cursor);

private:
    Matrix4x4f GetWorldToLocal() const;
    int32_t GetProjectorLayer() const;

    int32_t m_Material = 0;
    float m_NearClipPlane = 0.1f;
    float m_FarClipPlane = 100.0f;
    float m_FieldOfView = 60.0f;
    float m_AspectRatio = 1.0f;
    bool m_Orthographic = false;
    float m_OrthographicSize = 10.0f;
    uint32_t m_IgnoreLayers = 0;
    Matrix4x4f m_WorldToLocal = Matrix4x4f::identity;
    int32_t m_Layer = 0;
};

// The draw record of a projector node, in the queue's pages.
struct ProjectorRenderData
{
    // One counted reference, dropped by the node's clean-up.
    MaterialSharedState* sharedMaterialData;
    Projector::Matrices matrices;
    Material* material;
    int32_t subShaderIndex;
    int32_t passCount;
    int32_t receiverCount;
    // Node indices of the receivers.
    const uint32_t* receivers;
};

// Draws the receivers of projector node `nodeIndex`: for each, the projector matrices
// times its world matrix as "quarn_Projector", "quarn_ProjectorDistance" and
// "quarn_ProjectorClip", its world matrix, then every pass of the material's first
// subshader over each of its material slots, through the receiver's own draw
// callback; slots whose shader ignores projectors are left out. The device's view and
// world matrices are restored afterwards.
void ProjectorRenderCallback(const RenderNodeQueue& queue, uint32_t nodeIndex, ShaderPassContext& context);
// Drops the node's reference to the material's shared data.
void ProjectorNodeCleanupCallback(RenderNodeQueue& queue, uint32_t nodeIndex);
// The render nodes' draw slot of a projector node: ProjectorRenderCallback with the
// default pass context (the channels and sub-mesh are the receivers' own).
void DrawProjectorNode(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMeshIndex);
// The before-queue callback a render loop runs for a projector node: the extra node's
// user data is the node's index; ProjectorRenderCallback with the loop's pass context.
void DrawProjectorExtraNode(const RenderNodeQueue& queue, uint32_t extraIndex, ShaderPassContext& context);

void RegisterProjectorType();
