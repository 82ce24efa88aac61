// The cube scene's variations: the skinned lines, the sky and the flare, the terrain's
// ground and probe, the speaker's filters, the playables, the avatars, the native input
// and the whole occlusion data's settings.

#include "tools/quarn-fixture/SampleGameParts.h"

namespace sample_game
{
// The skinned-lines sample (SampleGame.h): the arm's mesh and materials are stand-in
// ids mapped to "sharedassets0.assets"; the two step scripts' behaviours are stored
// as bytes below.
void SampleScene::AddSkinnedLines()
{
    if (drawn && options.skinnedLines && options.scene == "cube")
    {
        int64_t localID = 120;
        auto addObject = [&](Object* object) {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID++});
        };
        auto makeObject = [&](const char* name, const Vector3f& position, Transform*& outTransform) {
            GameObject* object = Make<GameObject>();
            object->SetName(name);
            object->SetSelfActiveInternal(true);
            outTransform = Make<Transform>();
            outTransform->SetSerializedPose(position, Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
            object->AppendComponentEntry(outTransform);
            addObject(object);
            addObject(outTransform);
            return object;
        };
        auto link = [](Transform& child, Transform& father) {
            child.SetParentInternal(&father);
            father.GetChildrenInternal().push_back(&child);
        };
        // The arm, left of the cube, its shoulder at its origin and its elbow halfway.
        Transform* armTransform = nullptr;
        GameObject* armObject = makeObject("Arm", Vector3f(-1.9f, 0.3f, 0.2f), armTransform);
        armMesh = MakeArmMesh();
        auto* skinned = Make<SkinnedMeshRenderer>();
        skinned->SetMaterialCount(1);
        skinned->SetMaterialPPtrAt(kArmMaterialReference, 0);
        skinned->SetQuality(2);
        armObject->AppendComponentEntry(skinned);
        addObject(skinned);
        Transform* shoulder = nullptr;
        makeObject("Shoulder", Vector3f(0.0f, 0.0f, 0.0f), shoulder);
        link(*shoulder, *armTransform);
        Transform* elbow = nullptr;
        GameObject* elbowObject = makeObject("Elbow", Vector3f(kArmLength * 0.5f, 0.0f, 0.0f), elbow);
        link(*elbow, *shoulder);
        skinned->SetMesh(armMesh);
        dynamic_array<int32_t> bones(kMemTempAlloc);
        bones.push_back(shoulder->GetInstanceID());
        bones.push_back(elbow->GetInstanceID());
        skinned->SetBones(bones);
        skinned->SetRootBone(shoulder);
        // Room for the elbow's whole turn.
        skinned->SetLocalAABB(AABB(Vector3f(0.6f, 0.4f, 0.0f), Vector3f(0.8f, 0.8f, 0.2f)));
        auto* elbowSteps = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        elbowObject->AppendComponentEntry(elbowSteps);
        const int64_t elbowObjectID = litLocalIDs.at(elbowObject->GetInstanceID());
        stepsBehaviours.push_back({localID, StoredSkinnedStepsBehaviour(elbowObjectID, Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 1.0f), 7.0f, 0)});
        stepsObjects.push_back(elbowSteps);
        litLocalIDs.insert({elbowSteps->GetInstanceID(), localID++});

        // A zigzag line above the cube, in world space.
        Transform* lineTransform = nullptr;
        GameObject* lineObject = makeObject("Line", Vector3f(0.0f, 0.0f, 0.0f), lineTransform);
        auto* line = Make<LineRenderer>();
        line->SetMaterialCount(1);
        line->SetMaterialPPtrAt(kLineMaterialReference, 0);
        const Vector3f points[4] = {{-1.5f, 1.1f, 0.6f}, {-0.5f, 1.45f, 0.6f}, {0.5f, 1.1f, 0.6f}, {1.5f, 1.45f, 0.6f}};
        line->SetPositionsCount(4);
        line->SetPositions(points, 4);
        line->GetWritableParameters().widthMultiplier = 0.12f;
        lineObject->AppendComponentEntry(line);
        addObject(line);

        // The mover, right of and below the cube, leaving a trail that lives long
        // enough that none of it expires.
        Transform* moverTransform = nullptr;
        GameObject* mover = makeObject("Mover", Vector3f(1.0f, -1.0f, -0.8f), moverTransform);
        auto* trail = Make<TrailRenderer>();
        trail->SetMaterialCount(1);
        trail->SetMaterialPPtrAt(kTrailMaterialReference, 0);
        trail->SetTime(1000.0f);
        trail->SetMinVertexDistance(0.02f);
        trail->GetWritableParameters().widthMultiplier = 0.15f;
        mover->AppendComponentEntry(trail);
        addObject(trail);
        auto* moverSteps = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        mover->AppendComponentEntry(moverSteps);
        stepsBehaviours.push_back({localID, StoredSkinnedStepsBehaviour(litLocalIDs.at(mover->GetInstanceID()),
                                                Vector3f(-0.06f, 0.05f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f), 0.0f, 1)});
        stepsObjects.push_back(moverSteps);
        litLocalIDs.insert({moverSteps->GetInstanceID(), localID++});

