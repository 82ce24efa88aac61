#pragma once

// The environment of the player loop, pause and quit tests (memory, start-up
// callbacks, the core classes, message dispatch) and a component that records the
// application messages it receives.

#include "Runtime/objects/Component.h"

#include <string>
#include <vector>

// Appends "Pause 1", "Focus 0", "Quit" and so on to Events(); answers the quit
// message with Application.CancelQuit while cancelQuit is set.
class ApplicationMessageRecorder : public Component
{
public:
    static TypeRecord s_TypeRecord;
    ApplicationMessageRecorder(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }

    static std::vector<std::string>& Events();
    static bool cancelQuit;
};

// Counts the messages logged while it lives.
class LogCaptureForLoop
{
public:
    LogCaptureForLoop();
    ~LogCaptureForLoop();
    // How many messages with this text and these mode bits were logged.
    size_t Count(const std::string& text, int32_t mode) const;
    size_t CountContaining(const std::string& text) const;
};

template<class T>
T* NewLoopTestObject()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}
