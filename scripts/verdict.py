"""The benchmark's verdict, computed from its recorded runs: one code path for a
single run, for a user's own runs and for the published ones.

Every run of the benchmark is kept whole as JSON (`norvane_bench` writes one under
build/bench/runs/ each time); the published ones are in docs/bench/runs/. This
module reads them, groups the runs into sittings, sorts each measured pair by
where the two vCPUs sat, computes per cell a geometric mean of the paired ratios
with a 95 % interval and a verdict word, and renders the verdict, the tables and
the chart's data. Three commands use it:

  scripts/verdict [PATH...]   the verdict of the runs in PATH (folders of run files,
                              or run files), on standard output; writes nothing
  make bench                  this run's verdict with its absolute figures and chart
  scripts/publish             the documents' generated blocks from docs/bench/runs/

Only the standard library is used, and nothing random: the same runs give the same
figures digit for digit on any machine.
"""

import argparse
import datetime
import json
import math
import pathlib
import re
import statistics
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

DOCUMENTS = ("README.md", "docs/PERFORMANCE.md")

# The folders `make bench` and `make bench-variants` keep their runs in.
RUN_FOLDERS = ("build/bench/runs", "build/bench-variants/runs")

# The queues the benchmark pairs with the ring, in its order, the ring's own
# variants apart; a test holds this list to what the quick run measures. A peer
# that no run given measured is named as missing rather than left out.
BENCHMARK_PEERS = ("SpscQueue", "boost spsc_queue", "ReaderWriterQueue", "atomic_queue",
                   "mutex + deque")

# Who leads a pair, its figures given as the pair's "ring": the ring, but where a
# row names another (files of format 4 and later): the queue, beside boost's
# range calls and beside its own variant.
RING = "SpscRing"

# A run that records no sitting (a file of format 1) is of the sitting of the
# default run it follows when it is not a default run itself and began no more
# than this long after that run ended, on the same machine and CPUs: the rule
# the benchmark applies when `make bench-variants` follows `make bench`. A run
# of that format records no end either, so its start stands for it there: a
# stricter rule, never a looser one.
SITTING_GAP = datetime.timedelta(minutes=5)

# With fewer sittings than this behind a cell, its interval takes the pairs as
# the unit, and describes those sittings only.
MIN_SITTINGS = 3

# Two floors belong to different placements when the larger is at least this many
# times the smaller and no recorded floor lies between them. The floors the
# machine shows fall in clusters several times apart (the two vCPUs on one core,
# close, far apart); within a cluster they move by a few tens of per cent.
GROUP_GAP = 1.5

# A cluster with fewer floors than this is a stray, not a placement: the floor
# of a pair that a preemption or a migration caught. A pair with a stray floor
# beside it counts as unsettled.
MIN_GROUP_FLOORS = 5

# Fewer settled pairs than this in a cell and it gets no interval and no verdict.
MIN_PAIRS = 3

# Two-sided 95 % quantiles of Student's t, degrees of freedom 1 to 30 (the
# standard table, three decimals); above 30 the Cornish-Fisher expansion around
# the normal quantile, which meets the table at 30 to the third decimal.
T_TABLE = (12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
           2.201, 2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
           2.080, 2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042)
Z_975 = 1.959963984540054


def t_975(df):
    if df < 1:
        raise ValueError("an interval needs at least two pairs")
    if df <= len(T_TABLE):
        return T_TABLE[df - 1]
    z = Z_975
    return (z + (z**3 + z) / (4 * df) + (5 * z**5 + 16 * z**3 + 3 * z) / (96 * df**2)
            + (3 * z**7 + 19 * z**5 + 17 * z**3 - 15 * z) / (384 * df**3)
            + (79 * z**9 + 776 * z**7 + 1482 * z**5 - 1920 * z**3 - 945 * z)
            / (92160 * df**4))


class Interval:
    """The geometric mean of ratios and its 95 % interval: a t interval on the
    logarithms, turned back. Ratios of rates are skewed (2 and 0.5 are the same
    distance from 1), their logarithms are not.

    Given each ratio's sitting, the unit is the sitting once there are
    MIN_SITTINGS of them: each contributes the mean logarithm of its own ratios,
    and the t interval is over those. Pairs of one run, and runs of one sitting,
    share that sitting's state of the machine, so they vary less among themselves
    than sittings do, and an interval over them would be too narrow for any other
    sitting. With fewer sittings the pairs are the unit (`unit` says which)."""

    def __init__(self, ratios, sittings=None):
        self.n = len(ratios)
        logs = [math.log(r) for r in ratios]
        by_sitting = {}
        for s, v in zip(sittings if sittings is not None else range(self.n), logs):
            by_sitting.setdefault(s, []).append(v)
        self.sittings = len(by_sitting) if sittings is not None else 0
        if self.sittings >= MIN_SITTINGS:
            self.unit = "sittings"
            units = [statistics.fmean(v) for v in by_sitting.values()]
        else:
            self.unit = "pairs"
            units = logs
        mean = statistics.fmean(units) if units else 0.0
        self.mean = math.exp(mean)
        if len(units) >= MIN_PAIRS:
            half = t_975(len(units) - 1) * statistics.stdev(units) / math.sqrt(len(units))
            self.low, self.high = math.exp(mean - half), math.exp(mean + half)
        else:
            self.low = self.high = None

    @property
    def verdict(self):
        if self.low is None:
            return "not measured"
        if self.low > 1:
            return "faster"
        if self.high < 1:
            return "slower"
        return "level"

    def text(self):
        if self.low is None:
            return f"{self.mean:.2f} ({self.n} pair{'s' if self.n != 1 else ''})"
        return f"{self.mean:.2f} [{bound(self.low)}, {bound(self.high)}]"


