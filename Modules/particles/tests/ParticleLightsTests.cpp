/*
 * Follows particle lights from the choice of lit particles to the cameras' light lists. Emission
 * marks particles in lightBits, RefreshTemplate resolves the template light's id, and Update then
 * builds one SharedLightData record per lit particle, which AddCulledLights offers to a camera.
 * The fixture supplies template lights and a system that the tests update by hand. Further tests
 * cover the reuse of records when a system stops, the hook into culling, loading of the template
 * and the animated properties.
 */
#include "Modules/particles/modules/LightsModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/ParticleSystemUpdate_local.h"
#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/LightCulling.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/renderers/SceneNodes.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The indexes come out in ascending order, so tests can compare them directly with a list.
std::vector<size_t> LitParticles(const ParticleArrays& particles)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < particles.GetParticleCount(); ++i)
        if (ParticleArrays::GetBit(particles.lightBits, i))
            out.push_back(i);
    return out;
}

class ParticleLightsTest : public ::testing::Test
{
protected:
    // The lights are released first because the system goes away with its game object in the loop
    // below. Only the system added last is reached here; tests that add several release the lights
    // of each themselves.
    void TearDown() override
    {
        if (m_System != nullptr)
            m_System->GetModules().lights.ReleaseLights();
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
    }

    // The numbers recur in the expectations: with range 4, a particle of size 2 gets a light of
    // range 8. The blue colour shows whether a record took the template's colour or the
    // particle's. The game object is kept in m_Objects for TearDown to destroy.
    Light* AddTemplate(int32_t type)
    {
        GameObject* gameObject = MakeGameObject("template");
        m_Objects.push_back(gameObject);
        Light* light = static_cast<Light*>(AddComponent(*gameObject, &Light::s_TypeRecord, nullptr, nullptr));
        light->SetType(type);
        light->SetRange(4.0f);
        light->SetIntensity(2.0f);
        light->SetColor(ColorRGBA(0.0f, 0.0f, 1.0f, 1.0f));
        return light;
    }

    // A stopped system with n particles at (i, 0, 0), size 1, half alive, all lit,
    // simulated in world space.
    ParticleSystem& AddSystem(size_t n)
    {
        GameObject* gameObject = MakeGameObject("particles");
        m_Objects.push_back(gameObject);
        m_System = static_cast<ParticleSystem*>(AddComponent(*gameObject, &ParticleSystem::s_TypeRecord));
        m_System->Stop(0);
        // Out of the manager's list, the system is left for the tests to update.
        GetParticleSystemManagerPtr()->Remove(*m_System);
        m_System->GetSettings().moveWithTransform = 1;
        ParticleArrays& particles = m_System->GetParticleArrays();
        // The light bits have to exist before the loop sets them.
        particles.EnsureLightBits();
        particles.Resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            particles.position[0][i] = float(i);
            particles.startSize[0][i] = 1.0f;
            particles.color[i] = 0xFFFFFFFFu;
            particles.agePercent[i] = 50.0f;
            // A lifetime of one second, half used up, so a step of 0.1 seconds leaves the
            // particles alive.
            particles.invStartLifetime[i] = 1.0f;
            // Motion along y gives spot lights a direction different from the x axis used for
            // particles at rest.
            particles.velocity[1][i] = 1.0f;
            ParticleArrays::SetBit(particles.lightBits, i, true);
        }
        m_System->GetModules().lights.SetEnabled(true);
        return *m_System;
    }

    // The system added last, or null if the test added none. It belongs to its game object, so it
    // must not be used after that is destroyed.
    ParticleSystem* m_System = nullptr;
    // Game objects of templates and systems, destroyed in TearDown in the order they were added.
    std::vector<GameObject*> m_Objects;
};
} // namespace

