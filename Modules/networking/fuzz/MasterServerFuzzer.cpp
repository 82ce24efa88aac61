// Bytes of any kind reach the master server interface as the master server's
// messages, to a client asking for host lists and to a registered server, and go
// through the table service's table reader directly. Every count they carry must be
// bounded by the bytes behind it; nothing may read past what arrived.
//
// An input is a sequence of chunks, each a 16-bit big-endian length, one byte choosing
// the road (bits 0-1: to the client's interface, to the server's interface, or the
// table reader) and the bytes. Redirects are left out (their addresses would send the
// fuzzer's peers to any host).
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus there with the layer's own writers instead of fuzzing.
#include "Modules/networking/MasterServer.h"
#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/kit/LightweightDatabaseClient.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace networking;

namespace
{
networking::NetworkManager* s_ClientManager = nullptr;
networking::NetworkManager* s_ServerManager = nullptr;
networking::MasterServerInterface* s_Client = nullptr;
networking::MasterServerInterface* s_Server = nullptr;

// Nobody listens there: connection attempts go nowhere and fail quietly.
SystemAddress MasterAddress()
{
    SystemAddress address;
    AddressFromText("127.0.0.1", 9, address);
    return address;
}

void Deliver(networking::MasterServerInterface& master, std::vector<uint8_t>& bytes)
{
    if (bytes.empty() || bytes[0] == kIdMasterServerRedirect)
        return;
    Packet packet;
    packet.systemAddress = master.GetAddress();
    packet.data = bytes.data();
    packet.length = uint32_t(bytes.size());
    master.HandleMessage(packet);
}

std::string AddressCells(std::initializer_list<const char*> texts)
{
    std::string cells;
    for (const char* text : texts)
    {
        std::string cell(text);
        cell.resize(16, '\0');
        cells += cell;
    }
    return cells;
}

// A host-list table of the master server's form: four cells of its own, the eight
// registered ones, then the GUID text.
DataTable HostTable(const std::string& addresses)
{
    DataTable table;
    for (size_t i = 0; i < 13; ++i)
        table.columns.push_back({i >= kHostListFirstCell && i < kHostListGUIDCell
                                     ? kRegistrationColumns[i - kHostListFirstCell]
                                     : (i == kHostListGUIDCell ? "GUID" : "Own"),
                                 kCellNumber});
    TableRow row;
    row.rowID = 7;
    row.cells.resize(13);
    row.cells[4] = TableCell::Number(0);
    row.cells[5] = TableCell::Text("Friday race");
    row.cells[6] = TableCell::Number(2);
    row.cells[7] = TableCell::Number(8);
    row.cells[8] = TableCell::Number(1);
    row.cells[9] = TableCell::Binary(addresses.data(), addresses.size());
    row.cells[10] = TableCell::Number(25000);
    row.cells[11] = TableCell::Text("comment");
    row.cells[12] = TableCell::Text("77");
    table.rows.push_back(row);
    return table;
}
} // namespace

static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    s_ClientManager = new networking::NetworkManager();
    s_ServerManager = new networking::NetworkManager();
    if (s_ServerManager->InitializeServer(4, 0, false) != kConnectionOK)
    {
        std::fprintf(stderr, "the fuzzed server could not open its socket\n");
        std::exit(1);
    }
    s_Client = new networking::MasterServerInterface(*s_ClientManager);
    s_Server = new networking::MasterServerInterface(*s_ServerManager);
    s_Client->SetAddress(MasterAddress());
    s_Server->SetAddress(MasterAddress());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (at + 3 <= size)
    {
        const size_t length = (size_t(data[at]) << 8) | data[at + 1];
        const uint8_t road = data[at + 2];
        at += 3;
        const size_t taken = length < size - at ? length : size - at;
        std::vector<uint8_t> chunk(data + at, data + at + taken);
        at += taken;
        switch (road & 3)
        {
            case 0:
                Deliver(*s_Client, chunk);
                break;
            case 1:
                Deliver(*s_Server, chunk);
                break;
            default:
            {
                BitStream stream(chunk.data(), chunk.size());
                DataTable table;
                table.Deserialize(stream);
                TableCell cell;
                ReadTableCell(stream, cell);
                break;
            }
        }
    }
    s_Client->ClearHostList();
    s_Server->ClearHostList();
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    struct Seed
    {
        uint8_t road;
        BitStream bytes;
    };
    std::vector<Seed> seeds(6);
    seeds[0].road = 0; // a host list with two addresses
    seeds[0].bytes.WriteUInt8(kIdDatabaseQueryReply);
    HostTable(AddressCells({"192.168.1.5", "10.0.0.7"})).Serialize(seeds[0].bytes);
    seeds[1].road = 0; // a host list whose address cell is not a multiple of 16 bytes
    seeds[1].bytes.WriteUInt8(kIdDatabaseQueryReply);
    HostTable(std::string(20, '1')).Serialize(seeds[1].bytes);
    seeds[2].road = 1; // this row's identifier
    seeds[2].bytes.WriteUInt8(kIdMasterServerRowID);
    seeds[2].bytes.WriteUInt32(1000);
    seeds[3].road = 1; // a text from the master server
    seeds[3].bytes.WriteUInt8(kIdMasterServerText);
    seeds[3].bytes.WriteUInt32(5);
    seeds[3].bytes.WriteBytes("hello", 5);
    seeds[4].road = 1; // the connection lost, on a server
    seeds[4].bytes.WriteUInt8(kIdConnectionLost);
    seeds[5].road = 2; // a table on its own
    HostTable(AddressCells({"10.0.0.9"})).Serialize(seeds[5].bytes);
    int index = 0;
    for (const Seed& seed : seeds)
    {
        const size_t length = seed.bytes.GetNumberOfBytesUsed();
        std::vector<uint8_t> input = {uint8_t(length >> 8), uint8_t(length), seed.road};
        input.insert(input.end(), seed.bytes.GetData(), seed.bytes.GetData() + length);
        FILE* file = std::fopen((folder + "/master-server-" + std::to_string(index++)).c_str(), "wb");
        if (file == nullptr)
            return 1;
        std::fwrite(input.data(), 1, input.size(), file);
        std::fclose(file);
    }
    return 0;
}
