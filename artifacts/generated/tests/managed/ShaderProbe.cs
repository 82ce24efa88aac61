// Script-side cases of the shader calls, each result as text.
using System;
using System.Collections.Generic;
using System.Reflection;
using QuarnEngine;

namespace QuarnTests
{
    public static class ShaderProbe
    {
        // Values as whole hundredths (the test runtime formats integers only).
        static string F(float v) { return ((int)(v * 100)).ToString(); }
        static string Describe(Vector4 v) { return F(v.x) + "," + F(v.y) + "," + F(v.z) + "," + F(v.w); }
        static string Describe(Color c) { return F(c.r) + "," + F(c.g) + "," + F(c.b) + "," + F(c.a); }
        static string Describe(Matrix4x4 m)
        {
            float[] values = { m.m00, m.m10, m.m20, m.m30, m.m01, m.m11, m.m21, m.m31, m.m02, m.m12, m.m22, m.m32, m.m03, m.m13, m.m23, m.m33 };
            string text = F(values[0]);
            for (int i = 1; i < 16; ++i)
                text += "," + F(values[i]);
            return text;
        }

        // Ids of the given names, space separated ("null" for a null name).
        public static string PropertyIDs(string a, string b, string c)
        {
            return Shader.PropertyToID(a) + " " + Shader.PropertyToID(b) + " " + Shader.PropertyToID(c) + " " + Shader.PropertyToID(null);
        }

        // The tag calls are the engine's own; reached as its other assemblies reach them.
        static int TagToID(string name)
        {
            return (int)typeof(Shader).GetMethod("TagToID", BindingFlags.NonPublic | BindingFlags.Static).Invoke(null, new object[] { name });
        }
        static string IDToTag(int id)
        {
            return (string)typeof(Shader).GetMethod("IDToTag", BindingFlags.NonPublic | BindingFlags.Static).Invoke(null, new object[] { id });
        }

        // Tags: null is 0, 0 is "", a new tag reads back.
        public static string Tags()
        {
            int queue = TagToID("ProbeQueueTag");
            return TagToID(null) + " [" + IDToTag(0) + "] " + (queue != 0) + " " + IDToTag(queue);
        }

        // Never-set names first, then each kind set and read back, then the int forms.
        public static string GlobalValues()
        {
            string text = F(Shader.GetGlobalFloat("_ProbeNever")) + " | " + Describe(Shader.GetGlobalVector("_ProbeNever")) + " | "
                + Describe(Shader.GetGlobalMatrix("_ProbeNever"));
            Shader.SetGlobalFloat("_ProbeFloat", 2.5f);
            Shader.SetGlobalInt("_ProbeInt", 7);
            Shader.SetGlobalVector("_ProbeVector", new Vector4(1, 2, 3, 4));
            Shader.SetGlobalColor(Shader.PropertyToID("_ProbeColor"), new Color(0.5f, 0.25f, 2, 1));
            Matrix4x4 m = new Matrix4x4();
            m.m03 = 5; m.m13 = 6; m.m23 = 7; m.m33 = 1; m.m00 = 2;
            Shader.SetGlobalMatrix("_ProbeMatrix", m);
            text += " | " + F(Shader.GetGlobalFloat("_ProbeFloat")) + " " + Shader.GetGlobalInt("_ProbeInt") + " " + Shader.GetGlobalInt("_ProbeFloat")
                + " | " + Describe(Shader.GetGlobalVector("_ProbeVector")) + " | " + Describe(Shader.GetGlobalColor("_ProbeColor"))
                + " | " + Describe(Shader.GetGlobalMatrix("_ProbeMatrix"));
            return text;
        }

        // A built-in vector and matrix set and read back as colours and matrices.
        public static string BuiltinValues(string vectorName, string matrixName)
        {
            Shader.SetGlobalColor(vectorName, new Color(9, 8, 7, 6));
            Matrix4x4 m = new Matrix4x4();
            m.m00 = 3; m.m11 = 3; m.m22 = 3; m.m33 = 1;
            Shader.SetGlobalMatrix(matrixName, m);
            return Describe(Shader.GetGlobalVector(vectorName)) + " | " + Describe(Shader.GetGlobalMatrix(matrixName));
        }

