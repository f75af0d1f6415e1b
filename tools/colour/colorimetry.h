// Colorimetry: CIE XYZ and CIELAB under D50 (the illuminant of the ink
// model and of ICC profiles), chromatic adaptation, and the CIEDE2000
// colour difference. General colour science with no dependency of its own:
// the separation, the soft proof and the measurement of print quality all
// judge colour through these same functions.
#ifndef RASTEROUT_TOOLS_COLOUR_COLORIMETRY_H
#define RASTEROUT_TOOLS_COLOUR_COLORIMETRY_H

namespace rasterout::tool::colour {

// CIELAB; the default is the white.
struct Lab {
    double L = 100, a = 0, b = 0;
};

// CIE XYZ, D50, relative to the perfect diffuser (Y = 1 for it).
struct Xyz {
    double X = 0, Y = 0, Z = 0;
};

// The D50 white point (ICC PCS), Y = 1.
constexpr Xyz kD50{0.9642, 1.0, 0.8249};

// CIELAB of `xyz` against the white `white` (both with Y on the same
// scale), and back.
Lab XyzToLab(const Xyz& xyz, const Xyz& white = kD50);
Xyz LabToXyz(const Lab& lab, const Xyz& white = kD50);

// A colour seen against the white `white`, as seen against D50 (Bradford
// adaptation): a media-relative reading, in which the paper is L* 100.
Xyz AdaptToD50(const Xyz& xyz, const Xyz& white);

// Chroma C*ab.
double Chroma(const Lab& lab);

// CIEDE2000 difference of two colours with the parametric factors
// kL = kC = kH = 1, as the CIE publishes it (CIE 142-2001), including the
// mean hue taken the short way round and the hue difference of 0 where a
// chroma is 0. Symmetric; 0 for equal colours.
double DeltaE00(const Lab& one, const Lab& two);

// Optical density of a reflectance factor Y (0 < Y <= 1): -log10 Y, with
// Y below 1e-6 taken as 1e-6.
double Density(double y);

}  // namespace rasterout::tool::colour

#endif  // RASTEROUT_TOOLS_COLOUR_COLORIMETRY_H
