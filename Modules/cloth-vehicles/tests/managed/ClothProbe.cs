// Drives the Cloth script calls; each method answers what it saw as one line for the
// native test to compare.
using System;
using System.Collections.Generic;
using QuarnEngine;
using Object = QuarnEngine.Object;

namespace QuarnTests
{
    public static class ClothProbe
    {
        static string F(float value)
        {
            return float.IsNaN(value) ? "NaN" : ((int)Math.Round(value * 1000.0)).ToString();
        }

        static string Raised(Action call)
        {
            try
            {
                call();
                return "none";
            }
            catch (NullReferenceException e)
            {
                return "NullReferenceException(" + e.Message + ")";
            }
        }

        // A banner of four corners on a skinned renderer: the cloth is set up from it.
        static Cloth MakeBanner(out GameObject go)
        {
            go = new GameObject("Banner");
            Mesh mesh = new Mesh();
            mesh.vertices = new Vector3[] { new Vector3(0, 0, 0), new Vector3(1, 0, 0), new Vector3(0, 1, 0), new Vector3(1, 1, 0) };
            mesh.triangles = new int[] { 0, 2, 1, 1, 2, 3 };
            go.AddComponent<SkinnedMeshRenderer>().sharedMesh = mesh;
            return go.AddComponent<Cloth>();
        }

        // Properties through the calls, with the component's clamps.
        public static string Properties()
        {
            GameObject go = new GameObject("Plain");
            Cloth cloth = go.AddComponent<Cloth>();
            cloth.stretchingStiffness = 2.0f;
            cloth.damping = -1.0f;
            cloth.friction = 0.25f;
            cloth.selfCollision = true;
            cloth.useContinuousCollision = 0.5f;
            cloth.useVirtualParticles = 0.0f;
            cloth.externalAcceleration = new Vector3(1, 2, 3);
            cloth.randomAcceleration = new Vector3(0, 0, 4);
            cloth.useGravity = false;
            cloth.enabled = false;
            string line = F(cloth.stretchingStiffness) + " " + F(cloth.damping) + " " + F(cloth.friction) + " " + cloth.selfCollision + " " +
                          F(cloth.useContinuousCollision) + " " + cloth.enableContinuousCollision + " " + F(cloth.useVirtualParticles) + " " +
                          F(cloth.externalAcceleration.y) + " " + F(cloth.randomAcceleration.z) + " " + cloth.useGravity + " " + cloth.enabled + " " +
                          F(cloth.clothSolverFrequency) + " " + F(cloth.sleepThreshold) + " " + cloth.useTethers;
            Object.DestroyImmediate(go);
            return line;
        }

        // Coefficients, particles and collider arrays of a set-up cloth.
        public static string Arrays()
        {
            GameObject go;
            Cloth cloth = MakeBanner(out go);
            ClothSkinningCoefficient[] coefficients = cloth.coefficients;
            string line = coefficients.Length + " " + cloth.vertices.Length + " " + cloth.normals.Length + " " + F(cloth.vertices[3].y);
            cloth.coefficients = new ClothSkinningCoefficient[3];
            line += " " + F(cloth.coefficients[0].maxDistance / 1e35f);
            coefficients[1].maxDistance = 0.0f;
            coefficients[1].collisionSphereDistance = 0.25f;
            cloth.coefficients = coefficients;
            line += " " + F(cloth.coefficients[1].maxDistance) + " " + F(cloth.coefficients[1].collisionSphereDistance);

            GameObject colliders = new GameObject("Colliders");
            CapsuleCollider capsule = colliders.AddComponent<CapsuleCollider>();
            GameObject doomed = new GameObject("Doomed");
            CapsuleCollider gone = doomed.AddComponent<CapsuleCollider>();
            SphereCollider sphere = new GameObject("Sphere").AddComponent<SphereCollider>();
            Object.DestroyImmediate(doomed);
            cloth.capsuleColliders = new CapsuleCollider[] { capsule, gone, null };
            CapsuleCollider[] capsules = cloth.capsuleColliders;
            line += " " + capsules.Length + " " + (capsules[0] == capsule) + " " + (capsules[1] == null) + " " + (capsules[2] == null);
            cloth.sphereColliders = new ClothSphereColliderPair[] { new ClothSphereColliderPair(sphere), new ClothSphereColliderPair(sphere, sphere) };
            ClothSphereColliderPair[] pairs = cloth.sphereColliders;
            line += " " + pairs.Length + " " + (pairs[0].first == sphere) + " " + (pairs[0].second == null) + " " + (pairs[1].second == sphere);
            line += " " + Raised(() => cloth.capsuleColliders = null) + " " + Raised(() => cloth.sphereColliders = null);
            line += " " + cloth.capsuleColliders.Length + " " + cloth.sphereColliders.Length;
            Object.DestroyImmediate(sphere.gameObject);
            Object.DestroyImmediate(colliders);
            Object.DestroyImmediate(go);
            return line;
        }

        static string Join<T>(List<T> list)
        {
            string text = list.Count + ":";
            foreach (T value in list)
                text += " " + value;
            return text;
        }

