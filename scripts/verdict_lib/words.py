"""The verdict in words: the sentences of the README's "How fast" and of
`scripts/verdict`, each placement and each way of waiting said once."""

import re
import statistics

from .runs import MIN_GROUP_FLOORS, RING, name_of, placement_words
from .stats import MIN_PAIRS, MIN_SITTINGS, WORDS, bound, inverted

# Each way of waiting and the round trip by name, and what they are, said the
# first time the verdict names them only.
WAITING = {"yield": ("**Yielding**", ", giving up the CPU at full or empty, as the program's "
                     "stages do"),
           "spin": ("**Spinning**", ", trying again at once without giving up the CPU")}
ROUND_TRIP = ("**A round trip**", ", one value out through a queue and back through another")

# Where the two vCPUs sat, by the placement's name.
WHERE = {"near": "close together", "far": "far apart", "middle": "at a middle distance",
         "one placement": "in one place throughout"}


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


def build_phrase(runs):
    """What the runs were built with, as their files record it (format 5 and
    later): the compiler and library, the peers' packages; each value once, in
    the order the runs first show it. None where no run records it."""
    builds = [run["build"] for run in runs if run.get("build")]
    if not builds:
        return None

    def each(values):
        return " or ".join(dict.fromkeys(values))

    packages = {}  # package -> its versions; the peers' variants share their package
    for build in builds:
        for peer in build["peers"].values():
            if peer["package"] != "not a package":
                packages.setdefault(peer["package"], []).append(peer["version"])
    packaged = [f"{package} {each(versions)}" for package, versions in sorted(packages.items())]
    text = (f"built by {each(b['compiler'] for b in builds)} with "
            f"{each(b['library'] for b in builds)}")
    if packaged:
        text += ", the peers from " + ", ".join(packaged[:-1]) + (
            " and " if len(packaged) > 1 else "") + packaged[-1]
    return text


def counted_phrase(intervals, first=True):
    """Cells' words counted ("faster in 3 of the 6 cases and slower in 3", the
    cases named in the first sentence of a list only: "faster in 3 of 6"), each
    undecided one with its interval, and the span of the ratios of those with an
    interval ("0.91–1.21"), None when none has one."""
    counts = {}
    for interval in intervals:
        counts[interval.word] = counts.get(interval.word, 0) + 1
    figures = [i for i in intervals if i.low is not None]
    total = sum(counts.values())
    parts = [(w, counts[w]) for w in WORDS if w in counts]
    if len(parts) == 1:
        counted = f"{parts[0][0]} in " + ("the one case" if total == 1 else f"all {total}"
                                          + (" cases" if first else ""))
    else:
        words = [f"{word} in {n}" for word, n in parts]
        words[0] += f" of the {total} cases" if first else f" of {total}"
        counted = ", ".join(words[:-1]) + " and " + words[-1]
    undecided = [i for i in intervals if i.word == "undecided"]
    if undecided:  # said with their intervals, which lie on neither side
        counted += " (" + ", ".join(ends(i) for i in undecided) + ")"
    if not figures:
        return counted, None
    low = min(f.mean for f in figures)
    high = max(f.mean for f in figures)
    return counted, f"{low:.2f}" if f"{low:.2f}" == f"{high:.2f}" else f"{low:.2f}–{high:.2f}"


def ends(interval):
    return f"[{bound(interval.low)}, {bound(interval.high)}]"


QUEUE = "SpscQueue"  # the queue of objects, which leads pairs of its own where runs have them


def versus(summary, leader, other, name, group):
    """The case of `leader` against `other` in one measurement (`name` without the
    queue: "throughput/spin/bare/8-byte", "round trip") and placement: their
    pair's, as `leader` led it or, where `other` led it, turned round."""
    mine, theirs = (leader, f"{name}/{other}"), (other, f"{name}/{leader}")
    if mine not in summary.keys and theirs in summary.keys:
        return inverted(summary.case(theirs, group))
    return summary.case((leader, f"{name}/{other}"), group)


def opponents(summary, leader):
    """Whom `leader` is said against: the ring first where the ring led pairs with
    it, then the peers `leader` led pairs with; the ring's peers for the ring."""
    if leader == RING:
        return list(summary.peers)
    ring = [RING] if leader in summary.peers else []
    return ring + summary.led_peers.get(leader, [])


