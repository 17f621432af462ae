#!/usr/bin/env bash
# Usage: scripts/deps.sh linux|windows|all
#   linux:   what the dev build and its tests need (./run)
#   windows: what the Windows cross-build of the DLL and of the programs that
#            load it needs, and Wine to run them (./run --windows)
#   all:     both, plus what the rest of ./test uses: the DLL check's objdump,
#            clang and its fuzzer runtime, valgrind and Google Benchmark
# As root, installs whatever is missing from Debian's packages; as anyone else,
# names the packages and fails, since apt-get would need root anyway.
set -euo pipefail

scope=${1:-all}
case $scope in
  linux | windows | all) ;;
  *) echo "usage: $0 linux|windows|all" >&2; exit 2 ;;
esac

missing=()
need() { # need PACKAGE TEST...: PACKAGE is wanted unless the test succeeds
  local pkg=$1; shift
  if ! "$@" >/dev/null 2>&1; then
    missing+=("$pkg")
  fi
}
have_file() { [[ -e $1 ]]; }
have_glob() { compgen -G "$1" >/dev/null; }

check() {
  missing=()
  need cmake           command -v cmake
  need ninja-build     command -v ninja
  if [[ $scope != windows ]]; then
    need gcc           command -v gcc
    need g++           command -v g++
    need libgtest-dev  have_file /usr/include/gtest/gtest.h
  fi
  if [[ $scope != linux ]]; then
    # The DLLs in the Windows thread model, the programs that load them in
    # the POSIX one, with GoogleTest built from its sources for them
    need gcc-mingw-w64-x86-64-win32 command -v x86_64-w64-mingw32-gcc-win32
    need g++-mingw-w64-x86-64-win32 command -v x86_64-w64-mingw32-g++-win32
    need gcc-mingw-w64-x86-64-posix command -v x86_64-w64-mingw32-gcc-posix
    need g++-mingw-w64-x86-64-posix command -v x86_64-w64-mingw32-g++-posix
    need googletest                 have_file /usr/src/googletest/CMakeLists.txt
    need wine                       command -v wine
    need wine64                     have_file /usr/lib/wine/wine64
  fi
  if [[ $scope == all ]]; then
    # The DLL check, ThreadSanitizer, fuzzing, memcheck and the benchmarks
    need binutils-mingw-w64-x86-64  command -v x86_64-w64-mingw32-objdump
    need valgrind                   command -v valgrind
    need clang                      command -v clang++
    need libclang-rt-14-dev         have_glob '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a'
    need libbenchmark-dev           have_file /usr/include/benchmark/benchmark.h
  fi
}

check
if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) != 0 ]]; then
  echo "deps: missing packages: ${missing[*]}" >&2
  echo "deps: install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null

check
if ((${#missing[@]} != 0)); then
  echo "deps: still missing after install: ${missing[*]}" >&2
  exit 1
fi