        // The list calls read and write the lists in place.
        public static string Lists()
        {
            GameObject go;
            Cloth cloth = MakeBanner(out go);
            List<Vector3> weights = new List<Vector3>();
            cloth.GetVirtualParticleWeights(weights);
            string line = weights.Count + " " + weights.Capacity;
            List<Vector3> more = new List<Vector3> { new Vector3(1, 0, 0) };
            cloth.SetVirtualParticleWeights(more);
            cloth.GetVirtualParticleWeights(weights);
            line += " " + weights.Capacity;

            List<UInt32> indices = new List<UInt32> { 0, 1, 2, 3, 2, 1 };
            cloth.SetVirtualParticleIndices(indices);
            List<UInt32> wide = new List<UInt32>(16) { 9 };
            cloth.GetVirtualParticleIndices(wide);
            line += " " + Join(wide) + " " + wide.Capacity;

            cloth.SetSelfAndInterCollisionIndices(new List<UInt32> { 3, 2 });
            List<UInt32> self = new List<UInt32>(8) { 7, 7, 7, 7, 7 };
            cloth.GetSelfAndInterCollisionIndices(self);
            line += " " + Join(self);
            cloth.SetSelfAndInterCollisionIndices(new List<UInt32> { 1 });
            cloth.GetSelfAndInterCollisionIndices(self);
            line += " " + Join(self);

            line += " " + Raised(() => cloth.GetVirtualParticleIndices(null)) + " " + Raised(() => cloth.SetVirtualParticleWeights(null)) +
                    " " + Raised(() => cloth.GetSelfAndInterCollisionIndices(null));
            Object.DestroyImmediate(go);
            return line;
        }

        public static string Destroyed()
        {
            GameObject go = new GameObject("Gone");
            Cloth cloth = go.AddComponent<Cloth>();
            Object.DestroyImmediate(cloth);
            List<UInt32> indices = new List<UInt32>();
            List<Vector3> weights = new List<Vector3>();
            Action[] calls = {
                () => { var v = cloth.sleepThreshold; }, () => cloth.sleepThreshold = 1, () => { var v = cloth.bendingStiffness; }, () => cloth.bendingStiffness = 1,
                () => { var v = cloth.stretchingStiffness; }, () => cloth.stretchingStiffness = 1, () => { var v = cloth.damping; }, () => cloth.damping = 1,
                () => { var v = cloth.externalAcceleration; }, () => cloth.externalAcceleration = Vector3.zero,
                () => { var v = cloth.randomAcceleration; }, () => cloth.randomAcceleration = Vector3.zero,
                () => { var v = cloth.useGravity; }, () => cloth.useGravity = true, () => { var v = cloth.selfCollision; }, () => cloth.selfCollision = true,
                () => { var v = cloth.enabled; }, () => cloth.enabled = true, () => { var v = cloth.vertices; }, () => { var v = cloth.normals; },
                () => { var v = cloth.friction; }, () => cloth.friction = 1, () => { var v = cloth.collisionMassScale; }, () => cloth.collisionMassScale = 1,
                () => { var v = cloth.useContinuousCollision; }, () => cloth.useContinuousCollision = 1,
                () => { var v = cloth.enableContinuousCollision; }, () => cloth.enableContinuousCollision = true,
                () => { var v = cloth.useVirtualParticles; }, () => cloth.useVirtualParticles = 1,
                () => { var v = cloth.coefficients; }, () => cloth.coefficients = new ClothSkinningCoefficient[0],
                () => { var v = cloth.worldVelocityScale; }, () => cloth.worldVelocityScale = 1,
                () => { var v = cloth.worldAccelerationScale; }, () => cloth.worldAccelerationScale = 1,
                () => { var v = cloth.clothSolverFrequency; }, () => cloth.clothSolverFrequency = 1,
                () => { var v = cloth.capsuleColliders; }, () => cloth.capsuleColliders = new CapsuleCollider[0],
                () => { var v = cloth.sphereColliders; }, () => cloth.sphereColliders = new ClothSphereColliderPair[0],
                () => { var v = cloth.useTethers; }, () => cloth.useTethers = true, () => { var v = cloth.stiffnessFrequency; }, () => cloth.stiffnessFrequency = 1,
                () => { var v = cloth.selfCollisionDistance; }, () => cloth.selfCollisionDistance = 1,
                () => { var v = cloth.selfCollisionStiffness; }, () => cloth.selfCollisionStiffness = 1,
                () => cloth.ClearTransformMotion(), () => cloth.SetEnabledFading(true, 1),
                () => cloth.GetVirtualParticleIndices(indices), () => cloth.SetVirtualParticleIndices(indices),
                () => cloth.GetVirtualParticleWeights(weights), () => cloth.SetVirtualParticleWeights(weights),
                () => cloth.GetSelfAndInterCollisionIndices(indices), () => cloth.SetSelfAndInterCollisionIndices(indices),
            };
            int raised = 0;
            foreach (Action call in calls)
            {
                try
                {
                    call();
                }
                catch (NullReferenceException)
                {
                    ++raised;
                }
            }
            Object.DestroyImmediate(go);
            return raised + " of " + calls.Length;
        }
    }
}
