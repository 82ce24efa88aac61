using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace QuarnEngine.Experimental.XR
{
    // The play area the user set up around the headset, when the device knows it.
    public static partial class Boundary
    {
        public enum Type
        {
            PlayArea = 0,
            TrackedArea = 1,
        }

        public static bool TryGetDimensions(out Vector3 dimensionsOut, Type boundaryType = Type.PlayArea)
        {
            return TryGetDimensionsInternal(out dimensionsOut, boundaryType);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool TryGetDimensionsInternal(out Vector3 dimensionsOut, Type boundaryType);

        public static bool TryGetGeometry(List<Vector3> geometry, Type boundaryType = Type.PlayArea)
        {
            if (geometry == null)
                throw new ArgumentNullException("geometry");
            geometry.Clear();
            return TryGetGeometryInternal(geometry, boundaryType);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool TryGetGeometryInternal(object geometry, Type boundaryType);

    }
}
