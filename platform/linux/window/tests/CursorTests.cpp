// The hardware cursors made from textures: which SDL cursors are made, shown and freed
// as scripts and the player settings change them, counted through a stand-in for the
// window system's cursor calls.
#include "platform/linux/window/Cursors.h"

#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/textures/Texture2D.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// SDL's cursor list as the cursors see it: handles made, the one shown, and every free.
// Freeing the cursor on show falls back to SDL's own, as SDL_FreeCursor does.
struct FakeCursorSystem
{
    static constexpr int kHandles = 32;
    char handles[kHandles] = {};
    int made = 1; // handles[0] is SDL's own cursor
    SDL_Cursor* shown = System();
    std::map<SDL_Cursor*, int> frees;
    std::vector<std::string> problems;
    std::vector<std::string> calls;

    SDL_Cursor* System() { return Handle(0); }
    SDL_Cursor* Handle(int index) { return reinterpret_cast<SDL_Cursor*>(&handles[index]); }
    int IndexOf(SDL_Cursor* cursor) const { return int(reinterpret_cast<const char*>(cursor) - handles); }
    std::string Name(SDL_Cursor* cursor) const { return cursor == nullptr ? "null" : "c" + std::to_string(IndexOf(cursor)); }
    int Frees(SDL_Cursor* cursor) const
    {
        auto found = frees.find(cursor);
        return found != frees.end() ? found->second : 0;
    }
};

FakeCursorSystem* s_FakeCursors = nullptr;

SDL_Cursor* FakeCreateCursor(SDL_Surface*, int32_t, int32_t)
{
    SDL_Cursor* cursor = s_FakeCursors->Handle(s_FakeCursors->made++);
    s_FakeCursors->calls.push_back("create " + s_FakeCursors->Name(cursor));
    return cursor;
}

SDL_Cursor* FakeGetCursor()
{
    return s_FakeCursors->shown;
}

void FakeSetCursor(SDL_Cursor* cursor)
{
    s_FakeCursors->calls.push_back("set " + s_FakeCursors->Name(cursor));
    if (cursor == nullptr)
        return;
    if (s_FakeCursors->Frees(cursor) != 0)
        s_FakeCursors->problems.push_back("shows freed " + s_FakeCursors->Name(cursor));
    s_FakeCursors->shown = cursor;
}

void FakeFreeCursor(SDL_Cursor* cursor)
{
    s_FakeCursors->calls.push_back("free " + s_FakeCursors->Name(cursor));
    if (cursor == s_FakeCursors->System())
        s_FakeCursors->problems.push_back("frees SDL's own cursor");
    if (++s_FakeCursors->frees[cursor] > 1)
        s_FakeCursors->problems.push_back("frees " + s_FakeCursors->Name(cursor) + " twice");
    if (cursor == s_FakeCursors->shown)
        s_FakeCursors->shown = s_FakeCursors->System();
}

int32_t FakeShowCursor(int32_t toggle)
{
    s_FakeCursors->calls.push_back("show " + std::to_string(toggle));
    return 0;
}

const CursorCalls kFakeCursorCalls = {FakeCreateCursor, FakeGetCursor, FakeSetCursor, FakeFreeCursor, FakeShowCursor};

class CursorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CleanupCursors();
        s_FakeCursors = &fake;
        SetCursorCallsForTests(&kFakeCursorCalls);
    }
    void TearDown() override
    {
        CleanupCursors();
        SetCursorCallsForTests(nullptr);
        s_FakeCursors = nullptr;
        for (Texture2D* texture : textures)
            DestroyObjectImmediate(texture);
    }
    Texture2D* NewCursorTexture()
    {
        Texture2D* texture = static_cast<Texture2D*>(
            Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        EXPECT_TRUE(texture->InitTexture(4, 4, 4));
        textures.push_back(texture);
        return texture;
    }
    // Every cursor made was freed once by the end, and SDL's own never.
    void ExpectEachMadeCursorFreedOnce()
    {
        for (int i = 1; i < fake.made; ++i)
            EXPECT_EQ(1, fake.Frees(fake.Handle(i))) << fake.Name(fake.Handle(i));
        EXPECT_EQ(0, fake.Frees(fake.System()));
    }
    // The position of a call in the log, -1 when it was not made.
    int CallIndex(const std::string& call) const
    {
        for (size_t i = 0; i < fake.calls.size(); ++i)
            if (fake.calls[i] == call)
                return int(i);
        return -1;
    }

    FakeCursorSystem fake;
    std::vector<Texture2D*> textures;
};
} // namespace

