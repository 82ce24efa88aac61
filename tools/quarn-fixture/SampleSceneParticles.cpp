// The sample scene's particle systems: the fountain, the blend-shaped emitter, the cone,
// the looks, the motion and the legacy particles.

#include "tools/quarn-fixture/SampleGameParts.h"

namespace sample_game
{
// The fountain (SampleGame.h): an inactive particle system right of and before the cube,
// emitting upwards in a narrow cone, and the camera's ParticleSteps script that switches it on
// (local ids from 300).
void SampleScene::AddFountain()
{
    if (drawn && options.particleSystem == "fountain" && options.scene == "cube")
    {
        int64_t localID = 300;
        GameObject* fountain = Make<GameObject>();
        fountain->SetName("Fountain");
        fountain->SetSelfActiveInternal(false);
        Transform* fountainTransform = Make<Transform>();
        // Its z axis up: -90 degrees about x.
        fountainTransform->SetSerializedPose(Vector3f(1.3f, -0.9f, -0.5f), Quaternionf(-0.70710677f, 0.0f, 0.0f, 0.70710677f), Vector3f(1.0f, 1.0f, 1.0f));
        fountain->AppendComponentEntry(fountainTransform);
        auto* system = Make<ParticleSystem>();
        ParticleSystemSettings& settings = system->GetSettings();
        settings.moveWithTransform = 1;
        settings.autoRandomSeed = 0;
        settings.randomSeed = 4242;
        ParticleSystemModules& modules = system->GetModules();
        modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 1.3f);
        modules.initial.startSpeed.Reset(kMinMaxCurveTwoConstants, 4.0f);
        modules.initial.startSpeed.SetMinScalar(3.0f);
        modules.initial.startSize.Reset(kMinMaxCurveTwoConstants, 0.1f);
        modules.initial.startSize.SetMinScalar(0.05f);
        modules.initial.startColor.SetMode(kMinMaxGradientTwoColors);
        modules.initial.startColor.SetMinColor(ColorRGBA(1.0f, 0.45f, 0.1f, 1.0f));
        modules.initial.startColor.SetMaxColor(ColorRGBA(1.0f, 0.9f, 0.2f, 1.0f));
        modules.initial.gravityModifier.Reset(kMinMaxCurveConstant, 0.6f);
        modules.emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 120.0f);
        modules.emission.SetBurstCount(1);
        modules.emission.GetBurst(0).countCurve.Reset(kMinMaxCurveConstant, 25.0f);
        // A narrow cone: the particles leave the emitter fanning out about its z axis,
        // rise about a unit and fall back on either side, dying a little below the
        // emitter (a lifetime of 1.3 s).
        modules.shape.SetEnabled(true);
        modules.shape.type = ShapeModule::kConeBase;
        modules.shape.angle = 15.0f;
        modules.shape.radius.value = 0.02f;
        fountain->AppendComponentEntry(system);
        auto* particleRenderer = Make<ParticleSystemRenderer>();
        particleRenderer->SetMaterialCount(2);
        particleRenderer->SetMaterialPPtrAt(kParticleMaterialReference, 0);
        fountain->AppendComponentEntry(particleRenderer);
        for (Object* object : {static_cast<Object*>(fountain), static_cast<Object*>(fountainTransform), static_cast<Object*>(system),
                 static_cast<Object*>(particleRenderer)})
        {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID++});
        }
        auto* steps = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        eye->AppendComponentEntry(steps);
        // Its fields: the Fountain, in this file, and the time stopped 75 Updates (1.5 s)
        // after it, once the first particles have risen and fallen back past the
        // emitter, so that the whole arc of the fountain stands still.
        std::vector<uint8_t> data = StoredFieldlessBehaviour(16, kParticleStepsScriptLocalID);
        const int32_t sameFile = 0;
        const int64_t fountainLocalID = 300;
        const int32_t stopUpdates = 75;
        Append(data, &sameFile, 4);
        Append(data, &fountainLocalID, 8);
        Append(data, &stopUpdates, 4);
        particleStepsBehaviour = {localID, data};
        stepsObjects.push_back(steps);
        litLocalIDs.insert({steps->GetInstanceID(), localID++});
    }
}

