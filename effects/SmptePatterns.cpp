/*
 * Fills a map with one float per pixel, 0 to 1, telling how far into the wipe that place lies.
 * SmptePattern_Build first prepares a Pattern: the cell order for matrix codes, a radius table for
 * polygon irises, and a scale for shapes whose raw values do not end at 1. It then turns columns
 * and rows into cell coordinates and calls Evaluate for each pixel. Evaluate depends on nothing
 * but the pattern and u, v, where v grows downwards, and it may return values outside 0 to 1,
 * which the caller clamps.
 */
#include "effects/SmptePatterns.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "effects/tables/SmpteWipeTable.h"

namespace velmor {
namespace {

constexpr double kPi = std::numbers::pi;

// Outline points have y growing upwards, while the offsets that Evaluate's sweeps make have y
// growing downwards, like v.
struct Vec {
    double x, y;
};

// Fill of a matrix cell by the place within it: along x, against x, along y, against y,
// or diagonally from one of the corners.
enum Fill { kAlongX, kAgainstX, kAlongY, kAgainstY, kFromTL, kFromTR, kFromBL, kFromBR };

// The cell fills while the wipe goes from base to base + span, in the direction that fill names.
struct MatrixCell {
    float base = 0, span = 1;
    Fill fill = kAlongX;
};

constexpr int32_t kGrid = 8;  // matrix wipes run over 8 x 8 cells

struct Pattern {
    int32_t code = 1;
    double aspect = 1;         // pattern width over height in pixels: irises and clocks are round
    bool normalise = false;    // raw values scaled so the frame's farthest point is 1
    double scale = 1;
    std::vector<float> radius;  // shape radius by angle, for the polygon irises
    std::vector<MatrixCell> cells;
};

double Turn(double dx, double dy)  // clockwise from 12 o'clock on screen, in turns 0..1
{
    // dy grows downwards, hence the minus sign. A point straight to the right gives 0.25; one
    // straight to the left gives -0.25, which is lifted to 0.75.
    double t = std::atan2(dx, -dy) / (2 * kPi);
    return t < 0 ? t + 1 : t;
}
double Frac(double t) { return t - std::floor(t); }
// A triangle wave: 1 at whole t, falling to 0 halfway between.
double Tri(double t) { return std::fabs(Frac(t) - 0.5) * 2; }
double Angle(double y, double x) { return std::atan2(y, x); }

// ---- polygon irises: radius by angle, sampled finely, for shapes star-shaped about the centre

constexpr int32_t kRadiusSteps = 4096;

// Lists the corners anticlockwise with y up, so a start of 90 puts the first at the top. A
// positive inner makes a star whose corners alternate between the two radii: n = 5 gives ten
// points, 36 degrees apart.
std::vector<Vec> Regular(int32_t n, double startDeg, double outer, double inner)
{
    std::vector<Vec> v;
    const int32_t count = inner > 0 ? 2 * n : n;
    for (int32_t i = 0; i < count; ++i) {
        const double r = inner > 0 && i % 2 ? inner : outer;
        const double a = (startDeg + 360.0 * i / count) * kPi / 180;
        v.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return v;
}

std::vector<Vec> Rotated(std::vector<Vec> v, int32_t quarterTurns)  // clockwise on screen
{
    for (Vec& p : v)
        for (int32_t i = 0; i < quarterTurns; ++i) p = {p.y, -p.x};
    return v;
}

// Mirroring in the diagonal makes a lying shape stand. It also reverses the order of the points,
// which does not matter to RadiusTable.
std::vector<Vec> Swapped(std::vector<Vec> v)
{
    for (Vec& p : v) std::swap(p.x, p.y);
    return v;
}

std::vector<Vec> Arc(Vec centre, double r, double fromDeg, double toDeg, int32_t steps)
{
    std::vector<Vec> v;
    // Both ends are included, so the arc has steps + 1 points.
    for (int32_t i = 0; i <= steps; ++i) {
        const double a = (fromDeg + (toDeg - fromDeg) * i / steps) * kPi / 180;
        v.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }
    return v;
}

std::vector<Vec> Eye()  // horizontal: two circular arcs meeting in points left and right
{
    std::vector<Vec> v;
    // Each circle's centre lies d off the middle, so radius 1 and offset 0.6 put the two points at
    // x = -0.8 and 0.8 and the top at y = 0.4.
    const double r = 1.0, d = 0.6, half = std::sqrt(r * r - d * d);
    for (int32_t i = 0; i <= 32; ++i) {
        const double x = half - 2 * half * i / 32;
        v.push_back({x, -d + std::sqrt(r * r - x * x)});
    }
    // The lower arc leaves out both ends, which the upper one has already added.
    for (int32_t i = 1; i < 32; ++i) {
        const double x = -half + 2 * half * i / 32;
        v.push_back({x, d - std::sqrt(r * r - x * x)});
    }
    return v;
}

std::vector<Vec> RoundedRect(double hw, double hh, double r)  // horizontal
{
    std::vector<Vec> v;
    // The corner centres run anticlockwise from the upper right, so that arc k spans 90k to 90(k +
    // 1) degrees and the gaps between arcs become the straight sides.
    const Vec corners[] = {{hw - r, hh - r}, {-(hw - r), hh - r}, {-(hw - r), -(hh - r)}, {hw - r, -(hh - r)}};
    for (int32_t k = 0; k < 4; ++k) {
        const auto arc = Arc(corners[k], r, 90.0 * k, 90.0 * (k + 1), 8);
        v.insert(v.end(), arc.begin(), arc.end());
    }
    return v;
}

std::vector<Vec> Heart()
{
    std::vector<Vec> v;
    for (int32_t i = 0; i < 128; ++i) {
        const double t = 2 * kPi * i / 128, s = std::sin(t);
        // Dividing by 16 makes the half width 1, and the + 2 lifts the curve by 0.125: the notch
        // lies at y = 0.4375 and the tip at -0.9375.
        v.push_back({16 * s * s * s / 16, (13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) -
                                           std::cos(4 * t) + 2) / 16});
    }
    return v;
}

std::vector<Vec> Keyhole()
{
    const Vec c{0, 0.35};
    // meet is how far below the horizontal the circle comes to x = 0.2 from the axis: asin(0.403 /
    // 0.45), about 63.6 degrees. The arc runs over the top from -63.6 to 243.6 degrees, and the
    // two points added after it form the widening slot.
    const double r = 0.45, x = 0.2, meet = std::asin((c.y - (c.y - std::sqrt(r * r - x * x))) / r) * 180 / kPi;
    std::vector<Vec> v = Arc(c, r, -meet, 180 + meet, 48);
    v.push_back({-0.4, -0.9});
    v.push_back({0.4, -0.9});
    return v;
}

// The centre (0, 0) must lie inside each outline, since radii are measured from it. An empty
// result means that the code is no polygon iris.
std::vector<Vec> Polygon(int32_t code)
{
    switch (code) {
    case 103: return Regular(3, 90, 1, 0);
    case 104: return Rotated(Regular(3, 90, 1, 0), 1);
    case 105: return Regular(3, 270, 1, 0);
    case 106: return Rotated(Regular(3, 90, 1, 0), 3);
    case 107:
    case 108:
    case 109:
    case 110: {
        // The notch at y = -0.1 stays below the centre, which keeps the centre inside the
        // arrowhead.
        const std::vector<Vec> up = {{0, 1}, {-0.866, -0.5}, {0, -0.1}, {0.866, -0.5}};
        return Rotated(up, code - 107);
    }
    case 111: return Regular(5, 90, 1, 0);
    case 112: return Regular(5, 270, 1, 0);
    case 113: return Regular(6, 0, 1, 0);
    case 114: return Regular(6, 90, 1, 0);
    case 122: return Eye();
    case 123: return Swapped(Eye());
    case 124: return RoundedRect(1, 0.6, 0.3);
    case 125: return Swapped(RoundedRect(1, 0.6, 0.3));
    case 127: return Regular(4, 90, 1, 0.4);
    case 128: return Regular(5, 90, 1, 0.382);
    case 129: return Regular(6, 90, 1, 0.577);
    case 130: return Heart();
    case 131: return Keyhole();
    default: return {};
    }
}

// Farthest crossing of each ray from the centre with the outline.
std::vector<float> RadiusTable(const std::vector<Vec>& outline)
{
    // The extra last entry stands for a full turn, so RadiusAt can interpolate in the last step
    // without wrapping.
    std::vector<float> table(kRadiusSteps + 1);
    const size_t n = outline.size();
    for (int32_t i = 0; i <= kRadiusSteps; ++i) {
        const double a = 2 * kPi * i / kRadiusSteps, dx = std::cos(a), dy = std::sin(a);
        // A small positive start keeps Evaluate's division finite even where no edge is met.
        double best = 1e-6;
        for (size_t k = 0; k < n; ++k) {
            const Vec p = outline[k], q = outline[(k + 1) % n];
            const double ex = q.x - p.x, ey = q.y - p.y, den = dx * ey - dy * ex;
            if (std::fabs(den) < 1e-12) continue;
            // Solves t * (dx, dy) = p + s * (q - p). As the direction has length 1, t is the
            // distance from the centre; s is the place along the edge, 0 at p and 1 at q. A den
            // near 0 means that the ray and the edge are parallel.
            const double t = (p.x * ey - p.y * ex) / den, s = (p.x * dy - p.y * dx) / den;
            // The slack on s keeps a ray through a corner from slipping between two edges by
            // rounding.
            if (t > 0 && s >= -1e-9 && s <= 1 + 1e-9) best = std::max(best, t);
        }
        table[size_t(i)] = float(best);
    }
    return table;
}

double RadiusAt(const std::vector<float>& table, double angle)
{
    // Frac brings the negative angles of atan2 into range: -90 degrees becomes 0.75 and step 3072.
    // A tiny negative angle can round up to exactly 1, which the min below turns into the end of
    // the last step.
    double pos = Frac(angle / (2 * kPi)) * kRadiusSteps;
    const int32_t i = std::min(int32_t(pos), kRadiusSteps - 1);
    pos -= i;
    return table[size_t(i)] * (1 - pos) + table[size_t(i) + 1] * pos;
}

// ---- matrix wipes: cells in the order they are filled

struct Seq {
    std::vector<int32_t> r, c;
    std::vector<Fill> fill;
    void Add(int32_t row, int32_t col, Fill f)
    {
        r.push_back(row);
        c.push_back(col);
        fill.push_back(f);
    }
};

// Shares the range 0 to 1 equally among the sequence's cells: with 64 cells the tenth has base
// 9/64 = 0.140625 and span 0.015625. Sequences placed on separate cells each use the full range,
// so they fill at the same time.
void Place(Pattern& pat, const Seq& seq)
{
    const size_t n = seq.r.size();
    for (size_t i = 0; i < n; ++i) {
        MatrixCell& cell = pat.cells[size_t(seq.r[i]) * kGrid + size_t(seq.c[i])];
        cell.base = float(double(i) / double(n));
        cell.span = float(1.0 / double(n));
        cell.fill = seq.fill[i];
    }
}

// A snake over rows r0..r1 and columns c0..c1, by rows or by columns, from the given corner.
Seq Snake(int32_t r0, int32_t r1, int32_t c0, int32_t c1, bool byRows, bool fromBottom, bool fromRight)
{
    Seq s;
    const int32_t rows = r1 - r0 + 1, cols = c1 - c0 + 1;
    const int32_t lines = byRows ? rows : cols, along = byRows ? cols : rows;
    for (int32_t i = 0; i < lines; ++i) {
        // Odd lines run against even ones, and starting at the far end flips both. The other
        // corner flag picks the side from which lines are counted. By rows from the top left, row
        // 0 goes right and row 1 comes back left.
        const bool reverse = (i % 2 == 1) != (byRows ? fromRight : fromBottom);
        for (int32_t j = 0; j < along; ++j) {
            const int32_t k = reverse ? along - 1 - j : j;
            if (byRows) {
                const int32_t row = fromBottom ? r1 - i : r0 + i;
                s.Add(row, c0 + k, reverse ? kAgainstX : kAlongX);
            } else {
                const int32_t col = fromRight ? c1 - i : c0 + i;
                s.Add(r0 + k, col, reverse ? kAgainstY : kAlongY);
            }
        }
    }
    return s;
}

// A spiral inward over the region from a corner, turning clockwise or anticlockwise.
Seq Spiral(int32_t r0, int32_t r1, int32_t c0, int32_t c1, bool bottom, bool right, bool clockwise)
{
    Seq s;
    const int32_t rows = r1 - r0 + 1, cols = c1 - c0 + 1;
    // seen, r and c are relative to the region; r0 and c0 are added when a cell is recorded.
    std::vector<uint8_t> seen(size_t(rows) * size_t(cols), 0);
    int32_t r = bottom ? rows - 1 : 0, c = right ? cols - 1 : 0;
    // First move along the frame's edge in the turning direction.
    int32_t dr = 0, dc = 0;
    // The first direction follows an edge that keeps the region on the turning side: from the top
    // left, clockwise starts to the right and anticlockwise starts down.
    if (clockwise) {
        if (!bottom && !right) dc = 1;
        else if (!bottom && right) dr = 1;
        else if (bottom && right) dc = -1;
        else dr = -1;
    } else {
        if (!bottom && !right) dr = 1;
        else if (!bottom && right) dc = -1;
        else if (bottom && right) dr = -1;
        else dc = 1;
    }
    auto fillOf = [](int32_t dr_, int32_t dc_) {
        return dc_ > 0 ? kAlongX : dc_ < 0 ? kAgainstX : dr_ > 0 ? kAlongY : kAgainstY;
    };
    for (int32_t n = 0; n < rows * cols; ++n) {
        seen[size_t(r) * size_t(cols) + size_t(c)] = 1;
        // Recorded before any turn, so a corner cell fills in the direction in which it was
        // entered.
        s.Add(r0 + r, c0 + c, fillOf(dr, dc));
        auto free = [&](int32_t rr, int32_t cc) {
            return rr >= 0 && rr < rows && cc >= 0 && cc < cols && !seen[size_t(rr) * size_t(cols) + size_t(cc)];
        };
        if (!free(r + dr, c + dc)) {
            // Clockwise, right (0, 1) becomes down (1, 0), and down becomes left (0, -1).
            const int32_t ndr = clockwise ? dc : -dc, ndc = clockwise ? -dr : dr;
            dr = ndr;
            dc = ndc;
        }
        if (!free(r + dr, c + dc)) break;  // the last cell
        r += dr;
        c += dc;
    }
    return s;
}

// The given cells by their diagonal from a corner, alternating along each diagonal.
Seq Diagonal(const std::vector<std::pair<int32_t, int32_t>>& cells, bool bottom, bool right)
{
    std::vector<std::pair<int32_t, int32_t>> sorted = cells;
    auto diag = [&](const std::pair<int32_t, int32_t>& rc) {
        return (bottom ? kGrid - 1 - rc.first : rc.first) + (right ? kGrid - 1 - rc.second : rc.second);
    };
    std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
        const int32_t da = diag(a), db = diag(b);
        if (da != db) return da < db;
        // The row order flips with each diagonal so that the path zigzags: from the top left come
        // (0,1), (1,0), then (2,0), (1,1), (0,2).
        return da % 2 ? a.first < b.first : a.first > b.first;
    });
    const Fill fill = bottom ? (right ? kFromBR : kFromBL) : (right ? kFromTR : kFromTL);
    Seq s;
    for (const auto& rc : sorted) s.Add(rc.first, rc.second, fill);
    return s;
}

