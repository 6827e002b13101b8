#!/usr/bin/env bash
# Checks what a desktop and a distribution read besides the programs: the desktop entry
# (desktop-file-validate, no hints), the AppStream metainfo (appstreamcli validate), the manual
# pages (groff and man without a warning), and the icons (every size of the icon theme, each the
# picture of pondmark.svg at that size).
# Usage: scripts/check_metadata.sh [SOURCE_DIR]
# Without a tool it stops with status 77 (ctest counts that as skipped), except under CI (CI or
# PONDMARK_STRICT_SKIPS set in the environment), where a missing tool is a failure.
set -euo pipefail
cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}"

tools=(desktop-file-validate appstreamcli groff man rsvg-convert identify compare)
missing=()
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "missing tools: ${missing[*]} (packages desktop-file-utils appstream groff man-db librsvg2-bin imagemagick)" >&2
  if [ -n "${CI:-}" ] || [ -n "${PONDMARK_STRICT_SKIPS:-}" ]; then exit 1; fi
  exit 77
fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Runs a command that must succeed and print nothing at all.
silent() {
  local output
  if ! output=$("$@" 2>&1) || [ -n "$output" ]; then
    fail "$*"
    [ -z "$output" ] || printf '%s\n' "$output" >&2
  fi
}
# Runs a command that must succeed without a word on standard error; its output is not looked at.
no_warnings() {
  local warnings
  if ! warnings=$("$@" 2>&1 >/dev/null) || [ -n "$warnings" ]; then
    fail "$*"
    [ -z "$warnings" ] || printf '%s\n' "$warnings" >&2
  fi
}

desktop=main_window/pondmark.desktop
metainfo=main_window/io.github.pondmark.Pondmark.metainfo.xml
icons=main_window/icons

# Desktop entry: valid without hints, translated, one main category.
silent desktop-file-validate "$desktop"
for key in 'Name\[ja\]' 'Comment\[ja\]' 'Keywords' 'Keywords\[ja\]'; do
  grep -q "^$key=" "$desktop" || fail "$desktop has no $key"
done
main_categories='AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility'
count=$(sed -n 's/^Categories=//p' "$desktop" | tr ';' '\n' | grep -cxE "$main_categories" || true)
[ "$count" -eq 1 ] || fail "$desktop has $count main categories, not one"

# Metainfo: valid, and naming the desktop entry, program and icon that are installed.
# It reports each issue on a line of its own, "E:", "W:" or "I:" first (pedantic ones, "P:", are
# left out without --pedantic).
if ! report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || grep -qE '^[EWI]: ' <<<"$report"; then
  fail "appstreamcli validate --no-net $metainfo"
  printf '%s\n' "$report" >&2
fi
desktop_id=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[ "$desktop_id" = "$(basename "$desktop")" ] || fail "$metainfo launches '$desktop_id', not $(basename "$desktop")"
binary=$(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo")
[ "$binary" = "$(sed -n 's/^Exec=//p' "$desktop")" ] || fail "$metainfo provides '$binary', the desktop entry runs another"
[ "$(sed -n 's/^Icon=//p' "$desktop")" = pondmark ] || fail "$desktop names an icon other than pondmark"

# Manual pages: one for each program, rendered without a single warning in a UTF-8 and in the
# C locale.
for program in pondmark pondmark-echo pondmark-cat; do
  page=$(find main_window examples -name "$program.1" | head -n 1)
  if [ -z "$page" ]; then
    fail "no manual page for $program"
    continue
  fi
  no_warnings groff -man -ww -z "$page"
  for locale in C.UTF-8 C; do
    no_warnings env LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page"
  done
done

# The version the build gives the program is the one that the metainfo's latest release, the
# manual pages and the packages' changelog name.
version=$(sed -n 's/^project(Pondmark VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
latest_release=$(grep -m 1 -o '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
[ "$latest_release" = "$version" ] || fail "$metainfo's latest release is '$latest_release', the build's version $version"
changelog_version=$(sed -n '1s/^pondmark (\([^)]*\)).*/\1/p' packaging/changelog)
[ "$changelog_version" = "$version" ] || fail "packaging/changelog is at '$changelog_version', the build at $version"
while IFS= read -r page; do
  grep -q "^\.TH .* \"Pondmark $version\"" "$page" || fail "$page is not the manual of Pondmark $version"
done < <(find main_window examples -name '*.1')

# Icons: each size the theme installs, at that size, and the same picture as the SVG (a mirrored
# picture already differs by more than 0.1).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 24 32 48 64 128 256; do
  png=$icons/pondmark-$size.png
  if [ ! -f "$png" ]; then
    fail "no $png"
    continue
  fi
  actual=$(identify -format '%wx%h' "$png")
  [ "$actual" = "${size}x${size}" ] || fail "$png is $actual"
  rsvg-convert --width "$size" --height "$size" "$icons/pondmark.svg" --output "$work/$size.png"
  # compare's status is 1 for pictures that differ at all; the measure is what counts.
  difference=$({ compare -metric RMSE "$png" "$work/$size.png" null: 2>&1 || true; } | sed -n 's/.*(\(.*\)).*/\1/p')
  awk -v d="${difference:-1}" 'BEGIN { exit !(d < 0.08) }' \
    || fail "$png differs from pondmark.svg at $size pixels (normalised RMSE ${difference:-unknown})"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "desktop entry, metainfo, manual pages and icons: all checks pass"
