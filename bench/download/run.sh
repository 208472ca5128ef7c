#!/usr/bin/env bash
# Loopback download of a 96 MiB package from nginx, build/bin/download against the curl tool,
# alternating runs to the same disk. Prints
#   BENCH download ours=<MB/s> curl=<MB/s> ratio=<ours/curl>
# and, on stderr, the CPU time each took and the cost of the progress reporting per call.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/bench/cores.sh"
OURS="$(realpath -m "${DOWNLOAD:-$ROOT/build/bin/download}")"
PROGRESS_BENCH="$(realpath -m "${PROGRESS_BENCH:-$ROOT/build/bin/bench_transfer_progress}")"
RUNS="${RUNS:-7}"
SIZE=$((96 * 1024 * 1024))

[ -x "$OURS" ] || { echo "missing $OURS (release build first)" >&2; exit 2; }
command -v nginx >/dev/null || command -v /usr/sbin/nginx >/dev/null || { echo "nginx missing" >&2; exit 2; }
NGINX="$(command -v nginx || echo /usr/sbin/nginx)"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/bench-download.XXXXXX")"
NGINX_PID=""
cleanup() {
  if [ -n "$NGINX_PID" ]; then kill "$NGINX_PID" 2>/dev/null || true; wait "$NGINX_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/www" "$WORK/out" "$WORK/temp"
head -c "$SIZE" /dev/urandom > "$WORK/www/package.zip"
# nginx's workers may run as another user: let them read the package.
chmod 755 "$WORK" "$WORK/www"
chmod 644 "$WORK/www/package.zip"

PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat > "$WORK/nginx.conf" <<CONF
worker_processes 1;
pid $WORK/nginx.pid;
error_log $WORK/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $WORK/temp/body;
  proxy_temp_path $WORK/temp/proxy;
  fastcgi_temp_path $WORK/temp/fastcgi;
  uwsgi_temp_path $WORK/temp/uwsgi;
  scgi_temp_path $WORK/temp/scgi;
  types { application/zip zip; }
  server {
    listen 127.0.0.1:$PORT;
    root $WORK/www;
  }
}
CONF
"$NGINX" -e "$WORK/error.log" -p "$WORK" -c "$WORK/nginx.conf" -g 'daemon off;' &
NGINX_PID=$!
URL="http://127.0.0.1:$PORT/package.zip"
for _ in $(seq 1 100); do
  curl -sf -o /dev/null -I "$URL" && break
  sleep 0.05
done
curl -sf -o /dev/null -I "$URL" || { echo "nginx did not come up" >&2; cat "$WORK/error.log" >&2; exit 1; }

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.9f\", $* }"; }
# CPU seconds (user + system) of all finished children of this shell; `times` must run in this
# shell itself, not in a subshell.
cpu_total() { # variable
  times > "$WORK/times"
  printf -v "$1" '%s' "$(sed -n 2p "$WORK/times" | sed 's/m/ /g; s/s//g' | awk '{printf "%.6f", $1*60+$2+$3*60+$4}')"
}

ours_times=()
curl_times=()
ours_cpu=0
curl_cpu=0
cd "$WORK/out"
for i in $(seq 1 "$RUNS"); do
  rm -f "$WORK/out/"*
  cpu_total c0
  t0=$(now)
  ${ON_CORES[@]+"${ON_CORES[@]}"} "$OURS" "$URL" "$WORK/out/ours.zip" > "$WORK/ours.jsonl"
  t1=$(now)
  cpu_total c1
  [ "$(stat -c %s "$WORK/out/ours.zip")" = "$SIZE" ] || { echo "download: wrong size" >&2; exit 1; }
  tail -n1 "$WORK/ours.jsonl" | grep -qx '{"result":0}' || { echo "download failed" >&2; exit 1; }
  ours_times+=("$(calc "$t1 - $t0")")
  ours_cpu=$(calc "$ours_cpu + $c1 - $c0")

  rm -f "$WORK/out/"*
  cpu_total c0
  t0=$(now)
  curl -sf -o "$WORK/out/curl.zip" "$URL"
  t1=$(now)
  cpu_total c1
  [ "$(stat -c %s "$WORK/out/curl.zip")" = "$SIZE" ] || { echo "curl: wrong size" >&2; exit 1; }
  curl_times+=("$(calc "$t1 - $t0")")
  curl_cpu=$(calc "$curl_cpu + $c1 - $c0")
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
ours_s=$(median "${ours_times[@]}")
curl_s=$(median "${curl_times[@]}")
ours_mbs=$(calc "$SIZE / $ours_s / 1000000")
curl_mbs=$(calc "$SIZE / $curl_s / 1000000")
printf 'BENCH download ours=%.0f curl=%.0f ratio=%.2f\n' "$ours_mbs" "$curl_mbs" "$(calc "$ours_mbs / $curl_mbs")"
printf '# %d runs each, %d bytes; CPU per run (user+sys): ours=%.3fs curl=%.3fs; reports per run: %s\n' \
  "$RUNS" "$SIZE" "$(calc "$ours_cpu / $RUNS")" "$(calc "$curl_cpu / $RUNS")" \
  "$(($(wc -l < "$WORK/ours.jsonl") - 1))" >&2
if [ -x "$PROGRESS_BENCH" ]; then
  "$PROGRESS_BENCH" --benchmark_format=console 2>/dev/null | grep -E '^(BM_|# )' | sed 's/^/# /' >&2 || true
fi
