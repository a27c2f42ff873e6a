# What the benchmarks read of a process from /proc; sourced.

# CPU seconds a process has used, to the nanosecond: the sum of its threads'
# time on a processor (schedstat). /proc/PID/stat counts in clock ticks of
# 10 ms, which is a sixth of what a still screen costs in 10 s. A thread that
# ended is not in the sum: the processes measured keep theirs while measured.
# 0 once the process has gone.
cpu() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ ns += $1 } END { printf "%.6f\n", ns / 1e9 }'
}

# Bytes a process has read so far.
received() { awk '/^rchar/ {print $2}' "/proc/$1/io"; }
