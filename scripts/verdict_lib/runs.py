"""The recorded runs: loading them, their formats, their sittings, the floors they
measured and the placements those tell, and each run's pairs sorted by placement."""

import datetime
import json

from .stats import MIN_PAIRS, Interval, judge

# The folders `make bench` and `make bench-variants` keep their runs in.
RUN_FOLDERS = ("build/bench/runs", "build/bench-variants/runs")

# The queues the benchmark pairs with the ring, in its order, the ring's own
# variants apart; a test holds this list to what the quick run measures. A peer
# that no run given measured is named as missing rather than left out.
BENCHMARK_PEERS = ("SpscQueue", "boost spsc_queue", "ReaderWriterQueue", "atomic_queue",
                   "mutex + deque")

# Who leads a pair, its figures given as the pair's "ring": the ring, but where a
# row names another (files of format 4 and later): the queue, beside its peers,
# beside boost's range calls and beside its own variant. A peer the ring and the
# queue each lead pairs with has two rows of one name, told apart by their
# leader: a case is known by the pair (leader, name), never by its name alone.
RING = "SpscRing"


# A run that records no sitting (a file of format 1) is of the sitting of the
# default run it follows when it is not a default run itself and began no more
# than this long after that run ended, on the same machine and CPUs: the rule
# the benchmark applies when `make bench-variants` follows `make bench`. A run
# of that format records no end either, so its start stands for it there: a
# stricter rule, never a looser one.
SITTING_GAP = datetime.timedelta(minutes=5)


# Two floors belong to different placements when the larger is at least this many
# times the smaller and no recorded floor lies between them. The floors the
# machine shows fall in clusters several times apart (the two vCPUs on one core,
# close, far apart); within a cluster they move by a few tens of per cent.
GROUP_GAP = 1.5

