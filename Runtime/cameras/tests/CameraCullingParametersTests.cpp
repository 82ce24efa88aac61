#include "Runtime/cameras/Camera.h"

#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/cameras/tests/CameraXRTestSupport.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
class CullingParametersTest : public GameObjectTest
{
protected:
    Camera* AddCamera()
    {
        GameObject* gameObject = MakeGameObject("camera");
        m_Objects.push_back(gameObject);
        return static_cast<Camera*>(AddComponent(*gameObject, &Camera::s_TypeRecord, nullptr, nullptr));
    }
    void TearDown() override
    {
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
    }

    // A record of recognisable bytes, so untouched parts show.
    static ScriptableCullingParameters Filled()
    {
        ScriptableCullingParameters parameters;
        std::memset(static_cast<void*>(&parameters), 0x5A, sizeof(parameters));
        return parameters;
    }

    std::vector<GameObject*> m_Objects;
};

bool MatricesNear(const Matrix4x4f& a, const Matrix4x4f& b, float tolerance = 1e-4f)
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a.GetPtr()[i] - b.GetPtr()[i]) > tolerance * std::max(1.0f, std::fabs(b.GetPtr()[i])))
            return false;
    return true;
}
} // namespace

// An invalid camera gives false with the record untouched; a valid one fills the planes,
// the flags, the reference and the matrices, and leaves the stereo part alone when the
// camera does not render single-pass stereo, stereo-aware or not.
TEST_F(CullingParametersTest, AValidCameraFillsTheRecordAndAnInvalidOneLeavesIt)
{
    Camera* camera = AddCamera();
    camera->SetNear(2.0f);
    camera->SetFar(1.0f);
    ScriptableCullingParameters untouched = Filled();
    EXPECT_FALSE(camera->GetCullingParameters(false, untouched));
    const ScriptableCullingParameters reference = Filled();
    EXPECT_EQ(0, std::memcmp(&untouched, &reference, sizeof(reference)));

    camera->SetNear(0.3f);
    camera->SetFar(100.0f);
    camera->SetUseOcclusionCulling(true);
    for (const bool stereoAware : {false, true})
    {
        ScriptableCullingParameters parameters = Filled();
        ASSERT_TRUE(camera->GetCullingParameters(stereoAware, parameters));
        EXPECT_EQ(6, parameters.cullingPlaneCount);
        EXPECT_EQ(kScriptCullShadowCasters | kScriptCullOcclusion, parameters.cullingFlags) << "no stereo bit";
        EXPECT_EQ(0x8000000000000000ull, parameters.sceneMask);
        EXPECT_EQ(100.0f, parameters.shadowDistance);
        EXPECT_EQ(camera->GetInstanceID(), parameters.cameraReference.instanceID);
        EXPECT_EQ(camera->GetCullingMask(), parameters.cameraReference.cullingMask);
        EXPECT_EQ(0, parameters.cameraReference.restricted);
        EXPECT_EQ(0, parameters.reflectionProbeSortMode);
        EXPECT_TRUE(MatricesNear(parameters.worldToClip, camera->GetWorldToClipMatrix()));
        EXPECT_TRUE(MatricesNear(parameters.shadowWorldToClip, parameters.worldToClip)) << "a plain perspective frustum";
        // The view looks down +z from the origin.
        EXPECT_NEAR(1.0f, parameters.viewDirection.z, 1e-5f);
        EXPECT_NEAR(1.0f, parameters.screenUp.y, 1e-5f);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&parameters);
        for (size_t at = offsetof(ScriptableCullingParameters, stereoView); at < sizeof(parameters); ++at)
            ASSERT_EQ(0x5A, bytes[at]) << "stereo byte " << at;
    }
}

