a = x^2^3 + SIN[x] ! comment
#INCLUDE "a"+".inc"
#INCLUDE "b.inc"
