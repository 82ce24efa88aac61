/*
 * Checks how a listener on a game object feeds the sound kit: where the ear is, which way it
 * faces, which group the filters beside it play into, and how its extension records are kept. The
 * fixture starts a manager on a test device, and its helpers build the objects that the tests move
 * and update. Results are mostly read back from the kit, through listener 0 or the filter units'
 * connections. The last test needs no manager, since it touches stored records alone.
 */
#include "Modules/Audio/Public/AudioListener.h"

#include "Modules/Audio/Public/AudioFilterComponents.h"
#include "Modules/Audio/Public/AudioLowPassFilter.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    class AudioListenerScene : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_Manager = MakeAudioManagerInSlot();
            // The size has to be set before Awake, which starts the sound system with the settings
            // it finds.
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
        }
        void TearDown() override
        {
            // Newest first, so an object parented to an earlier one goes before its parent. The
            // manager goes last because the listeners are registered with it.
            for (size_t i = m_Objects.size(); i-- > 0;)
                DestroyObjectImmediate(m_Objects[i]);
            DestroyAudioManagerInSlot(m_Manager);
        }

        GameObject* MakeObject(const char* name)
        {
            GameObject* object = CreateGameObjectWithHideFlags(name, false, 0, "Transform", nullptr);
            m_Objects.push_back(object);
            return object;
        }

        AudioListener* MakeListener(GameObject* object)
        {
            // The component is added before the object is activated, so activation already finds
            // the listener there, along with components a test added earlier.
            AudioListener* listener = static_cast<AudioListener*>(AddComponentWithoutChecks(*object, &AudioListener::s_TypeRecord));
            object->Activate();
            return listener;
        }

        void KitListener(FMOD_VECTOR& position, FMOD_VECTOR& forward, FMOD_VECTOR& up)
        {
            m_Manager->GetFMODSystem()->get3DListenerAttributes(0, &position, nullptr, &forward, &up);
        }

        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
        std::vector<GameObject*> m_Objects;
    };

    bool IsZero(const FMOD_VECTOR& v)
    {
        // A NaN compares unequal to zero, so a NaN component makes this false, while negative zero
        // passes.
        return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
    }
}

TEST_F(AudioListenerScene, UnderARigidbodyOnlyTheFixedStepMovesTheEar)
{
    GameObject* body = MakeObject("Body");
    AddComponentWithoutChecks(*body, GetTestRigidbodyType());
    GameObject* head = MakeObject("Head");
    head->GetTransformPtr()->SetParent(body->GetTransformPtr());
    AudioListener* listener = MakeListener(head);
    body->Activate();
    EXPECT_EQ(listener, m_Manager->GetListener());

    head->GetTransformPtr()->SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    m_Manager->Update();
    // A listener under a rigidbody resolves to mode 1, and one without to mode 2 further down. The
    // mode decides which of the manager's two updates moves the ear.
    EXPECT_EQ(1, listener->GetVelocityUpdateMode());
    FMOD_VECTOR position{}, forward{}, up{};
    KitListener(position, forward, up);
    EXPECT_EQ(0.0f, position.x); // the frame update leaves it
    m_Manager->FixedUpdate();
    KitListener(position, forward, up);
    EXPECT_EQ(1.0f, position.x);
    EXPECT_EQ(3.0f, position.z);

    // Without a body it follows every frame; standing still it has no velocity.
    GameObject* free = MakeObject("Free");
    AudioListener* other = MakeListener(free);
    other->Update();
    EXPECT_EQ(2, other->GetVelocityUpdateMode());
    other->Update();
    EXPECT_EQ(0.0f, Magnitude(other->GetVelocity()));
}

TEST_F(AudioListenerScene, DegenerateDirectionsReachTheKitAsZero)
{
    GameObject* object = MakeObject("Ear");
    AudioListener* listener = MakeListener(object);
    // With no rotation set the ear faces +z with +y up. This baseline shows that the zeros below
    // come from the bad rotations.
    FMOD_VECTOR position{}, forward{}, up{};
    KitListener(position, forward, up);
    EXPECT_EQ(1.0f, forward.z);
    EXPECT_EQ(1.0f, up.y);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Infinity is tried as well as NaN because it turns into NaN on the way: rotating an axis
    // multiplies components, and infinity times 0 is NaN.
    for (const Quaternionf& rotation : {Quaternionf(nan, nan, nan, nan), Quaternionf(inf, 0.0f, 0.0f, 1.0f)})
    {
        // Stored as it is (the setters normalise): a rotation read from broken data.
        Transform* transform = object->GetTransformPtr();
        transform->GetHierarchy()->localTransforms[transform->GetHierarchyIndex()].rotation = rotation;
        listener->DoUpdate();
        KitListener(position, forward, up);
        EXPECT_TRUE(IsZero(forward)) << forward.x << " " << forward.y << " " << forward.z;
        EXPECT_TRUE(IsZero(up));
    }
}

