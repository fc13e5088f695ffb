TITLE "repeat loops"
DEFINITIONS
  n = 3
  s = 0 /* a slash comment { with a brace } still open */ */
BOUNDARIES
  REGION 1
    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) CLOSE
  REPEAT i=1 TO n BY 1
    START(i/10, 0.5) ARC(CENTER=0.5,0.5) ANGLE=360
  ENDREPEAT
PLOTS
  CONTOUR(temp) ON REGION 1
  ELEVATION(temp) FROM (0,0) TO (1,1)
END
