#pragma once

// Stand-in native component classes under the names and class ids the component
// rules know, so that requirements, conflicts and destruction can be tested before
// the real classes exist. The camera and the mesh renderer are the real ones.
#include "Runtime/cameras/Camera.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/Component.h"

#include <cstdint>

#define QUARN_TEST_COMPONENT_CLASS(ClassName, BaseName)                                           \
    class ClassName : public BaseName                                                               \
    {                                                                                               \
    public:                                                                                         \
        static TypeRecord s_TypeRecord;                                                             \
        ClassName(MemoryLabel label, CreationMode mode) : BaseName(label, mode) {}                  \
        const TypeRecord* GetType() const override { return &s_TypeRecord; }                        \
    };

QUARN_TEST_COMPONENT_CLASS(StandInFlareLayer, Component)
QUARN_TEST_COMPONENT_CLASS(Collider, Component)
QUARN_TEST_COMPONENT_CLASS(BoxCollider, Collider)
QUARN_TEST_COMPONENT_CLASS(Rigidbody, Component)
QUARN_TEST_COMPONENT_CLASS(Joint, Component)
QUARN_TEST_COMPONENT_CLASS(HingeJoint, Joint)
QUARN_TEST_COMPONENT_CLASS(StandInAudioBehaviour, Component)
QUARN_TEST_COMPONENT_CLASS(StandInAudioSource, StandInAudioBehaviour)
QUARN_TEST_COMPONENT_CLASS(StandInAudioListener, StandInAudioBehaviour)
QUARN_TEST_COMPONENT_CLASS(StandInAudioEchoFilter, Component)

// When set, the Rigidbody factory fails.
extern bool g_FailRigidbodyFactory;
