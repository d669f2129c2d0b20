"""The commands: `scripts/verdict` and `scripts/publish`."""

import argparse
import pathlib
import sys

from .render import render_blocks, render_held, render_report, rewrite, write_chart_data
from .runs import RUN_FOLDERS, Summary, load_runs

ROOT = pathlib.Path(__file__).resolve().parents[2]

DOCUMENTS = ("README.md", "docs/PERFORMANCE.md")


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
