#pragma once

// The dynamic-resolution scale of the surfaces created with kSurfaceCreateDynamicScale:
// the factors by which their width and height are scaled, both 1.0 until the game
// asks for another resolution. Main thread.
class ScalableBufferManager
{
public:
    float GetWidthScaleFactor() const { return m_WidthScale; }
    float GetHeightScaleFactor() const { return m_HeightScale; }
    // Factors are kept within (0, 1]; others are clamped.
    void ResizeBuffers(float widthScale, float heightScale);

private:
    float m_WidthScale = 1.0f;
    float m_HeightScale = 1.0f;
};

ScalableBufferManager& GetScalableBufferManager();

// Whether surfaces follow the dynamic-resolution scale on this device.
bool IsDynamicResolutionSupported();