// The blend-shaped emitter (--particle-system skinned, SampleGame.h): "Wave" right of
// and below the cube, a skinned renderer of the wave mesh with its arch at full
// weight, and "Sparkle", whose shape samples that renderer (local ids from 11910).
void SampleScene::AddBlendShapedEmitter()
{
    if (drawn && options.particleSystem == "skinned" && options.scene == "cube")
    {
        int64_t localID = 11910;
        const auto add = [&](Object* object) {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID++});
        };
        const Vector3f position(0.4f, -1.3f, -0.6f);
        GameObject* waveObject = Make<GameObject>();
        waveObject->SetName("Wave");
        waveObject->SetSelfActiveInternal(true);
        Transform* waveTransform = Make<Transform>();
        waveTransform->SetSerializedPose(position, Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
        waveObject->AppendComponentEntry(waveTransform);
        waveMesh = MakeWaveMesh();
        auto* skinned = Make<SkinnedMeshRenderer>();
        skinned->SetMesh(waveMesh);
        skinned->SetBlendShapeWeight(0, 100.0f);
        skinned->SetLocalAABB(AABB(Vector3f(0.8f, 0.45f, 0.1f), Vector3f(0.8f, 0.45f, 0.1f)));
        waveObject->AppendComponentEntry(skinned);
        for (Object* object : {static_cast<Object*>(waveObject), static_cast<Object*>(waveTransform), static_cast<Object*>(skinned)})
            add(object);

        GameObject* sparkle = Make<GameObject>();
        sparkle->SetName("Sparkle");
        sparkle->SetSelfActiveInternal(true);
        Transform* sparkleTransform = Make<Transform>();
        sparkleTransform->SetSerializedPose(position, Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
        sparkle->AppendComponentEntry(sparkleTransform);
        auto* system = Make<ParticleSystem>();
        ParticleSystemSettings& settings = system->GetSettings();
        settings.autoRandomSeed = 0;
        settings.randomSeed = 11911;
        ParticleSystemModules& modules = system->GetModules();
        // One burst that stays where it started: the picture holds once it has come.
        modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 100000.0f);
        modules.initial.startSpeed.Reset(kMinMaxCurveConstant, 0.0f);
        modules.initial.startSize.Reset(kMinMaxCurveConstant, 0.09f);
        modules.initial.startColor.SetMaxColor(ColorRGBA(0.4f, 1.0f, 0.5f, 1.0f));
        modules.emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 0.0f);
        modules.emission.SetBurstCount(1);
        modules.emission.GetBurst(0).countCurve.Reset(kMinMaxCurveConstant, 120.0f);
        modules.shape.SetEnabled(true);
        modules.shape.type = ShapeModule::kSkinnedRendererMesh;
        modules.shape.placementMode = ShapeModule::kMeshTriangle;
        modules.shape.m_SkinnedMeshRenderer = skinned->GetInstanceID();
        sparkle->AppendComponentEntry(system);
        auto* particleRenderer = Make<ParticleSystemRenderer>();
        particleRenderer->SetMaterialCount(2);
        particleRenderer->SetMaterialPPtrAt(kParticleMaterialReference, 0);
        sparkle->AppendComponentEntry(particleRenderer);
        for (Object* object : {static_cast<Object*>(sparkle), static_cast<Object*>(sparkleTransform), static_cast<Object*>(system),
                 static_cast<Object*>(particleRenderer)})
            add(object);
    }
}

