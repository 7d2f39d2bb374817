#!/usr/bin/env python3
"""Reference values of the upper tail of Fisher's F distribution, P(F(df1, df2) > f).

Computed independently of the closed forms the terminal uses: through the regularized
incomplete beta function, P = I_x(df2/2, df1/2) with x = df2 / (df2 + df1 f), evaluated
by its continued fraction (modified Lentz). Writes tests/script/data/fisher_reference.txt:
one line per case, "df1 df2 f probability".

Usage: make_fisher_reference.py [output]
"""
import math
import os
import sys


def beta_continued_fraction(a, b, x):
    tiny = 1e-300
    qab, qap, qam = a + b, a + 1.0, a - 1.0
    c = 1.0
    d = 1.0 - qab * x / qap
    if abs(d) < tiny:
        d = tiny
    d = 1.0 / d
    h = d
    for m in range(1, 100000):
        m2 = 2 * m
        aa = m * (b - m) * x / ((qam + m2) * (a + m2))
        d = 1.0 + aa * d
        d = tiny if abs(d) < tiny else d
        c = 1.0 + aa / c
        c = tiny if abs(c) < tiny else c
        d = 1.0 / d
        h *= d * c
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2))
        d = 1.0 + aa * d
        d = tiny if abs(d) < tiny else d
        c = 1.0 + aa / c
        c = tiny if abs(c) < tiny else c
        d = 1.0 / d
        delta = d * c
        h *= delta
        if abs(delta - 1.0) < 1e-16:
            return h
    raise RuntimeError("continued fraction does not converge")


def regularized_beta(a, b, x):
    if x <= 0.0:
        return 0.0
    if x >= 1.0:
        return 1.0
    front = math.exp(math.lgamma(a + b) - math.lgamma(a) - math.lgamma(b)
                     + a * math.log(x) + b * math.log1p(-x))
    if x < (a + 1.0) / (a + b + 2.0):
        return front * beta_continued_fraction(a, b, x) / a
    return 1.0 - front * beta_continued_fraction(b, a, 1.0 - x) / b


def upper_tail(df1, df2, f):
    x = df2 / (df2 + df1 * f)
    return regularized_beta(df2 / 2.0, df1 / 2.0, x)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "..", "script", "data", "fisher_reference.txt")
    dfs = [1, 2, 3, 4, 5, 6, 7, 9, 10, 12, 15, 20, 25, 31, 40, 61, 100]
    fs = [0.05, 0.25, 0.5, 1.0, 1.7, 3.0, 4.5, 10.0, 40.0]
    with open(out, "w", encoding="ascii", newline="\n") as w:
        w.write("# df1 df2 f P(F > f), written by tests/tools/make_fisher_reference.py\n")
        for df1 in dfs:
            for df2 in dfs:
                for f in fs:
                    w.write("%d %d %r %.17g\n" % (df1, df2, f, upper_tail(df1, df2, f)))


if __name__ == "__main__":
    main()
