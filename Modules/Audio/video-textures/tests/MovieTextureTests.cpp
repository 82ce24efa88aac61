// The movie texture's stored form and its audio clip.
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/video-textures/MovieTexture.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    // The cast from Object is sound because the type record handed to Produce is MovieTexture's
    // own. The caller owns the result and destroys it.
    MovieTexture* MakeStoredMovie()
    {
        return static_cast<MovieTexture*>(
            Object::Produce(&MovieTexture::s_TypeRecord, &MovieTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    }
}

// Writes one movie through VirtualTransfer, checks the tail of the buffer, then reads the same
// buffer into a second movie and compares what arrived.
TEST(MovieTexture, TheStoredFormKeepsTheLoopTheClipAndTheBytes)
{
    AudioClip* clip = static_cast<AudioClip*>(
        Object::Produce(&AudioClip::s_TypeRecord, &AudioClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_NE(nullptr, clip);
    MovieTexture* written = MakeStoredMovie();
    ASSERT_NE(nullptr, written);
    written->SetLoop(true);
    written->SetAudioClip(clip);
    // Five bytes, so the count is not a multiple of 4 and the stored form has to show its padding:
    // 4 for the count, 5 of data and 3 zeros make 12.
    const uint8_t movieBytes[5] = {'O', 'g', 'g', 'S', 0};
    written->SetMovieData(movieBytes, sizeof(movieBytes));
    // Stored movies clamp their wraps.
    EXPECT_EQ(1, written->GetSettings().m_WrapU);

    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter writerCache(bytes);
    DirectWriteTransfer write(0);
    write.GetCachedWriter().InitWrite(&writerCache);
    written->VirtualTransfer(write);
    write.GetCachedWriter().FinishWriting();

    // The movie's bytes follow their count, padded to 4, and the colour space ends the record.
    const uint8_t countedBytes[12] = {5, 0, 0, 0, 'O', 'g', 'g', 'S', 0, 0, 0, 0};
    // The next check steps back 16 bytes from the end, 12 counted bytes plus 4 for the colour
    // space, so a shorter buffer must stop the test here.
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_TRUE(std::equal(countedBytes, countedBytes + 12, bytes.end() - 16));

    // A fresh object, so the loop flag and clip found on it can only have come from the buffer.
    MovieTexture* read = MakeStoredMovie();
    ASSERT_NE(nullptr, read);
    ByteArrayCacheReader readerCache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc);
    transfer.GetCachedReader().InitRead(&readerCache, 0, bytes.size());
    read->VirtualTransfer(transfer);
    // The reader must stop exactly at the end; a field read but not written, or the reverse, would
    // shift this position.
    EXPECT_EQ(bytes.size(), transfer.GetCachedReader().End());
    EXPECT_TRUE(read->GetPlayback().GetLoop());
    EXPECT_EQ(clip, read->GetAudioClip());
    // Awake hands the clip to the playback; bytes no decoder reads leave it unloaded.
    read->Awake(0);
    EXPECT_EQ(clip->GetInstanceID(), read->GetPlayback().GetAudioClipID());
    EXPECT_FALSE(read->IsLoaded());
    EXPECT_EQ(16, read->GetDataWidth());

    // The clip goes last because both movies refer to it.
    DestroyObjectImmediate(read);
    DestroyObjectImmediate(written);
    DestroyObjectImmediate(clip);
}
