"""The verdict of runs the benchmark has just written: the quick run, which
measures every section, queue and variant on small counts, and a run that
--filter narrows to one throughput cell and two round trips. ctest names the
files (verdict_of_quick_runs).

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

    def test_one_runs_verdict_with_its_figures_and_chart(self):
        with tempfile.TemporaryDirectory() as chart:
            out = run_verdict("--chart-data", chart, self.file)
            self.assertTrue(any(pathlib.Path(chart).glob("placement-*.dat")))
        machine = self.run["machine"].split(",")[0]
        self.assertTrue(out.startswith(f"Verdict of this run: 1 run, 1 sitting, on {machine}"),
                        out[:200])
        self.assertIn(f"producer on CPU {self.run['cpus']['producer']}", out)
        self.assertIn("describes this sitting only", out)
        for peer in runs.BENCHMARK_PEERS:
            self.assertIn(f"Against {peer} ", out)
            self.assertRegex(out, rf"\n\| {re.escape(peer)} \| \d+ \| \d+ \| \d+ \|")  # round trip, ns
        self.assertIn("| ring / SpscRing, other first |", out)
        self.assertIn("M elements/s, the queue's and the ring's beside it", out)
        # The queue leads its own pairs: beside boost's range calls, in batches
        # of 16 and 64, and beside its variant.
        self.assertIn("- **In batches**, each call of either side moving up to 16 or 64 "
                      "elements at once, both sides bare: against boost spsc_queue SpscQueue is ",
                      out)
        self.assertIn("| placement | waiting | regime | element | SpscQueue / boost spsc_queue |",
                      out)
        for cell in ("spin | bulk16 | 8-byte", "spin | bulk64 | InputEvent",
                     "yield | bulk16 | InputEvent", "yield | bulk64 | 8-byte"):
            self.assertRegex(out, rf"\) \| {re.escape(cell)} \| [^|]*\(\d pairs?\) \| \d \| 1 \|")
        self.assertIn("SpscQueue over its variants:\n| placement | waiting | regime | element | "
                      "SpscQueue / SpscQueue, 128 apart |", out)
        self.assertIn("The pipeline, per figure:", out)
        self.assertNotIn("not in these runs yet", out)


class FilteredRunTest(unittest.TestCase):
    def test_what_the_filter_left_out_or_left_too_few_of_says_so(self):
        out = run_verdict(results("NORVANE_BENCH_FILTERED"))
        self.assertIn("- **Spinning**", out)
        self.assertNotIn("**Yielding**", out)  # no yielding cell ran
        self.assertIn("Against atomic_queue ", out)
        # Two pairs of each round trip the filter kept, none of the others.
        self.assertIn("**A round trip**", out)
        self.assertIn("boost spsc_queue not measured (2 pairs)", out)
        for queue in runs.BENCHMARK_PEERS:
            self.assertIn(f"{queue} not measured", out)
        self.assertNotIn("The logger", out)


if __name__ == "__main__":
    unittest.main()
