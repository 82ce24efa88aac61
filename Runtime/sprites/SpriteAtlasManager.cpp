/*
 * Keeps two maps by tag, one of registered atlases and one of sprites waiting for an atlas, and
 * joins them when scripts deliver one. A lookup without a match files the sprite and queues its
 * new tags; a later frame update sends that queue to the scripts, and registering an atlas binds
 * the sprites waiting under its tag. A dead atlas id met in a lookup only raises a flag, which the
 * next update turns into a purge. Code reached from these loops can file more sprites or tags, so
 * the order of steps and the copies taken here matter.
 */
#include "Runtime/sprites/SpriteAtlasManager.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteAtlas.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
constexpr uint32_t kTagHashSeed = 0x8F37154Bu;
constexpr int32_t kLogWarning = 0x200;
// Called in the frame's first block, after the new-input stage and before the fixed
// steps.
constexpr int32_t kSpriteAtlasPlayerLoopEntry = 35;

SpriteAtlasManager* s_Manager = nullptr;
// Both pointers are null until SetSpriteAtlasScriptCalls runs, so each is tested before it is
// called.
SpriteAtlasScriptCalls s_ScriptCalls;

void CreateManagerCallback(void*)
{
    CreateSpriteAtlasManager();
}

void DestroyManagerCallback(void*)
{
    DestroySpriteAtlasManager();
}

RegisterRuntimeInitializeAndCleanup s_ManagerRegistration(CreateManagerCallback, DestroyManagerCallback, 0);

bool IsAlive(int32_t instanceID)
{
    return instanceID != 0 && PPtr<Object>(instanceID).Get() != nullptr;
}

// Unsigned bytes, the first difference decides; on a common prefix the shorter first.
bool TagLess(const EngineString& a, const EngineString& b)
{
    const size_t common = std::min(a.size(), b.size());
    const int order = std::memcmp(a.c_str(), b.c_str(), common);
    return order != 0 ? order < 0 : a.size() < b.size();
}

// std::unique drops only neighbouring repeats, hence the sort first: 40, 12, 40 becomes 12, 40.
void SortUnique(dynamic_array<int32_t>& ids)
{
    std::stable_sort(ids.begin(), ids.end());
    ids.resize_initialized(size_t(std::unique(ids.begin(), ids.end()) - ids.begin()));
}

// "{0}" and "{1}" of the text replaced by the arguments.
EngineString FormatTwo(const char* text, const EngineString& first, const EngineString& second)
{
    EngineString out;
    for (const char* c = text; *c != '\0'; ++c)
    {
        // The tests stop at the first mismatch, so a brace at the end of the text never causes a
        // read past the terminator. Arguments go straight to the output and are not scanned, so a
        // "{1}" inside a sprite's name stays as it is.
        if (c[0] == '{' && (c[1] == '0' || c[1] == '1') && c[2] == '}')
        {
            out += c[1] == '0' ? first : second;
            c += 2;
            continue;
        }
        out += *c;
    }
    return out;
}
} // namespace

uint32_t SpriteAtlasTagHasher::operator()(const EngineString& tag) const
{
    return XXH32(tag.c_str(), tag.size(), kTagHashSeed);
}

void SetSpriteAtlasScriptCalls(const SpriteAtlasScriptCalls& calls)
{
    s_ScriptCalls = calls;
}

SpriteAtlasManager::SpriteAtlasManager()
    : m_RegisteredAtlases(kMemSpriteAtlas)
    , m_PendingSprites(kMemSpriteAtlas)
    , m_RequestedTags(kMemSpriteAtlas)
{
}

SpriteAtlasManager::~SpriteAtlasManager() = default;

