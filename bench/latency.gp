# Latency distributions from the benchmark's .dat files (value, percentile).
# gnuplot -e "dir='build/bench'; out='docs/bench/latency.png'" bench/latency.gp
set terminal pngcairo size 1200,500 font ",10" noenhanced
set output out
set multiplot layout 1,2
set grid
set key bottom right
set ylabel "percentile"
set yrange [0:100]

set title "Round trip through two queues"
set xlabel "nanoseconds (log scale)"
set logscale x
plot dir."/roundtrip_floor.dat" using 1:2 with lines lw 2 title "cache-line floor", \
     dir."/roundtrip_spscring.dat" using 1:2 with lines lw 2 title "SpscRing", \
     dir."/roundtrip_spscring_own_first.dat" using 1:2 with lines dt 2 title "SpscRing, own counter first", \
     dir."/roundtrip_spscring_other_first.dat" using 1:2 with lines dt 3 title "SpscRing, other counter first", \
     dir."/roundtrip_boost.dat" using 1:2 with lines title "boost spsc_queue", \
     dir."/roundtrip_readerwriterqueue.dat" using 1:2 with lines title "ReaderWriterQueue", \
     dir."/roundtrip_mutex.dat" using 1:2 with lines title "mutex + deque"

set title "Pipeline: where an event's time goes"
set xlabel "microseconds (log scale)"
plot dir."/pipeline_hop.dat" using 1:2 with lines lw 2 title "hop: encoding to pop (input_ring)", \
     dir."/pipeline_line.dat" using 1:2 with lines lw 2 title "line: pop to line written (logger)", \
     dir."/pipeline_latency.dat" using 1:2 with lines title "whole event"
unset multiplot
