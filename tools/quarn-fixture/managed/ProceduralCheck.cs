// The procedural cube's check (--procedural): on the Cube, once its procedural material
// has no generation pending it sets the checker's "cells" input to 8 and rebuilds, and
// once that generation is done too it logs whether the material's outputs are in the
// output cache ("procedural cached yes" or "no") and "procedural done".
using QuarnEngine;

namespace Game
{
    public class ProceduralCheck : MonoBehaviour
    {
        ProceduralMaterial m_Material;
        bool m_Changed;
        bool m_Done;

        void Update()
        {
            if (m_Done)
                return;
            if (m_Material == null)
            {
                Renderer renderer = GetComponent<Renderer>();
                m_Material = renderer != null ? renderer.sharedMaterial as ProceduralMaterial : null;
                if (m_Material == null)
                {
                    Debug.Log("procedural check without a procedural material");
                    m_Done = true;
                    return;
                }
            }
            if (m_Material.isProcessing)
                return;
            if (!m_Changed)
            {
                m_Material.SetProceduralFloat("cells", 8);
                m_Material.RebuildTextures();
                m_Changed = true;
                return;
            }
            m_Done = true;
            Debug.Log("procedural cached " + (m_Material.isCachedDataAvailable ? "yes" : "no"));
            Debug.Log("procedural done");
        }
    }
}
