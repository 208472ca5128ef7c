# Sourced by every bench's run.sh: "--cores N" runs our side under taskset on processors
# 0 .. N-1, the peer tools as they are. Sets ON_CORES (a command prefix, empty without the option)
# and exports BENCH_CORES for the Python measurers.
ON_CORES=()
BENCH_CORES="${BENCH_CORES:-}"
while [ $# -gt 0 ]; do
  case "$1" in
    --cores)
      [ $# -ge 2 ] && [ "$2" -ge 1 ] 2>/dev/null || { echo "--cores takes a count of processors" >&2; exit 2; }
      BENCH_CORES="$2"
      shift 2
      ;;
    *) echo "unknown option $1 (only --cores N)" >&2; exit 2 ;;
  esac
done
if [ -n "$BENCH_CORES" ]; then
  command -v taskset >/dev/null || { echo "--cores needs taskset" >&2; exit 2; }
  ON_CORES=(taskset -c "0-$((BENCH_CORES - 1))")
  echo "# ours on $BENCH_CORES of $(nproc) processors" >&2
fi
export BENCH_CORES
