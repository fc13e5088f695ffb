{ A script with every kind of section header the reader knows }
TITLE 'Heat flow in a plate'
SELECT
  ICCG ON  cells limit = 2000   errlim = 1e-4
COORDINATES cartesian2
VARIABLES temp, u(threshold=0.1)
DEFINITIONS
  k = 1.5   { conductivity }
  heat = 2*k*sin(pi*x/3)^2 + exp(-y/2)
  f(a,b) = a^2 + b/2
  #include "defs.inc"
EQUATIONS
  temp: div(k*grad(temp)) + heat = 0
  u: del2(u) = temp
END