// The cone (--particle-system cone, SampleGame.h): "Cone" left of and before the
// cube, its death sub-emitter "Sparks" a child of it, the one-shot "Puff" with its
// PuffStopped script, the inactive "Scratch" whose limits the calls check, and the
// camera's ParticleCalls script (local ids from 112600). Every seed is fixed.
void SampleScene::AddCone()
{
    if (drawn && options.particleSystem == "cone" && options.scene == "cube")
    {
        int64_t localID = 112600;
        const auto add = [&](Object* object) {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID});
            return localID++;
        };
        struct Made
        {
            int64_t gameObjectID;
            GameObject* gameObject;
            Transform* transform;
            ParticleSystem* system;
            int64_t systemID;
        };
        // A GameObject with its Transform and a particle system of a fixed seed, drawn
        // through the fountain's material when drawn is set.
        const auto makeSystem = [&](const char* name, bool active, const Vector3f& position, const Quaternionf& rotation, uint32_t seed, bool drawn) {
            Made made{};
            made.gameObject = Make<GameObject>();
            made.gameObject->SetName(name);
            made.gameObject->SetSelfActiveInternal(active);
            made.gameObjectID = add(made.gameObject);
            made.transform = Make<Transform>();
            made.transform->SetSerializedPose(position, rotation, Vector3f(1.0f, 1.0f, 1.0f));
            made.gameObject->AppendComponentEntry(made.transform);
            add(made.transform);
            coneTransforms.push_back(made.transform);
            made.system = Make<ParticleSystem>();
            ParticleSystemSettings& settings = made.system->GetSettings();
            settings.moveWithTransform = 1;
            settings.autoRandomSeed = 0;
            settings.randomSeed = seed;
            made.gameObject->AppendComponentEntry(made.system);
            made.systemID = add(made.system);
            if (drawn)
            {
                auto* particleRenderer = Make<ParticleSystemRenderer>();
                particleRenderer->SetMaterialCount(2);
                particleRenderer->SetMaterialPPtrAt(kParticleMaterialReference, 0);
                made.gameObject->AppendComponentEntry(particleRenderer);
                add(particleRenderer);
            }
            return made;
        };
        // The cone's z axis up: -90 degrees about x.
        const Quaternionf up(-0.70710677f, 0.0f, 0.0f, 0.70710677f);
        const Made cone = makeSystem("Cone", true, Vector3f(-1.1f, -0.9f, -0.5f), up, 11260, true);
        {
            ParticleSystemModules& modules = cone.system->GetModules();
            modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 0.8f);
            modules.initial.startSpeed.Reset(kMinMaxCurveConstant, 2.0f);
            modules.initial.startSize.Reset(kMinMaxCurveConstant, 0.1f);
            modules.initial.startColor.SetMaxColor(ColorRGBA(0.3f, 0.8f, 1.0f, 1.0f));
            modules.emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 40.0f);
            modules.shape.SetEnabled(true);
            modules.shape.type = ShapeModule::kConeBase;
            modules.shape.angle = 20.0f;
            modules.shape.radius.value = 0.3f;
        }
        const Made sparks = makeSystem("Sparks", true, Vector3f(-1.1f, -0.9f, -0.5f), Quaternionf::identity, 11261, true);
        {
            ParticleSystemModules& modules = sparks.system->GetModules();
            modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 0.4f);
            modules.initial.startSpeed.Reset(kMinMaxCurveConstant, 1.5f);
            modules.initial.startSize.Reset(kMinMaxCurveConstant, 0.05f);
            modules.initial.startColor.SetMaxColor(ColorRGBA(1.0f, 0.35f, 0.2f, 1.0f));
            modules.emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 0.0f);
            modules.emission.SetBurstCount(1);
            modules.emission.GetBurst(0).countCurve.Reset(kMinMaxCurveConstant, 6.0f);
            modules.shape.SetEnabled(true);
            modules.shape.type = ShapeModule::kSphereVolume;
            modules.shape.radius.value = 0.05f;
        }
        // Sparks below the Cone; its pose is the Cone's, so its local pose is the identity.
        sparks.transform->SetSerializedPose(Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
        sparks.transform->SetParentInternal(cone.transform);
        cone.transform->GetChildrenInternal().push_back(sparks.transform);
        cone.system->GetModules().sub.SetEnabled(true);
        cone.system->GetModules().sub.subEmitters.push_back(SubEmitterData{sparks.system->GetInstanceID(), SubModule::kDeath, 0});

        const Made puff = makeSystem("Puff", true, Vector3f(0.0f, 1.4f, -0.5f), Quaternionf::identity, 11262, true);
        {
            ParticleSystemSettings& settings = puff.system->GetSettings();
            settings.looping = 0;
            settings.lengthInSec = 0.5f;
            settings.playOnAwake = 0;
            settings.stopAction = 3;
            ParticleSystemModules& modules = puff.system->GetModules();
            modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 0.5f);
            modules.initial.startSize.Reset(kMinMaxCurveConstant, 0.2f);
            modules.emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 0.0f);
            modules.shape.SetEnabled(false);
        }
        auto* puffStopped = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        puff.gameObject->AppendComponentEntry(puffStopped);
        puffStoppedBehaviour = {localID, StoredFieldlessBehaviour(puff.gameObjectID, kPuffStoppedScriptLocalID)};
        stepsObjects.push_back(puffStopped);
        litLocalIDs.insert({puffStopped->GetInstanceID(), localID++});

        const Made scratch = makeSystem("Scratch", false, Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity, 11263, false);

        auto* calls = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        eye->AppendComponentEntry(calls);
        // Its fields: the Cone, the Sparks, the Puff and the Scratch, in this file.
        std::vector<uint8_t> data = StoredFieldlessBehaviour(16, kParticleCallsScriptLocalID);
        for (int64_t field : {cone.systemID, sparks.systemID, puff.systemID, scratch.systemID})
        {
            const int32_t sameFile = 0;
            Append(data, &sameFile, 4);
            Append(data, &field, 8);
        }
        particleCallsBehaviour = {localID, data};
        stepsObjects.push_back(calls);
        litLocalIDs.insert({calls->GetInstanceID(), localID++});
    }
}

