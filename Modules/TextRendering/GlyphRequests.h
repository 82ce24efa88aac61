#pragma once

#include "Modules/TextRendering/FontCore.h"
#include "Runtime/utilities/dynamic_array.h"

// The characters one atlas update asks for: a sorted list of distinct cache keys
// (index, size, style, scale; the character cache's order, with NaN scales after every
// number and equal to each other so the order stays strict).

// True when a sorts before b.
bool GlyphRequestLess(const CharacterInfo& a, const CharacterInfo& b);

// Adds to `requests` (sorted, distinct) every key of `additions` it lacks; equal keys
// are one request (which of them is kept is open: only their key fields are used).
// `additions` is reordered and left holding exactly the keys that were new, in order.
// Sorts the additions once and merges: O(n + m log m) for n requests and m additions.
void MergeGlyphRequests(dynamic_array<CharacterInfo>& requests, dynamic_array<CharacterInfo>& additions);