def called(queue):
    return "the ring" if queue == RING else queue


def single_cells(summary, leader, other):
    """The cells of single calls in which `leader` and `other` were paired."""
    if other == RING:
        return [c for c in summary.cells() if (RING, name_of(c, leader)) in summary.keys]
    if leader == RING:
        return summary.cells()
    return summary.led_cells(leader, [other], batched=False)


def verdict_phrase(summary, waiting, group, queue, first, leader=RING):
    """How `leader` (the ring unless named) did against one queue over one way of
    waiting's cells, its range calls' apart, in one sentence: the verdict words
    counted, and the lowest and highest ratio."""
    cells = [c for c in single_cells(summary, leader, queue) if c[0] == waiting]
    counted, span = counted_phrase([versus(summary, leader, queue, "throughput/" + "/".join(c),
                                           group) for c in cells], first)
    if span:
        counted += f", at {span} times its throughput" if first else f", at {span} times"
    return against(queue, leader, first, counted)


def batch_phrase(summary, group, leader, queue, named):
    """How `leader` did against `queue` through their range calls, over every
    cell of batches in one placement, in one sentence as the ring's are said;
    None where it measured none there."""
    cells = summary.led_cells(leader, [queue], batched=True)
    intervals = [summary.case((leader, name_of(cell, queue)), group) for cell in cells]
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
    return (f"- {named(term)}: against {queue}, {leader} is {counted}"
            + (f", at {span} times its throughput." if span else "."))


def unmeasured(pairs):
    """A case without an interval, with the pairs it had, if any."""
    return "not measured" + (f" ({plural(pairs, 'pair')})" if pairs else "")


def trip_word(interval, leader):
    """A round trip's word as its clause says it: who was faster, or the interval
    of an undecided one."""
    return {"faster": f"{leader} faster", "slower": f"{leader} slower", "as fast": "as fast",
            "undecided": f"undecided, {ends(interval)}"}[interval.word]


def trip_phrase(queue, interval, first, leader="the ring"):
    """The round trip through one queue against the ring's (or `leader`'s), the
    way round the reader asks: how many times as long the other queue takes."""
    queue = called(queue)
    if interval.low is None:
        return f"{queue} {unmeasured(interval.n)}"
    times = f"{interval.mean:.2f} times"
    return f"{queue} {'takes ' + times + ' as long as ' + leader if first else times} " \
        f"({trip_word(interval, leader)})"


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
            f"measures {'it' if one else 'them'}, but none of the runs did.")


def with_note(text, summary):
    note = missing_note(summary)
    return text + ("\n\n" + note if note else "")


def lead_of(summary):
    """Whom the verdict speaks for: the queue of objects where it led pairs, the
    ring in runs older than those pairs."""
    return QUEUE if QUEUE in summary.led_peers else RING


def where_of(summary):
    """Each placement as the floor shows it: where the two threads' CPUs were."""
    return [WHERE.get(w, f"at middle distance {w.removeprefix('middle ')}")
            for w in placement_words(len(summary.groups))]


def values_of(summary, who, name, group):
    """Every rate or time `who` showed in one measurement (`name` without the
    queue) and placement, each with its sitting: in the pairs it led and in
    those another led with it."""
    out = []
    for ((leader, row), g), pairs in summary.pairs.items():
        measured, other = row.rsplit("/", 1)
        if g != group or measured != name or who not in (leader, other):
            continue
        side = "ring" if leader == who else "queue"
        out += [(rep[side]["value"], summary.sitting[i]) for i, rep in pairs]
    return out


def spread_text(values, scale):
    """The median over every pair, then the lowest and highest sitting's median
    where there are two sittings or more."""
    median = statistics.median(v for v, _ in values) * scale
    by_sitting = {}
    for v, s in values:
        by_sitting.setdefault(s, []).append(v)
    medians = [statistics.median(v) * scale for v in by_sitting.values()]
    text = figure(median)
    if len(medians) > 1:
        text += f" ({figure(min(medians))}–{figure(max(medians))})"
    return text


