"""The verdict in words: the README's sentences, the machine as the runs recorded
it, each placement and each way of waiting, and the pairs another contender leads.

  python3 -m unittest discover -s tests/bench -p words_test.py
"""

import copy
import pathlib
import tempfile
import unittest

from verdict_fixtures import round_trip_of, run
from verdict_lib import render, runs, words


class VerdictTest(unittest.TestCase):
    """The README's sentences: the machine as the runs recorded it, each placement
    in words, each peer's verdict and span in one sentence."""

    def test_names_each_machine_recorded_and_says_the_verdict_in_words(self):
        near, far = 50, 480
        recorded = [run("t1", [(2.0, 1.0, near, near), (2.2, 1.0, near, near),
                               (2.1, 1.0, near, near)], machine="Model A, 2 CPUs"),
                    run("t2", [(1.8, 1.0, near, near)] * 3, machine="Model B, 2 CPUs"),
                    run("t3", [(1.0, 1.0, far, far)] * 5)]
        text = words.render_verdict(runs.Summary(recorded))
        self.assertIn("On Model A with 2 vCPUs, one queue thread pinned to each; Model B with "
                      "2 vCPUs, one queue thread pinned to each; test, one queue thread pinned "
                      "to each, in 3 runs (3 sittings), with the two threads' CPUs close together "
                      "(a cache line 50–50 ns there and back; 2 runs, 2 sittings, 6 pairs a case; "
                      "with fewer than 3 sittings each interval takes the pairs as its unit and "
                      "describes these sittings only) or far apart (480–480 ns; 1 run, 1 "
                      "sitting, 5 pairs a case; with fewer than 3 sittings each interval takes "
                      "the pairs as its unit and describes this sitting only).", text)
        # One sentence per queue and way of waiting, each placement in it, each
        # said what it is the first time only.
        self.assertIn("\n- **Spinning**, trying again at once without giving up the CPU. Against "
                      "boost the ring is faster in the one case close together, at 1.94 times its "
                      "throughput, and as fast in the one case far apart, at 1.00.", text)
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
    """A word is judged with the cases its sentence says: one queue's cells of one
    way of waiting, or the round trips of a placement; an undecided case is said
    with its interval."""

    NULL = [1.00, 1.01, 0.99, 1.005, 0.995]  # as fast
    NEAR = [1.02, 1.06, 1.10, 1.01, 1.08]    # p 0.033: faster alone, not beside another

    def test_the_sentence_is_the_family(self):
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
        # Its 95 % interval lies above 1, but not once corrected: it is said whole.
        self.assertIn("- **Spinning**, trying again at once without giving up the CPU. Against "
                      "boost the ring is as fast in 1 of the 2 cases and undecided in 1 "
                      "([1.01, 1.10]), at 1.00–1.05 times its throughput. Against moody it is "
                      "faster in 1 of 2 and not measured in 1, at 1.05 times.", text)
        self.assertIn("- **Yielding**, giving up the CPU at full or empty, as the program's stages "
                      "do. Against boost the ring is faster in the one case", text)
        self.assertIn(": each other queue's median over the ring's: boost 1.05 (undecided, "
                      "[1.01, 1.10]); moody 1.00 (as fast).", text)
        # The table of every case says the same words.
        table = render.throughput_table(summary, summary.peers)
        self.assertIn("| spin | bare | 8-byte | undecided 1.05 [1.01, 1.10] | faster 1.05 "
                      "[1.01, 1.10] |", table)

    def test_cases_are_named_in_the_first_sentence_only(self):
        summary = runs.Summary([cases_run(
            [(f"throughput/spin/{regime}/8-byte/{q}", [2.0, 2.1, 1.9])
             for q in ("boost", "moody", "mutex") for regime in ("bare", "consumer slower")]
            + [("throughput/spin/producer slower/8-byte/moody", self.NULL)])])
        self.assertIn("Against boost the ring is faster in 2 of the 3 cases and not measured in "
                      "1, at 2.00 times its throughput. Against moody it is faster in 2 of 3 and "
                      "as fast in 1, at 1.00–2.00 times. Against mutex it is faster in 2 of 3 "
                      "and not measured in 1, at 2.00 times.", words.render_verdict(summary))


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
        return runs.Summary([ring])

    def test_the_ring_is_judged_on_its_own_pairs_alone(self):
        summary = self.summary()
        self.assertEqual(summary.peers, ["boost spsc_queue"])
        self.assertEqual(summary.variants, [])
        self.assertEqual(summary.cells(), [("spin", "bare", "8-byte")])
        text = words.render_ring_verdict(summary)
        self.assertIn("Against boost spsc_queue the ring is faster in the one case, at 2.00 "
                      "times its throughput.", text)
        self.assertIn("each case measured 3 times;", text)
        # The leader's waits are not the ring's, and boost's range calls not its calls.
        waits = render.render_waits(summary)
        self.assertIn("| spin | the ring | 0.000 | 0.000 |", waits)
        self.assertIn("| spin | boost spsc_queue | 0.000 | 0.000 |", waits)

    def test_the_queues_pairs_are_said_led_by_the_queue(self):
        summary = self.summary()
        self.assertEqual(summary.led_peers, {"SpscQueue": ["boost spsc_queue"]})
        self.assertEqual(summary.led_variants, {"SpscQueue": ["SpscQueue, 128 apart"]})
        self.assertIn("- **In batches**, each call of either side moving up to 16 elements at "
                      "once, both sides bare: against boost spsc_queue, SpscQueue is faster in "
                      "the one case, at 3.00 times its throughput.",
                      words.render_batches(summary))
        report = render.render_report(summary, "this run")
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


