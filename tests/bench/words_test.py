"""The verdict at a glance: the README's tables, the machine as the runs recorded
it, the placement shown, each queue's figures and words, and the pairs another
contender leads.

  python3 -m unittest discover -s tests/bench -p words_test.py
"""

import copy
import pathlib
import tempfile
import unittest

from verdict_fixtures import round_trip_of, run
from verdict_lib import render, runs, words


class VerdictTest(unittest.TestCase):
    """The README's verdict: the machine as the runs recorded it, the placement
    it shows, a table per way of waiting, the legend and the method."""

    def test_shows_the_middle_placement_and_names_the_others(self):
        near, middle, far = 50, 200, 900
        recorded = [run("t1", [(2.0, 1.0, near, near)] * 3, machine="Model A, 2 CPUs"),
                    run("t2", [(1.8, 1.0, middle, middle), (2.2, 1.0, middle, middle),
                               (2.0, 1.0, middle, middle)], machine="Model B, 2 CPUs"),
                    run("t3", [(1.0, 1.0, far, far)] * 5)]
        text = words.render_verdict(runs.Summary(recorded))
        # Only the runs of the placement shown are named.
        self.assertTrue(text.startswith(
            "On Model B with 2 vCPUs, one queue thread pinned to each, in 1 run (1 sitting). "
            "Each figure is the median over its pairs with the two threads' CPUs at a middle "
            "distance (a cache line 200–200 ns there and back), both sides unhindered. "
            + words.LEGEND + " Each word rests on 3 pairs of its placement. With fewer than 3 "
            "sittings, each takes its pairs as the unit and describes these runs only. [The "
            "performance account](docs/PERFORMANCE.md#every-placement) has them with the CPUs "
            "close together or far apart. SpscQueue"), text)
        self.assertIn(" but none of the runs did.\n\n| spinning | 8-byte, M/s |", text)
        # The ring leads these runs, the only table is spinning's, boost's word its own.
        self.assertIn("| SpscRing | 0.00 | – | – | – |\n| boost | 0.00 (0.00) *slower* | – |",
                      text)
        self.assertNotIn("yielding |", text)  # no run measured it
        self.assertIn("\n\n[How a word is decided](docs/PERFORMANCE.md#the-statistics): from "
                      "the 95 % interval", text)
        # The benchmark's other peers, which these runs did not measure, are named
        # in the opening paragraph, which a placement too few to judge joins too.
        self.assertIn(" SpscQueue, boost spsc_queue, ReaderWriterQueue, atomic_queue and "
                      "mutex + deque are not in these runs yet", text.split("\n")[0])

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
        for recorded, phrase in cases:
            with self.subTest(phrase=phrase):
                self.assertEqual(words.machine_phrase(recorded), phrase)


def cases_run(cases, section="throughput"):
    """One run holding a cell per case, each (name, ratios): every pair the queue
    at 1, the ring at the ratio (for a round trip the other way round), one
    placement."""
    recorded = run("t1", [])
    recorded["rows"] = []
    for name, ratios in cases:
        row = copy.deepcopy(run("t1", [(r, 1.0, 50, 50) for r in ratios])["rows"][0])
        parts = name.split("/")
        row.update(name=name, section=parts[0], what=parts[-1])
        if parts[0] == "throughput":
            row.update(waiting=parts[1], regime=parts[2], element=parts[3])
        else:
            for key in ("waiting", "regime", "element"):
                del row[key]
            for rep in row["repetitions"]:
                rep["ring"]["value"], rep["queue"]["value"] = 1.0, rep["ring"]["value"]
        recorded["rows"].append(row)
    return recorded


