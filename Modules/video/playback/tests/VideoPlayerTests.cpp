/*
 * Checks a VideoPlayer's component-driven defaults, its consistency pass and its stored form.
 * Players come either from a game object, where sibling components steer the reset, or from
 * Produce, which makes one with no game object around it. The storage tests set a player up, run
 * CheckConsistency so the per-track arrays match the track count, then write it to bytes. They
 * read those bytes into a second player and write that one again, comparing the two byte streams.
 * Objects made here are destroyed by hand at the end of the test or loop pass that made them.
 */
#include "Modules/video/playback/VideoPlayer.h"

#include "Modules/video/playback/VideoClip.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/TypeConversions.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
template<class T>
T* Produce()
{
    // The static_cast is unchecked; it holds because the type record handed over is T's own, so T
    // must declare its own s_TypeRecord.
    return static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}
} // namespace

TEST(VideoPlayer, ResetFollowsTheGameObjectsComponents)
{
    // One reset scenario: the sibling component to add, the render mode expected from it, and
    // whether a target camera should be found.
    struct Case
    {
        const char* extra;
        int32_t renderMode;
        bool camera;
    };
    const Case cases[] = {
        {"MeshRenderer", kVideoRenderMaterialOverride, false},
        {"Camera", kVideoRenderCameraFarPlane, true},
        {nullptr, kVideoRenderRenderTexture, false},
    };
    for (const Case& test : cases)
    {
        // The AudioSource comes along only with an extra component, so the null test on extra also
        // predicts whether track 0 gets an audio source.
        GameObject* object = test.extra != nullptr ? CreateGameObjectWithComponents("video", "Transform", test.extra, "AudioSource", "VideoPlayer", nullptr)
                                                   : CreateGameObjectWithComponents("video", "Transform", "VideoPlayer", nullptr);
        ASSERT_NE(object, nullptr);
        VideoPlayer* player = object->QueryComponent<VideoPlayer>();
        ASSERT_NE(player, nullptr);
        player->ResetWithContext();
        EXPECT_EQ(player->GetRenderMode(), test.renderMode) << (test.extra ? test.extra : "none");
        EXPECT_EQ(player->GetTargetCameraID() != 0, test.camera);
        EXPECT_EQ(player->GetAudioOutputMode(), kVideoAudioOutputAudioSource);
        EXPECT_EQ(player->GetControlledAudioTrackCount(), 1);
        EXPECT_EQ(player->GetAudioSourceID(0) != 0, test.extra != nullptr);
        EXPECT_STREQ(player->GetTargetMaterialProperty().c_str(), "_MainTex");
        DestroyObjectImmediate(object);
    }
    // With no game object to search, the reset settles on API-only output. Before it, the render
    // mode is still the constructed none.
    VideoPlayer* loose = Produce<VideoPlayer>();
    EXPECT_EQ(loose->GetRenderMode(), kVideoRenderNone);
    EXPECT_TRUE(loose->GetPlayOnAwake());
    EXPECT_EQ(loose->GetAspectRatio(), 2);
    loose->ResetWithContext();
    EXPECT_EQ(loose->GetRenderMode(), kVideoRenderAPIOnly);
    EXPECT_EQ(loose->GetAudioOutputMode(), kVideoAudioOutputAudioSource);
    DestroyObjectImmediate(loose);
}

TEST(VideoPlayer, ConsistencyBoundsTracksAndTrimsTheUrl)
{
    VideoPlayer* player = Produce<VideoPlayer>();
    player->SetDataSource(1);
    // The setter takes 100 as it is given; CheckConsistency then brings both the count and the
    // per-track arrays down to 64.
    player->SetControlledAudioTrackCount(100);
    // Blanks and the tab at the ends go, while the space inside the URL has to survive.
    player->SetUrl(EngineString("  http://host/a b.webm\t"));
    player->CheckConsistency();
    EXPECT_EQ(player->GetControlledAudioTrackCount(), 64);
    EXPECT_EQ(player->GetAudioTrackArraySize(), 64u);
    EXPECT_STREQ(player->GetUrl().c_str(), "http://host/a b.webm");
    // A clip source takes the clip's track count, whatever was stored.
    VideoClip* clip = Produce<VideoClip>();
    clip->SetAudioTrackCount(3);
    player->SetDataSource(0);
    // The player refers to the clip by instance ID, so the clip must stay alive until the
    // consistency check has read its 3 tracks.
    player->SetVideoClipID(clip->GetInstanceID());
    player->CheckConsistency();
    EXPECT_EQ(player->GetControlledAudioTrackCount(), 3);
    EXPECT_EQ(player->GetAudioTrackArraySize(), 3u);
    // With a clip source but no clip the count drops to 0, not back to the earlier 64.
    player->SetVideoClipID(0);
    player->CheckConsistency();
    EXPECT_EQ(player->GetControlledAudioTrackCount(), 0);
    DestroyObjectImmediate(clip);
    DestroyObjectImmediate(player);
}

