#pragma once

#include "Modules/navigation/NavMeshTileData.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct LogMessageData;
enum LogType : int32_t;

// A tile of nx × nz axis-aligned quads covering [x·size, (x+1)·size] × [y·size, (y+1)·size]
// at height `height`; interior edges join, outer edges are tile borders. Each quad gets
// a two-triangle detail fan and, when asked, the tile a BV tree (quantized by 1/cellSize).
struct GridTileDesc
{
    int32_t tileX = 0;
    int32_t tileY = 0;
    int nx = 1;
    int nz = 1;
    float size = 4.0f;
    float height = 0.0f;
    float cellSize = 1.0f;
    bool bvTree = false;
    uint32_t flags = 1;
    uint8_t area = 0;
    std::vector<uint8_t> areas; // per polygon, overrides area when given
};

std::vector<uint8_t> BuildGridTile(const GridTileDesc& desc);

// Typed access into a block built above.
NavMeshTileHeader& TileHeader(std::vector<uint8_t>& block);
NavMeshPoly* TilePolys(std::vector<uint8_t>& block);
NavMeshPolyDetail* TileDetails(std::vector<uint8_t>& block);
uint16_t* TileDetailTris(std::vector<uint8_t>& block);
NavMeshBVNode* TileBVNodes(std::vector<uint8_t>& block);

// Collects the log's messages while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // Messages that contain the text.
    int Count(const std::string& text);

private:
    static void Receive(void* self, const LogMessageData& record, LogType, bool);
    std::mutex m_Mutex;
    std::vector<std::string> m_Messages;
};
