# The timeline of one recorded run, from the timeline.dat that
# `norvane_bench --trace` writes: one row per tick, each step a bar from its
# start to its end, measured from the start of the tick's first step; the three
# threads' bars are drawn a little apart.
#   gnuplot -e "dir='build/trace'; out='build/trace/timeline.png'" bench/timeline.gp
set terminal pngcairo size 1400,700 font ",10" noenhanced
set output out
set title "One run, tick by tick: where each step ran and how long it took"
set xlabel "microseconds since the tick's snapshot began to be made (log scale)"
set ylabel "tick"
set logscale x
set xrange [1:*]
set yrange [30:-1]
set ytics 0, 2, 29
set grid xtics
set key outside right top
# Each thread's bars in a lane of the tick's row.
lane(track) = (track - 2) * 0.25
# Spans that begin at 0 begin at the axis.
from(x) = x < 1 ? 1 : x
steps = '"make snapshot" "push into perception_ring" "pop from perception_ring" "decide and encode" "push into input_ring" "pop from input_ring" "write device line"'
threads = "memory_thread memory_thread decision_thread decision_thread decision_thread main main"
plot dir."/timeline.dat" using (from($4)):($1 + lane($2)):(from($5) - from($4)):(0):($3 + 1) \
       with vectors nohead lw 5 lc variable notitle, \
     for [s = 1:7] NaN with lines lw 5 lc s \
       title sprintf("%s (%s)", word(steps, s), word(threads, s))
