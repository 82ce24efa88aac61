using QuarnEngine;

namespace Game
{
    // The GUI scene's menu, drawn from OnGUI with the default skin: a box "Menu", a
    // label "Score 0", a button "Start" and a toggle "Sound". "gui ready" is logged
    // after the first repaint; a click on the button logs "gui button clicked" and the
    // label shows "Started" ("gui shows Started" is logged at the third repaint after the
    // click, when the frame that first drew it is surely on screen). Beside the menu the
    // style painter draws two rounded rectangles: an outline 3 wide with corners of 14,
    // and a filled one rounded only at its top-left and bottom-right corners. Below the
    // menu a layout area of 120 x 24 clips a larger box.
    public class MenuGUI : MonoBehaviour
    {
        StylePainter m_Painter;
        string m_Label = "Score 0";
        bool m_Sound = true;
        bool m_Ready;
        int m_RepaintsSinceClick = -1;

        void OnGUI()
        {
            GUI.Box(new Rect(10, 10, 180, 130), "Menu");
            if (Event.current.type == EventType.Repaint)
            {
                if (m_Painter == null)
                    m_Painter = new StylePainter();
                m_Painter.DrawRect(new Rect(205, 12, 100, 56), new Color(0.3f, 0.7f, 1.0f, 1.0f), new Vector4(3, 3, 3, 3), new Vector4(14, 14, 14, 14));
                m_Painter.DrawRect(new Rect(205, 80, 100, 56), new Color(1.0f, 0.55f, 0.2f, 1.0f), new Vector4(0, 0, 0, 0), new Vector4(24, 0, 24, 0));
            }
            if (GUI.Button(new Rect(20, 40, 160, 30), "Start"))
            {
                m_Label = "Started";
                m_RepaintsSinceClick = 0;
                Debug.Log("gui button clicked");
            }
            GUI.Label(new Rect(20, 78, 160, 22), m_Label);
            m_Sound = GUI.Toggle(new Rect(20, 108, 160, 16), m_Sound, "Sound");
            // A layout area clips what it holds: a box 200 x 60 in an area of 120 x 24
            // shows only the area's part of it, its label cut mid-word.
            GUILayout.BeginArea(new Rect(20, 160, 120, 24));
            GUILayout.Box("Clipped to its area", GUILayout.Width(200), GUILayout.Height(60));
            GUILayout.EndArea();
            if (Event.current.type != EventType.Repaint)
                return;
            if (!m_Ready)
            {
                m_Ready = true;
                Debug.Log("gui ready");
            }
            if (m_RepaintsSinceClick >= 0 && ++m_RepaintsSinceClick == 3)
                Debug.Log("gui shows Started");
        }
    }
}
