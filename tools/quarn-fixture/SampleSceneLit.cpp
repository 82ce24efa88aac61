// The lit scene's ground and lights, and the realtime GI scene's wall and systems.

#include "tools/quarn-fixture/SampleGameParts.h"

namespace sample_game
{
// The lit scene: a plane under the cube, a directional "Light" from the upper left
// and a red point light to the cube's right (important: drawn per pixel).
// The scene's static renderers in bake order (--occlusion whole).
void SampleScene::AddLitScene()
{
    if (cubeRenderer != nullptr)
        staticRenderers.push_back(cubeRenderer->GetInstanceID());
    if (options.scene == "lit")
    {
        auto addObject = [&](Object* object, int64_t localID) {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID});
        };
        GameObject* plane = Make<GameObject>();
        plane->SetName("Plane");
        plane->SetSelfActiveInternal(true);
        Transform* planeTransform = Make<Transform>();
        planeTransform->SetSerializedPose(Vector3f(0.0f, -0.5f, 0.0f), Quaternionf::identity, Vector3f(0.3f, 1.0f, 0.3f));
        plane->AppendComponentEntry(planeTransform);
        MeshFilter* planeFilter = Make<MeshFilter>();
        planeFilter->SetSharedMesh(kPlaneMeshReference);
        plane->AppendComponentEntry(planeFilter);
        MeshRenderer* planeRenderer = Make<MeshRenderer>();
        planeRenderer->SetMaterialCount(1);
        planeRenderer->SetMaterialPPtrAt(kCubeMaterialReference, 0);
        plane->AppendComponentEntry(planeRenderer);
        staticRenderers.push_back(planeRenderer->GetInstanceID());
        litPlaneRenderer = planeRenderer;
        GameObject* sun = Make<GameObject>();
        sun->SetName("Light");
        sun->SetSelfActiveInternal(true);
        Transform* sunTransform = Make<Transform>();
        // 40 degrees down about x, then 90 degrees about y: from the upper left, so the
        // cube's shadow falls on the ground to its right, in the camera's view.
        sunTransform->SetSerializedPose(Vector3f(0.0f, 3.0f, 0.0f), Quaternionf(0.24184476f, 0.66446302f, -0.24184476f, 0.66446302f),
            Vector3f(1.0f, 1.0f, 1.0f));
        sun->AppendComponentEntry(sunTransform);
        Light* sunLight = Make<Light>();
        sunLight->Reset();
        sunLight->SetType(kLightDirectional);
        sunLight->SetColor(ColorRGBA(1.0f, 0.96f, 0.9f, 1.0f));
        sunLight->SetIntensity(0.9f);
        // Hard shadows: the cube's falls on the plane.
        sunLight->SetShadows(kLightShadowsHard);
        sun->AppendComponentEntry(sunLight);
        GameObject* lamp = Make<GameObject>();
        lamp->SetName("Red Light");
        lamp->SetSelfActiveInternal(true);
        Transform* lampTransform = Make<Transform>();
        lampTransform->SetSerializedPose(Vector3f(1.6f, 0.3f, -0.4f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
        lamp->AppendComponentEntry(lampTransform);
        Light* lampLight = Make<Light>();
        lampLight->Reset();
        lampLight->SetType(kLightPoint);
        lampLight->SetColor(ColorRGBA(1.0f, 0.1f, 0.05f, 1.0f));
        lampLight->SetIntensity(2.0f);
        lampLight->SetRange(4.0f);
        lampLight->SetRenderMode(kLightRenderImportant);
        lamp->AppendComponentEntry(lampLight);
        int64_t localID = 19;
        for (Object* object : {static_cast<Object*>(plane), static_cast<Object*>(planeTransform), static_cast<Object*>(planeFilter),
                 static_cast<Object*>(planeRenderer), static_cast<Object*>(sun), static_cast<Object*>(sunTransform),
                 static_cast<Object*>(sunLight), static_cast<Object*>(lamp), static_cast<Object*>(lampTransform),
                 static_cast<Object*>(lampLight)})
            addObject(object, localID++);
        if (options.shadows)
        {
            GameObject* spot = Make<GameObject>();
            spot->SetName("Spot Light");
            spot->SetSelfActiveInternal(true);
            Transform* spotTransform = Make<Transform>();
            // 3 units above the cube, a little in front, looking 80 degrees down.
            spotTransform->SetSerializedPose(Vector3f(0.0f, 3.0f, -0.5f), Quaternionf(0.64278761f, 0.0f, 0.0f, 0.76604444f),
                Vector3f(1.0f, 1.0f, 1.0f));
            spot->AppendComponentEntry(spotTransform);
            Light* spotLight = Make<Light>();
            spotLight->Reset();
            spotLight->SetType(kLightSpot);
            spotLight->SetColor(ColorRGBA(0.9f, 0.95f, 1.0f, 1.0f));
            // Bright and far-reaching enough for its pool on the ground, 3.5 units below,
            // to show through the attenuation's fall-off.
            spotLight->SetIntensity(3.0f);
            spotLight->SetRange(10.0f);
            spotLight->SetSpotAngle(50.0f);
            spotLight->SetShadows(kLightShadowsHard);
            spotLight->SetRenderMode(kLightRenderImportant);
            spot->AppendComponentEntry(spotLight);
            int64_t spotLocalID = 110;
            for (Object* object : {static_cast<Object*>(spot), static_cast<Object*>(spotTransform), static_cast<Object*>(spotLight)})
                addObject(object, spotLocalID++);
        }
        // --probes: the scene's render settings, the mirror ball inside its realtime
        // reflection probe, and a proxy volume on the plane (local ids from 200).
        if (options.probes)
        {
            int64_t probeLocalID = 200;
            RenderSettings* settings = Make<RenderSettings>();
            settings->m_Fog = true;
            settings->m_FogMode = 1;
            settings->m_LinearFogStart = 5.0f;
            settings->m_LinearFogEnd = 30.0f;
            settings->m_FogColor = ColorRGBA(0.55f, 0.6f, 0.7f, 1.0f);
            settings->m_AmbientMode = 1;
            settings->m_AmbientSkyColor = ColorRGBA(0.5f, 0.55f, 0.8f, 1.0f);
            settings->m_AmbientEquatorColor = ColorRGBA(0.4f, 0.35f, 0.3f, 1.0f);
            settings->m_AmbientGroundColor = ColorRGBA(0.2f, 0.15f, 0.1f, 1.0f);
            addObject(settings, probeLocalID++);
            GameObject* ball = Make<GameObject>();
            ball->SetName("Mirror Ball");
            ball->SetSelfActiveInternal(true);
            Transform* ballTransform = Make<Transform>();
            ballTransform->SetSerializedPose(Vector3f(-1.3f, 0.0f, -0.3f), Quaternionf::identity, Vector3f(0.9f, 0.9f, 0.9f));
            ball->AppendComponentEntry(ballTransform);
            MeshFilter* ballFilter = Make<MeshFilter>();
            ballFilter->SetSharedMesh(kSphereMeshReference);
            ball->AppendComponentEntry(ballFilter);
            MeshRenderer* ballRenderer = Make<MeshRenderer>();
            ballRenderer->SetMaterialCount(1);
            ballRenderer->SetMaterialPPtrAt(kReflectiveMaterialReference, 0);
            ball->AppendComponentEntry(ballRenderer);
            // The probe at the ball's centre (its inside faces are culled), capturing the
            // whole scene at once on awake against a lilac clear colour.
            ReflectionProbe* probe = Make<ReflectionProbe>();
            probe->m_Mode = ReflectionProbe::kModeRealtime;
            probe->m_RefreshMode = ReflectionProbe::kRefreshOnAwake;
            probe->m_TimeSlicingMode = ReflectionProbe::kNoTimeSlicing;
            probe->m_Resolution = 64;
            probe->m_HDR = false;
            probe->m_ClearFlags = 2;
            probe->m_BackGroundColor = ColorRGBA(0.65f, 0.45f, 0.85f, 1.0f);
            probe->m_BoxSize = Vector3f(12.0f, 12.0f, 12.0f);
            ball->AppendComponentEntry(probe);
            LightProbeProxyVolume* volume = Make<LightProbeProxyVolume>();
            plane->AppendComponentEntry(volume);
            planeRenderer->SetLightProbeUsage(2);
            for (Object* object : {static_cast<Object*>(ball), static_cast<Object*>(ballTransform), static_cast<Object*>(ballFilter),
                     static_cast<Object*>(ballRenderer), static_cast<Object*>(probe), static_cast<Object*>(volume)})
                addObject(object, probeLocalID++);
        }
    }
}

// The realtime GI scene (the `gi` set): a wall behind the cube, and with realtime GI
// the plane's and the wall's systems side by side in one realtime lightmap atlas,
// the lightmap settings mapping them, and the wall's wait for the solver (local ids
// from 11631).
void SampleScene::AddGIScene()
{
    if (options.scene == "lit" && options.giScene)
    {
        int64_t giLocalID = 11631;
        auto addObject = [&](Object* object) {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), giLocalID++});
        };
        GameObject* wall = Make<GameObject>();
        wall->SetName("Wall");
        wall->SetSelfActiveInternal(true);
        Transform* wallTransform = Make<Transform>();
        wallTransform->SetSerializedPose(Vector3f(0.0f, 0.25f, 1.4f), Quaternionf::identity, Vector3f(3.2f, 1.5f, 0.1f));
        wall->AppendComponentEntry(wallTransform);
        MeshFilter* wallFilter = Make<MeshFilter>();
        wallFilter->SetSharedMesh(kCubeMeshReference);
        wall->AppendComponentEntry(wallFilter);
        MeshRenderer* wallRenderer = Make<MeshRenderer>();
        wallRenderer->SetMaterialCount(1);
        wallRenderer->SetMaterialPPtrAt(kGIWallMaterialReference, 0);
        wall->AppendComponentEntry(wallRenderer);
        for (Object* object : {static_cast<Object*>(wall), static_cast<Object*>(wallTransform), static_cast<Object*>(wallFilter),
                 static_cast<Object*>(wallRenderer)})
            addObject(object);
        if (options.realtimeGI)
        {
            MeshRenderer* planeRenderer = litPlaneRenderer;
            LightmapSettings* lightmaps = Make<LightmapSettings>();
            EnlightenSceneMapping& mapping = lightmaps->GetEnlightenSceneMapping();
            // The plane's block at (0, 0) and the wall's at (8, 0) of a 16 x 16 atlas.
            const MeshRenderer* renderers[2] = {planeRenderer, wallRenderer};
            for (int32_t system = 0; system < 2; ++system)
            {
                const Hash128 hash = GISampleSystemHash(system);
                EnlightenSystemInformation information;
                information.rendererIndex = uint32_t(system);
                information.rendererSize = 1;
                information.atlasOffsetX = system * 8;
                information.inputSystemHash.value = hash;
                information.radiositySystemHash.value = hash;
                mapping.m_Systems.push_back(information);
                EnlightenRendererInformation renderer;
                renderer.renderer = renderers[system]->GetInstanceID();
                renderer.dynamicLightmapSTInSystem = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
                renderer.systemId = system;
                mapping.m_Renderers.push_back(renderer);
            }
            EnlightenSystemAtlasInformation atlas;
            atlas.atlasSize = 16;
            atlas.atlasHash.value = Hash128(0x6a7a5, 0x11630);
            mapping.m_SystemAtlases.push_back(atlas);
            planeRenderer->SetLightmapIndex(0, 1);
            planeRenderer->SetLightmapST(Vector4f(0.5f, 0.5f, 0.0f, 0.0f), 1);
            wallRenderer->SetLightmapIndex(0, 1);
            wallRenderer->SetLightmapST(Vector4f(0.5f, 0.5f, 0.5f, 0.0f), 1);
            addObject(lightmaps);
            giConverged = static_cast<MonoBehaviour*>(
                Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            wall->AppendComponentEntry(giConverged);
            litLocalIDs.insert({giConverged->GetInstanceID(), kGISceneWaitLocalID});
        }
    }
}
} // namespace sample_game
