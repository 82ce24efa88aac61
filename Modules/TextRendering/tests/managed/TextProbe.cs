// Script-side cases of the text tests: each returns what a script sees, as text.
using System;
using System.Collections.Generic;
using QuarnEngine;

namespace QuarnTests
{
    public static class TextProbe
    {
        static string Raised(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception e)
            {
                return e.GetType().Name + "(" + e.Message + ")";
            }
        }

        static string Channels(Color c)
        {
            return c.r.ToString("F3") + "," + c.g.ToString("F3") + "," + c.b.ToString("F3") + "," + c.a.ToString("F3");
        }

        public static string TextMeshCase(TextMesh mesh)
        {
            mesh.color = new Color(1.2f, -0.5f, 0.5f, 1.0f);
            mesh.text = "Quarn";
            mesh.anchor = TextAnchor.LowerRight;
            mesh.characterSize = 0.5f;
            mesh.richText = false;
            return Channels(mesh.color) + " " + mesh.text + " " + mesh.anchor + " " + mesh.characterSize + " " + mesh.richText;
        }

        public static string GUITextCase(GUIText text)
        {
            text.color = new Color(1.2f, -0.5f, 0.5f, 1.0f);
            text.pixelOffset = new Vector2(3.0f, -4.0f);
            text.text = "Score 1";
            text.alignment = TextAlignment.Right;
            text.fontStyle = FontStyle.BoldAndItalic;
            return Channels(text.color) + " " + text.pixelOffset.x + "," + text.pixelOffset.y + " " + text.text + " " + text.alignment + " " +
                text.fontStyle;
        }

        // A generator before population, after it, and after Dispose.
        public static string GeneratorCase(Font font)
        {
            TextGenerator generator = new TextGenerator();
            string before = generator.vertexCount + "," + generator.characterCount + "," + generator.lineCount + "," + generator.fontSizeUsedForBestFit;
            string nullList = Raised(() => generator.GetCharacters(null));
            TextGenerationSettings settings = new TextGenerationSettings();
            settings.font = font;
            settings.color = new Color(1.0f, 1.0f, 1.0f, 1.0f);
            settings.fontSize = 16;
            settings.scaleFactor = 1.0f;
            settings.lineSpacing = 1.0f;
            settings.richText = true;
            settings.generationExtents = new Vector2(200.0f, 50.0f);
            settings.pivot = new Vector2(0.5f, 0.5f);
            settings.horizontalOverflow = HorizontalWrapMode.Overflow;
            settings.verticalOverflow = VerticalWrapMode.Overflow;
            bool valid = generator.Populate("Hi <b>you</b>", settings);
            List<UICharInfo> characters = new List<UICharInfo>(64);
            for (int i = 0; i < 40; i++)
                characters.Add(new UICharInfo());
            generator.GetCharacters(characters);
            List<UIVertex> vertices = new List<UIVertex>();
            generator.GetVertices(vertices);
            string after = valid + " " + generator.vertexCount + "," + generator.characterCount + "," + generator.lineCount + " " + characters.Count +
                "," + characters.Capacity + " " + vertices.Count + "," + generator.GetVerticesArray().Length + "," + generator.GetLinesArray().Length;
            TextGenerationSettings fontless = settings;
            fontless.font = null;
            string noFont = Raised(() => generator.Populate("x", fontless));
            after += " " + noFont + " " + generator.vertexCount;
            generator.Dispose();
            string disposed = Raised(() => { int n = generator.vertexCount; }) + " " + Raised(() => generator.GetVerticesArray()) + " " +
                Raised(() => generator.Dispose());
            return before + " " + nullList + " " + after + " " + disposed;
        }

        public static string FontCase(Font font)
        {
            CharacterInfo info = new CharacterInfo();
            info.index = 77;
            bool missing = font.GetCharacterInfo('Z', out info, 16, FontStyle.Normal);
            int kept = info.index;
            font.RequestCharactersInTexture("Z", 16, FontStyle.Normal);
            bool found = font.GetCharacterInfo('Z', out info, 16, FontStyle.Normal);
            font.material = null;
            return missing + "," + kept + " " + found + "," + info.index + "," + info.size + "," + (info.advance > 0.0f) + " " + font.dynamic + " " +
                font.HasCharacter('Z') + " " + (font.material == null) + " " + font.fontSize;
        }

        static int s_Rebuilds;
        static void CountRebuild(Font font) { ++s_Rebuilds; }

        public static string Subscribe(GameObject unused)
        {
            s_Rebuilds = 0;
            Font.textureRebuilt += CountRebuild;
            return "subscribed";
        }

        // The rebuilds heard so far; then a request of characters that fit hears none.
        public static string RebuildCase(Font font)
        {
            int before = s_Rebuilds;
            font.RequestCharactersInTexture("Ab", 16, FontStyle.Normal);
            Font.textureRebuilt -= CountRebuild;
            return before + " " + s_Rebuilds;
        }

        // An imported font's characters and names through the script calls, and fonts
        // made by scripts.
        public static string ImportedFontCase(Font font)
        {
            CharacterInfo[] characters = font.characterInfo;
            CharacterInfo z = new CharacterInfo();
            z.index = 'z';
            z.advance = 9.0f;
            z.size = 0;
            z.vert = new Rect(0, 8, 6, -10);
            z.flipped = true;
            CharacterInfo[] more = new CharacterInfo[characters.Length + 1];
            characters.CopyTo(more, 0);
            more[characters.Length] = z;
            font.characterInfo = more;
            CharacterInfo back = font.characterInfo[characters.Length];
            font.fontNames = new string[] { "Other" };
            Font made = new Font("Made");
            Font fromOS = Font.CreateDynamicFontFromOSFont(new string[] { "DejaVu Sans" }, -5);
            return characters.Length + " " + characters[0].index + "," + characters[0].advance + " " + back.index + "," + back.advance + "," +
                back.flipped + " " + font.HasCharacter('z') + " " + font.fontNames.Length + " " + font.dynamic + " " + made.name + "," + made.dynamic +
                " " + fromOS.dynamic + "," + fromOS.fontSize + "," + fromOS.fontNames[0] + " " + Font.GetOSInstalledFontNames().Length;
        }

        // The GUIText's material as scripts read it: its own instance, the same each time.
        public static string MaterialCase(GUIText text)
        {
            Material first = text.material;
            Material second = text.material;
            return (first != null) + " " + (first == second);
        }

        // A component whose native object is gone.
        public static string DetachedCase(TextMesh mesh)
        {
            return Raised(() => { string t = mesh.text; });
        }
    }
}
