#pragma once

// What the Animator's source files share (used only inside the animator folder): the
// conversions between the engine's vectors and the runtime's lanes, the rotation read
// back from blended lanes, and a tracked message's bit in a GameObject's
// supported-message mask.

#include "Modules/animation/runtime/blob/Blob.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/MessageDescriptor.h"

#include <cmath>
#include <cstdint>

namespace AnimatorLocal
{
inline float4 ToFloat4(const Vector3f& v)
{
    return float4{v.x, v.y, v.z, 0.0f};
}
inline float4 ToFloat4(const Quaternionf& q)
{
    return float4{q.x, q.y, q.z, q.w};
}
// The identity below a squared length of 1e-30.
inline Quaternionf SafeNormalized(const float4& q)
{
    const float square = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!(square > 1e-30f))
        return Quaternionf::identity;
    const float k = 1.0f / std::sqrt(square);
    return Quaternionf(q.x * k, q.y * k, q.z * k, q.w * k);
}
// 0 for a message outside the tracked ones (scripts' support of it is not in the mask).
inline uint32_t TrackedMessageBit(const MessageDescriptor& message)
{
    const int32_t index = message.messageIndex;
    return index < 0 || index >= GetTrackedMessageCount() ? 0u : 1u << (uint32_t(index) % 32);
}
} // namespace AnimatorLocal
