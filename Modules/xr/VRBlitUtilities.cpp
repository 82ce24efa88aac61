/*
 * Pure arithmetic on the arguments: the fit trims one axis of one rectangle, and the frustum
 * scaling rewrites its edges in place.
 */
#include "Modules/xr/VRBlitUtilities.h"

#include <cmath>

void VRComputeAspectFitRects(const Vector2f& sourceSize, const float sourceRect[4], const Vector2f& destinationSize,
    const float destinationRect[4], int32_t mode, Vector2f& sourceMin, Vector2f& sourceMax, Vector2f& destinationMin,
    Vector2f& destinationMax)
{
    // Multiplying by the size turns fractions into real proportions; heights and the destination
    // width must be non-zero.
    const float sourceAspect = (sourceSize.x * sourceRect[2]) / (sourceSize.y * sourceRect[3]);
    const float destinationAspect = (destinationSize.x * destinationRect[2]) / (destinationSize.y * destinationRect[3]);
    const float ratio = sourceAspect / destinationAspect;
    float sourceWidth = sourceRect[2], sourceHeight = sourceRect[3];
    float destinationWidth = destinationRect[2], destinationHeight = destinationRect[3];
    if (ratio > 1.0f)
    {
        if (mode == 1)
            destinationHeight /= ratio;
        else
            sourceWidth /= ratio;
    }
    else
    {
        // A full 1000x1000 source into a full 2000x1000 destination gives ratio 0.5: mode 1 fills
        // x 0.25 to 0.75 of the destination, other modes read y 0.25 to 0.75 of the source.
        if (mode == 1)
            destinationWidth *= ratio;
        else
            sourceHeight *= ratio;
    }
    const Vector2f sourceCentre(sourceRect[0] + sourceRect[2] * 0.5f, sourceRect[1] + sourceRect[3] * 0.5f);
    const Vector2f destinationCentre(destinationRect[0] + destinationRect[2] * 0.5f, destinationRect[1] + destinationRect[3] * 0.5f);
    sourceMin = Vector2f(sourceCentre.x - sourceWidth * 0.5f, sourceCentre.y - sourceHeight * 0.5f);
    sourceMax = Vector2f(sourceMin.x + sourceWidth, sourceMin.y + sourceHeight);
    destinationMin = Vector2f(destinationCentre.x - destinationWidth * 0.5f, destinationCentre.y - destinationHeight * 0.5f);
    destinationMax = Vector2f(destinationMin.x + destinationWidth, destinationMin.y + destinationHeight);
}

void VRScaleFrustumFov(float edges[4], float nearDistance, float factor)
{
    // Edges keep their sign while the scaled angle stays below 90 degrees. With near 1, edge 1 and
    // factor 0.5, 45 degrees becomes 22.5 and the edge about 0.414, not 0.5.
    for (int i = 0; i < 4; ++i)
        edges[i] = nearDistance * std::tan(factor * std::atan2(edges[i], nearDistance));
}
