// The image room: everything that turns a file a user hands the tool into
// pages of 8-bit pixels. It reads PNG, TIFF, Netpbm, JPEG, WebP and (through
// Ghostscript) PDF, bounds every file from its header before decoding it,
// and carries each image's embedded ICC profile beside its pixels. It
// writes the image files the tool makes (previews, plane dumps). Page rows
// are resampled here too (resample.h: Lanczos-3, or a box for line art at
// integer factors), in rows of decoded floats, row by row.
//
// Used by the command and the printer application; uses libraries only
// (libpng, libtiff, libjpeg, libwebp, Ghostscript as a program), nothing of the
// module or of the colour room.
#ifndef RASTEROUT_TOOLS_IMAGE_IMAGE_H
#define RASTEROUT_TOOLS_IMAGE_IMAGE_H

#include "image/image_io.h"
#include "image/resample.h"

#endif  // RASTEROUT_TOOLS_IMAGE_IMAGE_H
