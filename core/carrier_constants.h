/* The constants of the carrier's sine and cosine, shared by the scalar code
 * and its vector copy, which must compute with the very same values. */
#ifndef RINGMOD_CARRIER_CONSTANTS_H
#define RINGMOD_CARRIER_CONSTANTS_H

namespace carrier_constants {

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

}  // namespace carrier_constants

#endif