def bound(value):
    """An interval's end to two decimals, or as many more as it takes not to
    show 1.00 for an end that lies on one side of 1: the verdict word and the
    printed interval must agree."""
    for digits in (2, 3, 4):
        text = f"{value:.{digits}f}"
        if float(text) != 1.0:
            return text
    return f"{value:.2f}" if value == 1.0 else text


def groups_of(floors):
    """Clusters of the recorded floors, split wherever one floor is GROUP_GAP times
    the next smaller one; each group is (lowest, highest) floor in it."""
    clusters = []
    for v in sorted(floors):
        if clusters and v < clusters[-1][-1] * GROUP_GAP:
            clusters[-1].append(v)
        else:
            clusters.append([v])
    return [(c[0], c[-1]) for c in clusters if len(c) >= MIN_GROUP_FLOORS]


def placement_words(count):
    """Names by rank of floor: the nearer the two vCPUs, the shorter the floor."""
    if count == 1:
        return ["one placement"]
    middle = ["middle"] if count == 3 else [f"middle {i}" for i in range(1, count - 1)]
    return ["near"] + middle + ["far"]


def group_index(groups, floor):
    """The group a floor lies in, or None for a stray."""
    for i, (low, high) in enumerate(groups):
        if low <= floor <= high:
            return i
    return None


def cell_of(row):
    """The cell a paired row belongs to: its name without the queue."""
    return row["name"].rsplit("/", 1)[0]


def repetitions_of_cells(run):
    """A run's pairs by cell and repetition: one list per repetition of each cell,
    its pairs in the rows' order. Each row of a cell holds one pair per
    repetition, in the order of the repetitions."""
    cells = {}
    for row in run["rows"]:
        if row.get("paired"):
            cells.setdefault(cell_of(row), []).append(row["repetitions"])
    out = []
    for rows in cells.values():
        for r in range(max(len(reps) for reps in rows)):
            out.append([reps[r] for reps in rows if r < len(reps)])
    return out


def first_of_chain(pairs):
    """Which of one repetition's pairs ran first, in a run file that does not
    mark it: the pairs ran one after another, each one's floor before being the
    floor after the one before it, so they form a chain from the first pair's own
    floor before to the last pair's floor after. Floors are whole nanoseconds, and
    two of them may be equal by chance; the chain settles which floor before is
    the first pair's, except where the first floor equals the last and the chain
    closes into a ring: then any pair could have been first, the count is right
    whichever is taken, and one floor's value is uncertain among the ring's. None
    when the pairs form no chain."""
    def extend(path):
        if len(path) == len(pairs):
            return path
        last = pairs[path[-1]]["floor_after_ns"]
        for j, pair in enumerate(pairs):
            if j not in path and pair["floor_before_ns"] == last:
                found = extend(path + [j])
                if found:
                    return found
        return None

    return next((i for i in range(len(pairs)) if extend([i])), None)


def floors_of(run):
    """Every floor a run measured, each once. The floor timed after a pair is the
    floor before the next pair of the same repetition, one measurement that the
    run file gives twice: as one pair's floor_after_ns and as the next one's
    floor_before_ns, which then has floor_before_shared set (files of format 3 and
    later; in older ones, the chain of the pairs tells). Only the first pair's
    floor before is a measurement of its own."""
    floors = []
    for pairs in repetitions_of_cells(run):
        floors += [pair["floor_after_ns"] for pair in pairs]
        if all("floor_before_shared" in pair for pair in pairs):
            floors += [p["floor_before_ns"] for p in pairs if not p["floor_before_shared"]]
            continue
        first = first_of_chain(pairs)
        if first is None:  # no chain: every floor before is taken as measured
            floors += [pair["floor_before_ns"] for pair in pairs]
        else:
            floors.append(pairs[first]["floor_before_ns"])
    return floors