TEST(ParticleLightChoice, TheRatioPicksParticlesEvenlyOrAtRandom)
{
    // Evenly, 0.3 over ten emissions of one particle: the 4th, 7th and 10th.
    {
        LightsModule lights;
        lights.randomDistribution = 0;
        lights.ratio = 0.3f;
        ParticleArrays particles;
        particles.EnsureLightBits();
        // One particle per call means that the fraction has to carry over between calls. After
        // four particles 4 * 0.3 = 1.2 has passed 1, after seven 2.1 has passed 2, and the tenth
        // reaches 3, hence the indexes 3, 6 and 9.
        for (size_t i = 0; i < 10; ++i)
        {
            // The array grows before the call, which is given the index of the first new particle
            // and their number.
            particles.Resize(i + 1);
            lights.OnParticlesEmitted(particles, i, 1);
        }
        EXPECT_EQ((std::vector<size_t> { 3, 6, 9 }), LitParticles(particles));
    }
    // At random: ratio 0 never draws, ratio 1 lights everyone.
    for (const float ratio : { 0.0f, 1.0f })
    {
        LightsModule lights;
        lights.ratio = ratio;
        // A known seed lets the generator's state be compared below with a new one.
        lights.InitRandom(77);
        ParticleArrays particles;
        particles.EnsureLightBits();
        particles.Resize(40);
        lights.OnParticlesEmitted(particles, 0, 40);
        EXPECT_EQ(ratio == 0.0f ? 0u : 40u, LitParticles(particles).size()) << "ratio " << ratio;
        // If the module had drawn a number, its generator would be one step ahead of this one.
        Rand fresh(77);
        if (ratio == 0.0f)
        {
            EXPECT_EQ(fresh.Get(), lights.m_Random.Get()) << "no draw was made";
        }
    }
}

TEST_F(ParticleLightsTest, EachLitParticleGetsACopyOfTheTemplateAtItsPlaceWithItsColourAndSize)
{
    Light* point = AddTemplate(kLightPoint);
    ParticleSystem& system = AddSystem(3);
    ParticleArrays& particles = system.GetParticleArrays();
    // With particle 1 unlit the records are for particles 0 and 2, which shows that the active
    // list is packed and not indexed by particle.
    ParticleArrays::SetBit(particles.lightBits, 1, false);
    particles.color[2] = 0x00FF0000u; // blue, alpha 0
    particles.startSize[0][2] = 2.0f;
    LightsModule& lights = system.GetModules().lights;
    lights.light = point->GetInstanceID();
    // Update works from the template that this call resolved, so a new id in lights.light needs a
    // RefreshTemplate before the next Update.
    lights.RefreshTemplate();
    lights.Update(system, particles);
    ASSERT_EQ(2u, lights.GetActiveLights().size());
    const SharedLightData& first = *lights.GetActiveLights()[0];
    const SharedLightData& second = *lights.GetActiveLights()[1];
    EXPECT_EQ(Vector3f(0, 0, 0), first.GetPosition());
    EXPECT_EQ(Vector3f(2, 0, 0), second.GetPosition());
    EXPECT_EQ(kLightPoint, second.m_Type);
    EXPECT_EQ(4.0f, first.m_Range);
    EXPECT_EQ(8.0f, second.m_Range) << "the size scales the range";
    EXPECT_EQ(2.0f, first.m_Intensity);
    EXPECT_EQ(0.0f, second.m_Intensity) << "alpha 0: no intensity";
    // White comes from the particle; the template is blue, so its colour is replaced and not mixed
    // in.
    EXPECT_EQ(ColorRGBA(1, 1, 1, 1), first.m_Color);
    EXPECT_EQ(0.0f, second.m_Color.r);
    EXPECT_EQ(1.0f, second.m_Color.b);
    // The records are copies of one light, yet they need owner ids of their own to be told apart.
    EXPECT_NE(first.ownerInstanceID, second.ownerInstanceID);

    // The next update reuses the records in the same order.
    const SharedLightData* records[2] = { &first, &second };
    // Nothing has changed since the last update, so the same two pointers must come back in the
    // same places.
    lights.Update(system, particles);
    ASSERT_EQ(2u, lights.GetActiveLights().size());
    EXPECT_EQ(records[0], lights.GetActiveLights()[0]);
    EXPECT_EQ(records[1], lights.GetActiveLights()[1]);

    // Another template light rebuilds every record from it.
    Light* other = AddTemplate(kLightPoint);
    // A range unlike the first template's 4: with particle size 1 the new record must read 1, and
    // a record left from the old template would still read 4.
    other->SetRange(1.0f);
    lights.light = other->GetInstanceID();
    lights.RefreshTemplate();
    lights.Update(system, particles);
    ASSERT_EQ(2u, lights.GetActiveLights().size());
    EXPECT_EQ(1.0f, lights.GetActiveLights()[0]->m_Range);
}

