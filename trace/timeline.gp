# The timeline of one recorded run, from the timeline.dat that
# `norvane_trace` writes: one row per tick, each step a bar from its
# start to its end, measured from the start of the tick's first step; the
# threads' bars are drawn a little apart. The steps, their names and the ticks
# are the data's: a block per step, titled with the step and its thread.
#   gnuplot -e "dir='build/trace'; out='build/trace/timeline.png'" trace/timeline.gp
set terminal pngcairo size 1400,700 font ",10" noenhanced
set output out
file = dir."/timeline.dat"
stats file using 1:2 nooutput
steps = STATS_blocks
ticks = STATS_max_x + 1
tracks = STATS_max_y
set title "One run, tick by tick: where each step ran and how long it took"
set xlabel "microseconds since the tick's snapshot began to be made (log scale)"
set ylabel "tick"
set logscale x
set xrange [1:*]
set yrange [ticks:-1]
set ytics 0, 2, ticks - 1
set grid xtics
set key outside right top
# Each thread's bars in a lane of the tick's row, around its middle.
lane(track) = (track - (tracks + 1) / 2.0) * 0.25
# Spans that begin at 0 begin at the axis.
from(x) = x < 1 ? 1 : x
plot for [s = 0:steps - 1] file index s using (from($3)):($1 + lane($2)):(from($4) - from($3)):(0) \
       with vectors nohead lw 5 lc s + 1 title columnheader(1)
