#pragma once

#include "Runtime/utilities/EngineHashMap.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class SpriteAtlas;

// Tags hash by their bytes with xxHash32 (seed 0x8F37154B); equal tags have the same
// length and bytes.
struct SpriteAtlasTagHasher
{
    uint32_t operator()(const EngineString& tag) const;
};

// What the manager asks of the game's scripts: the static methods "RequestAtlas" (a
// tag) and "PostRegisteredAtlas" (an atlas) of QuarnEngine.U2D.SpriteAtlasManager. The
// script bindings install them; they log a managed exception themselves. Without them
// no request is answered.
struct SpriteAtlasScriptCalls
{
    enum RequestResult
    {
        kRequestListened,
        kRequestNotListened,
        kRequestThrew,
    };
    RequestResult (*requestAtlas)(const EngineString& tag) = nullptr;
    void (*postRegisteredAtlas)(int32_t atlasInstanceID) = nullptr;
};
void SetSpriteAtlasScriptCalls(const SpriteAtlasScriptCalls& calls);

// Binds sprites to atlases late. Atlases registered by scripts are filed by tag; a
// sprite whose own atlas reference does not resolve takes the registered atlas of one of
// its tags (the smallest instance id), or waits under each of its tags. Once per frame
// (UpdateSpriteAtlasManager, in the frame's first block) the scripts are asked for an
// atlas for every waiting tag; registering one binds the sprites that wait for its tag.
// Atlases and sprites are held by instance id only. Main thread only; script handlers
// may re-enter it.
class SpriteAtlasManager
{
public:
    SpriteAtlasManager();
    virtual ~SpriteAtlasManager();
    SpriteAtlasManager(const SpriteAtlasManager&) = delete;
    SpriteAtlasManager& operator=(const SpriteAtlasManager&) = delete;

    // The registered atlas for the sprite (which exists), null after filing it as
    // waiting. Several matching atlases warn "Sprite {0} matches more than one atlases
    // ({1}). Default to first atlas.".
    SpriteAtlas* FindAtlasForSprite(int32_t spriteInstanceID);
    // An id that does not resolve (0 included) is ignored.
    void Register(int32_t atlasInstanceID);
    // The stage body: purges atlases found gone, then sends the queued requests.
    void Update();

    // Cleared by the atlas calls while they clone sprites, so that clones file nothing.
    bool m_AutoRequest = true;

    typedef EngineHashMap<EngineString, dynamic_array<int32_t>, SpriteAtlasTagHasher> TagMap;
    const TagMap& GetRegisteredAtlases() const { return m_RegisteredAtlases; }
    const TagMap& GetPendingSprites() const { return m_PendingSprites; }
    const dynamic_array<EngineString>& GetRequestedTags() const { return m_RequestedTags; }
    bool AreRequestsPending() const { return m_RequestsPending; }

private:
    void AddPendingRequest(int32_t spriteInstanceID);
    void PurgeUnloadedAtlases();
    void SendAtlasRequests();

    TagMap m_RegisteredAtlases;
    TagMap m_PendingSprites;
    dynamic_array<EngineString> m_RequestedTags;
    bool m_RequestsPending = false;
    bool m_PurgeNeeded = false;
};

// The singleton, from run-time initialisation to clean-up (null outside).
SpriteAtlasManager* GetSpriteAtlasManager();
void CreateSpriteAtlasManager();
void DestroySpriteAtlasManager();
void UpdateSpriteAtlasManager();
