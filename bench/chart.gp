# The benchmark's chart from the .dat files it writes: the throughput verdict
# (the ring over each peer), the round-trip distributions and the pipeline's.
#   gnuplot -e "dir='build/bench'; out='build/bench/chart.png'" bench/chart.gp
set terminal pngcairo size 1800,560 font ",10" noenhanced
set output out
set multiplot layout 1,3

set title "Throughput: the ring's rate over each queue's (above 1: the ring moved more)"
set style data histogram
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set logscale y 2
set yrange [0.25:64]
set ytics (0.25, 0.5, 1, 2, 4, 8, 16, 32, 64)
set ylabel "ring / queue, geometric mean of paired repetitions"
set xtics rotate by 35 right scale 0 font ",8"
set grid ytics
set key outside top center horizontal
plot dir."/verdict.dat" using 2:xtic(1) title columnheader(2), \
     "" using 3 title columnheader(3), \
     "" using 4 title columnheader(4), \
     1 with lines lc "black" dt 2 notitle

unset style
unset logscale y
set style data lines
set xtics norotate font ",10" autofreq
set ytics autofreq
set grid
set key bottom right
set ylabel "percentile"
set yrange [0:100]
set title "Round trip through two queues"
set xlabel "nanoseconds (log scale)"
set logscale x
plot dir."/roundtrip_floor.dat" using 1:2 with lines lw 2 title "cache-line floor", \
     dir."/roundtrip_spscring.dat" using 1:2 with lines lw 2 title "SpscRing", \
     dir."/roundtrip_boost.dat" using 1:2 with lines title "boost spsc_queue", \
     dir."/roundtrip_readerwriterqueue.dat" using 1:2 with lines title "ReaderWriterQueue", \
     dir."/roundtrip_mutex.dat" using 1:2 with lines title "mutex + deque"

set title "Pipeline: where an event's time goes"
set xlabel "microseconds (log scale)"
plot dir."/pipeline_hop.dat" using 1:2 with lines lw 2 title "hop: encoding to pop (input_ring)", \
     dir."/pipeline_line.dat" using 1:2 with lines lw 2 title "line: pop to line written (logger)", \
     dir."/pipeline_latency.dat" using 1:2 with lines title "whole event"
unset multiplot
