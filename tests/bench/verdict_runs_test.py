"""The verdict of runs the benchmark has just written: the quick run, which
measures every section, queue and variant on small counts, and a run that
--filter narrows to one throughput cell and boost's two round trips, beside the
ring and beside the queue. ctest names the files (verdict_of_quick_runs).

  NORVANE_BENCH_RESULTS=FILE NORVANE_BENCH_FILTERED=FILE \
    python3 -m unittest discover -s tests/bench -p verdict_runs_test.py
"""

import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
VERDICT = ROOT / "scripts" / "verdict"

sys.dont_write_bytecode = True
sys.path.insert(0, str(ROOT / "scripts"))
from verdict_lib import runs  # noqa: E402


def results(variable):
    file = os.environ.get(variable)
    if not file:
        raise AssertionError(f"{variable} names no file: run by ctest, which sets it")
    return pathlib.Path(file)


def run_verdict(*args):
    result = subprocess.run([sys.executable, str(VERDICT), *map(str, args)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return result.stdout


class QuickRunTest(unittest.TestCase):
    def setUp(self):
        self.file = results("NORVANE_BENCH_RESULTS")
        self.run = json.loads(self.file.read_text(encoding="utf-8"))

    def test_the_peers_named_are_those_the_benchmark_measures(self):
        peers = []
        for row in self.run["rows"]:
            if (row.get("paired") and not row["variant"] and row["leader"] == runs.RING
                    and row["what"] not in peers):
                peers.append(row["what"])
        self.assertEqual(tuple(peers), runs.BENCHMARK_PEERS)

    def test_the_queue_leads_a_pair_with_each_peer_in_every_cell(self):
        cells, led = set(), {}
        for row in self.run["rows"]:
            if not row.get("paired") or row.get("batch") or row["variant"]:
                continue
            if row["leader"] == runs.RING:
                cells.add(runs.cell_of(row))
            elif row["leader"] == "SpscQueue":
                led.setdefault(runs.cell_of(row), []).append(row["what"])
        self.assertEqual(len(cells), 13)  # twelve of throughput and the round trip
        self.assertEqual(set(led), cells)
        for cell, queues in led.items():
            self.assertEqual(tuple(queues), runs.BENCHMARK_PEERS[1:], cell)

    def test_one_runs_verdict_with_its_figures_and_chart(self):
        with tempfile.TemporaryDirectory() as chart:
            out = run_verdict("--chart-data", chart, self.file)
            self.assertTrue(any(pathlib.Path(chart).glob("placement-*.dat")))
        machine = self.run["machine"].split(",")[0]
        self.assertTrue(out.startswith(f"Verdict of this run: 1 run, 1 sitting, on {machine}"),
                        out[:200])
        self.assertIn(f"producer on CPU {self.run['cpus']['producer']}", out)
        self.assertIn("describes these runs only", out)
        # The verdict speaks for the queue: a table per way of waiting, its own
        # row first, then the ring's and each peer's beside it, each with a
        # figure and, where its pairs allow, a word; the round trip spinning.
        # A quick run may see any number of placements: each has its tables.
        self.assertIn("\n| yielding | 8-byte, M/s | InputEvent, M/s |\n|---|---|---|\n"
                      "| SpscQueue | ", out)
        self.assertIn("\n| spinning | 8-byte, M/s | InputEvent, M/s | round trip, ns | "
                      "its p99, ns |\n|---|---|---|---|---|\n| SpscQueue | ", out)
        for peer in (runs.RING,) + runs.BENCHMARK_PEERS[1:]:
            self.assertRegex(out, rf"\n\| {re.escape(peer)} \| [\d.]+ \([\d.]+\)")
            self.assertIn(f" | SpscQueue / {peer} |" if peer != runs.RING else
                          " | ring / SpscQueue |", out)
        self.assertIn("| queue | the queue | SpscQueue, beside it | the floor, beside it |", out)
        self.assertIn("M elements/s, the queue's and the ring's beside it", out)
        # The queue leads its own pairs: beside boost's range calls, in batches
        # of 16 and 64, and beside its variant.
        self.assertIn("In batches: SpscQueue's throughput over each queue's through their range "
                      "calls", out)
        self.assertIn("| placement | waiting | regime | element | SpscQueue / boost spsc_queue |",
                      out)
        for cell in ("spin | bulk16 | 8-byte", "spin | bulk64 | InputEvent",
                     "yield | bulk16 | InputEvent", "yield | bulk64 | 8-byte"):
            self.assertRegex(out, rf"\) \| {re.escape(cell)} \| [^|]*\(\d pairs?\) \| \d \| 1 \|")
        self.assertIn("SpscQueue over its variants:\n| placement | waiting | regime | element | "
                      "SpscQueue / SpscQueue, 128 apart |", out)
        self.assertIn("The pipeline, per figure:", out)
        self.assertNotIn("not in these runs yet", out)
        # The queues that wait: the blocking queue leads its pairs in every
        # regime and element, beside each other queue; each queue's idle shares.
        self.assertIn("| waiting | regime | element | SpscQueue, yielding | "
                      "BlockingReaderWriterQueue | BlockingReaderWriterCircularBuffer |", out)
        for regime in ("bare", "consumer slower", "producer slower"):
            for element in ("8-byte", "InputEvent"):
                self.assertRegex(out, rf"\n\| block \| {regime} \| {element} \|( [^|–]+ \|){{3}}")
        for queue in ("BlockingSpscQueue", "SpscQueue, yielding", "BlockingReaderWriterQueue",
                      "BlockingReaderWriterCircularBuffer"):
            self.assertRegex(out, rf"\n\| {re.escape(queue)} \|[^\n]* \| [\d.]+ / [\d.]+ \|\n")


class FilteredRunTest(unittest.TestCase):
    def test_what_the_filter_left_out_or_left_too_few_of_says_so(self):
        file = results("NORVANE_BENCH_FILTERED")
        out = run_verdict(file)
        self.assertIn("\n| spinning | ", out)
        self.assertNotIn("| yielding |", out)  # no yielding cell ran
        self.assertRegex(out, r"\n\| atomic_queue \| [\d.]+ \([\d.]+\)")
        # Two pairs of boost's round trip beside the ring and two beside the queue,
        # none of the others: never enough for an interval in any placement.
        trips = {row["leader"]: len(row["repetitions"])
                 for row in json.loads(file.read_text(encoding="utf-8"))["rows"]
                 if row["name"] == "round trip/boost spsc_queue"}
        self.assertEqual(trips, {runs.RING: 2, "SpscQueue": 2})
        # Each leader's two may fall in one placement or in two, or in one too
        # few to judge, which says so instead of a table.
        spinning = lambda queue: [row for row in re.findall(rf"\n\| {re.escape(queue)} \|[^\n]*",
                                                            out) if row.count("|") == 6]
        for row in spinning("boost spsc_queue"):
            self.assertRegex(row, r"^\n\| boost spsc_queue \| [^|]+ \| – \| "
                                  r"(\d+ \(\d+\), [12] pairs?|–) \| (\d+ \(\d+\)|–) \|$")
        for peer in ("ReaderWriterQueue", "atomic_queue", "mutex + deque"):
            for row in spinning(peer):
                self.assertTrue(row.endswith(" | – | – | – |"), row)
        if "| boost spsc_queue |" not in out:
            self.assertIn("were too few to judge", out)
        self.assertNotIn("The logger", out)


if __name__ == "__main__":
    unittest.main()