// keep is a plain function pointer, so the lambdas passed to it cannot capture anything.
std::vector<std::pair<int32_t, int32_t>> Cells(bool (*keep)(int32_t, int32_t))
{
    std::vector<std::pair<int32_t, int32_t>> v;
    for (int32_t r = 0; r < kGrid; ++r)
        for (int32_t c = 0; c < kGrid; ++c)
            if (keep(r, c)) v.emplace_back(r, c);
    return v;
}

void BuildMatrix(Pattern& pat)
{
    // The sequences placed by a case together cover the grid, so none of these defaults remains
    // for the codes that read cells.
    pat.cells.assign(size_t(kGrid) * kGrid, MatrixCell{});
    constexpr int32_t E = kGrid - 1, H = kGrid / 2;
    // Short names for the flag arguments: t and b for the fromBottom or bottom flag, l and r for
    // the fromRight or right flag.
    const bool t = false, b = true, l = false, r = true;
    switch (pat.code) {
    case 301: Place(pat, Snake(0, E, 0, E, true, t, l)); break;
    case 302: Place(pat, Snake(0, E, 0, E, false, t, l)); break;
    case 303: Place(pat, Diagonal(Cells([](int32_t, int32_t) { return true; }), t, l)); break;
    case 304: Place(pat, Diagonal(Cells([](int32_t, int32_t) { return true; }), t, r)); break;
    case 305: Place(pat, Diagonal(Cells([](int32_t, int32_t) { return true; }), b, r)); break;
    case 306: Place(pat, Diagonal(Cells([](int32_t, int32_t) { return true; }), b, l)); break;
    case 310: Place(pat, Spiral(0, E, 0, E, t, l, true)); break;
    case 311: Place(pat, Spiral(0, E, 0, E, t, r, true)); break;
    case 312: Place(pat, Spiral(0, E, 0, E, b, r, true)); break;
    case 313: Place(pat, Spiral(0, E, 0, E, b, l, true)); break;
    case 314: Place(pat, Spiral(0, E, 0, E, t, l, false)); break;
    case 315: Place(pat, Spiral(0, E, 0, E, t, r, false)); break;
    case 316: Place(pat, Spiral(0, E, 0, E, b, r, false)); break;
    case 317: Place(pat, Spiral(0, E, 0, E, b, l, false)); break;
    // Two snakes, each over its half.
    case 320: Place(pat, Snake(0, E, 0, H - 1, false, t, l)), Place(pat, Snake(0, E, H, E, false, t, r)); break;
    case 321: Place(pat, Snake(0, E, 0, H - 1, false, b, l)), Place(pat, Snake(0, E, H, E, false, b, r)); break;
    case 322: Place(pat, Snake(0, E, 0, H - 1, false, t, l)), Place(pat, Snake(0, E, H, E, false, b, r)); break;
    case 323: Place(pat, Snake(0, E, 0, H - 1, false, b, l)), Place(pat, Snake(0, E, H, E, false, t, r)); break;
    case 324: Place(pat, Snake(0, H - 1, 0, E, true, t, l)), Place(pat, Snake(H, E, 0, E, true, b, l)); break;
    case 325: Place(pat, Snake(0, H - 1, 0, E, true, t, r)), Place(pat, Snake(H, E, 0, E, true, b, r)); break;
    case 326: Place(pat, Snake(0, H - 1, 0, E, true, t, l)), Place(pat, Snake(H, E, 0, E, true, b, r)); break;
    case 327: Place(pat, Snake(0, H - 1, 0, E, true, t, r)), Place(pat, Snake(H, E, 0, E, true, b, l)); break;
    case 328:
        // The diagonal's own cells are dealt out by row, even ones to this half and odd ones to
        // the other. Each half thus has 28 + 4 = 32 cells, and both run at the same pace.
        Place(pat, Diagonal(Cells([](int32_t rr, int32_t cc) { return rr > cc || (rr == cc && rr % 2 == 0); }), b, l));
        Place(pat, Diagonal(Cells([](int32_t rr, int32_t cc) { return rr < cc || (rr == cc && rr % 2 == 1); }), t, r));
        break;
    case 329:
        Place(pat, Diagonal(Cells([](int32_t rr, int32_t cc) { return rr + cc < E || (rr + cc == E && rr % 2 == 0); }),
                            t, l));
        Place(pat, Diagonal(Cells([](int32_t rr, int32_t cc) { return rr + cc > E || (rr + cc == E && rr % 2 == 1); }),
                            b, r));
        break;
    // Box snakes: spirals in the halves or quarters, mirror images of each other.
    case 340: Place(pat, Spiral(0, E, 0, H - 1, t, l, true)), Place(pat, Spiral(0, E, H, E, t, r, false)); break;
    case 341: Place(pat, Spiral(0, E, 0, H - 1, b, l, false)), Place(pat, Spiral(0, E, H, E, b, r, true)); break;
    case 342: Place(pat, Spiral(0, H - 1, 0, E, t, l, false)), Place(pat, Spiral(H, E, 0, E, b, l, true)); break;
    case 343: Place(pat, Spiral(0, H - 1, 0, E, t, r, true)), Place(pat, Spiral(H, E, 0, E, b, r, false)); break;
    case 344:
    case 345: {
        // Quarters that mirror each other turn opposite ways, so top left and bottom right share
        // one direction and the other two take its reverse.
        const bool cw = pat.code == 344;
        Place(pat, Spiral(0, H - 1, 0, H - 1, t, l, cw));
        Place(pat, Spiral(0, H - 1, H, E, t, r, !cw));
        Place(pat, Spiral(H, E, 0, H - 1, b, l, !cw));
        Place(pat, Spiral(H, E, H, E, b, r, cw));
        break;
    }
    default: break;  // waterfalls need no cells
    }
}

