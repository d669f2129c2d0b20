"""The verdict's statistics: Student's t, the interval of a cell's ratios and its
unit, the tests behind each word, and how an interval's ends are printed.

  python3 -m unittest discover -s tests/bench -p stats_test.py
"""

import math
import unittest

import verdict_fixtures  # noqa: F401  (puts the package on the path)
from verdict_lib import stats


class DistributionTest(unittest.TestCase):
    """Student's t in closed form, against the published table and known p-values."""

    def test_quantiles_are_the_tables(self):
        table = ((0.975, 1, 12.706), (0.975, 2, 4.303), (0.975, 4, 2.776), (0.975, 9, 2.262),
                 (0.975, 30, 2.042), (0.975, 120, 1.980), (0.975, 1000, 1.962),
                 (0.95, 1, 6.314), (0.95, 4, 2.132), (0.95, 9, 1.833), (0.95, 30, 1.697))
        for p, df, known in table:
            with self.subTest(p=p, df=df):
                self.assertAlmostEqual(stats.t_quantile(p, df), known, places=3)
                self.assertAlmostEqual(stats.t_quantile(1 - p, df), -known, places=3)
        # df 1 and 2 have quantiles in closed form of their own.
        self.assertAlmostEqual(stats.t_quantile(0.9, 1), math.tan(0.4 * math.pi), places=12)
        self.assertAlmostEqual(stats.t_quantile(0.9, 2), 0.8 / math.sqrt(2 * 0.9 * 0.1), places=12)
        for p, df in ((0, 3), (1, 3), (0.5, 0), (0.5, 2.5)):
            with self.subTest(p=p, df=df), self.assertRaises(ValueError):
                stats.t_quantile(p, df)

    def test_p_values_and_the_distribution_are_the_known_ones(self):
        for t, df, known in ((2.0, 10, 0.0734), (3.0, 7, 0.0199), (12.706, 1, 0.0500),
                             (2.228, 10, 0.0500), (1.0, 1, 0.5000), (0.0, 5, 1.0)):
            with self.subTest(t=t, df=df):
                self.assertAlmostEqual(stats.t_p_value(t, df), known, places=4)
                self.assertEqual(stats.t_p_value(-t, df), stats.t_p_value(t, df))
        self.assertAlmostEqual(stats.t_cdf(1.0, 1), 0.75, places=12)  # the Cauchy distribution
        self.assertAlmostEqual(stats.t_cdf(math.sqrt(2), 2), 0.5 + math.sqrt(2) / 4, places=12)
        self.assertAlmostEqual(stats.t_cdf(-1.5, 3) + stats.t_cdf(1.5, 3), 1.0, places=12)


