#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Quibnet need.
# Idempotent: asks dpkg what is missing, runs apt-get update and install only then.
set -euo pipefail

# Build and link.
build_pkgs=(
    cmake ninja-build make g++ pkg-config
    libsystemd-dev libcurl4-gnutls-dev libgnutls28-dev libsodium-dev libsecret-1-dev libxlsxwriter-dev
    qt6-base-dev qt6-svg-dev qt6-translations-l10n libcanberra-dev
    librsvg2-bin
)
# Tests, fuzzing, benchmarks, the formatting check, the validators of the install tree.
test_pkgs=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format git
    dbus python3 python3-dbusmock python3-aiosmtpd python3-pyftpdlib python3-openssl python3-openpyxl iproute2
    chrony libfaketime postfix vsftpd
    iproute2 nftables util-linux
    desktop-file-utils appstream man-db systemd
)
# Packages that would drag a desktop or a kernel in through their recommendations.
norec_pkgs=(
    xvfb xauth xdotool trayer imagemagick gnome-keyring openssl
)

missing() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || printf '%s\n' "$p"
    done
}

mapfile -t need < <(missing "${build_pkgs[@]}" "${test_pkgs[@]}")
mapfile -t need_norec < <(missing "${norec_pkgs[@]}")
if [ ${#need[@]} -eq 0 ] && [ ${#need_norec[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "install-deps: not root and no sudo; install: ${need[*]} ${need_norec[*]}" >&2; exit 1; }
    sudo_cmd=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
# The mail and FTP tests start Postfix and vsftpd themselves, with their own configuration on a
# free port: the packages are installed unconfigured, their system services never used.
if printf '%s\n' "${need[@]}" | grep -qx postfix; then
    echo "postfix postfix/main_mailer_type select No configuration" | "${sudo_cmd[@]}" debconf-set-selections
fi
echo "install-deps: installing ${need[*]} ${need_norec[*]}"
"${sudo_cmd[@]}" apt-get update -qq
if [ ${#need[@]} -gt 0 ]; then
    "${sudo_cmd[@]}" apt-get install -y -qq "${need[@]}" >/dev/null
fi
if [ ${#need_norec[@]} -gt 0 ]; then
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need_norec[@]}" >/dev/null
fi
