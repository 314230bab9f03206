#!/usr/bin/env bash
# Packaging: a fresh build installed into a temporary prefix, and the Debian
# package unpacked into a temporary root, must each give a qv-brood that runs
# the demo exactly as the build itself does, with manual pages that lint clean,
# and a nightly systemd run whose units verify and whose command runs the demo
# BBS; lintian finds no error or warning in the package.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$(pwd)

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

# mandoc, lintian and systemd-analyze are not on every new machine; groff,
# man-db and dpkg-dev are.
for need in mandoc:mandoc lintian:lintian systemd-analyze:systemd; do
  if ! command -v "${need%%:*}" >/dev/null; then
    { apt-get update -qq && apt-get install -y -qq "${need#*:}" >/dev/null; } ||
      fail "${need%%:*} is missing and could not be installed"
  fi
done
for tool in cmake cpack ninja dpkg-deb dpkg-parsechangelog groff mandoc man lintian systemd-analyze; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qvb-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

lint_pages() {
  local page
  for page in "$@"; do
    groff -ww -z -man "$page" 2>"$work/lint" || fail "groff failed on $page"
    mandoc -T lint "$page" >>"$work/lint" 2>&1 || true
    if [ -s "$work/lint" ]; then
      cat "$work/lint" >&2
      fail "$page does not lint clean"
    fi
  done
}
echo "-- the manual pages lint clean"
lint_pages man/*.1

echo "-- a fresh build"
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVB_TESTS=OFF -DQVB_WERROR=ON >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null
docs=$work/build/docs

# The release the build documents: the project's version, and the date of
# CHANGELOG.md's newest entry, which is that version's.
version=$(sed -n 's/^project(qv-brood VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
release=$(sed -n 's/^## \([0-9.]*\) (\([0-9-]*\))$/\1 \2/p' "$src/CHANGELOG.md" | head -1)
[ "${release% *}" = "$version" ] || fail "CHANGELOG.md's newest entry is not $version"
release_date=${release#* }
echo "-- the generated manual pages carry $version of $release_date and lint clean"
for page in man/*.1; do
  generated=$docs/man/${page##*/}
  [ -f "$generated" ] || fail "the build made no ${generated#"$work"/}"
  [ "$(sed -n '1s/^\.TH [^ ]* [^ ]* \([^ ]*\) "qv-brood \([^"]*\)".*/\1 \2/p' "$generated")" = "$release_date $version" ] ||
    fail "${generated#"$work"/} does not carry $version of $release_date: $(head -1 "$generated")"
  [ "$(sed 1d "$generated")" = "$(sed 1d "$page")" ] || fail "${generated#"$work"/} differs from $page below its title"
done
lint_pages "$docs"/man/*.1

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
  for file in bin/qv-brood bin/qv-check bin/qv-command share/doc/qv-brood/examples/run-demo.sh \
    share/doc/qv-brood/examples/make-demo-bbs.sh share/doc/qv-brood/examples/demo-hatch/HATCH.EXE \
    libexec/qv-brood/qv-brood-nightly lib/systemd/system-generators/qv-brood-generator; do
    [ -x "$prefix/$file" ] || fail "$what: $file is missing or not executable"
  done
  for file in share/doc/qv-brood/README.md share/doc/qv-brood/examples/mybbs.conf \
    lib/systemd/system/qv-brood@.service lib/systemd/system/qv-brood@.timer; do
    [ -f "$prefix/$file" ] || fail "$what: $file is missing"
  done
  # Every page of a program that is installed, compressed, as the build made it.
  for page in "$docs"/man/*.1; do
    file=share/man/man1/${page##*/}.gz
    [ -x "$prefix/bin/$(basename "$page" .1)" ] || continue
    [ -f "$prefix/$file" ] || fail "$what: $file is missing"
    gzip -dc "$prefix/$file" | cmp -s - "$page" || fail "$what: $file is not the generated page"
    man -M "$prefix/share/man" -w "$(basename "$page" .1)" >/dev/null 2>&1 || fail "$what: man finds no ${page##*/}"
  done
  [ -f "$prefix/share/man/man1/qv-brood.1.gz" ] || fail "$what: no page of qv-brood"
  # The licence in the machine-readable copyright file, word for word.
  cmp -s "$prefix/share/doc/qv-brood/copyright" "$docs/copyright" || fail "$what: the copyright file is not the generated one"
  sed -n '/^License: Expat$/,$p' "$prefix/share/doc/qv-brood/copyright" | sed -e 1d -e 's/^ //' -e 's/^\.$//' >"$work/terms"
  sed '1,/^Copyright (c)/d' "$src/LICENSE" | sed 1d | cmp -s - "$work/terms" || fail "$what: the copyright file does not hold LICENSE's terms"
  # The changelog, a Debian one whose newest entry is this release.
  gzip -dc "$prefix/share/doc/qv-brood/changelog.gz" >"$work/changelog" || fail "$what: changelog.gz is no gzip file"
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] || fail "$what: the changelog's newest entry is not $version"
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Date)" = "$(date -u -R -d "$release_date")" ] ||
    fail "$what: the changelog's newest entry is not dated $release_date"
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

# The nightly run's own test on an installed tree whose units name PREFIX.
check_nightly() {
  local what=$1 tree=$2 prefix=$3
  if ! bash "$src/tests/nightly/nightly_test.sh" "$tree" "$prefix" >"$work/nightly.out" 2>&1; then
    cat "$work/nightly.out" >&2
    fail "$what: the nightly run's test fails"
  fi
  echo "   $what: the nightly run's units verify and its command runs the demo BBS"
}

echo "-- cmake --install into a temporary prefix"
cmake --install "$work/build" --prefix "$work/pre/usr" >/dev/null
check_installed "cmake --install" "$work/pre/usr"
check_nightly "cmake --install" "$work/pre/usr" "$work/pre/usr"

echo "-- the Debian package"
if ! (cd "$work/build" && cpack -G DEB >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB failed"
fi
debs=("$work"/build/qv-brood_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single qv-brood .deb"
deb=${debs[0]}
[ "$(dpkg-deb -f "$deb" Package)" = qv-brood ] || fail "the package is not named qv-brood"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "the package declares no dependency on libc6"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "the package names no maintainer"
if dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -qv '^\./$'; then
  fail "the package puts files outside /usr"
fi
dpkg-deb -x "$deb" "$work/deb"
check_installed "dpkg-deb -x" "$work/deb/usr"
check_nightly "dpkg-deb -x" "$work/deb/usr" /usr

echo "-- lintian"
# Left: the info tags of a build without Debian's hardening flags and strip
# options, which lintian shows only with --info.
if ! lintian --pedantic --fail-on error,warning,pedantic "$deb" >"$work/lintian" 2>&1; then
  cat "$work/lintian" >&2
  fail "lintian finds fault with the package"
fi
grep -v 'running with root privileges' "$work/lintian" | sed 's/^/   /' || true

echo "-- packaging passed"
