#!/usr/bin/env bash
# Installs what is missing, builds the command-line host `wexlor` and runs it on the sample
# capture: once keeping the fragments of each IPv4 UDP datagram together (mode 3), once keeping
# the segments of each SOME/IP-TP message together (mode 1). Each run prints its summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target wexlor_cli
mkdir -p build/sample
for mode in ipv4-fragments someip-tp; do
  echo
  build/release/tools/wexlor --mode "$mode" examples/sample/sample.pcap \
    "build/sample/sample-$mode.pcap"
done
echo
echo "ordered captures: build/sample/sample-ipv4-fragments.pcap, build/sample/sample-someip-tp.pcap"
