"""The benchmark's verdict, computed from its recorded runs: one code path for a
single run, for a user's own runs and for the published ones.

Every run of the benchmark is kept whole as JSON (`norvane_bench` writes one under
build/bench/runs/ each time); the published ones are in docs/bench/runs/. This
package reads them, groups the runs into sittings, sorts each measured pair by
where the two vCPUs sat, computes per cell a geometric mean of the paired ratios
with a 95 % interval and a verdict word, and renders the verdict, the tables and
the chart's data. One module per concern:

  runs     loading the run files of each format, sittings, floors, placements
  stats    Student's t, the intervals, and the tests behind each word
  words    the verdict at a glance: a table per way of waiting, its figures and words
  render   the documents' blocks, the tables, the report and the chart's data
  cli      the commands below

Three commands use it:

  scripts/verdict [PATH...]   the verdict of the runs in PATH (folders of run files,
                              or run files), on standard output; writes nothing
  make bench                  this run's verdict with its absolute figures and chart
  scripts/publish             the documents' generated blocks from docs/bench/runs/

Only the standard library is used, and nothing random: the same runs give the same
figures digit for digit on any machine.
"""
