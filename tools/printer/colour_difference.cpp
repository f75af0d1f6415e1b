/*
 * Converts colours between XYZ and Lab, re-expresses them against D50, and measures how far apart
 * two of them look. The functions keep no state between calls. LabOf and XyzOf share one pair of
 * curve functions, so a change to one direction needs the matching change in the other. DeltaE2000
 * takes Lab values only, so both colours must already be relative to the same white.
 */
#include "printer/colour_difference.h"

#include <algorithm>
#include <cmath>

namespace rasterout::printer {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Both branches of F meet here: the cube root and the line each give 6/29, about 0.2069, so the
// curve has no step.
constexpr double kEpsilon = 216.0 / 24389.0;  // (6/29)^3
constexpr double kKappa = 24389.0 / 27.0;     // (29/3)^3

double F(double t) { return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0; }
double FInverse(double f) {
    // Testing the cube against the same threshold picks the branch F used; negative f falls to the
    // line.
    const double cube = f * f * f;
    return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
}
double Degrees(double radians) { return radians * 180.0 / kPi; }
double Radians(double degrees) { return degrees * kPi / 180.0; }

}  // namespace

// No component of `white` may be 0, as each is a divisor. A colour equal to the white gives L 100,
// a 0, b 0.
Lab LabOf(const Xyz& xyz, const Xyz& white) {
    const double fx = F(xyz.X / white.X), fy = F(xyz.Y / white.Y), fz = F(xyz.Z / white.Z);
    return Lab{116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

Xyz XyzOf(const Lab& lab, const Xyz& white) {
    const double fy = (lab.L + 16.0) / 116.0;
    const double fx = fy + lab.a / 500.0, fz = fy - lab.b / 200.0;
    return Xyz{white.X * FInverse(fx), white.Y * FInverse(fy), white.Z * FInverse(fz)};
}

Xyz AdaptToD50(const Xyz& c, const Xyz& white) {
    static const double kCone[3][3] = {
        {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
    // Rounded inverse of kCone; the two must change together, or `white` no longer lands on kD50.
    static const double kInverse[3][3] = {
        {0.9869929, -0.1470543, 0.1599627}, {0.4323053, 0.5183603, 0.0492912}, {-0.0085287, 0.0400428, 0.9684867}};
    auto cone = [](const Xyz& v, double out[3]) {
        for (int i = 0; i < 3; ++i) out[i] = kCone[i][0] * v.X + kCone[i][1] * v.Y + kCone[i][2] * v.Z;
    };
    double s[3], w[3], d[3];
    cone(c, s);
    cone(white, w);
    cone(kD50, d);
    for (int i = 0; i < 3; ++i) s[i] *= d[i] / w[i];
    return Xyz{kInverse[0][0] * s[0] + kInverse[0][1] * s[1] + kInverse[0][2] * s[2],
               kInverse[1][0] * s[0] + kInverse[1][1] * s[1] + kInverse[1][2] * s[2],
               kInverse[2][0] * s[0] + kInverse[2][1] * s[1] + kInverse[2][2] * s[2]};
}

double Chroma(const Lab& lab) { return std::hypot(lab.a, lab.b); }

double DeltaE2000(const Lab& one, const Lab& two) {
    const double c1 = Chroma(one), c2 = Chroma(two);
    const double cMean = (c1 + c2) / 2.0;
    const double c7 = std::pow(cMean, 7.0);
    // Falls from 0.5 for near-greys towards 0 for strong colours, so mainly the a axis of
    // near-greys is stretched; at a mean chroma of 25 it is about 0.146.
    const double g = 0.5 * (1.0 - std::sqrt(c7 / (c7 + std::pow(25.0, 7.0))));
    const double a1 = (1.0 + g) * one.a, a2 = (1.0 + g) * two.a;
    const double cp1 = std::hypot(a1, one.b), cp2 = std::hypot(a2, two.b);
    // Hue angles in degrees 0..360; 0 where the colour has no chroma.
    auto hue = [](double b, double a) {
        if (a == 0.0 && b == 0.0) return 0.0;
        const double h = Degrees(std::atan2(b, a));
        return h < 0.0 ? h + 360.0 : h;
    };
    const double hp1 = hue(one.b, a1), hp2 = hue(two.b, a2);

    const double dL = two.L - one.L;
    const double dC = cp2 - cp1;
    double dh = 0.0;
    if (cp1 * cp2 != 0.0) {
        dh = hp2 - hp1;
        // Hues 350 and 10 differ by -340, which becomes 20.
        if (dh > 180.0) dh -= 360.0;
        if (dh < -180.0) dh += 360.0;
    }
    const double dH = 2.0 * std::sqrt(cp1 * cp2) * std::sin(Radians(dh / 2.0));

    const double lMean = (one.L + two.L) / 2.0;
    const double cpMean = (cp1 + cp2) / 2.0;
    // With a grey on either side the sum stands undivided: the grey's hue is 0, leaving the other
    // colour's hue.
    double hMean = hp1 + hp2;
    if (cp1 * cp2 != 0.0) {
        if (std::fabs(hp1 - hp2) <= 180.0) {
            hMean = (hp1 + hp2) / 2.0;
        } else {
            // Hues 10 and 300 average to 335, not 155.
            hMean = (hp1 + hp2 < 360.0) ? (hp1 + hp2 + 360.0) / 2.0 : (hp1 + hp2 - 360.0) / 2.0;
        }
    }
    const double t = 1.0 - 0.17 * std::cos(Radians(hMean - 30.0)) + 0.24 * std::cos(Radians(2.0 * hMean)) +
                     0.32 * std::cos(Radians(3.0 * hMean + 6.0)) - 0.20 * std::cos(Radians(4.0 * hMean - 63.0));
    const double dTheta = 30.0 * std::exp(-std::pow((hMean - 275.0) / 25.0, 2.0));
    const double cp7 = std::pow(cpMean, 7.0);
    const double rC = 2.0 * std::sqrt(cp7 / (cp7 + std::pow(25.0, 7.0)));
    const double l50 = (lMean - 50.0) * (lMean - 50.0);
    const double sL = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
    const double sC = 1.0 + 0.045 * cpMean;
    const double sH = 1.0 + 0.015 * cpMean * t;
    const double rT = -std::sin(Radians(2.0 * dTheta)) * rC;
    const double tl = dL / sL, tc = dC / sC, th = dH / sH;
    return std::sqrt(tl * tl + tc * tc + th * th + rT * tc * th);
}

// The floor avoids the logarithm of 0 and caps the density at 6.
double Density(double y) { return -std::log10(std::max(y, 1e-6)); }

}  // namespace rasterout::printer
