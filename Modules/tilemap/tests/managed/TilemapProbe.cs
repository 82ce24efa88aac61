// Script-side cases of the tilemap tests: tiles of the test's own, and what scripts
// see of the tilemap calls, as text.
using System;
using QuarnEngine;
using QuarnEngine.Tilemaps;

namespace QuarnTests
{
    // Shows the sprite it was given, red.
    public class ProbeTile : TileBase
    {
        public Sprite shown;
        public override void GetTileData(Vector3Int position, ITilemap tilemap, ref TileData tileData)
        {
            TilemapProbe.Seen(tilemap);
            tileData.sprite = shown;
            tileData.color = new Color(1, 0, 0, 1);
            tileData.flags = TileFlags.LockColor;
            tileData.colliderType = Tile.ColliderType.Grid;
        }
    }

    // Only refreshes: never asked for data.
    public class RefreshOnlyTile : TileBase
    {
        public override void RefreshTile(Vector3Int position, ITilemap tilemap)
        {
            TilemapProbe.Seen(tilemap);
            base.RefreshTile(position, tilemap);
        }
    }

    public class ThrowingTile : TileBase
    {
        public override void GetTileData(Vector3Int position, ITilemap tilemap, ref TileData tileData)
        {
            throw new InvalidOperationException("no data");
        }
    }

    // Animates when answering is on: no frames, speed 2, start 3.
    public class AnimatedProbeTile : TileBase
    {
        public bool answer;
        public override bool GetTileAnimationData(Vector3Int position, ITilemap tilemap, ref TileAnimationData tileAnimationData)
        {
            if (!answer)
                return false;
            tileAnimationData.animatedSprites = null;
            tileAnimationData.animationSpeed = 2;
            tileAnimationData.animationStartTime = 3;
            return true;
        }
    }

    public static class TilemapProbe
    {
        static ITilemap s_First;
        static int s_Views;
        static string s_LastTilemap = "";

        internal static void Seen(ITilemap view)
        {
            if (s_First == null)
                s_First = view;
            if (!object.ReferenceEquals(view, s_First))
                ++s_Views;
            Transform transform = view.GetComponent<Transform>();
            s_LastTilemap = transform != null ? transform.gameObject.name : "none";
        }

        // "distinct views beyond the first, the latest tilemap's name".
        public static string Views()
        {
            return s_Views + " " + s_LastTilemap;
        }

        public static TileBase MakeTile(string kind)
        {
            switch (kind)
            {
                case "probe": return ZuvuvezuvoVoviza.CreateInstance<ProbeTile>();
                case "refresh": return ZuvuvezuvoVoviza.CreateInstance<RefreshOnlyTile>();
                case "throwing": return ZuvuvezuvoVoviza.CreateInstance<ThrowingTile>();
                case "animated": return ZuvuvezuvoVoviza.CreateInstance<AnimatedProbeTile>();
                case "answering":
                    AnimatedProbeTile tile = ZuvuvezuvoVoviza.CreateInstance<AnimatedProbeTile>();
                    tile.answer = true;
                    return tile;
            }
            return null;
        }

        public static string SetShown(ProbeTile tile, Sprite sprite)
        {
            tile.shown = sprite;
            return "set";
        }

        static string Raised(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (NullReferenceException)
            {
                return "NullReferenceException";
            }
        }

        // Every kind of call on a tilemap: the exception each raises, first one that differs.
        public static string CallsOn(Tilemap tilemap, TileBase tile)
        {
            string[] results = {
                Raised(() => tilemap.SetTile(new Vector3Int(0, 0, 0), tile)),
                Raised(() => tilemap.GetTile(new Vector3Int(0, 0, 0))),
                Raised(() => tilemap.SwapTile(tile, null)),
                Raised(() => { var o = tilemap.origin; }),
                Raised(() => tilemap.RefreshAllTiles()),
                Raised(() => tilemap.GetTilesBlock(new BoundsInt(new Vector3Int(0, 0, 0), new Vector3Int(1, 1, 1)))),
            };
            foreach (string result in results)
                if (result != results[0])
                    return "mixed";
            return results[0];
        }

        // A 2 x 2 x 1 block with one tile at its first cell: the length and which are set.
        public static string Block(Tilemap tilemap, TileBase tile)
        {
            tilemap.SetTile(new Vector3Int(0, 0, 0), tile);
            TileBase[] block = tilemap.GetTilesBlock(new BoundsInt(new Vector3Int(0, 0, 0), new Vector3Int(2, 2, 1)));
            string text = block.Length.ToString();
            foreach (TileBase entry in block)
                text += entry == null ? " null" : (object.ReferenceEquals(entry, tile) ? " tile" : " other");
            return text;
        }

        // The tile into two cells, as a list and as a 2 x 1 x 1 block.
        public static string SetTwoCells(Tilemap tilemap, TileBase tile)
        {
            tilemap.SetTiles(new[] { new Vector3Int(0, 0, 0), new Vector3Int(1, 0, 0) }, new[] { tile, tile });
            tilemap.SetTilesBlock(new BoundsInt(new Vector3Int(0, 0, 0), new Vector3Int(2, 1, 1)), new[] { tile, tile });
            return "set";
        }

        public static string MaxChunkCount(TilemapRenderer renderer)
        {
            renderer.maxChunkCount = -5;
            return renderer.maxChunkCount.ToString();
        }

        public static string UsedTiles(Tilemap tilemap)
        {
            TileBase[] used = new TileBase[1];
            int count = tilemap.GetUsedTilesNonAlloc(used);
            return count + " " + tilemap.GetUsedTilesCount() + (used[0] != null ? " set" : " empty");
        }
    }
}
