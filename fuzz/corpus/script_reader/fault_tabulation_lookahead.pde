TITLE 'Tables, tabulations and value lists'
VARIABLES
    u
DEFINITIONS
    p = 2
    sq = TABULATE VS x(0, 1, 2, 3) : x x+* p
    gtab = TABULATE VS x(0, 1) VS y(0, 0.5, 1) : LIST((1, 2), (3, 4), (5, 6))
    spl = SPLINE TABULATE FOR u(0, 1 BY 1RSUS x(0, 1) VERSUS y(0, 1, 2) ÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿ,0) TO (3,1) TO (0,1) TO CLOSE
END
