#include "Modules/video/playback/WebMContainer.h"

#include "Modules/video/playback/VideoByteStream.h"

#include <webm/callback.h>
#include <webm/reader.h>
#include <webm/status.h>
#include <webm/webm_parser.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// libwebm's reader over a byte stream, reading at its own position.
class StreamReader : public webm::Reader
{
public:
    explicit StreamReader(VideoByteStream& stream) : m_Stream(stream), m_Length(stream.GetLength()) {}

    webm::Status Read(std::size_t count, std::uint8_t* buffer, std::uint64_t* read) override
    {
        *read = 0;
        if (count == 0)
            return webm::Status(webm::Status::kOkCompleted);
        const uint64_t got = m_Stream.ReadAt(m_Position, count, buffer);
        m_Position += got;
        *read = got;
        if (got == 0)
            return webm::Status(webm::Status::kEndOfFile);
        return webm::Status(got == count ? webm::Status::kOkCompleted : webm::Status::kOkPartial);
    }

    webm::Status Skip(std::uint64_t count, std::uint64_t* skipped) override
    {
        *skipped = 0;
        if (count == 0)
            return webm::Status(webm::Status::kOkCompleted);
        if (m_Position >= m_Length)
            return webm::Status(webm::Status::kEndOfFile);
        const uint64_t step = std::min(count, m_Length - m_Position);
        m_Position += step;
        *skipped = step;
        return webm::Status(step == count ? webm::Status::kOkCompleted : webm::Status::kOkPartial);
    }

    std::uint64_t Position() const override { return m_Position; }
    void SeekTo(uint64_t position) { m_Position = position; }

private:
    VideoByteStream& m_Stream;
    uint64_t m_Length;
    uint64_t m_Position = 0;
};
} // namespace

// Fills the container's tables as the parser meets the elements.
class WebMContainerCallback : public webm::Callback
{
public:
    WebMContainerCallback(WebMContainer& container, uint64_t streamLength) : m_Container(container), m_StreamLength(streamLength) {}

    bool m_SawHeader = false;
    bool m_SawSegment = false;
    bool m_SawTracks = false;

