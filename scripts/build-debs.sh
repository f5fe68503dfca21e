#!/usr/bin/env bash
# Builds the Debian packages quibnetd and quibnet from this work tree, then runs lintian on them.
#   bash scripts/build-debs.sh [OUT]        (OUT: build-deb/ by default)
# The tracked and new files of the work tree (what git would commit, without what it ignores) are
# copied into a temporary folder and built there with `dpkg-buildpackage -us -uc -b`, so the
# work tree gets no obj-* folder and no .deb beside it. OUT receives the .deb files, the
# .buildinfo and .changes, and lintian.txt. DEB_BUILD_OPTIONS is passed on (nocheck: no tests);
# JOBS sets the parallel jobs (default: the number of processors).
# Needs debhelper, dpkg-dev, lintian and the build dependencies: `sudo apt-get build-dep ./`.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$top/build-deb}" && cd "${1:-$top/build-deb}" && pwd)

if ! missing=$(cd "$top" && dpkg-checkbuilddeps 2>&1); then
    echo "build-debs: $missing" >&2
    echo "build-debs: install them with: sudo apt-get build-dep $top" >&2
    exit 1
fi
command -v lintian >/dev/null || { echo "build-debs: lintian is missing (sudo apt-get install lintian)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/quibnet"
mkdir "$src"
(cd "$top" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi; done |
    xargs -0 cp -P --preserve=mode --parents -t "$src")

# The source package too, only for lintian's checks of debian/ (the binary build is what counts).
(cd "$work" && dpkg-source -b quibnet >/dev/null)
(cd "$src" && dpkg-buildpackage -us -uc -b -j"${JOBS:-$(nproc)}")

rm -f "$out"/*.deb "$out"/*.ddeb "$out"/*.buildinfo "$out"/*.changes
cp "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes "$out"/
cp "$work"/*.ddeb "$out"/ 2>/dev/null || true
# Every tag lintian has, informational ones included; its exit status says whether one is an error.
status=0
lintian --info --display-info --pedantic "$work"/*.dsc "$out"/*.changes >"$out/lintian.txt" 2>&1 || status=$?
cat "$out/lintian.txt"
for deb in "$out"/*.deb; do
    echo "== $(basename "$deb")"
    dpkg-deb --contents "$deb"
done
exit "$status"