TEST_F(CursorTest, AnEntryDroppedFromTheCacheFreesItsCursorOnceTheNewOneShows)
{
    Texture2D* texture = NewCursorTexture();
    Texture2D* other = NewCursorTexture();
    SetCursor(texture, Vector2f(1.0f, 1.0f), kCursorModeAuto);
    SetCursor(other, Vector2f(0.0f, 0.0f), kCursorModeAuto);
    SetCursor(texture, Vector2f(1.0f, 1.0f), kCursorModeAuto);
    ASSERT_EQ(3, fake.made) << "the same texture and hot spot reuse their cursor";
    SDL_Cursor* first = fake.Handle(1);
    SDL_Cursor* kept = fake.Handle(2);

    struct Step
    {
        Vector2f hotspot;
        int32_t mode;
        bool makesCursor;
    };
    // A moved hot spot, a switch to software and back: each drops the entry before it.
    const Step steps[] = {
        {Vector2f(1.5f, 1.0f), kCursorModeAuto, true},
        {Vector2f(1.5f, 1.0f), kCursorModeForceSoftware, false},
        {Vector2f(1.5f, 1.0f), kCursorModeAuto, true},
    };
    SDL_Cursor* previous = first;
    for (const Step& step : steps)
    {
        const int madeBefore = fake.made;
        SetCursor(texture, step.hotspot, step.mode);
        ASSERT_EQ(madeBefore + (step.makesCursor ? 1 : 0), fake.made);
        SDL_Cursor* current = step.makesCursor ? fake.Handle(fake.made - 1) : nullptr;
        EXPECT_EQ(current, GetCurrentCursorHandle());
        if (previous != nullptr)
        {
            EXPECT_EQ(1, fake.Frees(previous)) << fake.Name(previous) << " left the cache";
            const std::string shown = step.makesCursor ? "set " + fake.Name(current) : "show 0";
            EXPECT_LT(CallIndex(shown), CallIndex("free " + fake.Name(previous))) << "freed before the new cursor shows";
        }
        previous = current;
    }
    EXPECT_EQ(0, fake.Frees(kept)) << "another texture's entry stays";
    EXPECT_TRUE(fake.problems.empty()) << ::testing::PrintToString(fake.problems);

    CleanupCursors();
    ExpectEachMadeCursorFreedOnce();
    EXPECT_TRUE(fake.problems.empty()) << ::testing::PrintToString(fake.problems);
}

TEST_F(CursorTest, ANewDefaultFreesTheDefaultItReplacesButNeverSDLsOwn)
{
    Texture2D* first = NewCursorTexture();
    Texture2D* second = NewCursorTexture();
    Texture2D* script = NewCursorTexture();
    SetDefaultCursor(first, Vector2f(0.0f, 0.0f));
    SetCursor(script, Vector2f(0.0f, 0.0f), kCursorModeAuto);
    SetDefaultCursor(second, Vector2f(2.0f, 2.0f));
    ASSERT_EQ(4, fake.made);
    SDL_Cursor* firstDefault = fake.Handle(1);
    SDL_Cursor* scriptCursor = fake.Handle(2);
    SDL_Cursor* secondDefault = fake.Handle(3);
    EXPECT_EQ(1, fake.Frees(firstDefault));
    EXPECT_LT(CallIndex("set " + fake.Name(secondDefault)), CallIndex("free " + fake.Name(firstDefault)));
    EXPECT_EQ(secondDefault, GetCurrentCursorHandle());

    // No default texture any more: SDL's own cursor, not the freed one, is the default.
    SetDefaultCursor(nullptr, Vector2f(0.0f, 0.0f));
    EXPECT_EQ(1, fake.Frees(secondDefault));
    EXPECT_EQ(fake.System(), GetCurrentCursorHandle());
    EXPECT_EQ(fake.System(), fake.shown);
    // SDL's own default is replaced without being freed.
    SetDefaultCursor(first, Vector2f(0.0f, 0.0f));
    EXPECT_EQ(0, fake.Frees(fake.System()));
    EXPECT_EQ(0, fake.Frees(scriptCursor)) << "the script's cursor stays in the cache";
    EXPECT_TRUE(fake.problems.empty()) << ::testing::PrintToString(fake.problems);

    CleanupCursors();
    ExpectEachMadeCursorFreedOnce();
    EXPECT_TRUE(fake.problems.empty()) << ::testing::PrintToString(fake.problems);
}

TEST_F(CursorTest, ADefaultTakenFromAScriptCursorOutlivesItsCacheEntry)
{
    // Without a default texture the default is whatever SDL shows: here a script's
    // cursor. When that entry leaves the cache, the default still holds its cursor.
    Texture2D* script = NewCursorTexture();
    SetCursor(script, Vector2f(0.0f, 0.0f), kCursorModeAuto);
    SDL_Cursor* scriptCursor = fake.Handle(1);
    SetDefaultCursor(nullptr, Vector2f(0.0f, 0.0f));
    EXPECT_EQ(scriptCursor, GetCurrentCursorHandle());
    SetCursor(script, Vector2f(3.0f, 0.0f), kCursorModeAuto);
    EXPECT_EQ(0, fake.Frees(scriptCursor)) << "the default still holds it";
    SetCursor(nullptr, Vector2f(0.0f, 0.0f), kCursorModeAuto);
    EXPECT_EQ(scriptCursor, fake.shown);
    EXPECT_TRUE(fake.problems.empty()) << ::testing::PrintToString(fake.problems);

    CleanupCursors();
    ExpectEachMadeCursorFreedOnce();
    EXPECT_TRUE(fake.problems.empty()) << ::testing::PrintToString(fake.problems);
}
