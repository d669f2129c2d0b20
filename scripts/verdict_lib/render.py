"""The renderings: the documents' generated blocks, the tables of every case,
the report `scripts/verdict` and `make bench` print, and the chart's data."""

import math
import re
import statistics

from .runs import (RING, Summary, cpus_of, floor_of, floors_of, group_index, groups_of,
                   is_batch, name_of, throughput_ratio)
from .stats import MARGIN, MIN_SITTINGS, WORDS, Interval
from .words import (BLOCKING, called, either, figure, lead_of, opponents, plural, render_glance,
                    render_verdict, versus, with_note)


def span_of(values):
    return f"{min(values)}" if min(values) == max(values) else f"{min(values)}–{max(values)}"


def entry(interval, sittings=0):
    """A case in a table: its word and interval, marked "(pairs)" where its
    placement has `sittings`, MIN_SITTINGS or more, but the case fewer, so that
    its pairs are its unit (a placement of fewer says so once, for all)."""
    if not interval.n:
        return "–"
    if not interval.measured:
        return interval.text()
    fell_back = interval.unit == "pairs" and sittings >= MIN_SITTINGS
    return f"{interval.word} {interval.text()}" + (" (pairs)" if fell_back else "")


def throughput_table(summary, queues, leader=RING, cells=None, more=()):
    """Per placement and cell, the leader's throughput over each queue's: the
    ring's over its peers' or its variants', or another leader's over the
    queues it led pairs with, in the cells it led them in (or `cells`); then a
    column for each (leader, queue) of `more`, in the same cells."""
    columns = [(leader, q) for q in queues] + list(more)
    if cells is None:
        cells = summary.cells() if leader == RING else summary.led_cells(leader, queues)
    out = ["| placement | waiting | regime | element | "
           + " | ".join(f"{'ring' if who == RING else who} / {q}" for who, q in columns)
           + " | pairs | sittings |",
           "|" + "---|" * (6 + len(columns))]
    for g in summary.measured_groups():
        for cell in cells:
            entries, pairs, sittings = [], [], []
            for who, q in columns:
                interval = summary.case((who, name_of(cell, q)), g)
                count = interval.sittings
                entries.append(entry(interval, summary.sittings_in(g)))
                pairs.append(interval.n)
                sittings.append(count)
            if max(pairs, default=0) == 0:
                continue
            out.append(f"| {summary.names[g]} | {cell[0]} | {cell[1]} | {cell[2]} | "
                       + " | ".join(entries) + f" | {span_of(pairs)} | {span_of(sittings)} |")
    return "\n".join(out)


def queue_columns(summary):
    """The columns each other leader adds to the ring's table: itself over each
    peer it led pairs with through single calls, in the ring's cells (the
    blocking queue's cells are its own, `render_blocking_cases`)."""
    ring = set(summary.cells())
    return [(leader, q) for leader, queues in summary.led_peers.items()
            for q in summary.led_in(leader, queues, [c for c in summary.led_cells(
                leader, queues, False) if c in ring])]


def render_blocking_cases(summary):
    """The blocking queue's throughput over each queue's it led pairs with, both
    sides in their waiting calls, by placement."""
    queues = summary.led_peers.get(BLOCKING)
    if not queues:
        return "No run here measured the blocking queues."
    return throughput_table(summary, queues, BLOCKING)


def render_batches(summary):
    """Each leader's range calls against the peers it led them with, by placement."""
    out = []
    for leader, queues in summary.led_peers.items():
        cells = summary.led_cells(leader, queues, True)
        if cells:
            out += [throughput_table(summary, summary.led_in(leader, queues, cells), leader,
                                     cells), ""]
    return "\n".join(out).rstrip("\n") or "No run here measured range calls."


def render_results(summary):
    return with_note(throughput_table(summary, summary.peers, more=queue_columns(summary)),
                     summary)


def render_variants(summary):
    if not summary.variants:
        return "No run here measured the variants."
    return throughput_table(summary, summary.variants)


def render_led_variants(summary):
    """Each other leader's throughput over its own variants, a table each: the
    queue beside itself at another spacing, atomic_queue beside its other
    configuration."""
    out = []
    for leader, queues in summary.led_variants.items():
        out += [f"{leader} over its variants:", throughput_table(summary, queues, leader), ""]
    return "\n".join(out).rstrip("\n") or "No run here measured another leader's variants."


