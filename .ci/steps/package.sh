#!/usr/bin/env bash
# Packaging: a fresh build installed into a temporary prefix, and the Debian
# package unpacked into a temporary root, must each give a qv-brood that runs
# the demo exactly as the build itself does, with manual pages that lint clean.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$(pwd)

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

# mandoc is not on every new machine; groff, man-db and dpkg-dev are.
if ! command -v mandoc >/dev/null; then
  { apt-get update -qq && apt-get install -y -qq mandoc >/dev/null; } ||
    fail "mandoc is missing and could not be installed"
fi
for tool in cmake cpack ninja dpkg-deb groff mandoc man; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qvb-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "-- the manual pages lint clean"
for page in man/*.1; do
  groff -ww -z -man "$page" 2>"$work/lint" || fail "groff failed on $page"
  mandoc -T lint "$page" >>"$work/lint" 2>&1 || true
  if [ -s "$work/lint" ]; then
    cat "$work/lint" >&2
    fail "$page does not lint clean"
  fi
done

echo "-- a fresh build"
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVB_TESTS=OFF >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null

# The demo's output as the build itself gives it: what every installed copy
# must give too, byte for byte. COMSPEC's path counts in the measured length
# of a HATCH command, so every copy's bin/ is a path of the same length:
# ref/usr/bin (the build's programs), pre/usr/bin (the install prefix) and
# deb/usr/bin (the unpacked package).
mkdir -p "$work/ref/usr/bin"
cp "$work/build/qv-brood" "$work/build/qv-command" "$work/ref/usr/bin/"
if ! bash "$src/examples/run-demo.sh" "$work/ref/usr/bin" >"$work/demo.expected" 2>&1; then
  cat "$work/demo.expected" >&2
  fail "the demo fails on the build itself"
fi
grep -q 'Now Processing' "$work/demo.expected" || fail "the demo hatched nothing"

# Checks an installed tree below PREFIX (bin/, share/...) and runs the demo
# from it: the installed demo script, with the installed programs.
check_installed() {
  local what=$1 prefix=$2
  local file
  for file in bin/qv-brood bin/qv-command share/doc/qv-brood/examples/run-demo.sh \
    share/doc/qv-brood/examples/make-demo-bbs.sh share/doc/qv-brood/examples/demo-hatch/HATCH.EXE; do
    [ -x "$prefix/$file" ] || fail "$what: $file is missing or not executable"
  done
  for file in share/man/man1/qv-brood.1 share/man/man1/qv-command.1 share/doc/qv-brood/README.md; do
    [ -f "$prefix/$file" ] || fail "$what: $file is missing"
    if [ "${file##*.}" = 1 ]; then
      cmp -s "$prefix/$file" "$src/man/${file##*/}" || fail "$what: $file differs from the source"
    fi
  done
  for page in qv-brood qv-command; do
    man -M "$prefix/share/man" -w "$page" >/dev/null 2>&1 || fail "$what: man finds no $page"
  done
  if ! bash "$prefix/share/doc/qv-brood/examples/run-demo.sh" "$prefix/bin" >"$work/demo.out" 2>&1; then
    cat "$work/demo.out" >&2
    fail "$what: the demo fails"
  fi
  cmp -s "$work/demo.out" "$work/demo.expected" || {
    diff "$work/demo.expected" "$work/demo.out" >&2 || true
    fail "$what: the demo's output differs from the build's"
  }
  echo "   $what: files in place, the demo runs"
}

echo "-- cmake --install into a temporary prefix"
cmake --install "$work/build" --prefix "$work/pre/usr" >/dev/null
check_installed "cmake --install" "$work/pre/usr"

echo "-- the Debian package"
if ! (cd "$work/build" && cpack -G DEB >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB failed"
fi
debs=("$work"/build/qv-brood_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single qv-brood .deb"
deb=${debs[0]}
[ "$(dpkg-deb -f "$deb" Package)" = qv-brood ] || fail "the package is not named qv-brood"
version=$(sed -n 's/^project(qv-brood VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "the package declares no dependency on libc6"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "the package names no maintainer"
if dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -qv '^\./$'; then
  fail "the package puts files outside /usr"
fi
dpkg-deb -x "$deb" "$work/deb"
check_installed "dpkg-deb -x" "$work/deb/usr"

echo "-- packaging passed"
