"""What the verdict package's tests share: the package on the path, the tree's
root, and small recorded runs."""

import copy
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
PUBLISHED = ROOT / "docs" / "bench" / "runs"

sys.dont_write_bytecode = True
sys.path.insert(0, str(ROOT / "scripts"))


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


def round_trip_of(row, ring_ns, queue_ns):
    """A copy of a throughput row as its queue's round trip: no way of waiting,
    regime or element, each repetition's medians the ring's and the queue's ns."""
    trip = copy.deepcopy(row)
    trip.update(name=f"round trip/{row['what']}", section="round trip")
    for key in ("waiting", "regime", "element"):
        del trip[key]
    for rep in trip["repetitions"]:
        rep["ring"]["value"], rep["queue"]["value"] = ring_ns, queue_ns
    return trip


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


# Two repetitions of cell_run. Floors are whole nanoseconds and may be equal by
# chance. In CHANCE the first floor equals the second pair's floor after, which
# the chain of the pairs still places; in RING_OF_PAIRS it equals the last
# pair's floor after, and the chain closes into a ring.
CHANCE = (470, [460, 470, 480], [0, 1, 2])
RING_OF_PAIRS = (455, [470, 465, 455], [2, 0, 1])