# A cluster with fewer floors than this is a stray, not a placement: the floor
# of a pair that a preemption or a migration caught. A pair with a stray floor
# beside it counts as unsettled.
MIN_GROUP_FLOORS = 5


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

    def __init__(self, runs, described="these runs", groups=None):
        """`groups`, the placements' floors, where they are not to be found from
        these runs' floors: those another set of runs found."""
        self.described = described  # how the runs are named in the text
        if not runs:
            raise SystemExit("verdict: no recorded runs to summarise")
        self.runs = runs
        self.sitting = sittings_of(runs)
        floors = [f for run in runs for f in floors_of(run)]
        self.groups = groups_of(floors) if groups is None else groups
        self.floors = floors
        words = placement_words(len(self.groups))
        self.names = [f"{w} (floor {g[0]:.0f}–{g[1]:.0f} ns)" for w, g in zip(words, self.groups)]
        # ((leader, measurement name), placement) -> the settled pairs, each
        # (run index, repetition)
        self.pairs = {}
        self.unsettled = []
        self.peers = []     # the queues a user would pick instead, in the runs' order
        self.variants = []  # the ring's variants
        # Pairs another contender leads, by leader: its peers and its variants.
        self.led_peers, self.led_variants = {}, {}
        self.keys = set()  # every case measured: (leader, name)
        self.judged = {}  # (case, placement) -> its interval, its word judged in its family
        self._runs_in, self._cells = {}, {}  # answers kept: runs_in, cells
        for i, run in enumerate(runs):
            for row in run["rows"]:
                if not row.get("paired"):
                    continue
                queue = row["what"]
                leader = leader_of(row)
                key = (leader, row["name"])
                self.keys.add(key)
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
                    self.pairs.setdefault((key, before), []).append((i, rep))
        # In the benchmark's order, whichever run measured a peer first: runs
        # older than a peer would put it last. A peer the benchmark no longer
        # names keeps its place after them.
        order = lambda q: (BENCHMARK_PEERS.index(q) if q in BENCHMARK_PEERS
                           else len(BENCHMARK_PEERS))
        self.peers.sort(key=order)
        for queues in self.led_peers.values():
            queues.sort(key=order)
        # The benchmark's peers that none of these runs measured.
        self.missing = [q for q in BENCHMARK_PEERS if q not in self.peers]

    def family_of(self, key):
        """The cases a case, (leader, name), is judged with, its family: a
        throughput case's are those of its leader and queue with its way of
        waiting, through single calls or through range calls; a round trip's (or
        a wake-up's) are those its leader led with its peers, or with its
        variants. Each family is judged per placement."""
        leader, name = key
        section, queue = name.split("/", 1)[0], name.rsplit("/", 1)[1]
        if section == "throughput":
            parts = name.split("/")
            return section, leader, queue, parts[1], parts[2].startswith("bulk")
        variants = self.variants if leader == RING else self.led_variants.get(leader, [])
        return section, leader, "variants" if queue in variants else "peers"

    def case(self, key, group):
        """A case's interval in one placement, its ratio the section's, its word
        judged in its family (`stats.judge`)."""
        if (key, group) not in self.judged:
            family = self.family_of(key)
            keys = sorted({k for k, g in self.pairs if g == group and self.family_of(k) == family}
                          | {key})
            intervals = [self.cell(k, group, ratio_of(k[1]))[0] for k in keys]
            for k, interval, word in zip(keys, intervals, judge(intervals)):
                interval.word = word
                self.judged[(k, group)] = interval
        return self.judged[(key, group)]

    def cell(self, key, group, ratio):
        """A case's interval in one placement, and the sittings its pairs come from."""
        pairs = self.pairs.get((key, group), [])
        interval = Interval([ratio(rep) for _, rep in pairs], [self.sitting[i] for i, _ in pairs])
        return interval, interval.sittings

    def settled_in(self, group):
        return sum(len(p) for (name, g), p in self.pairs.items() if g == group)

    def measured_groups(self):
        """The placements in which at least one cell has an interval."""
        return [g for g in range(len(self.groups))
                if any(len(p) >= MIN_PAIRS for (n, gg), p in self.pairs.items() if gg == g)]

    def runs_in(self, group):
        """The runs with a settled pair in the placement; the pairs are fixed once
        the summary is made, so each placement's answer is kept."""
        if group not in self._runs_in:
            self._runs_in[group] = sorted({i for (n, g), p in self.pairs.items() if g == group
                                           for i, _ in p})
        return self._runs_in[group]

    def sittings_in(self, group):
        return len({self.sitting[i] for i in self.runs_in(group)})

    def led_cells(self, leader, queues, batched=None):
        """The throughput cells in which `leader` led pairs with one of `queues`:
        all of them, or those of range calls (`batched` true) or of single calls
        (false)."""
        return [c for c in self.cells(leader)
                if (batched is None or is_batch(c) == batched)
                and any((leader, name_of(c, q)) in self.keys for q in queues)]

    def led_in(self, leader, queues, cells):
        """Those of `queues` that `leader` led pairs with in one of `cells`."""
        return [q for q in queues if any((leader, name_of(c, q)) in self.keys for c in cells)]

    def led(self):
        """Each leader but the ring, with the queues it led pairs with."""
        out = {}
        for kind in (self.led_peers, self.led_variants):
            for leader, queues in kind.items():
                out.setdefault(leader, []).extend(queues)
        return out

    def cells(self, leader=RING):
        """The throughput cells of the pairs `leader` leads, (waiting, regime or
        batch, element), in the runs' order; kept per leader, as runs_in is."""
        if leader not in self._cells:
            seen = []
            for run in self.runs:
                for row in run["rows"]:
                    if row["section"] == "throughput" and leader_of(row) == leader:
                        key = (row["waiting"], row.get("batch") or row["regime"], row["element"])
                        if key not in seen:
                            seen.append(key)
            self._cells[leader] = seen
        return list(self._cells[leader])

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


def ratio_of(name):
    """A case's ratio by its section: above 1 the leader did better."""
    return throughput_ratio if name.startswith("throughput/") else trip_ratio


def floor_of(rep):
    return (rep["floor_before_ns"] + rep["floor_after_ns"]) / 2


def name_of(cell, queue):
    return "throughput/" + "/".join(cell) + "/" + queue


def is_batch(cell):
    """Whether a throughput cell is one of range calls: its batch stands where a
    regime does."""
    return cell[1].startswith("bulk")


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
