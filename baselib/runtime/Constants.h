// Shared mathematical constants and integer powers.
#pragma once

inline constexpr double math_pi = 3.14159265358979323846;
inline constexpr double math_half_pi = math_pi / 2.0;
inline constexpr double math_two_pi = 2.0 * math_pi;
inline constexpr double math_deg_to_rad = math_pi / 180.0;
inline constexpr double math_rad_to_deg = 180.0 / math_pi;
inline constexpr double math_ln10 = 2.30258509299404568402;

inline constexpr double pow2_table[16] = {1.0,    2.0,    4.0,     8.0,    16.0,   32.0,
                                          64.0,   128.0,  256.0,   512.0,  1024.0, 2048.0,
                                          4096.0, 8192.0, 16384.0, 32768.0};
inline constexpr double pow10_table[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// 10^n: the table below 10, else the product of the two integer halves.
double pow10(short n);
// 2^n: 65536^(n/16) times 2^(n mod 16).
double pow2(unsigned short n);
// x^n by repeated squaring; for n < 0 the reciprocal, or +-1e300 when x^|n| is within 1e-300
// of zero.
double ipow(double x, int n);
