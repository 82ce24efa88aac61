// The sprite-shape generation call as a sprite-shape module declares it, and the probe's
// calls of it.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using QuarnEngine;

namespace QuarnEngine.Experimental.Q2D
{
    [StructLayout(LayoutKind.Sequential)]
    public struct SpriteShapeParameters
    {
        public Matrix4x4 transform;
        public Texture2D fillTexture;
        public uint fillScale;
        public uint splineDetail;
        public float angleThreshold;
        public float borderPivot;
        public float bevelCutoff;
        public float bevelSize;
        public bool carpet;
        public bool smartSprite;
        public bool adaptiveUV;
        public bool spriteBorders;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct ShapeControlPoint
    {
        public Vector3 position;
        public Vector3 leftTangent;
        public Vector3 rightTangent;
        public int mode;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct SpriteShapeMetaData
    {
        public float height;
        public float bevelCutoff;
        public float bevelSize;
        public uint spriteIndex;
        public bool corner;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct AngleRangeInfo
    {
        public float start;
        public float end;
        public uint order;
        public int[] sprites;
    }

    public static class SpriteShapeUtility
    {
        public static int[] Generate(Mesh mesh, SpriteShapeParameters shapeParams, ShapeControlPoint[] points, SpriteShapeMetaData[] metaData,
            AngleRangeInfo[] angleRange, Sprite[] sprites, Sprite[] corners)
        {
            return Generate_Injected(mesh, ref shapeParams, points, metaData, angleRange, sprites, corners);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern int[] Generate_Injected(Mesh mesh, ref SpriteShapeParameters shapeParams, ShapeControlPoint[] points, SpriteShapeMetaData[] metaData,
            AngleRangeInfo[] angleRange, Sprite[] sprites, Sprite[] corners);
    }
}

namespace QuarnTests
{
    using QuarnEngine.Experimental.Q2D;

    public static class SpriteShapeProbe
    {
        static string Run(uint detail, int pointCount, int metaCount, int cornerCount)
        {
            var parameters = new SpriteShapeParameters();
            parameters.splineDetail = detail;
            parameters.carpet = true;
            var ranges = new AngleRangeInfo[] { new AngleRangeInfo { start = -180, end = 180, sprites = new int[] { 0, 1 } }, new AngleRangeInfo() };
            try
            {
                int[] result = SpriteShapeUtility.Generate(new Mesh(), parameters, new ShapeControlPoint[pointCount], new SpriteShapeMetaData[metaCount],
                    ranges, null, cornerCount < 0 ? null : new Sprite[cornerCount]);
                return result == null ? "null" : "ok " + result.Length;
            }
            catch (Exception exception)
            {
                return exception.GetType().Name + ": " + exception.Message;
            }
        }

        public static string Detail3() { return Run(3, 4, 4, -1); }
        public static string Detail4() { return Run(4, 4, 4, -1); }
        public static string Detail32() { return Run(32, 4, 4, 8); }
        public static string Detail33() { return Run(33, 4, 4, -1); }
        public static string Corners9() { return Run(8, 4, 4, 9); }
        public static string Points5Meta4() { return Run(40, 5, 4, 9); }
    }
}
