// Script-side cases of the mesh calls: the List<int> forms as a script uses them, each
// result as text ("count: i i i", or the raised exception's class name).
using System;
using System.Collections.Generic;
using QuarnEngine;

namespace QuarnTests
{
    public static class MeshProbe
    {
        static string Describe(List<int> list)
        {
            string text = list.Count + ":";
            foreach (int value in list)
                text += " " + value;
            return text;
        }

        static string Run(Action action)
        {
            try { action(); return "none"; }
            catch (Exception e) { return e.GetType().Name; }
        }

        // The vertex and bind-pose counts, the readable flag (before and after an upload
        // that gives the data up) and the bounds the vertices give.
        public static string CountsAndBounds()
        {
            Mesh mesh = new Mesh();
            mesh.vertices = new Vector3[] { new Vector3(-1, 0, 2), new Vector3(3, 4, 2), new Vector3(1, 0, 6) };
            mesh.bindposes = new Matrix4x4[2];
            Bounds bounds = mesh.bounds;
            string text = mesh.vertexCount + " " + mesh.GetBindposeCount() + " " + mesh.isReadable + " " + (int)bounds.center.x + ","
                + (int)bounds.center.y + "," + (int)bounds.center.z + " " + (int)bounds.extents.x + "," + (int)bounds.extents.y + ","
                + (int)bounds.extents.z;
            mesh.UploadMeshData(true);
            return text + " " + mesh.isReadable + " " + mesh.canAccess;
        }

        // Six vertices and one quad of two triangles drawn from base vertex 2. Each
        // list form fills a list that starts longer, shorter or empty; then the errors.
        public static string ListForms()
        {
            Mesh mesh = new Mesh();
            mesh.vertices = new Vector3[6];
            mesh.SetTriangles(new int[] { 0, 1, 2, 0, 2, 3 }, 0, true, 2);

            List<int> longer = new List<int>(new int[] { 9, 9, 9, 9, 9, 9, 9, 9, 9 });
            mesh.GetTriangles(longer, 0);
            List<int> shorter = new List<int>(new int[] { 9 });
            mesh.GetIndices(shorter, 0, false);
            List<int> empty = new List<int>();
            mesh.GetIndices(empty, 0);
            string text = Describe(longer) + " | " + Describe(shorter) + " | " + Describe(empty);

            text += " | " + Run(() => mesh.GetTriangles(null, 0));
            text += " " + Run(() => mesh.GetIndices(new List<int>(), 1));

            // A mesh that is no longer readable gives an empty list.
            mesh.UploadMeshData(true);
            List<int> unreadable = new List<int>(new int[] { 7, 7 });
            mesh.GetTriangles(unreadable, 0);
            return text + " | " + Describe(unreadable);
        }

        // The filter's and the renderer's mesh calls on one GameObject: the own mesh is
        // made once and becomes the shared one; null clears; a destroyed filter raises.
        public static string MeshComponents()
        {
            GameObject gameObject = new GameObject("filtered");
            MeshFilter filter = gameObject.AddComponent<MeshFilter>();
            MeshRenderer renderer = gameObject.AddComponent<MeshRenderer>();
            string text = (filter.sharedMesh == null) + " ";
            Mesh own = filter.mesh;
            text += (own != null) + " " + (filter.mesh == own) + " " + (filter.sharedMesh == own) + " ";
            Mesh other = new Mesh();
            filter.sharedMesh = other;
            text += (filter.sharedMesh == other) + " ";
            filter.sharedMesh = null;
            text += (filter.sharedMesh == null) + " ";
            filter.mesh = other;
            text += (filter.sharedMesh == other) + " ";
            renderer.additionalVertexStreams = other;
            text += (renderer.additionalVertexStreams == other) + " ";
            renderer.additionalVertexStreams = null;
            text += (renderer.additionalVertexStreams == null) + " ";
            QuarnEngine.Object.DestroyImmediate(gameObject);
            text += Run(() => { Mesh gone = filter.sharedMesh; });
            QuarnEngine.Object.DestroyImmediate(own);
            QuarnEngine.Object.DestroyImmediate(other);
            return text;
        }
    }
}