// The looks (--particle-system looks and looks-unlit, SampleGame.h): "Shards" left of
// the cube, mesh particles of the built-in cube through the particle material, and
// "Sparks" right of and before it, billboards over the sheet with their trails and,
// with looks, particle lights copied from the inactive "Spark Light"; the camera's
// ParticleLooks script (local ids from 113300). Every seed is fixed.
void SampleScene::AddParticleLooks()
{
    if (drawn && options.particleSystem.starts_with("looks") && options.scene == "lit")
    {
        int64_t localID = 113300;
        const auto add = [&](Object* object) {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID});
            return localID++;
        };
        // The systems' z axis up: -90 degrees about x.
        const Quaternionf up(-0.70710677f, 0.0f, 0.0f, 0.70710677f);
        const auto makeSystem = [&](const char* name, const Vector3f& position, uint32_t seed, ParticleSystemRenderer*& drawer) {
            GameObject* gameObject = Make<GameObject>();
            gameObject->SetName(name);
            gameObject->SetSelfActiveInternal(true);
            add(gameObject);
            Transform* transform = Make<Transform>();
            transform->SetSerializedPose(position, up, Vector3f(1.0f, 1.0f, 1.0f));
            gameObject->AppendComponentEntry(transform);
            add(transform);
            auto* system = Make<ParticleSystem>();
            ParticleSystemSettings& settings = system->GetSettings();
            settings.moveWithTransform = 1;
            settings.autoRandomSeed = 0;
            settings.randomSeed = seed;
            gameObject->AppendComponentEntry(system);
            const int64_t systemID = add(system);
            drawer = Make<ParticleSystemRenderer>();
            drawer->SetMaterialCount(2);
            drawer->SetMaterialPPtrAt(kParticleMaterialReference, 0);
            // Neither casting nor receiving the sun's shadows.
            drawer->SetShadowCastingMode(0);
            drawer->SetReceiveShadows(false);
            gameObject->AppendComponentEntry(drawer);
            add(drawer);
            return std::pair{system, systemID};
        };
        ParticleSystemRenderer* shardsRenderer = nullptr;
        const auto [shards, shardsID] = makeSystem("Shards", Vector3f(-1.25f, -0.3f, -0.7f), 11330, shardsRenderer);
        {
            ParticleSystemModules& modules = shards->GetModules();
            modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 1.5f);
            modules.initial.startSpeed.Reset(kMinMaxCurveConstant, 0.9f);
            modules.initial.startSize.Reset(kMinMaxCurveConstant, 0.22f);
            modules.emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 10.0f);
            modules.shape.SetEnabled(true);
            modules.shape.type = ShapeModule::kConeBase;
            modules.shape.angle = 30.0f;
            modules.shape.radius.value = 0.2f;
            // White to red over the lifetime.
            modules.color.SetEnabled(true);
            modules.color.gradient.SetMode(kMinMaxGradientSingleGradient);
            const GradientColorKey whiteToRed[2] = {{ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f), 0.0f}, {ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f), 1.0f}};
            modules.color.gradient.GetMaxGradient()->SetColorKeys(whiteToRed, 2);
            // Size 1 to 0.3 over the lifetime.
            modules.size.SetEnabled(true);
            modules.size.curve.Reset(kMinMaxCurveCurve, 1.0f);
            const Keyframe shrink[2] = {Keyframe(0.0f, 1.0f, -0.7f, -0.7f), Keyframe(1.0f, 0.3f, -0.7f, -0.7f)};
            modules.size.curve.EditMaxCurve().Assign(shrink, shrink + 2);
            modules.size.curve.SetOptimized(modules.size.curve.RebuildOptimizedCurves());
        }
        shardsRenderer->m_RenderMode = kParticleRenderMesh;
        shardsRenderer->m_SortMode = 1;
        shardsRenderer->SetMeshID(0, kCubeMeshReference);

        ParticleSystemRenderer* sparksRenderer = nullptr;
        const auto [sparks, sparksID] = makeSystem("Sparks", Vector3f(0.95f, -0.45f, -1.05f), 11331, sparksRenderer);
        {
            ParticleSystemModules& modules = sparks->GetModules();
            modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 0.9f);
            modules.initial.startSpeed.Reset(kMinMaxCurveConstant, 1.6f);
            modules.initial.startSize.Reset(kMinMaxCurveConstant, 0.16f);
            modules.initial.startColor.SetMaxColor(ColorRGBA(1.0f, 0.85f, 0.4f, 1.0f));
            modules.emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 16.0f);
            modules.shape.SetEnabled(true);
            modules.shape.type = ShapeModule::kConeBase;
            modules.shape.angle = 25.0f;
            modules.shape.radius.value = 0.1f;
            // Four frames over each lifetime.
            modules.uv.SetEnabled(true);
            modules.uv.tilesX = 2;
            modules.uv.tilesY = 2;
            modules.trail.SetEnabled(true);
            modules.trail.lifetime.Reset(kMinMaxCurveConstant, 0.4f);
            modules.trail.minVertexDistance = 0.05f;
        }
        // The trails through the same material, in slot 1.
        sparksRenderer->SetMaterialPPtrAt(kParticleMaterialReference, 1);
        if (options.particleSystem == "looks")
        {
            GameObject* sparkLight = Make<GameObject>();
            sparkLight->SetName("Spark Light");
            sparkLight->SetSelfActiveInternal(false);
            add(sparkLight);
            Transform* sparkLightTransform = Make<Transform>();
            sparkLightTransform->SetSerializedPose(Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
            sparkLight->AppendComponentEntry(sparkLightTransform);
            add(sparkLightTransform);
            Light* light = Make<Light>();
            light->Reset();
            light->SetType(kLightPoint);
            light->SetColor(ColorRGBA(1.0f, 0.05f, 0.05f, 1.0f));
            light->SetIntensity(4.0f);
            light->SetRange(4.0f);
            light->SetRenderMode(kLightRenderImportant);
            sparkLight->AppendComponentEntry(light);
            add(light);
            LightsModule& lights = sparks->GetModules().lights;
            lights.SetEnabled(true);
            lights.light = light->GetInstanceID();
            lights.ratio = 0.5f;
            lights.maxLights = 4;
        }

        auto* checks = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        eye->AppendComponentEntry(checks);
        // Its fields: the Shards and the Sparks, in this file.
        std::vector<uint8_t> data = StoredFieldlessBehaviour(16, kParticleLooksScriptLocalID);
        for (int64_t field : {shardsID, sparksID})
        {
            const int32_t sameFile = 0;
            Append(data, &sameFile, 4);
            Append(data, &field, 8);
        }
        particleLooksBehaviour = {localID, data};
        stepsObjects.push_back(checks);
        litLocalIDs.insert({checks->GetInstanceID(), localID++});
    }
}

