/*
 * Drives the global sprite atlas manager with recording callbacks in place of the scripts, and
 * checks how waiting sprites, tag requests and atlas registrations meet. A sprite looks for its
 * atlas in Awake and is filed under its tag when there is none; Update sends the queued tags
 * through FakeRequest; Register binds the waiting sprites and reports through FakePost. The
 * fixture recreates the manager around each test and points s_Scripts at that test's own record.
 * Objects made by its helpers are destroyed while the manager still exists.
 */
#include "Runtime/sprites/SpriteAtlasManager.h"

#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteAtlas.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// The scripts as the manager sees them: every request and registration is recorded;
// a request is listened to unless its tag is in refused.
struct FakeScripts
{
    std::vector<std::string> requests;
    std::vector<int32_t> registered;
    std::vector<std::string> refused;
    std::vector<std::string> throwing;
    // Registered from inside a request, as a listener that answers at once does.
    std::map<std::string, int32_t> answers;
};
// The callbacks get no context argument, so they find the running test's record here. It is set
// only between SetUp and TearDown.
FakeScripts* s_Scripts = nullptr;

// The tag is recorded before the outcome is chosen, so refused and throwing tags appear in
// requests too. Throwing is checked before refusing, and only a tag in neither list can be
// answered.
SpriteAtlasScriptCalls::RequestResult FakeRequest(const EngineString& tag)
{
    const std::string name(tag.c_str(), tag.size());
    s_Scripts->requests.push_back(name);
    for (const std::string& t : s_Scripts->throwing)
        if (t == name)
            return SpriteAtlasScriptCalls::kRequestThrew;
    for (const std::string& r : s_Scripts->refused)
        if (r == name)
            return SpriteAtlasScriptCalls::kRequestNotListened;
    auto answer = s_Scripts->answers.find(name);
    // This calls back into the manager while its Update is still waiting for the result of the
    // request.
    if (answer != s_Scripts->answers.end())
        GetSpriteAtlasManager()->Register(answer->second);
    return SpriteAtlasScriptCalls::kRequestListened;
}

void FakePost(int32_t atlas)
{
    s_Scripts->registered.push_back(atlas);
}

class SpriteAtlasManagerTest : public ::testing::Test
{
protected:
    // The manager is rebuilt first, so that registrations and queued tags of an earlier test
    // cannot bind this test's sprites. s_Scripts is set before the callbacks are installed because
    // they dereference it unchecked.
    void SetUp() override
    {
        DestroySpriteAtlasManager();
        CreateSpriteAtlasManager();
        manager = GetSpriteAtlasManager();
        s_Scripts = &scripts;
        SpriteAtlasScriptCalls calls;
        calls.requestAtlas = FakeRequest;
        calls.postRegisteredAtlas = FakePost;
        SetSpriteAtlasScriptCalls(calls);
    }
    // The order matters: the objects go while the manager exists, and the callbacks are taken out
    // before the pointer they dereference becomes null. The last call leaves a new manager for
    // whatever runs next in the process.
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DestroyObjectImmediate(object);
        SetSpriteAtlasScriptCalls(SpriteAtlasScriptCalls());
        s_Scripts = nullptr;
        DestroySpriteAtlasManager();
        CreateSpriteAtlasManager();
    }

    // The sprite is not awakened, so each test picks the moment of the lookup. With the default
    // key it matches the record MakeAtlas adds, which is what lets the two bind.
    Sprite* MakeSprite(const char* name, std::vector<const char*> tags, int64_t key = 1)
    {
        Sprite* sprite = NewTestObject<Sprite>();
        sprite->SetName(name);
        for (const char* tag : tags)
            sprite->GetWritableAtlasTags().push_back(EngineString(tag));
        sprite->SetRenderDataKey(SpriteRenderDataKey(GUID(1, 1, 1, 1), key));
        m_Objects.push_back(sprite);
        return sprite;
    }
    // The atlas gets one record, whose rectangle and settings can be recognised in a sprite after
    // binding. It is not registered here.
    SpriteAtlas* MakeAtlas(const char* tag, int64_t key = 1)
    {
        SpriteAtlas* atlas = NewTestObject<SpriteAtlas>();
        atlas->m_Tag = EngineString(tag);
        SpriteAtlasData data;
        data.textureRect = Rectf{4, 5, 6, 7};
        data.settingsRaw = 1;
        atlas->AddRenderData(SpriteRenderDataKey(GUID(1, 1, 1, 1), key), data);
        m_Objects.push_back(atlas);
        return atlas;
    }
    // A tag without an entry counts as 0, the same as an empty list. Tests that must tell the two
    // apart ask the map themselves.
    size_t Waiting(const char* tag)
    {
        const dynamic_array<int32_t>* waiting = manager->GetPendingSprites().find(EngineString(tag));
        return waiting != nullptr ? waiting->size() : 0;
    }

    FakeScripts scripts;
    SpriteAtlasManager* manager = nullptr;

