// The nav scene's walker: at Start it sends its agent to (10, 0, 0); every quarter
// second of game time it logs "walker at <x> <z>", once its path is known "walker path
// <length>" (the corners' polyline), and once the path is done with less than 0.05 to go
// "walker arrived <x> <y> <z>".
using System;
using System.Globalization;
using QuarnEngine;
using QuarnEngine.AI;

namespace Game
{
    public class WalkerSteps : MonoBehaviour
    {
        NavMeshAgent m_Agent;
        float m_NextLog;
        bool m_PathLogged;
        bool m_Arrived;

        static string F(float value) { return value.ToString("0.000", CultureInfo.InvariantCulture); }

        void Start()
        {
            m_Agent = GetComponent<NavMeshAgent>();
            if (m_Agent == null || !m_Agent.SetDestination(new Vector3(10, 0, 0)))
                Debug.Log("walker has no destination");
        }

        void Update()
        {
            if (m_Agent == null)
                return;
            Vector3 at = transform.position;
            if (Time.time >= m_NextLog)
            {
                m_NextLog += 0.25f;
                Debug.Log("walker at " + F(at.x) + " " + F(at.z));
            }
            if (!m_PathLogged && !m_Agent.pathPending && m_Agent.hasPath)
            {
                m_PathLogged = true;
                Vector3[] corners = m_Agent.path.corners;
                float length = 0;
                for (int i = 1; i < corners.Length; ++i)
                    length += (corners[i] - corners[i - 1]).magnitude;
                Debug.Log("walker path " + F(length) + " corners " + corners.Length);
            }
            if (!m_Arrived && m_PathLogged && !m_Agent.pathPending && m_Agent.remainingDistance < 0.05f)
            {
                m_Arrived = true;
                Debug.Log("walker arrived " + F(at.x) + " " + F(at.y) + " " + F(at.z));
            }
        }
    }
}
