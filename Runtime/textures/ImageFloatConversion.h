#pragma once

class ImageReference;

// The float and half branch of the remap: the five float formats (RFloat, RGFloat,
// RGBFloat, RGBAFloat, ARGBFloat) and the three half formats (RHalf, RGHalf,
// RGBAHalf), between themselves and, through ARGB32, with the integer formats. Float
// images scale bilinearly only. Pure functions, any thread.

// The overlap of the two images (min widths × min heights). False, after logging
// "Remapping between formats %d -> %d is not supported" and with nothing written, for
// an integer format without a converter (21, 62, 63, RGB9E5).
bool ConvertFloatImageToInteger(const ImageReference& source, ImageReference& destination);
bool ConvertIntegerImageToFloat(const ImageReference& source, ImageReference& destination);
// Bilinear rescale between two images of one float or half format; different formats
// log "Bilinear floating-point blitter is not supported for different pixel formats"
// and write nothing.
void BlitBilinearFloat(const ImageReference& source, ImageReference& destination);
// Mode 0 converts the overlap; modes 1 and 2 rescale (bilinearly) when the sizes
// differ, in the float image's format.
void RemapFloatImage(const ImageReference& source, ImageReference& destination, int mode);
