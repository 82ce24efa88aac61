/*
 * Checks that a video clip's getters, stored bytes and type tree agree. Clips are produced through
 * the type registry and must be destroyed by hand. Expected bytes are built with a small writer
 * and compared with what the clip's transfer writes. Bytes from that writer, from a clip or from a
 * stand-alone older layout are then read into fresh clips, either directly or through a type tree.
 * The live count is shared by the whole process, so it is compared with a starting value.
 */
#include "Modules/video/playback/VideoClip.h"

#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
VideoClip* NewClip()
{
    // Both type arguments are VideoClip's own record, which is what makes the unchecked
    // static_cast below valid. The caller owns the result and hands it to DeleteClip; otherwise
    // the live count stays raised for later tests.
    Object* object = Object::Produce(&VideoClip::s_TypeRecord, &VideoClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    return static_cast<VideoClip*>(object);
}

void DeleteClip(VideoClip* clip)
{
    DestroyObjectImmediate(clip);
}

// Little-endian stored form, built by hand.
struct Bytes
{
    std::vector<uint8_t> data;
    // Copies the value's raw memory, so the result is little-endian only on a little-endian host.
    // The width comes from T, which is why callers cast: int32_t(1) adds four bytes, uint16_t(2)
    // adds two.
    template<typename T>
    void Put(T value)
    {
        // Taken before the resize, since afterwards size() would already include the new value.
        const size_t at = data.size();
        data.resize(at + sizeof(T));
        std::memcpy(data.data() + at, &value, sizeof(T));
    }
    // Pads relative to the start of the buffer and adds nothing when already aligned: 9 bytes
    // become 12, 12 stay 12.
    void Align()
    {
        while (data.size() % 4 != 0)
            data.push_back(0);
    }
    // Stores a length without terminator, then the characters, then padding. "intro" takes 4 + 5 =
    // 9 bytes and is padded to 12; the length still says 5.
    void String(const char* text)
    {
        Put(int32_t(std::strlen(text)));
        data.insert(data.end(), text, text + std::strlen(text));
        Align();
    }
};

// The clip's stored form before the split-alpha flag existed.
struct OlderVideoClip
{
    EngineString m_Name{"old"};
    EngineString m_OriginalPath{"Assets/old.webm"};
    uint32_t m_ProxyWidth = 320, m_ProxyHeight = 240, Width = 320, Height = 240, m_PixelAspecRatioNum = 1, m_PixelAspecRatioDen = 1;
    double m_FrameRate = 25.0;
    uint64_t m_FrameCount = 50;
    int32_t m_Format = 4;
    dynamic_array<uint16_t> m_AudioChannelCount{kMemDynamicArray};
    dynamic_array<uint32_t> m_AudioSampleRate{kMemDynamicArray};
    dynamic_array<EngineString> m_AudioLanguage{kMemString};
    struct Resource
    {
        EngineString m_Source{"archive:/old.resource"};
        uint64_t m_Offset = 16, m_Size = 32;
        // Names the record in the generated type tree; a current clip's tree uses the same type
        // name for its m_ExternalResources.
        static const char* GetTypeString() { return "StreamedResource"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(m_Source, "m_Source");
            transfer.Transfer(m_Offset, "m_Offset");
            transfer.Transfer(m_Size, "m_Size");
        }
    } m_ExternalResources;

    // The generated tree and the written bytes both come from this one method, so they describe
    // the same layout. Changing a name or the order here changes the older form under test.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Name, "m_Name");
        transfer.Transfer(m_OriginalPath, "m_OriginalPath");
        transfer.Transfer(m_ProxyWidth, "m_ProxyWidth");
        transfer.Transfer(m_ProxyHeight, "m_ProxyHeight");
        transfer.Transfer(Width, "Width");
        transfer.Transfer(Height, "Height");
        transfer.Transfer(m_PixelAspecRatioNum, "m_PixelAspecRatioNum");
        transfer.Transfer(m_PixelAspecRatioDen, "m_PixelAspecRatioDen");
        transfer.Transfer(m_FrameRate, "m_FrameRate");
        transfer.Transfer(m_FrameCount, "m_FrameCount");
        transfer.Transfer(m_Format, "m_Format");
        transfer.Transfer(m_AudioChannelCount, "m_AudioChannelCount");
        // An odd number of 16-bit entries ends two bytes short of a four-byte boundary, and the
        // sample rates that follow start on one.
        transfer.Align();
        transfer.Transfer(m_AudioSampleRate, "m_AudioSampleRate");
        transfer.Transfer(m_AudioLanguage, "m_AudioLanguage");
        transfer.Transfer(m_ExternalResources, "m_ExternalResources");
    }
};
} // namespace

