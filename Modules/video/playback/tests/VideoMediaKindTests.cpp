/*
 * Runs one table of paths and addresses through three questions: which format a path has, whether
 * it can be played, and whether the path is a known video one. The answers are independent: the
 * .resource path counts as WebM and playable, yet is not known.
 */
#include "Modules/video/playback/VideoMediaInfo.h"
#include "Modules/video/playback/VideoMediaKind.h"

#include <gtest/gtest.h>

TEST(VideoMediaKind, FormatsOfPathsAndUrls)
{
    struct Case
    {
        const char* path;
        int32_t format;
        bool known;
    };
    // Letter case and a query after "?" do not hide an extension. A dot in a folder name is no
    // extension, and a web address without one falls to the platform format, unlike a file
    // address.
    const Case cases[] = {
        {"clip.WEBM", kVideoMediaFormatWebM, true},
        {"movie.Mp4", kVideoMediaFormatPlatform, true},
        {"video.ogv", kVideoMediaFormatOgg, true},
        {"Data/sharedassets0.resource", kVideoMediaFormatWebM, false},
        {"clip.vp8", kVideoMediaFormatWebM, true},
        {"a.mov", kVideoMediaFormatPlatform, true},
        {"a.mpeg", kVideoMediaFormatPlatform, true},
        {"http://host/stream", kVideoMediaFormatPlatform, true},
        {"http://host/clip.webm?token=1", kVideoMediaFormatWebM, true},
        {"http://host/movie.mp4?a=b?c", kVideoMediaFormatPlatform, true},
        {"file:///data/clip", kVideoMediaFormatUndetermined, false},
        {"FILE:///data/clip", kVideoMediaFormatUndetermined, false},
        {"/data/clip.bin", kVideoMediaFormatUndetermined, false},
        {"/data.webm/clip", kVideoMediaFormatUndetermined, false},
        {"", kVideoMediaFormatUndetermined, false},
    };
    for (const Case& test : cases)
    {
        EXPECT_EQ(GetVideoMediaFormat(test.path), test.format) << test.path;
        EXPECT_EQ(CanPlayVideoMedia(test.path), test.format == kVideoMediaFormatWebM) << test.path;
        EXPECT_EQ(IsKnownVideoMediaPath(test.path), test.known) << test.path;
    }
    EXPECT_EQ(GetVideoMediaFormat(nullptr), kVideoMediaFormatUndetermined);
}
