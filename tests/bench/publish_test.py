"""The renderings and the commands: the tables, the chart's data, scripts/verdict
on runs alone, and the check that keeps the documents' generated blocks equal to
what the published runs give.

  python3 -m unittest discover -s tests/bench -p publish_test.py
"""

import copy
import math
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from verdict_fixtures import CHANCE, PUBLISHED, RING_OF_PAIRS, ROOT, cell_run, run
from verdict_lib import cli, render, runs, stats, words

SCRIPT = ROOT / "scripts" / "publish"
VERDICT = ROOT / "scripts" / "verdict"


class PlacementsTableTest(unittest.TestCase):
    def test_the_placements_table_counts_measured_floors(self):
        summary = runs.Summary([cell_run([CHANCE, RING_OF_PAIRS], mark=True)])
        text = render.render_placements(summary)
        self.assertIn("| one placement (floor 455–480 ns) | 8 | 6 | 1 |", text)
        self.assertIn("0 stray floors of 8", text)


class BlockingSectionTest(unittest.TestCase):
    def test_runs_without_the_queues_that_wait_say_nothing_of_them(self):
        summary = runs.Summary([run("t0", [(2.0, 1.0, 50, 50)] * 3)])
        self.assertNotIn("BlockingSpscQueue", render.render_report(summary, "test"))
        self.assertNotIn("| blocking calls |", words.render_verdict(summary))


class WordsBlockTest(unittest.TestCase):
    def test_words_are_counted_and_judged_again_without_each_sitting(self):
        # Three sittings agree, the fourth does not: together undecided, faster
        # without the fourth, undecided still without any other. moody, measured
        # in the first sitting alone, is faster on its three pairs, and not
        # measured without them.
        recorded = [run(f"t{i}", [(m, 1.0, 50, 50)] * 3, sitting=f"s{i}")
                    for i, m in enumerate((1.10, 1.12, 1.11, 0.90))]
        recorded[0]["rows"].append(copy.deepcopy(recorded[0]["rows"][0]))
        recorded[0]["rows"][1].update(name="throughput/spin/bare/8-byte/moody", what="moody")
        summary = runs.Summary(recorded)
        self.assertEqual(render.left_out(summary),
                         [("s0", 1, False), ("s1", 0, False), ("s2", 0, False), ("s3", 1, False)])
        text = render.render_words(summary)
        self.assertIn("| throughput, the ring against its peers | 1 | 0 | 0 | 1 | 0 | 2 |\n"
                      "| every case | 1 | 0 | 0 | 1 | 0 | 2 |", text)
        self.assertIn("changes 0–1 of these 2 words, depending on the sitting left out: at most "
                      "1, without the sitting of s0 or s3.", text)
        self.assertNotIn("drawn the placements otherwise", text)
        self.assertIn("One sitting: none to leave out.",
                      render.render_words(runs.Summary([recorded[0]])))


