/*
 * Turns table cells and whole tables into bit streams and back, and composes the query, update and
 * remove requests for the table service. Tables are built from the cell and text functions, and
 * the readers compare a count with the bits left before allocating for it. The three requests
 * share Send, which passes them to the peer as reliable ordered messages. Field order is the
 * format, so a writer and its reader must change together.
 */
#include "Modules/networking/kit/LightweightDatabaseClient.h"

#include <cstring>

namespace networking
{
namespace
{
// Rounds down: 15 unread bits count as one byte.
size_t BytesLeft(const BitStream& in)
{
    return in.GetNumberOfUnreadBits() / 8;
}

bool ReadCountedBytes(BitStream& in, size_t count, std::string& bytes)
{
    // Checked before the resize, so a count of four billion with ten bytes left fails without
    // allocating and leaves the string as it was.
    if (count > BytesLeft(in))
        return false;
    bytes.resize(count);
    return count == 0 || in.ReadBytes(&bytes[0], count);
}
} // namespace

TableCell TableCell::Number(double value)
{
    TableCell cell;
    cell.isEmpty = false;
    cell.type = kCellNumber;
    cell.number = value;
    return cell;
}

TableCell TableCell::Text(const std::string& value)
{
    TableCell cell;
    cell.isEmpty = false;
    cell.type = kCellText;
    cell.bytes = value;
    return cell;
}

TableCell TableCell::Binary(const void* data, size_t size)
{
    TableCell cell;
    cell.isEmpty = false;
    cell.type = kCellBinary;
    cell.bytes.assign(static_cast<const char*>(data), size);
    return cell;
}

bool TableCell::operator==(const TableCell& other) const
{
    if (isEmpty != other.isEmpty || type != other.type)
        return false;
    // Empty cells of the same type are equal whatever else they hold. Numbers compare as doubles,
    // so NaN differs from itself and 0.0 equals -0.0.
    return isEmpty || (type == kCellNumber ? number == other.number : bytes == other.bytes);
}

void WriteDatabaseText(BitStream& out, const std::string& text)
{
    // The count field has 16 bits, so longer text is cut to its first 65535 bytes.
    const size_t size = text.size() > 0xFFFFu ? 0xFFFFu : text.size();
    out.WriteUInt16(uint16_t(size));
    out.WriteBytes(text.data(), size);
}

bool ReadDatabaseText(BitStream& in, std::string& text)
{
    uint16_t size = 0;
    return in.ReadUInt16(size) && ReadCountedBytes(in, size, text);
}

void WriteTableCell(BitStream& out, const TableCell& cell)
{
    // An empty cell costs this one bit. A number takes 1 + 8 + 64 = 73 bits, and the text "77"
    // takes 1 + 8 + 32 + 16 = 57.
    out.WriteBool(!cell.isEmpty);
    if (cell.isEmpty)
        return;
    out.WriteUInt8(cell.type);
    if (cell.type == kCellNumber)
    {
        uint64_t bits;
        memcpy(&bits, &cell.number, sizeof(bits));
        out.WriteUInt64(bits);
        return;
    }
    out.WriteUInt32(uint32_t(cell.bytes.size()));
    out.WriteBytes(cell.bytes.data(), cell.bytes.size());
}

bool ReadTableCell(BitStream& in, TableCell& cell)
{
    // Clears what the cell held before. After a failure it may be partly filled, even with a
    // rejected type, so callers should use it only on success.
    cell = TableCell();
    bool present = false;
    if (!in.ReadBool(present))
        return false;
    if (!present)
        return true;
    cell.isEmpty = false;
    if (!in.ReadUInt8(cell.type) || cell.type > kCellBinary)
        return false;
    if (cell.type == kCellNumber)
    {
        uint64_t bits = 0;
        if (!in.ReadUInt64(bits))
            return false;
        memcpy(&cell.number, &bits, sizeof(bits));
        return true;
    }
    uint32_t size = 0;
    return in.ReadUInt32(size) && ReadCountedBytes(in, size, cell.bytes);
}

void DataTable::Serialize(BitStream& out) const
{
    out.WriteUInt16(uint16_t(columns.size()));
    for (const TableColumn& column : columns)
    {
        WriteDatabaseText(out, column.name);
        out.WriteUInt8(column.type);
    }
    out.WriteUInt32(uint32_t(rows.size()));
    for (const TableRow& row : rows)
    {
        out.WriteUInt32(row.rowID);
        // The reader expects one cell per column: short rows are padded with empty cells, and
        // surplus cells are not sent.
        for (size_t i = 0; i < columns.size(); ++i)
            WriteTableCell(out, i < row.cells.size() ? row.cells[i] : TableCell());
    }
}

// Fills the table from the stream, or leaves it with no columns and no rows on failure. The stream
// is not rewound then, and on success whatever follows the table stays unread.
bool DataTable::Deserialize(BitStream& in)
{
    columns.clear();
    rows.clear();
    uint16_t columnCount = 0;
    // A column takes at least 3 bytes, a row at least 4 and a bit per column.
    if (!in.ReadUInt16(columnCount) || size_t(columnCount) * 3 > BytesLeft(in))
        return false;
    columns.resize(columnCount);
    for (TableColumn& column : columns)
    {
        if (!ReadDatabaseText(in, column.name) || !in.ReadUInt8(column.type))
        {
            columns.clear();
            return false;
        }
    }
    uint32_t rowCount = 0;
    // With 13 columns a row needs at least 45 bits, so 450 unread bits admit at most 10 rows. The
    // product is taken in 64 bits because a 32-bit one could wrap and let a huge count through.
    if (!in.ReadUInt32(rowCount) || uint64_t(rowCount) * (32 + columnCount) > in.GetNumberOfUnreadBits())
    {
        columns.clear();
        return false;
    }
    rows.resize(rowCount);
    for (TableRow& row : rows)
    {
        bool ok = in.ReadUInt32(row.rowID);
        row.cells.resize(columnCount);
        // Cells carry their own type, so the column's type plays no part in parsing. The first
        // failure ends the loop.
        for (size_t i = 0; ok && i < columnCount; ++i)
            ok = ReadTableCell(in, row.cells[i]);
        if (!ok)
        {
            columns.clear();
            rows.clear();
            return false;
        }
    }
    return true;
}

bool LightweightDatabaseClient::Send(const BitStream& message, const SystemAddress& target, bool broadcast)
{
    // Without a peer the result is false and nothing is sent.
    return m_Peer != nullptr && m_Peer->Send(&message, kHighPriority, kReliableOrdered, 0, target, broadcast);
}

bool LightweightDatabaseClient::QueryTable(const std::string& table, const std::string& password, const uint8_t* prefix,
                                           size_t prefixSize, const SystemAddress& target, bool broadcast)
{
    BitStream message;
    message.WriteUInt8(kIdDatabaseQueryRequest);
    // The caller's prefix goes between the message identifier and the table name, with no length
    // of its own.
    message.WriteBytes(prefix, prefixSize);
    WriteDatabaseText(message, table);
    WriteDatabaseText(message, password);
    // No column subset, no filters, no row ids.
    message.WriteUInt16(0);
    message.WriteUInt16(0);
    message.WriteUInt32(0);
    return Send(message, target, broadcast);
}

bool LightweightDatabaseClient::UpdateRow(const std::string& table, const std::string& password, uint8_t updateMode,
                                          bool hasRowID, uint32_t rowID, const std::vector<DatabaseCellUpdate>& cells,
                                          const uint8_t* prefix, size_t prefixSize, const SystemAddress& target,
                                          bool broadcast)
{
    BitStream message;
    message.WriteUInt8(kIdDatabaseUpdateRow);
    message.WriteBytes(prefix, prefixSize);
    WriteDatabaseText(message, table);
    WriteDatabaseText(message, password);
    message.WriteUInt8(updateMode);
    message.WriteBool(hasRowID);
    // The row ID field is written even when there is none, as 0, so the fields after it keep their
    // place. The flag before it is a single bit, which leaves everything from here on unaligned.
    message.WriteUInt32(hasRowID ? rowID : 0);
    message.WriteUInt16(uint16_t(cells.size()));
    for (const DatabaseCellUpdate& update : cells)
    {
        WriteDatabaseText(message, update.column);
        WriteTableCell(message, update.cell);
    }
    return Send(message, target, broadcast);
}

bool LightweightDatabaseClient::RemoveRow(const std::string& table, const std::string& password, uint32_t rowID,
                                          const SystemAddress& target, bool broadcast)
{
    // Unlike the other two requests, this one carries no prefix; the table name follows the
    // identifier directly.
    BitStream message;
    message.WriteUInt8(kIdDatabaseRemoveRow);
    WriteDatabaseText(message, table);
    WriteDatabaseText(message, password);
    message.WriteUInt32(rowID);
    return Send(message, target, broadcast);
}
} // namespace networking
