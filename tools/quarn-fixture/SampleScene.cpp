// The sample's first scene: the cube, the speaker and the camera, the scene file
// written from every part's objects, and the objects deleted after it.

#include "tools/quarn-fixture/SampleGameParts.h"

namespace sample_game
{
// Builds the sample's scene as live engine objects, writes them into one serialized scene file,
// then deletes them, and returns whether the write succeeded. The Add calls share state through
// the scene's members: the pointer of an optional part stays null unless its options ask for it,
// and the writing and deleting code tests those same pointers. The cube and the speaker come first
// because later parts append components to them, and the drawn cube next because it sets `drawn`
// and makes the camera that later parts use. Script components are live objects only so that their
// GameObjects can list them; their contents are written as hand-made bytes.
bool WriteScene(const std::string& path, const SampleGameOptions& options, AudioClip& speakerClip)
{
    // The clip remains the caller's: the scene refers to it by instance id, and the clean-up at
    // the end does not delete it.
    SampleScene scene(options, speakerClip);
    scene.AddCubeAndSpeaker();
    scene.AddDrawnCube();
    scene.AddLitScene();
    scene.AddGIScene();
    scene.AddSkinnedLines();
    scene.AddSkyAndFlare();
    scene.AddFountain();
    scene.AddBlendShapedEmitter();
    scene.AddCone();
    scene.AddParticleLooks();
    scene.AddParticleMotion();
    scene.AddLegacyParticles();
    scene.AddUIScene();
    scene.AddTerrainGround();
    scene.AddTextScene();
    scene.AddGUIScene();
    scene.AddAudioFilters();
    scene.AddPlayablesAndAvatars();
    // Runs after the other parts because it copies staticRenderers into the occlusion settings; a
    // renderer added to that list later would not be in the copy, although the stored occlusion
    // data counts the list again when the file is written.
    scene.AddProbesAndInput();
    // Has to be the last call on the scene: it deletes the objects but leaves the members pointing
    // at them.
    return scene.WriteFileAndDeleteObjects(path);
}

// Makes the objects that every variant has, then the optional components of the cube and the
// speaker. Each object is kept in a member because it is needed twice more: for its local id when
// the file is written, and for its deletion.
void SampleScene::AddCubeAndSpeaker()
{
    gameObject = Make<GameObject>();
    gameObject->SetName("Sample");
    transform = Make<Transform>();
    // This Transform has no delete of its own at the end; it goes with its GameObject, which is
    // the one object there passed to DestroyObjectImmediate.
    gameObject->AddComponentAtEnd(transform);
    cube = Make<GameObject>();
    cube->SetName("Cube");
    cube->SetSelfActiveInternal(true);
    cubeTransform = Make<Transform>();
    cube->AppendComponentEntry(cubeTransform);
    // This object gives the cube's component list something to refer to. Nothing is set on it,
    // because the writer never serializes it: local id 5 gets its bytes from StoredCubeBehaviour
    // or StoredFieldlessBehaviour, and physicsBehaviour below gets those of local id 6 from
    // StoredPhysicsBehaviour.
    behaviour = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    cube->AppendComponentEntry(behaviour);
    physicsBehaviour = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    cube->AppendComponentEntry(physicsBehaviour);
    // --procedural: the check that changes the procedural material's checker once.
    if (options.procedural && options.scene == "cube")
    {
        proceduralCheck = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        cube->AppendComponentEntry(proceduralCheck);
    }
    // --xr: the checks of what scripts see of the XR device.
    if (!options.xrDevice.empty() && options.scene == "cube")
    {
        xrChecks = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        cube->AppendComponentEntry(xrChecks);
    }
    // --animation: the cube's Animation plays the shared clip "Slide" on awake.
    if (IsAnimatorSample(options))
    {
        // --animation animator: the cube's Animator plays CubeController.
        cubeAnimator = Make<Animator>();
        // No controller is loaded here. The constant serves as an instance id, which sharedIDs
        // turns into kCubeControllerLocalID in external file 2 when the Animator is written.
        cubeAnimator->SetControllerInstanceID(kCubeControllerReference);
        cube->AppendComponentEntry(cubeAnimator);
    }
    // --animation director: the cube's Animator has no controller; its PlayableDirector
    // plays TurnAsset on awake (--still: not), holding at the end, the asset's output
    // bound to the Animator. The asset stands here as an object of its own whose
    // instance id the shared file's local id replaces.
    if (IsDirectorSample(options))
    {
        cubeAnimator = Make<Animator>();
        cube->AppendComponentEntry(cubeAnimator);
        // Made for its instance id alone: it joins no GameObject and is not given to the writer.
        // Both the director's asset reference and the key of its binding hold that id, so the one
        // entry in sharedIDs points both at kTurnAssetLocalID in external file 2.
        turnAssetStandIn = Make<MonoBehaviour>();
        cubeDirector = Make<PlayableDirector>();
        cubeDirector->SetPlayableAsset(turnAssetStandIn);
        cubeDirector->SetGenericBinding(turnAssetStandIn, cubeAnimator);
        cubeDirector->SetWrapMode(0);
        cubeDirector->SetPlayOnAwake(!options.still);
        cube->AppendComponentEntry(cubeDirector);
    }
    else if (!options.animation.empty() && !IsDirectorSample(options))
    {
        slideAnimation = Make<Animation>();
        ClipReferenceByID slide;
        slide.instanceID = kSlideClipReference;
        // The clip is set twice for two uses: the list is what playing by name searches, while the
        // default clip set next is the one that automatic playing starts.
        slideAnimation->GetClips().push_back(slide);
        slideAnimation->SetClipInstanceID(kSlideClipReference);
        slideAnimation->SetPlayAutomatically(true);
        cube->AppendComponentEntry(slideAnimation);
    }
    speaker = Make<GameObject>();
    speaker->SetName("Speaker");
    speaker->SetSelfActiveInternal(true);
    speakerTransform = Make<Transform>();
    speaker->AppendComponentEntry(speakerTransform);
    source = Make<AudioSource>();
    // Written as a reference into external file 2, through clipReference in
    // WriteFileAndDeleteObjects.
    source->m_AudioClip.instanceID = speakerClip.GetInstanceID();
    // The video sample's sound is the clip's alone.
    videoSample = options.video && options.scene == "cube";
    // In the video sample the Speaker keeps its clip but does not start by itself. AddDrawnCube
    // tests the same videoSample flag before it adds the player, so the two choices stay in step.
    source->m_PlayOnAwake = !videoSample;
    // The mixer's group Music, in the shared assets.
    if (options.audioMixer)
        source->m_OutputAudioMixerGroup.instanceID = kMusicGroupReference;
    speaker->AppendComponentEntry(source);
    // The 3D set-up: the Speaker at the given place, heard fully in 3D by a listener
    // at the origin facing +z.
    if (options.audio3D)
    {
        speakerTransform->SetSerializedPose(
            Vector3f(options.speakerPosition[0], options.speakerPosition[1], options.speakerPosition[2]), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
        // A blend of 1 leaves no 2D share, so distance and direction decide what each ear hears;
        // at 0 the position set above would make no difference to the panning.
        source->SetSpatialBlend(1.0f);
        ear = Make<GameObject>();
        ear->SetName("Listener");
        ear->SetSelfActiveInternal(true);
        // No pose is set, so the listener's place at the origin rests on the Transform's defaults.
        earTransform = Make<Transform>();
        ear->AppendComponentEntry(earTransform);
        listener = Make<AudioListener>();
        ear->AppendComponentEntry(listener);
    }
}

// The cube scene: the Cube drawn (the built-in cube mesh, the unlit checker
// material) by a camera looking down at it from behind, clearing to a solid colour.
void SampleScene::AddDrawnCube()
{
    // Scenes with other names get no renderer and no camera, so later parts test this flag before
    // they use `camera` or `eye`. The writer also takes it as proof that the filter, renderer,
    // eye, eye transform and camera all exist.
    drawn = options.scene == "cube" || options.scene == "lit" || options.scene == "ui" || options.scene == "text" || options.scene == "gui" ||
        options.scene == "terrain";
    // --camera-buffer or --copy-texture: the Cube's extra script, at local id 60.
    if (drawn)
    {
        cubeFilter = Make<MeshFilter>();
        // Mesh and material resolve to different files: the mesh id is mapped to external file 3,
        // the built-in resources, and the material id to external file 2.
        cubeFilter->SetSharedMesh(kCubeMeshReference);
        cube->AppendComponentEntry(cubeFilter);
        cubeRenderer = Make<MeshRenderer>();
        // The count comes first because it makes slot 0, which the next call fills.
        cubeRenderer->SetMaterialCount(1);
        cubeRenderer->SetMaterialPPtrAt(kCubeMaterialReference, 0);
        cube->AppendComponentEntry(cubeRenderer);
        if ((options.cameraBuffer || options.copyTexture) && options.scene == "cube")
        {
            // One script serves both options, so asking for both still adds a single component,
            // and its id stays 60.
            cubeCommandBuffer = static_cast<MonoBehaviour*>(
                Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            cube->AppendComponentEntry(cubeCommandBuffer);
        }
        eye = Make<GameObject>();
        eye->SetName("Main Camera");
        eye->SetSelfActiveInternal(true);
        eye->SetTag(5);
        // The quaternion set below holds half the angle: 25 / 2 = 12.5 degrees, with sin 12.5 =
        // 0.2164 as x and cos 12.5 = 0.9763 as w. From y = 1.6 and z = -3.2 the view line has
        // dropped 3.2 * tan 25 = 1.49 when it reaches z = 0, so it passes about 0.11 above the
        // cube's centre. Moving the camera means working out the angle again.
        eyeTransform = Make<Transform>();
        // 25 degrees down about x.
        eyeTransform->SetSerializedPose(Vector3f(0.0f, 1.6f, -3.2f), Quaternionf(0.21643961f, 0.0f, 0.0f, 0.97629601f),
            Vector3f(1.0f, 1.0f, 1.0f));
        eye->AppendComponentEntry(eyeTransform);
        camera = Make<Camera>();
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(ColorRGBA(0.15f, 0.2f, 0.3f, 1.0f));
        // The other drawn scenes ignore the camera rectangle option and keep the camera's default
        // viewport.
        if (options.scene == "cube")
            camera->SetNormalizedViewportRect(Rectf{options.cameraRect[0], options.cameraRect[1], options.cameraRect[2], options.cameraRect[3]});
        // Straight into the back buffer: no HDR or multisampled intermediate target.
        camera->SetAllowHDR(false);
        camera->SetAllowMSAA(false);
        // The lit scene draws per pixel (forward); the project's tiers say vertex-lit.
        if (options.scene == "lit")
            camera->SetRenderingPath(options.path == "deferred" ? kRenderPathDeferred : options.path == "prepass" ? kRenderPathPrePass : kRenderPathForward);
        eye->AppendComponentEntry(camera);
    }
    // --video: the camera's VideoPlayer on its far plane with its sound through the
    // AudioSource beside it, and the probe of its events (local ids 11822 to 11824).
    if (videoSample && camera != nullptr)
    {
        videoSound = Make<AudioSource>();
        videoSound->m_PlayOnAwake = false;
        // This source and the camera must be on `eye` before ResetWithContext runs, since the
        // player takes its target camera and its audio output from the components it finds beside
        // it.
        eye->AppendComponentEntry(videoSound);
        videoPlayer = Make<VideoPlayer>();
        eye->AppendComponentEntry(videoPlayer);
        // From its GameObject: the camera's far plane, track 0 to the AudioSource.
        videoPlayer->ResetWithContext();
        // The clip and the play-on-awake flag are set after the reset, which would otherwise put
        // its own defaults over them.
        videoPlayer->SetVideoClipID(kVideoClipReference);
        // Its probe prepares and plays it.
        videoPlayer->SetPlayOnAwake(false);
        videoProbe = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        eye->AppendComponentEntry(videoProbe);
    }
}

// Works in three steps: map instance ids to local ids, add each object or its bytes under the same
// local id, then delete the objects. An object's number therefore appears both in a map and in an
// Add call, and the two must agree, or references to the object lead to the wrong place. The
// deletions run whether or not the write succeeded.
bool SampleScene::WriteFileAndDeleteObjects(const std::string& path)
{
    // Declared outside the block so that the result outlives it. The block ends the writer and the
    // id mappings before the first object is deleted.
    bool written = false;
    {
        // The four LocalFileIdentifiers in this block are handed to no one: they work by being
        // alive, so they must be made before the first AddObject and last until WriteToFile. The
        // second argument is the index of the external file in which the ids are found;
        // `identifiers`, which has none, covers the scene file itself.
        LocalFileIdentifiers clipReference({{speakerClip.GetInstanceID(), kSpeakerClipLocalID}}, 2);
        // These nine objects exist in every variant. Their numbers are repeated in the hand-made
        // bytes, where a script names its GameObject by local id: 3 for the cube, 7 for the
        // speaker, and likewise 16, 90 and 93 for optional objects. Renumbering one here means
        // changing it there too.
        std::map<int32_t, int64_t> localIDs{{gameObject->GetInstanceID(), 1}, {transform->GetInstanceID(), 2}, {cube->GetInstanceID(), 3},
            {cubeTransform->GetInstanceID(), 4}, {behaviour->GetInstanceID(), 5}, {physicsBehaviour->GetInstanceID(), 6},
            {speaker->GetInstanceID(), 7}, {speakerTransform->GetInstanceID(), 8}, {source->GetInstanceID(), 9}};
        // The three are made together, so testing one is enough; the other groups below rely on
        // the same rule.
        if (ear != nullptr)
            localIDs.insert({{ear->GetInstanceID(), 10}, {earTransform->GetInstanceID(), 11}, {listener->GetInstanceID(), 12}});
        if (echo != nullptr)
            localIDs.insert({echo->GetInstanceID(), 13});
        if (speakerFilter != nullptr)
            localIDs.insert({speakerFilter->GetInstanceID(), 29});
        if (speakerCalls != nullptr)
            localIDs.insert({speakerCalls->GetInstanceID(), 30});
        if (reverbZone != nullptr)
            localIDs.insert({reverbZone->GetInstanceID(), 31});
        if (graphObject != nullptr)
            localIDs.insert({{graphObject->GetInstanceID(), 90}, {graphTransform->GetInstanceID(), 91}, {graphDriver->GetInstanceID(), 92}});
        // Tested apart from graphObject because the graph gets a mesh and a renderer only in a
        // drawn scene.
        if (graphFilter != nullptr)
            localIDs.insert({{graphFilter->GetInstanceID(), 11860}, {graphRenderer->GetInstanceID(), 11861}});
        if (inputObject != nullptr)
            localIDs.insert({{inputObject->GetInstanceID(), 93}, {inputTransform->GetInstanceID(), 94}, {inputLog->GetInstanceID(), 95}});
        // The list alternates a GameObject and its Transform, so rig node n has the first id plus
        // 2n for its GameObject and the next id for its Transform. Counting from 9701, node 3 gets
        // 9707 and 9708.
        for (size_t i = 0; i < robotObjects.size(); ++i)
            localIDs.insert({robotObjects[i]->GetInstanceID(), kRobotFirstLocalID + int64_t(i)});
        if (checksObject != nullptr)
            localIDs.insert({{checksObject->GetInstanceID(), kAvatarChecksLocalID}, {checksTransform->GetInstanceID(), kAvatarChecksLocalID + 1},
                {avatarChecks->GetInstanceID(), kAvatarChecksLocalID + 2}});
        if (probeObject != nullptr)
            localIDs.insert({{probeObject->GetInstanceID(), kTerrainProbeLocalID}, {probeTransform->GetInstanceID(), kTerrainProbeLocalID + 1},
                {terrainProbe->GetInstanceID(), kTerrainProbeLocalID + 2}});
        if (slideAnimation != nullptr)
            localIDs.insert({slideAnimation->GetInstanceID(), kSlideAnimationLocalID});
        // The animator and the director samples share this member, so one local id and one
        // AddObject call serve both.
        if (cubeAnimator != nullptr)
            localIDs.insert({cubeAnimator->GetInstanceID(), kCubeAnimatorLocalID});
        if (cubeDirector != nullptr)
            localIDs.insert({cubeDirector->GetInstanceID(), kCubeDirectorLocalID});
        if (drawn)
            localIDs.insert({{cubeFilter->GetInstanceID(), 14}, {cubeRenderer->GetInstanceID(), 15}, {eye->GetInstanceID(), 16},
                {eyeTransform->GetInstanceID(), 17}, {camera->GetInstanceID(), 18}});
        if (cubeCommandBuffer != nullptr)
            localIDs.insert({cubeCommandBuffer->GetInstanceID(), 60});
        if (videoPlayer != nullptr)
            localIDs.insert({{videoPlayer->GetInstanceID(), 11822}, {videoSound->GetInstanceID(), 11823}, {videoProbe->GetInstanceID(), 11824}});
        if (proceduralCheck != nullptr)
            localIDs.insert({proceduralCheck->GetInstanceID(), kProceduralCheckLocalID});
        if (xrChecks != nullptr)
            localIDs.insert({xrChecks->GetInstanceID(), kXRChecksLocalID});
        // These ids were given out by the parts that made the objects. They include script
        // components such as the elbow's, which are not in litObjects: a GameObject that lists
        // such a script needs its id here, although its content is written as bytes further down.
        localIDs.insert(litLocalIDs.begin(), litLocalIDs.end());
        if (occlusionSettings != nullptr)
            localIDs.insert({{occlusionData->GetInstanceID(), kOcclusionDataLocalID}, {occlusionSettings->GetInstanceID(), kOcclusionSettingsLocalID}});
        // Filled whatever the options are; an entry matters only when a written object holds that
        // id. Constants and the ids of live objects can share the map because both are plain
        // instance ids to the writer.
        std::map<int32_t, int64_t> sharedIDs{{kCubeMaterialReference, kCubeMaterialLocalID}, {kArmMaterialReference, kArmMaterialLocalID},
            {kLineMaterialReference, kLineMaterialLocalID}, {kTrailMaterialReference, kTrailMaterialLocalID},
            {kBillboardAssetReference, kBillboardAssetLocalID}, {kSlideClipReference, kSlideClipLocalID},
            {kCubeControllerReference, kCubeControllerLocalID},
            {kReflectiveMaterialReference, kReflectiveMaterialLocalID}, {kMusicGroupReference, kSampleMusicGroupLocalID},
            {kParticleMaterialReference, kParticleMaterialLocalID}, {kTerrainHillReference, kTerrainHillLocalID},
            {kSkyMaterialReference, kSkyMaterialLocalID}, {kFlareReference, kFlareLocalID},
            {kVideoClipReference, kVideoSampleClipLocalID}, {kGIWallMaterialReference, kGIWallMaterialLocalID}};
        // The arm's mesh, like the wave mesh below, is a live object that belongs to external file
        // 2: it is mapped here so that its renderer can refer to it, and never added to this
        // writer.
        if (armMesh != nullptr)
            sharedIDs.insert({armMesh->GetInstanceID(), kArmMeshLocalID});
        if (waveMesh != nullptr)
            sharedIDs.insert({waveMesh->GetInstanceID(), kWaveMeshLocalID});
        if (turnAssetStandIn != nullptr)
            sharedIDs.insert({turnAssetStandIn->GetInstanceID(), kTurnAssetLocalID});
        LocalFileIdentifiers material(sharedIDs, 2);
        LocalFileIdentifiers mesh(
            {{kCubeMeshReference, kBuiltinCubeLocalID}, {kPlaneMeshReference, kBuiltinPlaneLocalID}, {kSphereMeshReference, kBuiltinSphereLocalID}}, 3);
        // Made after the last insert into localIDs, so that it covers every optional object too.
        LocalFileIdentifiers identifiers(localIDs);
        // Without type trees: the behaviour's stored bytes (its script's fields among
        // them) are read as streamed.
        SerializedFileWriteSettings settings = SampleSettings();
        settings.typeTrees = false;
        SerializedFileWriter writer(settings);
        // The file indexes used in this method count the externals added here: 1 for the scripts,
        // 2 for the shared assets and 3 for the built-in resources. A change in their order would
        // redirect those references without any error at this point.
        AddSceneExternals(writer);
        writer.AddObject(1, *gameObject);
        writer.AddObject(2, *transform);
        writer.AddObject(3, *cube);
        writer.AddObject(4, *cubeTransform);
        // Local ids 5 and 6 are left out because they are the cube's scripts, whose bytes are
        // added further down. Other groups omit their script in the same way, such as 92 for the
        // graph and 95 for the input log.
        writer.AddObject(7, *speaker);
        writer.AddObject(8, *speakerTransform);
        writer.AddObject(9, *source);
        if (ear != nullptr)
        {
            writer.AddObject(10, *ear);
            writer.AddObject(11, *earTransform);
            writer.AddObject(12, *listener);
        }
        if (echo != nullptr)
            writer.AddObject(13, *echo);
        if (reverbZone != nullptr)
            writer.AddObject(31, *reverbZone);
        if (graphObject != nullptr)
        {
            writer.AddObject(90, *graphObject);
            writer.AddObject(91, *graphTransform);
        }
        if (graphFilter != nullptr)
        {
            writer.AddObject(11860, *graphFilter);
            writer.AddObject(11861, *graphRenderer);
        }
        if (inputObject != nullptr)
        {
            writer.AddObject(93, *inputObject);
            writer.AddObject(94, *inputTransform);
        }
        for (size_t i = 0; i < robotObjects.size(); ++i)
            writer.AddObject(kRobotFirstLocalID + int64_t(i), *robotObjects[i]);
        if (checksObject != nullptr)
        {
            writer.AddObject(kAvatarChecksLocalID, *checksObject);
            writer.AddObject(kAvatarChecksLocalID + 1, *checksTransform);
            // The script's fields: the cube, Robot and the stored RobotAvatar.
            const int32_t checksType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kAvatarChecksScriptLocalID)));
            // These bytes begin with what a script without fields stores, naming its GameObject
            // and its script; the three references are then appended as the script's own fields.
            std::vector<uint8_t> checksData = StoredFieldlessBehaviour(kAvatarChecksLocalID, kAvatarChecksScriptLocalID);
            // A script's fields are read in order with no names beside them, so this order must be
            // that of the script's declarations. File 0 is the scene itself: local id 3 is the
            // cube and kRobotFirstLocalID the humanoid's root. The avatar lies in external file 2.
            const struct
            {
                int32_t file;
                int64_t localID;
            } fields[] = {{0, 3}, {0, kRobotFirstLocalID}, {2, kRobotAvatarLocalID}};
            for (const auto& field : fields)
            {
                // File and id are appended separately, 4 + 8 = 12 bytes a reference and 36 in all.
                // Copying the whole struct would also store the padding that aligns its 64-bit id,
                // and shift what follows.
                Append(checksData, &field.file, 4);
                Append(checksData, &field.localID, 8);
            }
            writer.AddObjectData(kAvatarChecksLocalID + 2, checksType, checksData.data(), checksData.size());
        }
        if (probeObject != nullptr)
        {
            writer.AddObject(kTerrainProbeLocalID, *probeObject);
            writer.AddObject(kTerrainProbeLocalID + 1, *probeTransform);
            // The pattern for every script written here: AddScriptType records the script, found
            // in external file 1, and its index tells this MonoBehaviour type from those of other
            // scripts. AddType must come before AddObjectData, which needs the type index it
            // returns.
            const int32_t probeType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kTerrainProbeScriptLocalID)));
            const std::vector<uint8_t> probeData = StoredFieldlessBehaviour(kTerrainProbeLocalID, kTerrainProbeScriptLocalID);
            writer.AddObjectData(kTerrainProbeLocalID + 2, probeType, probeData.data(), probeData.size());
        }
        if (slideAnimation != nullptr)
            writer.AddObject(kSlideAnimationLocalID, *slideAnimation);
        if (cubeAnimator != nullptr)
            writer.AddObject(kCubeAnimatorLocalID, *cubeAnimator);
        if (cubeDirector != nullptr)
            writer.AddObject(kCubeDirectorLocalID, *cubeDirector);
        if (drawn)
        {
            writer.AddObject(14, *cubeFilter);
            writer.AddObject(15, *cubeRenderer);
            writer.AddObject(16, *eye);
            writer.AddObject(17, *eyeTransform);
            writer.AddObject(18, *camera);
        }
        if (videoPlayer != nullptr)
        {
            writer.AddObject(11822, *videoPlayer);
            writer.AddObject(11823, *videoSound);
            const int32_t probeType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kVideoProbeScriptLocalID)));
            // 16 is the camera's GameObject, where the probe was appended. The bytes must name the
            // same owner that lists the component.
            const std::vector<uint8_t> probeData = StoredFieldlessBehaviour(16, kVideoProbeScriptLocalID);
            writer.AddObjectData(11824, probeType, probeData.data(), probeData.size());
        }
        if (proceduralCheck != nullptr)
        {
            const int32_t checkType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kProceduralCheckScriptLocalID)));
            const std::vector<uint8_t> checkData = StoredFieldlessBehaviour(3, kProceduralCheckScriptLocalID);
            writer.AddObjectData(kProceduralCheckLocalID, checkType, checkData.data(), checkData.size());
        }
        if (xrChecks != nullptr)
        {
            const int32_t checkType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kXRChecksScriptLocalID)));
            const std::vector<uint8_t> checkData = StoredFieldlessBehaviour(3, kXRChecksScriptLocalID);
            writer.AddObjectData(kXRChecksLocalID, checkType, checkData.data(), checkData.size());
        }
        // `at` throws if an object has no local id, so a part that pushes to litObjects must also
        // insert into litLocalIDs. Scripts stay out of this list because the loop would serialize
        // the live object instead of their prepared bytes.
        for (Object* object : litObjects)
            writer.AddObject(litLocalIDs.at(object->GetInstanceID()), *object);
        if (giConverged != nullptr)
        {
            const int32_t waitType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kGIConvergedScriptLocalID)));
            // The waiting script's GameObject has local id 11631; its bytes have to repeat that
            // number.
            const std::vector<uint8_t> waitData = StoredFieldlessBehaviour(11631, kGIConvergedScriptLocalID);
            writer.AddObjectData(kGISceneWaitLocalID, waitType, waitData.data(), waitData.size());
        }
        const int32_t type = writer.AddType(
            MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kCubeScriptLocalID)));
        // With an animation option the cube's script is stored without fields, so `still` and
        // `screenshot` reach it only when no animation is chosen.
        const std::vector<uint8_t> data = options.animation.empty() ? StoredCubeBehaviour(options.still, options.screenshot)
                                                                    : StoredFieldlessBehaviour(3, kCubeScriptLocalID);
        writer.AddObjectData(5, type, data.data(), data.size());
        const int32_t physicsType = writer.AddType(
            MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kPhysicsScriptLocalID)));
        const std::vector<uint8_t> physicsData = StoredPhysicsBehaviour();
        writer.AddObjectData(6, physicsType, physicsData.data(), physicsData.size());
        // The truncated case has no live objects at all, only bytes under the data's local id. The
        // whole case below uses the same local id, but `occlusion` holds a single value, so just
        // one of the two is written.
        if (options.occlusion == "truncated")
        {
            const std::vector<uint8_t> occlusion = StoredTruncatedOcclusionData();
            writer.AddObjectData(kOcclusionDataLocalID, writer.AddType(OcclusionCullingData::kClassID, nullptr), occlusion.data(), occlusion.size());
        }
        if (occlusionSettings != nullptr)
        {
            // The count passed here must equal the number of renderers in occlusionSettings, which
            // was filled from the same staticRenderers list.
            const std::vector<uint8_t> occlusion = StoredWholeOcclusionData(int32_t(staticRenderers.size()));
            writer.AddObjectData(kOcclusionDataLocalID, writer.AddType(OcclusionCullingData::kClassID, nullptr), occlusion.data(), occlusion.size());
            writer.AddObject(kOcclusionSettingsLocalID, *occlusionSettings);
        }
        // One script serves the whole list: the ui scene's entries are panel steps, and those of
        // any other scene are skinned steps. A scene that mixed both kinds would need the script
        // kept with each entry.
        const int64_t stepsScript = options.scene == "ui" ? kPanelStepsScriptLocalID : kSkinnedStepsScriptLocalID;
        // The local id and the bytes were fixed when the component was made, so they are written
        // as they stand.
        for (const StepsBehaviour& steps : stepsBehaviours)
        {
            const int32_t stepsType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, stepsScript)));
            writer.AddObjectData(steps.localID, stepsType, steps.data.data(), steps.data.size());
        }
        // These scripts are held by value, so a local id of 0 marks one that was not made. The
        // pairs point at the members to avoid copying their bytes, and inside the loop `behaviour`
        // means the pair's entry, not the cube's script of that name.
        for (const auto& [behaviour, script] : {std::pair{&particleCallsBehaviour, kParticleCallsScriptLocalID},
                 std::pair{&puffStoppedBehaviour, kPuffStoppedScriptLocalID}, std::pair{&particleLooksBehaviour, kParticleLooksScriptLocalID},
                 std::pair{&particleMotionBehaviour, kParticleMotionScriptLocalID}})
            if (behaviour->localID != 0)
            {
                const int32_t behaviourType =
                    writer.AddType(MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, script)));
                writer.AddObjectData(behaviour->localID, behaviourType, behaviour->data.data(), behaviour->data.size());
            }
        if (particleStepsBehaviour.localID != 0)
        {
            const int32_t particleType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kParticleStepsScriptLocalID)));
            writer.AddObjectData(particleStepsBehaviour.localID, particleType, particleStepsBehaviour.data.data(), particleStepsBehaviour.data.size());
        }
        if (menuGUIBehaviour.localID != 0)
        {
            const int32_t menuType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kMenuGUIScriptLocalID)));
            writer.AddObjectData(menuGUIBehaviour.localID, menuType, menuGUIBehaviour.data.data(), menuGUIBehaviour.data.size());
        }
        if (textStepsBehaviour.localID != 0)
        {
            const int32_t textType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kTextStepsScriptLocalID)));
            writer.AddObjectData(textStepsBehaviour.localID, textType, textStepsBehaviour.data.data(), textStepsBehaviour.data.size());
        }
        if (cubeCommandBuffer != nullptr)
        {
            const int32_t bufferType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kCubeCommandBufferScriptLocalID)));
            const std::vector<uint8_t> bufferData = StoredFieldlessBehaviour(3, kCubeCommandBufferScriptLocalID);
            writer.AddObjectData(60, bufferType, bufferData.data(), bufferData.size());
        }
        if (speakerFilter != nullptr)
        {
            const int32_t filterType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kSpeakerFilterScriptLocalID)));
            // 7 is the Speaker, which also owns the script calls written next.
            const std::vector<uint8_t> filterData = StoredFieldlessBehaviour(7, kSpeakerFilterScriptLocalID);
            writer.AddObjectData(29, filterType, filterData.data(), filterData.size());
        }
        if (speakerCalls != nullptr)
        {
            const int32_t callsType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kSpeakerCallsScriptLocalID)));
            const std::vector<uint8_t> callsData = StoredFieldlessBehaviour(7, kSpeakerCallsScriptLocalID);
            writer.AddObjectData(30, callsType, callsData.data(), callsData.size());
        }
        if (graphDriver != nullptr)
        {
            const int32_t driverType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kGraphDriverScriptLocalID)));
            const std::vector<uint8_t> driverData = StoredFieldlessBehaviour(90, kGraphDriverScriptLocalID);
            writer.AddObjectData(92, driverType, driverData.data(), driverData.size());
        }
        if (inputLog != nullptr)
        {
            const int32_t logType = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kNativeInputLogScriptLocalID)));
            const std::vector<uint8_t> logData = StoredFieldlessBehaviour(93, kNativeInputLogScriptLocalID);
            writer.AddObjectData(95, logType, logData.data(), logData.size());
        }
        // A failed write is only remembered here, so the objects below are still deleted before
        // the caller learns of it.
        written = writer.WriteToFile(path.c_str());
    }
    DestroyObjectImmediate(gameObject);
    // Never woken: deleted one by one, components first.
    for (Object* object : {static_cast<Object*>(xrChecks), static_cast<Object*>(proceduralCheck), static_cast<Object*>(videoProbe), static_cast<Object*>(videoPlayer), static_cast<Object*>(videoSound),
             static_cast<Object*>(cubeCommandBuffer), static_cast<Object*>(cubeRenderer), static_cast<Object*>(cubeFilter), static_cast<Object*>(camera),
             static_cast<Object*>(eyeTransform), static_cast<Object*>(eye)})
        if (object != nullptr)
            DeleteObject(object);
    // Components before their GameObjects; the cone's transforms unlinked first.
    for (Transform* transform : coneTransforms)
    {
        // Both directions of the link are cleared on the whole list before any of its transforms
        // is deleted, so deleting one does not follow a pointer to a parent or child that has
        // already gone.
        transform->SetParentInternal(nullptr);
        transform->GetChildrenInternal().clear();
    }
    // Scripts such as the elbow's are in this list while their GameObjects are in litObjects, so
    // this loop has to run before that list is deleted.
    for (Object* object : stepsObjects)
        DeleteObject(object);
    if (giConverged != nullptr)
        DeleteObject(giConverged);
    // The list holds a GameObject ahead of its components, so deleting it from front to back would
    // break the components-first order that this call keeps.
    DeleteComponentsThenGameObjects(litObjects);
    // Deleted after litObjects, which holds the skinned renderer that uses this mesh.
    if (armMesh != nullptr)
        DeleteObject(armMesh);
    if (waveMesh != nullptr)
        DeleteObject(waveMesh);
    if (speakerFilter != nullptr)
        DeleteObject(speakerFilter);
    if (speakerCalls != nullptr)
        DeleteObject(speakerCalls);
    // Never woken: the humanoid unlinked, then deleted components first.
    for (Transform* boneTransform : robotTransforms)
    {
        // Unlinked in a pass of its own for the same reason as the cone: each bone is linked to
        // its parent and is in that parent's child list.
        boneTransform->SetParentInternal(nullptr);
        boneTransform->GetChildrenInternal().clear();
    }
    DeleteComponentsThenGameObjects(robotObjects);
    for (Object* object : {static_cast<Object*>(terrainProbe), static_cast<Object*>(probeTransform), static_cast<Object*>(probeObject)})
        if (object != nullptr)
            DeleteObject(object);
    for (Object* object : {static_cast<Object*>(avatarChecks), static_cast<Object*>(checksTransform), static_cast<Object*>(checksObject)})
        if (object != nullptr)
            DeleteObject(object);
    for (Object* object : {static_cast<Object*>(graphDriver), static_cast<Object*>(graphRenderer), static_cast<Object*>(graphFilter),
             static_cast<Object*>(graphTransform), static_cast<Object*>(graphObject),
             static_cast<Object*>(inputLog), static_cast<Object*>(inputTransform), static_cast<Object*>(inputObject)})
        if (object != nullptr)
            DeleteObject(object);
    // Needs no null test, like the cube, the speaker and their basic components below:
    // AddCubeAndSpeaker makes them in every variant.
    DeleteObject(physicsBehaviour);
    if (slideAnimation != nullptr)
        DeleteObject(slideAnimation);
    if (cubeAnimator != nullptr)
        DeleteObject(cubeAnimator);
    if (cubeDirector != nullptr)
        DeleteObject(cubeDirector);
    // Belongs to no GameObject, so it needs a delete of its own; it follows the director that
    // refers to it.
    if (turnAssetStandIn != nullptr)
        DeleteObject(turnAssetStandIn);
    DeleteObject(behaviour);
    DeleteObject(cubeTransform);
    // The cube goes after its transform, its scripts and the optional components deleted further
    // up.
    DeleteObject(cube);
    DeleteObject(source);
    DeleteObject(speakerTransform);
    DeleteObject(speaker);
    for (Object* object : {static_cast<Object*>(reverbZone), static_cast<Object*>(echo), static_cast<Object*>(listener), static_cast<Object*>(earTransform), static_cast<Object*>(ear)})
        if (object != nullptr)
            DeleteObject(object);
    for (Object* object : {static_cast<Object*>(occlusionSettings), static_cast<Object*>(occlusionData)})
        if (object != nullptr)
            DeleteObject(object);
    return written;
}
} // namespace sample_game
