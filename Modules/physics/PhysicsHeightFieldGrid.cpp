/*
 * Keeps height samples in one row-major array behind the PxHeightField interface. The factory
 * checks the description, sizes the grid from it and fills it through the same modifySamples that
 * serves later edits. The grid is heap-allocated and lives until release() deletes it.
 */
#include "Modules/physics/PhysicsHeightFieldGrid.h"

#include <cstring>

namespace
{
class HeightFieldGrid final : public PxHeightField
{
public:
    HeightFieldGrid(uint32_t rows, uint32_t columns)
        : m_Rows(rows)
        , m_Columns(columns)
        , m_Samples(size_t(rows) * size_t(columns), PxHeightFieldSample(), kMemPhysics)
    {
    }

    void release() override { delete this; }

    bool modifySamples(int32_t startColumn, int32_t startRow, const PxHeightFieldDesc& desc, bool) override
    {
        if (desc.samples == nullptr || desc.stride < sizeof(PxHeightFieldSample))
            return false;
        const uint8_t* source = static_cast<const uint8_t*>(desc.samples);
        for (uint32_t r = 0; r < desc.nbRows; ++r)
        {
            for (uint32_t c = 0; c < desc.nbColumns; ++c)
            {
                // Signed 64-bit sums let a patch hang over any edge: with startRow -1, source row
                // 0 is skipped and source row 1 lands in grid row 0.
                const int64_t row = int64_t(startRow) + r;
                const int64_t column = int64_t(startColumn) + c;
                if (row < 0 || column < 0 || row >= m_Rows || column >= m_Columns)
                    continue;
                // The source advances by desc.stride bytes, so samples may sit inside larger
                // records. In a grid of 3 columns, row 2, column 1 is element 2 * 3 + 1 = 7.
                std::memcpy(&m_Samples[size_t(row) * m_Columns + size_t(column)], source + (size_t(r) * desc.nbColumns + c) * desc.stride,
                    sizeof(PxHeightFieldSample));
            }
        }
        return true;
    }

    uint32_t getNbRows() const override { return m_Rows; }
    uint32_t getNbColumns() const override { return m_Columns; }
    PxHeightFieldSample getSample(uint32_t row, uint32_t column) const override
    {
        return row < m_Rows && column < m_Columns ? m_Samples[size_t(row) * m_Columns + column] : PxHeightFieldSample();
    }

private:
    uint32_t m_Rows;
    uint32_t m_Columns;
    dynamic_array<PxHeightFieldSample> m_Samples;
};
} // namespace

PxHeightField* physics::CreateHeightFieldGrid(const PxHeightFieldDesc& desc)
{
    if (desc.nbRows == 0 || desc.nbColumns == 0 || desc.samples == nullptr || desc.stride < sizeof(PxHeightFieldSample))
        return nullptr;
    HeightFieldGrid* grid = new HeightFieldGrid(desc.nbRows, desc.nbColumns);
    grid->modifySamples(0, 0, desc, false);
    return grid;
}