def figure(value):
    """A median in its unit, to three significant digits or whole units."""
    if value >= 100:
        return f"{value:.0f}"
    return f"{value:.1f}" if value >= 10 else f"{value:.2f}"


def figures_table(summary, contenders):
    """What a user asks first, per placement and contender: elements a second
    with both threads unhindered, for each way of waiting and element, and the
    round trip's time; None where none was measured."""
    groups = summary.measured_groups()
    where = where_of(summary)
    measurements = [(f"{label}, {element}", f"throughput/{waiting}/bare/{element}", 1e-6)
                    for waiting, label in (("yield", "yielding"), ("spin", "spinning"))
                    for element in dict.fromkeys(c[2] for c in summary.cells() if c[0] == waiting)]
    measurements.append(("a round trip, ns", "round trip", 1.0))  # the rest: M elements/s
    columns = [(g, who) for g in groups for who in contenders]
    rows = []
    for label, name, scale in measurements:
        cells = [values_of(summary, who, name, g) for g, who in columns]
        if any(cells):
            rows.append(f"| {label} | "
                        + " | ".join(spread_text(v, scale) if v else "–" for v in cells) + " |")
    if not rows:
        return None
    short = {"close together": ", close", "far apart": ", far", "at a middle distance": ", middle",
             "in one place throughout": ""}  # the placements as the intro names them
    head = [who + short.get(where[g], f", {where[g]}") for g, who in columns]
    return "\n".join(["| M elements/s | " + " | ".join(head) + " |",
                      "|---|" + "---|" * len(columns)] + rows)


def said_for(summary, leader, g, named):
    """The sentences of `leader` against each of its opponents in placement `g`:
    a line per way of waiting, and the round trips."""
    out = []
    against = opponents(summary, leader)
    for waiting in [w for w in ("yield", "spin") if any(c[0] == w for c in summary.cells())]:
        queues = [q for q in against
                  if any(c[0] == waiting for c in single_cells(summary, leader, q))]
        if queues:
            out.append(f"- {named(WAITING[waiting])}. "
                       + " ".join(verdict_phrase(summary, waiting, g, q, i == 0, leader)
                                  for i, q in enumerate(queues)))
    trips = [(q, versus(summary, leader, q, "round trip", g)) for q in against]
    if any(t.n for _, t in trips):
        out.append(f"- {named(ROUND_TRIP)}: " + ", ".join(trip_phrase(q, t, i == 0, called(leader))
                                                   for i, (q, t) in enumerate(trips)) + ".")
    return out


def cases_of(summary, leader, g):
    """Every case `leader`'s sentences say in placement `g`."""
    cases = []
    for q in opponents(summary, leader):
        cases += [versus(summary, leader, q, "throughput/" + "/".join(c), g)
                  for c in single_cells(summary, leader, q)]
        cases.append(versus(summary, leader, q, "round trip", g))
    return cases


def placement_facts(summary, leader, g):
    """A placement's runs, sittings, how many times each of `leader`'s cases was
    measured there ("34–50"), and what unit its intervals take where that is not
    the sitting ("" where it is)."""
    against = opponents(summary, leader)
    counts = [len(p) for ((who, name), gg), p in summary.pairs.items()
              if gg == g and name.startswith("throughput/")
              and not name.split("/")[2].startswith("bulk")
              and ((who == leader and name.rsplit("/", 1)[1] in against)
                   or (who == RING and name.rsplit("/", 1)[1] == leader != RING))]
    counts = counts or [len(p) for (_, gg), p in summary.pairs.items() if gg == g]
    sittings = summary.sittings_in(g)
    times = f"{min(counts)}" + (f"–{max(counts)}" if min(counts) != max(counts) else "")
    unit = "" if sittings >= MIN_SITTINGS else (
        f"; with fewer than {MIN_SITTINGS} sittings each interval takes the pairs as its "
        f"unit and describes {'this sitting' if sittings == 1 else 'these sittings'} only")
    fell_back = sum(1 for c in cases_of(summary, leader, g) if c.measured and c.unit == "pairs")
    if sittings >= MIN_SITTINGS and fell_back:
        unit = (f"; {plural(fell_back, 'case')}, from fewer than {MIN_SITTINGS} sittings, "
                f"{'takes' if fell_back == 1 else 'take'} the pairs as "
                f"{'its' if fell_back == 1 else 'their'} unit")
    return len(summary.runs_in(g)), sittings, times, unit


