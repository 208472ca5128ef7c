#!/usr/bin/env bash
# Builds a static libcurl for 32-bit Windows from Debian's own curl source package: HTTP only,
# with zlib, no TLS. Installs it under PREFIX (lib/libcurl.a, include/curl, lib/cmake/CURL) and
# leaves a stamp there, so it is built once; a change of this script builds it again.
# usage: build-curl.sh PREFIX WORKDIR
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
PREFIX="$1"
WORK="$2"
JOBS="${JOBS:-$(nproc)}"
STAMP="$PREFIX/.curl-stamp"
want="$(sha256sum "$HERE/build-curl.sh" "$HERE/../toolchain-mingw32.cmake" | sha256sum | cut -c1-16)"

if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$want" ] && [ -f "$PREFIX/lib/libcurl.a" ]; then
  exit 0
fi

log() { printf '== %s\n' "$*" >&2; }
start=$(date +%s)
mkdir -p "$WORK/src"
src="$(find "$WORK/src" -maxdepth 1 -type d -name 'curl-*' | sort | tail -n1)"
if [ -z "$src" ]; then
  log "fetching Debian's curl source package"
  # apt drops to the _apt user for downloads; let it write here.
  chmod 777 "$WORK/src"
  (cd "$WORK/src" && apt-get source -q curl >"$WORK/apt-source.log" 2>&1) || {
    cat "$WORK/apt-source.log" >&2
    echo "apt-get source curl failed (are deb-src entries configured? ./run deps adds them)" >&2
    exit 1
  }
  src="$(find "$WORK/src" -maxdepth 1 -type d -name 'curl-*' | sort | tail -n1)"
fi
log "building static libcurl for mingw from $(basename "$src")"

build="$WORK/curl-build"
rm -rf "$build" "$PREFIX/include/curl" "$PREFIX/lib/cmake/CURL" "$PREFIX/lib/libcurl.a"
# Everything but plain HTTP is left out: no TLS, no other protocol, no optional library but zlib.
cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$HERE/../toolchain-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  -DBUILD_SHARED_LIBS=OFF \
  -DBUILD_CURL_EXE=OFF \
  -DBUILD_TESTING=OFF \
  -DENABLE_MANUAL=OFF \
  -DHTTP_ONLY=ON \
  -DCURL_ENABLE_SSL=OFF \
  -DCURL_USE_OPENSSL=OFF \
  -DCURL_USE_SCHANNEL=OFF \
  -DCURL_WINDOWS_SSPI=OFF \
  -DCURL_ZLIB=ON \
  -DCURL_BROTLI=OFF \
  -DCURL_ZSTD=OFF \
  -DUSE_NGHTTP2=OFF \
  -DUSE_LIBIDN2=OFF \
  -DUSE_WIN32_IDN=OFF \
  -DUSE_WIN32_LDAP=OFF \
  -DCURL_USE_LIBPSL=OFF \
  -DCURL_USE_LIBSSH2=OFF \
  -DCURL_USE_LIBSSH=OFF \
  -DCURL_USE_GSSAPI=OFF \
  -DENABLE_ARES=OFF \
  -DENABLE_THREADED_RESOLVER=ON \
  -DENABLE_UNIX_SOCKETS=OFF \
  -DCURL_DISABLE_LDAP=ON \
  -DCURL_DISABLE_LDAPS=ON \
  -DPICKY_COMPILER=OFF \
  >"$WORK/curl-configure.log" 2>&1 || { tail -n 60 "$WORK/curl-configure.log" >&2; exit 1; }
cmake --build "$build" -j "$JOBS" >"$WORK/curl-build.log" 2>&1 || { tail -n 60 "$WORK/curl-build.log" >&2; exit 1; }
cmake --install "$build" >"$WORK/curl-install.log" 2>&1 || { tail -n 30 "$WORK/curl-install.log" >&2; exit 1; }
echo "$want" >"$STAMP"
log "libcurl built in $(($(date +%s) - start)) s"