// Layer distances: a 0 entry with planar culling is the far plane's distance term; with
// spherical culling the camera's distances stay as they are (mode 2), and the camera's
// own distances are kept beside them either way.
TEST_F(CullingParametersTest, LayerDistancesByCullMode)
{
    Camera* camera = AddCamera();
    camera->SetFar(50.0f);
    float distances[32] = {};
    distances[3] = 20.0f;
    camera->SetLayerCullDistances(distances);
    struct Case
    {
        bool spherical;
        int32_t mode;
    };
    for (const Case c : {Case{false, 1}, Case{true, 2}})
    {
        camera->SetLayerCullSpherical(c.spherical);
        ScriptableCullingParameters parameters = Filled();
        ASSERT_TRUE(camera->GetCullingParameters(false, parameters));
        EXPECT_EQ(c.mode, parameters.layerCullMode) << c.spherical;
        EXPECT_EQ(c.spherical ? 1 : 0, parameters.layerCullSpherical);
        EXPECT_EQ(0.0f, parameters.cameraLayerCullDistances[5]);
        EXPECT_EQ(20.0f, parameters.cameraLayerCullDistances[3]);
        if (c.spherical)
        {
            EXPECT_EQ(0.0f, parameters.layerFarCullDistances[5]);
            EXPECT_EQ(20.0f, parameters.layerFarCullDistances[3]);
        }
        else
        {
            EXPECT_NEAR(parameters.cullingPlanes[5].d, parameters.layerFarCullDistances[5], 1e-3f);
            EXPECT_NEAR(parameters.cullingPlanes[5].d - 30.0f, parameters.layerFarCullDistances[3], 1e-3f);
        }
    }
}

// An orthographic camera and an oblique projection fail the regular-frustum test: the
// shadow matrix is rebuilt from the implicit projection, and the clip-to-world matrix is
// its inverse; the implicit projection of an orthographic camera is aspect x size wide.
TEST_F(CullingParametersTest, IrregularFrustumsShadowWithTheImplicitProjection)
{
    Camera* camera = AddCamera();
    camera->SetNear(1.0f);
    camera->SetFar(20.0f);
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(3.0f);
    ScriptableCullingParameters parameters = Filled();
    ASSERT_TRUE(camera->GetCullingParameters(false, parameters));
    Matrix4x4f ortho;
    ortho.SetOrtho(-camera->GetAspect() * 3.0f, camera->GetAspect() * 3.0f, -3.0f, 3.0f, parameters.projectionNear, parameters.projectionFar);
    EXPECT_TRUE(MatricesNear(parameters.implicitProjection, ortho));
    Matrix4x4f product;
    MultiplyMatrices4x4(parameters.clipToWorld, parameters.shadowWorldToClip, product);
    EXPECT_TRUE(MatricesNear(product, Matrix4x4f::identity));

    camera->SetOrthographic(false);
    // The near plane tilted: its corners are no longer at one depth.
    Matrix4x4f oblique;
    oblique.SetPerspective(60.0f, camera->GetAspect(), 1.0f, 20.0f);
    oblique.Get(2, 0) = 0.4f;
    camera->SetProjectionMatrix(oblique);
    parameters = Filled();
    ASSERT_TRUE(camera->GetCullingParameters(false, parameters));
    EXPECT_FALSE(MatricesNear(parameters.shadowWorldToClip, parameters.worldToClip));
    MultiplyMatrices4x4(parameters.clipToWorld, parameters.shadowWorldToClip, product);
    EXPECT_TRUE(MatricesNear(product, Matrix4x4f::identity)) << "the inverse of the shadow matrix, not of the render matrix";
}

// Without a render pipeline asset the shadow planes end at the nearer of the far clip
// and the quality level's shadow distance, while the record's shadow distance is the far
// clip; the copy of the shadow planes is equal.
TEST_F(CullingParametersTest, ShadowPlanesEndAtTheShadowDistance)
{
    Camera* camera = AddCamera();
    camera->SetFar(5000.0f);
    ScriptableCullingParameters parameters = Filled();
    ASSERT_TRUE(camera->GetCullingParameters(false, parameters));
    EXPECT_EQ(5000.0f, parameters.shadowDistance);
    const float expected = std::min(5000.0f, QualitySettings::GetShadowDistance());
    EXPECT_NEAR(expected, parameters.shadowCullingPlanes[5].d - parameters.shadowFarPlaneDistance, 1e-3f);
    EXPECT_EQ(0, std::memcmp(parameters.shadowCullingPlanes, parameters.shadowCullingPlanesCopy, sizeof(parameters.shadowCullingPlanes)));
}