double CellFill(Fill fill, double fx, double fy)
{
    // The straight fills run 0 to 1 by themselves; the corner fills add two such terms, hence the
    // halving. kFromTR is 0 at the top right and 1 at the bottom left.
    switch (fill) {
    case kAlongX: return fx;
    case kAgainstX: return 1 - fx;
    case kAlongY: return fy;
    case kAgainstY: return 1 - fy;
    case kFromTL: return (fx + fy) / 2;
    case kFromTR: return (1 - fx + fy) / 2;
    case kFromBL: return (fx + 1 - fy) / 2;
    case kFromBR: return (2 - fx - fy) / 2;
    }
    return fx;
}

double Matrix(const Pattern& pat, double u, double v)
{
    // A scale below 1 stretches coordinates beyond 0 to 1, and 1 itself would index column 8; the
    // clamp keeps the cell within 0 to 7.
    u = std::clamp(u, 0.0, 0.999999);
    v = std::clamp(v, 0.0, 0.999999);
    const int32_t c = int32_t(u * kGrid), r = int32_t(v * kGrid);
    const double fx = u * kGrid - c, fy = v * kGrid - r;
    switch (pat.code) {
    // The waterfalls fill whole diagonals together: r + c runs from 0 to 14 and the fraction adds
    // up to 1 more, hence the division by 15. Row 3, column 4, half way down gives 7.5 / 15 = 0.5.
    case 350: return (r + c + fy) / (2 * kGrid - 1);
    case 351: return (r + (kGrid - 1 - c) + fy) / (2 * kGrid - 1);
    case 352: return (r + c + fx) / (2 * kGrid - 1);
    case 353: return (r + (kGrid - 1 - c) + 1 - fx) / (2 * kGrid - 1);
    default: break;
    }
    const MatrixCell& cell = pat.cells[size_t(r) * kGrid + size_t(c)];
    return cell.base + cell.span * CellFill(cell.fill, fx, fy);
}

