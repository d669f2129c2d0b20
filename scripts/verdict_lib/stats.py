"""The statistics of the verdict: Student's t, the interval of a cell's ratios,
the tests behind each word, and how an interval's ends are printed.

The words, for the cases judged together (a family, `runs.Summary.family_of`:
in one placement, the cells of one pair of contenders and one way of waiting;
or the round trips, or the wake-ups, of one leader's peers):

  faster, slower  the two-sided t test of a log ratio of 0 rejected by Holm's
                  procedure over the family at ALPHA: the case's 95 % interval
                  lies on one side of 1 even after the correction for the
                  family's other cases
  as fast         equivalence within MARGIN shown by two one-sided tests at
                  ALPHA each, the larger of their p-values rejected by Holm's
                  procedure over the family at ALPHA in the same way: without
                  the correction, the case's 90 % interval lies within
                  1 / MARGIN and MARGIN
  undecided       neither
  not measured    fewer than MIN_PAIRS units, so no interval
"""

import copy
import functools
import math
import statistics

# With fewer sittings than this behind a cell, its interval takes the pairs as
# the unit, and describes those sittings only.
MIN_SITTINGS = 3


# Fewer settled pairs than this in a cell and it gets no interval and no verdict.
MIN_PAIRS = 3

# The level of every test: the family's, under Holm's procedure, for faster and
# slower; each one-sided test's for as fast.
ALPHA = 0.05

# Two queues are as fast as each other where their ratio is shown to lie within
# 1 / MARGIN and MARGIN: symmetric in logarithms, as the ratios are.
MARGIN = 1.05

WORDS = ("faster", "as fast", "slower", "undecided", "not measured")


def _central(t, df):
    """P(-|t| < T < |t|) with the sign of t, for Student's T with `df` whole degrees
    of freedom, in closed form: with θ = atan(t / √df), a finite sum of powers of
    cos θ, times sin θ, plus θ for odd df (Abramowitz and Stegun, 26.7.3 and 4)."""
    if df < 1 or df != int(df):
        raise ValueError("Student's t takes whole degrees of freedom from 1")
    theta = math.atan(t / math.sqrt(df))
    sin, cos2 = math.sin(theta), math.cos(theta) ** 2
    if df % 2 == 0:
        term = total = 1.0
        for k in range(2, df - 1, 2):
            term *= cos2 * (k - 1) / k
            total += term
        return sin * total
    if df == 1:
        return 2 * theta / math.pi
    term = total = math.cos(theta)
    for k in range(3, df - 1, 2):
        term *= cos2 * (k - 1) / k
        total += term
    return 2 / math.pi * (theta + sin * total)


def t_cdf(t, df):
    """P(T <= t), T Student's t with `df` whole degrees of freedom."""
    return 0.5 + _central(t, df) / 2


def t_p_value(t, df):
    """The two-sided p-value of the statistic t: P(|T| >= |t|)."""
    return 1.0 - _central(abs(t), df)


@functools.lru_cache(maxsize=None)
def t_quantile(p, df):
    """The t with P(T <= t) = p: the closed-form distribution inverted by bisection
    on θ = atan(t / √df), where it is monotonic and bounded, to the last bit."""
    if not 0 < p < 1:
        raise ValueError("a quantile needs 0 < p < 1")
    low, high = -math.pi / 2, math.pi / 2
    while True:
        mid = (low + high) / 2
        if mid in (low, high):
            break
        if t_cdf(math.sqrt(df) * math.tan(mid), df) < p:
            low = mid
        else:
            high = mid
    return math.sqrt(df) * math.tan(mid)


def holm(p_values, alpha=ALPHA):
    """Which hypotheses Holm's procedure rejects at family level `alpha`: the
    smallest p-value against alpha / m, the next against alpha / (m - 1), and so
    on until one is not below its bound; every later one stands. In the order
    given."""
    order = sorted(range(len(p_values)), key=lambda i: p_values[i])
    rejected = [False] * len(p_values)
    for rank, i in enumerate(order):
        if p_values[i] > alpha / (len(p_values) - rank):
            break
        rejected[i] = True
    return rejected


