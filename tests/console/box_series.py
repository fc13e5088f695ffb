# u(1, 1/2, 1/2) for -div(grad(u)) = 1 on [0,2]x[0,1]x[0,1], u = 0 on the faces:
# the double sine series in y, z with the exact x profile of each term.
import math
def value(N):
    s = 0.0
    for m in range(1, N, 2):
        for n in range(1, N, 2):
            k = math.pi * math.hypot(m, n)
            x = (1 - 1 / math.cosh(k)) / (k * k) if k < 700 else 1 / (k * k)
            s += 16 / (math.pi**2 * m * n) * (-1) ** ((m - 1) // 2 + (n - 1) // 2) * x
    return s
for N in (1001, 2001, 4001):
    print(N, repr(value(N)))