def render_round_trip(summary, section="round trip"):
    """Per placement, each queue's median time over its leader's, and over the
    floor, in the round trips (or the wake-ups)."""
    out = ["| placement | queue | the queue's median over the leader's | its median over the "
           "floor | pairs | sittings |", "|---|---|---|---|---|---|"]
    led = [(RING, summary.peers + summary.variants)] + list(summary.led().items())
    for g in summary.measured_groups():
        for leader, queues in led:
            for q in queues:
                key = (leader, f"{section}/{q}")
                if key not in summary.keys:
                    continue
                ratio = summary.case(key, g)
                sittings = ratio.sittings
                over, _ = summary.cell(key, g, lambda rep: rep["queue"]["value"] / floor_of(rep))
                if ratio.n == 0:
                    continue
                who = q if leader == RING else f"{q}, over {leader}'s"
                out.append(f"| {summary.names[g]} | {who} | {entry(ratio, summary.sittings_in(g))} "
                           f"| {over.text()} "
                           f"| {ratio.n} | {sittings} |")
            ring = [(i, rep) for ((who, name), gg), p in summary.pairs.items()
                    if gg == g and who == leader and name.startswith(f"{section}/")
                    for i, rep in p]
            if ring:
                over = Interval([rep["ring"]["value"] / floor_of(rep) for _, rep in ring],
                                [summary.sitting[i] for i, _ in ring])
                who = "the ring, in every pair above" if leader == RING else (
                    f"{leader}, in every pair it led above")
                out.append(f"| {summary.names[g]} | {who} | – "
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


def build_of(run):
    """What a run's file records it was built with, as one line, or None."""
    build = run.get("build")
    if not build:
        return None
    peers = "; ".join(f"{name}: {peer['package']}"
                      + (f" {peer['version']}" if peer["package"] != "not a package" else "")
                      for name, peer in build["peers"].items())
    return (f"{build['compiler']}, {build['library']}, `{build['flags']}`, kernel "
            f"{build['kernel']}, commit {build['commit']}; {peers}")


def render_runs(summary):
    out = ["| run (UTC) | sitting | commit | mode | repetitions asked, held | floors, ns "
           "| pairs settled / measured | built with |", "|---|---|---|---|---|---|---|---|"]
    builds = {}  # each build recorded, in the order the runs first show it -> its number
    for i, run in enumerate(summary.runs):
        floors = floors_of(run)
        measured = sum(len(row["repetitions"]) for row in run["rows"] if row.get("paired"))
        settled = sum(1 for p in summary.pairs.values() for j, _ in p if j == i)
        span = f"{min(floors):.0f}–{max(floors):.0f}" if floors else "–"
        held = [len(row["repetitions"]) for row in run["rows"] if row.get("paired")]
        build = build_of(run)
        key = builds.setdefault(build, len(builds) + 1) if build else "not recorded"
        out.append(f"| {run['time']} | {summary.sitting[i]} | {run['commit']} | {run['mode']} "
                   f"| {run['repetitions']}, {span_of(held) if held else '–'} | {span} "
                   f"| {settled} / {measured} | {key} |")
    machines = sorted({run["machine"] for run in summary.runs})
    out.append("")
    out.append("Machine: " + "; ".join(machines) + ".")
    for build, key in builds.items():
        out += ["", f"Built with {key}: {build}."]
    return "\n".join(out)


def render_waits(summary):
    """Per way of waiting and queue, the tries per element that found the queue
    full or empty, over every settled pair of every placement."""
    out = ["| waiting | queue | full, median | full, largest | empty, median | empty, largest |",
           "|---|---|---|---|---|---|"]
    for waiting in ("spin", "yield"):
        for q in ["the ring"] + summary.peers:
            full, empty = [], []
            for ((leader, name), g), pairs in summary.pairs.items():
                parts = name.split("/")
                if parts[0] != "throughput" or parts[1] != waiting or leader != RING:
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
            ((RING, name_of(("spin", "consumer slower", "8-byte"), q)), g), [])]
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
                                      ((RING, name_of((waiting,) + cell[1:], peer)), g), [])
                                  if j == i]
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
                    pairs = [rep for _, rep in summary.pairs.get(((leader, name_of(cell, q)), g),
                                                                 [])]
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
        trips = [(RING, "Round trip", "the ring", queues, "round trip")]
        trips += [(leader, f"{section.capitalize()} beside {leader}", leader, led, section)
                  for leader, led in summary.led().items()
                  for section in ("round trip", "wake-up")]
        for leader, title, who, members, section in trips:
            rows = []
            for q in members:
                pairs = [rep for _, rep in summary.pairs.get(((leader, f"{section}/{q}"), g), [])]
                if pairs:
                    rows.append(f"| {q} | {median(pairs, 'queue'):.0f} "
                                f"| {median(pairs, 'ring'):.0f} "
                                f"| {statistics.median(floor_of(rep) for rep in pairs):.0f} |")
            if rows:
                out += [f"{title}, {summary.names[g]}: ns, each the median over the settled "
                        "pairs:", f"| queue | the queue | {who}, beside it | the floor, beside it |",
                        "|---|---|---|---|"] + rows + [""]
    return "\n".join(out).rstrip("\n")


