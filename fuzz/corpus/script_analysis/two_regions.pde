{ Two materials side by side sharing the interface x = 1; both regions give
  the same condition on their common bottom and top sides. }
TITLE 'Two regions'

VARIABLES
    temp

DEFINITIONS
    k = 1

EQUATIONS
    div(k*grad(temp)) = 0

BOUNDARIES
    REGION 'left'
        k = 1
        START(0,0)
        VALUE(temp) = 0   LINE TO (1,0)
        NATURAL(temp) = 0 LINE TO (1,1)
        VALUE(temp) = 0   LINE TO (0,1)
        VALUE(temp) = 1   LINE TO CLOSE
    REGION 'right'
        k = 5
        START(1,0)
        VALUE(temp) = 0   LINE TO (2,0) TO (2,1) TO (1,1)
        NATURAL(temp) = 0 LINE TO CLOSE

END
