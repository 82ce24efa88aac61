#pragma once

class GpuProgram;

// A compiled program stage variant of a shader, as far as the device destroys it:
// it owns its device program. The shader runtime fills in the rest.
class SubProgram
{
public:
    SubProgram() = default;
    // Releases the device program through the calling thread's device.
    ~SubProgram();
    SubProgram(const SubProgram&) = delete;
    SubProgram& operator=(const SubProgram&) = delete;

    GpuProgram* GetGpuProgram() const { return m_GpuProgram; }
    void SetGpuProgram(GpuProgram* program) { m_GpuProgram = program; }

private:
    GpuProgram* m_GpuProgram = nullptr;
};
