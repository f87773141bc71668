# The scaling plot of bench/run: wall time over size for each scenario, and
# throughput over threads. Call with -e "dir='<results folder>'".
data = dir . "/scaling.dat"
set terminal pngcairo size 1400,1000 font ",10"
set output dir . "/scaling.png"
set multiplot layout 2,3 title "OrvaMail beside the Python and GMime peers and the floors (medians)"
set logscale xy
set grid
set key top left
set xlabel "size (fraction of the full scenario)"
set ylabel "wall time (s)"
set format x "%g"

set title "2,000 small messages"
plot data index 0 using 1:2 with linespoints title "OrvaMail", \
     "" index 0 using 1:3 with linespoints title "Python peer", \
     "" index 0 using 1:4 with linespoints title "floor", \
     "" index 0 using 1:5 with linespoints title "GMime peer", \
     "" index 0 using 1:6 with linespoints title "floor-best"

set title "100 MiB attachment"
plot data index 1 using 1:2 with linespoints title "OrvaMail", \
     "" index 1 using 1:3 with linespoints title "Python peer", \
     "" index 1 using 1:4 with linespoints title "floor", \
     "" index 1 using 1:5 with linespoints title "base64 -w 60 + flush", \
     "" index 1 using 1:6 with linespoints title "GMime peer", \
     "" index 1 using 1:7 with linespoints title "floor-best"

set title "100,000 recipients in 10,000 domains (whole send)"
plot data index 2 using 1:2 with linespoints title "OrvaMail", \
     "" index 2 using 1:3 with linespoints title "Python peer", \
     "" index 2 using 1:4 with linespoints title "floor", \
     "" index 2 using 1:5 with linespoints title "GMime peer", \
     "" index 2 using 1:6 with linespoints title "floor-best"

set title "100,000 recipients: parse and sort"
plot data index 3 using 1:2 with linespoints title "OrvaMail", \
     "" index 3 using 1:3 with linespoints title "Python peer", \
     "" index 3 using 1:4 with linespoints title "sort -f"

set title "2,000 small messages over threads, one folder"
set logscale x 2
unset logscale y
set xlabel "threads"
set ylabel "messages per second"
set xtics (1, 2, 4, 8)
set xrange [0.8:10]
set yrange [0:*]
plot data index 4 using 1:2 with linespoints title "OrvaMail", \
     "" index 4 using 1:3 with linespoints title "Python peer", \
     "" index 4 using 1:4 with linespoints title "floor"
unset multiplot