// ---- every code at a place of the pattern, u and v 0..1 across it

double Evaluate(const Pattern& pat, double u, double v)
{
    const double x = u - 0.5, y = v - 0.5, ax = std::fabs(x), ay = std::fabs(y);
    // In a 16:9 pattern X reaches 0.89 at the sides while Y reaches 0.5 at the top and bottom, so
    // equal distances on screen stay equal and circles come out round.
    const double a = pat.aspect, X = x * a, Y = y;  // round coordinates, one unit the pattern's height
    auto sweep = [](double angle, double range) { return std::clamp(angle / range, 0.0, 1.0); };
    constexpr double kZig = 0.1, kTeeth = 8;
    switch (pat.code) {
    case 1: return u;
    case 2: return v;
    // The larger of the two delays a place until both edges have passed it, which gives a box
    // growing from the top left. The next three reverse u or v to start from the other corners.
    case 3: return std::max(u, v);
    case 4: return std::max(1 - u, v);
    case 5: return std::max(1 - u, 1 - v);
    case 6: return std::max(u, 1 - v);
    // min(u, 1 - u) measures from the nearer side, so four boxes grow from the corners and meet at
    // the centre with value 1.
    case 7: return 2 * std::max(std::min(u, 1 - u), std::min(v, 1 - v));
    case 8: {
        // Each quarter gets its own 0 to 1 coordinates, so a box grows about each quarter's
        // centre: u = 0.75 gives qx = 0.5.
        const double qx = u < 0.5 ? 2 * u : 2 * u - 1, qy = v < 0.5 ? 2 * v : 2 * v - 1;
        return 2 * std::max(std::fabs(qx - 0.5), std::fabs(qy - 0.5));
    }
    case 21: return 2 * ax;
    case 22: return 2 * ay;
    case 23: return std::max(2 * ax, v);
    case 24: return std::max(1 - u, 2 * ay);
    case 25: return std::max(2 * ax, 1 - v);
    case 26: return std::max(u, 2 * ay);
    case 41: return (u + v) / 2;
    case 42: return (1 - u + v) / 2;
    case 43: return ax + std::min(v, 1 - v);
    case 44: return ay + std::min(u, 1 - u);
    case 45: return std::fabs(u + v - 1);
    case 46: return std::fabs(u - v);
    case 47: return 2 * std::min(std::fabs(u + v - 1), std::fabs(u - v));
    // At a corner ax and ay are both 0.5, so the sum is 1.5 and the division ends the range at 1.
    // The barn and arrow shapes below are divided by their largest sums in the same way.
    case 48: return (ax + ay + std::max(ax, ay)) / 1.5;
    case 61: return (v + ax) / 1.5;
    case 62: return (1 - u + ay) / 1.5;
    case 63: return (1 - v + ax) / 1.5;
    case 64: return (u + ay) / 1.5;
    case 65: return (2 * ax + 1 - v) / 2;
    case 66: return (2 * ay + u) / 2;
    case 67: return (2 * ax + v) / 2;
    case 68: return (2 * ay + 1 - u) / 2;
    // The teeth hold an edge back by up to 0.1, and dividing by 1.1 brings the largest value back
    // to 1.
    case 71: return (u + kZig * Tri(v * kTeeth)) / (1 + kZig);
    case 72: return (v + kZig * Tri(u * kTeeth)) / (1 + kZig);
    case 73: return (2 * ax + kZig * Tri(v * kTeeth)) / (1 + kZig);
    case 74: return (2 * ay + kZig * Tri(u * kTeeth)) / (1 + kZig);
    case 101: return 2 * std::max(ax, ay);
    case 102: return ax + ay;
    case 119: return std::hypot(X, Y);
    case 120: return std::hypot(X, Y / 0.6);
    case 121: return std::hypot(X / 0.6, Y);
    // Clocks and pinwheels about the centre.
    case 201: return Turn(X, Y);
    // Taking off a quarter moves the start from 12 to 3 o'clock; a place at 12 o'clock then gets
    // 0.75.
    case 202: return Frac(Turn(X, Y) - 0.25);
    case 203: return Frac(Turn(X, Y) - 0.5);
    case 204: return Frac(Turn(X, Y) - 0.75);
    // Doubling the turn before Frac gives two blades half a turn apart: 0.6 becomes 1.2 and then
    // 0.2, the same as for 0.1.
    case 205: return Frac(2 * Turn(X, Y));
    case 206: return Frac(2 * (Turn(X, Y) - 0.25));
    case 207: return Frac(4 * Turn(X, Y));
    // Fans about the centre, opening both ways.
    case 211: {
        const double t = Turn(X, Y);
        // Folding the turn lets both sides open together from 12 o'clock; they meet at 6 o'clock,
        // where t = 0.5 gives 1.
        return 2 * std::min(t, 1 - t);
    }
    case 212: {
        const double t = Frac(Turn(X, Y) - 0.25);
        return 2 * std::min(t, 1 - t);
    }
    case 213: {
        const double t = Frac(2 * Turn(X, Y));
        return 2 * std::min(t, 1 - t);
    }
    case 214: {
        const double t = Frac(2 * (Turn(X, Y) - 0.25));
        return 2 * std::min(t, 1 - t);
    }
    default: break;
    }
    // Sweeps about a point of the edge or a corner, on round coordinates.
    auto at = [&](double px, double py) { return Vec{(u - px) * a, v - py}; };
    // These four helpers each turn anticlockwise through the half circle that faces inwards from
    // their edge. topSweep is 0 to the left of the point, 0.5 straight below it and 1 to the
    // right.
    auto topSweep = [&](double px, double py) { const Vec d = at(px, py); return sweep(Angle(d.y, -d.x), kPi); };
    auto rightSweep = [&](double px, double py) { const Vec d = at(px, py); return sweep(Angle(-d.x, -d.y), kPi); };
    auto bottomSweep = [&](double px, double py) { const Vec d = at(px, py); return sweep(Angle(-d.y, d.x), kPi); };
    auto leftSweep = [&](double px, double py) { const Vec d = at(px, py); return sweep(Angle(d.x, d.y), kPi); };
    // sx and sy are the signs that point from the corner into the pattern. With yFirst the sweep
    // starts along the vertical side, otherwise along the horizontal one: quarter(0, 0, false, 1,
    // 1) is 0 along the top and 1 down the left side.
    auto quarter = [&](double px, double py, bool yFirst, int32_t sx, int32_t sy) {
        const Vec d = at(px, py);
        return yFirst ? sweep(Angle(sx * d.x, sy * d.y), kPi / 2) : sweep(Angle(sy * d.y, sx * d.x), kPi / 2);
    };
    switch (pat.code) {
    case 221: return topSweep(0.5, 0);
    case 222: return rightSweep(1, 0.5);
    case 223: return bottomSweep(0.5, 1);
    case 224: return leftSweep(0, 0.5);
    case 225: return v < 0.5 ? topSweep(0.5, 0) : bottomSweep(0.5, 1);
    case 226: return u < 0.5 ? leftSweep(0, 0.5) : rightSweep(1, 0.5);
    case 227: {
        if (v < 0.5) return topSweep(0.5, 0);
        // The lower sweep is mirrored so that it starts at the left, like the upper one. In case
        // 225 bottomSweep starts at the right instead.
        const Vec d = at(0.5, 1);
        return sweep(Angle(-d.y, -d.x), kPi);
    }
    case 228: {
        if (u < 0.5) return leftSweep(0, 0.5);
        const Vec d = at(1, 0.5);
        return sweep(Angle(-d.x, d.y), kPi);
    }
    // With the inward direction as the second argument, atan2 is 0 straight inwards and 90 degrees
    // either way along the edge. fabs folds the two sides together, so the fan opens both ways.
    case 231: { const Vec d = at(0.5, 0); return sweep(std::fabs(Angle(d.x, d.y)), kPi / 2); }
    case 232: { const Vec d = at(1, 0.5); return sweep(std::fabs(Angle(d.y, -d.x)), kPi / 2); }
    case 233: { const Vec d = at(0.5, 1); return sweep(std::fabs(Angle(d.x, -d.y)), kPi / 2); }
    case 234: { const Vec d = at(0, 0.5); return sweep(std::fabs(Angle(d.y, d.x)), kPi / 2); }
    case 235: {
        const Vec d = v < 0.5 ? at(0.5, 0) : at(0.5, 1);
        return sweep(std::fabs(Angle(d.x, v < 0.5 ? d.y : -d.y)), kPi / 2);
    }
    case 236: {
        const Vec d = u < 0.5 ? at(0, 0.5) : at(1, 0.5);
        return sweep(std::fabs(Angle(d.y, u < 0.5 ? d.x : -d.x)), kPi / 2);
    }
    case 241: return quarter(0, 0, false, 1, 1);
    case 242: return quarter(0, 1, true, 1, -1);
    case 243: return quarter(1, 1, false, -1, -1);
    case 244: return quarter(1, 0, true, -1, 1);
    // The anti-diagonal splits the pattern, and each half is swept from its own corner.
    case 245: return u + v < 1 ? quarter(0, 0, false, 1, 1) : quarter(1, 1, false, -1, -1);
    case 246: return v > u ? quarter(0, 1, true, 1, -1) : quarter(1, 0, true, -1, 1);
    // Saloon doors: two sweeps hinged at the corners of one side.
    case 251: return u < 0.5 ? quarter(0, 0, false, 1, 1) : quarter(1, 0, false, -1, 1);
    case 252: return v < 0.5 ? quarter(0, 0, true, 1, 1) : quarter(0, 1, true, 1, -1);
    case 253: return u < 0.5 ? quarter(0, 1, false, 1, -1) : quarter(1, 1, false, -1, -1);
    case 254: return v < 0.5 ? quarter(1, 0, true, -1, 1) : quarter(1, 1, true, -1, -1);
    // Windshields: two blades, one in each half.
    case 261: {
        if (v < 0.5) return rightSweep(1, 0.25);
        // The lower blade mirrors the upper: one starts upwards, the other downwards, and both
        // finish towards the middle.
        const Vec d = at(1, 0.75);
        return sweep(Angle(-d.x, d.y), kPi);
    }
    case 262: {
        if (u < 0.5) return topSweep(0.25, 0);
        const Vec d = at(0.75, 0);
        return sweep(Angle(d.y, d.x), kPi);
    }
    case 263: {
        const Vec d = v < 0.5 ? at(0.5, 0.25) : at(0.5, 0.75);
        return v < 0.5 ? Turn(d.x, d.y) : Frac(Turn(d.x, d.y) - 0.5);
    }
    case 264: {
        const Vec d = u < 0.5 ? at(0.25, 0.5) : at(0.75, 0.5);
        return u < 0.5 ? Frac(Turn(d.x, d.y) - 0.75) : Frac(Turn(d.x, d.y) - 0.25);
    }
    default: break;
    }
    // This must come before the radius test, since matrix codes have no radius table and would be
    // returned as a plain u.
    if (pat.code >= 300) return Matrix(pat, u, v);
    // Polygon irises: distance from the centre over the outline's radius that way.
    if (pat.radius.empty()) return u;
    // Outlines have y growing upwards, so Y is negated. The ratio is 0 at the centre, 1 on the
    // outline and above 1 outside it, until the pattern's scale brings it into range.
    const double px = X, py = -Y;
    const double rho = std::hypot(px, py);
    return rho / RadiusAt(pat.radius, std::atan2(py, px));
}

