"""The statistics of the verdict: Student's t, the interval of a cell's ratios,
and how an interval's ends are printed."""

import math
import statistics

# With fewer sittings than this behind a cell, its interval takes the pairs as
# the unit, and describes those sittings only.
MIN_SITTINGS = 3


# Fewer settled pairs than this in a cell and it gets no interval and no verdict.
MIN_PAIRS = 3

# Two-sided 95 % quantiles of Student's t, degrees of freedom 1 to 30 (the
# standard table, three decimals); above 30 the Cornish-Fisher expansion around
# the normal quantile, which meets the table at 30 to the third decimal.
T_TABLE = (12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
           2.201, 2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
           2.080, 2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042)
Z_975 = 1.959963984540054


def t_975(df):
    if df < 1:
        raise ValueError("an interval needs at least two pairs")
    if df <= len(T_TABLE):
        return T_TABLE[df - 1]
    z = Z_975
    return (z + (z**3 + z) / (4 * df) + (5 * z**5 + 16 * z**3 + 3 * z) / (96 * df**2)
            + (3 * z**7 + 19 * z**5 + 17 * z**3 - 15 * z) / (384 * df**3)
            + (79 * z**9 + 776 * z**7 + 1482 * z**5 - 1920 * z**3 - 945 * z)
            / (92160 * df**4))


class Interval:
    """The geometric mean of ratios and its 95 % interval: a t interval on the
    logarithms, turned back. Ratios of rates are skewed (2 and 0.5 are the same
    distance from 1), their logarithms are not.

    Given each ratio's sitting, the unit is the sitting once there are
    MIN_SITTINGS of them: each contributes the mean logarithm of its own ratios,
    and the t interval is over those. Pairs of one run, and runs of one sitting,
    share that sitting's state of the machine, so they vary less among themselves
    than sittings do, and an interval over them would be too narrow for any other
    sitting. With fewer sittings the pairs are the unit (`unit` says which)."""

    def __init__(self, ratios, sittings=None):
        self.n = len(ratios)
        logs = [math.log(r) for r in ratios]
        by_sitting = {}
        for s, v in zip(sittings if sittings is not None else range(self.n), logs):
            by_sitting.setdefault(s, []).append(v)
        self.sittings = len(by_sitting) if sittings is not None else 0
        if self.sittings >= MIN_SITTINGS:
            self.unit = "sittings"
            units = [statistics.fmean(v) for v in by_sitting.values()]
        else:
            self.unit = "pairs"
            units = logs
        mean = statistics.fmean(units) if units else 0.0
        self.mean = math.exp(mean)
        if len(units) >= MIN_PAIRS:
            half = t_975(len(units) - 1) * statistics.stdev(units) / math.sqrt(len(units))
            self.low, self.high = math.exp(mean - half), math.exp(mean + half)
        else:
            self.low = self.high = None

    @property
    def verdict(self):
        if self.low is None:
            return "not measured"
        if self.low > 1:
            return "faster"
        if self.high < 1:
            return "slower"
        return "level"

    def text(self):
        if self.low is None:
            return f"{self.mean:.2f} ({self.n} pair{'s' if self.n != 1 else ''})"
        return f"{self.mean:.2f} [{bound(self.low)}, {bound(self.high)}]"


def bound(value):
    """An interval's end to two decimals, or as many more as it takes not to
    show 1.00 for an end that lies on one side of 1: the verdict word and the
    printed interval must agree."""
    for digits in (2, 3, 4):
        text = f"{value:.{digits}f}"
        if float(text) != 1.0:
            return text
    return f"{value:.2f}" if value == 1.0 else text