def cpus_phrase(summary, g):
    """Where placement `g` had the two threads' CPUs, as its floors show it."""
    low, high = summary.groups[g]
    return (f"the two threads' CPUs {where_of(summary)[g]} (a cache line {low:.0f}–{high:.0f} ns "
            "there and back)")


def placement_line(summary, leader, g):
    """A placement's heading: where the threads' CPUs were, the cache line's time
    there and back, its runs and sittings, how many times each of `leader`'s
    cases was measured."""
    runs, sittings, times, unit = placement_facts(summary, leader, g)
    return (f"With {cpus_phrase(summary, g)}, in {plural(runs, 'run')} "
            f"({plural(sittings, 'sitting')}), each case measured {times} times{unit}:")


def against(queue, leader, first, said):
    """A sentence of `leader` against one queue: the subject named in the first
    sentence of a line only ("the ring is", "SpscQueue is"), "it is" after."""
    if not first:
        return f"Against {called(queue)} it is {said}."
    if leader == RING:
        return f"Against {called(queue)} the ring is {said}."
    return f"Against {called(queue)}, {leader} is {said}."  # the comma shows where a name begins


def across_phrase(summary, leader, queue, waiting, first):
    """How `leader` did against one queue over one way of waiting, every placement
    in one sentence, each said by where the threads' CPUs were."""
    groups = summary.measured_groups()
    where = where_of(summary)
    cells = [c for c in single_cells(summary, leader, queue) if c[0] == waiting]
    cases = [[versus(summary, leader, queue, "throughput/" + "/".join(c), g) for c in cells]
             for g in groups]
    said = [counted_phrase(intervals, first and n == 0) for n, intervals in enumerate(cases)]
    plain = [counted_phrase(intervals, False)[0] for intervals in cases]
    if len(groups) > 1 and len(set(plain)) == 1 and all(span for _, span in said) and (
            "(" not in plain[0]):
        # The same words in every placement: said once, the spans by placement.
        spans = [f"{span} {where[g]}" for (_, span), g in zip(said, groups)]
        spans[0] = spans[0].replace(" ", " times" + (" its throughput" if first else "") + " ", 1)
        return against(queue, leader, first, f"{said[0][0]} in each placement, at "
                       + ", ".join(spans[:-1]) + " and " + spans[-1])
    parts = []
    for n, (g, (counted, span)) in enumerate(zip(groups, said)):
        part = counted + (f" {where[g]}" if len(groups) > 1 else "")
        if span:
            part += (f", at {span} times its throughput" if first and n == 0
                     else f", at {span} times" if n == 0 else f", at {span}")
        parts.append(part)
    return against(queue, leader, first, "; ".join(parts[:-1]) + (
        "; and " if len(parts) > 2 else ", and " if len(parts) == 2 else "") + parts[-1])


def trips_across(summary, leader, queue):
    """The round trip through one queue over `leader`'s, every placement in one
    clause, in the placements' order: each ratio with its word."""
    intervals = [versus(summary, leader, queue, "round trip", g)
                 for g in summary.measured_groups()]
    if all(i.low is None for i in intervals):  # said once for every placement
        return f"{called(queue)} {unmeasured(sum(i.n for i in intervals))}"
    parts = [unmeasured(interval.n) if interval.low is None
             else f"{interval.mean:.2f} ({trip_word(interval, called(leader))})"
             for interval in intervals]
    return (f"{called(queue)} " + ", ".join(parts[:-1]) + (" and " if len(parts) > 1 else "")
            + parts[-1])


def either(names):
    """Names as alternatives: "a", "a or b", "a, b or c"; empty for none."""
    return " or ".join(filter(None, [", ".join(names[:-1]), names[-1] if names else ""]))


def namer():
    """A term's name, with what it is the first time it is named."""
    told = set()

    def named(term):
        name, what = term
        first = name not in told
        told.add(name)
        return name + (what if first else "")

    return named


