"""The recorded runs: their sittings, floors and placements, the pairs sorted by
placement, the peers' order and the ratio's direction.

  python3 -m unittest discover -s tests/bench -p runs_test.py
"""

import copy
import unittest

from verdict_fixtures import CHANCE, PUBLISHED, RING_OF_PAIRS, cell_run, round_trip_of, run
from verdict_lib import runs, words


class PlacementTest(unittest.TestCase):
    def test_floors_cluster_by_gaps_and_strays_are_no_placement(self):
        floors = [50, 52, 55, 51, 58] + [100, 130, 115, 120, 104] + [410, 670, 480, 500, 520] + [1500]
        self.assertEqual(runs.groups_of(floors), [(50, 58), (100, 130), (410, 670)])
        self.assertEqual(runs.placement_words(3), ["near", "middle", "far"])

    def test_a_pair_whose_floor_moves_is_unsettled_and_not_pooled(self):
        near, far = 50, 480
        first = [(2.0, 1.0, near, near)] * 4 + [(9.0, 1.0, near, far)]  # moved during a pair
        second = [(1.0, 2.0, far, far)] * 4 + [(9.0, 1.0, 1500, 1500)]  # a stray floor
        summary = runs.Summary([run("t1", first), run("t2", second)])
        self.assertEqual(len(summary.groups), 2)
        self.assertEqual(len(summary.unsettled), 2)
        name = "throughput/spin/bare/8-byte/boost"
        near_cell, near_runs = summary.cell((runs.RING, name), 0, runs.throughput_ratio)
        far_cell, far_runs = summary.cell((runs.RING, name), 1, runs.throughput_ratio)
        self.assertEqual((near_cell.n, near_cell.word, near_runs), (4, "faster", 1))
        self.assertEqual((far_cell.n, far_cell.word, far_runs), (4, "slower", 1))
        self.assertAlmostEqual(near_cell.mean, 2.0)


class PeersTest(unittest.TestCase):
    def test_peers_keep_the_benchmarks_order_when_older_runs_lack_one(self):
        older = run("t1", [(2.0, 1.0, 50, 50)] * 3)
        newer = run("t2", [(2.0, 1.0, 50, 50)] * 3)
        newer["rows"].insert(0, copy.deepcopy(newer["rows"][0]))
        older["rows"][0]["what"] = "mutex + deque"
        newer["rows"][0]["what"], newer["rows"][1]["what"] = "atomic_queue", "mutex + deque"
        for row in older["rows"] + newer["rows"]:
            row["name"] = f"throughput/spin/bare/8-byte/{row['what']}"
        self.assertEqual(runs.Summary([older, newer]).peers, ["atomic_queue", "mutex + deque"])


class SittingTest(unittest.TestCase):
    def test_a_run_without_its_sitting_joins_the_default_run_it_closely_follows(self):
        recorded = [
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
        self.assertEqual(runs.sittings_of(recorded), [
            "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z", "2026-01-01T11:00:00Z",
            "2026-01-01T11:06:00Z", "2026-01-01T12:00:00Z", "2026-01-01T12:00:00Z",
            "2026-01-01T12:08:00Z", "2026-01-01T11:00:00Z"])

    def test_the_published_runs_are_sittings_of_a_default_and_a_variants_run(self):
        recorded = runs.load_runs([PUBLISHED])
        sittings = runs.sittings_of(recorded)
        self.assertEqual(len(set(sittings)), len(recorded) // 2)
        for i in range(0, len(recorded), 2):
            self.assertEqual([r["mode"] for r in recorded[i:i + 2]], ["default", "variants"])
            self.assertEqual(sittings[i], sittings[i + 1])


class FloorTest(unittest.TestCase):
    def test_each_floor_is_counted_once_marked_or_found_by_the_chain(self):
        cases = (([CHANCE], True, [460, 470, 470, 480]),
                 ([CHANCE], False, [460, 470, 470, 480]),
                 ([CHANCE, RING_OF_PAIRS], True, [455, 455, 460, 465, 470, 470, 470, 480]))
        for repetitions, mark, floors in cases:
            with self.subTest(repetitions=len(repetitions), mark=mark):
                self.assertEqual(sorted(runs.floors_of(cell_run(repetitions, mark))), floors)
        # Unmarked, a ring of pairs still gives each floor once; which pair was
        # first, and so one floor's value, the values alone cannot say.
        ring = runs.floors_of(cell_run([RING_OF_PAIRS], mark=False))
        self.assertEqual(len(ring), 4)
        self.assertTrue(set(ring) <= {455, 465, 470})

    def test_the_published_runs_measured_each_floor_once(self):
        for r in runs.load_runs([PUBLISHED]):
            pairs = sum(len(row["repetitions"]) for row in r["rows"] if row.get("paired"))
            cells = len(runs.repetitions_of_cells(r))
            # A floor after each pair, and one before each cell's repetition.
            self.assertEqual(len(runs.floors_of(r)), pairs + cells, r["time"])


class DirectionTest(unittest.TestCase):
    """Above 1 the ring did better, whatever the unit: a rate's ratio is the
    ring's over the queue's, a time's the queue's over the ring's."""

    def test_the_ratio_turns_with_the_unit(self):
        throughput = run("t1", [(200.0, 100.0, 50, 50)] * 3)
        # The ring's median half the queue's.
        throughput["rows"].append(round_trip_of(throughput["rows"][0], 300.0, 600.0))
        summary = runs.Summary([throughput])
        rate, _ = summary.cell((runs.RING, "throughput/spin/bare/8-byte/boost"), 0,
                               runs.throughput_ratio)
        time, _ = summary.cell((runs.RING, "round trip/boost"), 0, runs.trip_ratio)
        self.assertEqual((rate.word, time.word), ("faster", "faster"))
        self.assertAlmostEqual(rate.mean, 2.0)
        self.assertAlmostEqual(time.mean, 2.0)
        # In the table, each figure the queue's own, the ring's beside it.
        self.assertIn("| boost | 0.00 (0.00) *slower* | – | 600 (300) *slower* | – |",
                      words.render_verdict(summary))


if __name__ == "__main__":
    unittest.main()
