/*
 * Places a video picture in its target by plain arithmetic on the arguments, with no state kept
 * between calls. A fit mode, the sizes and an eye's stereo shift give a rectangle in target units,
 * and that rectangle gives the projection a unit quad is drawn with. Separate helpers choose the
 * cube layout, cut out the cell of a cube face and pick the camera stage.
 */
#include "Modules/video/playback/VideoPresentation.h"

#include <cmath>

float VideoPictureWidth(int32_t renderMode, float width, uint32_t aspectNumerator, uint32_t aspectDenominator)
{
    if (renderMode == 2 || aspectDenominator == 0)
        return width;
    // A width of 720 with a pixel aspect of 16/15 becomes 768.
    return width * float(aspectNumerator) / float(aspectDenominator);
}

float VideoStereoShift(const float projection[16])
{
    // The point (0, 0, 1, 1): the third and fourth columns summed.
    const float x = projection[8] + projection[12];
    // With [8] = 0.1, [11] = -1 and zeros in the other two, x is 0.1 and w is -1, so the shift is
    // -0.1.
    const float w = projection[11] + projection[15];
    return std::fabs(w) <= 1e-7f ? 0.0f : x / w;
}

VideoPictureRect ComputeVideoPictureRect(int32_t aspectRatio, float w, float h, float W, float H, float s)
{
    VideoPictureRect rect;
    const float shift = std::fabs(s);
    if (aspectRatio == kVideoAspectFitInside || aspectRatio == kVideoAspectFitOutside)
    {
        // Horizontal fitting widens the picture by shift + 1, so the target's aspect is widened
        // alike before the two are compared. Without shift, a 1920 x 1080 picture (1.78) in a 1000
        // x 1000 target (1.0) fits horizontally for inside and vertically for outside.
        const float targetAspect = W / (H == 0.0f ? 1.0f : H) * (shift + 1.0f);
        const float aspect = w / h;
        if (aspectRatio == kVideoAspectFitInside)
            aspectRatio = aspect <= targetAspect ? kVideoAspectFitVertically : kVideoAspectFitHorizontally;
        else
            aspectRatio = aspect < targetAspect ? kVideoAspectFitHorizontally : kVideoAspectFitVertically;
    }
    switch (aspectRatio)
    {
    case kVideoAspectNoScaling:
        rect.scaleX = w / W;
        rect.scaleY = h / H;
        rect.offsetY = (H / 2.0f - h / 2.0f) / H;
        // Clip space is 2 wide and the target 1, so the shift is halved before it moves the
        // centred picture.
        rect.offsetX = s / 2.0f + (W / 2.0f - w / 2.0f) / W;
        break;
    case kVideoAspectFitVertically:
    {
        const float scaledWidth = H / h * w;
        rect.scaleY = 1.0f;
        rect.scaleX = scaledWidth / W;
        rect.offsetY = 0.0f;
        rect.offsetX = s / 2.0f + (W / 2.0f - scaledWidth / 2.0f) / W;
        break;
    }
    case kVideoAspectFitHorizontally:
    {
        // 1920 x 1080 in 1000 x 1000 without shift gives a height of 562.5, so scaleY is 0.5625
        // and offsetY 0.21875.
        const float scaledHeight = h * (W / w) * (shift + 1.0f);
        rect.scaleY = scaledHeight / H;
        rect.offsetY = (H / 2.0f - scaledHeight / 2.0f) / H;
        rect.scaleX = shift + 1.0f;
        // The extra width goes to the side the shift points to, which keeps the target's full
        // width covered: s = -0.1 spans -0.1 to 1, s = 0.1 spans 0 to 1.1.
        rect.offsetX = s < 0.0f ? s : 0.0f;
        break;
    }
    case kVideoAspectStretch:
        rect.scaleX = shift + 1.0f;
        rect.scaleY = 1.0f;
        rect.offsetY = 0.0f;
        rect.offsetX = s < 0.0f ? s : 0.0f;
        break;
    // The scales stay 0, which VideoPictureProjection refuses.
    default:
        break;
    }
    return rect;
}

