"""The verdict's statistics: Student's t, the interval of a cell's ratios and its
unit, and how an interval's ends are printed.

  python3 -m unittest discover -s tests/bench -p stats_test.py
"""

import math
import unittest

import verdict_fixtures  # noqa: F401  (puts the package on the path)
from verdict_lib import stats


class StatisticsTest(unittest.TestCase):
    def test_t_quantile_beyond_the_table_meets_it_and_the_known_values(self):
        self.assertAlmostEqual(stats.t_975(30), 2.042, places=3)
        # Beyond the table's 30 the expansion gives them.
        for df, known in ((40, 2.021), (60, 2.000), (120, 1.980)):
            self.assertAlmostEqual(stats.t_975(df), known, places=3, msg=f"df {df}")
        self.assertGreater(stats.t_975(10_000), stats.Z_975)
        with self.assertRaises(ValueError):
            stats.t_975(0)

    def test_verdict_follows_the_interval(self):
        cases = (
            ([1.10, 1.20, 1.15, 1.12], "faster"),
            ([0.80, 0.90, 0.85, 0.88], "slower"),
            ([0.90, 1.10, 1.00, 1.05], "level"),
            ([1.20, 1.30], "not measured"),  # too few pairs for an interval
            ([], "not measured"),
        )
        for ratios, verdict in cases:
            with self.subTest(ratios=ratios):
                self.assertEqual(stats.Interval(ratios).verdict, verdict)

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
        self.assertEqual(pairs.verdict, "faster")
        self.assertEqual(three.verdict, "level")
        # Each sitting weighs the same, however many pairs it has.
        uneven = stats.Interval(a + [1.30] + c, ["s1"] * 3 + ["s2"] + ["s3"] * 3)
        self.assertAlmostEqual(uneven.mean, three.mean, places=3)


if __name__ == "__main__":
    unittest.main()
