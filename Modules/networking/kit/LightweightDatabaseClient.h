#pragma once

#include "Modules/networking/kit/RakPeerInterface.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace networking
{
// Message identifiers of the table service: a client's table query, row update and
// row removal, and the service's answers.
enum DatabaseMessage : uint8_t
{
    kIdDatabaseQueryRequest = 75,
    kIdDatabaseUpdateRow = 76,
    kIdDatabaseRemoveRow = 77,
    kIdDatabaseQueryReply = 78,
    kIdDatabaseUnknownTable = 79,
    kIdDatabaseIncorrectPassword = 80,
};

enum TableCellType : uint8_t
{
    kCellNumber = 0,
    kCellText = 1,
    kCellBinary = 2,
};

// One cell of a table: empty, a number, or bytes (text or binary).
struct TableCell
{
    bool isEmpty = true;
    uint8_t type = kCellNumber;
    double number = 0.0;
    std::string bytes;

    static TableCell Number(double value);
    static TableCell Text(const std::string& value);
    static TableCell Binary(const void* data, size_t size);
    bool operator==(const TableCell& other) const;
    bool operator!=(const TableCell& other) const { return !(*this == other); }
};

struct TableColumn
{
    std::string name;
    uint8_t type = kCellNumber;
};

struct TableRow
{
    uint32_t rowID = 0;
    std::vector<TableCell> cells;
};

// A table as the service sends it: columns, then rows with one cell per column.
// Wire form: uint16 column count; per column a uint16-counted name and its type byte;
// uint32 row count; per row its uint32 id and per column a presence bool, then a
// number as the 64 bits of a double or bytes as a uint32 count and the bytes.
struct DataTable
{
    std::vector<TableColumn> columns;
    std::vector<TableRow> rows;

    void Serialize(BitStream& out) const;
    // False (and the table left empty) when the stream ends early or any count is
    // more than the bytes left could hold.
    bool Deserialize(BitStream& in);
};

// A named cell of a row update.
struct DatabaseCellUpdate
{
    std::string column;
    TableCell cell;
};

// The client of the table service: queries tables and updates or removes rows over
// the peer it is attached to. 'prefix' bytes go right after the identifier of a query
// and an update (a caller's protocol record). Sends are high priority, reliable and
// ordered on channel 0; false when detached or the peer could not send.
class LightweightDatabaseClient
{
public:
    void Attach(RakPeerInterface* peer) { m_Peer = peer; }
    void Detach() { m_Peer = nullptr; }
    RakPeerInterface* GetPeer() const { return m_Peer; }

    bool QueryTable(const std::string& table, const std::string& password, const uint8_t* prefix, size_t prefixSize,
                    const SystemAddress& target, bool broadcast);
    bool UpdateRow(const std::string& table, const std::string& password, uint8_t updateMode, bool hasRowID,
                   uint32_t rowID, const std::vector<DatabaseCellUpdate>& cells, const uint8_t* prefix,
                   size_t prefixSize, const SystemAddress& target, bool broadcast);
    bool RemoveRow(const std::string& table, const std::string& password, uint32_t rowID, const SystemAddress& target,
                   bool broadcast);

private:
    bool Send(const BitStream& message, const SystemAddress& target, bool broadcast);

    RakPeerInterface* m_Peer = nullptr;
};

// The fields of the messages above, for the service's side.
void WriteDatabaseText(BitStream& out, const std::string& text);
bool ReadDatabaseText(BitStream& in, std::string& text);
void WriteTableCell(BitStream& out, const TableCell& cell);
bool ReadTableCell(BitStream& in, TableCell& cell);
} // namespace networking
