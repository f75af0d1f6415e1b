/*
 * Converts colours between XYZ and CIELAB, moves them from one white to D50, and scores how
 * different two of them look. Each function works only from its arguments and fixed constants, so
 * calls need no order. The Lab conversions are relative to a white, and a round trip returns the
 * same colour only with the same white both ways. A colour passed through AdaptToD50 belongs with
 * the default white of XyzToLab, whose results DeltaE00 and Chroma take.
 */
#include "colour/colorimetry.h"

#include <algorithm>
#include <cmath>

namespace rasterout::tool::colour {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The cube root gives way to a straight line near black, where its slope would grow without bound.
// Both branches meet at t = e: k * t is 8, and 24 / 116 equals the cube root, 6 / 29.
double LabF(double t) {
    constexpr double e = 216.0 / 24389.0;
    constexpr double k = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
}

double LabFInverse(double f) {
    constexpr double e = 216.0 / 24389.0;
    constexpr double k = 24389.0 / 27.0;
    const double f3 = f * f * f;
    // Testing the cube against e picks the branch LabF used, since cubing keeps order. L = 0 gives
    // f = 16 / 116 and returns 0.
    return f3 > e ? f3 : (116.0 * f - 16.0) / k;
}

}  // namespace

Lab XyzToLab(const Xyz& xyz, const Xyz& white) {
    const double fx = LabF(xyz.X / white.X);
    const double fy = LabF(xyz.Y / white.Y);
    const double fz = LabF(xyz.Z / white.Z);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

Xyz LabToXyz(const Lab& lab, const Xyz& white) {
    const double fy = (lab.L + 16.0) / 116.0;
    const double fx = fy + lab.a / 500.0;
    const double fz = fy - lab.b / 200.0;
    return {white.X * LabFInverse(fx), white.Y * LabFInverse(fy), white.Z * LabFInverse(fz)};
}

Xyz AdaptToD50(const Xyz& c, const Xyz& white) {
    static const double kCone[3][3] = {
        {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
    // Inverse of kCone, rounded to seven decimals; the two tables must change together.
    static const double kInverse[3][3] = {
        {0.9869929, -0.1470543, 0.1599627}, {0.4323053, 0.5183603, 0.0492912}, {-0.0085287, 0.0400428, 0.9684867}};
    auto cone = [](const Xyz& v, double out[3]) {
        for (int i = 0; i < 3; ++i) out[i] = kCone[i][0] * v.X + kCone[i][1] * v.Y + kCone[i][2] * v.Z;
    };
    double s[3], w[3], d[3];
    cone(c, s);
    cone(white, w);
    cone(kD50, d);
    // Scaling by the ratio of the whites sends `white` itself to D50, so no cone response of
    // `white` may be 0.
    for (int i = 0; i < 3; ++i) s[i] *= d[i] / w[i];
    return Xyz{kInverse[0][0] * s[0] + kInverse[0][1] * s[1] + kInverse[0][2] * s[2],
               kInverse[1][0] * s[0] + kInverse[1][1] * s[1] + kInverse[1][2] * s[2],
               kInverse[2][0] * s[0] + kInverse[2][1] * s[1] + kInverse[2][2] * s[2]};
}

double Chroma(const Lab& lab) { return std::hypot(lab.a, lab.b); }

double DeltaE00(const Lab& lab1, const Lab& lab2) {
    const double c1 = std::hypot(lab1.a, lab1.b);
    const double c2 = std::hypot(lab2.a, lab2.b);
    const double cMean = (c1 + c2) / 2.0;
    const double c7 = std::pow(cMean, 7.0);
    const double g = 0.5 * (1.0 - std::sqrt(c7 / (c7 + std::pow(25.0, 7.0))));
    const double a1 = (1.0 + g) * lab1.a;
    const double a2 = (1.0 + g) * lab2.a;
    const double cp1 = std::hypot(a1, lab1.b);
    const double cp2 = std::hypot(a2, lab2.b);
    auto hue = [](double b, double a) {
        if (a == 0 && b == 0) return 0.0;
        double h = std::atan2(b, a) * 180.0 / kPi;
        return h < 0 ? h + 360.0 : h;
    };
    const double hp1 = hue(lab1.b, a1);
    const double hp2 = hue(lab2.b, a2);
    const double dL = lab2.L - lab1.L;
    const double dC = cp2 - cp1;
    double dh = 0;
    // Takes the short way round: hues 350 and 10 differ by -340, which becomes 20.
    if (cp1 * cp2 != 0) {
        dh = hp2 - hp1;
        if (dh > 180) dh -= 360;
        else if (dh < -180) dh += 360;
    }
    const double dH = 2.0 * std::sqrt(cp1 * cp2) * std::sin(dh * kPi / 360.0);
    const double lMean = (lab1.L + lab2.L) / 2.0;
    const double cpMean = (cp1 + cp2) / 2.0;
    // With a grey, whose hue is 0, the undivided sum is already the other colour's hue.
    double hMean = hp1 + hp2;
    if (cp1 * cp2 != 0) {
        // Hues 300 and 20 sum to 320, become 680 and average 340, not 160.
        if (std::fabs(hp1 - hp2) > 180) hMean += (hp1 + hp2 < 360) ? 360 : -360;
        hMean /= 2.0;
    }
    const double t = 1 - 0.17 * std::cos((hMean - 30) * kPi / 180) + 0.24 * std::cos(2 * hMean * kPi / 180) +
                     0.32 * std::cos((3 * hMean + 6) * kPi / 180) - 0.20 * std::cos((4 * hMean - 63) * kPi / 180);
    const double dTheta = 30 * std::exp(-std::pow((hMean - 275) / 25, 2));
    const double cp7 = std::pow(cpMean, 7.0);
    const double rc = 2 * std::sqrt(cp7 / (cp7 + std::pow(25.0, 7.0)));
    const double l50 = (lMean - 50) * (lMean - 50);
    const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
    const double sc = 1 + 0.045 * cpMean;
    const double sh = 1 + 0.015 * cpMean * t;
    // Couples chroma and hue differences, most strongly around hue 275, where dTheta peaks at 30
    // degrees.
    const double rt = -std::sin(2 * dTheta * kPi / 180) * rc;
    const double l = dL / sl, c = dC / sc, h = dH / sh;
    return std::sqrt(l * l + c * c + h * h + rt * c * h);
}

double Density(double y) { return -std::log10(std::max(y, 1e-6)); }

}  // namespace rasterout::tool::colour
