#!/usr/bin/env bash
# Installs the Debian packages that building and testing Wexlor needs, only those missing.
set -euo pipefail

PACKAGES=(cmake ninja-build pkg-config g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev
          libwiretap-dev libwireshark-dev libglib2.0-dev libcli11-dev tshark python3-scapy
          python3-pytest python3-pip python3-setuptools python3-wheel python3-venv clang-format-14)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q "${missing[@]}"