        // Ids that are not built-ins of the call's kind: -1, an id tagged as neither kind,
        // and a built-in matrix id given to the vector call. All go to the global sheet.
        public static string NonBuiltinIds(string matrixName)
        {
            int tagged = unchecked((int)0xC0000005);
            Matrix4x4 m = new Matrix4x4();
            m.m00 = 2; m.m11 = 2; m.m22 = 2; m.m33 = 1;
            Shader.SetGlobalVector(-1, new Vector4(1, 2, 3, 4));
            Shader.SetGlobalMatrix(-1, m);
            Shader.SetGlobalVector(tagged, new Vector4(5, 6, 7, 8));
            Shader.SetGlobalMatrix(tagged, m);
            Shader.SetGlobalVector(Shader.PropertyToID(matrixName), new Vector4(9, 9, 9, 9));
            return Describe(Shader.GetGlobalVector(-1)) + " | " + Describe(Shader.GetGlobalMatrix(-1)) + " | "
                + Describe(Shader.GetGlobalVector(tagged)) + " | " + Describe(Shader.GetGlobalMatrix(tagged)) + " | "
                + Describe(Shader.GetGlobalVector(matrixName));
        }

        // Built-in ids read through the getters of another kind: the float comes from the
        // global sheet, a vector of a matrix id and a matrix of a vector id are the defaults.
        public static string BuiltinCrossReads(string vectorName, string matrixName)
        {
            Shader.SetGlobalColor(vectorName, new Color(9, 8, 7, 6));
            Matrix4x4 m = new Matrix4x4();
            m.m00 = 3; m.m11 = 3; m.m22 = 3; m.m33 = 1;
            Shader.SetGlobalMatrix(matrixName, m);
            string text = F(Shader.GetGlobalFloat(vectorName)) + " ";
            Shader.SetGlobalFloat(vectorName, 5);
            text += F(Shader.GetGlobalFloat(vectorName)) + " | " + Describe(Shader.GetGlobalVector(matrixName));
            return text + " | " + Describe(Shader.GetGlobalMatrix(vectorName));
        }

        // Keywords, the global LOD and pipeline name.
        public static string Settings()
        {
            string text = Shader.IsKeywordEnabled("PROBE_KEYWORD") + " ";
            Shader.EnableKeyword("PROBE_KEYWORD");
            text += Shader.IsKeywordEnabled("PROBE_KEYWORD") + " ";
            Shader.DisableKeyword("PROBE_KEYWORD");
            text += Shader.IsKeywordEnabled("PROBE_KEYWORD") + " | ";
            Shader.globalMaximumLOD = 300;
            Shader.globalRenderPipeline = "ProbePipeline";
            return text + Shader.globalMaximumLOD + " " + Shader.globalRenderPipeline;
        }

        // Lookup by name and the instance calls of the found shader.
        public static string Find(string name)
        {
            Shader shader = Shader.Find(name);
            string text = (Shader.Find("No Such Probe Shader") == null) + " " + (shader != null);
            if (shader == null)
                return text;
            shader.maximumLOD = 150;
            return text + " " + shader.maximumLOD + " " + shader.renderQueue + " " + shader.isSupported;
        }

