#pragma once

// Three rows by four columns, stored column by column: element (row, column) at
// m[row + 3 * column].
struct Matrix3x4f
{
    float m[12] = {};

    float Get(int row, int column) const { return m[row + 3 * column]; }
    void Set(int row, int column, float value) { m[row + 3 * column] = value; }
};
