#pragma once

#include "Runtime/objects/Object.h"

#include <cstdint>

// The base of the settings objects kept in the game-manager table. Abstract; none
// of the manager bases transfers a field of its own.
class GameManager : public Object
{
public:
    static TypeRecord s_TypeRecord;

    GameManager(MemoryLabel label, CreationMode mode);
    ~GameManager() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Empties every slot of the game-manager table that holds this manager; runs just
    // before the destructor.
    void CleanupOnMainThread() override;

    // Consulted when the ids of the per-scene managers are collected with the filter
    // switched on.
    virtual bool IsIncludedInSceneManagerFilter() const { return true; }
    virtual void SpareOperation0() {}
    virtual void SpareOperation1() {}
};

// The base of the project-wide managers (slots 0 to 23). Its name is its class name.
class GlobalGameManager : public GameManager
{
public:
    static TypeRecord s_TypeRecord;

    GlobalGameManager(MemoryLabel label, CreationMode mode);
    ~GlobalGameManager() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    const char* GetName() const override { return GetType()->className; }
};

// The base of the per-scene managers (slots 24 to 27). Its name is its class name.
class LevelGameManager : public GameManager
{
public:
    static TypeRecord s_TypeRecord;

    LevelGameManager(MemoryLabel label, CreationMode mode);
    ~LevelGameManager() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    const char* GetName() const override { return GetType()->className; }
};

// The object in a slot of the game-manager table, or null.
Object* FindGameManager(int32_t slot);
