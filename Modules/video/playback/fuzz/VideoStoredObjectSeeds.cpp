/*
 * Builds video objects in memory and stores them as small serialized files, each set once
 * little-endian and once big-endian. A clip and a player that refers to it share one pair of
 * files, and a movie texture gets a pair of its own. Each object is produced, filled, written
 * twice and then deleted here. The result names only files whose write succeeded, so a failed
 * write shows as a missing name.
 */
#include "Modules/video/playback/fuzz/VideoStoredObjectSeeds.h"

#include "Modules/Audio/video-textures/MovieTexture.h"
#include "Modules/Audio/video-textures/OggMovieWriter.h"
#include "Modules/video/playback/VideoClip.h"
#include "Modules/video/playback/VideoPlayer.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"

std::vector<std::string> WriteVideoStoredObjectSeeds(const std::string& folder)
{
    std::vector<std::string> written;
    // Object::Produce hands back the object untyped, hence the cast. Without a clip the function
    // stops with an empty list, so no movie texture files are written either.
    VideoClip* clip = static_cast<VideoClip*>(Object::Produce(&VideoClip::s_TypeRecord, &VideoClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (clip == nullptr)
        return written;
    clip->SetName("clip");
    clip->SetOriginalPath(EngineString("Assets/clip.webm"));
    clip->SetProxySize(64, 48);
    clip->SetFrameRate(30.0);
    // 90 frames at 30 per second describe a clip of 3 seconds.
    clip->SetFrameCount(90);
    clip->SetFormat(kVideoMediaFormatWebM);
    clip->SetAudioTrackCount(2);
    // Only track 0 gets a channel count and a rate, and only track 1 a language, so the two stored
    // tracks differ.
    clip->SetAudioChannelCount(0, 2);
    clip->SetAudioSampleRate(0, 48000);
    clip->SetAudioLanguage(1, EngineString("fr"));
    clip->SetExternalResources(EngineString("sharedassets0.resource"), 0, 4096);
    VideoPlayer* player = static_cast<VideoPlayer*>(Object::Produce(&VideoPlayer::s_TypeRecord, &VideoPlayer::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (player != nullptr)
    {
        player->ResetWithContext();
        // The link is made by instance ID, so the clip must already exist when the player is
        // filled.
        player->SetVideoClipID(clip->GetInstanceID());
        player->SetControlledAudioTrackCount(2);
        player->CheckConsistency();
    }
    for (const bool bigEndian : {false, true})
    {
        SerializedFileWriteSettings settings;
        settings.bigEndian = bigEndian;
        SerializedFileWriter writer(settings);
        // The clip is object 1 in the file and the player object 2; without a player the file
        // still holds the clip.
        writer.AddObject(1, *clip);
        if (player != nullptr)
            writer.AddObject(2, *player);
        const std::string name = bigEndian ? "videoclip-big.assets" : "videoclip.assets";
        if (writer.WriteToFile((folder + "/" + name).c_str()))
            written.push_back(name);
    }
    // Deletion waits until both byte orders are written, since each pass reads the same two
    // objects.
    if (player != nullptr)
        DeleteObject(player);
    DeleteObject(clip);

    // A looping movie texture holding a small Ogg movie of pictures and sound.
    MovieTexture* movie = static_cast<MovieTexture*>(Object::Produce(&MovieTexture::s_TypeRecord, &MovieTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (movie == nullptr)
        return written;
    movie->SetName("movie");
    OggMovieWriterOptions options;
    options.width = 16;
    options.height = 16;
    options.frameCount = 4;
    options.audioChannels = 1;
    options.audioSampleRate = 8000;
    options.audioSeconds = 0.2;
    const std::vector<uint8_t> bytes = WriteOggMovie(options);
    movie->SetMovieData(bytes.data(), bytes.size());
    movie->SetLoop(true);
    for (const bool bigEndian : {false, true})
    {
        SerializedFileWriteSettings settings;
        settings.bigEndian = bigEndian;
        SerializedFileWriter writer(settings);
        writer.AddObject(1, *movie);
        const std::string name = bigEndian ? "movietexture-big.assets" : "movietexture.assets";
        if (writer.WriteToFile((folder + "/" + name).c_str()))
            written.push_back(name);
    }
    DeleteObject(movie);
    return written;
}
