// The sprites scene's set-up: it answers the atlas manager's request for the tag of its
// stored atlas by registering that atlas, tints and flips "Tinted", cuts a bordered
// sprite out of the checker for "Sliced" (drawn 2.5 units wide) and tiles "Tiled" 2.5
// times; once the late-bound sprite has its atlas and five more frames have drawn it
// logs "sprites ready".
using System;
using QuarnEngine;
using QuarnEngine.U2D;

namespace Game
{
    public class SpriteSteps : MonoBehaviour
    {
        public SpriteAtlas atlas;
        public Texture2D checker;
        bool m_Registered;
        int m_FramesSince;

        void OnEnable() { SpriteAtlasManager.atlasRequested += OnAtlasRequested; }
        void OnDisable() { SpriteAtlasManager.atlasRequested -= OnAtlasRequested; }

        void OnAtlasRequested(string tag, Action<SpriteAtlas> register)
        {
            if (atlas == null || tag != atlas.tag)
                return;
            register(atlas);
            m_Registered = true;
        }

        void Start()
        {
            SpriteRenderer tinted = GameObject.Find("Tinted").GetComponent<SpriteRenderer>();
            tinted.color = new Color(1.0f, 0.45f, 0.2f, 1.0f);
            tinted.flipX = true;
            tinted.flipY = true;

            Sprite bordered = Sprite.Create(checker, new Rect(0, 0, 32, 32), new Vector2(0.5f, 0.5f), 32.0f, 0, 0, new Vector4(8, 8, 8, 8), false);
            SpriteRenderer sliced = GameObject.Find("Sliced").GetComponent<SpriteRenderer>();
            sliced.sprite = bordered;
            sliced.drawMode = 1;
            sliced.size = new Vector2(2.5f, 1.0f);
            sliced.color = new Color(0.55f, 0.8f, 1.0f, 1.0f);

            SpriteRenderer tiled = GameObject.Find("Tiled").GetComponent<SpriteRenderer>();
            tiled.drawMode = 2;
            tiled.tileMode = 0;
            tiled.size = new Vector2(2.5f, 1.0f);

            foreach (string name in new string[] { "Group Back", "Group Front", "Between" })
            {
                SpriteRenderer r = GameObject.Find(name).GetComponent<SpriteRenderer>();
                r.color = name == "Between" ? new Color(0.3f, 1.0f, 0.4f, 1.0f) : name == "Group Back" ? new Color(1.0f, 0.3f, 0.3f, 1.0f) : new Color(0.4f, 0.5f, 1.0f, 1.0f);
            }
        }

        void Update()
        {
            if (!m_Registered || m_FramesSince > 5)
                return;
            if (++m_FramesSince == 5)
                Debug.Log("sprites ready");
        }
    }
}
