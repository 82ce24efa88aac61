#pragma once

#include "Modules/physics2d/engine/b2Math.h"

// Whether segment p1-p2 crosses segment e1-e2. On a hit: the fraction along p1-p2 and
// the second segment's unit normal turned towards p1. An end that only touches the
// second segment's line counts as crossing it; p1-p2 ending on that line does not.
bool b2SegmentCrossing(const b2Vec2& p1, const b2Vec2& p2, const b2Vec2& e1, const b2Vec2& e2, b2Vec2* normal, float* fraction);

// The closest pair of points of two segments (degenerate segments count as points).
void b2SegmentClosestPoints(b2Vec2* onFirst, b2Vec2* onSecond, const b2Vec2& p1, const b2Vec2& p2, const b2Vec2& q1, const b2Vec2& q2);