private:
    // TearDown destroys these, so a test must not destroy one of them itself.
    std::vector<Object*> m_Objects;
};

TEST_F(SpriteAtlasManagerTest, SpritesWaitUnderTheirTagWhichIsRequestedOnceAndOneRegistrationBindsThemAll)
{
    std::vector<Sprite*> sprites;
    for (const char* name : {"s1", "s2", "s3"})
    {
        sprites.push_back(MakeSprite(name, {"a"}));
        sprites.back()->Awake(0);
        EXPECT_EQ(0, sprites.back()->GetAtlas());
    }
    EXPECT_EQ(3u, Waiting("a"));
    manager->Update();
    EXPECT_EQ(std::vector<std::string>{"a"}, scripts.requests);
    // A request that was listened to leaves the queue although no atlas has come yet. The sprites
    // go on waiting, and the second Update has nothing to send.
    EXPECT_TRUE(manager->GetRequestedTags().empty());
    manager->Update();
    EXPECT_EQ(1u, scripts.requests.size());

    SpriteAtlas* atlas = MakeAtlas("a");
    manager->Register(atlas->GetInstanceID());
    for (Sprite* sprite : sprites)
    {
        EXPECT_EQ(atlas->GetInstanceID(), sprite->GetAtlas());
        EXPECT_EQ((Rectf{4, 5, 6, 7}), sprite->GetRenderData().textureRect);
        EXPECT_EQ(1u, sprite->GetRenderData().settingsRaw);
        EXPECT_TRUE(sprite->GetRenderData().AreUVsDirty());
    }
    // The whole entry is gone, not just its sprites; Waiting would give 0 in both cases.
    EXPECT_EQ(nullptr, manager->GetPendingSprites().find(EngineString("a")));
    EXPECT_EQ(std::vector<int32_t>{atlas->GetInstanceID()}, scripts.registered);

    // A sprite that awakes later finds the registered atlas at once.
    Sprite* late = MakeSprite("late", {"a"});
    late->Awake(0);
    EXPECT_EQ(atlas->GetInstanceID(), late->GetAtlas());
    // Awaking with bit 2 looks nothing up.
    Sprite* skipped = MakeSprite("skipped", {"a"});
    // 4 is 1 << 2. The atlas is registered by now, so an id of 0 afterwards means that the lookup
    // was skipped, not that it failed.
    skipped->Awake(4);
    EXPECT_EQ(0, skipped->GetAtlas());
}

TEST_F(SpriteAtlasManagerTest, OfSeveralAtlasesOfATagTheSmallestIdWinsWithAWarning)
{
    SpriteAtlas* first = MakeAtlas("t");
    SpriteAtlas* second = MakeAtlas("t");
    // The second atlas goes in first, so the order of registration and the order of creation
    // differ.
    manager->Register(second->GetInstanceID());
    manager->Register(first->GetInstanceID());
    manager->Register(first->GetInstanceID());
    // Registering the same atlas again adds no entry but is still posted: two ids are stored and
    // three are reported.
    EXPECT_EQ(2u, manager->GetRegisteredAtlases().find(EngineString("t"))->size());
    EXPECT_EQ(3u, scripts.registered.size());
    Sprite* sprite = MakeSprite("hero", {"t"});
    LogCapture log;
    sprite->Awake(0);
    // Ids need not grow with creation, so the smaller one is computed here.
    EXPECT_EQ(std::min(first->GetInstanceID(), second->GetInstanceID()), sprite->GetAtlas());
    EXPECT_EQ(1, log.Count("Sprite hero matches more than one atlases (t,t,). Default to first atlas."));
}