        // Array properties: set, read as arrays and into lists that start longer or
        // empty; a name never set reads as null and leaves a list empty.
        public static string GlobalArrays()
        {
            Shader.SetGlobalFloatArray("_ProbeFloats", new float[] { 1, 2, 3 });
            Shader.SetGlobalVectorArray("_ProbeVectors", new Vector4[] { new Vector4(1, 2, 3, 4), new Vector4(5, 6, 7, 8) });
            Matrix4x4 m = new Matrix4x4();
            m.m00 = 4; m.m33 = 1;
            Shader.SetGlobalMatrixArray("_ProbeMatrices", new Matrix4x4[] { m });
            float[] floats = Shader.GetGlobalFloatArray("_ProbeFloats");
            Vector4[] vectors = Shader.GetGlobalVectorArray("_ProbeVectors");
            Matrix4x4[] matrices = Shader.GetGlobalMatrixArray("_ProbeMatrices");
            string text = floats.Length + ":" + F(floats[0]) + "," + F(floats[2]) + " " + vectors.Length + ":" + Describe(vectors[1]) + " "
                + matrices.Length + ":" + Describe(matrices[0]);
            List<float> longer = new List<float>(new float[] { 9, 9, 9, 9, 9 });
            Shader.GetGlobalFloatArray(Shader.PropertyToID("_ProbeFloats"), longer);
            List<Vector4> empty = new List<Vector4>();
            Shader.GetGlobalVectorArray(Shader.PropertyToID("_ProbeVectors"), empty);
            List<float> missing = new List<float>(new float[] { 9 });
            Shader.GetGlobalFloatArray(Shader.PropertyToID("_ProbeNeverArray"), missing);
            text += " | " + longer.Count + ":" + F(longer[2]) + " " + empty.Count + ":" + Describe(empty[0]) + " " + missing.Count;
            return text + " | " + (Shader.GetGlobalFloatArray("_ProbeNeverArray") == null) + " " + (Shader.GetGlobalMatrixArray("_ProbeNeverArray") == null);
        }

        // A read into a list changes it for the enumerators taken before, whether the
        // property is found or not.
        public static string ListVersions()
        {
            Shader.SetGlobalFloatArray("_ProbeFloats", new float[] { 1, 2, 3 });
            string text = "";
            foreach (string name in new[] { "_ProbeFloats", "_ProbeNeverArray" })
            {
                List<float> list = new List<float>(new float[] { 9 });
                List<float>.Enumerator walk = list.GetEnumerator();
                Shader.GetGlobalFloatArray(Shader.PropertyToID(name), list);
                text += list.Count + ":" + RunAction(() => walk.MoveNext()) + " ";
            }
            return text;
        }

        static string RunAction(Action action)
        {
            try { action(); return "none"; }
            catch (Exception e) { return e.GetType().Name; }
        }

        // A material of the shader: values by name and id, texture scale and offset,
        // keywords, arrays, a pass past the last, copies; then the refused arguments.
        public static string Materials(Shader shader)
        {
            Material material = new Material(shader);
            material.SetFloat("_ProbeFloat", 2.5f);
            material.SetInt(Shader.PropertyToID("_ProbeInt"), 3);
            material.SetColor("_Color", new Color(0.5f, 0.25f, 1, 1));
            material.SetTextureScale("_MainTex", new Vector2(2, 3));
            material.SetTextureOffset("_MainTex", new Vector2(0.5f, 0.25f));
            Vector2 scale = material.GetTextureScale("_MainTex");
            Vector2 offset = material.GetTextureOffset("_MainTex");
            string text = (material.shader == shader) + " " + F(material.GetFloat("_ProbeFloat")) + " " + material.GetInt("_ProbeInt") + " "
                + Describe(material.GetColor("_Color")) + " " + F(scale.x) + "," + F(scale.y) + "," + F(offset.x) + "," + F(offset.y) + " | ";

            material.EnableKeyword("PROBE_B");
            material.EnableKeyword("PROBE_A");
            material.DisableKeyword("PROBE_B");
            text += material.IsKeywordEnabled("PROBE_A") + " " + material.IsKeywordEnabled("PROBE_B") + " " + material.shaderKeywords.Length + " ";
            material.shaderKeywords = new string[] { "PROBE_C", "PROBE_D" };
            text += material.shaderKeywords.Length + " " + material.IsKeywordEnabled("PROBE_A") + " | ";

            material.SetFloatArray("_ProbeFloats", new float[] { 4, 5 });
            List<float> list = new List<float>();
            material.GetFloatArray("_ProbeFloats", list);
            text += material.GetFloatArray("_ProbeFloats").Length + " " + list.Count + ":" + F(list[1]) + " "
                + (material.GetVectorArray("_ProbeNeverArray") == null) + " | ";

            text += material.SetPass(material.passCount) + " " + material.SetPass(-1) + " ";
            material.CopyPropertiesFromMaterial(null);
            Material copy = new Material(material);
            text += Describe(copy.GetColor("_Color")) + " " + copy.IsKeywordEnabled("PROBE_C") + " | ";

            // t past 1 interpolates as 1.
            Material start = new Material(shader);
            start.SetFloat("_ProbeFloat", 0);
            Material end = new Material(shader);
            end.SetFloat("_ProbeFloat", 4);
            copy.Lerp(start, end, 2);
            text += F(copy.GetFloat("_ProbeFloat")) + " ";
            copy.Lerp(start, end, 0.25f);
            text += F(copy.GetFloat("_ProbeFloat")) + " " + RunAction(() => copy.Lerp(start, null, 0.5f)) + " | ";
            QuarnEngine.Object.DestroyImmediate(start);
            QuarnEngine.Object.DestroyImmediate(end);

            QuarnEngine.Object.DestroyImmediate(copy);
            string raised = RunAction(() => new Material((Shader)null)) + " " + RunAction(() => copy.SetFloat("_ProbeFloat", 1)) + " "
                + RunAction(() => copy.CopyPropertiesFromMaterial(null)) + " " + RunAction(() => copy.shaderKeywords = new string[] { "X" });
            QuarnEngine.Object.DestroyImmediate(material);
            return text + raised;
        }