// The neighbours 101 and 102 are left out, because their raw values already reach exactly 1 at the
// corners.
bool Normalised(int32_t code) { return code >= 103 && code <= 131; }

}  // namespace

// Returns false and leaves the map empty for a size below 1 or an unknown code. Otherwise the map
// holds width * height values, row by row.
bool SmptePattern_Build(const SmptePatternLayout& layout, int32_t width, int32_t height, std::vector<float>& map)
{
    map.clear();
    if (width < 1 || height < 1 || !SmpteWipe_IsCode(layout.code)) return false;
    const int32_t repX = std::clamp(layout.replicateX, 1, 10), repY = std::clamp(layout.replicateY, 1, 10);
    const double sx = std::clamp(layout.scaleX, 0.01, 1.0), sy = std::clamp(layout.scaleY, 0.01, 1.0);
    Pattern pat;
    pat.code = layout.code;
    // The aspect is that of one repeated and scaled cell, not of the frame: 720 x 480 repeated
    // twice across at full scale gives 360 / 480 = 0.75.
    pat.aspect = (double(width) / repX * sx) / (double(height) / repY * sy);
    // Cells and radius table must be ready before the first Evaluate, which the scaling step below
    // already calls.
    if (pat.code >= 300) BuildMatrix(pat);
    const std::vector<Vec> outline = Polygon(pat.code);
    if (!outline.empty()) pat.radius = RadiusTable(outline);
    pat.normalise = Normalised(pat.code);
    if (pat.normalise) {
        // Raw values grow along every ray from the centre: the largest lies on the edge.
        double most = 0;
        constexpr int32_t kEdgeSteps = 2048;
        // Samples all four sides, corners included, and the inverse of the largest value becomes
        // the scale. A place between samples may lie slightly higher, which the final clamp
        // absorbs.
        for (int32_t i = 0; i <= kEdgeSteps; ++i) {
            const double s = double(i) / kEdgeSteps;
            for (const auto& [u, v] : {std::pair{s, 0.0}, std::pair{s, 1.0}, std::pair{0.0, s}, std::pair{1.0, s}})
                most = std::max(most, Evaluate(pat, u, v));
        }
        pat.scale = most > 0 ? 1 / most : 1;
    }
    map.resize(size_t(width) * size_t(height));
    // Cell coordinates of every column and row, offset and wrapped, stretched about the centre.
    auto axis = [](int32_t extent, int32_t offset, int32_t rep, double scale) {
        std::vector<double> at(static_cast<size_t>(extent));
        // Adding the extent after the first remainder makes negative offsets wrap: extent 100 with
        // offset -30 gives a shift of 70.
        const int64_t shift = ((int64_t(offset) % extent) + extent) % extent;
        for (int32_t i = 0; i < extent; ++i) {
            const int64_t src = ((int64_t(i) - shift) % extent + extent) % extent;
            // Measured at the pixel's centre: with extent 100 and two repeats, src 60 gives 1.21,
            // which is 0.21 of the way through the second cell.
            double cell = (double(src) + 0.5) * rep / extent;
            cell -= std::floor(cell);
            // Dividing by the scale makes the shape smaller, not larger: at 0.5, a cell place of
            // 0.1 reads the pattern at -0.3, outside its 0 to 1.
            at[size_t(i)] = 0.5 + (cell - 0.5) / scale;
        }
        return at;
    };
    const std::vector<double> us = axis(width, layout.offsetX, repX, sx), vs = axis(height, layout.offsetY, repY, sy);
    for (int32_t y = 0; y < height; ++y) {
        float* row = map.data() + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            const double t = Evaluate(pat, us[size_t(x)], vs[size_t(y)]) * pat.scale;
            row[x] = float(std::clamp(t, 0.0, 1.0));
        }
    }
    return true;
}

}  // namespace velmor
