# The verdict's chart from scripts/verdict's data, for the published runs
# (scripts/publish --chart-data) and for one run (make bench): one panel per
# placement of the two vCPUs, the verdict's leader's throughput (the queue of
# objects', or the ring's in runs without it) over each other queue's in every
# cell, a point at the geometric mean of the settled pairs with its 95 %
# interval (a point alone where a cell has too few pairs for one). The
# placements, the queues, the cells, the range (range.txt) and the leader
# (leader.txt) are the data's.
#   gnuplot -e "dir='build/publish'; out='docs/bench/chart.png'" scripts/publish.gp
files = system("ls ".dir."/placement-*.dat")
panels = words(files)
range = system("cat ".dir."/range.txt")
leader = system("cat ".dir."/leader.txt")
set terminal pngcairo size 1200,(420 * panels) font ",10" noenhanced
set output out
set multiplot layout panels,1

set logscale y 2
set yrange [real(word(range, 1)):real(word(range, 2))]
set ylabel leader." / queue, 95 % interval"
set xtics rotate by 35 right scale 0 font ",8"
set grid ytics
set key outside top center horizontal
do for [p = 1:panels] {
  file = word(files, p)
  title = system("cat ".dir."/placement-".(p - 1).".title")
  stats file using 2 nooutput
  queues = STATS_blocks
  cases = STATS_records / queues
  lane(q) = (q - (queues - 1) / 2.0) * 0.8 / queues
  set title "Throughput, ".title.": above 1 ".leader." moved more"
  set xrange [-0.5:cases - 0.5]
  plot file skip 1 index 0 using 0:(NaN):xtic(1) notitle, \
       for [q = 0:queues - 1] file index q using ($0 + lane(q)):2:3:4 \
         with yerrorbars pt 7 ps 0.6 title columnheader(1), \
       1 with lines lc "black" dt 2 notitle
}
unset multiplot
