#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and uses it as a driver
# writer would: checks the installed libraries (versioned sonames and their
# links), headers, pkg-config files and tools, builds the small host of host/
# once through pkg-config and once through find_package(vorn), writes the
# sample printer with the installed vorn_sample_printer and runs both hosts on
# its printer.ini. Nothing of the build tree may be on any of their paths.
# Usage: install_test.sh BUILD_TREE HOST_SOURCE CC CMAKE GENERATOR MAKE_PROGRAM LIBDIR VERSION
set -euo pipefail
tree=$(cd "$1" && pwd -P)
host_src=$2 cc=$3 cmake=$4 generator=$5 make_program=$6 libdir_rel=$7 version=$8
major=${version%%.*}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
work=$(cd "$work" && pwd -P)
prefix=$work/prefix
# shellcheck disable=SC2016 # $ORIGIN is the loader's, not the shell's
case $libdir_rel in
  /*) libdir=$libdir_rel runpath=$libdir_rel ;;
  *) libdir=$prefix/$libdir_rel runpath='$ORIGIN/../'$libdir_rel ;;
esac

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Runs a command with its output kept, shown when it fails.
quiet() {
  local log=$work/step.log
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }
}
# Fails when the ELF file's dynamic section names the build tree.
no_build_tree() {
  if readelf -d "$1" | grep -F "$tree" >/dev/null; then
    readelf -d "$1" | grep -E 'RUNPATH|RPATH' >&2
    fail "$1 names the build tree"
  fi
}

quiet "$cmake" --install "$tree" --prefix "$prefix"

for lib in vornkg vornht peldapi zumod; do
  real=$libdir/lib$lib.so.$version
  { [ -f "$real" ] && [ ! -L "$real" ]; } || fail "no library file $real"
  [ "$(readlink "$libdir/lib$lib.so.$major")" = "lib$lib.so.$version" ] || fail "lib$lib.so.$major is no link to lib$lib.so.$version"
  [ "$(readlink "$libdir/lib$lib.so")" = "lib$lib.so.$major" ] || fail "lib$lib.so is no link to lib$lib.so.$major"
  readelf -d "$real" | grep -F "Library soname: [lib$lib.so.$major]" >/dev/null || fail "$real lacks the soname lib$lib.so.$major"
  no_build_tree "$real"
  [ -f "$libdir/pkgconfig/$lib.pc" ] || fail "no $lib.pc"
done
src=$(cd "$host_src/../../.." && pwd -P)
for h in "$src"/include/*.h; do
  cmp -s "$h" "$prefix/include/vorn/${h##*/}" || fail "include/vorn/${h##*/} is not the tree's header"
done
for tool in vorn_sample_printer vorn_sample_host vorn_stream_decode; do
  [ -x "$prefix/bin/$tool" ] || fail "no tool bin/$tool"
  no_build_tree "$prefix/bin/$tool"
  readelf -d "$prefix/bin/$tool" | grep -F "Library runpath: [$runpath]" >/dev/null || fail "bin/$tool lacks the RUNPATH $runpath"
done
if grep -rlF -e "$tree" -e "$src" "$libdir/pkgconfig" "$libdir/cmake"; then
  fail "package files name the build or source tree"
fi

export PKG_CONFIG_PATH=$libdir/pkgconfig
unset PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR CMAKE_PREFIX_PATH CPATH C_INCLUDE_PATH LIBRARY_PATH
[ "$(pkg-config --modversion vornkg)" = "$version" ] || fail "vornkg.pc gives version $(pkg-config --modversion vornkg)"
for lib in vornht peldapi zumod; do
  [ "$(pkg-config --variable=moduledir $lib)" = "$libdir" ] || fail "$lib.pc: moduledir $(pkg-config --variable=moduledir $lib)"
  module=$(pkg-config --variable=module $lib)
  [ "$module" = "$libdir/lib$lib.so.$major" ] || fail "$lib.pc: module $module"
  [ -f "$module" ] || fail "$lib.pc: module $module is no file"
done

# The installed sample printer names the installed modules as the .pc files
# do, in both models and both INI files.
env -u LD_LIBRARY_PATH "$prefix/bin/vorn_sample_printer" --threads 1 "$work/printer" >/dev/null
keys=("HT=$(pkg-config --variable=module vornht)" "TX=$(pkg-config --variable=module peldapi)"
  "ZM=$(pkg-config --variable=module zumod)")
for i in "$work"/printer/cmyk{4,6}/{printer,stacked}.ini; do
  for key in "${keys[@]}"; do
    grep -qxF "$key" "$i" || { cat "$i" >&2; fail "${i#"$work"/} lacks $key"; }
  done
done
ini=$work/printer/cmyk4/printer.ini

# The host through pkg-config.
# shellcheck disable=SC2046
quiet "$cc" -std=c11 -Wall -Wextra -Werror -o "$work/host_pc" "$host_src/host.c" \
  $(pkg-config --cflags --libs vornkg) -Wl,-rpath,"$(pkg-config --variable=libdir vornkg)"

# The host through find_package(vorn).
quiet "$cmake" -S "$host_src" -B "$work/host_cmake" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
  -Dvorn_wanted_version="$version" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror"
grep -qxF "vorn_DIR:PATH=$libdir/cmake/vorn" "$work/host_cmake/CMakeCache.txt" || fail "find_package(vorn) did not take the installed package"
quiet "$cmake" --build "$work/host_cmake"

for host in "$work/host_pc" "$work/host_cmake/host"; do
  no_build_tree "$host"
  out=$work/host.out
  env LD_LIBRARY_PATH= "$host" "$ini" >"$out" 2>&1 || { cat "$out" >&2; fail "$host on $ini"; }
  for lib in vornkg vornht peldapi zumod; do
    grep -qxF "mapped: $libdir/lib$lib.so.$version" "$out" || { cat "$out" >&2; fail "$host did not run $libdir/lib$lib.so.$version"; }
  done
  if grep -F "$tree" "$out"; then
    fail "$host mapped a library of the build tree"
  fi
  grep -qxF "instance created and deleted" "$out" || { cat "$out" >&2; fail "$host"; }
done
echo "installed tree: libraries, headers, package files and tools in $prefix; both hosts ran"