// The template is only read: the particle lights list its command buffers too, and the
// template keeps the very buffers its script added (a removal still finds them).
TEST_F(ParticleLightsTest, ParticleLightsShareTheTemplatesCommandBuffers)
{
    Light* point = AddTemplate(kLightPoint);
    // The test holds its own reference to the buffer until the Release at the end.
    CommandBuffer* buffer = CommandBuffer::Create();
    point->AddCommandBuffer(1, buffer);
    ParticleSystem& system = AddSystem(2);
    LightsModule& lights = system.GetModules().lights;
    lights.light = point->GetInstanceID();
    lights.RefreshTemplate();
    lights.Update(system, system.GetParticleArrays());
    ASSERT_EQ(2u, lights.GetActiveLights().size());
    EXPECT_EQ(buffer, point->GetLightData().commandBuffers.GetCommandBuffer(1, 0));
    for (const SharedLightData* record : lights.GetActiveLights())
        EXPECT_EQ(buffer, record->commandBuffers.GetCommandBuffer(1, 0));
    // Removal goes by the buffer's pointer, so it would miss if the particle lights had swapped
    // the template's buffer for a copy.
    point->RemoveCommandBuffer(1, buffer);
    EXPECT_EQ(0, point->GetLightData().commandBuffers.GetCommandBufferCount(1));
    // The records list the buffer as well, so they are released before the test gives up its
    // reference.
    lights.ReleaseLights();
    buffer->Release();
}

TEST_F(ParticleLightsTest, SpotLightsLookAlongTheMotionAndAStillParticleAlongX)
{
    Light* spot = AddTemplate(kLightSpot);
    ParticleSystem& system = AddSystem(2);
    ParticleArrays& particles = system.GetParticleArrays();
    // Particle 0 keeps its motion along y; particle 1 now has no direction to follow.
    particles.velocity[1][1] = 0.0f;
    LightsModule& lights = system.GetModules().lights;
    lights.light = spot->GetInstanceID();
    lights.RefreshTemplate();
    lights.Update(system, particles);
    ASSERT_EQ(2u, lights.GetActiveLights().size());
    const Vector3f moving = lights.GetActiveLights()[0]->GetForward();
    const Vector3f still = lights.GetActiveLights()[1]->GetForward();
    EXPECT_NEAR(1.0f, moving.y, 1e-5f);
    EXPECT_NEAR(1.0f, still.x, 1e-5f);
    // Turning the light must leave its position at the particle's place.
    EXPECT_EQ(Vector3f(1, 0, 0), lights.GetActiveLights()[1]->GetPosition());
}

TEST_F(ParticleLightsTest, CamerasGetAtMostMaxLightsOfTheTemplatesTypeAndNeverDirectionalOnes)
{
    struct Case
    {
        int32_t templateType;
        int32_t askedType;
        int32_t maxLights;
        size_t added;
    };
    // With three records, the number added is the smaller of 3 and maxLights when the asked type
    // matches the template's, and 0 otherwise. A directional template adds nothing for either type
    // asked.
    const Case cases[] = {
        { kLightPoint, kLightPoint, 20, 3 },
        { kLightPoint, kLightPoint, 2, 2 },
        { kLightPoint, kLightPoint, 0, 0 },
        { kLightPoint, kLightSpot, 20, 0 },
        { kLightDirectional, kLightPoint, 20, 0 },
        { kLightDirectional, kLightSpot, 20, 0 },
    };
    for (const Case& c : cases)
    {
        Light* source = AddTemplate(c.templateType);
        ParticleSystem& system = AddSystem(3);
        LightsModule& lights = system.GetModules().lights;
        lights.light = source->GetInstanceID();
        lights.maxLights = c.maxLights;
        lights.RefreshTemplate();
        lights.Update(system, system.GetParticleArrays());
        EXPECT_EQ(3u, lights.GetActiveLights().size()) << "records are built whatever reaches a camera";
        dynamic_array<ActiveLight> added(kMemTempAlloc);
        SceneCullingParameters parameters;
        lights.AddCulledLights(parameters, c.askedType, added);
        EXPECT_EQ(c.added, added.size()) << "template " << c.templateType << " max " << c.maxLights;
        // The count of 1 is the module's own reference; AddCulledLights adds none for the entries
        // it appends.
        for (const ActiveLight& entry : added)
            EXPECT_EQ(1, entry.light->referenceCount.load()) << "the camera's list takes its own reference when it copies the entry";
        // The next pass replaces m_System, after which TearDown can no longer reach this system's
        // lights.
        lights.ReleaseLights();
    }
}

