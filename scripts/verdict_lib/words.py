"""The verdict in words: the sentences of the README's "How fast" and of
`scripts/verdict`, each placement and each way of waiting said once."""

import re

from .runs import MIN_GROUP_FLOORS, RING, name_of, placement_words
from .stats import MIN_PAIRS, MIN_SITTINGS, WORDS, bound

# Each way of waiting and the round trip by name, and what they are, said the
# first time the verdict names them only.
WAITING = {"yield": ("**Yielding**", ", giving up the CPU whenever the queue is full or empty, "
                     "as the program's stages do"),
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


def verdict_phrase(summary, waiting, group, queue, first, leader=RING):
    """How the ring (or `leader`) did against one queue over one way of waiting's
    cells, its range calls' apart, in one sentence: the verdict words counted,
    and the lowest and highest ratio."""
    cells = (summary.cells() if leader == RING
             else summary.led_cells(leader, [queue], batched=False))
    counted, span = counted_phrase([summary.case((leader, name_of(cell, queue)), group)
                                    for cell in cells if cell[0] == waiting], first)
    subject = ("the ring is" if leader == RING else f"{leader} is") if first else "it is"
    phrase = f"Against {queue} {subject} {counted}"
    if span:
        phrase += f", at {span} times its throughput" if first else f", at {span} times"
    return phrase + "."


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
    return (f"- {named(term)}: against {queue} {leader} is {counted}"
            + (f", at {span} times its throughput." if span else "."))


def trip_phrase(queue, interval, first, leader="the ring"):
    """The round trip through one queue against the ring's (or `leader`'s), the
    way round the reader asks: how many times as long the other queue takes."""
    if interval.low is None:
        return f"{queue} not measured" + (f" ({plural(interval.n, 'pair')})" if interval.n else "")
    word = {"faster": f"{leader} faster", "slower": f"{leader} slower", "as fast": "as fast",
            "undecided": f"undecided, {ends(interval)}"}
    times = f"{interval.mean:.2f} times"
    return f"{queue} {'takes ' + times + ' as long as ' + leader if first else times} " \
        f"({word[interval.word]})"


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
        counts = [n for (leader, name), n in in_group.items() if name.startswith("throughput/")
                  and leader == RING and name.rsplit("/", 1)[1] in summary.peers
                  ] or list(in_group.values())
        low, high = summary.groups[g]
        runs = summary.runs_in(g)
        sittings = summary.sittings_in(g)
        times = f"{min(counts)}" + (f"–{max(counts)}" if min(counts) != max(counts) else "")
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
        # Each other leader's pairs with the peers through single calls, said
        # after the ring's of the same way of waiting.
        led = {leader: summary.led_in(leader, queues, summary.led_cells(leader, queues, False))
               for leader, queues in summary.led_peers.items()}
        for waiting in [w for w in ("yield", "spin") if any(c[0] == w for c in summary.cells())]:
            out.append(f"- {named(WAITING[waiting])}. "
                       + " ".join(verdict_phrase(summary, waiting, g, q, i == 0)
                                  for i, q in enumerate(summary.peers)))
            for leader, queues in led.items():
                waits = [q for q in queues if any(
                    c[0] == waiting for c in summary.led_cells(leader, [q], batched=False))]
                if waits:
                    out.append(f"- {named(WAITING[waiting])}, {leader} beside each peer. "
                               + " ".join(verdict_phrase(summary, waiting, g, q, i == 0, leader)
                                          for i, q in enumerate(waits)))
        trips = [(q, summary.case((RING, f"round trip/{q}"), g)) for q in summary.peers]
        if any(t.n for _, t in trips):
            out.append(f"- {named(ROUND_TRIP)}: " + ", ".join(trip_phrase(q, t, i == 0)
                                                       for i, (q, t) in enumerate(trips)) + ".")
        for leader, queues in summary.led_peers.items():
            trips = [(q, summary.case((leader, f"round trip/{q}"), g)) for q in queues
                     if (leader, f"round trip/{q}") in summary.keys]
            if any(t.n for _, t in trips):
                out.append(f"- {named(ROUND_TRIP)}, {leader} beside each peer: "
                           + ", ".join(trip_phrase(q, t, i == 0, leader)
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