        // The billboard, lower left.
        Transform* signTransform = nullptr;
        GameObject* sign = makeObject("Billboard", Vector3f(-1.3f, -1.1f, -0.4f), signTransform);
        auto* billboard = Make<BillboardRenderer>();
        billboard->SetBillboard(kBillboardAssetReference);
        sign->AppendComponentEntry(billboard);
        addObject(billboard);
    }
}

// The sky (--sky): the camera clears to the scene's render settings' six-pass sky
// material (local id 9820).
void SampleScene::AddSkyAndFlare()
{
    if (drawn && options.sky && options.scene == "cube")
    {
        RenderSettings* settings = Make<RenderSettings>();
        settings->m_SkyboxMaterial = kSkyMaterialReference;
        litObjects.push_back(settings);
        litLocalIDs.insert({settings->GetInstanceID(), 9820});
        camera->SetClearFlags(kCameraClearSkybox);
    }
    // The flare (--flare): the point light "Flare Light" up and behind the cube with the
    // shared flare, and the camera's FlareLayer that draws it (local ids from 9821).
    if (drawn && options.flare && options.scene == "cube")
    {
        int64_t localID = 9821;
        GameObject* lamp = Make<GameObject>();
        lamp->SetName("Flare Light");
        lamp->SetSelfActiveInternal(true);
        Transform* lampTransform = Make<Transform>();
        lampTransform->SetSerializedPose(Vector3f(-1.4f, 1.3f, 3.0f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
        lamp->AppendComponentEntry(lampTransform);
        Light* lampLight = Make<Light>();
        lampLight->Reset();
        lampLight->SetType(kLightPoint);
        lampLight->SetColor(ColorRGBA(1.0f, 0.9f, 0.7f, 1.0f));
        lamp->AppendComponentEntry(lampLight);
        auto* lensFlare = Make<LensFlare>();
        lensFlare->SetFlare(kFlareReference);
        lensFlare->SetBrightness(1.0f);
        lamp->AppendComponentEntry(lensFlare);
        auto* flareLayer = Make<FlareLayer>();
        eye->AppendComponentEntry(flareLayer);
        for (Object* object : {static_cast<Object*>(lamp), static_cast<Object*>(lampTransform), static_cast<Object*>(lampLight),
                 static_cast<Object*>(lensFlare), static_cast<Object*>(flareLayer)})
        {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID++});
        }
    }
}

// The terrain scene: "Ground" under the cube, its data the shared "Hill".
void SampleScene::AddTerrainGround()
{
    if (drawn && options.scene == "terrain")
    {
        int64_t localID = 10401;
        std::vector<Object*> ground = MakeTerrainSampleGround(kTerrainHillReference);
        if (options.terrainTrees)
            SetTerrainSampleTreeDistances(*ground.back());
        for (Object* object : ground)
        {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID++});
        }
        // --trees: the wind over them (local ids 11053 to 11055).
        localID = 11053;
        if (options.terrainTrees)
            for (Object* object : MakeTerrainSampleWind())
            {
                litObjects.push_back(object);
                litLocalIDs.insert({object->GetInstanceID(), localID++});
            }
    }
}

void SampleScene::AddAudioFilters()
{
    if (options.audioEcho)
    {
        echo = Make<AudioEchoFilter>();
        echo->m_Delay = 300;
        echo->m_DecayRatio = 0.5f;
        speaker->AppendComponentEntry(echo);
    }
    // The Speaker inside a reverb zone of preset 9 around it (the listener at the
    // origin lies within its minimum distance).
    if (options.audioReverbZone)
    {
        reverbZone = Make<AudioReverbZone>();
        reverbZone->SetReverbPreset(9);
        speaker->AppendComponentEntry(reverbZone);
    }
    // The Speaker's script filter, which silences the right channel.
    if (options.audioFilterScript)
    {
        speakerFilter = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        speaker->AppendComponentEntry(speakerFilter);
    }
}