// A single-pass stereo camera culls stereo-aware with the device's view enclosing both
// eyes: the stereo bit, separation and the combined view and projection, the render
// matrices taken from them; the camera's own matrices come back afterwards. Not
// stereo-aware, the same camera culls with its own view and leaves the stereo part.
TEST_F(CullingParametersTest, SinglePassStereoCullsWithTheDevicesCombinedView)
{
    Camera* camera = AddCamera();
    CameraTestXRDevice xr;
    xr.onePass = true;
    xr.separation = 0.064f;
    camera->SetUseOcclusionCulling(false);
    ASSERT_TRUE(camera->UsesSinglePassStereo());
    const Matrix4x4f ownView = camera->GetWorldToCameraMatrix();
    const Matrix4x4f ownProjection = camera->GetProjectionMatrix();
    const Matrix4x4f combinedView = CameraTestXRDevice::EyeView(2);
    const Matrix4x4f combinedProjection = CameraTestXRDevice::EyeProjection(120.0f);

    ScriptableCullingParameters parameters = Filled();
    ASSERT_TRUE(camera->GetCullingParameters(true, parameters));
    EXPECT_EQ(kScriptCullShadowCasters | kScriptCullStereo, parameters.cullingFlags);
    EXPECT_FLOAT_EQ(0.064f, parameters.stereoSeparation);
    EXPECT_TRUE(MatricesNear(parameters.stereoView, combinedView));
    EXPECT_TRUE(MatricesNear(parameters.stereoProjection, combinedProjection));
    EXPECT_TRUE(MatricesNear(parameters.worldToCamera, combinedView));
    EXPECT_TRUE(MatricesNear(parameters.worldToClip, combinedProjection * combinedView));
    EXPECT_TRUE(MatricesNear(parameters.cullingMatrix, combinedProjection * combinedView)) << "the planes of both eyes";
    ASSERT_FALSE(xr.log.empty());
    EXPECT_EQ("cull combined", xr.log.front());
    EXPECT_TRUE(MatricesNear(camera->GetWorldToCameraMatrix(), ownView)) << "the camera's view restored";
    EXPECT_TRUE(MatricesNear(camera->GetProjectionMatrix(), ownProjection));

    xr.log.clear();
    parameters = Filled();
    ASSERT_TRUE(camera->GetCullingParameters(false, parameters));
    EXPECT_EQ(0u, parameters.cullingFlags & kScriptCullStereo);
    EXPECT_TRUE(MatricesNear(parameters.worldToCamera, ownView));
    EXPECT_TRUE(xr.log.empty());
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&parameters);
    for (size_t at = offsetof(ScriptableCullingParameters, stereoView); at < sizeof(parameters); ++at)
        ASSERT_EQ(0x5A, bytes[at]) << "stereo byte " << at;
}

// A camera restricted to a scene culls with that scene's mask, in the record and in the
// built-in loops' own cull; unrestricted, with the default mask.
TEST_F(CullingParametersTest, ACameraRestrictedToASceneCullsWithItsMask)
{
    Camera* camera = AddCamera();
    Scene* scene = Scene::Create(kMemSceneManager, 9400, EngineString("Restricted.quarn"), EngineString(), -1);
    scene->SetCullingMask(0x3);
    for (const bool restricted : {false, true})
    {
        camera->SetScene(restricted ? scene : nullptr);
        const uint64_t expected = restricted ? 0x3ull : 0x8000000000000000ull;
        ScriptableCullingParameters parameters = Filled();
        ASSERT_TRUE(camera->GetCullingParameters(false, parameters));
        EXPECT_EQ(expected, parameters.sceneMask) << restricted;
        CullResults results;
        LogCapture log;
        camera->CustomCull(results);
        ASSERT_TRUE(results.culled);
        EXPECT_EQ(0, log.Count("Screen position out of view frustum")) << "a view without pixels measures no far plane";
        EXPECT_EQ(expected, results.sceneCullingParameters.sceneMask) << restricted;
    }
    camera->SetScene(nullptr);
    scene->Release();
}