// The motion (--particle-system motion, SampleGame.h): "Jets" left of and before the cube,
// pushed down by a force, held to 4 units a second, spun and stirred by 3D noise,
// bouncing off the world's colliders (the sample's ground) with collision messages
// on, its trigger killing what enters the "Gate" its ParticleMotion script builds
// (local ids from 114400). The seed is fixed.
void SampleScene::AddParticleMotion()
{
    if (drawn && options.particleSystem == "motion" && options.scene == "cube")
    {
        int64_t localID = 114400;
        const auto add = [&](Object* object) {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID});
            return localID++;
        };
        GameObject* jets = Make<GameObject>();
        jets->SetName("Jets");
        jets->SetSelfActiveInternal(true);
        const int64_t jetsID = add(jets);
        Transform* jetsTransform = Make<Transform>();
        // Its z axis along x (90 degrees about y): the jets leave level, towards the cube.
        jetsTransform->SetSerializedPose(Vector3f(-2.0f, 0.5f, -1.0f), Quaternionf(0.0f, 0.70710677f, 0.0f, 0.70710677f), Vector3f(1.0f, 1.0f, 1.0f));
        jets->AppendComponentEntry(jetsTransform);
        add(jetsTransform);
        auto* system = Make<ParticleSystem>();
        ParticleSystemSettings& settings = system->GetSettings();
        settings.moveWithTransform = 1;
        settings.autoRandomSeed = 0;
        settings.randomSeed = 11440;
        ParticleSystemModules& modules = system->GetModules();
        modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 2.5f);
        // Faster than the limit: held to 4 from the first step.
        modules.initial.startSpeed.Reset(kMinMaxCurveConstant, 5.0f);
        modules.initial.startSize.Reset(kMinMaxCurveConstant, 0.1f);
        modules.initial.startColor.SetMaxColor(ColorRGBA(0.4f, 1.0f, 0.5f, 1.0f));
        modules.emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 30.0f);
        modules.shape.SetEnabled(true);
        modules.shape.type = ShapeModule::kConeBase;
        modules.shape.angle = 25.0f;
        modules.shape.radius.value = 0.1f;
        modules.force.SetEnabled(true);
        modules.force.inWorldSpace = 1;
        modules.force.x.Reset(kMinMaxCurveConstant, 0.0f);
        modules.force.y.Reset(kMinMaxCurveConstant, -4.0f);
        modules.force.z.Reset(kMinMaxCurveConstant, 0.0f);
        modules.clampVelocity.SetEnabled(true);
        modules.clampVelocity.magnitude.Reset(kMinMaxCurveConstant, 4.0f);
        modules.clampVelocity.dampen = 1.0f;
        modules.rotation.SetEnabled(true);
        modules.rotation.curve.Reset(kMinMaxCurveConstant, 3.0f);
        modules.noise.SetEnabled(true);
        modules.noise.strength.Reset(kMinMaxCurveConstant, 0.3f);
        // World collision at the first quality (every particle every step), bounce 0.4.
        modules.collision.SetEnabled(true);
        modules.collision.type = 1;
        modules.collision.collisionMode = 0;
        modules.collision.quality = 0;
        modules.collision.m_Bounce.Reset(kMinMaxCurveConstant, 0.4f);
        modules.collision.collisionMessages = 1;
        // Killing inside (the default); its shape is set by the script.
        modules.trigger.SetEnabled(true);
        jets->AppendComponentEntry(system);
        const int64_t systemID = add(system);
        auto* particleRenderer = Make<ParticleSystemRenderer>();
        particleRenderer->SetMaterialCount(2);
        particleRenderer->SetMaterialPPtrAt(kParticleMaterialReference, 0);
        jets->AppendComponentEntry(particleRenderer);
        add(particleRenderer);

        auto* motion = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        jets->AppendComponentEntry(motion);
        // Its field: the Jets' system, in this file.
        std::vector<uint8_t> data = StoredFieldlessBehaviour(jetsID, kParticleMotionScriptLocalID);
        const int32_t sameFile = 0;
        Append(data, &sameFile, 4);
        Append(data, &systemID, 8);
        particleMotionBehaviour = {localID, data};
        stepsObjects.push_back(motion);
        litLocalIDs.insert({motion->GetInstanceID(), localID++});
    }
}