        // A pass of the shader's active subshader applies; one past the last does not.
        public static string SetPasses(Shader shader)
        {
            Material material = new Material(shader);
            string text = material.SetPass(0) + " " + material.SetPass(material.passCount - 1) + " " + material.SetPass(material.passCount);
            QuarnEngine.Object.DestroyImmediate(material);
            return text;
        }

        // Buffers on a material and on the global sheet: null and released buffers bind
        // handle 0; a destroyed material raises.
        public static string Buffers(Shader shader)
        {
            Material material = new Material(shader);
            ComputeBuffer buffer = new ComputeBuffer(4, 16);
            buffer.Release();
            string text = RunAction(() => material.SetBuffer("_ProbeBuffer", null)) + " " + RunAction(() => material.SetBuffer("_ProbeBuffer", buffer)) + " ";
            text += RunAction(() => Shader.SetGlobalBuffer("_ProbeGlobalBuffer", buffer)) + " ";
            QuarnEngine.Object.DestroyImmediate(material);
            return text + RunAction(() => material.SetBuffer("_ProbeBuffer", null));
        }

        static string Run(Func<bool> action)
        {
            try { return action().ToString(); }
            catch (Exception e) { return e.GetType().Name; }
        }

        // A collection built from scripts: adding twice, a null shader, a pass type past
        // the last, keyword order, keywords padded with blanks and tabs or empty,
        // removing, clearing; then a destroyed collection.
        public static string Variants(Shader shader)
        {
            ShaderVariantCollection collection = new ShaderVariantCollection();
            var plain = new ShaderVariantCollection.ShaderVariant(shader, 0);
            var lit = new ShaderVariantCollection.ShaderVariant(shader, 4, "PROBE_B", "PROBE_A");
            var litReordered = new ShaderVariantCollection.ShaderVariant(shader, 4, "PROBE_A", "PROBE_B");
            var litPadded = new ShaderVariantCollection.ShaderVariant(shader, 4, " PROBE_A\t", "", "\t ", "PROBE_B  ");
            string text = collection.Add(plain) + " " + collection.Add(lit) + " " + collection.Add(litReordered) + " "
                + collection.Add(litPadded) + " " + collection.Contains(new ShaderVariantCollection.ShaderVariant(shader, 0, "", " ")) + " "
                + collection.Add(new ShaderVariantCollection.ShaderVariant(null, 0)) + " "
                + collection.Add(new ShaderVariantCollection.ShaderVariant(shader, 15)) + " | ";
            text += collection.shaderCount + " " + collection.variantCount + " " + collection.Contains(litReordered) + " "
                + collection.Remove(plain) + " " + collection.Contains(plain) + " " + collection.variantCount + " | ";
            collection.Clear();
            text += collection.shaderCount + " " + collection.variantCount + " " + collection.isWarmedUp + " | ";
            QuarnEngine.Object.DestroyImmediate(collection);
            return text + Run(() => collection.Add(lit)) + " " + Run(() => collection.isWarmedUp);
        }
    }
}
