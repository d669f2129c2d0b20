"""The verdict module: its statistics, its sittings, its placements and floors,
the ratio's direction, its verdict for a lone variants run, and the check that
keeps the documents' generated blocks equal to what the published runs give.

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

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "publish"
VERDICT = ROOT / "scripts" / "verdict"
PUBLISHED = ROOT / "docs" / "bench" / "runs"

sys.dont_write_bytecode = True
sys.path.insert(0, str(ROOT / "scripts"))
import verdict as publish  # noqa: E402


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


def run(time, pairs, mode="default", machine="test", **fields):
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
            "repetitions": len(reps), "rows": [row], **fields}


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
                      "2 vCPUs, one queue thread pinned to each, in 2 runs (2 sittings) in which the "
                      "hypervisor had placed the two vCPUs close together (a cache line "
                      "50–50 ns", text)
        # Fewer than three sittings: the output says what its intervals describe.
        self.assertIn("each case measured 6 times; with fewer than 3 sittings each interval "
                      "takes the pairs as its unit and describes these sittings only:", text)
        self.assertIn("describes these sittings only:\n- **Spinning**, trying again at once "
                      "without giving up the CPU. Against boost the ring is faster in the one "
                      "case, at 1.94 times its throughput.", text)
        self.assertIn("On test, one queue thread pinned to each, in 1 run (1 sitting) in which the "
                      "hypervisor had placed the two vCPUs far apart", text)
        # A way of waiting is said what it is the first time only.
        self.assertIn("describes this sitting only:\n- **Spinning**. Against boost the ring is as "
                      "fast in the one case, at 1.00 times", text)
        self.assertNotIn("Yielding", text)  # no run measured it
        # The benchmark's other peers, which these runs did not measure, are named.
        self.assertIn("\n\nSpscQueue, boost spsc_queue, ReaderWriterQueue, atomic_queue and "
                      "mutex + deque are not in these runs yet", text)

    def test_one_model_pinned_alike_is_named_once_with_each_count_of_vcpus(self):
        def on(machine, shared=False):
            return {"machine": machine, "cpus": {"shared": shared}}
        cases = (
            ([on("A, 2 CPUs"), on("A, 15 CPUs"), on("A, 2 CPUs")],
             "A with 2 vCPUs and with 15 vCPUs, one queue thread pinned to each"),
            ([on("A, 2 CPUs"), on("A, 2 CPUs", shared=True)],
             "A with 2 vCPUs, one queue thread pinned to each; "
             "A with 2 vCPUs, both queue threads pinned to one"),
            ([on("A, 2 CPUs"), on("odd name")],
             "A with 2 vCPUs, one queue thread pinned to each; odd name, one queue thread "
             "pinned to each"),
        )
        for runs, phrase in cases:
            with self.subTest(phrase=phrase):
                self.assertEqual(publish.machine_phrase(runs), phrase)

    def test_peers_keep_the_benchmarks_order_when_older_runs_lack_one(self):
        older = run("t1", [(2.0, 1.0, 50, 50)] * 3)
        newer = run("t2", [(2.0, 1.0, 50, 50)] * 3)
        newer["rows"].insert(0, copy.deepcopy(newer["rows"][0]))
        older["rows"][0]["what"] = "mutex + deque"
        newer["rows"][0]["what"], newer["rows"][1]["what"] = "atomic_queue", "mutex + deque"
        for row in older["rows"] + newer["rows"]:
            row["name"] = f"throughput/spin/bare/8-byte/{row['what']}"
        self.assertEqual(publish.Summary([older, newer]).peers, ["atomic_queue", "mutex + deque"])


class LeaderTest(unittest.TestCase):
    """Pairs that another contender leads, the queue beside boost's range calls
    and beside its own variant: said on their own, and kept out of every figure
    of the ring's."""

    def summary(self):
        ring = run("t1", [(2.0, 1.0, 50, 50)] * 3)
        ring["rows"][0].update(name="throughput/spin/bare/8-byte/boost spsc_queue",
                               what="boost spsc_queue")
        led = [copy.deepcopy(ring["rows"][0]) for _ in range(2)]
        led[0]["repetitions"].append(copy.deepcopy(led[0]["repetitions"][0]))
        led[0].update(name="throughput/spin/bulk16/8-byte/boost spsc_queue", batch="bulk16",
                      leader="SpscQueue", variant=False, what="boost spsc_queue")
        del led[0]["regime"]
        led[1].update(name="throughput/spin/bare/8-byte/SpscQueue, 128 apart",
                      leader="SpscQueue", variant=True, what="SpscQueue, 128 apart")
        for row, (leader, queue) in zip(led, ((3.0, 1.0), (1.0, 4.0))):
            for rep in row["repetitions"]:
                rep["ring"].update(value=leader, full=9.0)
                rep["queue"]["value"] = queue
        ring["rows"] += led
        return publish.Summary([ring])

    def test_the_ring_is_judged_on_its_own_pairs_alone(self):
        summary = self.summary()
        self.assertEqual(summary.peers, ["boost spsc_queue"])
        self.assertEqual(summary.variants, [])
        self.assertEqual(summary.cells(), [("spin", "bare", "8-byte")])
        text = publish.render_verdict(summary)
        self.assertIn("Against boost spsc_queue the ring is faster in the one case, at 2.00 "
                      "times its throughput.", text)
        self.assertIn("each case measured 3 times;", text)
        # The leader's waits are not the ring's, and boost's range calls not its calls.
        waits = publish.render_waits(summary)
        self.assertIn("| spin | the ring | 0.000 | 0.000 |", waits)
        self.assertIn("| spin | boost spsc_queue | 0.000 | 0.000 |", waits)

    def test_the_queues_pairs_are_said_led_by_the_queue(self):
        summary = self.summary()
        self.assertEqual(summary.led_peers, {"SpscQueue": ["boost spsc_queue"]})
        self.assertEqual(summary.led_variants, {"SpscQueue": ["SpscQueue, 128 apart"]})
        self.assertIn("- **In batches**, each call of either side moving up to 16 elements at "
                      "once, both sides bare: against boost spsc_queue SpscQueue is faster in "
                      "the one case, at 3.00 times its throughput.",
                      publish.render_verdict(summary))
        report = publish.render_report(summary, "this run")
        self.assertIn("| SpscQueue / boost spsc_queue | pairs | sittings |\n|---|---|---|---|---|"
                      "---|---|\n| one placement (floor 50–50 ns) | spin | bulk16 | 8-byte | "
                      "faster 3.00", report)
        self.assertIn("SpscQueue over its variants:\n| placement | waiting | regime | element | "
                      "SpscQueue / SpscQueue, 128 apart |", report)
        self.assertIn("| one placement (floor 50–50 ns) | spin | bare | 8-byte | slower 0.25",
                      report)
        # Its figures beside each queue, boost's bare cell being the ring's pair.
        self.assertIn("| spin | bulk16 | 8-byte | 0.0 / 0.0 | – |\n"
                      "| spin | bare | 8-byte | – | 0.0 / 0.0 |", report)