class WordTest(unittest.TestCase):
    """Each case's word: faster or slower by Holm's procedure over its family, as
    fast by equivalence within the margin, undecided otherwise."""

    NULL = [1.00, 1.01, 0.99, 1.005, 0.995]   # p near 1, its 90 % interval within 1.05
    CLEAR = [2.0, 2.1, 1.9, 2.05, 1.95]       # p of a few in a million
    NEAR = [1.02, 1.06, 1.10, 1.01, 1.08]     # p 0.033, its 90 % interval beyond 1.05

    def test_holm_steps_down_over_the_sorted_p_values(self):
        cases = (([0.01, 0.04, 0.03, 0.005], [True, False, False, True]),
                 ([0.03, 0.001, 0.02], [True, True, True]),  # Bonferroni: the middle one only
                 ([0.05], [True]), ([0.051], [False]), ([0.2, 0.001], [False, True]), ([], []))
        for p_values, rejected in cases:
            with self.subTest(p_values=p_values):
                self.assertEqual(stats.holm(p_values), rejected)

    def test_a_case_alone_follows_its_tests(self):
        cases = (([1.10, 1.20, 1.15, 1.12], "faster"),
                 ([0.80, 0.90, 0.85, 0.88], "slower"),
                 ([0.90, 1.10, 1.00, 1.05], "undecided"),
                 (self.NULL, "as fast"),
                 ([1.0] * 4, "as fast"),  # no spread at all
                 ([1.2] * 4, "faster"),
                 # The 90 % interval decides equivalence, not the 95 % one: here it
                 # ends at 1.046 and the 95 % one at 1.056; a little wider, at 1.052.
                 ([0.97, 1.04, 1.05, 0.99, 1.02], "as fast"),
                 ([0.96, 1.04, 1.06, 0.99, 1.02], "undecided"),
                 ([1.20, 1.30], "not measured"),  # too few pairs for an interval
                 ([], "not measured"))
        for ratios, word in cases:
            with self.subTest(ratios=ratios):
                self.assertEqual(stats.Interval(ratios).word, word)
                # The margin is symmetric in logarithms: the reciprocals mirror it.
                mirrored = {"faster": "slower", "slower": "faster"}.get(word, word)
                self.assertEqual(stats.Interval([1 / r for r in ratios]).word, mirrored)

    def test_the_family_corrects_the_word(self):
        near = stats.Interval(self.NEAR)
        self.assertAlmostEqual(near.p_value, 0.0334, places=4)
        self.assertEqual(near.word, "faster")  # alone, p < 0.05
        interval = lambda ratios: stats.Interval(ratios)
        # Beside two cases with nothing to show, its bound is 0.05 / 3.
        self.assertEqual(stats.judge([interval(self.NULL), interval(self.NEAR),
                                      interval(self.NULL)]),
                         ["as fast", "undecided", "as fast"])
        # Beside two clear ones, Holm's last bound is 0.05 itself.
        self.assertEqual(stats.judge([interval(self.CLEAR), interval(self.NEAR),
                                      interval([1 / r for r in self.CLEAR])]),
                         ["faster", "faster", "slower"])
        # Equivalence is corrected alike: a case only just within the margin is
        # as fast beside cases shown equivalent first, not beside two that are not.
        edge = [0.97, 1.04, 1.05, 0.99, 1.02]
        self.assertLess(interval(edge).p_equivalent, stats.ALPHA)
        self.assertGreater(interval(edge).p_equivalent, stats.ALPHA / 3)
        self.assertEqual(stats.judge([interval(self.NULL), interval(edge), interval(self.NULL)]),
                         ["as fast", "as fast", "as fast"])
        self.assertEqual(stats.judge([interval(self.NEAR), interval(edge),
                                      interval([0.90, 1.10, 1.00, 1.05])]),
                         ["undecided", "undecided", "undecided"])
        # A case without an interval is no member of its family's count.
        self.assertEqual(stats.judge([interval(self.NEAR), interval([1.2, 1.3])]),
                         ["faster", "not measured"])


class PrintingTest(unittest.TestCase):
    def test_an_end_next_to_one_shows_which_side_of_it_it_lies(self):
        for value, text in ((0.9986, "0.999"), (1.0004, "1.0004"), (0.97, "0.97"), (1.0, "1.00")):
            with self.subTest(value=value):
                self.assertEqual(stats.bound(value), text)

    def test_interval_of_the_reciprocals_is_the_reciprocal_interval(self):
        ratios = [1.3, 0.9, 1.7, 1.1, 1.25]
        a = stats.Interval(ratios)
        b = stats.Interval([1 / r for r in ratios])
        self.assertAlmostEqual(a.mean * b.mean, 1.0)
        self.assertAlmostEqual(a.low * b.high, 1.0)
        self.assertAlmostEqual(a.high * b.low, 1.0)
        self.assertLess(a.low, a.mean)
        self.assertLess(a.mean, a.high)


class SittingUnitTest(unittest.TestCase):
    def test_the_sitting_is_the_unit_from_three_sittings_on(self):
        # Two sittings whose pairs agree closely among themselves and differ
        # from each other: over the pairs the interval is narrow, over the
        # sittings it is not.
        a, b, c = [1.10, 1.11, 1.12], [1.30, 1.31, 1.29], [1.00, 1.01, 0.99]
        two = stats.Interval(a + b, ["s1"] * 3 + ["s2"] * 3)
        self.assertEqual((two.unit, two.sittings, two.n), ("pairs", 2, 6))
        self.assertAlmostEqual(two.mean, stats.Interval(a + b).mean)
        three = stats.Interval(a + b + c, ["s1"] * 3 + ["s2"] * 3 + ["s3"] * 3)
        self.assertEqual((three.unit, three.sittings, three.n), ("sittings", 3, 9))
        pairs = stats.Interval(a + b + c)
        width = lambda i: math.log(i.high / i.low)
        self.assertGreater(width(three), 3 * width(pairs))
        self.assertEqual(pairs.word, "faster")
        self.assertEqual(three.word, "undecided")
        # Each sitting weighs the same, however many pairs it has.
        uneven = stats.Interval(a + [1.30] + c, ["s1"] * 3 + ["s2"] + ["s3"] * 3)
        self.assertAlmostEqual(uneven.mean, three.mean, places=3)


if __name__ == "__main__":
    unittest.main()
