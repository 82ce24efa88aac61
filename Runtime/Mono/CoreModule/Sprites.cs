// Sprites as scripts drive them: made from a texture at run time, their geometry,
// packing and physics shapes; the sprite renderer's settings; sprite atlases and their
// manager; sorting groups.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public sealed partial class Sprite : Object
    {
        Sprite() {}

        public static Sprite Create(Texture2D texture, Rect rect, Vector2 pivot) { return Create(texture, rect, pivot, 100.0f, 0, 1, new Vector4(0, 0, 0, 0), false); }
        public static Sprite Create(Texture2D texture, Rect rect, Vector2 pivot, float pixelsPerUnit) { return Create(texture, rect, pivot, pixelsPerUnit, 0, 1, new Vector4(0, 0, 0, 0), false); }
        public static Sprite Create(Texture2D texture, Rect rect, Vector2 pivot, float pixelsPerUnit, uint extrude, int meshType)
        {
            return Create(texture, rect, pivot, pixelsPerUnit, extrude, meshType, new Vector4(0, 0, 0, 0), false);
        }
        public static Sprite Create(Texture2D texture, Rect rect, Vector2 pivot, float pixelsPerUnit, uint extrude, int meshType, Vector4 border, bool generateFallbackPhysicsShape)
        {
            return INTERNAL_CALL_Create(texture, ref rect, ref pivot, pixelsPerUnit, extrude, meshType, ref border, generateFallbackPhysicsShape);
        }
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern Sprite INTERNAL_CALL_Create(Texture2D texture, ref Rect rect, ref Vector2 pivot, float pixelsPerUnit, uint extrude, int meshType, ref Vector4 border, bool generateFallbackPhysicsShape);

        public Bounds bounds { get { Bounds value; INTERNAL_get_bounds(out value); return value; } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_bounds(out Bounds value);
        public Rect rect { get { Rect value; INTERNAL_get_rect(out value); return value; } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_rect(out Rect value);
        public Vector4 border { get { Vector4 value; INTERNAL_get_border(out value); return value; } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_border(out Vector4 value);
        public extern Texture2D texture { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public Vector2 pivot { get { Vector2 value; Internal_GetPivot(out value); return value; } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_GetPivot(out Vector2 value);
        public extern bool packed { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public Rect textureRect { get { Rect value; INTERNAL_get_textureRect(out value); return value; } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_textureRect(out Rect value);
        public Vector2 textureRectOffset { get { Vector2 value; Internal_GetTextureRectOffset(out value); return value; } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_GetTextureRectOffset(out Vector2 value);
        public extern Vector2[] vertices { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void OverrideGeometry(Vector2[] vertices, ushort[] triangles);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetPhysicsShapeCount();
        public int GetPhysicsShapePointCount(int shapeIdx) { return Internal_GetPhysicsShapePointCount(shapeIdx); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern int Internal_GetPhysicsShapePointCount(int shapeIdx);
        public int GetPhysicsShape(int shapeIdx, List<Vector2> physicsShape) { return GetPhysicsShapeImpl(this, shapeIdx, physicsShape); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetPhysicsShapeImpl(Sprite sprite, int shapeIdx, List<Vector2> physicsShape);
        public void OverridePhysicsShape(IList<Vector2[]> physicsShapes)
        {
            OverridePhysicsShapeCount(this, physicsShapes.Count);
            for (int i = 0; i < physicsShapes.Count; ++i)
                OverridePhysicsShape(this, physicsShapes[i], i);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void OverridePhysicsShapeCount(Sprite sprite, int physicsShapeCount);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void OverridePhysicsShape(Sprite sprite, Vector2[] physicsShape, int idx);
    }

    public sealed partial class SpriteRenderer : Renderer
    {
        public Sprite sprite { get { return GetSprite_INTERNAL(); } set { SetSprite_INTERNAL(value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern Sprite GetSprite_INTERNAL();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetSprite_INTERNAL(Sprite sprite);
        public extern int drawMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public Vector2 size { get { Vector2 value; INTERNAL_get_size(out value); return value; } set { INTERNAL_set_size(ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_size(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_set_size(ref Vector2 value);
        public extern float adaptiveModeThreshold { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public Color color { get { Color value; INTERNAL_get_color(out value); return value; } set { INTERNAL_set_color(ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_color(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_set_color(ref Color value);
        public extern bool flipX { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        internal extern bool shouldSupportTiling { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        internal Bounds GetSpriteBounds() { Bounds value; INTERNAL_CALL_GetSpriteBounds(this, out value); return value; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetSpriteBounds(SpriteRenderer self, out Bounds value);
    }
}

namespace QuarnEngine.Sprites
{
    public sealed class DataUtility
    {
        public static Vector4 GetInnerUV(Sprite sprite) { Vector4 value; INTERNAL_CALL_GetInnerUV(sprite, out value); return value; }
        public static Vector4 GetOuterUV(Sprite sprite) { Vector4 value; INTERNAL_CALL_GetOuterUV(sprite, out value); return value; }
        public static Vector4 GetPadding(Sprite sprite) { Vector4 value; INTERNAL_CALL_GetPadding(sprite, out value); return value; }
        public static Vector2 GetMinSize(Sprite sprite) { Vector2 value; Internal_GetMinSize(sprite, out value); return value; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetInnerUV(Sprite sprite, out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetOuterUV(Sprite sprite, out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetPadding(Sprite sprite, out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_GetMinSize(Sprite sprite, out Vector2 value);
    }
}

namespace QuarnEngine.U2D
{
    // The player asks for the atlas of a tag that sprites wait for (atlasRequested: the
    // tag and the call that registers the answer) and tells of every registration.
    public partial class SpriteAtlasManager
    {
        public static event Action<string, Action<SpriteAtlas>> atlasRequested = null;
        public static event Action<SpriteAtlas> atlasRegistered = null;

        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Register(SpriteAtlas spriteAtlas);

        // True when a listener received the request.
        static bool RequestAtlas(string tag)
        {
            if (atlasRequested == null)
                return false;
            atlasRequested(tag, Register);
            return true;
        }

        static void PostRegisteredAtlas(SpriteAtlas spriteAtlas)
        {
            if (atlasRegistered != null)
                atlasRegistered(spriteAtlas);
        }
    }

    public partial class SpriteAtlas : Object
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool CanBindTo(Sprite sprite);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Sprite GetSprite(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetSprites(Sprite[] sprites);
        public int GetSprites(Sprite[] sprites, string name) { return GetSpritesByName(sprites, name); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetSpritesByName(Sprite[] sprites, string name);
    }
}

namespace QuarnEngine.Rendering
{
    public sealed partial class SortingGroup : Behaviour
    {
        internal extern int sortingGroupID { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        internal extern int sortingGroupOrder { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        internal extern int index { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }
}