class Interval:
    """The geometric mean of ratios and its 95 % interval: a t interval on the
    logarithms, turned back. Ratios of rates are skewed (2 and 0.5 are the same
    distance from 1), their logarithms are not.

    Given each ratio's sitting, the unit is the sitting once there are
    MIN_SITTINGS of them: each contributes the mean logarithm of its own ratios,
    and the t interval is over those. Pairs of one run, and runs of one sitting,
    share that sitting's state of the machine, so they vary less among themselves
    than sittings do, and an interval over them would be too narrow for any other
    sitting. With fewer sittings the pairs are the unit (`unit` says which).

    `word` is the case's word alone, as a family of one, until the family it is
    judged in sets it (`judge`)."""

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
        self.log_mean = statistics.fmean(units) if units else 0.0
        self.mean = math.exp(self.log_mean)
        if len(units) >= MIN_PAIRS:
            self.df = len(units) - 1
            self.se = statistics.stdev(units) / math.sqrt(len(units))
            half = t_quantile(0.975, self.df) * self.se
            self.low, self.high = math.exp(self.log_mean - half), math.exp(self.log_mean + half)
        else:
            self.df = self.se = None
            self.low = self.high = None
        self.word = judge([self])[0]

    @property
    def measured(self):
        return self.low is not None

    @property
    def p_value(self):
        """Two-sided, of the t test of a log ratio of 0; None when not measured."""
        if not self.measured:
            return None
        if self.se == 0:  # every unit the same: no spread to weigh the mean against
            return 1.0 if self.log_mean == 0 else 0.0
        return t_p_value(self.log_mean / self.se, self.df)

    @property
    def p_equivalent(self):
        """The p-value of equivalence within MARGIN: the larger of the two one-sided
        tests' against a log ratio of -log MARGIN and of +log MARGIN; None when
        not measured."""
        if not self.measured:
            return None
        margin = math.log(MARGIN)
        if self.se == 0:
            return 0.0 if abs(self.log_mean) < margin else 1.0
        below = 1 - t_cdf((self.log_mean + margin) / self.se, self.df)
        above = t_cdf((self.log_mean - margin) / self.se, self.df)
        return max(below, above)

    @property
    def equivalent(self):
        """Both one-sided tests at ALPHA reject a ratio beyond MARGIN: the 90 %
        interval lies within 1 / MARGIN and MARGIN."""
        if not self.measured:
            return False
        half = t_quantile(1 - ALPHA, self.df) * self.se
        return abs(self.log_mean) + half < math.log(MARGIN)

    def text(self):
        if self.low is None:
            return f"{self.mean:.2f} ({self.n} pair{'s' if self.n != 1 else ''})"
        return f"{self.mean:.2f} [{bound(self.low)}, {bound(self.high)}]"


def judge(intervals):
    """Each case's word, the intervals being one family's cases: faster or slower
    where Holm's procedure over the measured cases rejects a ratio of 1, as fast
    where it rejects a ratio beyond MARGIN instead, undecided where neither, not
    measured without an interval."""
    measured = [i for i in intervals if i.measured]
    differs = dict(zip(map(id, measured), holm([i.p_value for i in measured])))
    same = dict(zip(map(id, measured), holm([i.p_equivalent for i in measured])))
    words = []
    for interval in intervals:
        if not interval.measured:
            words.append("not measured")
        elif differs[id(interval)]:
            words.append("faster" if interval.log_mean > 0 else "slower")
        elif same[id(interval)]:
            words.append("as fast")
        else:
            words.append("undecided")
    return words


def inverted(interval):
    """The same case seen from its other contender: the ratio's reciprocal, the
    interval's ends turned round, faster and slower swapped. Its test is the same
    test, so its word is the same word the other way round, judged in the same
    family."""
    out = copy.copy(interval)
    out.log_mean, out.mean = -interval.log_mean, 1 / interval.mean
    if interval.measured:
        out.low, out.high = 1 / interval.high, 1 / interval.low
    out.word = {"faster": "slower", "slower": "faster"}.get(interval.word, interval.word)
    return out


def bound(value):
    """An interval's end to two decimals, or as many more as it takes not to
    show 1.00 for an end that lies on one side of 1: the printed interval must
    say on which side of 1 it lies."""
    for digits in (2, 3, 4):
        text = f"{value:.{digits}f}"
        if float(text) != 1.0:
            return text
    return f"{value:.2f}" if value == 1.0 else text
