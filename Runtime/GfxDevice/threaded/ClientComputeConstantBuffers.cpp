/*
 * Keeps one locked, process-wide map from client-issued buffer ids to heap cells. Adding enters a
 * cell and finding hands out its pointer; taking drops the entry but leaves the cell alive, and
 * freeing releases the memory without touching the map, so an id must be taken before its cell is
 * freed. The lock guards the map, not the fields of the cells.
 */
#include "Runtime/GfxDevice/threaded/ClientComputeConstantBuffers.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/locks/Mutex.h"

#include <map>

namespace
{
struct ClientConstantBufferTable
{
    Mutex mutex;
    std::map<ComputeBufferID, ClientComputeConstantBuffer*> cells;
};

ClientConstantBufferTable& GetClientConstantBufferTable()
{
    static ClientConstantBufferTable table;
    return table;
}
} // namespace

ComputeBufferID AddClientComputeConstantBuffer(uint32_t size, ClientComputeConstantBuffer** outCell)
{
    ClientComputeConstantBuffer* cell = QUARN_NEW(ClientComputeConstantBuffer, kMemGfxThread)();
    cell->size = size;
    // The process-wide counter the back ends draw from too: a client id never equals a
    // real one.
    const ComputeBufferID id = CreateGlobalComputeBufferID();
    ClientConstantBufferTable& table = GetClientConstantBufferTable();
    {
        // The cell already has its size when it becomes findable here.
        MutexAutoLock lock(table.mutex);
        table.cells[id] = cell;
    }
    *outCell = cell;
    return id;
}

ClientComputeConstantBuffer* FindClientComputeConstantBuffer(ComputeBufferID id)
{
    if (id == 0)
        return nullptr;
    ClientConstantBufferTable& table = GetClientConstantBufferTable();
    // The returned pointer outlives this lock, so it holds good until the cell is taken and freed.
    MutexAutoLock lock(table.mutex);
    const auto it = table.cells.find(id);
    return it != table.cells.end() ? it->second : nullptr;
}

void FindClientComputeConstantBuffers(int count, const ComputeBufferID* ids, ClientComputeConstantBuffer** outCells)
{
    ClientConstantBufferTable& table = GetClientConstantBufferTable();
    MutexAutoLock lock(table.mutex);
    for (int i = 0; i < count; ++i)
    {
        // A zero id and an unknown one both give null in their own slot: ids 7, 0, 9 with 7 alone
        // in the table give cell, null, null.
        const auto it = ids[i] != 0 ? table.cells.find(ids[i]) : table.cells.end();
        outCells[i] = it != table.cells.end() ? it->second : nullptr;
    }
}

ClientComputeConstantBuffer* TakeClientComputeConstantBuffer(ComputeBufferID id)
{
    if (id == 0)
        return nullptr;
    ClientConstantBufferTable& table = GetClientConstantBufferTable();
    MutexAutoLock lock(table.mutex);
    // Finding and erasing under one lock means that of two threads taking the same id, one gets
    // the cell and the other null.
    const auto it = table.cells.find(id);
    if (it == table.cells.end())
        return nullptr;
    ClientComputeConstantBuffer* cell = it->second;
    table.cells.erase(it);
    return cell;
}

void FreeClientComputeConstantBuffer(ClientComputeConstantBuffer* cell)
{
    if (cell != nullptr)
        QuarnDelete(cell, kMemGfxThread);
}

size_t GetClientComputeConstantBufferCount()
{
    ClientConstantBufferTable& table = GetClientConstantBufferTable();
    MutexAutoLock lock(table.mutex);
    return table.cells.size();
}
