# The benchmark's chart from the .dat files it writes: the throughput verdict
# (the ring over each queue, with the range of its paired repetitions), the
# round-trip distributions and the pipeline's. Every file holds a block per
# queue or figure, titled by its first line: the queues, their names and the
# cases are the data's.
#   gnuplot -e "dir='build/bench'; out='build/bench/chart.png'" bench/chart.gp
set terminal pngcairo size 1800,560 font ",10" noenhanced
set output out
set multiplot layout 1,3

# Counted before any range is set: stats skips points outside the ranges.
verdict = dir."/verdict.dat"
stats verdict using 2 nooutput
queues = STATS_blocks
cases = STATS_records / queues
stats dir."/roundtrip.dat" using 1 nooutput
trips = STATS_blocks
stats dir."/pipeline.dat" using 1 nooutput
figures = STATS_blocks

# Each queue's points in a lane of the case's column.
lane(q) = (q - (queues - 1) / 2.0) * 0.8 / queues
set title "Throughput: the ring's rate over each queue's (above 1: the ring moved more)"
set logscale y 2
set yrange [0.25:64]
set ytics (0.25, 0.5, 1, 2, 4, 8, 16, 32, 64)
set ylabel "ring / queue: geometric mean and range of paired repetitions"
set xrange [-0.5:cases - 0.5]
set xtics rotate by 35 right scale 0 font ",8"
set grid ytics
set key outside top center horizontal
plot verdict skip 1 index 0 using 0:(NaN):xtic(1) notitle, \
     for [q = 0:queues - 1] verdict index q using ($0 + lane(q)):2:3:4 \
       with yerrorbars pt 7 ps 0.6 title columnheader(1), \
     1 with lines lc "black" dt 2 notitle

unset logscale y
set style data lines
set xrange [*:*]
set xtics norotate font ",10" autofreq
set ytics autofreq
set grid
set key bottom right
set ylabel "percentile"
set yrange [0:100]
set logscale x
set title "Round trip through two queues"
set xlabel "nanoseconds (log scale)"
plot for [i = 0:trips - 1] dir."/roundtrip.dat" index i using 1:2 lw 2 title columnheader(1)

set title "Pipeline: where an event's time goes"
set xlabel "microseconds (log scale)"
plot for [i = 0:figures - 1] dir."/pipeline.dat" index i using 1:2 lw 2 title columnheader(1)
unset multiplot
