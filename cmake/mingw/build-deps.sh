#!/usr/bin/env bash
# Builds, for 32-bit Windows, the libraries that Debian ships only for the host, each from
# Debian's own source package, and installs them under PREFIX with their CMake package files:
#   curl         static libcurl, HTTP and HTTPS, TLS by Schannel (the Windows certificate
#                store, no further library), with zlib             (find_package(CURL))
#   cpp-httplib  static, plain HTTP, for the tests' servers     (find_package(httplib))
#   libzip       static, deflate only, for the UI kit's archive (find_package(libzip))
#   pugixml      static, for the UI kit's layout                (find_package(pugixml))
# Each package leaves a stamp, so it is built once; a change of its recipe or of the toolchain
# file builds it again.
# usage: build-deps.sh PREFIX WORKDIR
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
PREFIX="$1"
WORK="$2"
JOBS="${JOBS:-$(nproc)}"
TOOLCHAIN="$HERE/../toolchain-mingw32.cmake"

log() { printf '== %s\n' "$*" >&2; }

# The unpacked source folder of a Debian source package, fetched with apt-get source when
# it is not there yet.
source_dir() { # package
  local pkg=$1 dir
  mkdir -p "$WORK/src"
  dir="$(find "$WORK/src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | sort | tail -n1)"
  if [ -z "$dir" ]; then
    log "fetching Debian's $pkg source package"
    # apt drops to the _apt user for downloads; let it write here.
    chmod 777 "$WORK/src"
    (cd "$WORK/src" && apt-get source -q "$pkg" >"$WORK/$pkg-source.log" 2>&1) || {
      cat "$WORK/$pkg-source.log" >&2
      echo "apt-get source $pkg failed (are deb-src entries configured? ./run deps adds them)" >&2
      exit 1
    }
    dir="$(find "$WORK/src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | sort | tail -n1)"
  fi
  echo "$dir"
}

# Configures, builds and installs one CMake source tree into PREFIX.
cmake_install() { # name srcdir cmake-args...
  local name=$1 src=$2
  shift 2
  local build="$WORK/$name-build"
  rm -rf "$build"
  cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DUPDATER_WINDOWS_DEPS="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF \
    "$@" >"$WORK/$name-configure.log" 2>&1 || { tail -n 60 "$WORK/$name-configure.log" >&2; exit 1; }
  cmake --build "$build" -j "$JOBS" >"$WORK/$name-build.log" 2>&1 || { tail -n 60 "$WORK/$name-build.log" >&2; exit 1; }
  cmake --install "$build" >"$WORK/$name-install.log" 2>&1 || { tail -n 30 "$WORK/$name-install.log" >&2; exit 1; }
}

# Runs build_<name> unless its stamp says this recipe built it already. The recipe is the
# package's own build function, the shared steps and the toolchain file, so a change to one
# package's options rebuilds that package only.
package() { # name
  local name=$1 stamp="$PREFIX/.stamp-$1" recipe
  recipe="$({ declare -f source_dir cmake_install "build_$name"; grep -v "^ *#" "$TOOLCHAIN"; } | sha256sum | cut -c1-16)"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
    return 0
  fi
  local start
  start=$(date +%s)
  rm -f "$stamp"
  "build_$name"
  echo "$recipe" >"$stamp"
  log "$name built for Windows in $(($(date +%s) - start)) s"
}

build_curl() {
  local src
  src="$(source_dir curl)"
  log "building static libcurl from $(basename "$src")"
  rm -rf "$PREFIX/include/curl" "$PREFIX/lib/cmake/CURL" "$PREFIX/lib/libcurl.a"
  # HTTP and HTTPS only. TLS comes from Windows itself (Schannel, which checks certificates
  # against the Windows certificate store by default, as libcurl's defaults ask); no other
  # protocol, no optional library but zlib.
  cmake_install curl "$src" \
    -DBUILD_CURL_EXE=OFF \
    -DBUILD_TESTING=OFF \
    -DENABLE_MANUAL=OFF \
    -DHTTP_ONLY=ON \
    -DCURL_ENABLE_SSL=ON \
    -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_SCHANNEL=ON \
    -DCURL_WINDOWS_SSPI=ON \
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
    -DPICKY_COMPILER=OFF
}

build_httplib() {
  local src
  src="$(source_dir cpp-httplib)"
  log "building static cpp-httplib from $(basename "$src")"
  rm -rf "$PREFIX/include/httplib.h" "$PREFIX/lib/cmake/httplib" "$PREFIX"/lib/libhttplib.a
  # Compiled (header split into a source file) so that tests do not compile the server each
  # time; plain HTTP only, as the tests' servers speak.
  cmake_install httplib "$src" \
    -DHTTPLIB_COMPILE=ON \
    -DHTTPLIB_USE_OPENSSL_IF_AVAILABLE=OFF \
    -DHTTPLIB_USE_ZLIB_IF_AVAILABLE=OFF \
    -DHTTPLIB_USE_BROTLI_IF_AVAILABLE=OFF
}

build_libzip() {
  local src
  src="$(source_dir libzip)"
  log "building static libzip from $(basename "$src")"
  rm -rf "$PREFIX/include/zip.h" "$PREFIX/include/zipconf.h" "$PREFIX/lib/cmake/libzip" "$PREFIX/lib/libzip.a"
  # Reading stored and deflated entries is all the kit asks of it: no other method, no crypto.
  cmake_install libzip "$src" \
    -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF \
    -DENABLE_BZIP2=OFF \
    -DENABLE_LZMA=OFF \
    -DBUILD_TOOLS=OFF \
    -DBUILD_REGRESS=OFF \
    -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOC=OFF
}

build_pugixml() {
  local src
  src="$(source_dir pugixml)"
  log "building static pugixml from $(basename "$src")"
  rm -rf "$PREFIX/include/pugixml.hpp" "$PREFIX/include/pugiconfig.hpp" "$PREFIX/lib/cmake/pugixml" "$PREFIX/lib/libpugixml.a"
  cmake_install pugixml "$src" -DPUGIXML_BUILD_TESTS=OFF
}

mkdir -p "$PREFIX"
package curl
package httplib
package libzip
package pugixml