class FamilyTest(unittest.TestCase):
    """A word is judged with its family: one queue's cells of one way of waiting,
    or the round trips of a placement."""

    NULL = [1.00, 1.01, 0.99, 1.005, 0.995]  # as fast
    NEAR = [1.02, 1.06, 1.10, 1.01, 1.08]    # p 0.033: faster alone, not beside another

    def test_the_family_decides_the_word_and_the_tables_say_it(self):
        summary = runs.Summary([cases_run([
            ("throughput/spin/bare/8-byte/boost", self.NEAR),
            ("throughput/spin/consumer slower/8-byte/boost", self.NULL),
            ("throughput/yield/bare/8-byte/boost", self.NEAR),
            ("throughput/spin/bare/8-byte/moody", self.NEAR),
            ("round trip/boost", self.NEAR), ("round trip/moody", self.NULL)])])
        word = lambda name: summary.case((runs.RING, name), 0).word
        self.assertEqual(word("throughput/spin/bare/8-byte/boost"), "undecided")
        self.assertEqual(word("throughput/spin/consumer slower/8-byte/boost"), "as fast")
        self.assertEqual(word("throughput/yield/bare/8-byte/boost"), "faster")  # another waiting
        self.assertEqual(word("throughput/spin/bare/8-byte/moody"), "faster")   # another queue
        self.assertEqual(word("round trip/boost"), "undecided")
        text = words.render_verdict(summary)
        # Each peer's word is against the leader: the ring faster, the peer slower.
        self.assertIn("| yielding | 8-byte, M/s | InputEvent, M/s |\n|---|---|---|\n"
                      "| SpscRing | 0.00 | – |\n| boost | 0.00 (0.00) *slower* | – |\n", text)
        self.assertIn("| boost | 0.00 (0.00) *undecided* | – | 1.06 (1.00) *undecided* | – |\n"
                      "| moody | 0.00 (0.00) *slower* | – | 1.00 (1.00) *as fast* | – |", text)
        # The table of every case says the same words, and a cell without pairs "–".
        table = render.throughput_table(summary, summary.peers)
        self.assertIn("| spin | bare | 8-byte | undecided 1.05 [1.01, 1.10] | faster 1.05 "
                      "[1.01, 1.10] |", table)
        self.assertIn("| spin | consumer slower | 8-byte | as fast 1.00 [0.99, 1.01] | – |",
                      table)


class LeaderTest(unittest.TestCase):
    """Pairs that another contender leads, the queue beside boost's range calls
    and beside its own variant: in tables of their own, and kept out of every
    figure of the ring's."""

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
        return runs.Summary([ring])

    def test_the_ring_is_judged_on_its_own_pairs_alone(self):
        summary = self.summary()
        self.assertEqual(summary.peers, ["boost spsc_queue"])
        self.assertEqual(summary.variants, [])
        self.assertEqual(summary.cells(), [("spin", "bare", "8-byte")])
        # The queue led no peer's single calls: the ring speaks, its word from its pairs.
        self.assertIn("| SpscRing | 0.00 | – | – | – |\n"
                      "| boost spsc_queue | 0.00 (0.00) *slower* | – | – | – |",
                      words.render_verdict(summary))
        # The leader's waits are not the ring's, and boost's range calls not its calls.
        waits = render.render_waits(summary)
        self.assertIn("| spin | the ring | 0.000 | 0.000 |", waits)
        self.assertIn("| spin | boost spsc_queue | 0.000 | 0.000 |", waits)

    def test_the_queues_pairs_are_in_tables_led_by_the_queue(self):
        summary = self.summary()
        self.assertEqual(summary.led_peers, {"SpscQueue": ["boost spsc_queue"]})
        self.assertEqual(summary.led_variants, {"SpscQueue": ["SpscQueue, 128 apart"]})
        self.assertIn("| placement | waiting | regime | element | SpscQueue / boost spsc_queue | "
                      "pairs | sittings |\n|---|---|---|---|---|---|---|\n| one placement "
                      "(floor 50–50 ns) | spin | bulk16 | 8-byte | faster 3.00",
                      render.render_batches(summary))
        report = render.render_report(summary, "this run")
        self.assertIn("SpscQueue over its variants:\n| placement | waiting | regime | element | "
                      "SpscQueue / SpscQueue, 128 apart |", report)
        self.assertIn("| one placement (floor 50–50 ns) | spin | bare | 8-byte | slower 0.25",
                      report)
        # Its figures beside each queue, boost's bare cell being the ring's pair.
        self.assertIn("| spin | bulk16 | 8-byte | 0.0 / 0.0 | – |\n"
                      "| spin | bare | 8-byte | – | 0.0 / 0.0 |", report)


