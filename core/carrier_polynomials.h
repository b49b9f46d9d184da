/* The vector carrier's polynomials and their error bounds: minimax sine and
 * cosine on the reduced angle, with the derivation's certified results
 * (core/derivation: Sollya for the coefficients and their approximation
 * error, Gappa for the rounding error of their evaluation). */
#ifndef RINGMOD_CARRIER_POLYNOMIALS_H
#define RINGMOD_CARRIER_POLYNOMIALS_H

namespace carrier_polynomials {

/* The reduced angle r = a - n * pi lies in [-R, R]: pi/2, plus what a
 * quotient n rounded through fl(1/pi) can leave over for |a| <= 2^36. */
constexpr double R = 0x1.9224p0;

/* sin r = r * (S[0] + r^2 * (S[1] + ... + r^2 * S[7])), degree 15. */
constexpr double S[8] = {
    0x1.ffffffffffff7p-1, -0x1.55555555552a2p-3, 0x1.1111111101d3ap-7, -0x1.a01a01966bb5cp-13,
    0x1.71de37114561ap-19, -0x1.ae631605d75adp-26, 0x1.60de4fd9cf3f5p-33, -0x1.9e2f9a3d6f4edp-41,
};

/* cos r = 1 + r^2 * (C[0] + r^2 * (C[1] + ... + r^2 * C[7])), degree 16. */
constexpr double C[8] = {
    -0x1.ffffffffffffdp-2, 0x1.5555555555414p-5, -0x1.6c16c16c0b5c4p-10, 0x1.a01a0199dec0ap-16,
    -0x1.27e4f995c0eaep-22, 0x1.1eece5887e4a5p-29, -0x1.93521db5fbb65p-37, 0x1.9f48081fc4e6dp-45,
};

/* |polynomial - function| on [-R, R], exact coefficients (Sollya's supnorm,
 * upper end of its certified enclosure, rounded up): sine 0x1.ad29d8p-54,
 * cosine 0x1.3ac4eep-58. The larger serves both. */
constexpr double APPROXIMATION_ERROR = 0x1.ad29d8p-54;

/* |computed g - exact g| for g = dry + wet' * polynomial(r) with the
 * coefficients scaled by wet' = +-wet (|wet'| <= 1, 0 <= dry <= 1), each
 * scaled coefficient, r * r, every Horner step and the cosine's dry + wet'
 * rounded to nearest double, every step a fused multiply-add (Gappa, for
 * r in [-R, R]): sine 885667916756282419 * 2^-110 (6.82e-16), cosine
 * 242361803253721449 * 2^-108 (7.47e-16), here rounded up. */
constexpr double EVALUATION_ERROR = 0x1.bp-51;

}  // namespace carrier_polynomials

#endif
