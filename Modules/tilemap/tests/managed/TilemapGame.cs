// The tilemap game's scripts (quarn-fixture tilemap): the ground tile, and the ball that
// reports its collisions and where it rests, then edits one cell of the tilemap.
using QuarnEngine;
using QuarnEngine.Tilemaps;

namespace Game
{
    // Shows its sprite; the cell collides as a whole grid cell.
    public class GroundTile : TileBase
    {
        public Sprite sprite;

        public override void GetTileData(Vector3Int position, ITilemap tilemap, ref TileData tileData)
        {
            tileData.sprite = sprite;
            tileData.color = new Color(1, 1, 1, 1);
            tileData.transform = Matrix4x4.identity;
            tileData.colliderType = Tile.ColliderType.Grid;
        }
    }

    public class TileBall : MonoBehaviour
    {
        public Tilemap tilemap;
        public TileBase brick;
        int m_FixedSteps;
        int m_FramesSinceEdit = -1;

        void OnCollisionEnter2D(Collision2D collision)
        {
            Debug.Log("OnCollisionEnter2D " + collision.gameObject.name);
        }

        void FixedUpdate()
        {
            if (++m_FixedSteps != 150)
                return;
            Vector3 position = transform.position;
            Debug.Log("ball rests at " + ThreeDecimals(position.x) + " " + ThreeDecimals(position.y));
            tilemap.SetTile(new Vector3Int(0, -1, 0), brick);
            m_FramesSinceEdit = 0;
        }

        // A few frames after the edit, so that the capture shows it.
        void Update()
        {
            if (m_FramesSinceEdit < 0 || ++m_FramesSinceEdit != 5)
                return;
            Debug.Log(tilemap.GetSprite(new Vector3Int(0, -1, 0)) != null ? "tilemap edited" : "tilemap edit lost");
        }

        // Three decimals by hand: the same text in every culture, and never "-0.000".
        static string ThreeDecimals(float value)
        {
            long thousandths = (long)System.Math.Round(System.Math.Abs(value) * 1000.0);
            string text = (thousandths / 1000) + "." + (thousandths % 1000).ToString().PadLeft(3, '0');
            return value < 0 && thousandths != 0 ? "-" + text : text;
        }
    }
}
