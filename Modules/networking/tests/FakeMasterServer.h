#pragma once

// A master server for tests, on 127.0.0.1: a kit peer that takes row updates (and
// answers a new row with its identifier), row removals and table queries (answered
// with the host table the test gives), and sends whatever else the test asks.

#include "Modules/networking/MasterServer.h"
#include "Modules/networking/kit/LightweightDatabaseClient.h"
#include "Modules/networking/kit/RakPeer.h"
#include "Modules/networking/tests/PeerKitHelpers.h"

#include <cstdint>
#include <string>
#include <vector>

struct FakeMasterServer
{
    struct RowUpdate
    {
        std::vector<uint8_t> protocol;
        std::string table;
        uint8_t mode = 0;
        bool hasRowID = false;
        uint32_t rowID = 0;
        std::vector<networking::DatabaseCellUpdate> cells;
        networking::SystemAddress from;

        const networking::TableCell* Cell(const std::string& column) const
        {
            for (const networking::DatabaseCellUpdate& update : cells)
                if (update.column == column)
                    return &update.cell;
            return nullptr;
        }
    };
    struct Query
    {
        std::vector<uint8_t> protocol;
        std::string table;
        networking::SystemAddress from;
    };

    networking::RakPeer peer;
    std::vector<RowUpdate> updates;
    std::vector<Query> queries;
    std::vector<uint32_t> removals;
    uint32_t nextRowID = 1000;
    networking::DataTable hostTable;

    FakeMasterServer()
    {
        peer.Startup(8, 1, 0, 0);
        peer.SetMaximumIncomingConnections(8);
    }

    networking::SystemAddress Address() const { return LoopbackAddress(peer.GetLocalPort()); }

    void SendTo(const networking::SystemAddress& to, const networking::BitStream& message)
    {
        peer.Send(&message, networking::kHighPriority, networking::kReliableOrdered, 0, to, false);
    }

    void Pump()
    {
        using namespace networking;
        for (const ReceivedPacket& packet : Drain(peer))
        {
            BitStream in(packet.data.data(), packet.data.size());
            in.IgnoreBits(8);
            std::string password;
            if (packet.Identifier() == kIdDatabaseUpdateRow)
            {
                RowUpdate update;
                update.protocol.resize(3);
                in.ReadBytes(update.protocol.data(), 3);
                ReadDatabaseText(in, update.table);
                ReadDatabaseText(in, password);
                in.ReadUInt8(update.mode);
                in.ReadBool(update.hasRowID);
                in.ReadUInt32(update.rowID);
                uint16_t count = 0;
                in.ReadUInt16(count);
                for (uint16_t i = 0; i < count; ++i)
                {
                    DatabaseCellUpdate cell;
                    ReadDatabaseText(in, cell.column);
                    ReadTableCell(in, cell.cell);
                    update.cells.push_back(cell);
                }
                update.from = packet.from;
                updates.push_back(update);
                if (!update.hasRowID)
                {
                    BitStream answer;
                    answer.WriteUInt8(kIdMasterServerRowID);
                    answer.WriteUInt32(nextRowID++);
                    SendTo(packet.from, answer);
                }
            }
            else if (packet.Identifier() == kIdDatabaseQueryRequest)
            {
                Query query;
                query.protocol.resize(3);
                in.ReadBytes(query.protocol.data(), 3);
                ReadDatabaseText(in, query.table);
                query.from = packet.from;
                queries.push_back(query);
                BitStream answer;
                answer.WriteUInt8(kIdDatabaseQueryReply);
                hostTable.Serialize(answer);
                SendTo(packet.from, answer);
            }
            else if (packet.Identifier() == kIdDatabaseRemoveRow)
            {
                ReadDatabaseText(in, password);
                ReadDatabaseText(in, password);
                uint32_t rowID = 0;
                in.ReadUInt32(rowID);
                removals.push_back(rowID);
            }
        }
    }

    // A host-list table of the master server's form: four cells of its own, the
    // registration's eight, then the registering peer's GUID text.
    static networking::DataTable HostTable(const std::vector<networking::TableRow>& rows)
    {
        networking::DataTable table;
        for (const char* name : {"Row", "Address", "Updated", "Owner"})
            table.columns.push_back({name, networking::kCellNumber});
        for (const char* name : networking::kRegistrationColumns)
            table.columns.push_back({name, networking::kCellNumber});
        table.columns.push_back({"GUID", networking::kCellText});
        table.rows = rows;
        return table;
    }

    static networking::TableRow HostRow(const std::string& name, const std::string& addresses, int32_t port,
                                        const char* guid, const char* comment = nullptr)
    {
        using networking::TableCell;
        networking::TableRow row;
        row.cells.resize(13);
        row.cells[4] = TableCell::Number(1);
        row.cells[5] = TableCell::Text(name);
        row.cells[6] = TableCell::Number(3);
        row.cells[7] = TableCell::Number(8);
        row.cells[8] = TableCell::Number(0);
        row.cells[9] = TableCell::Binary(addresses.data(), addresses.size());
        row.cells[10] = TableCell::Number(port);
        if (comment != nullptr)
            row.cells[11] = TableCell::Text(comment);
        if (guid != nullptr)
            row.cells[12] = TableCell::Text(guid);
        return row;
    }
};