namespace
{
// Does nothing when called; it is there to take up callback slots, told apart by the user pointer.
void IgnoreLights(void*, const SceneCullingParameters&, int32_t, dynamic_array<ActiveLight>&) {}
} // namespace

TEST_F(ParticleLightsTest, AFinishedUpdateWithLightsHooksTheSystemsIntoTheCullingOfCamerasThatSeeThem)
{
    // The hook is shared by the whole process, so an earlier test may have left it in place, and
    // the first check below needs it gone.
    ParticleUpdateLocal::UnregisterParticleLightsHook();
    Light* point = AddTemplate(kLightPoint);
    ParticleSystem& system = AddSystem(2);
    LightsModule& lights = system.GetModules().lights;
    lights.light = point->GetInstanceID();
    // Without emission the count stays at the two particles made above.
    system.GetModules().emission.SetEnabled(false);
    system.Play(false);
    // Play comes after the removal in AddSystem, so the system is taken out again to keep its
    // updates in this test's hands.
    GetParticleSystemManagerPtr()->Remove(system);
    lights.RefreshTemplate();
    ParticleSystemUpdateData data;
    data.system = &system;
    data.settings = &system.GetSettings();
    data.state = &system.GetState();
    // With no delay left, the update below simulates straight away.
    system.GetState().startDelayRemaining = 0.0f;
    ParticleSystem::UpdateSystem(data, 0, 0, 0.1f);
    ASSERT_EQ(2u, lights.GetActiveLights().size());

    // One dynamic scene node holding the system's renderer, visible to the camera or not.
    SceneNode node;
    // The renderer links the node to the system: when the node is visible, the system's lights are
    // due.
    node.renderer = system.GetRenderer();
    ASSERT_NE(nullptr, node.renderer);
    // Runs the extra light callbacks for a camera with one dynamic node and returns the number of
    // point lights they added. The index list names node 0, and its count of 1 or 0 decides
    // whether the node is seen. Slot 0 of extraCounts is for spot lights and slot 1 for point
    // lights.
    const auto pointLightsSeen = [&](bool seen) {
        SceneCullingParameters parameters;
        parameters.sources[kCullSourceDynamic].nodes = &node;
        parameters.sources[kCullSourceDynamic].count = 1;
        IndexList lists[kCullSourceCount];
        int32_t index = 0;
        lists[kCullSourceDynamic].indices = &index;
        lists[kCullSourceDynamic].count = seen ? 1 : 0;
        parameters.visibleLists = lists;
        SceneLightCollection collection(kMemTempAlloc);
        RunExtraLightCallbacks(parameters, collection);
        EXPECT_EQ(0u, collection.extraCounts[0]) << "no spot lights";
        return collection.extraCounts[1];
    };
    // The update job leaves the cameras' list alone: the main thread's completion hooks in.
    EXPECT_EQ(0u, pointLightsSeen(true)) << "not before the update is finished";

    // A full list refuses the hook, and the next finished update tries again.
    std::vector<int> fillers(70);
    size_t added = 0;
    {
        LogCapture log;
        // Stops at the first refusal, so added counts the fillers that were registered and the
        // refusal leaves one message in the log.
        while (added < fillers.size() && RegisterAdditionalLightsCallback(IgnoreLights, &fillers[added]))
            ++added;
        system.FinishUpdate();
        EXPECT_EQ(2, log.Count("Callback registration failed. Increase kMaxCallback.")) << "the filler that did not fit, then the hook";
    }
    ASSERT_LT(added, fillers.size());
    // Each filler is removed with the same function and pointer it was registered with, which
    // frees the slots for the hook.
    for (size_t i = 0; i < added; ++i)
        UnregisterAdditionalLightsCallback(IgnoreLights, &fillers[i]);
    // Free slots alone change nothing: the refused hook is not in place until another update
    // finishes.
    EXPECT_EQ(0u, pointLightsSeen(true));
    system.FinishUpdate();
    // A second finished update must not register the hook again, or the camera would get four
    // lights instead of two.
    system.FinishUpdate();
    EXPECT_EQ(2u, pointLightsSeen(true)) << "seen, and added once";
    EXPECT_EQ(0u, pointLightsSeen(false)) << "not seen";
    system.Stop(0);
}