def render_blocks(summary):
    return {
        "verdict": render_verdict(summary),
        "glance": render_glance(summary),
        "batches": render_batches(summary),
        "blocking": render_blocking_cases(summary),
        "wake-up": render_round_trip(summary, "wake-up"),
        "results": render_results(summary),
        "runs": render_runs(summary),
        "placements": render_placements(summary),
        "variants": render_variants(summary),
        "led-variants": render_led_variants(summary),
        "round-trip": render_round_trip(summary),
        "waits": render_waits(summary),
        "full-when-consumer-slower": render_full_when_consumer_slower(summary),
        "spin-yield": render_spin_yield(summary),
        "logger": render_unpaired(summary, "logger"),
        "pipeline": render_unpaired(summary, "pipeline"),
        "held": render_held(summary),
        "words": render_words(summary),
    }


def render_report(summary, label):
    """What `scripts/verdict` and `make bench` print: the runs named, the verdict
    in the README's tables and every placement's, every case by placement, and for a single run its
    absolute figures, the logger's and the pipeline's."""
    runs, sittings = len(summary.runs), len(set(summary.sitting))
    machines = "; ".join(sorted({run["machine"] for run in summary.runs}))
    cpus = sorted({cpus_of(run) for run in summary.runs}, key=str)
    pinned = "; ".join(f"producer on CPU {p}, consumer on CPU {c}" for p, c in cpus)
    out = [f"Verdict of {label}: {plural(runs, 'run')}, {plural(sittings, 'sitting')}, "
           f"on {machines} ({pinned}).", "", render_verdict(summary), "",
           "Every placement:", "", render_glance(summary), ""]
    out += ["Every case: the ring's throughput over each queue's"
            + "".join(f", and {leader}'s over each peer's it led pairs with"
                      for leader in dict.fromkeys(who for who, _ in queue_columns(summary)))
            + ", the geometric mean with its 95 % interval, by placement:",
            throughput_table(summary, summary.peers, more=queue_columns(summary))]
    if summary.variants:
        out += ["", "The ring over its variants:", render_variants(summary)]
    for leader, queues in summary.led_peers.items():
        cells = summary.led_cells(leader, queues, True)
        if cells:
            out += ["", f"In batches: {leader}'s throughput over each queue's through their range "
                    "calls, the geometric mean with its 95 % interval, by placement:",
                    throughput_table(summary, summary.led_in(leader, queues, cells), leader,
                                     cells)]
    if BLOCKING in summary.led_peers:
        out += ["", f"Both sides in their waiting calls: {BLOCKING}'s throughput over each "
                "queue's, the geometric mean with its 95 % interval, by placement:",
                render_blocking_cases(summary)]
    for section in ("round trip", "wake-up"):
        if any(name.startswith(f"{section}/") for _, name in summary.keys):
            out += ["", f"Each {section}: the queue's median time over its leader's, by "
                    "placement:", render_round_trip(summary, section)]
    if summary.led_variants:
        out += ["", render_led_variants(summary)]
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
    .dat file in the layout scripts/publish.gp reads: a block per queue the
    verdict's leader was paired with (the queue of objects, or the ring in runs
    without it), titled on its first line, a line per cell: the cell, the
    leader's ratio, the interval's ends (the ratio for both where the cell has
    no interval); the range all panels share, in range.txt; and the leader's
    name, in leader.txt."""
    directory.mkdir(parents=True, exist_ok=True)
    for old in (list(directory.glob("placement-*")) + list(directory.glob("range.txt"))
                + list(directory.glob("leader.txt"))):
        old.unlink()
    lead = lead_of(summary)
    cells = [c for c in summary.cells() if not is_batch(c)]
    drawn = []
    for n, g in enumerate(summary.measured_groups()):
        lines = []
        for q in opponents(summary, lead):
            lines.append(f'"{q}"')
            for cell in cells:
                interval = versus(summary, lead, q, "throughput/" + "/".join(cell), g)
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
    (directory / "leader.txt").write_text(called(lead) + "\n")


def render_held(summary):
    """Whether pairs of one run are independent draws: per run, placement, cell and
    peer with an interval over that run's settled pairs, whether the interval holds
    the geometric mean of the cell's settled pairs over every run."""
    held = total = 0
    runs = []  # per run-cell, how many runs its cell's mean is over
    for g in summary.measured_groups():
        for cell in summary.cells():
            for q in summary.peers:
                pairs = summary.pairs.get(((RING, name_of(cell, q)), g), [])
                overall = Interval([throughput_ratio(rep) for _, rep in pairs]).mean
                for i in sorted({i for i, _ in pairs}):
                    runs.append(len({i for i, _ in pairs}))
                    one = Interval([throughput_ratio(rep) for j, rep in pairs if j == i])
                    if one.low is not None:
                        total += 1
                        held += one.low <= overall <= one.high
    share = f"{100 * held / total:.0f} %" if total else "–"
    over = f"{span_of(runs)} runs" if runs else "its runs"
    return (f"{held} of {total} run-cells ({share}): one run's 95 % interval over its own "
            f"pairs holds the mean over every run that measured the cell there ({over}).")