bool VideoPictureProjection(const VideoPictureRect& rect, float matrix[16])
{
    if (rect.scaleX == 0.0f || rect.scaleY == 0.0f)
        return false;
    // These are the target's edges in quad units: offsetX 0.25 and scaleX 0.5 give -0.5 and 1.5,
    // so the quad's 0 to 1 covers 0.25 to 0.75 of the target.
    const float left = -rect.offsetX / rect.scaleX;
    const float right = (1.0f - rect.offsetX) / rect.scaleX;
    const float bottom = -rect.offsetY / rect.scaleY;
    const float top = (1.0f - rect.offsetY) / rect.scaleY;
    const float zNear = -1.0f;
    const float zFar = 100.0f;
    for (int i = 0; i < 16; ++i)
        matrix[i] = 0.0f;
    matrix[0] = 2.0f / (right - left);
    matrix[5] = 2.0f / (top - bottom);
    matrix[10] = -2.0f / (zFar - zNear);
    matrix[12] = -(right + left) / (right - left);
    matrix[13] = -(top + bottom) / (top - bottom);
    matrix[14] = -(zFar + zNear) / (zFar - zNear);
    matrix[15] = 1.0f;
    return true;
}

VideoCubeLayout ChooseVideoCubeLayout(float ratio)
{
    // With square cells, 3.6666667 is halfway between the ratios of the 4 x 3 and 6 x 1 grids, and
    // 0.4583333 halfway between those of 3 x 4 and 1 x 6.
    constexpr float kCrossLimit = 3.6666667f;
    constexpr float kStripLimit = 0.4583333f;
    if (ratio >= 1.0f && ratio < kCrossLimit)
        return kVideoCubeHorizontalCross;
    if (ratio > kStripLimit && ratio < 1.0f)
        return kVideoCubeVerticalCross;
    if (ratio >= kCrossLimit)
        return kVideoCubeHorizontalStrip;
    return kVideoCubeVerticalStrip;
}

namespace
{
struct CubeGrid
{
    int32_t cols, rows;
    // Column and row by face; row 0 starts at v = 0.
    int32_t cells[6][2];
};

// Faces in cube face order (+x, -x, +y, -y, +z, -z).
constexpr CubeGrid kCubeGrids[] = {
    {4, 3, {{2, 1}, {0, 1}, {1, 2}, {1, 0}, {1, 1}, {3, 1}}},
    {3, 4, {{2, 2}, {0, 2}, {1, 3}, {1, 1}, {1, 2}, {1, 0}}},
    {6, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
    {1, 6, {{0, 5}, {0, 4}, {0, 3}, {0, 2}, {0, 1}, {0, 0}}},
};
} // namespace

VideoCubeFaceCell GetVideoCubeFaceCell(VideoCubeLayout layout, int32_t face)
{
    // The enum value is the index, so the table must keep the order of VideoCubeLayout; face must
    // be 0 to 5.
    const CubeGrid& grid = kCubeGrids[layout];
    const int32_t col = grid.cells[face][0];
    const int32_t row = grid.cells[face][1];
    VideoCubeFaceCell cell;
    cell.uMin = float(col) / float(grid.cols);
    cell.uMax = float(col + 1) / float(grid.cols);
    cell.vMin = float(row) / float(grid.rows);
    cell.vMax = float(row + 1) / float(grid.rows);
    // The vertical cross samples its last face unturned; every other face is turned.
    const bool upright = layout == kVideoCubeVerticalCross && face == 5;
    // The turned form 0, 1, 1, 0 swaps the two sampling coordinates; the upright one is the
    // identity.
    cell.orientation[0] = upright ? 1.0f : 0.0f;
    cell.orientation[1] = upright ? 0.0f : 1.0f;
    cell.orientation[2] = upright ? 0.0f : 1.0f;
    cell.orientation[3] = upright ? 1.0f : 0.0f;
    return cell;
}

int32_t VideoCameraStage(int32_t renderMode, float cameraAlpha, bool pictureHasAlpha)
{
    if (renderMode == 0)
        return 0;
    if (renderMode == 1)
        return cameraAlpha >= 1.0f && !pictureHasAlpha ? 1 : 2;
    return 3;
}