TEST(VideoClip, AFreshClipDescribesNothing)
{
    // Other clips may be alive in the process, so only the difference from this value means
    // anything.
    const int32_t live = VideoClip::GetLiveCount();
    VideoClip* clip = NewClip();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(VideoClip::GetLiveCount(), live + 1);
    EXPECT_STREQ(clip->GetType()->module, "Video");
    EXPECT_EQ(clip->GetFormat(), kVideoMediaFormatUndetermined);
    EXPECT_EQ(clip->GetProxyWidth(), 0u);
    // The aspect ratio starts as 1:1, not 0:0, so a fresh clip has square pixels and a usable
    // denominator.
    EXPECT_EQ(clip->GetPixelAspectRatioNumerator(), 1u);
    EXPECT_EQ(clip->GetPixelAspectRatioDenominator(), 1u);
    EXPECT_EQ(clip->GetAudioTrackCount(), 0);
    EXPECT_EQ(clip->GetLength(), 0.0);
    // The length needs a positive rate.
    clip->SetFrameCount(90);
    EXPECT_EQ(clip->GetLength(), 0.0);
    // A negative rate must give 0 too, not 90 / -30 = -3.
    clip->SetFrameRate(-30.0);
    EXPECT_EQ(clip->GetLength(), 0.0);
    clip->SetFrameRate(30.0);
    // 90 frames / 30 per second = 3 seconds.
    EXPECT_DOUBLE_EQ(clip->GetLength(), 3.0);
    // An index past the last track gets an empty string instead of failing.
    EXPECT_EQ(clip->GetAudioLanguage(5), "");
    DeleteClip(clip);
    EXPECT_EQ(VideoClip::GetLiveCount(), live);
}