class QueueLedPeersTest(unittest.TestCase):
    """The queue beside a peer the ring also leads pairs with: two rows of one
    name, told apart by their leader, each said in its own sentences."""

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

    def test_the_queues_sentences_beside_the_rings_unchanged(self):
        summary = self.summary()
        self.assertEqual(summary.led_peers, {"SpscQueue": ["boost spsc_queue"]})
        text = words.render_verdict(summary)
        self.assertIn("- **Spinning**, trying again at once without giving up the CPU. Against "
                      "boost spsc_queue, SpscQueue is faster in the one case, at 1.50 times its "
                      "throughput.\n- **A round trip**, one value out through a queue and back "
                      "through another: each other queue's median over SpscQueue's: boost "
                      "spsc_queue 4.00 (SpscQueue faster).\n", text)
        # The range calls are said on their own, their cells apart from the bare one.
        self.assertNotIn("In batches", text)
        self.assertIn("(a cache line 50–50 ns there and back):\n- **In batches**, each call of "
                      "either side moving up to 16 elements at once, both sides bare: against "
                      "boost spsc_queue, SpscQueue is faster in the one case, at 3.00 times its "
                      "throughput.", words.render_batches(summary))
        # The ring's own sentences are said apart, for the account.
        self.assertIn("- **Spinning**, trying again at once without giving up the CPU. Against "
                      "boost spsc_queue the ring is faster in the one case, at 2.00 times its "
                      "throughput.\n- **A round trip**, one value out through a queue and back "
                      "through another: boost spsc_queue takes 2.00 times as long as the ring "
                      "(the ring faster).", words.render_ring_verdict(summary))
        self.assertIn("3 pairs a case;", text)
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
    """The README's first figures: each contender's own rates, wherever it was
    measured, and the queue against the ring from the ring's pairs, turned round."""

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

    def test_each_contender_at_its_own_rate_and_the_queue_against_the_ring(self):
        summary = self.summary()
        text = words.render_verdict(summary)
        # The queue's rate: as the ring's peer (60 and 80) and as boost's leader (70),
        # the median over all nine, then each sitting's median.
        self.assertIn("| M elements/s | SpscQueue | SpscRing |\n|---|---|---|\n| yielding, "
                      "8-byte | 70.0 (65.0–80.0) | 40.0 (40.0–40.0) |", text)
        # The ring's pairs read the other way round: 1.5 and 2, their mean √3.
        self.assertIn("Against the ring, SpscQueue is faster in the one case, at 1.73 times its "
                      "throughput. Against boost spsc_queue it is faster in the one case, at "
                      "2.00 times.", text)
        self.assertIn("Against SpscQueue the ring is slower in the one case, at 0.58 times its "
                      "throughput.", words.render_ring_verdict(summary))
        # The chart speaks for the queue as well: its ratio over the ring's, turned round.
        with tempfile.TemporaryDirectory() as d:
            render.write_chart_data(summary, pathlib.Path(d))
            self.assertEqual((pathlib.Path(d) / "leader.txt").read_text(), "SpscQueue\n")
            self.assertTrue((pathlib.Path(d) / "placement-0.dat").read_text().startswith(
                '"SpscRing"\n"yield/bare/8-byte" 1.7321 '))


class FewSittingsTest(unittest.TestCase):
    """A case of fewer sittings than its placement has takes its pairs as the
    unit, and says so where it is shown, not only where the placement does."""

    def test_a_case_of_one_sitting_in_a_placement_of_three_is_marked(self):
        recorded = [run(t, [(r, 1.0, 50, 50) for r in (2.0, 2.1, 1.9)]) for t in ("t1", "t2", "t3")]
        lone = copy.deepcopy(recorded[0]["rows"][0])
        lone.update(name="throughput/spin/bare/8-byte/moody", what="moody")
        recorded[0]["rows"].append(lone)
        summary = runs.Summary(recorded)
        table = render.throughput_table(summary, summary.peers)
        self.assertRegex(table, r"\| faster 2\.00 \[[^]]*\] \| faster 2\.00 \[[^]]*\] \(pairs\) \|")
        self.assertIn("(a cache line 50–50 ns there and back; 3 runs, 3 sittings, 3–9 pairs a "
                      "case; 1 case, from fewer than 3 sittings, takes the pairs as its unit)",
                      words.render_verdict(summary))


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
        self.assertEqual(words.build_phrase(recorded),
                         "built by Clang 19.1.7 with libc++ 19.1.7, the peers from "
                         "libboost-dev 1.74")
        self.assertIsNone(words.build_phrase(recorded[1:]))
        table = render.render_runs(runs.Summary(recorded))
        self.assertRegex(table, r"\| t1 \|[^\n]*\| 1 \|\n\| t2 \|[^\n]*\| not recorded \|")
        self.assertIn("Built with 1: Clang 19.1.7, libc++ 19.1.7, `-O3`, kernel 6.1, commit "
                      "abc1234; boost: libboost-dev 1.74; boost, other: libboost-dev 1.74; "
                      "SpscRing: not a package.", table)


if __name__ == "__main__":
    unittest.main()
