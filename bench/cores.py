"""The command prefix that runs our side of a bench on the processors that --cores chose
(bench/cores.sh exports BENCH_CORES); empty when the option was not given."""
import os


def on_cores():
    n = os.environ.get("BENCH_CORES")
    return ["taskset", "-c", "0-%d" % (int(n) - 1)] if n else []