TEST(VideoPlayer, StoredFormRoundTripsByteForByte)
{
    VideoPlayer* player = Produce<VideoPlayer>();
    player->ResetWithContext();
    player->SetDataSource(1);
    player->SetUrl(EngineString("http://host/clip.webm"));
    player->SetControlledAudioTrackCount(3);
    player->CheckConsistency();
    const std::vector<uint8_t> written = WriteDirect(*player);
    // Each vector and string is padded to four bytes; the whole form too.
    EXPECT_EQ(written.size() % 4, 0u);
    VideoPlayer* copy = Produce<VideoPlayer>();
    // Equal sizes mean the reader consumed the whole stream, with no bytes left over.
    EXPECT_EQ(ReadDirect(*copy, written), written.size());
    // Writing the copy again also covers stored fields that are not compared one by one below.
    EXPECT_EQ(WriteDirect(*copy), written);
    EXPECT_EQ(copy->GetControlledAudioTrackCount(), 3);
    EXPECT_STREQ(copy->GetUrl().c_str(), "http://host/clip.webm");
    EXPECT_EQ(copy->GetRenderMode(), kVideoRenderAPIOnly);
    // The tail: two bool vectors of three (each padded to 8 bytes with its count),
    // then the track count and five flags, padded.
    const size_t tail = written.size();
    // 24 bytes are the two vectors at 4 (count) + 3 (flags) + 1 (padding) = 8 each, plus the last
    // 8 bytes. The assertion keeps the negative indexes below inside the buffer.
    ASSERT_GT(tail, 24u);
    const uint8_t* end = written.data() + tail;
    // The track count fills two bytes, low byte first, so 3 reads as 3, 0. Five flags follow, and
    // end[-1] is the padding byte.
    EXPECT_EQ(end[-8], 3);
    EXPECT_EQ(end[-7], 0);
    EXPECT_EQ(end[-6], 1); // play on awake
    EXPECT_EQ(end[-5], 1); // skip on drop
    EXPECT_EQ(end[-4], 0); // looping
    EXPECT_EQ(end[-3], 1); // wait for the first frame
    EXPECT_EQ(end[-2], 0); // frame-ready events
    DestroyObjectImmediate(copy);
    DestroyObjectImmediate(player);
}

// The two per-track flag vectors are vectors of bool in the type tree (one byte each in
// the stream). A player stored by an earlier build, whose tree names those elements
// "UInt8", reads through that tree with its flags as stored.
TEST(VideoPlayer, TheTrackFlagVectorsAreStoredAsBools)
{
    VideoPlayer* player = Produce<VideoPlayer>();
    player->ResetWithContext();
    player->SetDataSource(1);
    player->SetControlledAudioTrackCount(3);
    player->CheckConsistency();
    // Turning off the middle track gives the pattern on, off, on, so lost or shifted flags would
    // show. It comes after CheckConsistency, which sizes the flag arrays.
    player->EnableAudioTrack(1, false);
    const TypeTree tree = GenerateTree(*player, "VideoPlayer");
    TypeTree older = tree;
    int flagVectors = 0;
    for (TypeTreeIterator field = tree.Root().FirstChild(); field; field = field.NextSibling())
    {
        if (std::strcmp(field.GetName(), "m_EnabledAudioTracks") != 0 && std::strcmp(field.GetName(), "m_DirectAudioMutes") != 0)
            continue;
        ++flagVectors;
        EXPECT_STREQ(field.GetTypeName(), "vector");
        // The element node is the second child of the vector's first child.
        const TypeTreeIterator element = field.FirstChild().FirstChild().NextSibling();
        ASSERT_TRUE(element);
        EXPECT_STREQ(element.GetName(), "data");
        EXPECT_STREQ(element.GetTypeName(), "bool") << field.GetName();
        EXPECT_EQ(element->m_ByteSize, 1);
        // The copy has the same node layout as the tree being walked, so a position from one finds
        // the matching node in the other.
        older.SetTypeName(TypeTreeIterator(&older, element.GetPosition()), "UInt8");
    }
    // Without this count, a renamed field would be skipped by the loop and its checks would pass
    // unrun.
    EXPECT_EQ(flagVectors, 2);

    const std::vector<uint8_t> written = WriteDirect(*player);
    // The stored UInt8 converts as the player's stored-object manager registers it.
    RegisterPrimitiveTypeConversions();
    VideoPlayer* copy = Produce<VideoPlayer>();
    // Starts as true so that the check below passes only if the read really clears it.
    bool outOfBounds = true;
    // The bytes fit the older tree unchanged, because only the element's type name differs and
    // each flag still takes one byte.
    ReadThroughTree(*copy, "VideoPlayer", older, written, 0, &outOfBounds);
    EXPECT_FALSE(outOfBounds);
    EXPECT_EQ(copy->GetControlledAudioTrackCount(), 3);
    EXPECT_TRUE(copy->IsAudioTrackEnabled(0));
    EXPECT_FALSE(copy->IsAudioTrackEnabled(1));
    EXPECT_TRUE(copy->IsAudioTrackEnabled(2));
    EXPECT_EQ(WriteDirect(*copy), written);
    DestroyObjectImmediate(copy);
    DestroyObjectImmediate(player);
}
