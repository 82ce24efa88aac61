#pragma once

// quarn-load --avatar <file> --muscle-clip <file> --frames N --dt S [--left-hand-goal-offset X,Y,Z]:
// reads a humanoid avatar constant and a muscle clip, plays the clip on the avatar for N
// frames (root motion, retargeting, IK and the skeleton output in the avatar steps'
// order) and prints the human's scale and, per frame, the avatar's position and the
// left hand's (with the offset also the hand's goal: the animated hand moved by it).
int RunAvatar(int argc, char** argv);
