#!/usr/bin/env bash
# setup.sh [EXTRA_PACKAGES...]: installs the Debian packages that building and testing need,
# and the extra ones named (benchmarks, fuzzing), only those that are missing. Works as root
# and, through sudo, as a normal user.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev
  libgtest-dev libgmock-dev
  libzip-dev libcurl4-openssl-dev
  python3-pyftpdlib python3-openssl openssl zip unzip
  vsftpd
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The TLS tests run vsftpd themselves, on loopback with a configuration of their own; the
# system's own FTP service, which the package may have started, stays off.
if [[ " ${missing[*]} " == *" vsftpd "* ]]; then
  "${sudo[@]}" systemctl disable --now vsftpd >/dev/null 2>&1 || "${sudo[@]}" service vsftpd stop >/dev/null 2>&1 || true
fi