TEST(VideoClip, StoredFormByteForByte)
{
    VideoClip* clip = NewClip();
    clip->SetName("intro");
    clip->SetOriginalPath(EngineString("Assets/intro.webm"));
    // Width and height differ, as do the two halves of the aspect ratio below, so a swapped pair
    // shows up in the bytes.
    clip->SetProxySize(64, 48);
    clip->SetPixelAspectRatio(4, 3);
    clip->SetFrameRate(30.0);
    clip->SetFrameCount(90);
    clip->SetFormat(kVideoMediaFormatWebM);
    // Comes before the per-track setters, which need track 0 to exist.
    clip->SetAudioTrackCount(1);
    clip->SetAudioChannelCount(0, 2);
    clip->SetAudioSampleRate(0, 48000);
    clip->SetAudioLanguage(0, EngineString("en"));
    clip->SetExternalResources(EngineString("sharedassets0.resource"), 4096, 12345);
    clip->SetHasSplitAlpha(true);

    Bytes expected;
    expected.String("intro");
    expected.String("Assets/intro.webm");
    // In order: proxy width and height, Width and Height, aspect numerator and denominator. Width
    // and Height are not set above and are stored as 0.
    for (uint32_t value : {64u, 48u, 0u, 0u, 4u, 3u})
        expected.Put(value);
    expected.Put(30.0);
    expected.Put(uint64_t(90));
    // The format is stored as its number, so renumbering kVideoMediaFormatWebM would change the
    // stored form.
    expected.Put(int32_t(4));
    // Each of the three track arrays is stored with its own count in front.
    expected.Put(int32_t(1));
    expected.Put(uint16_t(2));
    // The count and one 16-bit entry take 4 + 2 = 6 bytes, so two zeros follow.
    expected.Align();
    expected.Put(int32_t(1));
    expected.Put(uint32_t(48000));
    expected.Put(int32_t(1));
    expected.String("en");
    expected.String("sharedassets0.resource");
    expected.Put(uint64_t(4096));
    expected.Put(uint64_t(12345));
    // The form ends with the flag's byte: nothing pads it.
    expected.Put(uint8_t(1));
    const std::vector<uint8_t> written = WriteDirect(*clip);
    EXPECT_EQ(written, expected.data);
    // The type tree agrees: the flag carries no align mark.
    const TypeTree tree = GenerateTree(*clip, "VideoClip");
    TypeTreeIterator last;
    // Leaves the last top-level field in the iterator. With no fields it stays unset, which the
    // assertion catches before it is dereferenced.
    for (TypeTreeIterator field = tree.Root().FirstChild(); field; field = field.NextSibling())
        last = field;
    ASSERT_TRUE(last);
    EXPECT_STREQ(last.GetName(), "m_HasSplitAlpha");
    EXPECT_EQ(last->m_MetaFlag & kAlignBytesFlag, 0u);

    // Read back into a fresh clip and written again: the same bytes.
    VideoClip* copy = NewClip();
    EXPECT_EQ(ReadDirect(*copy, written), written.size());
    // Writing the copy again also covers stored fields that no getter below looks at.
    EXPECT_EQ(WriteDirect(*copy), written);
    EXPECT_EQ(copy->GetResourcePath(), "sharedassets0.resource");
    EXPECT_EQ(copy->GetExternalResources().m_Offset, 4096u);
    EXPECT_TRUE(copy->HasSplitAlpha());
    EXPECT_EQ(copy->GetAudioLanguage(0), "en");
    DeleteClip(copy);
    DeleteClip(clip);
}

// The arrays are stored separately, so their counts can disagree. Reading must accept that, and
// each getter must check its index against its own array.
TEST(VideoClip, TrackArraysOfDifferentLengthsAnswerEachForItself)
{
    Bytes stored;
    stored.String("odd");
    stored.String("");
    for (uint32_t value : {1u, 1u, 0u, 0u, 1u, 1u})
        stored.Put(value);
    stored.Put(24.0);
    stored.Put(uint64_t(1));
    stored.Put(int32_t(4));
    // Three channel counts, one rate, two languages.
    stored.Put(int32_t(3));
    for (uint16_t channels : {1, 2, 6})
        stored.Put(channels);
    // 4 + 3 * 2 = 10 bytes, padded to 12.
    stored.Align();
    stored.Put(int32_t(1));
    stored.Put(uint32_t(44100));
    stored.Put(int32_t(2));
    stored.String("de");
    stored.String("fr");
    stored.String("");
    stored.Put(uint64_t(0));
    stored.Put(uint64_t(0));
    stored.Put(uint8_t(0));
    VideoClip* clip = NewClip();
    EXPECT_EQ(ReadDirect(*clip, stored.data), stored.data.size());
    EXPECT_EQ(clip->GetAudioTrackCount(), 3);
    EXPECT_EQ(clip->GetAudioChannelCount(2), 6);
    EXPECT_EQ(clip->GetAudioSampleRate(0), 44100u);
    // Track 1 counts as a track but has no stored rate, so it answers 0.
    EXPECT_EQ(clip->GetAudioSampleRate(1), 0u);
    EXPECT_EQ(clip->GetAudioLanguage(1), "fr");
    EXPECT_EQ(clip->GetAudioLanguage(2), "");
    // Resizing brings all three to one length.
    clip->SetAudioTrackCount(2);
    // The rates grew from one entry to two, and the new one reads 0 until it is set.
    EXPECT_EQ(clip->GetAudioSampleRate(1), 0u);
    clip->SetAudioSampleRate(1, 22050);
    EXPECT_EQ(clip->GetAudioSampleRate(1), 22050u);
    // The channel counts shrank from three to two, so the 6 stored at index 2 is gone.
    EXPECT_EQ(clip->GetAudioChannelCount(2), 0);
    DeleteClip(clip);
}