TEST_F(SpriteAtlasManagerTest, AnUnansweredRequestStopsThePassAndKeepsEveryTagQueued)
{
    // Filed in reverse, so the requests below show that tags go out sorted and not in order of
    // arrival.
    for (const char* tag : {"c", "b", "a"})
        MakeSprite(tag, {tag})->Awake(0);
    scripts.refused = {"b"};
    LogCapture log;
    manager->Update();
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), scripts.requests);
    EXPECT_EQ(1, log.Count("SpriteAtlasManager.atlasRequested wasn't listened to while b requested."));
    // a was listened to, yet it stays queued with b and c: a stopped pass takes nothing off the
    // list.
    EXPECT_EQ(3u, manager->GetRequestedTags().size());
    // Tags are left but no request is due, so the next Update stays quiet instead of repeating the
    // refused request.
    EXPECT_FALSE(manager->AreRequestsPending());
    manager->Update();
    EXPECT_EQ(2u, scripts.requests.size());

    // A new waiting tag sends the kept list again, whole.
    scripts.refused.clear();
    MakeSprite("d", {"d"})->Awake(0);
    manager->Update();
    // The first two entries come from the stopped pass, the other four from the new one, which
    // asks for a and b again.
    EXPECT_EQ((std::vector<std::string>{"a", "b", "a", "b", "c", "d"}), scripts.requests);
    EXPECT_TRUE(manager->GetRequestedTags().empty());

    // A throwing handler stops the pass the same way, without the warning.
    scripts.throwing = {"e"};
    MakeSprite("e", {"e"})->Awake(0);
    manager->Update();
    // The pass before emptied the queue, so the one tag left is e.
    EXPECT_EQ(1u, manager->GetRequestedTags().size());
    EXPECT_EQ(0, log.Count("while e requested"));
}

TEST_F(SpriteAtlasManagerTest, AnAtlasRegisteredFromInsideTheRequestBindsAtOnce)
{
    SpriteAtlas* atlas = MakeAtlas("a");
    // The sprite is already filed when this answer arrives inside Update, so Register can bind it
    // before the request returns.
    scripts.answers["a"] = atlas->GetInstanceID();
    Sprite* sprite = MakeSprite("s", {"a"});
    sprite->Awake(0);
    manager->Update();
    EXPECT_EQ(atlas->GetInstanceID(), sprite->GetAtlas());
    EXPECT_EQ(0u, Waiting("a"));
}

TEST_F(SpriteAtlasManagerTest, NothingIsFiledWithoutAutoRequestAndNothingIsRegisteredWithoutAnAtlas)
{
    manager->m_AutoRequest = false;
    MakeSprite("s", {"a"})->Awake(0);
    // Turning the flag back on files nothing afterwards: a sprite that awoke in between stays out
    // of the lists.
    manager->m_AutoRequest = true;
    EXPECT_EQ(0u, Waiting("a"));
    EXPECT_FALSE(manager->AreRequestsPending());
    // 0 names no object, and the test relies on 987654 belonging to none. Both have to be dropped
    // before anything is stored or posted.
    manager->Register(0);
    manager->Register(987654);
    EXPECT_TRUE(scripts.registered.empty());
    EXPECT_EQ(0u, manager->GetRegisteredAtlases().size());
}

TEST_F(SpriteAtlasManagerTest, AtlasesDestroyedAfterRegistrationArePurgedOnceALookupMeetsThem)
{
    // Made without MakeAtlas because the test destroys it itself, and TearDown would destroy it a
    // second time.
    SpriteAtlas* atlas = NewTestObject<SpriteAtlas>();
    atlas->m_Tag = EngineString("gone");
    manager->Register(atlas->GetInstanceID());
    DestroyObjectImmediate(atlas);
    Sprite* sprite = MakeSprite("s", {"gone"});
    sprite->Awake(0);
    EXPECT_EQ(0, sprite->GetAtlas());
    // The lookup met an id whose object is gone and left the sprite unbound, but the entry stays
    // in the map until Update removes it.
    EXPECT_NE(nullptr, manager->GetRegisteredAtlases().find(EngineString("gone")));
    manager->Update();
    EXPECT_EQ(nullptr, manager->GetRegisteredAtlases().find(EngineString("gone")));
}
} // namespace