TEST_F(ParticleLightsTest, StoppingOrClearingRecyclesTheRecordsAndKeepsTheTemplate)
{
    // Each way a system stops or clears: the records no camera holds go to the free
    // list (the one a camera holds stays active), the template is kept, and the next
    // update takes the same records again, oldest first.
    enum Action
    {
        kStopAndClear,
        kClearAfterStopEmitting,
        kLastParticleGoneAtEndOfFrame,
        kSimulateWithRestart,
    };
    for (const Action action : { kStopAndClear, kClearAfterStopEmitting, kLastParticleGoneAtEndOfFrame, kSimulateWithRestart })
    {
        Light* point = AddTemplate(kLightPoint);
        ParticleSystem& system = AddSystem(3);
        LightsModule& lights = system.GetModules().lights;
        lights.light = point->GetInstanceID();
        lights.RefreshTemplate();
        lights.Update(system, system.GetParticleArrays());
        ASSERT_EQ(3u, lights.GetActiveLights().size());
        // Keeps the pointers in their first order, so that the checks below can follow each record
        // between the active and the free list.
        std::vector<SharedLightData*> records(lights.GetActiveLights().begin(), lights.GetActiveLights().end());
        // The count is now 2, one reference more than the module's own, which is what keeps this
        // record from being recycled.
        records[1]->AddRef(); // a camera's active-light list still holds the second

        // The system must be playing for the stops below to have something to end.
        system.Play(false);
        switch (action)
        {
        case kStopAndClear:
            system.Stop(0);
            break;
        case kClearAfterStopEmitting:
            // This stop ends emission but keeps the particles, so the records are recycled by the
            // Clear that follows.
            system.Stop(1);
            system.Clear();
            break;
        case kLastParticleGoneAtEndOfFrame:
            system.Stop(1);
            // Stands in for the last particle dying: a system that has stopped emitting and holds
            // no particles is finished at the end of the frame.
            system.GetParticleArrays().Resize(0);
            ParticleSystem::EndOfFrame();
            break;
        case kSimulateWithRestart:
            // The restart must not emit new particles, whose lights would take records back from
            // the free list.
            system.GetModules().emission.SetEnabled(false);
            system.Simulate(2u, 0.0f);
            break;
        }
        // The restart is left out because only the other three ways are expected to end in play
        // state 0.
        if (action != kSimulateWithRestart)
        {
            EXPECT_EQ(0, system.GetState().playState) << "action " << action;
        }
        ASSERT_EQ(1u, lights.GetActiveLights().size()) << "action " << action;
        EXPECT_EQ(records[1], lights.GetActiveLights()[0]) << "action " << action;
        // The free list keeps the records in the order they were active: 0, then 2.
        ASSERT_EQ(2u, lights.m_FreeLights.size()) << "action " << action;
        EXPECT_EQ(records[0], lights.m_FreeLights[0]) << "action " << action;
        EXPECT_EQ(records[2], lights.m_FreeLights[1]) << "action " << action;
        EXPECT_NE(nullptr, lights.m_TemplateLightData) << "action " << action;
        EXPECT_EQ(point->GetInstanceID(), lights.m_TemplateLightID) << "action " << action;

        // The camera lets go, so the next update can recycle this record as well. It joins behind
        // 0 and 2, which is why those two are the ones taken below.
        records[1]->Release();
        ParticleArrays& particles = system.GetParticleArrays();
        particles.Resize(2);
        // The arrays were emptied in between, so the light bits have to be set again for the new
        // particles.
        ParticleArrays::SetBit(particles.lightBits, 0, true);
        ParticleArrays::SetBit(particles.lightBits, 1, true);
        lights.Update(system, particles);
        ASSERT_EQ(2u, lights.GetActiveLights().size()) << "action " << action;
        EXPECT_EQ(records[0], lights.GetActiveLights()[0]) << "action " << action;
        EXPECT_EQ(records[2], lights.GetActiveLights()[1]) << "action " << action;
        // Released on every pass, since m_System is replaced by the next one.
        lights.ReleaseLights();
    }
}

