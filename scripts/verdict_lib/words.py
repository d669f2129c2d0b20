"""The verdict at a glance: the README's "How fast" and the performance account's
tables of every placement. A table per way of waiting, a row per queue with its
own figures, each other queue's cell marked with its word against the table's
first queue."""

import re
import statistics

from .runs import MIN_GROUP_FLOORS, RING, placement_words
from .stats import ALPHA, MARGIN, MIN_PAIRS, MIN_SITTINGS, inverted

# Where the two vCPUs sat, by the placement's name.
WHERE = {"near": "close together", "far": "far apart", "middle": "at a middle distance",
         "one placement": "in one place throughout"}

QUEUE = "SpscQueue"  # the queue of objects, which leads pairs of its own where runs have them
BLOCKING = "BlockingSpscQueue"

# The tables: the way of waiting as the first column names it, the measurements
# that take a row's words from it (without the queue), and the leader whose
# pairs give the words (None: the verdict's lead). Each column: its heading,
# its measurement, the field of each pair's figure and the scale to its unit.
TABLES = (
    ("yielding", None, (("8-byte, M/s", "throughput/yield/bare/8-byte", "value", 1e-6),
                        ("InputEvent, M/s", "throughput/yield/bare/InputEvent", "value", 1e-6))),
    ("spinning", None, (("8-byte, M/s", "throughput/spin/bare/8-byte", "value", 1e-6),
                        ("InputEvent, M/s", "throughput/spin/bare/InputEvent", "value", 1e-6),
                        ("round trip, ns", "round trip", "value", 1.0),
                        ("its p99, ns", "round trip", "p99", 1.0))),
    ("blocking calls", BLOCKING,
     (("8-byte, M/s", "throughput/block/bare/8-byte", "value", 1e-6),
      ("InputEvent, M/s", "throughput/block/bare/InputEvent", "value", 1e-6),
      ("wake-up, µs", "wake-up", "value", 1e-3),
      ("its p99, µs", "wake-up", "p99", 1e-3),
      ("its p99.9, µs", "wake-up", "p999", 1e-3))),
)
IDLE = "idle CPU, % (consumer / producer)"

# What the words mean and how they are decided, in the README and the account
# alike: the rules `stats.judge` and `runs.Summary.family_of` apply.
LEGEND = ("A pair is two queues run back to back on the same two threads, every element "
          "checked. M/s is millions of elements a second; InputEvent is the program's 80-byte "
          "element; a round trip sends one value out through a queue and back through "
          "another. Yielding gives up the CPU when full or empty, as the program's stages "
          "do; spinning tries again at once; blocking calls sleep until served, and their "
          "table's SpscQueue yields in their loop, not the yielding table's. In "
          "parentheses, the first queue's figure in the same pairs, whose elements are a "
          "quarter as many beside atomic_queue and an eighth beside mutex + deque. A word "
          "compares a queue with the table's first: *faster*, *slower*, *as fast* or "
          "*undecided*; – is not measured. A p99 (p99.9) is the median over the pairs of each "
          "run's 99th (99.9th) percentile.")
FAMILY = ("in one placement, the cells of two queues in one way of waiting, or all round "
          "trips (or wake-ups) against one queue")


def method_line(link):
    return (f"[How a word is decided]({link}): from the 95 % interval of its pairs' ratio "
            f"over the sittings, the runs taken in one go. *Faster* or *slower*: off 1 after "
            f"Holm's correction over its family, {FAMILY}. *As fast*: within "
            f"1/{MARGIN}–{MARGIN} by two one-sided tests at {ALPHA:g}, corrected alike.")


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


def each(values):
    return " or ".join(dict.fromkeys(values))


def build_phrase(runs):
    """What the runs were built with, as their files record it (format 5 and
    later): "built by" the compiler "with" the library; None where no run
    records it."""
    builds = [run["build"] for run in runs if run.get("build")]
    if not builds:
        return None
    return (f"built by {each(b['compiler'] for b in builds)} with "
            f"{each(b['library'] for b in builds)}")


def packages_phrase(runs):
    """The peers' packages and versions, each once, as the runs record them;
    None where none does."""
    packages = {}  # package -> its versions; the peers' variants share their package
    for build in [run["build"] for run in runs if run.get("build")]:
        for peer in build["peers"].values():
            if peer["package"] != "not a package":
                packages.setdefault(peer["package"], []).append(peer["version"])
    packaged = [f"{package} {each(versions)}" for package, versions in sorted(packages.items())]
    return either(packaged).replace(" or ", " and ") if packaged else None


def called(queue):
    return "the ring" if queue == RING else queue


def plural(n, word):
    return f"{n} {word}{'s' if n != 1 else ''}"


