TITLE 'expression forms'
SELECT errlim = 1e-3
DEFINITIONS
  a = IF x > 0 AND NOT (y <= 1) THEN SIN(30 DEGREES) * MAX(x, y, 2) ELSE SWAGE(x, 1, 2, 0.5)
  b = VECTOR(x, y) *+ VECTOR(1, 2) + MAGNITUDE(x, y) + BESSJ(1, x) ** TENSOR((1,2),(3,4))
  s = ('n' + $[3]3.14159 + $2)
  m = MATRIX[2, 2]((1, 2), (3, 4))
  v = ARRAY FOR r(0 BY 0.5 TO 2) : r^2
  w = SUM(i, 1, 3, i * x) + INTEGRAL(x, 'outer') + VAL(x, 0.5, 0) + DISTANCE((0,0), (x,y))
VARIABLES u(0.01, QUADRATIC) c = COMPLEX(cr, ci) w2 = ARRAY[2]
END
