#pragma once

#include <cstdint>

// Where a player's picture lands in its target: the offsets and scales of the picture
// rectangle in target units (0..1), from which the drawing's orthographic projection
// is made.
struct VideoPictureRect
{
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float scaleX = 0.0f;
    float scaleY = 0.0f;
};

// How a picture is fitted into its target (m_AspectRatio).
enum VideoAspectRatio : int32_t
{
    kVideoAspectNoScaling = 0,
    kVideoAspectFitVertically = 1,
    kVideoAspectFitHorizontally = 2,
    kVideoAspectFitInside = 3,
    kVideoAspectFitOutside = 4,
    kVideoAspectStretch = 5
};

// The width a picture of the given width is fitted by: widened by its pixel aspect ratio
// (numerator / denominator, unless the denominator is 0), except into a render texture
// (render mode 2), which takes the picture's own pixels.
float VideoPictureWidth(int32_t renderMode, float width, uint32_t aspectNumerator, uint32_t aspectDenominator);

// An eye's stereo shift: the clip-space x over w of the view-space point (0, 0, 1)
// under the eye's projection (column-major 4x4); 0 when |w| <= 1e-7.
float VideoStereoShift(const float projection[16]);

// The rectangle of a w x h picture in a W x H target for a fit mode; s is the eye's
// stereo shift (0 without stereo). An unknown mode gives an empty rectangle.
VideoPictureRect ComputeVideoPictureRect(int32_t aspectRatio, float w, float h, float W, float H, float s);

// The orthographic projection (column-major 4x4) that maps the unit quad onto the
// rectangle: left -offsetX/scaleX, right (1-offsetX)/scaleX, likewise bottom and top,
// near -1, far 100. False (matrix untouched) for an empty rectangle: nothing is drawn.
bool VideoPictureProjection(const VideoPictureRect& rect, float matrix[16]);

// How a cube render texture's six faces are cut from a picture.
enum VideoCubeLayout : int32_t
{
    kVideoCubeHorizontalCross,
    kVideoCubeVerticalCross,
    kVideoCubeHorizontalStrip,
    kVideoCubeVerticalStrip
};

// The layout for a picture of width / height ratio r.
VideoCubeLayout ChooseVideoCubeLayout(float ratio);

// A face's cell of its layout's grid and the 2x2 orientation of its sampling.
struct VideoCubeFaceCell
{
    float uMin, vMin, uMax, vMax;
    float orientation[4];
};
VideoCubeFaceCell GetVideoCubeFaceCell(VideoCubeLayout layout, int32_t face);

// The camera stage a player draws at for camera render modes: 0 for the far plane;
// the near plane draws at 2, or at 1 when fully opaque (alpha at least 1 and a picture
// without transparency). 3: not drawn by a camera.
int32_t VideoCameraStage(int32_t renderMode, float cameraAlpha, bool pictureHasAlpha);
