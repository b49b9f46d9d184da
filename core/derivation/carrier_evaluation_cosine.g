# Rounding error of the vector carrier's cosine evaluation: g = dry + wet * polynomial
# with the coefficients scaled by wet (either sign), every step rounded to
# nearest double (for the cosine also dry + wet), every Horner step and the
# last one fused multiply-adds.
# Against the exact evaluation of the same polynomial; Sollya bounds the
# polynomial's own error. Run: gappa carrier_evaluation_cosine.g
@rnd = float<ieee_64, ne>;
K0 = -0x1.ffffffffffffdp-2;
K1 = 0x1.5555555555414p-5;
K2 = -0x1.6c16c16c0b5c4p-10;
K3 = 0x1.a01a0199dec0ap-16;
K4 = -0x1.27e4f995c0eaep-22;
K5 = 0x1.1eece5887e4a5p-29;
K6 = -0x1.93521db5fbb65p-37;
K7 = 0x1.9f48081fc4e6dp-45;
x = rnd(xx); w = rnd(ww); d = rnd(dd);
z = rnd(x * x); Z = x * x;
c0 = rnd(w * K0); C0 = w * K0;
c1 = rnd(w * K1); C1 = w * K1;
c2 = rnd(w * K2); C2 = w * K2;
c3 = rnd(w * K3); C3 = w * K3;
c4 = rnd(w * K4); C4 = w * K4;
c5 = rnd(w * K5); C5 = w * K5;
c6 = rnd(w * K6); C6 = w * K6;
c7 = rnd(w * K7); C7 = w * K7;
p7 = c7; Q7 = C7;
p6 = rnd(p7 * z + c6); Q6 = Q7 * Z + C6;
p5 = rnd(p6 * z + c5); Q5 = Q6 * Z + C5;
p4 = rnd(p5 * z + c4); Q4 = Q5 * Z + C4;
p3 = rnd(p4 * z + c3); Q3 = Q4 * Z + C3;
p2 = rnd(p3 * z + c2); Q2 = Q3 * Z + C2;
p1 = rnd(p2 * z + c1); Q1 = Q2 * Z + C1;
p0 = rnd(p1 * z + c0); Q0 = Q1 * Z + C0;
e = rnd(d + w); g = rnd(z * p0 + e); G = Z * Q0 + (d + w);
{ x in [0, 0x1.9224p0] /\ w in [-1, 1] /\ d in [0, 1] -> |g - G| in ? }
p6 - Q6 -> (p6 - (p7 * z + c6)) + (p7 - Q7) * z + Q7 * (z - Z) + (c6 - C6);
p5 - Q5 -> (p5 - (p6 * z + c5)) + (p6 - Q6) * z + Q6 * (z - Z) + (c5 - C5);
p4 - Q4 -> (p4 - (p5 * z + c4)) + (p5 - Q5) * z + Q5 * (z - Z) + (c4 - C4);
p3 - Q3 -> (p3 - (p4 * z + c3)) + (p4 - Q4) * z + Q4 * (z - Z) + (c3 - C3);
p2 - Q2 -> (p2 - (p3 * z + c2)) + (p3 - Q3) * z + Q3 * (z - Z) + (c2 - C2);
p1 - Q1 -> (p1 - (p2 * z + c1)) + (p2 - Q2) * z + Q2 * (z - Z) + (c1 - C1);
p0 - Q0 -> (p0 - (p1 * z + c0)) + (p1 - Q1) * z + Q1 * (z - Z) + (c0 - C0);
g - G -> (g - (z * p0 + e)) + (z - Z) * p0 + Z * (p0 - Q0) + (e - (d + w));
$ x in 64;