class QueueLedPeersTest(unittest.TestCase):
    """The queue beside a peer the ring also leads pairs with: two rows of one
    name, told apart by their leader, the README's words from the queue's."""

    def summary(self):
        ring = LeaderTest().summary().runs[0]
        trip = round_trip_of(ring["rows"][0], 300.0, 600.0)  # the ring's median half boost's
        led = copy.deepcopy([ring["rows"][0], trip])
        for row in led:
            row.update(leader="SpscQueue", variant=False)
        for rep in led[0]["repetitions"]:
            rep["ring"]["value"], rep["queue"]["value"] = 3.0, 2.0
        for rep in led[1]["repetitions"]:  # the queue's median a quarter boost's
            rep["ring"]["value"], rep["queue"]["value"] = 150.0, 600.0
        ring["rows"] += [trip] + led
        return runs.Summary([ring])

    def test_the_queue_speaks_and_the_rings_cases_keep_their_pairs(self):
        summary = self.summary()
        self.assertEqual(summary.led_peers, {"SpscQueue": ["boost spsc_queue"]})
        text = words.render_verdict(summary)
        # The queue's own figures, boost's beside them from the queue's pairs alone.
        self.assertIn("| spinning | 8-byte, M/s | InputEvent, M/s | round trip, ns | its p99, "
                      "ns |\n|---|---|---|---|---|\n| SpscQueue | 0.00 | – | 150 | – |\n"
                      "| boost spsc_queue | 0.00 (0.00) *slower* | – | 600 (150) *slower* | – |",
                      text)
        self.assertNotIn("bulk16", text)  # the range calls are the account's
        self.assertIn("Each word rests on 3 pairs of its placement.", text)
        # The ring's table gains the queue's column; the ring's round trip keeps its pairs.
        table = render.render_results(summary)
        self.assertIn("| ring / boost spsc_queue | SpscQueue / boost spsc_queue | pairs | "
                      "sittings |", table)
        self.assertIn("| spin | bare | 8-byte | faster 2.00 [2.00, 2.00] | faster 1.50 "
                      "[1.50, 1.50] | 3 | 1 |", table)
        trips = render.render_round_trip(summary)
        self.assertIn("| boost spsc_queue | faster 2.00", trips)
        self.assertIn("| boost spsc_queue, over SpscQueue's | faster 4.00", trips)
        self.assertRegex(trips, r"\| the ring, in every pair above \| – \| [^|]* \| 3 \| 1 \|")
        report = render.render_report(summary, "this run")
        self.assertIn("In batches: SpscQueue's throughput over each queue's through their range "
                      "calls, the geometric mean with its 95 % interval, by placement:\n| "
                      "placement | waiting | regime | element | SpscQueue / boost spsc_queue | "
                      "pairs | sittings |\n|---|---|---|---|---|---|---|\n| one placement (floor "
                      "50–50 ns) | spin | bulk16 |", report)
        self.assertIn("| queue | the queue | SpscQueue, beside it | the floor, beside it |\n"
                      "|---|---|---|---|\n| boost spsc_queue | 600 | 150 | 50 |", report)


class UsersFiguresTest(unittest.TestCase):
    """The README's figures: the leader's over every pair it was in, wherever it
    was measured; each other queue's over its pairs with the leader, the
    leader's in those pairs beside it; the ring's pairs with the queue turned
    round."""

    def summary(self):
        def row(name, leader, pairs):
            recorded = run("t", [(r, q, 50, 50) for r, q in pairs])["rows"][0]
            recorded.update(name=f"throughput/yield/bare/8-byte/{name}", waiting="yield",
                            what=name, leader=leader, variant=False)
            return recorded
        first, second = run("t1", []), run("t2", [])
        first["rows"] = [row("SpscQueue", runs.RING, [(40e6, 60e6)] * 3),
                         row("boost spsc_queue", "SpscQueue", [(70e6, 35e6)] * 3)]
        second["rows"] = [row("SpscQueue", runs.RING, [(40e6, 80e6)] * 3)]
        return runs.Summary([first, second])

    def test_each_queue_at_its_own_rate_beside_the_leaders_in_the_same_pairs(self):
        summary = self.summary()
        text = words.render_verdict(summary)
        # The queue's rate: as the ring's peer (60 and 80) and as boost's leader
        # (70), the median over all nine; the ring's pairs read the other way round.
        self.assertIn("| yielding | 8-byte, M/s | InputEvent, M/s |\n|---|---|---|\n"
                      "| SpscQueue | 70.0 | – |\n| SpscRing | 40.0 (70.0) *slower* | – |\n"
                      "| boost spsc_queue | 35.0 (70.0) *slower* | – |", text)
        # The chart speaks for the queue as well: its ratio over the ring's, turned round.
        with tempfile.TemporaryDirectory() as d:
            render.write_chart_data(summary, pathlib.Path(d))
            self.assertEqual((pathlib.Path(d) / "leader.txt").read_text(), "SpscQueue\n")
            self.assertTrue((pathlib.Path(d) / "placement-0.dat").read_text().startswith(
                '"SpscRing"\n"yield/bare/8-byte" 1.7321 '))


