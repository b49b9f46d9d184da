/* The carrier's sine and cosine: the angle is reduced to [-pi/4, pi/4] plus
 * a quarter-turn count (by pieces of pi/2 up to 2^36, exactly in integer
 * arithmetic against 2/pi beyond), and evaluated by two minimax polynomials
 * on that interval. */
#include "carrier.h"

#include <cstring>

namespace {

constexpr double PIO4 = 0x1.921fb54442d18p-1;
constexpr double TINY = 0x1p-27; /* below it, sin x is x and cos x is 1 */

/* Minimax coefficients of sin and cos on [-pi/4, pi/4], as in fdlibm. */
constexpr double S1 = -0x1.5555555555549p-3;
constexpr double S2 = 0x1.111111110f8a6p-7;
constexpr double S3 = -0x1.a01a019c161d5p-13;
constexpr double S4 = 0x1.71de357b1fe7dp-19;
constexpr double S5 = -0x1.ae5e68a2b9cebp-26;
constexpr double S6 = 0x1.5d93a5acfd57cp-33;
constexpr double C1 = 0x1.555555555554cp-5;
constexpr double C2 = -0x1.6c16c16c15177p-10;
constexpr double C3 = 0x1.a01a019cb1590p-16;
constexpr double C4 = -0x1.27e4f809c52adp-22;
constexpr double C5 = 0x1.1ee9ebdb4b1c4p-29;
constexpr double C6 = -0x1.8fae9be8838d4p-37;

/* Cody-Waite reduction for pi/4 < x < 2^20 * pi/2: pi/2 in pieces of 33
 * bits, so that n times a piece is exact. */
constexpr double MEDIUM_LIMIT = 0x1.921fb54442d18p+20;
constexpr double INV_PIO2 = 0x1.45f306dc9c883p-1;
constexpr double PIO2_1 = 0x1.921fb54400000p+0;
constexpr double PIO2_1T = 0x1.0b4611a626331p-34;
constexpr double PIO2_2 = 0x1.0b4611a600000p-34;
constexpr double PIO2_2T = 0x1.3198a2e037073p-69;
constexpr double PIO2_3 = 0x1.3198a2e000000p-69;
constexpr double PIO2_3T = 0x1.b839a252049c1p-104;

/* 2/pi from the binary point on, 32 bits a word: enough for the largest
 * finite double (whose exponent needs words up to the 38th) plus a margin. */
const uint32_t TWO_OVER_PI[] = {
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599, 0x3C439041,
    0xFE5163AB, 0xDEBBC561, 0xB7246E3A, 0x424DD2E0, 0x06492EEA, 0x09D1921C,
    0xFE1DEB1C, 0xB129A73E, 0xE88235F5, 0x2EBB4484, 0xE99C7026, 0xB45F7E41,
    0x3991D639, 0x835339F4, 0x9C845F8B, 0xBDF9283B, 0x1FF897FF, 0xDE05980F,
    0xEF2F118B, 0x5A0A6D1F, 0x6D367ECF, 0x27CB09B7, 0x4F463F66, 0x9E5FEA2D,
    0x7527BAC7, 0xEBE5F17B, 0x3D0739F7, 0x8A5292EA, 0x6BFB5FB1, 0x1F8D5D08,
    0x56033046, 0xFC7B6BAB, 0xF0CFBC20, 0x9AF4361D,
};
constexpr int WINDOW_WORDS = 8;  /* 256 bits of 2/pi per reduction */
constexpr int PRODUCT_WORDS = WINDOW_WORDS + 2;

/* pi/2 as a sum of two doubles. */
constexpr double PIO2_HI = 0x1.921fb54442d18p+0;
constexpr double PIO2_LO = 0x1.1a62633145c07p-54;


/* angle = quarter_turns * pi/2 + (hi + lo), with |hi + lo| <= pi/4. */
struct reduced {
    uint32_t quarter_turns;  /* modulo 4 */
    double hi;
    double lo;
};

uint64_t bits_of(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

/* 2^k for a k in the normal range. */
double power_of_two(int k)
{
    const uint64_t bits = static_cast<uint64_t>(k + 1023) << 52;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

/* An integer below 2^53 as a double, through signed 32-bit conversions that
 * every x86 build does with SSE2. */
double integer_as_double(uint64_t n)
{
    const double high = static_cast<double>(static_cast<int32_t>(n >> 26));
    const double low = static_cast<double>(static_cast<int32_t>(n & 0x3FFFFFFu));
    return high * 67108864.0 + low;
}

/* The 32 bits of a little-endian multi-word integer from bit `low` up;
 * bits outside the integer read as 0. */
uint32_t word_at(const uint32_t *words, int count, int low)
{
    const int index = low >= 0 ? low / 32 : -((31 - low) / 32);
    const int shift = low - 32 * index;
    const uint32_t below = index >= 0 && index < count ? words[index] : 0u;
    const uint32_t above = index + 1 >= 0 && index + 1 < count ? words[index + 1] : 0u;
    return shift == 0 ? below : (below >> shift) | (above << (32 - shift));
}

int leading_zeros(uint32_t x)
{
    int n = 0;
    for (uint32_t bit = 0x80000000u; bit != 0 && (x & bit) == 0; bit >>= 1)
        ++n;
    return n;
}

/* hi + lo = a * b exactly (Dekker), for round-to-nearest arithmetic. */
void exact_product(double a, double b, double &hi, double &lo)
{
    constexpr double SPLIT = 134217729.0; /* 2^27 + 1 */
    const double ta = SPLIT * a;
    const double a_hi = ta - (ta - a);
    const double a_lo = a - a_hi;
    const double tb = SPLIT * b;
    const double b_hi = tb - (tb - b);
    const double b_lo = b - b_hi;
    hi = a * b;
    lo = ((a_hi * b_hi - hi) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo;
}

/* Cody-Waite reduction for pi/4 < x < 2^20 * pi/2: pi/2 in pieces of 33
 * bits, so that n times a piece is exact; a second and third piece are
 * taken when the first subtraction cancels many bits (as in fdlibm). */

int exponent_of(double x)
{
    return static_cast<int>((bits_of(x) >> 52) & 0x7FF);
}

reduced reduce_medium(double x)
{
    const int32_t n = static_cast<int32_t>(x * INV_PIO2 + 0.5);
    const double fn = static_cast<double>(n);
    double r = x - fn * PIO2_1;
    double w = fn * PIO2_1T;
    double y = r - w;
    const int ex = exponent_of(x);
    if (ex - exponent_of(y) > 16) {
        double t = r;
        w = fn * PIO2_2;
        r = t - w;
        w = fn * PIO2_2T - ((t - r) - w);
        y = r - w;
        if (ex - exponent_of(y) > 49) {
            t = r;
            w = fn * PIO2_3;
            r = t - w;
            w = fn * PIO2_3T - ((t - r) - w);
            y = r - w;
        }
    }
    return {static_cast<uint32_t>(n) & 3u, y, (r - y) - w};
}

/* Cody-Waite reduction for 2^20 * pi/2 <= x < 2^36, where the quarter-turn
 * count n has at most 36 bits: pi/2 as three pieces of 17 bits (their sum is
 * PIO2_HI) and a tail of two doubles. n times a piece is exact, and
 * x - n * P1, then - n * P2, then - n * P3 are each a multiple of the last
 * piece's lowest bit and small enough to be a double, so all three
 * subtractions are exact in any rounding mode. n * tail is taken exactly
 * against its first double (Dekker) and subtracted with its rounding error
 * kept (Knuth's two-sum): the remainder is good to about 2^-120, far below
 * the 2^-104 to which the table reduction forms it, so that both give the
 * same hi and lo to the bits that reach the kernels (tests/carrier_test.cpp
 * compares them). */
constexpr double CODY_WAITE_LIMIT = 0x1p36;
constexpr double PIO2_CW1 = 0x1.921fp0;
constexpr double PIO2_CW2 = 0x1.6a88p-17;
constexpr double PIO2_CW3 = 0x1.0b46p-34;
constexpr double PIO2_CWT = 0x1.1a62633145c07p-54;
constexpr double PIO2_CWTT = -0x1.f1976b7ed8fbcp-110;
constexpr double PIO4_LO = 0x1.1a62633145c07p-55; /* pi/4 - PIO4 */

/* x - fn * pi/2 as hi + lo, n's low bits the quarter turns. The magnitude
 * is formed and then given its sign, as the table reduction does, so that
 * both round it alike in the directed modes too. */
reduced remainder_of(double x, double fn, uint32_t n)
{
    const double t = ((x - fn * PIO2_CW1) - fn * PIO2_CW2) - fn * PIO2_CW3;
    const double sign = t < fn * PIO2_CWT ? -1.0 : 1.0;
    const double m = sign * t;
    double p_hi;
    double p_lo;
    exact_product(fn, sign * PIO2_CWT, p_hi, p_lo);
    const double s = m - p_hi;
    const double s_m = s - m;
    const double s_error = (m - (s - s_m)) + (-p_hi - s_m);
    const double tail = (s_error - p_lo) - fn * (sign * PIO2_CWTT);
    const double hi = s + tail;
    return {n & 3u, sign * hi, sign * ((s - hi) + tail)};
}

reduced reduce_cody_waite(double x)
{
    /* n from one rounded product: off from the nearest integer to x * 2/pi by
     * at most one (a fraction near one half in round-to-nearest, or a
     * directed rounding of the shift), which the remainder shows. */
    constexpr double SHIFT = 0x1.8p52;
    const double shifted = x * INV_PIO2 + SHIFT;
    double fn = shifted - SHIFT;
    uint32_t n = static_cast<uint32_t>(bits_of(shifted));
    reduced r = remainder_of(x, fn, n);
    if (r.hi > PIO4 || (r.hi == PIO4 && r.lo > PIO4_LO)) {
        fn = fn + 1.0;
        r = remainder_of(x, fn, n + 1u);
    } else if (r.hi < -PIO4 || (r.hi == -PIO4 && r.lo < -PIO4_LO)) {
        fn = fn - 1.0;
        r = remainder_of(x, fn, n - 1u);
    }
    return r;
}

/* Payne-Hanek reduction of a finite x >= 2^20 * pi/2: x * 2/pi is formed
 * from a 256-bit window of 2/pi. Bits of 2/pi whose products with x are
 * multiples of 4 are skipped; those past the window lie far below what the
 * result keeps. */
reduced reduce_large(double x)
{
    const uint64_t bits = bits_of(x);
    const uint64_t mantissa = (bits & 0xFFFFFFFFFFFFFull) | (1ull << 52);
    const int e = exponent_of(x) - 1075; /* x = mantissa * 2^e, e > -32 */

    /* Word k of the table holds the bits of weight 2^-(32k+1) to 2^-(32k+32);
     * with x's factor 2^e, the skipped words only add multiples of 4. */
    const int first = e - 2 > 0 ? (e - 2) / 32 : 0;
    uint32_t product[PRODUCT_WORDS] = {};
    const uint32_t m[2] = {static_cast<uint32_t>(mantissa), static_cast<uint32_t>(mantissa >> 32)};
    for (int a = 0; a < 2; ++a) {
        uint64_t carry = 0;
        for (int b = 0; b < WINDOW_WORDS; ++b) {
            const uint32_t window = TWO_OVER_PI[first + WINDOW_WORDS - 1 - b];
            const uint64_t sum = static_cast<uint64_t>(m[a]) * window + product[a + b] + carry;
            product[a + b] = static_cast<uint32_t>(sum);
            carry = sum >> 32;
        }
        product[a + WINDOW_WORDS] = static_cast<uint32_t>(carry);
    }

    /* The product's bit `units` has weight 1: above it lie the quarter
     * turns, below it the fraction of a quarter turn, taken as 6 words
     * (fraction[0] the highest). */
    const int units = 32 * (first + WINDOW_WORDS) - e;
    uint32_t turns = word_at(product, PRODUCT_WORDS, units) & 3u;
    uint32_t fraction[6];
    for (int k = 0; k < 6; ++k)
        fraction[k] = word_at(product, PRODUCT_WORDS, units - 32 * (k + 1));
    const bool negative = (fraction[0] & 0x80000000u) != 0;
    if (negative) {
        /* One half or more: count the next quarter turn, keep 1 - fraction. */
        turns += 1;
        uint32_t borrow = 0;
        for (int k = 5; k >= 0; --k) {
            const uint64_t diff = 0 - static_cast<uint64_t>(fraction[k]) - borrow;
            fraction[k] = static_cast<uint32_t>(diff);
            borrow = (diff >> 32) != 0 ? 1u : 0u;
        }
    }

    /* Normalise: the leading 1 of the fraction to the top of a 128-bit value. */
    int skip = 0;
    while (skip < 2 && fraction[skip] == 0)
        ++skip;
    const int shift = leading_zeros(fraction[skip]);
    uint32_t top[4];
    for (int k = 0; k < 4; ++k) {
        const uint32_t here = fraction[skip + k];
        const uint32_t next = skip + k + 1 < 6 ? fraction[skip + k + 1] : 0u;
        top[k] = shift == 0 ? here : (here << shift) | (next >> (32 - shift));
    }
    const uint64_t high = (static_cast<uint64_t>(top[0]) << 32) | top[1];
    const uint64_t low = (static_cast<uint64_t>(top[2]) << 32) | top[3];
    if (high == 0)
        return {turns & 3u, 0.0, 0.0};

    /* fraction = f_hi + f_lo (53 bits each) in quarter turns, then times
     * pi/2 as two doubles. */
    const int scale = -(32 * skip + shift) - 1; /* weight of the leading bit */
    const uint64_t hi_bits = high >> 11;
    const uint64_t lo_bits = ((high & 0x7FFu) << 42) | (low >> 22);
    const double f_hi = integer_as_double(hi_bits) * power_of_two(scale - 52);
    const double f_lo = integer_as_double(lo_bits) * power_of_two(scale - 105);
    double p_hi;
    double p_lo;
    exact_product(f_hi, PIO2_HI, p_hi, p_lo);
    p_lo += f_hi * PIO2_LO + f_lo * PIO2_HI;
    double hi = p_hi + p_lo;
    double lo = p_lo - (hi - p_hi);
    if (negative) {
        hi = -hi;
        lo = -lo;
    }
    return {turns & 3u, hi, lo};
}

/* A negative coefficient that multiplies, kept as written. Clang has no
 * strict floating-point mode on aarch64 (it ignores -frounding-math there)
 * and rewrites a + b * c for a negative constant c as a - b * -c, which rounds
 * the other way in the directed modes; an empty asm hides the constant's
 * value from the optimiser, so the product is formed with c as on x86. */
double as_written(double c)
{
#if defined(__clang__) && defined(__aarch64__)
    __asm__("" : "+w"(c));
#endif
    return c;
}

/* sin(x + y) for |x| <= pi/4, y the tail of x. */
double kernel_sin(double x, double y)
{
    const double z = x * x;
    const double w = z * z;
    const double r = S2 + z * (S3 + z * S4) + z * w * (S5 + z * S6);
    const double v = z * x;
    if (y == 0.0)
        return x + v * (S1 + z * r);
    return x - ((z * (0.5 * y - v * r) - y) - v * as_written(S1));
}

/* cos(x + y) for |x| <= pi/4, y the tail of x. */
double kernel_cos(double x, double y)
{
    const double z = x * x;
    const double w = z * z;
    const double r = z * (C1 + z * (C2 + z * C3)) + w * w * (C4 + z * (C5 + z * as_written(C6)));
    const double hz = 0.5 * z;
    const double one_less = 1.0 - hz;
    return one_less + (((1.0 - one_less) - hz) + (z * r - x * y));
}

/* |angle| reduced; the caller restores the sign. by_table: the table
 * reduction for every angle from 2^20 * pi/2 on, the reference that the
 * Cody-Waite reduction is tested against. */
reduced reduce(double magnitude, bool by_table)
{
    if (magnitude <= PIO4)
        return {0u, magnitude, 0.0};
    if (magnitude < MEDIUM_LIMIT)
        return reduce_medium(magnitude);
    if (magnitude < CODY_WAITE_LIMIT && !by_table)
        return reduce_cody_waite(magnitude);
    return reduce_large(magnitude);
}

sin_cos sin_cos_of(double angle, bool by_table)
{
    const double magnitude = angle < 0.0 ? -angle : angle;
    if (!(magnitude <= 1.7976931348623157e308))
        return {angle - angle, angle - angle};
    if (magnitude < TINY)
        return {angle, 1.0};
    const reduced r = reduce(magnitude, by_table);
    const double ks = kernel_sin(r.hi, r.lo);
    const double kc = kernel_cos(r.hi, r.lo);
    sin_cos out;
    switch (r.quarter_turns) {
    case 0: out = {ks, kc}; break;
    case 1: out = {kc, -ks}; break;
    case 2: out = {-ks, -kc}; break;
    default: out = {-kc, ks}; break;
    }
    if (angle < 0.0)
        out.sin = -out.sin;
    return out;
}

}  // namespace

double carrier_sin(double angle)
{
    const double magnitude = angle < 0.0 ? -angle : angle;
    if (!(magnitude <= 1.7976931348623157e308))
        return angle - angle; /* NaN for NaN and for either infinity */
    if (magnitude < TINY)
        return angle;
    const reduced r = reduce(magnitude, false);
    double s;
    switch (r.quarter_turns) {
    case 0: s = kernel_sin(r.hi, r.lo); break;
    case 1: s = kernel_cos(r.hi, r.lo); break;
    case 2: s = -kernel_sin(r.hi, r.lo); break;
    default: s = -kernel_cos(r.hi, r.lo); break;
    }
    return angle < 0.0 ? -s : s;
}

sin_cos carrier_sin_cos(double angle)
{
    return sin_cos_of(angle, false);
}

sin_cos carrier_sin_cos_by_table(double angle)
{
    return sin_cos_of(angle, true);
}

double frame_as_double(uint64_t frame)
{
    const uint32_t high = static_cast<uint32_t>(frame >> 32);
    const uint32_t low = static_cast<uint32_t>(frame);
    const double high_part = static_cast<double>(static_cast<int32_t>(high >> 16)) * 65536.0 +
                             static_cast<double>(static_cast<int32_t>(high & 0xFFFFu));
    const double low_part = static_cast<double>(static_cast<int32_t>(low >> 16)) * 65536.0 +
                            static_cast<double>(static_cast<int32_t>(low & 0xFFFFu));
    return high_part * 4294967296.0 + low_part;
}
