// What the four floats of a page row hold.
#ifndef RASTEROUT_TOOLS_COLOUR_ROW_ENCODING_H
#define RASTEROUT_TOOLS_COLOUR_ROW_ENCODING_H

namespace rasterout::tool {

enum class RowEncoding {
    Ink,  // cyan, magenta, yellow, black, 0..1 each (1 = full ink)
    Xyz,  // CIE XYZ (D50, the medium's white at Y = 1), 0..2, and a 4th value of 0
};

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_COLOUR_ROW_ENCODING_H
