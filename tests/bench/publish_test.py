"""The published summary: its statistics, its placements and the check that keeps
the documents' generated blocks equal to what the published runs give.

  python3 -m unittest discover -s tests/bench -p publish_test.py
"""

import importlib.machinery
import importlib.util
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "publish"

loader = importlib.machinery.SourceFileLoader("publish", str(SCRIPT))
spec = importlib.util.spec_from_loader("publish", loader)
publish = importlib.util.module_from_spec(spec)
loader.exec_module(publish)


class StatisticsTest(unittest.TestCase):
    def test_t_quantile_beyond_the_table_meets_it_and_the_known_values(self):
        self.assertAlmostEqual(publish.t_975(30), 2.042, places=3)
        # Beyond the table's 30 the expansion gives them.
        for df, known in ((40, 2.021), (60, 2.000), (120, 1.980)):
            self.assertAlmostEqual(publish.t_975(df), known, places=3, msg=f"df {df}")
        self.assertGreater(publish.t_975(10_000), publish.Z_975)
        with self.assertRaises(ValueError):
            publish.t_975(0)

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
                self.assertEqual(publish.Interval(ratios).verdict, verdict)

    def test_an_end_next_to_one_shows_which_side_of_it_it_lies(self):
        for value, text in ((0.9986, "0.999"), (1.0004, "1.0004"), (0.97, "0.97"), (1.0, "1.00")):
            with self.subTest(value=value):
                self.assertEqual(publish.bound(value), text)

    def test_interval_of_the_reciprocals_is_the_reciprocal_interval(self):
        ratios = [1.3, 0.9, 1.7, 1.1, 1.25]
        a = publish.Interval(ratios)
        b = publish.Interval([1 / r for r in ratios])
        self.assertAlmostEqual(a.mean * b.mean, 1.0)
        self.assertAlmostEqual(a.low * b.high, 1.0)
        self.assertAlmostEqual(a.high * b.low, 1.0)
        self.assertLess(a.low, a.mean)
        self.assertLess(a.mean, a.high)


def run(time, pairs, mode="default", machine="test"):
    """A recorded run holding one throughput cell against one queue; each pair is
    (ring rate, queue rate, floor before, floor after)."""
    reps = [{"ring": {"value": r, "full": 0.0, "empty": 0.0},
             "queue": {"value": q, "full": 0.0, "empty": 0.0},
             "floor_before_ns": b, "floor_after_ns": a, "ring_first": i % 2 == 0}
            for i, (r, q, b, a) in enumerate(pairs)]
    row = {"name": "throughput/spin/bare/8-byte/boost", "section": "throughput",
           "waiting": "spin", "regime": "bare", "element": "8-byte", "what": "boost",
           "paired": True, "repetitions": reps}
    return {"time": time, "mode": mode, "commit": "abc1234", "machine": machine,
            "cpus": {"producer": 0, "consumer": 1, "shared": False},
            "repetitions": len(reps), "rows": [row]}


class PlacementTest(unittest.TestCase):
    def test_floors_cluster_by_gaps_and_strays_are_no_placement(self):
        floors = [50, 52, 55, 51, 58] + [100, 130, 115, 120, 104] + [410, 670, 480, 500, 520] + [1500]
        self.assertEqual(publish.groups_of(floors), [(50, 58), (100, 130), (410, 670)])
        self.assertEqual(publish.placement_words(3), ["near", "middle", "far"])

    def test_a_pair_whose_floor_moves_is_unsettled_and_not_pooled(self):
        near, far = 50, 480
        first = [(2.0, 1.0, near, near)] * 4 + [(9.0, 1.0, near, far)]  # moved during a pair
        second = [(1.0, 2.0, far, far)] * 4 + [(9.0, 1.0, 1500, 1500)]  # a stray floor
        summary = publish.Summary([run("t1", first), run("t2", second)])
        self.assertEqual(len(summary.groups), 2)
        self.assertEqual(len(summary.unsettled), 2)
        name = "throughput/spin/bare/8-byte/boost"
        near_cell, near_runs = summary.cell(name, 0, publish.throughput_ratio)
        far_cell, far_runs = summary.cell(name, 1, publish.throughput_ratio)
        self.assertEqual((near_cell.n, near_cell.verdict, near_runs), (4, "faster", 1))
        self.assertEqual((far_cell.n, far_cell.verdict, far_runs), (4, "slower", 1))
        self.assertAlmostEqual(near_cell.mean, 2.0)