SpriteAtlas* SpriteAtlasManager::FindAtlasForSprite(int32_t spriteInstanceID)
{
    Sprite* sprite = PPtr<Sprite>(spriteInstanceID).Get();
    if (sprite == nullptr)
        return nullptr;
    dynamic_array<int32_t> found(kMemTempAlloc);
    for (const EngineString& tag : sprite->GetAtlasTags())
    {
        const dynamic_array<int32_t>* atlases = m_RegisteredAtlases.find(tag);
        if (atlases == nullptr)
            continue;
        for (int32_t id : *atlases)
        {
            if (!IsAlive(id))
            {
                // Only flagged here, because the loop is reading this very array; Update removes
                // the id later.
                m_PurgeNeeded = true;
                continue;
            }
            found.push_back(id);
        }
    }
    if (found.empty())
    {
        AddPendingRequest(spriteInstanceID);
        return nullptr;
    }
    // Without this an id reached through two tags would count as two matches and cause the
    // warning.
    SortUnique(found);
    if (found.size() >= 2)
    {
        EngineString names;
        for (int32_t id : found)
        {
            if (const SpriteAtlas* atlas = PPtr<SpriteAtlas>(id).Get())
                names += atlas->GetTag();
            // The comma follows each name, the last included: "A,B,".
            names += ",";
        }
        const EngineString message =
            FormatTwo("Sprite {0} matches more than one atlases ({1}). Default to first atlas.", EngineString(sprite->GetName()), names);
        LogMessage(message.c_str(), 0, "", __LINE__, kLogWarning, 0);
    }
    return PPtr<SpriteAtlas>(found[0]).Get();
}

void SpriteAtlasManager::AddPendingRequest(int32_t spriteInstanceID)
{
    if (!m_AutoRequest)
        return;
    const Sprite* sprite = PPtr<Sprite>(spriteInstanceID).Get();
    if (sprite == nullptr)
        return;
    for (const EngineString& tag : sprite->GetAtlasTags())
    {
        // A tag with waiting sprites was queued when the first of them came, so later sprites join
        // the list without a new request. Looking up the same sprite twice files it twice.
        if (const dynamic_array<int32_t>* waiting = m_PendingSprites.find(tag))
        {
            const_cast<dynamic_array<int32_t>*>(waiting)->push_back(spriteInstanceID);
            continue;
        }
        dynamic_array<int32_t> waiting(kMemDynamicArray);
        waiting.push_back(spriteInstanceID);
        m_PendingSprites.insert(std::make_pair(tag, waiting));
        // Between two sends the list is unsorted, so the search may miss a queued tag
        // and add it again; sending sorts the list and drops repeats.
        if (!std::binary_search(m_RequestedTags.begin(), m_RequestedTags.end(), tag, TagLess))
            m_RequestedTags.push_back(tag);
        m_RequestsPending = true;
    }
}

void SpriteAtlasManager::Register(int32_t atlasInstanceID)
{
    SpriteAtlas* atlas = atlasInstanceID != 0 ? PPtr<SpriteAtlas>(atlasInstanceID).Get() : nullptr;
    if (atlas == nullptr)
        return;
    const EngineString tag = atlas->GetTag();
    // The atlas is filed before the waiting sprites are bound, so a lookup made during the binding
    // already finds it. Registering the same id again leaves one entry, as the list is made
    // unique.
    if (const dynamic_array<int32_t>* filed = m_RegisteredAtlases.find(tag))
    {
        // Only the id list changes, never the key, so the entry stays in its place in the map.
        dynamic_array<int32_t>& ids = *const_cast<dynamic_array<int32_t>*>(filed);
        ids.push_back(atlasInstanceID);
        SortUnique(ids);
    }
    else
    {
        dynamic_array<int32_t> ids(kMemSpriteAtlas);
        ids.push_back(atlasInstanceID);
        m_RegisteredAtlases.insert(std::make_pair(tag, ids));
    }
    if (const dynamic_array<int32_t>* waiting = m_PendingSprites.find(tag))
    {
        // Binding notifies the sprites' users, which may file more sprites: bind from a copy.
        dynamic_array<int32_t> sprites(kMemTempAlloc);
        sprites.assign(waiting->begin(), waiting->end());
        for (int32_t id : sprites)
        {
            // A sprite may have been destroyed while it waited.
            if (!IsAlive(id))
                continue;
            if (Sprite* sprite = PPtr<Sprite>(id).Get())
                sprite->BindToAtlas(atlasInstanceID);
        }
        m_PendingSprites.erase(tag);
    }
    if (s_ScriptCalls.postRegisteredAtlas != nullptr)
        s_ScriptCalls.postRegisteredAtlas(atlasInstanceID);
}