// The playables sample's GameObject and its graph driver (local ids 90 to 92). In a
// drawn scene the graph's output shows: "Graph" is a half-size cube left of the
// Cube (local ids 11860 and 11861) that the graph's behaviour turns while it plays.
void SampleScene::AddPlayablesAndAvatars()
{
    if (options.playables)
    {
        graphObject = Make<GameObject>();
        graphObject->SetName("Graph");
        graphObject->SetSelfActiveInternal(true);
        graphTransform = Make<Transform>();
        graphObject->AppendComponentEntry(graphTransform);
        if (drawn)
        {
            graphTransform->SetSerializedPose(Vector3f(-1.1f, 0.0f, 0.0f), Quaternionf::identity, Vector3f(0.5f, 0.5f, 0.5f));
            graphFilter = Make<MeshFilter>();
            graphFilter->SetSharedMesh(kCubeMeshReference);
            graphObject->AppendComponentEntry(graphFilter);
            graphRenderer = Make<MeshRenderer>();
            graphRenderer->SetMaterialCount(1);
            graphRenderer->SetMaterialPPtrAt(kCubeMaterialReference, 0);
            graphObject->AppendComponentEntry(graphRenderer);
        }
        graphDriver = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        graphObject->AppendComponentEntry(graphDriver);
    }
    // The avatars sample's humanoid "Robot" (a GameObject and its Transform per rig node
    // from local id 9701, named after the bones they play) and "Avatar Checks" with its
    // script (9760 to 9762).
    if (options.avatars)
    {
        for (uint32_t n = 0; n < animtest::kHumanoidRigNodeCount; ++n)
        {
            const animtest::HumanoidRigNode& node = animtest::kHumanoidRigNodes[n];
            GameObject* bone = Make<GameObject>();
            bone->SetName(node.bone >= 0 ? HumanBoneName(node.bone) : "Robot");
            bone->SetSelfActiveInternal(true);
            Transform* boneTransform = Make<Transform>();
            Vector3f position(0.0f, 0.0f, 6.0f);
            if (node.parent >= 0)
            {
                const animtest::HumanoidRigNode& up = animtest::kHumanoidRigNodes[node.parent];
                position = Vector3f(node.x - up.x, node.y - up.y, node.z - up.z);
                Transform* father = robotTransforms[size_t(node.parent)];
                boneTransform->SetParentInternal(father);
                father->GetChildrenInternal().push_back(boneTransform);
            }
            boneTransform->SetSerializedPose(position, Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
            bone->AppendComponentEntry(boneTransform);
            robotObjects.push_back(bone);
            robotObjects.push_back(boneTransform);
            robotTransforms.push_back(boneTransform);
        }
        checksObject = Make<GameObject>();
        checksObject->SetName("Avatar Checks");
        checksObject->SetSelfActiveInternal(true);
        checksTransform = Make<Transform>();
        checksObject->AppendComponentEntry(checksTransform);
        avatarChecks = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        checksObject->AppendComponentEntry(avatarChecks);
    }
}

// The terrain scene's "Terrain Probe" with its script (local ids 11021 to 11023).
void SampleScene::AddProbesAndInput()
{
    if (drawn && options.scene == "terrain")
    {
        probeObject = Make<GameObject>();
        probeObject->SetName("Terrain Probe");
        probeObject->SetSelfActiveInternal(true);
        probeTransform = Make<Transform>();
        probeObject->AppendComponentEntry(probeTransform);
        terrainProbe = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        probeObject->AppendComponentEntry(terrainProbe);
    }
    // The native-input sample's GameObject and its log (local ids 93 to 95).
    if (options.nativeInput)
    {
        inputObject = Make<GameObject>();
        inputObject->SetName("NativeInput");
        inputObject->SetSelfActiveInternal(true);
        inputTransform = Make<Transform>();
        inputObject->AppendComponentEntry(inputTransform);
        inputLog = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        inputObject->AppendComponentEntry(inputLog);
    }
    // The Speaker's script calls.
    if (options.audioScript)
    {
        speakerCalls = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        speaker->AppendComponentEntry(speakerCalls);
    }
    // The whole occlusion data's settings (the scene's level manager, slot 24), naming the
    // data object, which is written as stored bytes (its own object only lends its id).
    if (options.occlusion == "whole")
    {
        occlusionData = Make<OcclusionCullingData>();
        occlusionSettings = Make<OcclusionCullingSettings>();
        occlusionSettings->m_OcclusionCullingData = occlusionData->GetInstanceID();
        for (int32_t renderer : staticRenderers)
            occlusionSettings->m_StaticRenderers.push_back(renderer);
        std::memcpy(occlusionSettings->m_SceneGUID.data, kOcclusionSceneGUID, sizeof(kOcclusionSceneGUID));
    }
}
} // namespace sample_game
