// Drives the terrain module's script calls from scripts; each method answers what it
// saw as one line for the native test to compare.
using System;
using System.Reflection;
using System.Text;
using QuarnEngine;
using Object = QuarnEngine.Object;

namespace QuarnTests
{
    public static class TerrainProbe
    {
        // Every internal call the terrain module's assembly declares, one per line.
        public static string InternalCallNames()
        {
            var names = new StringBuilder();
            const BindingFlags all = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance | BindingFlags.DeclaredOnly;
            foreach (Assembly assembly in new Assembly[] { typeof(WindZone).Assembly, typeof(Tree).Assembly })
                foreach (Type type in assembly.GetTypes())
                    foreach (MethodInfo method in type.GetMethods(all))
                        if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0)
                            names.Append(type.FullName.Replace('+', '/')).Append("::").Append(method.Name).Append('\n');
            return names.ToString();
        }

        // A value in hundredths: the test runtime formats whole numbers only.
        static string H(float value)
        {
            return float.IsNaN(value) ? "NaN" : ((int)Math.Round(value * 100.0)).ToString();
        }

        static string Caught(Action action)
        {
            try
            {
                action();
                return "ok";
            }
            catch (Exception exception)
            {
                return exception.GetType().Name;
            }
        }

        // The defaults, then each field written and read back: nothing is clamped, NaN
        // is stored; a destroyed zone raises on a getter and a setter.
        public static string WindZoneFields()
        {
            var gameObject = new GameObject("WindProbe");
            var zone = gameObject.AddComponent<WindZone>();
            string defaults = (int)zone.mode + " " + H(zone.radius) + " " + H(zone.windMain) + " " + H(zone.windTurbulence) + " " +
                H(zone.windPulseMagnitude) + " " + H(zone.windPulseFrequency);
            zone.mode = WindZoneMode.Spherical;
            zone.radius = -4.5f;
            zone.windMain = 250.0f;
            zone.windTurbulence = float.NaN;
            zone.windPulseMagnitude = 0.0f;
            zone.windPulseFrequency = 3.0f;
            string written = (int)zone.mode + " " + H(zone.radius) + " " + H(zone.windMain) + " " + H(zone.windTurbulence) + " " +
                H(zone.windPulseMagnitude) + " " + H(zone.windPulseFrequency);
            Object.DestroyImmediate(gameObject);
            string destroyed = Caught(() => { float r = zone.radius; }) + " " + Caught(() => { zone.windMain = 2.0f; });
            return defaults + " | " + written + " | " + destroyed;
        }

        // The Tree "WindTree" the native test made: its data stays null whatever is set,
        // then whether its wind asset exists; a destroyed tree raises on set_data.
        public static string TreeCalls()
        {
            var gameObject = GameObject.Find("WindTree");
            var tree = gameObject.GetComponent<Tree>();
            bool before = tree.data == null;
            tree.data = gameObject;
            bool after = tree.data == null;
            var other = new GameObject("GoneTree");
            var gone = other.AddComponent<Tree>();
            Object.DestroyImmediate(other);
            return before + " " + after + " " + tree.hasSpeedTreeWind + " " + Caught(() => { gone.data = null; });
        }

        // The GI refresh of a terrain while no realtime GI runs: nothing happens.
        public static string RefreshGI()
        {
            var gameObject = new GameObject("GITerrain");
            var terrain = gameObject.AddComponent<Terrain>();
            string result = Caught(() => terrain.UpdateGIMaterials());
            Object.DestroyImmediate(gameObject);
            return result;
        }
    }
}