void SpriteAtlasManager::Update()
{
    // The purge walks every registered tag, so it runs only after a lookup has met a dead id.
    if (m_PurgeNeeded)
    {
        PurgeUnloadedAtlases();
        m_PurgeNeeded = false;
    }
    if (m_RequestsPending)
        SendAtlasRequests();
}

void SpriteAtlasManager::PurgeUnloadedAtlases()
{
    // Emptied tags are gathered first and erased after the walk, so that the map is not changed
    // under its own iteration. Removing ids keeps the order of the rest, so each list stays
    // sorted.
    dynamic_array<EngineString> emptied(kMemTempAlloc);
    for (auto& entry : m_RegisteredAtlases)
    {
        dynamic_array<int32_t>& ids = entry.second;
        ids.resize_initialized(size_t(std::remove_if(ids.begin(), ids.end(), [](int32_t id) { return !IsAlive(id); }) - ids.begin()));
        if (ids.empty())
            emptied.push_back(entry.first);
    }
    for (const EngineString& tag : emptied)
        m_RegisteredAtlases.erase(tag);
}

void SpriteAtlasManager::SendAtlasRequests()
{
    if (m_RequestedTags.empty())
        return;
    std::stable_sort(m_RequestedTags.begin(), m_RequestedTags.end(), TagLess);
    auto last = std::unique(m_RequestedTags.begin(), m_RequestedTags.end(), [](const EngineString& a, const EngineString& b) { return a == b; });
    m_RequestedTags.erase(last, m_RequestedTags.end());
    // Handlers may queue more tags while this runs: the length is read before every call.
    for (size_t i = 0; i < m_RequestedTags.size(); ++i)
    {
        // A copy: a handler that queues a tag can make the array move its storage, which would
        // leave a reference dangling.
        const EngineString tag = m_RequestedTags[i];
        const SpriteAtlasScriptCalls::RequestResult result =
            s_ScriptCalls.requestAtlas != nullptr ? s_ScriptCalls.requestAtlas(tag) : SpriteAtlasScriptCalls::kRequestNotListened;
        if (result == SpriteAtlasScriptCalls::kRequestThrew)
        {
            // Ends the pass but keeps the whole queue. With the flag down nothing is sent in the
            // next frames; the queue goes out again, from its first tag, once AddPendingRequest
            // files a tag that had no waiting sprites.
            m_RequestsPending = false;
            return;
        }
        if (result == SpriteAtlasScriptCalls::kRequestNotListened)
        {
            const EngineString message = FormatTwo("SpriteAtlasManager.atlasRequested wasn't listened to while {0} requested.", tag, EngineString());
            LogMessage(message.c_str(), 0, "", __LINE__, kLogWarning, 0);
            m_RequestsPending = false;
            return;
        }
    }
    m_RequestedTags.clear();
    m_RequestsPending = false;
}

SpriteAtlasManager* GetSpriteAtlasManager()
{
    return s_Manager;
}

void CreateSpriteAtlasManager()
{
    // A second call keeps the existing manager and only writes the loop entry again.
    if (s_Manager == nullptr)
    {
        void* memory = NewWithLabel(sizeof(SpriteAtlasManager), kMemSpriteAtlas, 16, __FILE__, __LINE__);
        s_Manager = new (memory) SpriteAtlasManager();
    }
    PlayerLoopTable[kSpriteAtlasPlayerLoopEntry] = UpdateSpriteAtlasManager;
}

void DestroySpriteAtlasManager()
{
    if (s_Manager == nullptr)
        return;
    // The object was built by placement new, so its destructor is called by hand before the memory
    // goes back under the label it came from.
    s_Manager->~SpriteAtlasManager();
    FreeWithLabel(s_Manager, kMemSpriteAtlas);
    s_Manager = nullptr;
}

void UpdateSpriteAtlasManager()
{
    // DestroySpriteAtlasManager leaves the loop entry in place, so this can be called with no
    // manager.
    if (s_Manager != nullptr)
        s_Manager->Update();
}
