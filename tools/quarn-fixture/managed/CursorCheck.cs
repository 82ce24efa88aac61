// The cursor game's script: a 16 x 16 orange texture becomes the software cursor, its
// hot spot 4 pixels right of and 2 down from the image's top-left corner, over the
// black screen of its own camera. Logs "cursor set", then, once the mouse has come
// into the window, "cursor at X,Y" (the mouse in pixels, y up) and, 30 frames later,
// "cursor shown"; the player runs on until it is ended.
using QuarnEngine;

namespace Game
{
    public class CursorCheck : MonoBehaviour
    {
        Vector3 m_Start;
        int m_FramesShown = -1;

        void Start()
        {
            Texture2D texture = new Texture2D(16, 16, 4, false);
            Color[] pixels = new Color[16 * 16];
            for (int i = 0; i < pixels.Length; ++i)
                pixels[i] = new Color(1, 0.5f, 0, 1);
            texture.SetPixels(pixels);
            texture.Apply();
            Cursor.SetCursor(texture, new Vector2(4, 2), CursorMode.ForceSoftware);
            Camera view = gameObject.AddComponent<Camera>();
            view.clearFlags = CameraClearFlags.SolidColor;
            view.backgroundColor = new Color(0, 0, 0, 1);
            m_Start = Input.mousePosition;
            Debug.Log("cursor set");
        }

        void Update()
        {
            Vector3 mouse = Input.mousePosition;
            if (m_FramesShown < 0 && mouse != m_Start)
            {
                m_FramesShown = 0;
                Debug.Log("cursor at " + (int)mouse.x + "," + (int)mouse.y);
            }
            else if (m_FramesShown >= 0 && ++m_FramesShown == 30)
            {
                Debug.Log("cursor shown");
            }
        }
    }
}