def either(names):
    """Names as alternatives: "a", "a or b", "a, b or c"; empty for none."""
    return " or ".join(filter(None, [", ".join(names[:-1]), names[-1] if names else ""]))


def figure(value):
    """A median in its unit, to three significant digits or whole units."""
    if value >= 100:
        return f"{value:.0f}"
    return f"{value:.1f}" if value >= 10 else f"{value:.2f}"


def versus(summary, leader, other, name, group):
    """The case of `leader` against `other` in one measurement (`name` without the
    queue: "throughput/spin/bare/8-byte", "round trip") and placement: their
    pair's, as `leader` led it or, where `other` led it, turned round."""
    mine, theirs = (leader, f"{name}/{other}"), (other, f"{name}/{leader}")
    if mine not in summary.keys and theirs in summary.keys:
        return inverted(summary.case(theirs, group))
    return summary.case(mine, group)


def opponents(summary, leader):
    """Whom `leader` is said against: the ring first where the ring led pairs with
    it, then the peers `leader` led pairs with; the ring's peers for the ring."""
    if leader == RING:
        return list(summary.peers)
    ring = [RING] if leader in summary.peers else []
    return ring + summary.led_peers.get(leader, [])


def missing_note(summary):
    """The benchmark's peers that no run given measured, said plainly, for every
    rendering that lists the peers; nothing when there are none."""
    if not summary.missing:
        return ""
    one = len(summary.missing) == 1
    return (f"{either(summary.missing).replace(' or ', ' and ')} {'is' if one else 'are'} not "
            f"in {summary.described} yet: the benchmark measures {'it' if one else 'them'}, "
            "but none of the runs did.")


def with_note(text, summary):
    note = missing_note(summary)
    return text + ("\n\n" + note if note else "")


def lead_of(summary):
    """Whom the verdict speaks for: the queue of objects where it led pairs of
    single calls with a peer, the ring in runs older than those pairs."""
    led = summary.led_peers.get(QUEUE)
    return QUEUE if led and summary.led_cells(QUEUE, led, batched=False) else RING


def where_of(summary):
    """Each placement as the floor shows it: where the two threads' CPUs were."""
    return [WHERE.get(w, f"at middle distance {w.removeprefix('middle ')}")
            for w in placement_words(len(summary.groups))]


def values_of(summary, who, name, group, field="value", beside=None):
    """Every figure `who` showed in one measurement (`name` without the queue) and
    placement: in the pairs it led and in those another led with it, or only in
    those with `beside`."""
    out = []
    for ((leader, row), g), pairs in summary.pairs.items():
        measured, other = row.rsplit("/", 1)
        if g != group or measured != name or who not in (leader, other):
            continue
        if beside is not None and beside not in (leader, other):
            continue
        side = "ring" if leader == who else "queue"
        out += [rep[side][field] for _, rep in pairs if field in rep[side]]
    return out


def idle_of(summary, queue):
    """A queue's idle shares, consumer's and producer's, each the median over the
    runs that measured it, in % of a core; None where none did."""
    shares = [run["blocking"]["idle_share"][queue] for run in summary.runs
              if queue in run.get("blocking", {}).get("idle_share", {})]
    if not shares:
        return None
    return tuple(statistics.median(s[side] for s in shares) * 100
                 for side in ("consumer", "producer"))


def cell_text(summary, leader, queue, column, g, cases):
    """A row's figure in one column: the leader's the median over every pair it
    was measured in there, another queue's over its pairs with the leader, the
    leader's over the same pairs in parentheses, and the queue's word against the
    leader where the column is the ratio's own figure; "–" where none was
    measured. Each judged case joins `cases`."""
    _, name, field, scale = column
    values = values_of(summary, queue, name, g, field, None if queue == leader else leader)
    if not values:
        return "–"
    text = figure(statistics.median(values) * scale)
    if queue == leader:
        return text
    beside = values_of(summary, leader, name, g, field, queue)
    text += f" ({figure(statistics.median(beside) * scale)})"
    if field != "value":
        return text
    interval = versus(summary, leader, queue, name, g)
    if not interval.measured:
        return f"{text}, {plural(interval.n, 'pair')}" if interval.n else text
    cases.append(interval)
    fell_back = interval.unit == "pairs" and summary.sittings_in(g) >= MIN_SITTINGS
    return f"{text} *{inverted(interval).word}*" + (" (pairs)" if fell_back else "")