TEST_F(ParticleLightsTest, ATemplateNotInMemoryIsLoadedFromTheStoredObjects)
{
    // The template's id is a stored object's that is not loaded yet: resolving it asks
    // the stored-object manager, which hands back the light it loads.
    struct Loader final : StoredObjectAccess
    {
        Object* FindOrLoadObject(int32_t instanceID) override
        {
            // Keeps the ids asked for, so the test can check that one refresh makes exactly one
            // request.
            requests.push_back(instanceID);
            return loaded;
        }
        // The remaining calls give empty answers, so a template can come only from
        // FindOrLoadObject.
        Object* FindPendingObject(int32_t) override { return nullptr; }
        Object* GetOrPreallocateObject(int32_t) override { return nullptr; }
        bool IsObjectInStream(int32_t) override { return false; }
        void DetachObjectFromStream(int32_t, int32_t) override {}
        void InstanceIDToFileReference(int32_t, LocalFileReference&) override {}
        void FileReferenceToInstanceID(const LocalFileReference&, int32_t&) override {}
        std::vector<int32_t> requests;
        // The answer to every request; null stands for an id with nothing stored under it.
        Object* loaded = nullptr;
    } loader;
    Light* point = AddTemplate(kLightPoint);
    // Differs from the 4 set by AddTemplate, so the range read at the end proves that this light
    // became the template.
    point->SetRange(3.0f);
    ParticleSystem& system = AddSystem(1);
    LightsModule& lights = system.GetModules().lights;
    lights.light = 4000001; // a stored object's id that no object in memory has
    // The access object is global and the loader lives on this function's stack, so the previous
    // one has to be put back before the test returns.
    StoredObjectAccess* previous = GetStoredObjectAccess();
    SetStoredObjectAccess(&loader);
    lights.RefreshTemplate();
    EXPECT_EQ(std::vector<int32_t> { 4000001 }, loader.requests);
    EXPECT_EQ(nullptr, lights.m_TemplateLightData) << "nothing stored under that id";
    loader.loaded = point;
    // The first refresh found nothing, and this one has to ask again: a failed lookup must not be
    // remembered.
    lights.RefreshTemplate();
    // Restored ahead of the assertion below, which returns from the test when it fails and would
    // otherwise leave a pointer to the dead loader.
    SetStoredObjectAccess(previous);
    ASSERT_NE(nullptr, lights.m_TemplateLightData);
    lights.Update(system, system.GetParticleArrays());
    ASSERT_EQ(1u, lights.GetActiveLights().size());
    EXPECT_EQ(3.0f, lights.GetActiveLights()[0]->m_Range);
}

TEST(ParticleLightProperties, AnimatedWritesKeepTheirRanges)
{
    struct Case
    {
        int index;
        float value;
        float read;
    };
    // Property 1 is held to 0..1, so -0.2 reads 0 and 1.5 reads 1. Property 5 reads back 1 after a
    // write of 0.5, property 6 stops at 0 from below, and property 9 takes 5 unchanged. Index 10
    // lies past the last property: the write is ignored and the read gives 0.
    const Case cases[] = {
        { 0, 1.0f, 1.0f },
        { 1, -0.2f, 0.0f },
        { 1, 1.5f, 1.0f },
        { 2, 0.0f, 0.0f },
        { 5, 0.5f, 1.0f },
        { 6, -3.0f, 0.0f },
        { 9, 5.0f, 5.0f },
        { 10, 5.0f, 0.0f }, // no such property
    };
    LightsModule lights;
    for (const Case& c : cases)
    {
        lights.SetAnimatedProperty(c.index, c.value);
        EXPECT_EQ(c.read, lights.GetAnimatedProperty(c.index)) << c.index << " " << c.value;
    }
    // Index and name must stay in step: 9 is the property that took the 5 above.
    EXPECT_STREQ("LightsModule.intensityCurve.minScalar", LightsModule::GetAnimatedPropertyName(9));
}
