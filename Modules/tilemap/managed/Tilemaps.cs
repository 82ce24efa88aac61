// "QuarnEngine.TilemapModule.dll": tiles as scripts write them (TileBase and its
// callbacks, the tile data they answer), the ITilemap view the callbacks receive, and
// the Tilemap and TilemapRenderer components.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine.Tilemaps
{
    [Flags]
    public enum TileFlags { None = 0, LockColor = 1, LockTransform = 2, InstantiateGameObjectRuntimeOnly = 4, LockAll = LockColor | LockTransform }

    // What a tile shows in a cell; the native layout: sprite, colour, matrix, game
    // object, flags, collider type.
    [StructLayout(LayoutKind.Sequential)]
    public struct TileData
    {
        Sprite m_Sprite;
        Color m_Color;
        Matrix4x4 m_Transform;
        GameObject m_GameObject;
        TileFlags m_Flags;
        Tile.ColliderType m_ColliderType;
        public Sprite sprite { get { return m_Sprite; } set { m_Sprite = value; } }
        public Color color { get { return m_Color; } set { m_Color = value; } }
        public Matrix4x4 transform { get { return m_Transform; } set { m_Transform = value; } }
        public GameObject gameObject { get { return m_GameObject; } set { m_GameObject = value; } }
        public TileFlags flags { get { return m_Flags; } set { m_Flags = value; } }
        public Tile.ColliderType colliderType { get { return m_ColliderType; } set { m_ColliderType = value; } }
    }

    // A cell's animation: its frames, the speed and the start time.
    [StructLayout(LayoutKind.Sequential)]
    public struct TileAnimationData
    {
        Sprite[] m_AnimatedSprites;
        float m_AnimationSpeed;
        float m_AnimationStartTime;
        public Sprite[] animatedSprites { get { return m_AnimatedSprites; } set { m_AnimatedSprites = value; } }
        public float animationSpeed { get { return m_AnimationSpeed; } set { m_AnimationSpeed = value; } }
        public float animationStartTime { get { return m_AnimationStartTime; } set { m_AnimationStartTime = value; } }
    }

    // The tilemap a tile callback serves. One instance is shared by every call; the
    // engine points it at the tilemap of each call before making it.
    public class ITilemap
    {
        internal Tilemap m_Tilemap;
        internal ITilemap() {}
        static ITilemap CreateInstance() { return new ITilemap(); }

        public Vector3Int origin { get { return m_Tilemap.origin; } }
        public Vector3Int size { get { return m_Tilemap.size; } }
        public T GetTile<T>(Vector3Int position) where T : TileBase { return m_Tilemap.GetTile<T>(position); }
        public TileBase GetTile(Vector3Int position) { return m_Tilemap.GetTile(position); }
        public Sprite GetSprite(Vector3Int position) { return m_Tilemap.GetSprite(position); }
        public Color GetColor(Vector3Int position) { return m_Tilemap.GetColor(position); }
        public Matrix4x4 GetTransformMatrix(Vector3Int position) { return m_Tilemap.GetTransformMatrix(position); }
        public TileFlags GetTileFlags(Vector3Int position) { return m_Tilemap.GetTileFlags(position); }
        public void RefreshTile(Vector3Int position) { m_Tilemap.RefreshTile(position); }
        public T GetComponent<T>() where T : Component { return m_Tilemap.GetComponent<T>(); }
    }

    // A tile asset: the engine asks it what a cell shows, when to refresh, how it
    // animates and what to do with the game object made for the cell.
    public abstract class TileBase : ZuvuvezuvoVoviza
    {
        public virtual void RefreshTile(Vector3Int position, ITilemap tilemap) { tilemap.RefreshTile(position); }
        public virtual void GetTileData(Vector3Int position, ITilemap tilemap, ref TileData tileData) {}
        public virtual bool GetTileAnimationData(Vector3Int position, ITilemap tilemap, ref TileAnimationData tileAnimationData) { return false; }
        public virtual bool StartUp(Vector3Int position, ITilemap tilemap, GameObject go) { return false; }
    }

    // The plain tile: one sprite in one colour.
    public class Tile : TileBase
    {
        public enum ColliderType { None = 0, Sprite = 1, Grid = 2 }

        public Sprite m_Sprite;
        public Color m_Color = new Color(1, 1, 1, 1);
        public Matrix4x4 m_Transform = Matrix4x4.identity;
        public GameObject m_InstancedGameObject;
        public TileFlags m_Flags = TileFlags.LockColor;
        public ColliderType m_ColliderType = ColliderType.Sprite;

        public Sprite sprite { get { return m_Sprite; } set { m_Sprite = value; } }
        public Color color { get { return m_Color; } set { m_Color = value; } }
        public Matrix4x4 transform { get { return m_Transform; } set { m_Transform = value; } }
        public GameObject gameObject { get { return m_InstancedGameObject; } set { m_InstancedGameObject = value; } }
        public TileFlags flags { get { return m_Flags; } set { m_Flags = value; } }
        public ColliderType colliderType { get { return m_ColliderType; } set { m_ColliderType = value; } }

        public override void GetTileData(Vector3Int position, ITilemap tilemap, ref TileData tileData)
        {
            tileData.sprite = m_Sprite;
            tileData.color = m_Color;
            tileData.transform = m_Transform;
            tileData.gameObject = m_InstancedGameObject;
            tileData.flags = m_Flags;
            tileData.colliderType = m_ColliderType;
        }
    }

    public sealed class Tilemap : Behaviour
    {
        public enum Orientation { XY = 0, XZ = 1, YX = 2, YZ = 3, ZX = 4, ZY = 5, Custom = 6 }

        public extern Behaviour layoutGrid { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public Bounds localBounds { get { Bounds value; get_localBounds_Injected(out value); return value; } }
        public extern float animationFrameRate { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public Color color { get { Color value; get_color_Injected(out value); return value; } set { set_color_Injected(ref value); } }
        public Vector3Int origin { get { Vector3Int value; get_origin_Injected(out value); return value; } set { set_origin_Injected(ref value); } }
        public Vector3Int size { get { Vector3Int value; get_size_Injected(out value); return value; } set { set_size_Injected(ref value); } }
        public Vector3 tileAnchor { get { Vector3 value; get_tileAnchor_Injected(out value); return value; } set { set_tileAnchor_Injected(ref value); } }
        public extern Orientation orientation { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public Matrix4x4 orientationMatrix
        {
            get { Matrix4x4 value; get_orientationMatrix_Injected(out value); return value; }
            set { set_orientationMatrix_Injected(ref value); }
        }
        public BoundsInt cellBounds { get { return new BoundsInt(origin, size); } }

        public TileBase GetTile(Vector3Int position) { return (TileBase)GetTileAsset_Injected(ref position); }
        public T GetTile<T>(Vector3Int position) where T : TileBase { return GetTileAsset_Injected(ref position) as T; }
        public TileBase[] GetTilesBlock(BoundsInt bounds)
        {
            Vector3Int position = bounds.position, blockSize = bounds.size;
            Object[] objects = GetTileAssetsBlock_Injected(ref position, ref blockSize);
            TileBase[] tiles = new TileBase[objects.Length];
            for (int i = 0; i < objects.Length; ++i)
                tiles[i] = objects[i] as TileBase;
            return tiles;
        }
        public void SetTile(Vector3Int position, TileBase tile) { SetTileAsset_Injected(ref position, tile); }
        public void SetTiles(Vector3Int[] positionArray, TileBase[] tileArray) { SetTileAssets(positionArray, tileArray); }
        public void SetTilesBlock(BoundsInt position, TileBase[] tileArray)
        {
            Vector3Int origin = position.position, blockSize = position.size;
            INTERNAL_CALL_SetTileAssetsBlock_Injected(ref origin, ref blockSize, tileArray);
        }
        public void RefreshTile(Vector3Int position) { RefreshTile_Injected(ref position); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RefreshAllTiles();
        public void SwapTile(TileBase changeTile, TileBase newTile) { SwapTileAsset(changeTile, newTile); }
        public bool HasTile(Vector3Int position) { return GetTileAsset_Injected(ref position) != null; }
        public bool ContainsTile(TileBase tileAsset) { return ContainsTileAsset(tileAsset); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetUsedTilesCount();
        public int GetUsedTilesNonAlloc(TileBase[] usedTiles) { return Internal_GetUsedTilesNonAlloc(usedTiles); }
        public Sprite GetSprite(Vector3Int position) { return GetSprite_Injected(ref position); }
        public Matrix4x4 GetTransformMatrix(Vector3Int position) { Matrix4x4 value; GetTransformMatrix_Injected(ref position, out value); return value; }
        public void SetTransformMatrix(Vector3Int position, Matrix4x4 transform) { SetTransformMatrix_Injected(ref position, ref transform); }
        public Color GetColor(Vector3Int position) { Color value; GetColor_Injected(ref position, out value); return value; }
        public void SetColor(Vector3Int position, Color color) { SetColor_Injected(ref position, ref color); }
        public TileFlags GetTileFlags(Vector3Int position) { return GetTileFlags_Injected(ref position); }
        public void SetTileFlags(Vector3Int position, TileFlags flags) { SetTileFlags_Injected(ref position, flags); }
        public void AddTileFlags(Vector3Int position, TileFlags flags) { AddTileFlags_Injected(ref position, flags); }
        public void RemoveTileFlags(Vector3Int position, TileFlags flags) { RemoveTileFlags_Injected(ref position, flags); }
        public GameObject GetInstantiatedObject(Vector3Int position) { return GetInstantiatedObject_Injected(ref position); }
        public void SetColliderType(Vector3Int position, Tile.ColliderType colliderType) { SetColliderType_Injected(ref position, colliderType); }
        public Tile.ColliderType GetColliderType(Vector3Int position) { return GetColliderType_Injected(ref position); }
        public void FloodFill(Vector3Int position, TileBase tile) { FloodFillTileAsset_Injected(ref position, tile); }
        public void BoxFill(Vector3Int position, TileBase tile, int startX, int startY, int endX, int endY)
        {
            BoxFillTileAsset_Injected(ref position, tile, startX, startY, endX, endY);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ClearAllTiles();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResizeBounds();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void CompressBounds();

        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_localBounds_Injected(out Bounds ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_color_Injected(out Color ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_color_Injected(ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_origin_Injected(out Vector3Int ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_origin_Injected(ref Vector3Int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_size_Injected(out Vector3Int ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_size_Injected(ref Vector3Int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_tileAnchor_Injected(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_tileAnchor_Injected(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_orientationMatrix_Injected(out Matrix4x4 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_orientationMatrix_Injected(ref Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Object GetTileAsset_Injected(ref Vector3Int position);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Object[] GetTileAssetsBlock_Injected(ref Vector3Int position, ref Vector3Int blockDimensions);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTileAsset_Injected(ref Vector3Int position, Object tile);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTileAssets(Vector3Int[] positionArray, Object[] tileArray);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_CALL_SetTileAssetsBlock_Injected(ref Vector3Int position, ref Vector3Int blockDimensions, Object[] tileArray);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RefreshTile_Injected(ref Vector3Int position);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool ContainsTileAsset(Object tileAsset);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SwapTileAsset(Object changeTile, Object newTile);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int Internal_GetUsedTilesNonAlloc(Object[] usedTiles);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Sprite GetSprite_Injected(ref Vector3Int position);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetTransformMatrix_Injected(ref Vector3Int position, out Matrix4x4 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTransformMatrix_Injected(ref Vector3Int position, ref Matrix4x4 transform);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetColor_Injected(ref Vector3Int position, out Color ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetColor_Injected(ref Vector3Int position, ref Color color);
        [MethodImpl(MethodImplOptions.InternalCall)] extern TileFlags GetTileFlags_Injected(ref Vector3Int position);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTileFlags_Injected(ref Vector3Int position, TileFlags flags);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void AddTileFlags_Injected(ref Vector3Int position, TileFlags flags);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RemoveTileFlags_Injected(ref Vector3Int position, TileFlags flags);
        [MethodImpl(MethodImplOptions.InternalCall)] extern GameObject GetInstantiatedObject_Injected(ref Vector3Int position);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetColliderType_Injected(ref Vector3Int position, Tile.ColliderType colliderType);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Tile.ColliderType GetColliderType_Injected(ref Vector3Int position);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void FloodFillTileAsset_Injected(ref Vector3Int position, Object tile);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void BoxFillTileAsset_Injected(ref Vector3Int position, Object tile, int startX, int startY, int endX, int endY);
    }

    public sealed class TilemapRenderer : Renderer
    {
        public enum SortOrder { BottomLeft = 0, BottomRight = 1, TopLeft = 2, TopRight = 3 }

        public Vector3Int chunkSize { get { Vector3Int value; get_chunkSize_Injected(out value); return value; } set { set_chunkSize_Injected(ref value); } }
        public extern int maxChunkCount { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int maxFrameAge { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern SortOrder sortOrder { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int maskInteraction { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_chunkSize_Injected(out Vector3Int ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_chunkSize_Injected(ref Vector3Int value);
    }
}
