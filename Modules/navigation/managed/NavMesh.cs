// "QuarnEngine.AIModule.dll": the navigation world as scripts see it.
using System;

namespace QuarnEngine.AI
{
    public static class NavMesh
    {
        public delegate void OnNavMeshPreUpdate();

        // Called once per frame before the agents move.
        public static OnNavMeshPreUpdate onPreUpdate;

        static void Internal_CallOnNavMeshPreUpdate()
        {
            if (onPreUpdate != null)
                onPreUpdate();
        }
    }
}