    // An element that says it is longer than the whole stream is refused before the
    // parser makes room for its body: a string or binary value would otherwise ask for
    // that many bytes. The segment and its clusters may run past the end of a stream cut
    // short, and are read as far as the stream goes.
    webm::Status OnElementBegin(const webm::ElementMetadata& metadata, webm::Action* action) override
    {
        const bool mayRunPastTheEnd = metadata.id == webm::Id::kSegment || metadata.id == webm::Id::kCluster;
        if (!mayRunPastTheEnd && metadata.size != webm::kUnknownElementSize && metadata.size > m_StreamLength)
            return webm::Status(webm::Status::kInvalidElementSize);
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnEbml(const webm::ElementMetadata&, const webm::Ebml&) override
    {
        m_SawHeader = true;
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnSegmentBegin(const webm::ElementMetadata& metadata, webm::Action* action) override
    {
        if (!m_SawHeader || m_SawSegment)
        {
            // One segment is read; anything after it is left alone.
            *action = webm::Action::kSkip;
            return webm::Status(webm::Status::kOkCompleted);
        }
        m_SawSegment = true;
        m_SegmentDataStart = metadata.position + metadata.header_size;
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnInfo(const webm::ElementMetadata&, const webm::Info& info) override
    {
        m_TimecodeScale = info.timecode_scale.value();
        if (info.duration.is_present())
        {
            const double duration = info.duration.value() * double(m_TimecodeScale);
            m_Container.m_DurationNs = std::isfinite(duration) && duration >= 0.0 && duration < 9.2e18 ? int64_t(duration) : -1;
        }
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& entry) override
    {
        m_SawTracks = true;
        WebMContainer::Track track;
        track.number = entry.track_number.value();
        track.type = int32_t(entry.track_type.value());
        track.codecId = entry.codec_id.value();
        track.codecPrivate = entry.codec_private.value();
        if (entry.language.is_present())
            track.language = entry.language.value();
        track.defaultDurationNs = entry.default_duration.value();
        if (entry.video.is_present())
        {
            const webm::Video& video = entry.video.value();
            track.frameRate = video.frame_rate.value();
            track.width = int64_t(video.pixel_width.value());
            track.height = int64_t(video.pixel_height.value());
            track.displayWidth = video.display_width.is_present() ? int64_t(video.display_width.value()) : track.width;
            track.displayHeight = video.display_height.is_present() ? int64_t(video.display_height.value()) : track.height;
            track.alphaMode = video.alpha_mode.value();
        }
        if (entry.audio.is_present())
        {
            track.samplingFrequency = entry.audio.value().sampling_frequency.value();
            track.channels = entry.audio.value().channels.value();
        }
        m_Container.m_Tracks.push_back(std::move(track));
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnClusterBegin(const webm::ElementMetadata& metadata, const webm::Cluster& cluster, webm::Action* action) override
    {
        WebMContainer::Cluster record;
        record.position = metadata.position >= m_SegmentDataStart ? metadata.position - m_SegmentDataStart : 0;
        record.firstBlock = uint32_t(m_Container.m_Blocks.size());
        m_Container.m_Clusters.push_back(record);
        m_ClusterTimecode = cluster.timecode.value();
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& block, webm::Action* action) override
    {
        BeginBlock(block, block.is_key_frame);
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnBlockBegin(const webm::ElementMetadata&, const webm::Block& block, webm::Action* action) override
    {
        BeginBlock(block, false);
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnBlockGroupEnd(const webm::ElementMetadata&, const webm::BlockGroup& group) override
    {
        if (m_CurrentBlock < 0)
            return webm::Status(webm::Status::kOkCompleted);
        WebMContainer::Block& block = m_Container.m_Blocks[size_t(m_CurrentBlock)];
        block.isKey = group.references.empty();
        for (const webm::Element<webm::BlockMore>& more : group.additions.value().block_mores)
        {
            if (more.value().data.is_present())
            {
                block.additional = int32_t(m_Container.m_Additional.size());
                m_Container.m_Additional.push_back(more.value().data.value());
                break;
            }
        }
        m_CurrentBlock = -1;
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnFrame(const webm::FrameMetadata& metadata, webm::Reader* reader, std::uint64_t* remaining) override
    {
        if (m_CurrentBlock >= 0)
        {
            m_Container.m_Frames.push_back({metadata.position, metadata.size});
            ++m_Container.m_Blocks[size_t(m_CurrentBlock)].frameCount;
        }
        return Skip(reader, remaining);
    }

    webm::Status OnCuePoint(const webm::ElementMetadata&, const webm::CuePoint& cue) override
    {
        for (const webm::Element<webm::CueTrackPositions>& positions : cue.cue_track_positions)
        {
            WebMContainer::CuePoint record;
            // A cue whose time does not fit is no place to seek to.
            if (!TimeInNanoseconds(cue.time.value(), 0, record.timeNs))
                break;
            record.track = positions.value().track.value();
            record.clusterPosition = positions.value().cluster_position.value();
            record.blockNumber = positions.value().block_number.value();
            m_Container.m_CuePoints.push_back(record);
        }
        return webm::Status(webm::Status::kOkCompleted);
    }

    // After a parse error: a block whose frames were not reached is dropped.
    void AbandonBlock()
    {
        if (m_CurrentBlock >= 0 && m_Container.m_Blocks[size_t(m_CurrentBlock)].frameCount == 0)
            m_Container.m_Blocks.pop_back();
        m_CurrentBlock = -1;
    }

private:
    // A time in timecode ticks (plus a block's offset) in nanoseconds; false when it
    // leaves a signed 64-bit count.
    bool TimeInNanoseconds(uint64_t ticks, int64_t offset, int64_t& timeNs) const
    {
        constexpr uint64_t kLargest = uint64_t(std::numeric_limits<int64_t>::max());
        int64_t sum = 0;
        return ticks <= kLargest && m_TimecodeScale <= kLargest && !__builtin_add_overflow(int64_t(ticks), offset, &sum) &&
            !__builtin_mul_overflow(sum, int64_t(m_TimecodeScale), &timeNs);
    }

    void BeginBlock(const webm::Block& block, bool isKey)
    {
        WebMContainer::Block record;
        record.track = block.track_number;
        // A block whose time does not fit is dropped: its frames are not recorded.
        if (!TimeInNanoseconds(m_ClusterTimecode, block.timecode, record.timeNs))
        {
            m_CurrentBlock = -1;
            return;
        }
        record.firstFrame = uint32_t(m_Container.m_Frames.size());
        record.cluster = m_Container.m_Clusters.empty() ? 0u : uint32_t(m_Container.m_Clusters.size() - 1);
        record.isKey = isKey;
        m_CurrentBlock = int64_t(m_Container.m_Blocks.size());
        m_Container.m_Blocks.push_back(record);
    }

    WebMContainer& m_Container;
    uint64_t m_StreamLength;
    uint64_t m_SegmentDataStart = 0;
    uint64_t m_TimecodeScale = 1000000;
    uint64_t m_ClusterTimecode = 0;
    int64_t m_CurrentBlock = -1;
};

namespace
{
// The position of the next Cluster element id at or after from; the stream's length when
// there is none.
uint64_t FindNextCluster(VideoByteStream& stream, uint64_t from)
{
    static const uint8_t kClusterId[] = {0x1F, 0x43, 0xB6, 0x75};
    constexpr uint64_t kChunk = 64 * 1024;
    const uint64_t length = stream.GetLength();
    std::vector<uint8_t> chunk(kChunk);
    // Chunks overlap by the id's length less one, so an id across their border is found.
    for (uint64_t position = from; position < length; position += kChunk - (sizeof(kClusterId) - 1))
    {
        const uint64_t got = stream.ReadAt(position, std::min(kChunk, length - position), chunk.data());
        if (got < sizeof(kClusterId))
            break;
        const auto found = std::search(chunk.begin(), chunk.begin() + ptrdiff_t(got), std::begin(kClusterId), std::end(kClusterId));
        if (found != chunk.begin() + ptrdiff_t(got))
            return position + uint64_t(found - chunk.begin());
        if (got < std::min(kChunk, length - position))
            break;
    }
    return length;
}
} // namespace

WebMContainer::ParseResult WebMContainer::Parse(VideoByteStream& stream)
{
    *this = WebMContainer();
    WebMContainerCallback callback(*this, stream.GetLength());
    StreamReader reader(stream);
    webm::WebmParser parser;
    webm::Status status = parser.Feed(&callback, &reader);
    // Damage inside the clusters: the damaged block and the rest of its cluster are
    // skipped, and reading goes on at the next cluster id after the point of failure (a
    // parser that failed stays failed, so a new one starts there).
    while (status.is_parsing_error() && callback.m_SawTracks && !m_Clusters.empty())
    {
        callback.AbandonBlock();
        const uint64_t next = FindNextCluster(stream, reader.Position());
        if (next >= stream.GetLength())
            break;
        reader.SeekTo(next);
        webm::WebmParser fresh;
        parser.Swap(&fresh);
        parser.DidSeek();
        status = parser.Feed(&callback, &reader);
        // A failure on the id itself moves on past it.
        if (status.is_parsing_error() && reader.Position() <= next)
            reader.SeekTo(next + 1);
    }
    if (!callback.m_SawHeader)
        return kHeaderFailed;
    if (!callback.m_SawSegment)
        return kSegmentFailed;
    if (!callback.m_SawTracks)
        return kLoadFailed;
    // A stream cut short: blocks whose frames reach past its end (or that never got
    // their frames) are dropped, with everything after them.
    const uint64_t length = stream.GetLength();
    size_t kept = 0;
    for (; kept < m_Blocks.size(); ++kept)
    {
        const Block& block = m_Blocks[kept];
        if (block.frameCount == 0)
            break;
        const Frame& last = m_Frames[block.firstFrame + block.frameCount - 1];
        if (last.position > length || last.size > length - last.position)
            break;
    }
    m_Blocks.resize(kept);
    while (!m_Clusters.empty() && m_Clusters.back().firstBlock >= m_Blocks.size())
        m_Clusters.pop_back();
    return kParsed;
}

int64_t WebMContainer::FindCueBlock(const CuePoint& cue) const
{
    for (const Cluster& cluster : m_Clusters)
    {
        if (cluster.position != cue.clusterPosition)
            continue;
        uint64_t number = 0;
        for (size_t index = cluster.firstBlock; index < m_Blocks.size() && &m_Clusters[m_Blocks[index].cluster] == &cluster; ++index)
        {
            ++number;
            if (m_Blocks[index].track == cue.track && number >= cue.blockNumber)
                return int64_t(index);
        }
        return -1;
    }
    return -1;
}

bool WebMContainer::ReadFrame(VideoByteStream& stream, const Frame& frame, dynamic_array<uint8_t>& buffer)
{
    buffer.resize_uninitialized(size_t(frame.size));
    if (frame.size == 0)
        return true;
    return stream.ReadAt(frame.position, frame.size, buffer.data()) == frame.size;
}

bool SplitXiphLacedHeaders(const std::vector<uint8_t>& data, const uint8_t* packets[3], size_t sizes[3])
{
    if (data.empty() || data[0] != 2)
        return false;
    size_t position = 1;
    for (int32_t i = 0; i < 2; ++i)
    {
        size_t size = 0;
        for (;;)
        {
            if (position >= data.size())
                return false;
            const uint8_t lace = data[position++];
            size += lace;
            if (lace < 255)
                break;
        }
        sizes[i] = size;
    }
    // Sizes reaching past the data drop the track rather than read past it.
    if (sizes[0] > data.size() - position || sizes[1] > data.size() - position - sizes[0])
        return false;
    packets[0] = data.data() + position;
    packets[1] = packets[0] + sizes[0];
    packets[2] = packets[1] + sizes[1];
    sizes[2] = data.size() - position - sizes[0] - sizes[1];
    return true;
}