// The legacy particles (--legacy-particles, SampleGame.h): the inactive "Legacy
// Burst" over the cube, a one-shot ellipsoid emitter with its animator and renderer
// through the fountain's material, and the camera's ParticleSteps script that
// switches it on (local ids from 9830). The generators' seeds are fixed, so every
// run bursts alike.
void SampleScene::AddLegacyParticles()
{
    if (drawn && options.legacyParticles && options.particleSystem.empty() && options.scene == "cube")
    {
        int64_t localID = 9830;
        const int64_t burstLocalID = localID;
        GameObject* burst = Make<GameObject>();
        burst->SetName("Legacy Burst");
        burst->SetSelfActiveInternal(false);
        Transform* burstTransform = Make<Transform>();
        burstTransform->SetSerializedPose(Vector3f(-0.6f, 1.2f, 0.0f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
        burst->AppendComponentEntry(burstTransform);
        auto* emitter = static_cast<EllipsoidParticleEmitter*>(Object::Produce(
            &EllipsoidParticleEmitter::s_TypeRecord, &EllipsoidParticleEmitter::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        emitter->m_OneShot = true;
        emitter->minEmission = emitter->maxEmission = 60.0f;
        emitter->minEnergy = emitter->maxEnergy = 20.0f;
        emitter->minSize = 0.12f;
        emitter->maxSize = 0.22f;
        emitter->worldVelocity = Vector3f(0.0f, 0.4f, 0.0f);
        emitter->rndVelocity = Vector3f(1.2f, 0.6f, 1.2f);
        emitter->m_Ellipsoid = Vector3f(0.8f, 0.3f, 0.8f);
        burst->AppendComponentEntry(emitter);
        auto* animator = static_cast<ParticleAnimator*>(
            Object::Produce(&ParticleAnimator::s_TypeRecord, &ParticleAnimator::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        const ColorRGBA colors[5] = {ColorRGBA(1.0f, 0.3f, 0.6f, 1.0f), ColorRGBA(1.0f, 0.5f, 0.3f, 1.0f), ColorRGBA(0.9f, 0.8f, 0.2f, 1.0f),
            ColorRGBA(0.5f, 0.9f, 0.4f, 1.0f), ColorRGBA(0.3f, 0.6f, 1.0f, 1.0f)};
        animator->SetColorAnimation(colors);
        animator->SetDamping(0.9f);
        burst->AppendComponentEntry(animator);
        auto* legacyRenderer = static_cast<ParticleRenderer*>(
            Object::Produce(&ParticleRenderer::s_TypeRecord, &ParticleRenderer::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        legacyRenderer->SetMaterialCount(1);
        legacyRenderer->SetMaterialPPtrAt(kParticleMaterialReference, 0);
        burst->AppendComponentEntry(legacyRenderer);
        for (Object* object : {static_cast<Object*>(burst), static_cast<Object*>(burstTransform), static_cast<Object*>(emitter),
                 static_cast<Object*>(animator), static_cast<Object*>(legacyRenderer)})
        {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID++});
        }
        auto* steps = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        eye->AppendComponentEntry(steps);
        // Its fields: the burst, in this file, and the time stopped 40 Updates after it.
        std::vector<uint8_t> data = StoredFieldlessBehaviour(16, kParticleStepsScriptLocalID);
        const int32_t sameFile = 0;
        const int32_t stopUpdates = 40;
        Append(data, &sameFile, 4);
        Append(data, &burstLocalID, 8);
        Append(data, &stopUpdates, 4);
        particleStepsBehaviour = {localID, data};
        stepsObjects.push_back(steps);
        litLocalIDs.insert({steps->GetInstanceID(), localID++});
    }
}
} // namespace sample_game