class VerdictCommandTest(unittest.TestCase):
    """scripts/verdict on runs alone, as a user runs it."""

    def verdict(self, *args):
        result = subprocess.run([sys.executable, str(VERDICT), *map(str, args)],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_a_lone_variants_run_gets_its_verdict(self):
        file = sorted(PUBLISHED.glob("*-variants.json"))[0]
        out = self.verdict(file)
        self.assertTrue(out.startswith("Verdict of this run: 1 run, 1 sitting, on AMD EPYC"))
        self.assertIn("describes these runs only", out)
        # The peers are told from the variants, and each has its row: in the
        # queue's tables where the run has the queue's pairs, else the ring's.
        for peer in runs.BENCHMARK_PEERS[1:]:
            self.assertIn(f"\n| {peer} | ", out)
        if '"leader": "SpscQueue"' in file.read_text(encoding="utf-8"):
            self.assertIn("\n| SpscQueue | ", out)
            self.assertIn("\n| SpscRing | ", out)
            self.assertNotIn("not in these runs yet", out)
        else:  # a run from before the queue, which is named as missing
            self.assertIn(" SpscQueue is not in these runs yet: the benchmark measures it", out)
        self.assertIn("| ring / SpscRing, other first | ring / SpscRing, 1 kept free |", out)
        # One run's absolute figures beside its ratios.
        self.assertRegex(out, r"Throughput, [a-z ]+ \(floor \d+–\d+ ns\): M elements/s")
        self.assertIn("| queue | the queue | the ring, beside it | the floor, beside it |", out)

    def test_the_published_runs_give_the_readme_verdict_and_nothing_is_written(self):
        before = {p: p.stat().st_mtime_ns for p in ROOT.rglob("*") if ".git" not in p.parts
                  and "build" not in p.parts}
        out = self.verdict(PUBLISHED)
        readme = (ROOT / "README.md").read_text(encoding="utf-8")
        block = readme.split("<!-- generated: verdict -->\n")[1].split("<!-- end: verdict -->")[0]
        self.assertIn(block.replace("the published runs", "these runs").rstrip("\n"), out)
        after = {p: p.stat().st_mtime_ns for p in ROOT.rglob("*") if ".git" not in p.parts
                 and "build" not in p.parts}
        self.assertEqual(before, after)

    def test_the_share_of_run_cells_whose_interval_holds_the_mean(self):
        out = self.verdict("--held", PUBLISHED)
        counts = re.match(r"(\d+) of (\d+) run-cells \((\d+) %\)", out)
        held, cells, share = map(int, counts.groups())
        self.assertLessEqual(held, cells)
        self.assertEqual(share, round(100 * held / cells))

    def test_chart_data_spans_every_interval(self):
        with tempfile.TemporaryDirectory() as d:
            self.verdict("--chart-data", d, PUBLISHED)
            low, high = map(float, (pathlib.Path(d) / "range.txt").read_text().split())
            ends = [float(v) for line in (pathlib.Path(d) / "placement-0.dat").read_text()
                    .splitlines() if line.count(" ") >= 3 for v in line.rsplit(" ", 3)[1:]]
            self.assertLessEqual(low, min(ends))
            self.assertGreaterEqual(high, max(ends))

    def test_chart_range_is_whole_powers_of_two_around_every_value_and_one(self):
        cases = (([1.2, 1.5], (0.5, 2.0)),
                 ([0.7, 22.0], (0.5, 32.0)),  # the chart once clipped at 16
                 ([0.3, 1.1], (0.25, 2.0)),
                 ([math.nan, 3.0], (0.5, 4.0)))  # an empty cell draws nothing
        for values, expected in cases:
            with self.subTest(values=values):
                self.assertEqual(render.chart_range(values), expected)


class DocumentsTest(unittest.TestCase):
    """The documents against the published runs, in a copy of the tree."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.dir.name)
        for document in cli.DOCUMENTS:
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
        result = self.check("--check")
        self.assertEqual(result.returncode, 0, result.stderr)
        blocks = (("README.md", "verdict"), ("docs/PERFORMANCE.md", "results"),
                  ("docs/PERFORMANCE.md", "round-trip"), ("docs/PERFORMANCE.md", "words"))
        for document, block in blocks:  # one digit of each, each check naming every one
            def bump(text, block=block):
                start = text.index(f"<!-- generated: {block} -->")
                digit = next(i for i in range(start, len(text)) if text[i].isdigit()
                             and text[i - 1] == " ")
                return text[:digit] + str((int(text[digit]) + 1) % 10) + text[digit + 1:]

            self.edit(document, bump)
        result = self.check("--check")
        self.assertEqual(result.returncode, 1)
        for document, block in blocks:
            with self.subTest(block=block):
                self.assertIn(f"{document}: block '{block}'", result.stderr)
        self.assertEqual(self.check().returncode, 0)
        self.assertEqual(self.check("--check").returncode, 0)

    def test_the_readme_keeps_its_size_and_its_verdict_near_the_top(self):
        # The README is a user's first screens: new runs, which can add a
        # placement's paragraph to its verdict, must not push it past them.
        text = (ROOT / "README.md").read_text(encoding="utf-8")
        lines = text.splitlines()
        self.assertLessEqual(len(lines), 180)
        self.assertLessEqual(len(text), 12_000)
        self.assertLessEqual(lines.index("<!-- end: verdict -->") + 1, 60)

    def test_the_prose_states_the_module_s_levels_and_margin(self):
        # The words' definitions are typed in the account's prose: they must say
        # the levels and the margin the module judges by (the README's method
        # line is rendered from them).
        two_sided = f"{round(100 * (1 - stats.ALPHA))} %"
        one_sided = f"{round(100 * (1 - 2 * stats.ALPHA))} %"
        text = (ROOT / "docs/PERFORMANCE.md").read_text(encoding="utf-8")
        for said in (two_sided, one_sided, f"1/{stats.MARGIN:g}", f"{stats.MARGIN:g}"):
            with self.subTest(said=said):
                self.assertIn(said, text)
        # The family, in the README's words and the account's alike.
        readme = (ROOT / "README.md").read_text(encoding="utf-8")
        self.assertIn(words.FAMILY, readme)
        self.assertIn(" ".join(words.FAMILY.split()), " ".join(text.split()))

    def test_the_readme_verdict_is_glanced_at(self):
        # Thirty lines at most, and no sentence of its prose over forty words.
        readme = (ROOT / "README.md").read_text(encoding="utf-8")
        block = readme.split("<!-- generated: verdict -->\n")[1].split("<!-- end: verdict -->")[0]
        self.assertLessEqual(len(block.splitlines()), 30)
        prose = " ".join(line for line in block.splitlines() if not line.startswith("|"))
        for sentence in re.split(r"(?<=[.:])\s+(?=[A-Z\[*])", prose):
            with self.subTest(sentence=sentence[:40]):
                self.assertLessEqual(len(sentence.split()), 40)

    def test_an_unknown_block_is_an_error(self):
        self.edit("README.md", lambda t: t + "\n<!-- generated: nonesuch -->\n<!-- end: nonesuch -->\n")
        result = self.check("--check")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("nonesuch", result.stderr)


if __name__ == "__main__":
    unittest.main()