def kind_of(summary, key):
    """What a case, (leader, name), compares, as the words block counts it: its
    section, its leader and whether the other is a peer or a variant."""
    leader, name = key
    section, queue = name.split("/", 1)[0], name.rsplit("/", 1)[1]
    variants = summary.variants if leader == RING else summary.led_variants.get(leader, [])
    return (section, "the ring" if leader == RING else leader,
            "its variants" if queue in variants else "its peers")


def words_of(summary):
    """Every case the documents give a word, in every placement with an interval
    anywhere: (name, placement) -> its word. A case some placements lack is
    not measured there."""
    keys = sorted({key for key, _ in summary.pairs})
    return {(key, g): summary.case(key, g).word
            for g in summary.measured_groups() for key in keys}


def left_out(summary):
    """Per sitting: how many of the words change when every case is judged again
    without its runs, the placements held as all the runs found them, so that
    each case keeps its pairs but that sitting's; and whether the other runs'
    floors alone would have found other placements."""
    full = words_of(summary)
    changes = []
    for sitting in dict.fromkeys(summary.sitting):
        kept = [run for run, s in zip(summary.runs, summary.sitting) if s != sitting]
        if not kept:
            continue
        other = Summary(kept, summary.described, summary.groups)
        moved = groups_of([f for run in kept for f in floors_of(run)]) != summary.groups
        changes.append((sitting, sum(1 for (key, g), word in full.items()
                                     if other.case(key, g).word != word), moved))
    return changes


def render_words(summary):
    """The words counted over every case, by what the cases compare; how many
    undecided cases only the correction leaves so, and how many faster or slower
    ones are also within the margin; and how many words change when one sitting
    is left out."""
    words = words_of(summary)
    counts = {}
    for (key, g), word in words.items():
        kind = counts.setdefault(kind_of(summary, key), {})
        kind[word] = kind.get(word, 0) + 1
    out = ["| cases | " + " | ".join(WORDS) + " | all |", "|" + "---|" * (len(WORDS) + 2)]
    total = {}
    for kind in sorted(counts, key=lambda k: (k[0] != "throughput", k[1] != "the ring", k)):
        for word, n in counts[kind].items():
            total[word] = total.get(word, 0) + n
        out.append(f"| {kind[0]}, {kind[1]} against {kind[2]} | "
                   + " | ".join(str(counts[kind].get(w, 0)) for w in WORDS)
                   + f" | {sum(counts[kind].values())} |")
    out.append("| every case | " + " | ".join(str(total.get(w, 0)) for w in WORDS)
               + f" | {len(words)} |")
    cases = [summary.case(key, g) for key, g in words]
    one_side = sum(1 for c in cases if c.word == "undecided" and (c.low > 1 or c.high < 1))
    also = sum(1 for c in cases if c.word in ("faster", "slower") and c.equivalent)
    out += ["", f"Of the undecided cases, {one_side} have a 95 % interval on one side of 1 "
            "that the correction for their family's other cases does not keep there. Of the "
            f"faster and slower ones, {also} are also within the margin (their 90 % interval "
            f"within 1/{MARGIN}–{MARGIN}); their word is their direction."]
    changes = left_out(summary)
    if not changes:
        out += ["", "One sitting: none to leave out."]
        return "\n".join(out)
    counts = [n for _, n, _ in changes]
    worst = either([s for s, n, _ in changes if n == max(counts)])
    moved = either([s for s, _, m in changes if m])
    out += ["", f"Leaving out one sitting at a time, each of the {len(changes)}, and judging "
            f"every case again on the pairs left, in the same placements, changes "
            f"{span_of(counts)} of these {len(words)} words, depending on the sitting left out: "
            f"at most {max(counts)}, without the sitting of {worst}."]
    if moved:
        out[-1] += (f" Without the sitting of {moved}, the floors left would "
                    "have drawn the placements otherwise.")
    return "\n".join(out)
