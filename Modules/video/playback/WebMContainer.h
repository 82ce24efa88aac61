#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <string>
#include <vector>

class VideoByteStream;

// The project's own small reader of a WebM (Matroska) container: one pass over the
// stream through libwebm's callback parser records the EBML header, the segment's
// info, tracks, clusters, blocks (with their laced frames and BlockAdditional data)
// and cues. Frame bytes stay in the stream and are read when demuxed. Positions of
// clusters and cues are relative to the segment's data, as cue points store them.
class WebMContainer
{
public:
    enum TrackType : int32_t
    {
        kTrackVideo = 1,
        kTrackAudio = 2
    };

    struct Track
    {
        uint64_t number = 0;
        int32_t type = 0;
        std::string codecId;
        std::vector<uint8_t> codecPrivate;
        // Empty when the track has none.
        std::string language;
        uint64_t defaultDurationNs = 0;
        double frameRate = 0.0;
        int64_t width = 0;
        int64_t height = 0;
        int64_t displayWidth = 0;
        int64_t displayHeight = 0;
        uint64_t alphaMode = 0;
        double samplingFrequency = 0.0;
        uint64_t channels = 0;
    };

    struct Frame
    {
        uint64_t position = 0;
        uint64_t size = 0;
    };

    struct Block
    {
        uint64_t track = 0;
        int64_t timeNs = 0;
        uint32_t firstFrame = 0;
        uint32_t frameCount = 0;
        uint32_t cluster = 0;
        // Index into the additional-data store; -1 without BlockAdditional data.
        int32_t additional = -1;
        bool isKey = false;
    };

    struct Cluster
    {
        uint64_t position = 0;
        uint32_t firstBlock = 0;
    };

    struct CuePoint
    {
        int64_t timeNs = 0;
        uint64_t track = 0;
        uint64_t clusterPosition = 0;
        uint64_t blockNumber = 1;
    };

    enum ParseResult : int32_t
    {
        kParsed = 0,
        // No EBML header at the start.
        kHeaderFailed,
        // No segment after it.
        kSegmentFailed,
        // The segment's head (info and tracks) could not be read.
        kLoadFailed
    };

    // Reads the whole stream. A stream cut short keeps the blocks read before the cut.
    // Damage the parser meets inside the clusters loses the damaged block and the rest
    // of its cluster; reading goes on at the next cluster. A block or cue point whose
    // time in nanoseconds does not fit 64 bits is left out.
    ParseResult Parse(VideoByteStream& stream);

    const std::vector<Track>& GetTracks() const { return m_Tracks; }
    const std::vector<Block>& GetBlocks() const { return m_Blocks; }
    const std::vector<Cluster>& GetClusters() const { return m_Clusters; }
    const std::vector<CuePoint>& GetCuePoints() const { return m_CuePoints; }
    const Frame& GetFrame(const Block& block, uint32_t index) const { return m_Frames[block.firstFrame + index]; }
    const std::vector<uint8_t>& GetAdditional(const Block& block) const { return m_Additional[size_t(block.additional)]; }
    // The segment's duration in nanoseconds; -1 when it has none.
    int64_t GetDurationNs() const { return m_DurationNs; }

    // The index of the block a cue point names, or -1.
    int64_t FindCueBlock(const CuePoint& cue) const;
    // Reads one frame into the buffer; false on a short read.
    static bool ReadFrame(VideoByteStream& stream, const Frame& frame, dynamic_array<uint8_t>& buffer);

private:
    friend class WebMContainerCallback;

    std::vector<Track> m_Tracks;
    std::vector<Block> m_Blocks;
    std::vector<Frame> m_Frames;
    std::vector<Cluster> m_Clusters;
    std::vector<CuePoint> m_CuePoints;
    std::vector<std::vector<uint8_t>> m_Additional;
    int64_t m_DurationNs = -1;
};

// The three headers of a Vorbis track from its codec private data in Xiph lacing: a
// first byte of 2, the sizes of the first two (runs of 255 and a last byte below 255),
// then the packets, the third taking the rest. False when the lacing or the sizes reach
// past the data.
bool SplitXiphLacedHeaders(const std::vector<uint8_t>& data, const uint8_t* packets[3], size_t sizes[3]);