class VerdictTest(unittest.TestCase):
    """The README's sentences: the machine as the runs recorded it, each placement
    in words, each peer's verdict and span in one sentence."""

    def test_names_each_machine_recorded_and_says_the_verdict_in_words(self):
        near, far = 50, 480
        runs = [run("t1", [(2.0, 1.0, near, near), (2.2, 1.0, near, near),
                           (2.1, 1.0, near, near)], machine="Model A, 2 CPUs"),
                run("t2", [(1.8, 1.0, near, near)] * 3, machine="Model B, 2 CPUs"),
                run("t3", [(1.0, 1.0, far, far)] * 5)]
        text = publish.render_verdict(publish.Summary(runs))
        self.assertIn("On Model A with 2 vCPUs, one queue thread pinned to each; Model B with "
                      "2 vCPUs, one queue thread pinned to each, in 2 runs in which the "
                      "hypervisor had placed the two vCPUs close together (a cache line took "
                      "50–50 ns", text)
        self.assertIn("each case measured 6 times:\n- **Spinning**, trying again at once "
                      "without giving up the CPU. Against boost the ring is faster in the one "
                      "case, at 1.94 times its throughput.", text)
        self.assertIn("On test, one queue thread pinned to each, in 1 run in which the "
                      "hypervisor had placed the two vCPUs far apart", text)
        self.assertIn("Against boost the ring is as fast in the one case, at 1.00 times", text)
        self.assertNotIn("Yielding", text)  # no run measured it


class DocumentsTest(unittest.TestCase):
    """The documents against the published runs, in a copy of the tree."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.dir.name)
        for document in publish.DOCUMENTS:
            (self.root / document).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(ROOT / document, self.root / document)
        shutil.copytree(ROOT / "docs/bench/runs", self.root / "docs/bench/runs")

    def tearDown(self):
        self.dir.cleanup()

    def check(self, *extra):
        return subprocess.run([sys.executable, str(SCRIPT), "--root", str(self.root), *extra],
                              capture_output=True, text=True)

    def edit(self, document, change):
        path = self.root / document
        path.write_text(change(path.read_text(encoding="utf-8")), encoding="utf-8")

    def test_a_changed_digit_in_a_block_fails_naming_it_and_rendering_mends_it(self):
        self.assertEqual(self.check("--check").returncode, 0, self.check("--check").stderr)
        for document, block in (("README.md", "verdict"), ("docs/PERFORMANCE.md", "results"),
                                ("docs/PERFORMANCE.md", "round-trip")):
            with self.subTest(block=block):
                def bump(text, block=block):
                    start = text.index(f"<!-- generated: {block} -->")
                    digit = next(i for i in range(start, len(text)) if text[i].isdigit()
                                 and text[i - 1] == " ")
                    return text[:digit] + str((int(text[digit]) + 1) % 10) + text[digit + 1:]

                self.edit(document, bump)
                result = self.check("--check")
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"{document}: block '{block}'", result.stderr)
                self.assertEqual(self.check().returncode, 0)
                self.assertEqual(self.check("--check").returncode, 0)

    def test_an_unknown_block_is_an_error(self):
        self.edit("README.md", lambda t: t + "\n<!-- generated: nonesuch -->\n<!-- end: nonesuch -->\n")
        result = self.check("--check")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("nonesuch", result.stderr)


if __name__ == "__main__":
    unittest.main()
