// A camera rendered into the faces of a cubemap or a cube render texture: the
// refused targets, the faces' views and their order, the blits into the faces, and
// the camera settings put back afterwards.

#include "Runtime/cameras/Camera.h"

#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraRender.h"
#include "Runtime/cameras/IntermediateRendererManager.h"
#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/legacy-effects/IntermediateRenderer.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/RendererNodeTable.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/Cubemap.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// What one face render saw of the camera.
struct CubemapFaceSeen
{
    // Each component is rounded to a whole number when recorded, so it can be compared exactly
    // with an axis such as (0, -1, 0).
    Vector3f forward;
    float fieldOfView;
    float aspect;
    int32_t renderingPath;
    int32_t targetWidth;
    // The draws queued for the camera when the face renders.
    size_t queued;
};
// RecordCubemapFace is a plain function with no reference to the fixture, so it reaches the
// running test's list through this pointer. It is non-null only between SetUp and TearDown.
std::vector<CubemapFaceSeen>* s_CubemapFacesSeen = nullptr;

// Runs from the beforeCameraRender callback, while the settings for the face are in force. This is
// what lets the tests see the 90 degree view and the face's path, which are already put back once
// RenderToCubemap returns.
void RecordCubemapFace(Camera& camera)
{
    const Matrix4x4f cameraToWorld = camera.GetCameraToWorldMatrix();
    // A camera looks down its negative Z axis, so the Z column of the camera-to-world matrix
    // points backwards. For the +X face that column is (-1, 0, 0), and negating it gives (1, 0,
    // 0).
    const Vector3f forward = -cameraToWorld.GetAxisZ();
    const RenderTexture* target = camera.GetCurrentTargetTexture();
    IntermediateRendererManager* intermediates = GetIntermediateRendererManager();
    // Both the manager and the camera's list may be absent; either case is recorded as 0 queued
    // draws.
    const IntermediateNodeList* queued = intermediates != nullptr ? intermediates->FindList(camera.GetInstanceID()) : nullptr;
    // Rounding removes the small errors of the rotation, for example 0.9999999 becomes 1. A
    // component that rounds to -0 still compares equal to 0.
    s_CubemapFacesSeen->push_back({Vector3f(std::round(forward.x), std::round(forward.y), std::round(forward.z)),
        camera.GetFieldOfView(), camera.GetAspect(), camera.GetActualRenderingPath(), target != nullptr ? target->GetWidth() : 0,
        queued != nullptr ? queued->nodes.size() : 0});
}