TEST_F(AudioListenerScene, FiltersMoveOntoTheEffectGroupAlsoWhenAddedLater)
{
    GameObject* object = MakeObject("Ear");
    AudioEchoFilter* early = static_cast<AudioEchoFilter*>(AddComponentWithoutChecks(*object, &AudioEchoFilter::s_TypeRecord));
    MakeListener(object);
    FMOD::DSP* head = nullptr;
    m_Manager->GetChannelGroupFXIgnoreVolume()->getDSPHead(&head);
    FMOD::DSP* output = nullptr;
    ASSERT_NE(nullptr, early->GetDSP());
    // An output that is the group's head unit means the filter feeds straight into that group. The
    // filter was on the object before the listener, so the listener has to collect it.
    early->GetDSP()->getOutput(0, &output, nullptr);
    EXPECT_EQ(head, output);

    // A filter added at run time goes to the group at once ("OnDidAddComponent").
    AudioLowPassFilter* late = static_cast<AudioLowPassFilter*>(AddComponent(*object, &AudioLowPassFilter::s_TypeRecord));
    ASSERT_NE(nullptr, late);
    ASSERT_NE(nullptr, late->GetDSP());
    late->GetDSP()->getOutput(0, &output, nullptr);
    EXPECT_EQ(head, output);
    // The listener's update keeps its cutoff: 10 + 21990 × the first key's level.
    late->SetCutoffFrequency(1000.0f);
    m_Manager->Update();
    float cutoff = 0.0f;
    late->GetDSP()->getParameter(0, &cutoff, nullptr, 0);
    // For 1000 the level is (1000 - 10) / 21990, about 0.04502. Scaling it back gives 1000 again
    // up to float rounding, hence the tolerance.
    EXPECT_NEAR(1000.0f, cutoff, 0.01f);

    // Closing the sound system releases the listener's units.
    m_Manager->CloseFMOD();
    EXPECT_EQ(nullptr, early->GetDSP());
    EXPECT_EQ(nullptr, late->GetDSP());
}

TEST(AudioListenerData, ExtensionPropertiesReadAndClear)
{
    AudioListener* listener =
        static_cast<AudioListener*>(Object::Produce(&AudioListener::s_TypeRecord, &AudioListener::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    float value = 0.0f;
    EXPECT_FALSE(listener->ReadExtensionProperty(1, 2, &value));
    // An index outside the list, -1 here on the empty list and 4 below with four records, reads as
    // 0.
    EXPECT_EQ(0, listener->ReadExtensionName(-1));
    for (ExtensionPropertyValue p : {ExtensionPropertyValue{1, 10, 0.5f}, ExtensionPropertyValue{2, 20, 1.5f}, ExtensionPropertyValue{1, 11, 2.5f},
             ExtensionPropertyValue{3, 30, 3.5f}})
        listener->m_ExtensionProperties.Add(p);
    EXPECT_EQ(4, listener->GetNumExtensionProperties());
    EXPECT_EQ(2, listener->GetNumExtensionPropertiesForThisExtension(1));
    EXPECT_EQ(0, listener->ReadExtensionName(4));
    EXPECT_EQ(20, listener->ReadExtensionPropertyName(1));
    EXPECT_EQ(3.5f, listener->ReadExtensionPropertyValue(3));
    EXPECT_TRUE(listener->ReadExtensionProperty(1, 11, &value));
    EXPECT_EQ(2.5f, value);
    // From the last record back: each match takes the last record's place.
    listener->ClearExtensionProperties(1);
    ASSERT_EQ(2, listener->GetNumExtensionProperties());
    EXPECT_EQ(3, listener->ReadExtensionName(0));
    EXPECT_EQ(2, listener->ReadExtensionName(1));
    listener->Reset();
    EXPECT_EQ(0, listener->GetNumExtensionProperties());
    DeleteObject(listener);
}