def parse_time(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ")


def cpus_of(run):
    cpus = run.get("cpus") or {}
    return cpus.get("producer"), cpus.get("consumer")


def sittings_of(runs):
    """Each run's sitting, the runs in the order they began: the one it records,
    or for a run that records none, the sitting of the default run it follows by
    SITTING_GAP at most (the run's own otherwise)."""
    out = []
    for i, run in enumerate(runs):
        sitting = run.get("sitting", run["time"])
        if "sitting" not in run and run["mode"] != "default":
            began = parse_time(run["time"])
            for j in range(i - 1, -1, -1):
                before = runs[j]
                if before["mode"] != "default":
                    continue
                ended = parse_time(before.get("ended", before["time"]))
                if (before["machine"] == run["machine"] and cpus_of(before) == cpus_of(run)
                        and datetime.timedelta(0) <= began - ended <= SITTING_GAP):
                    sitting = out[j]
                break
        out.append(sitting)
    return out


def is_variant(row):
    """One of its leader's variants rather than a peer: as the row says (format 3
    and later), else by its name, which is the ring's with what it changes."""
    return row.get("variant", row["what"].startswith("SpscRing"))


def leader_of(row):
    return row.get("leader", RING)


class Summary:
    """Runs, their sittings, and their pairs sorted by placement."""

    def __init__(self, runs, described="these runs"):
        self.described = described  # how the runs are named in the text
        if not runs:
            raise SystemExit("verdict: no recorded runs to summarise")
        self.runs = runs
        self.sitting = sittings_of(runs)
        floors = [f for run in runs for f in floors_of(run)]
        self.groups = groups_of(floors)
        self.floors = floors
        words = placement_words(len(self.groups))
        self.names = [f"{w} (floor {g[0]:.0f}–{g[1]:.0f} ns)" for w, g in zip(words, self.groups)]
        # (measurement name, placement) -> the settled pairs, each (run index, repetition)
        self.pairs = {}
        self.unsettled = []
        self.peers = []     # the queues a user would pick instead, in the runs' order
        self.variants = []  # the ring's variants
        # Pairs another contender leads, by leader: its peers and its variants.
        self.led_peers, self.led_variants = {}, {}
        self.leaders = {}  # a paired row's name -> its leader
        for i, run in enumerate(runs):
            for row in run["rows"]:
                if not row.get("paired"):
                    continue
                queue = row["what"]
                leader = self.leaders[row["name"]] = leader_of(row)
                if leader == RING:
                    kind = self.variants if is_variant(row) else self.peers
                else:
                    led = self.led_variants if is_variant(row) else self.led_peers
                    kind = led.setdefault(leader, [])
                if queue not in kind:
                    kind.append(queue)
                for rep in row["repetitions"]:
                    before = group_index(self.groups, rep["floor_before_ns"])
                    after = group_index(self.groups, rep["floor_after_ns"])
                    if before is None or before != after:
                        self.unsettled.append((run["time"], row["name"], rep))
                        continue
                    self.pairs.setdefault((row["name"], before), []).append((i, rep))
        # In the benchmark's order, whichever run measured a peer first: runs
        # older than a peer would put it last. A peer the benchmark no longer
        # names keeps its place after them.
        self.peers.sort(key=lambda q: BENCHMARK_PEERS.index(q) if q in BENCHMARK_PEERS
                        else len(BENCHMARK_PEERS))
        # The benchmark's peers that none of these runs measured.
        self.missing = [q for q in BENCHMARK_PEERS if q not in self.peers]

    def cell(self, name, group, ratio):
        """A cell's interval in one placement, and the sittings its pairs come from."""
        pairs = self.pairs.get((name, group), [])
        interval = Interval([ratio(rep) for _, rep in pairs], [self.sitting[i] for i, _ in pairs])
        return interval, interval.sittings

    def settled_in(self, group):
        return sum(len(p) for (name, g), p in self.pairs.items() if g == group)

    def measured_groups(self):
        """The placements in which at least one cell has an interval."""
        return [g for g in range(len(self.groups))
                if any(len(p) >= MIN_PAIRS for (n, gg), p in self.pairs.items() if gg == g)]

    def runs_in(self, group):
        return sorted({i for (n, g), p in self.pairs.items() if g == group for i, _ in p})

    def sittings_in(self, group):
        return len({self.sitting[i] for i in self.runs_in(group)})

    def led_by_ring(self, name):
        return self.leaders.get(name, RING) == RING

    def led_cells(self, leader, queues):
        """The throughput cells in which `leader` led pairs with one of `queues`."""
        return [c for c in self.cells(leader)
                if any(self.leaders.get(name_of(c, q)) == leader for q in queues)]

    def led(self):
        """Each leader but the ring, with the queues it led pairs with."""
        out = {}
        for kind in (self.led_peers, self.led_variants):
            for leader, queues in kind.items():
                out.setdefault(leader, []).extend(queues)
        return out

    def cells(self, leader=RING):
        """The throughput cells of the pairs `leader` leads, (waiting, regime or
        batch, element), in the runs' order."""
        seen = []
        for run in self.runs:
            for row in run["rows"]:
                if row["section"] == "throughput" and leader_of(row) == leader:
                    key = (row["waiting"], row.get("batch") or row["regime"], row["element"])
                    if key not in seen:
                        seen.append(key)
        return seen

    def unpaired(self, section):
        """Per figure of an unpaired section, each run's values, in order."""
        figures = {}
        for run in self.runs:
            for row in run["rows"]:
                if row["section"] == section:
                    figures.setdefault(row["what"], []).append(row)
        return figures


def throughput_ratio(rep):
    return rep["ring"]["value"] / rep["queue"]["value"]


def trip_ratio(rep):  # the queue's median over the ring's: above 1 the ring was quicker
    return rep["queue"]["value"] / rep["ring"]["value"]


def floor_of(rep):
    return (rep["floor_before_ns"] + rep["floor_after_ns"]) / 2


# Each way of waiting and the round trip by name, and what they are, said the
# first time the verdict names them only.
WAITING = {"yield": ("**Yielding**", ", giving up the CPU whenever the queue is full or empty, "
                     "as the program's stages do"),
           "spin": ("**Spinning**", ", trying again at once without giving up the CPU")}
ROUND_TRIP = ("**A round trip**", ", one value out through a queue and back through another")

# The verdict's words in plain English, and where the two vCPUs sat, by the
# placement's name.
PLAIN = {"faster": "faster", "level": "as fast", "slower": "slower",
         "not measured": "not measured"}
WHERE = {"near": "close together", "far": "far apart", "middle": "at a middle distance",
         "one placement": "in one place throughout"}


def name_of(cell, queue):
    return "throughput/" + "/".join(cell) + "/" + queue


def figure(value):
    """A median in its unit, to three significant digits or whole units."""
    if value >= 100:
        return f"{value:.0f}"
    return f"{value:.1f}" if value >= 10 else f"{value:.2f}"


def machine_phrase(runs):
    """The processors the runs were taken on, from what each run recorded: the
    model as the kernel names it and the CPUs the run could use (vCPUs, on the
    virtual machines the published runs come from), and how the two queue
    threads were pinned. Machines of one model pinned alike are named once,
    with each count of vCPUs, in the order the runs first show them."""
    machines = {}  # (model, pinning) -> its counts of vCPUs; none for a name of another form
    for run in runs:
        match = re.fullmatch(r"(.*), (\d+) CPUs", run["machine"])
        model, count = (match[1], f"{match[2]} vCPUs") if match else (run["machine"], None)
        cpus = run.get("cpus")
        pinning = ""
        if cpus:
            pinning = (", both queue threads pinned to one" if cpus["shared"]
                       else ", one queue thread pinned to each")
        counts = machines.setdefault((model, pinning), [])
        if count and count not in counts:
            counts.append(count)
    return "; ".join(model + (" with " + " and with ".join(counts) if counts else "") + pinning
                     for (model, pinning), counts in machines.items())


def counted_phrase(intervals):
    """Cells' verdicts counted in words ("faster in 3 of the 6 cases and slower in
    3"), and the span of the ratios of those with an interval ("0.91 to 1.21"),
    None when none has one."""
    counts = {}
    for interval in intervals:
        counts[interval.verdict] = counts.get(interval.verdict, 0) + 1
    figures = [i for i in intervals if i.low is not None]
    total = sum(counts.values())
    parts = [(PLAIN[w], counts[w]) for w in ("faster", "level", "slower", "not measured")
             if w in counts]
    if len(parts) == 1:
        counted = f"{parts[0][0]} in " + ("the one case" if total == 1 else f"all {total} cases")
    else:
        words = [f"{word} in {n}" for word, n in parts]
        words[0] += f" of the {total} cases"
        counted = ", ".join(words[:-1]) + " and " + words[-1]
    if not figures:
        return counted, None
    low = min(f.mean for f in figures)
    high = max(f.mean for f in figures)
    return counted, f"{low:.2f}" if f"{low:.2f}" == f"{high:.2f}" else f"{low:.2f} to {high:.2f}"


def verdict_phrase(summary, waiting, group, queue, first):
    """How the ring did against one queue over one way of waiting's cells, in one
    sentence: the verdict words counted, and the lowest and highest ratio."""
    counted, span = counted_phrase([summary.cell(name_of(cell, queue), group, throughput_ratio)[0]
                                    for cell in summary.cells() if cell[0] == waiting])
    subject = "the ring is" if first else "it is"
    phrase = f"Against {queue} {subject} {counted}"
    if span:
        phrase += f", at {span} times its throughput" if first else f", at {span} times"
    return phrase + "."


def batch_phrase(summary, group, leader, queue, named):
    """How `leader` did against `queue` through their range calls, over every
    cell of batches in one placement, in one sentence as the ring's are said;
    None where it measured none there."""
    cells = summary.led_cells(leader, [queue])
    intervals = [summary.cell(name_of(cell, queue), group, throughput_ratio)[0] for cell in cells]
    if not any(interval.n for interval in intervals):
        return None
    sizes = []
    for cell in cells:
        size = cell[1].removeprefix("bulk")
        if size not in sizes:
            sizes.append(size)
    counted, span = counted_phrase(intervals)
    term = ("**In batches**", f", each call of either side moving up to {' or '.join(sizes)} "
            "elements at once, both sides bare")
    return (f"- {named(term)}: against {queue} {leader} is {counted}"
            + (f", at {span} times its throughput." if span else "."))


def trip_phrase(queue, interval, first):
    """The round trip through one queue against the ring's, the way round the
    reader asks: how many times as long the other queue takes."""
    if interval.low is None:
        return f"{queue} not measured" + (f" ({plural(interval.n, 'pair')})" if interval.n else "")
    word = {"faster": "the ring faster", "slower": "the ring slower", "level": "as fast"}
    times = f"{interval.mean:.2f} times"
    return f"{queue} {'takes ' + times + ' as long as the ring' if first else times} " \
        f"({word[interval.verdict]})"


def plural(n, word):
    return f"{n} {word}{'s' if n != 1 else ''}"


def missing_note(summary):
    """The benchmark's peers that no run given measured, said plainly, for every
    rendering that lists the peers; nothing when there are none."""
    if not summary.missing:
        return ""
    names = " and ".join(filter(None, [", ".join(summary.missing[:-1]), summary.missing[-1]]))
    one = len(summary.missing) == 1
    return (f"{names} {'is' if one else 'are'} not in {summary.described} yet: the benchmark "
            f"measures {'it' if one else 'them'} beside the other peers, but none of "
            f"{summary.described} did.")


def with_note(text, summary):
    note = missing_note(summary)
    return text + ("\n\n" + note if note else "")


def render_verdict(summary):
    out = []
    told = set()
    previous = None  # the machine the placement above was measured on

    def named(term):
        """A term's name, with what it is the first time it is named."""
        name, what = term
        first = name not in told
        told.add(name)
        return name + (what if first else "")

    where = [WHERE.get(w, w) for w in placement_words(len(summary.groups))]
    for g in summary.measured_groups():
        in_group = {name: len(p) for (name, gg), p in summary.pairs.items() if gg == g}
        counts = [n for name, n in in_group.items() if name.startswith("throughput/")
                  and summary.led_by_ring(name) and name.rsplit("/", 1)[1] in summary.peers
                  ] or list(in_group.values())
        low, high = summary.groups[g]
        runs = summary.runs_in(g)
        sittings = summary.sittings_in(g)
        times = f"{min(counts)}" + (f" to {max(counts)}" if min(counts) != max(counts) else "")
        unit = "" if sittings >= MIN_SITTINGS else (
            f"; with fewer than {MIN_SITTINGS} sittings each interval takes the pairs as its "
            f"unit and describes {'this sitting' if sittings == 1 else 'these sittings'} only")
        machine = machine_phrase([summary.runs[i] for i in runs])
        if machine != previous:
            out.append(f"On {machine}, in {plural(len(runs), 'run')} "
                       f"({plural(sittings, 'sitting')}) in which the hypervisor had placed the "
                       f"two vCPUs {where[g]} (a cache line {low:.0f}–{high:.0f} ns there "
                       f"and back), each case measured {times} times{unit}:")
        else:  # the placement above named the machine and said what the vCPUs' distance is
            out.append(f"On the same machine, in {plural(len(runs), 'run')} "
                       f"({plural(sittings, 'sitting')}) with the two vCPUs {where[g]} (a cache "
                       f"line {low:.0f}–{high:.0f} ns there and back), each case measured "
                       f"{times} times{unit}:")
        previous = machine
        for waiting in [w for w in ("yield", "spin") if any(c[0] == w for c in summary.cells())]:
            out.append(f"- {named(WAITING[waiting])}. "
                       + " ".join(verdict_phrase(summary, waiting, g, q, i == 0)
                                  for i, q in enumerate(summary.peers)))
        trips = [(q, summary.cell(f"round trip/{q}", g, trip_ratio)[0]) for q in summary.peers]
        if any(t.n for _, t in trips):
            out.append(f"- {named(ROUND_TRIP)}: " + ", ".join(trip_phrase(q, t, i == 0)
                                                       for i, (q, t) in enumerate(trips)) + ".")
        for leader, queues in summary.led_peers.items():
            out += filter(None, (batch_phrase(summary, g, leader, q, named) for q in queues))
        out.append("")
    # What was not judged closes the verdict as one paragraph.
    notes = []
    for g in range(len(summary.groups)):
        if g not in summary.measured_groups():
            low, high = summary.groups[g]
            notes.append(f"Runs with the two vCPUs {where[g]} (a cache line "
                         f"{low:.0f}–{high:.0f} ns there and back) were too few to judge: "
                         f"{summary.settled_in(g)} measurements, "
                         f"fewer than {MIN_PAIRS} of any case.")
    if not summary.groups:
        notes.append(f"No placement: fewer than {MIN_GROUP_FLOORS} floors of any one, "
                     f"{len(summary.floors)} floors measured in all, so no pair is settled.")
    note = missing_note(summary)
    if note and summary.peers:
        notes.append(note)
    out.append(" ".join(notes))
    return "\n".join(out).rstrip("\n")


def span_of(values):
    return f"{min(values)}" if min(values) == max(values) else f"{min(values)}–{max(values)}"


def entry(interval):
    return f"{interval.verdict} {interval.text()}" if interval.low else interval.text()


def throughput_table(summary, queues, leader=RING):
    """Per placement and cell, the leader's throughput over each queue's: the
    ring's over its peers' or its variants', or another leader's over the
    queues it led pairs with, in the cells it led them in."""
    who = "ring" if leader == RING else leader
    cells = summary.cells() if leader == RING else summary.led_cells(leader, queues)
    out = ["| placement | waiting | regime | element | "
           + " | ".join(f"{who} / {q}" for q in queues) + " | pairs | sittings |",
           "|" + "---|" * (6 + len(queues))]
    for g in summary.measured_groups():
        for cell in cells:
            entries, pairs, sittings = [], [], []
            for q in queues:
                interval, count = summary.cell(name_of(cell, q), g, throughput_ratio)
                entries.append(entry(interval))
                pairs.append(interval.n)
                sittings.append(count)
            if max(pairs, default=0) == 0:
                continue
            out.append(f"| {summary.names[g]} | {cell[0]} | {cell[1]} | {cell[2]} | "
                       + " | ".join(entries) + f" | {span_of(pairs)} | {span_of(sittings)} |")
    return "\n".join(out)


def render_results(summary):
    return with_note(throughput_table(summary, summary.peers), summary)


def render_variants(summary):
    if not summary.variants:
        return "No run here measured the variants."
    return throughput_table(summary, summary.variants)


def render_round_trip(summary):
    out = ["| placement | queue | the queue's median over the ring's | its median over the floor "
           "| pairs | sittings |", "|---|---|---|---|---|---|"]
    for g in summary.measured_groups():
        for q in summary.peers + summary.variants:
            name = f"round trip/{q}"
            ratio, sittings = summary.cell(name, g, trip_ratio)
            over, _ = summary.cell(name, g, lambda rep: rep["queue"]["value"] / floor_of(rep))
            if ratio.n == 0:
                continue
            out.append(f"| {summary.names[g]} | {q} | {entry(ratio)} | {over.text()} "
                       f"| {ratio.n} | {sittings} |")
        ring = [(i, rep) for (name, gg), p in summary.pairs.items()
                if gg == g and name.startswith("round trip/") for i, rep in p]
        if ring:
            over = Interval([rep["ring"]["value"] / floor_of(rep) for _, rep in ring],
                            [summary.sitting[i] for i, _ in ring])
            out.append(f"| {summary.names[g]} | the ring, in every pair above | – "
                       f"| {over.text()} | {over.n} | {over.sittings} |")
    return with_note("\n".join(out), summary)


def render_placements(summary):
    out = ["| placement | floors measured | settled pairs | runs |", "|---|---|---|---|"]
    for g, group in enumerate(summary.groups):
        count = sum(1 for f in summary.floors if group[0] <= f <= group[1])
        out.append(f"| {summary.names[g]} | {count} | {summary.settled_in(g)} "
                   f"| {len(summary.runs_in(g))} |")
    stray = sum(1 for f in summary.floors if group_index(summary.groups, f) is None)
    out.append("")
    out.append(f"Unsettled pairs, left out: {len(summary.unsettled)} of "
               f"{len(summary.unsettled) + sum(len(p) for p in summary.pairs.values())} "
               f"(their floor changed placement between before and after, or lay in no "
               f"placement: {stray} stray floors of {len(summary.floors)}).")
    return "\n".join(out)


def render_runs(summary):
    out = ["| run (UTC) | sitting | commit | mode | repetitions | floors, ns "
           "| pairs settled / measured |", "|---|---|---|---|---|---|---|"]
    for i, run in enumerate(summary.runs):
        floors = floors_of(run)
        measured = sum(len(row["repetitions"]) for row in run["rows"] if row.get("paired"))
        settled = sum(1 for p in summary.pairs.values() for j, _ in p if j == i)
        span = f"{min(floors):.0f}–{max(floors):.0f}" if floors else "–"
        out.append(f"| {run['time']} | {summary.sitting[i]} | {run['commit']} | {run['mode']} "
                   f"| {run['repetitions']} | {span} | {settled} / {measured} |")
    machines = sorted({run["machine"] for run in summary.runs})
    out.append("")
    out.append("Machine: " + "; ".join(machines) + ".")
    return "\n".join(out)


def render_waits(summary):
    """Per way of waiting and queue, the tries per element that found the queue
    full or empty, over every settled pair of every placement."""
    out = ["| waiting | queue | full, median | full, largest | empty, median | empty, largest |",
           "|---|---|---|---|---|---|"]
    for waiting in ("spin", "yield"):
        for q in ["the ring"] + summary.peers:
            full, empty = [], []
            for (name, g), pairs in summary.pairs.items():
                parts = name.split("/")
                if parts[0] != "throughput" or parts[1] != waiting or not summary.led_by_ring(name):
                    continue
                if q != "the ring" and parts[-1] != q:
                    continue
                side = "ring" if q == "the ring" else "queue"
                full += [rep[side]["full"] for _, rep in pairs]
                empty += [rep[side]["empty"] for _, rep in pairs]
            if full:
                out.append(f"| {waiting} | {q} | {statistics.median(full):.3f} | {max(full):.3f} "
                           f"| {statistics.median(empty):.3f} | {max(empty):.3f} |")
    return with_note("\n".join(out), summary)


def render_full_when_consumer_slower(summary):
    """Spinning, 8-byte elements, the consumer slower: how often each side of each
    pair found its queue full, the median over the settled pairs of every placement."""
    out = ["| pair | the ring found it full, per element | the other queue |", "|---|---|---|"]
    for q in summary.peers + summary.variants:
        pairs = [rep for g in range(len(summary.groups)) for _, rep in summary.pairs.get(
            (name_of(("spin", "consumer slower", "8-byte"), q), g), [])]
        if pairs:
            out.append(f"| ring, {q} | {statistics.median(r['ring']['full'] for r in pairs):.2f} "
                       f"| {statistics.median(r['queue']['full'] for r in pairs):.2f} |")
    return with_note("\n".join(out), summary)


def render_spin_yield(summary):
    """For each queue, placement and cell, its median yielding rate over its median
    spinning rate, both over the settled pairs of one run: how often yielding moved
    more."""
    out = ["| placement | queue | yielding moved more, cells × runs | yielding / spinning: "
           "median | smallest | largest |", "|---|---|---|---|---|---|"]
    for g in summary.measured_groups():
        for q in ["the ring"] + summary.peers:
            side = "ring" if q == "the ring" else "queue"
            ratios = []
            for cell in summary.cells():
                if cell[0] != "spin":
                    continue
                for i in range(len(summary.runs)):
                    rates = {}
                    for waiting in ("spin", "yield"):
                        values = [rep[side]["value"] for peer in summary.peers
                                  if q in ("the ring", peer)
                                  for j, rep in summary.pairs.get(
                                      (name_of((waiting,) + cell[1:], peer), g), []) if j == i]
                        if values:
                            rates[waiting] = statistics.median(values)
                    if len(rates) == 2:
                        ratios.append(rates["yield"] / rates["spin"])
            if ratios:
                more = sum(1 for r in ratios if r > 1)
                out.append(f"| {summary.names[g]} | {q} | {more} of {len(ratios)} "
                           f"| {statistics.median(ratios):.2f} | {min(ratios):.2f} "
                           f"| {max(ratios):.2f} |")
    return with_note("\n".join(out), summary)


def render_unpaired(summary, section):
    """Per figure, the median over runs of each run's median and 99th percentile,
    and their range over runs."""
    figures = summary.unpaired(section)
    if not figures:
        return f"No run here measured the {section}."
    unit = next(row["unit"] for rows in figures.values() for row in rows)
    spread = lambda v: f"{figure(statistics.median(v))} [{figure(min(v))}, {figure(max(v))}]"
    out = [f"| figure | median, {unit} | 99th percentile, {unit} | runs |", "|---|---|---|---|"]
    for what, rows in figures.items():
        medians = [row["summary"]["median"] for row in rows]
        p99s = [row["summary"]["p99"] for row in rows if row["summary"]["p99"] > 0]
        out.append(f"| {what} | {spread(medians)} | {spread(p99s) if p99s else '–'} "
                   f"| {len(rows)} |")
    return "\n".join(out)


def render_figures(summary):
    """The absolute figures beside the ratios, for a run read on its own: per
    placement and cell, each queue's median rate over its settled pairs in
    M elements/s beside its leader's (the ring's, or another's) in the same pairs
    (a pair moves as many elements as its slower member's share allows, so the
    leader's rate is the one beside each queue), and per queue the round trip's
    median, the ring's and the floor's in ns."""
    out = []
    queues = summary.peers + summary.variants
    median = lambda pairs, side: statistics.median(rep[side]["value"] for rep in pairs)
    tables = [(RING, "the ring's", "Throughput", queues, summary.cells())]
    tables += [(leader, f"{leader}'s", f"Throughput beside {leader}", led,
                summary.led_cells(leader, led)) for leader, led in summary.led().items()]
    for g in range(len(summary.groups)):
        for leader, whose, title, members, cells in tables:
            rows = []
            for cell in cells:
                entries = []
                for q in members:
                    name = name_of(cell, q)
                    pairs = [rep for _, rep in summary.pairs.get((name, g), [])
                             if summary.leaders.get(name) == leader]
                    entries.append(f"{median(pairs, 'queue') * 1e-6:.1f} / "
                                   f"{median(pairs, 'ring') * 1e-6:.1f}" if pairs else "–")
                if any(e != "–" for e in entries):
                    rows.append(f"| {cell[0]} | {cell[1]} | {cell[2]} | " + " | ".join(entries)
                                + " |")
            if rows:
                out += [f"{title}, {summary.names[g]}: M elements/s, the queue's and {whose} "
                        "beside it, each the median over the settled pairs:",
                        "| waiting | regime | element | " + " | ".join(members) + " |",
                        "|" + "---|" * (3 + len(members))] + rows + [""]
        rows = []
        for q in queues:
            pairs = [rep for _, rep in summary.pairs.get((f"round trip/{q}", g), [])]
            if pairs:
                rows.append(f"| {q} | {median(pairs, 'queue'):.0f} | {median(pairs, 'ring'):.0f} "
                            f"| {statistics.median(floor_of(rep) for rep in pairs):.0f} |")
        if rows:
            out += [f"Round trip, {summary.names[g]}: ns, each the median over the settled pairs:",
                    "| queue | the queue | the ring, beside it | the floor, beside it |",
                    "|---|---|---|---|"] + rows + [""]
    return "\n".join(out).rstrip("\n")


def render_blocks(summary):
    return {
        "verdict": render_verdict(summary),
        "results": render_results(summary),
        "runs": render_runs(summary),
        "placements": render_placements(summary),
        "variants": render_variants(summary),
        "round-trip": render_round_trip(summary),
        "waits": render_waits(summary),
        "full-when-consumer-slower": render_full_when_consumer_slower(summary),
        "spin-yield": render_spin_yield(summary),
        "logger": render_unpaired(summary, "logger"),
        "pipeline": render_unpaired(summary, "pipeline"),
        "held": render_held(summary),
    }


def render_report(summary, label):
    """What `scripts/verdict` and `make bench` print: the runs named, the verdict
    in the README's sentences, every case by placement, and for a single run its
    absolute figures, the logger's and the pipeline's."""
    runs, sittings = len(summary.runs), len(set(summary.sitting))
    machines = "; ".join(sorted({run["machine"] for run in summary.runs}))
    cpus = sorted({cpus_of(run) for run in summary.runs}, key=str)
    pinned = "; ".join(f"producer on CPU {p}, consumer on CPU {c}" for p, c in cpus)
    out = [f"Verdict of {label}: {plural(runs, 'run')}, {plural(sittings, 'sitting')}, "
           f"on {machines} ({pinned}).", "", render_verdict(summary), "",
           "Every case: the ring's throughput over each queue's, the geometric mean with its "
           "95 % interval, by placement:", throughput_table(summary, summary.peers)]
    if summary.variants:
        out += ["", "The ring over its variants:", render_variants(summary)]
    for leader, queues in summary.led_peers.items():
        out += ["", f"In batches: {leader}'s throughput over each queue's through their range "
                "calls, the geometric mean with its 95 % interval, by placement:",
                throughput_table(summary, queues, leader)]
    for leader, queues in summary.led_variants.items():
        out += ["", f"{leader} over its variants:", throughput_table(summary, queues, leader)]
    if runs == 1:
        figures = render_figures(summary)
        if figures:
            out += ["", figures]
    for section in ("logger", "pipeline"):
        if summary.unpaired(section):
            out += ["", f"The {section}, per figure:", render_unpaired(summary, section)]
    return "\n".join(out)


BLOCK = re.compile(r"(<!-- generated: ([a-z-]+) -->\n)(.*?)(<!-- end: \2 -->)", re.S)


def rewrite(text, blocks, where, stale):
    def replace(match):
        name = match.group(2)
        if name not in blocks:
            raise SystemExit(f"publish: {where}: no block is called '{name}'")
        body = blocks[name] + "\n"
        if match.group(3) != body:
            stale.append(f"{where}: block '{name}'")
        return match.group(1) + body + match.group(4)

    return BLOCK.sub(replace, text)


def chart_range(values):
    """The chart's vertical range: whole powers of two around every value drawn,
    and at least a half to two, so that the line at 1 is always inside."""
    values = [v for v in values if v > 0 and not math.isnan(v)]
    low = min(values + [0.5])
    high = max(values + [2.0])
    return 2.0 ** math.floor(math.log2(low)), 2.0 ** math.ceil(math.log2(high))


def write_chart_data(summary, directory):
    """Per placement with an interval anywhere, its name in a .title file and a
    .dat file in the layout scripts/publish.gp reads: a block per queue, titled
    on its first line, a line per cell: the cell, the ratio, the interval's ends
    (the ratio for both where the cell has no interval); and the range all
    panels share, in range.txt."""
    directory.mkdir(parents=True, exist_ok=True)
    for old in list(directory.glob("placement-*")) + list(directory.glob("range.txt")):
        old.unlink()
    drawn = []
    for n, g in enumerate(summary.measured_groups()):
        lines = []
        for q in summary.peers:
            lines.append(f'"{q}"')
            for cell in summary.cells():
                interval, _ = summary.cell(name_of(cell, q), g, throughput_ratio)
                if interval.n == 0:
                    low = mean = high = float("nan")
                else:
                    mean = interval.mean
                    low, high = (interval.low, interval.high) if interval.low else (mean, mean)
                drawn += [low, mean, high]
                label = "/".join(cell)
                lines.append(f'"{label}" {mean:.4f} {low:.4f} {high:.4f}')
            lines += ["", ""]
        (directory / f"placement-{n}.dat").write_text("\n".join(lines))
        (directory / f"placement-{n}.title").write_text(summary.names[g] + "\n")
    low, high = chart_range(drawn)
    (directory / "range.txt").write_text(f"{low:g} {high:g}\n")


def load_runs(paths):
    """The runs in PATHS, each a run file or a folder of them, in the order they
    began; a run given twice (results.json is also kept under runs/) counts once."""
    runs = {}
    for path in paths:
        files = sorted(path.glob("*.json")) if path.is_dir() else [path]
        for file in files:
            with file.open(encoding="utf-8") as f:
                run = json.load(f)
            runs[(run["time"], run["mode"])] = run
    return [runs[key] for key in sorted(runs)]


def verdict_main(argv=None):
    parser = argparse.ArgumentParser(
        prog="scripts/verdict",
        description="The benchmark's verdict for the runs given, on standard output.")
    parser.add_argument("paths", nargs="*", type=pathlib.Path, metavar="PATH",
                        help="a folder of run files or a run file; default: "
                             + " and ".join(RUN_FOLDERS))
    parser.add_argument("--label", help="what the runs are, for the first line")
    parser.add_argument("--chart-data", type=pathlib.Path, metavar="DIR",
                        help="also write the chart's data into DIR (scripts/publish.gp)")
    parser.add_argument("--held", action="store_true",
                        help="instead, how often one run's interval over its own pairs holds "
                             "the mean over every run")
    args = parser.parse_args(argv)
    if args.paths:
        paths = args.paths
        missing = [str(p) for p in paths if not p.exists()]
        if missing:
            raise SystemExit("verdict: no such file or folder: " + ", ".join(missing))
    else:  # whichever of the two has runs
        paths = [ROOT / folder for folder in RUN_FOLDERS if (ROOT / folder).is_dir()]
        if not paths:
            raise SystemExit(f"verdict: no runs in {' or '.join(RUN_FOLDERS)}: make bench and "
                             "make bench-variants record them there")
    summary = Summary(load_runs(paths))
    if args.held:
        print(render_held(summary))
        return 0
    label = args.label or ("this run" if len(summary.runs) == 1
                           else ", ".join(str(p) for p in paths))
    print(render_report(summary, label))
    if args.chart_data:
        write_chart_data(summary, args.chart_data)
    return 0


def render_held(summary):
    """Whether pairs of one run are independent draws: per run, placement, cell and
    peer with an interval over that run's settled pairs, whether the interval holds
    the geometric mean of the cell's settled pairs over every run."""
    held = total = 0
    for g in summary.measured_groups():
        for cell in summary.cells():
            for q in summary.peers:
                pairs = summary.pairs.get((name_of(cell, q), g), [])
                overall = Interval([throughput_ratio(rep) for _, rep in pairs]).mean
                for i in sorted({i for i, _ in pairs}):
                    one = Interval([throughput_ratio(rep) for j, rep in pairs if j == i])
                    if one.low is not None:
                        total += 1
                        held += one.low <= overall <= one.high
    share = f"{100 * held / total:.0f} %" if total else "–"
    return (f"{held} of {total} run-cells ({share}): one run's 95 % interval over its own "
            f"pairs holds the mean over all {plural(len(summary.runs), 'run')}.")


def publish_main(argv=None):
    parser = argparse.ArgumentParser(
        prog="scripts/publish",
        description="The documents' generated blocks from the published runs.")
    parser.add_argument("--root", type=pathlib.Path, default=ROOT)
    parser.add_argument("--runs", type=pathlib.Path, help="default: ROOT/docs/bench/runs")
    parser.add_argument("--check", action="store_true",
                        help="rewrite nothing; status 1 naming every block that differs")
    parser.add_argument("--chart-data", type=pathlib.Path, metavar="DIR",
                        help="also write the chart's data into DIR (scripts/publish.gp)")
    args = parser.parse_args(argv)

    summary = Summary(load_runs([args.runs or args.root / "docs/bench/runs"]), "the published runs")
    blocks = render_blocks(summary)
    stale = []
    for document in DOCUMENTS:
        path = args.root / document
        text = path.read_text(encoding="utf-8")
        new = rewrite(text, blocks, document, stale)
        if not args.check and new != text:
            path.write_text(new, encoding="utf-8")
    if args.chart_data:
        write_chart_data(summary, args.chart_data)
    if args.check and stale:
        for block in stale:
            print(f"publish: {block} differs from the published runs", file=sys.stderr)
        print("publish: run scripts/publish to render them again", file=sys.stderr)
        return 1
    return 0
