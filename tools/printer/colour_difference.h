// Colorimetry for measuring what a page prints: CIE XYZ and CIELAB under
// D50 (the illuminant of the ink model and of ICC profiles), and the
// CIEDE2000 colour difference.
#ifndef RASTEROUT_TOOLS_PRINTER_COLOUR_DIFFERENCE_H
#define RASTEROUT_TOOLS_PRINTER_COLOUR_DIFFERENCE_H

namespace rasterout::printer {

struct Lab {
    double L = 0, a = 0, b = 0;
};
struct Xyz {
    double X = 0, Y = 0, Z = 0;
};

// The D50 white (Y = 1) as ICC profiles take it.
constexpr Xyz kD50{0.9642, 1.0, 0.8249};

// CIELAB of `xyz` against the white `white` (both with Y on the same
// scale), and back.
Lab LabOf(const Xyz& xyz, const Xyz& white = kD50);
Xyz XyzOf(const Lab& lab, const Xyz& white = kD50);

// A colour seen against the white `white`, as seen against D50 (Bradford
// adaptation): a media-relative reading, in which the paper is L* 100.
Xyz AdaptToD50(const Xyz& xyz, const Xyz& white);

// Chroma C*ab.
double Chroma(const Lab& lab);

// CIEDE2000 difference of two colours with the parametric factors
// kL = kC = kH = 1, as the CIE publishes it (CIE 142-2001), including the
// mean hue taken the short way round and the hue difference of 0 where a
// chroma is 0.
double DeltaE2000(const Lab& one, const Lab& two);

// Optical density of a reflectance factor Y (0 < Y <= 1): -log10 Y.
double Density(double y);

}  // namespace rasterout::printer

#endif  // RASTEROUT_TOOLS_PRINTER_COLOUR_DIFFERENCE_H