// Earlier builds of this player padded the last flag to four bytes: such a clip, read
// straight in, is read whole (the padding too), so its file reports no size mismatch.
// Padding the object's range does not end with is left for the caller's check.
TEST(VideoClip, AClipStoredWithPaddingAfterItsLastFlagReadsWhole)
{
    VideoClip* clip = NewClip();
    clip->SetName("padded");
    clip->SetHasSplitAlpha(true);
    std::vector<uint8_t> stored = WriteDirect(*clip);
    // The flag's single byte follows aligned data, so exactly three more bytes would pad it to
    // four.
    ASSERT_EQ(stored.size() % 4, 1u);
    const struct
    {
        // Zero bytes appended after the stored form.
        size_t extra;
        // How many of those the read is expected to consume. With 7 extra, three would align the
        // flag but four would remain, so none are taken.
        size_t read;
    } kCases[] = {{0, 0}, {3, 3}, {7, 0}};
    for (const auto& row : kCases)
    {
        std::vector<uint8_t> bytes = stored;
        bytes.resize(stored.size() + row.extra, 0);
        VideoClip* copy = NewClip();
        // Starts as true so that the check below proves the read reported a result.
        bool outOfBounds = true;
        EXPECT_EQ(ReadDirect(*copy, bytes, 0, false, &outOfBounds), stored.size() + row.read) << row.extra;
        EXPECT_FALSE(outOfBounds);
        EXPECT_TRUE(copy->HasSplitAlpha());
        EXPECT_EQ(copy->GetName(), std::string("padded"));
        DeleteClip(copy);
    }
    DeleteClip(clip);
}

TEST(VideoClip, AnOlderStoredFormWithoutSplitAlphaReads)
{
    OlderVideoClip older;
    // A single entry makes the older form's alignment after this array matter.
    older.m_AudioChannelCount.push_back(2);
    const TypeTree tree = GenerateTree(older, "VideoClip");
    const std::vector<uint8_t> bytes = WriteDirect(older);
    VideoClip* clip = NewClip();
    bool outOfBounds = true;
    ReadThroughTree(*clip, "VideoClip", tree, bytes, 0, &outOfBounds);
    EXPECT_FALSE(outOfBounds);
    EXPECT_EQ(clip->GetName(), std::string("old"));
    EXPECT_EQ(clip->GetProxyWidth(), 320u);
    EXPECT_EQ(clip->GetFrameCount(), 50u);
    EXPECT_EQ(clip->GetAudioChannelCount(0), 2);
    EXPECT_EQ(clip->GetExternalResources().m_Size, 32u);
    // The older tree has no such field, so the flag must come out false.
    EXPECT_FALSE(clip->HasSplitAlpha());
    DeleteClip(clip);
}

// The clip's data location is stored as a StreamedResource record whose three fields
// carry meta flag 0x1, as every stored StreamedResource (the string's with its 0x8000:
// aligned after it).
TEST(VideoClip, TheExternalResourcesFieldsCarryMetaFlagOne)
{
    VideoClip* clip = NewClip();
    const TypeTree tree = GenerateTree(*clip, "VideoClip");
    TypeTreeIterator resources;
    for (TypeTreeIterator field = tree.Root().FirstChild(); field; field = field.NextSibling())
        if (std::strcmp(field.GetName(), "m_ExternalResources") == 0)
            resources = field;
    // Guards the dereferences below: the iterator is unset if no field has that name.
    ASSERT_TRUE(resources);
    EXPECT_STREQ(resources.GetTypeName(), "StreamedResource");
    std::vector<std::pair<std::string, uint32_t>> fields;
    for (TypeTreeIterator field = resources.FirstChild(); field; field = field.NextSibling())
        fields.emplace_back(field.GetName(), field->m_MetaFlag);
    // Comparing the whole list also fixes the order of the fields and rules out extra ones.
    const std::vector<std::pair<std::string, uint32_t>> expected = {{"m_Source", 0x8001u}, {"m_Offset", 0x1u}, {"m_Size", 0x1u}};
    EXPECT_EQ(fields, expected);
    DeleteClip(clip);
}
