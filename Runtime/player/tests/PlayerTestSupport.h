#pragma once

// The environment of the player tests (memory, start-up callbacks, the core classes,
// the file system, the stored-object manager) and small helpers.

#include "Runtime/objects/GameManager.h"
#include "Runtime/threads/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A project-wide manager for the shutdown tests: its destruction is recorded with
// its mark.
class RecordingManager : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    RecordingManager(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode) {}
    ~RecordingManager() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    int32_t mark = 0;
    static std::vector<int32_t>& Destroyed();
};

// A plain object for the same tests.
class RecordingObject : public Object
{
public:
    static TypeRecord s_TypeRecord;
    RecordingObject(MemoryLabel label, CreationMode) : Object(label) {}
    ~RecordingObject() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Deletes the object it owns (by instance id) when it goes, as meshes' owners do.
    void CleanupOnMainThread() override;
    int32_t mark = 0;
    int32_t owned = 0;
    static std::vector<int32_t>& Destroyed();
};

template<class T>
T* NewPlayerTestObject()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}

// Collects every log line while alive.
class PlayerLogCapture
{
public:
    PlayerLogCapture();
    ~PlayerLogCapture();
    const std::string& Text() const;
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

private:
    LogOutputHook m_Saved;
};