// Adds a camera to the blit fixture and records each render of it in faces, while the recording
// device lists the draws. A test that renders more than once clears these lists in between,
// because they keep growing.
class CameraCubemapRenderTest : public BlitTest
{
protected:
    void SetUp() override
    {
        BlitTest::SetUp();
        // Must be set before the callback is registered, since RecordCubemapFace dereferences the
        // pointer without a check.
        s_CubemapFacesSeen = &faces;
        GetGlobalCallbacks().beforeCameraRender.Register(RecordCubemapFace);
        m_CameraObject = MakeGameObject("camera");
        m_CameraObject->GetTransformPtr()->SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
        camera = static_cast<Camera*>(AddComponent(*m_CameraObject, &Camera::s_TypeRecord, nullptr, nullptr));
    }
    void TearDown() override
    {
        // The callback goes first, so no render can reach it once the pointer is null and the list
        // is gone.
        GetGlobalCallbacks().beforeCameraRender.Unregister(RecordCubemapFace);
        s_CubemapFacesSeen = nullptr;
        DestroyObjectImmediate(m_CameraObject);
        BlitTest::TearDown();
    }
    Cubemap* MakeCubemap(int32_t size, int32_t format, bool readable)
    {
        Cubemap* cubemap = Keep(static_cast<Cubemap*>(
            Object::Produce(&Cubemap::s_TypeRecord, &Cubemap::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
        EXPECT_TRUE(cubemap->InitTexture(size, size, format));
        cubemap->SetIsReadable(readable);
        return cubemap;
    }
    // The dimension is passed through unchanged: the tests use 4 for a target that is accepted as
    // a cube and 2 for one that is refused as not being a cubemap.
    RenderTexture* MakeCubeTarget(int32_t size, int32_t dimension)
    {
        RenderTexture* target = MakeTarget(size, size);
        target->SetDimension(dimension);
        return target;
    }
    size_t DrawsInto(const RenderTexture* target) const
    {
        size_t count = 0;
        for (const RecordingBlitDevice::Draw& draw : device->draws)
            count += draw.target == target->GetColorSurface() ? 1 : 0;
        return count;
    }

    Camera* camera = nullptr;
    std::vector<CubemapFaceSeen> faces;

private:
    GameObject* m_CameraObject = nullptr;
};
} // namespace

TEST_F(CameraCubemapRenderTest, TargetsThatCannotBeRenderedAreRefused)
{
    struct Case
    {
        const char* name;
        Texture* texture;
        const char* message;
    } cases[] = {
        {"no texture", nullptr, "A valid Cubemap texture or render texture must be provided"},
        {"a 2D texture", MakeTexture(16, 16), "A valid Cubemap texture or render texture must be provided"},
        {"a 2D render texture", MakeCubeTarget(16, 2), "Render texture must be a cubemap"},
        {"an unreadable cubemap", MakeCubemap(16, 4, false), "Unable to render to cubemap, make sure it's marked as'Readable'"},
        {"a compressed cubemap", MakeCubemap(16, 10, true),
            "Unsupported texture format to render to cubemap - needs to be RGBA32, ARGB32, RGB24, RGBAFloat or RGBAHalf"},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case keeps the count of 1 to the message of that case.
        LogCapture log;
        EXPECT_FALSE(camera->RenderToCubemap(c.texture, 63)) << c.name;
        EXPECT_EQ(1, log.Count(c.message)) << c.name;
        // The refusal has to come before the first face: a render that started and then failed
        // would have left an entry here.
        EXPECT_TRUE(faces.empty()) << c.name;
    }
    // Without cube render targets nothing renders either.
    GetGraphicsCaps().hasRenderToCubemap = false;
    // The same kind of target renders in the next test, so the missing capability alone causes
    // this refusal.
    EXPECT_FALSE(camera->RenderToCubemap(MakeCubeTarget(16, 4), 63));
    EXPECT_TRUE(faces.empty());
}

TEST_F(CameraCubemapRenderTest, EachFaceOfTheMaskLooksAlongItsAxisAndIsBlittedIntoItsFace)
{
    RenderTexture* target = MakeCubeTarget(16, 4);
    // 45 degrees and an aspect of 2 differ from the 90 and 1 a face uses, so both the override and
    // the restoring show up.
    camera->SetFieldOfView(45.0f);
    camera->SetAspect(2.0f);
    struct Case
    {
        // Bit i selects face i, in the order +X, -X, +Y, -Y, +Z, -Z. 0x25 is 1 + 4 + 32, so bits
        // 0, 2 and 5: +X, +Y and -Z.
        int32_t mask;
        std::vector<Vector3f> forwards;
    } cases[] = {
        {63, {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}},
        {0x25, {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
        {0, {}},
    };
    for (const Case& c : cases)
    {
        faces.clear();
        device->draws.clear();
        // An empty mask counts as success: it returns true with no face rendered and no blit made.
        EXPECT_TRUE(camera->RenderToCubemap(target, c.mask)) << c.mask;
        std::vector<Vector3f> forwards;
        for (const CubemapFaceSeen& face : faces)
        {
            forwards.push_back(face.forward);
            // A square view of 90 degrees covers exactly one side of the cube, so six of them meet
            // without gaps or overlap.
            EXPECT_EQ(90.0f, face.fieldOfView);
            EXPECT_EQ(1.0f, face.aspect);
            EXPECT_EQ(16, face.targetWidth);
        }
        // Comparing whole vectors checks the order of the faces as well as their number.
        EXPECT_EQ(c.forwards, forwards) << c.mask;
        // One blit per face, into that face of the target.
        std::vector<int32_t> blitFaces;
        for (const RecordingBlitDevice::Draw& draw : device->draws)
            if (draw.target == target->GetColorSurface())
                blitFaces.push_back(draw.cubeFace);
        std::vector<int32_t> maskFaces;
        // The expected faces ascend, so mask 0x25 gives {0, 2, 5}, and the blits must come in that
        // order too.
        for (int32_t face = 0; face < 6; ++face)
            if ((c.mask & (1 << face)) != 0)
                maskFaces.push_back(face);
        EXPECT_EQ(maskFaces, blitFaces) << c.mask;

        // The camera is as it was, mask 0 included.
        EXPECT_EQ(45.0f, camera->GetFieldOfView());
        EXPECT_EQ(2.0f, camera->GetAspect());
        EXPECT_EQ(nullptr, camera->GetTargetTexture());
        EXPECT_EQ(kRenderPathUseGraphicsSettings, camera->GetRenderingPath());
        Camera::MatrixState state;
        camera->GetMatrixState(state);
        // The view matrix must follow the transform again; a face's view left in place would stay
        // fixed when the camera moves.
        EXPECT_TRUE(state.implicitWorldToCamera);
        EXPECT_FALSE(device->GetInvertCulling());
    }
    // A camera with a target texture keeps it.
    RenderTexture* own = MakeTarget(32, 32);
    camera->SetTargetTexture(own);
    EXPECT_TRUE(camera->RenderToCubemap(target, 1));
    EXPECT_EQ(own, camera->GetTargetTexture());
    EXPECT_EQ(own->GetColorSurface(), camera->GetTargetColorBuffer(0));
    camera->SetTargetTexture(nullptr);
}

TEST_F(CameraCubemapRenderTest, FacesRenderForwardOrDeferredAndSupersampled)
{
    // Legacy deferred and vertex-lit cameras render the faces forward; deferred
    // shading keeps its path.
    GetGraphicsCaps().hasDeferredShading = true;
    RenderTexture* target = MakeCubeTarget(8, 4);
    struct Case
    {
        int32_t path;
        int32_t facePath;
    } cases[] = {{kRenderPathPrePass, kRenderPathForward}, {kRenderPathVertex, kRenderPathForward},
        {kRenderPathDeferred, kRenderPathDeferred}, {kRenderPathForward, kRenderPathForward}};
    for (const Case& c : cases)
    {
        faces.clear();
        camera->SetRenderingPath(c.path);
        // Mask 1 renders the +X face alone, so faces[0] below is the only entry.
        EXPECT_TRUE(camera->RenderToCubemap(target, 1));
        ASSERT_EQ(1u, faces.size());
        EXPECT_EQ(c.facePath, faces[0].renderingPath) << c.path;
        EXPECT_EQ(c.path, camera->GetRenderingPath());
    }

    // Twice the size per face, read back into the cubemap through a texture of its size.
    Cubemap* cubemap = MakeCubemap(8, 4, true);
    faces.clear();
    device->draws.clear();
    LogCapture log;
    // Mask 3 selects faces 0 and 1. With supersampling 2 each 8 pixel face is rendered 8 * 2 = 16
    // wide, which is the width checked below.
    EXPECT_TRUE(camera->RenderToCubemap(cubemap, 3, 2));
    ASSERT_EQ(2u, faces.size());
    EXPECT_EQ(16, faces[0].targetWidth);
    EXPECT_EQ(2u, device->draws.size()) << "one downsampling blit per face";
    EXPECT_EQ(1, cubemap->GetStoredColorSpace());
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(log.Messages().empty()) << log.Messages().front();
}

namespace
{
// Queues one draw for the camera s_QueueingCamera names before each face's cull, as a
// script does that draws for the camera it is called for.
int32_t s_QueueingCamera = 0;
// The culling callback receives just the request, so the test hands it the mesh, material and
// camera through these statics. They must be set before a render that is given the callback.
Mesh* s_QueuedMesh = nullptr;
int32_t s_QueuedMaterial = 0;

// ASSERT_NE needs a function returning void, and a failure leaves this callback only, not the test
// that started the render.
void QueueADrawBeforeTheCull(CameraCullingRequest&)
{
    ASSERT_NE(nullptr, AddMeshIntermediateRenderer(Matrix4x4f::identity, s_QueuedMesh, s_QueuedMaterial, 0, 1, 1, 0,
                           kIntermediateDefaultSceneMask, s_QueueingCamera));
}
} // namespace

// The draws queued for the camera are for one render: each face renders the draw queued
// before its cull (as a script's culling callback queues one) and leaves it to neither
// the next face nor the camera's next render.
TEST_F(CameraCubemapRenderTest, DrawsQueuedForTheCameraRenderInOneFaceOnly)
{
    // Read before the create call, after which the answer would be lost. The test destroys the
    // manager at the end only if there was none beforehand.
    const bool ownsIntermediates = GetIntermediateRendererManager() == nullptr;
    CreateIntermediateRendererManager();
    Mesh* mesh = Keep(static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
    const Vector3f positions[3] = {Vector3f(-1, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    mesh->SetVertices(positions, 3);
    const uint32_t indices[3] = {0, 1, 2};
    mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
    s_QueuedMesh = mesh;
    s_QueuedMaterial = MakeMaterial(errorShader)->GetInstanceID();
    s_QueueingCamera = camera->GetInstanceID();
    RenderTexture* target = MakeCubeTarget(16, 4);

    struct Case
    {
        // 0x29 is 1 + 8 + 32, so three faces that are not all neighbours. If the draws piled up
        // from face to face, the counts would be 1, 2, 3 instead of 1, 1, 1.
        int32_t mask;
        std::vector<size_t> queuedPerFace;
    } cases[] = {{63, {1, 1, 1, 1, 1, 1}}, {0x29, {1, 1, 1}}};
    for (const Case& c : cases)
    {
        faces.clear();
        EXPECT_TRUE(camera->RenderToCubemap(target, c.mask, 1, QueueADrawBeforeTheCull)) << c.mask;
        std::vector<size_t> queued;
        for (const CubemapFaceSeen& face : faces)
            queued.push_back(face.queued);
        EXPECT_EQ(c.queuedPerFace, queued) << c.mask;
        // The camera's next render has nothing left of them.
        faces.clear();
        // No culling callback is passed here, so nothing new is queued, and a draw left over from
        // the last face would show as a count of 1.
        camera->StandaloneRender(kRenderFlagSetRenderTarget, nullptr, "");
        ASSERT_EQ(1u, faces.size()) << c.mask;
        EXPECT_EQ(0u, faces[0].queued) << c.mask;
    }
    // The static would otherwise keep pointing at the mesh after this test has ended.
    s_QueuedMesh = nullptr;
    if (ownsIntermediates)
        DestroyIntermediateRendererManager();
}