class BlockingTableTest(unittest.TestCase):
    """The blocking calls' table: the blocking queue leads, each other queue's
    word against it, the wake-up a time, the idle shares each queue's own."""

    def test_the_blocking_queue_leads_its_table(self):
        recorded = run("t1", [])
        rows = []
        for name, pairs in (("throughput/block/bare/8-byte/BlockingReaderWriterQueue",
                             [(4e6, 2e6)] * 3),
                            ("wake-up/BlockingReaderWriterQueue", [(9000.0, 6000.0)] * 3)):
            row = copy.deepcopy(run("t1", [(a, b, 50, 50) for a, b in pairs])["rows"][0])
            row.update(name=name, section=name.split("/")[0], what=name.rsplit("/", 1)[1],
                       leader=words.BLOCKING, variant=False)
            if row["section"] == "throughput":
                row.update(waiting="block")
            else:
                for key in ("waiting", "regime", "element"):
                    del row[key]
                # Each side's tail of every pair: the blocking queue's, then the other's.
                for rep in row["repetitions"]:
                    rep["ring"].update(p99=12000.0, p999=20000.0)
                    rep["queue"].update(p99=8000.0, p999=15000.0)
            rows.append(row)
        recorded["rows"] = rows
        recorded["blocking"] = {"idle_share": {
            words.BLOCKING: {"consumer": 0.0001, "producer": 0.0002},
            "BlockingReaderWriterQueue": {"consumer": 0.0, "producer": 1.0}}}
        text = words.render_verdict(runs.Summary([recorded]))
        self.assertIn("| blocking calls | 8-byte, M/s | InputEvent, M/s | wake-up, µs | its p99, µs "
                      "| its p99.9, µs | idle CPU, % (consumer / producer) |\n"
                      "|---|---|---|---|---|---|---|\n"
                      "| BlockingSpscQueue | 4.00 | – | 9.00 | 12.0 | 20.0 | 0.01 / 0.02 |\n"
                      "| BlockingReaderWriterQueue | 2.00 (4.00) *slower* | – | 6.00 (9.00) "
                      "*faster* | 8.00 (12.0) | 15.0 (20.0) | 0.00 / 100 |", text)


class FewSittingsTest(unittest.TestCase):
    """A case of fewer sittings than its placement has takes its pairs as the
    unit, and says so where it is shown."""

    def test_a_case_of_one_sitting_in_a_placement_of_three_is_marked(self):
        recorded = [run(t, [(r, 1.0, 50, 50) for r in (2.0, 2.1, 1.9)]) for t in ("t1", "t2", "t3")]
        lone = copy.deepcopy(recorded[0]["rows"][0])
        lone.update(name="throughput/spin/bare/8-byte/moody", what="moody")
        recorded[0]["rows"].append(lone)
        summary = runs.Summary(recorded)
        table = render.throughput_table(summary, summary.peers)
        self.assertRegex(table, r"\| faster 2\.00 \[[^]]*\] \| faster 2\.00 \[[^]]*\] \(pairs\) \|")
        text = words.render_verdict(summary)
        self.assertIn("| moody | 0.00 (0.00) *slower* (pairs) | – | – | – |", text)
        self.assertIn("Each word rests on 3–9 pairs of its placement. One marked (pairs) comes "
                      "from fewer than 3 sittings and takes its pairs as the unit.", text)


class BuildTest(unittest.TestCase):
    """What the runs were built with, named once in the verdict and per run in the
    runs table; a run whose file records none says so."""

    BUILD = {"compiler": "Clang 19.1.7", "library": "libc++ 19.1.7", "flags": "-O3",
             "kernel": "6.1", "commit": "abc1234",
             "peers": {"boost": {"package": "libboost-dev", "version": "1.74"},
                       "boost, other": {"package": "libboost-dev", "version": "1.74"},
                       "SpscRing": {"package": "not a package", "version": "this project"}}}

    def test_named_once_each_package_once(self):
        recorded = [run("t1", [(2.0, 1.0, 50, 50)] * 3, build=self.BUILD),
                    run("t2", [(2.0, 1.0, 50, 50)] * 3)]
        self.assertEqual(words.build_phrase(recorded), "built by Clang 19.1.7 with libc++ 19.1.7")
        self.assertEqual(words.packages_phrase(recorded), "libboost-dev 1.74")
        self.assertIsNone(words.build_phrase(recorded[1:]))
        self.assertIn(", built by Clang 19.1.7 with libc++ 19.1.7. The peers come from "
                      "libboost-dev 1.74.", words.render_verdict(runs.Summary(recorded)))
        table = render.render_runs(runs.Summary(recorded))
        self.assertRegex(table, r"\| t1 \|[^\n]*\| 1 \|\n\| t2 \|[^\n]*\| not recorded \|")
        self.assertIn("Built with 1: Clang 19.1.7, libc++ 19.1.7, `-O3`, kernel 6.1, commit "
                      "abc1234; boost: libboost-dev 1.74; boost, other: libboost-dev 1.74; "
                      "SpscRing: not a package.", table)


if __name__ == "__main__":
    unittest.main()