def render_verdict(summary):
    """The README's verdict: the machine and its placements, the figures a user
    asks first, then one sentence per other queue and way of waiting, every
    placement in it, of the queue of objects (the ring's, in runs without it),
    the round trips, and what could not be judged."""
    lead = lead_of(summary)
    named = namer()
    groups = summary.measured_groups()
    runs = sorted({i for g in groups for i in summary.runs_in(g)})
    out = []
    where = where_of(summary)
    places = []
    for n, g in enumerate(groups):
        low, high = summary.groups[g]
        count, sittings, times, unit = placement_facts(summary, lead, g)
        places.append(f"{where[g]} ({'a cache line ' if n == 0 else ''}{low:.0f}–{high:.0f} ns"
                      f"{' there and back' if n == 0 else ''}; {plural(count, 'run')}, "
                      f"{plural(sittings, 'sitting')}, {times} pairs a case{unit})")
    if groups:
        built = build_phrase([summary.runs[i] for i in runs])
        out.append(f"On {machine_phrase([summary.runs[i] for i in runs])}"
                   + (f", {built}" if built else "") + f", in {plural(len(runs), 'run')} "
                   f"({plural(len({summary.sitting[i] for i in runs}), 'sitting')}), with the "
                   f"two threads' CPUs {either(places)}.")
    contenders = [lead] + ([RING] if lead != RING and lead in summary.peers else [])
    table = figures_table(summary, contenders)
    if table:
        out[-1] += (" Both threads unhindered, the median over every pair (in parentheses, the "
                    "lowest and highest sitting's):")
        out += ["", table, ""]  # a table needs a blank line before it
    against = opponents(summary, lead)
    for waiting in [w for w in ("yield", "spin") if any(c[0] == w for c in summary.cells())]:
        queues = [q for q in against
                  if any(c[0] == waiting for c in single_cells(summary, lead, q))]
        if queues and groups:
            out.append(f"- {named(WAITING[waiting])}. "
                       + " ".join(across_phrase(summary, lead, q, waiting, i == 0)
                                  for i, q in enumerate(queues)))
    if groups and any(versus(summary, lead, q, "round trip", g).n for q in against for g in groups):
        order = f", {either([where[g] for g in groups]).replace(' or ', ' and ')}" if len(
            groups) > 1 else ""
        out.append(f"- {named(ROUND_TRIP)}: each other queue's median over {called(lead)}'s"
                   f"{order}: " + "; ".join(trips_across(summary, lead, q) for q in against) + ".")
    out += ["", unjudged(summary)]
    return "\n".join(out).strip("\n")


def render_ring_verdict(summary):
    """The ring against each of its peers, per placement, in the verdict's words."""
    named = namer()
    out = []
    for g in summary.measured_groups():
        out.append(placement_line(summary, RING, g))
        out += said_for(summary, RING, g, named)
        out.append("")
    return "\n".join(out).rstrip("\n") or "No placement has a case of the ring's with an interval."


def render_batches(summary):
    """Each leader's range calls against the peers it led them with, per
    placement, in the verdict's words; None where no run measured any."""
    named = namer()
    out = []
    for g in summary.measured_groups():
        lines = [line for leader, queues in summary.led_peers.items() for line in
                 filter(None, (batch_phrase(summary, g, leader, q, named) for q in queues))]
        if lines:
            out += [f"With {cpus_phrase(summary, g)}:"] + lines + [""]
    return "\n".join(out).rstrip("\n") or None


def unjudged(summary):
    """What was not judged, as one paragraph: placements with too few pairs, no
    placement at all, the benchmark's peers no run measured."""
    notes = []
    for g in range(len(summary.groups)):
        if g not in summary.measured_groups():
            notes.append(f"Runs with {cpus_phrase(summary, g)} were too few to judge: "
                         f"{summary.settled_in(g)} measurements, "
                         f"fewer than {MIN_PAIRS} of any case.")
    if not summary.groups:
        notes.append(f"No placement: fewer than {MIN_GROUP_FLOORS} floors of any one, "
                     f"{len(summary.floors)} floors measured in all, so no pair is settled.")
    note = missing_note(summary)
    if note and summary.peers:
        notes.append(note)
    return " ".join(notes)
