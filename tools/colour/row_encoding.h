// What the four floats per pixel of a decoded source row mean.
#ifndef RASTEROUT_TOOLS_COLOUR_ROW_ENCODING_H
#define RASTEROUT_TOOLS_COLOUR_ROW_ENCODING_H

namespace rasterout::tool {

enum class RowEncoding {
    Ink,  // cyan, magenta, yellow, black, 0..1 each (a CMYK source taken as given)
    Xyz,  // CIE XYZ D50, relative (the medium white has Y = 1), 0..2; 4th float 0
};

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_COLOUR_ROW_ENCODING_H