def glance_tables(summary, g, cases):
    """Placement `g`'s tables, one per way of waiting with a measured figure: the
    leader's row first, then each queue it was paired with."""
    out = []
    for title, leader, columns in TABLES:
        leader = leader or lead_of(summary)
        idle = leader == BLOCKING
        rows = []
        for queue in [leader] + opponents(summary, leader):
            cells = [cell_text(summary, leader, queue, c, g, cases) for c in columns]
            if idle:
                shares = idle_of(summary, queue)
                cells.append(" / ".join(map(figure, shares)) if shares else "–")
            if any(c != "–" for c in cells[:len(columns)]):
                rows.append(f"| {queue} | " + " | ".join(cells) + " |")
        if rows:
            heads = [c[0] for c in columns] + ([IDLE] if idle else [])
            out += ([""] if out else []) + [f"| {title} | " + " | ".join(heads) + " |",
                                             "|---" * (len(heads) + 1) + "|"] + rows
    return out


def shown(summary):
    """The placement the README shows: the middle one of those measured, by floor,
    the nearer of two middle ones; None where none was measured."""
    groups = summary.measured_groups()
    return groups[(len(groups) - 1) // 2] if groups else None


def where_phrase(summary, g):
    """Where placement `g` had the two threads' CPUs, as its floors show it."""
    low, high = summary.groups[g]
    return (f"the two threads' CPUs {where_of(summary)[g]} (a cache line {low:.0f}–{high:.0f} "
            "ns there and back)")


def resting_phrase(summary, g, cases):
    """How many pairs each word of placement `g` rests on, and on what unit, as
    sentences."""
    counts = sorted(c.n for c in cases)
    if not counts:
        return ""
    text = (f"Each word rests on {counts[0]}" + (f"–{counts[-1]}" if counts[-1] != counts[0]
                                                  else "") + " pairs of its placement.")
    if summary.sittings_in(g) < MIN_SITTINGS:
        text += (f" With fewer than {MIN_SITTINGS} sittings, each takes its pairs as the unit "
                 "and describes these runs only.")
    elif any(c.unit == "pairs" for c in cases):
        text += (f" One marked (pairs) comes from fewer than {MIN_SITTINGS} sittings and takes "
                 "its pairs as the unit.")
    return text


def render_verdict(summary, page="docs/PERFORMANCE.md"):
    """The README's verdict: the machine and build, the placement shown, its
    tables, the legend, the method, and what could not be judged."""
    g = shown(summary)
    if g is None:
        return unjudged(summary)
    runs = [summary.runs[i] for i in summary.runs_in(g)]
    cases = []
    tables = glance_tables(summary, g, cases)
    built = build_phrase(runs)
    packages = packages_phrase(runs)
    head = [f"On {machine_phrase(runs)}, in {plural(len(runs), 'run')} "
            f"({plural(summary.sittings_in(g), 'sitting')})" + (f", {built}" if built else "")
            + ".", f"The peers come from {packages}." if packages else "",
            f"Each figure is the median over its pairs with {where_phrase(summary, g)}, both "
            "sides unhindered.", LEGEND, resting_phrase(summary, g, cases)]
    others = [where_of(summary)[o] for o in summary.measured_groups() if o != g]
    if others:
        head.append(f"[The performance account]({page}#every-placement) has them with the CPUs "
                    f"{either(others)}.")
    head.append(unjudged(summary))
    out = [" ".join(filter(None, head)), ""] + tables + [
        "", method_line(f"{page}#the-statistics")]
    return "\n".join(out)


def render_glance(summary):
    """The account's tables: every placement's, as the README shows one of them."""
    out = []
    for g in summary.measured_groups():
        cases = []
        tables = glance_tables(summary, g, cases)
        runs = summary.runs_in(g)
        out += [f"With {where_phrase(summary, g)}, in {plural(len(runs), 'run')} "
                f"({plural(summary.sittings_in(g), 'sitting')}). "
                + resting_phrase(summary, g, cases), ""] + tables + [""]
    return "\n".join(out).rstrip("\n") or "No placement has a case with an interval."


def unjudged(summary):
    """What was not judged, as one paragraph: placements with too few pairs, no
    placement at all, the benchmark's peers no run measured."""
    notes = []
    for g in range(len(summary.groups)):
        if g not in summary.measured_groups():
            low, high = summary.groups[g]
            notes.append(f"Runs with the CPUs {where_of(summary)[g]} ({low:.0f}–{high:.0f} ns) "
                         f"were too few to judge: {summary.settled_in(g)} measurements, "
                         f"fewer than {MIN_PAIRS} of any case.")
    if not summary.groups:
        notes.append(f"No placement: fewer than {MIN_GROUP_FLOORS} floors of any one, "
                     f"{len(summary.floors)} floors measured in all, so no pair is settled.")
    note = missing_note(summary)
    if note and summary.peers:
        notes.append(note)
    return " ".join(notes)