class SittingTest(unittest.TestCase):
    def test_the_sitting_is_the_unit_from_three_sittings_on(self):
        # Two sittings whose pairs agree closely among themselves and differ
        # from each other: over the pairs the interval is narrow, over the
        # sittings it is not.
        a, b, c = [1.10, 1.11, 1.12], [1.30, 1.31, 1.29], [1.00, 1.01, 0.99]
        two = publish.Interval(a + b, ["s1"] * 3 + ["s2"] * 3)
        self.assertEqual((two.unit, two.sittings, two.n), ("pairs", 2, 6))
        self.assertAlmostEqual(two.mean, publish.Interval(a + b).mean)
        three = publish.Interval(a + b + c, ["s1"] * 3 + ["s2"] * 3 + ["s3"] * 3)
        self.assertEqual((three.unit, three.sittings, three.n), ("sittings", 3, 9))
        pairs = publish.Interval(a + b + c)
        width = lambda i: math.log(i.high / i.low)
        self.assertGreater(width(three), 3 * width(pairs))
        self.assertEqual(pairs.verdict, "faster")
        self.assertEqual(three.verdict, "level")
        # Each sitting weighs the same, however many pairs it has.
        uneven = publish.Interval(a + [1.30] + c, ["s1"] * 3 + ["s2"] + ["s3"] * 3)
        self.assertAlmostEqual(uneven.mean, three.mean, places=3)

    def test_a_run_without_its_sitting_joins_the_default_run_it_closely_follows(self):
        runs = [
            run("2026-01-01T10:00:00Z", []),
            run("2026-01-01T10:00:40Z", [], mode="variants"),              # right after
            run("2026-01-01T11:00:00Z", []),
            run("2026-01-01T11:06:00Z", [], mode="variants"),              # too late
            run("2026-01-01T12:00:00Z", [], ended="2026-01-01T12:03:00Z"),
            run("2026-01-01T12:07:00Z", [], mode="variants"),              # by its end
            run("2026-01-01T12:08:00Z", [], mode="variants", machine="other"),
            run("2026-01-01T13:00:00Z", [], mode="variants",               # as recorded
                sitting="2026-01-01T11:00:00Z"),
        ]
        self.assertEqual(publish.sittings_of(runs), [
            "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z", "2026-01-01T11:00:00Z",
            "2026-01-01T11:06:00Z", "2026-01-01T12:00:00Z", "2026-01-01T12:00:00Z",
            "2026-01-01T12:08:00Z", "2026-01-01T11:00:00Z"])

    def test_the_published_runs_are_sittings_of_a_default_and_a_variants_run(self):
        runs = publish.load_runs([PUBLISHED])
        sittings = publish.sittings_of(runs)
        self.assertEqual(len(set(sittings)), len(runs) // 2)
        for i in range(0, len(runs), 2):
            self.assertEqual([r["mode"] for r in runs[i:i + 2]], ["default", "variants"])
            self.assertEqual(sittings[i], sittings[i + 1])


def cell_run(repetitions, mark):
    """A run with one cell of three queues, its pairs chained as the benchmark
    runs them: in each repetition the floor after one pair is the floor before
    the next. Each repetition is (first floor, the floors after each pair, the
    order the rows ran in); with `mark`, each pair says whether its floor
    before is the previous pair's floor after, as format 3 does."""
    queues = ["boost", "moody", "mutex"]
    rows = [{"name": f"throughput/spin/bare/8-byte/{q}", "section": "throughput",
             "waiting": "spin", "regime": "bare", "element": "8-byte", "what": q,
             "paired": True, "repetitions": []} for q in queues]
    for first, afters, order in repetitions:
        reps = [None] * 3
        before = first
        for place, (row, after) in enumerate(zip(order, afters)):
            reps[row] = {"ring": {"value": 2.0, "full": 0.0, "empty": 0.0},
                         "queue": {"value": 1.0, "full": 0.0, "empty": 0.0},
                         "floor_before_ns": before, "floor_after_ns": after}
            if mark:
                reps[row]["floor_before_shared"] = place > 0
            before = after
        for row, rep in zip(rows, reps):
            row["repetitions"].append(rep)
    return {"time": "t", "mode": "default", "commit": "c", "machine": "m", "repetitions": 2,
            "rows": rows}


class FloorTest(unittest.TestCase):
    # Floors are whole nanoseconds and may be equal by chance. In the first
    # repetition the first floor equals the second pair's floor after, which
    # the chain of the pairs still places; in the second it equals the last
    # pair's floor after, and the chain closes into a ring.
    CHANCE = (470, [460, 470, 480], [0, 1, 2])
    RING = (455, [470, 465, 455], [2, 0, 1])

    def test_each_floor_is_counted_once_marked_or_found_by_the_chain(self):
        cases = (([self.CHANCE], True, [460, 470, 470, 480]),
                 ([self.CHANCE], False, [460, 470, 470, 480]),
                 ([self.CHANCE, self.RING], True, [455, 455, 460, 465, 470, 470, 470, 480]))
        for repetitions, mark, floors in cases:
            with self.subTest(repetitions=len(repetitions), mark=mark):
                self.assertEqual(sorted(publish.floors_of(cell_run(repetitions, mark))), floors)
        # Unmarked, a ring of pairs still gives each floor once; which pair was
        # first, and so one floor's value, the values alone cannot say.
        ring = publish.floors_of(cell_run([self.RING], mark=False))
        self.assertEqual(len(ring), 4)
        self.assertTrue(set(ring) <= {455, 465, 470})

    def test_the_placements_table_counts_measured_floors(self):
        summary = publish.Summary([cell_run([self.CHANCE, self.RING], mark=True)])
        text = publish.render_placements(summary)
        self.assertIn("| one placement (floor 455–480 ns) | 8 | 6 | 1 |", text)
        self.assertIn("0 stray floors of 8", text)

    def test_the_published_runs_measured_each_floor_once(self):
        for r in publish.load_runs([PUBLISHED]):
            pairs = sum(len(row["repetitions"]) for row in r["rows"] if row.get("paired"))
            cells = len(publish.repetitions_of_cells(r))
            # A floor after each pair, and one before each cell's repetition.
            self.assertEqual(len(publish.floors_of(r)), pairs + cells, r["time"])


class DirectionTest(unittest.TestCase):
    """Above 1 the ring did better, whatever the unit: a rate's ratio is the
    ring's over the queue's, a time's the queue's over the ring's."""

    def test_the_ratio_turns_with_the_unit(self):
        throughput = run("t1", [(200.0, 100.0, 50, 50)] * 3)
        trip = copy.deepcopy(throughput["rows"][0])
        trip.update(name="round trip/boost", section="round trip")
        for key in ("waiting", "regime", "element"):
            del trip[key]
        for rep in trip["repetitions"]:  # the ring's median half the queue's
            rep["ring"]["value"], rep["queue"]["value"] = 300.0, 600.0
        throughput["rows"].append(trip)
        summary = publish.Summary([throughput])
        rate, _ = summary.cell("throughput/spin/bare/8-byte/boost", 0, publish.throughput_ratio)
        time, _ = summary.cell("round trip/boost", 0, publish.trip_ratio)
        self.assertEqual((rate.verdict, time.verdict), ("faster", "faster"))
        self.assertAlmostEqual(rate.mean, 2.0)
        self.assertAlmostEqual(time.mean, 2.0)
        self.assertIn("boost takes 2.00 times as long as the ring (the ring faster)",
                      publish.render_verdict(summary))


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
        self.assertIn("describes this sitting only:", out)
        # The peers are told from the variants, and each has its sentence. The
        # published runs came before the queue, which is named as missing.
        for peer in publish.BENCHMARK_PEERS[1:]:
            self.assertIn(f"Against {peer} ", out)
        self.assertIn("\n\nSpscQueue is not in these runs yet: the benchmark measures it", out)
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
                self.assertEqual(publish.chart_range(values), expected)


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

    def test_the_readme_keeps_its_size_and_its_verdict_near_the_top(self):
        # The README is a user's first screens: new runs, which can add a
        # placement's paragraph to its verdict, must not push it past them.
        text = (ROOT / "README.md").read_text(encoding="utf-8")
        lines = text.splitlines()
        self.assertLessEqual(len(lines), 180)
        self.assertLessEqual(len(text), 12_000)
        self.assertLessEqual(lines.index("<!-- end: verdict -->") + 1, 60)

    def test_an_unknown_block_is_an_error(self):
        self.edit("README.md", lambda t: t + "\n<!-- generated: nonesuch -->\n<!-- end: nonesuch -->\n")
        result = self.check("--check")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("nonesuch", result.stderr)


if __name__ == "__main__":
    unittest.main()
