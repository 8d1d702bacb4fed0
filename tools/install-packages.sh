#!/bin/sh
# Installs those of the named Debian packages that are missing. With none missing it needs no privilege.
set -eu

command -v dpkg-query >/dev/null || { echo "Not a Debian system: make sure that you have $*" >&2; exit 0; }

missing=
for package; do
    dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing="$missing $package"
done
[ -n "$missing" ] || exit 0

echo "Installing:$missing"
as_root=
[ "$(id -u)" = 0 ] || as_root=sudo
$as_root apt-get -qq update
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get -qq install -y --no-install-recommends $missing
