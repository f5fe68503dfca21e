#!/usr/bin/env bash
# The 30-hop trace benchmark (bench/TraceRouteBench.cpp) in network namespaces made here and
# removed at the end (root only): two chains of a client, 29 forwarding routers and a target. In
# the first every router answers; in the second the routers of hops 6 to 29 drop their ICMP errors
# (nftables), as routers that never answer do.
#   bash bench/trace_parallel.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
bench=$build/bench/bench_TraceRouteBench
[ -x "$bench" ] || { echo "trace_parallel: no $bench (build it first)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "trace_parallel: needs root (network namespaces)" >&2; exit 1; }

routers=29
made=()
cleanup() {
    for n in "${made[@]}"; do
        ip netns del "$n" 2>/dev/null || true
    done
}
trap cleanup EXIT

# chain NAME SUBNET SILENT_FROM: namespaces NAME0 (client) .. NAME30 (target); link k joins k-1
# (10.SUBNET.k.1) and k (10.SUBNET.k.2); routers SILENT_FROM to 29 drop their time-exceeded.
chain() {
    local name=$1 subnet=$2 silent=$3 k
    for k in $(seq 0 $((routers + 1))); do
        ip netns add "$name$k"
        made+=("$name$k")
        ip -n "$name$k" link set lo up
        ip netns exec "$name$k" sysctl -q -w net.ipv4.ping_group_range="0 2147483647"
        ip netns exec "$name$k" sysctl -q -w net.ipv4.icmp_ratelimit=0
    done
    for k in $(seq 1 $((routers + 1))); do
        ip link add "${name}a$k" netns "$name$((k - 1))" type veth peer name "${name}b$k" netns "$name$k"
        ip -n "$name$((k - 1))" addr add "10.$subnet.$k.1/24" dev "${name}a$k"
        ip -n "$name$k" addr add "10.$subnet.$k.2/24" dev "${name}b$k"
        ip -n "$name$((k - 1))" link set "${name}a$k" up
        ip -n "$name$k" link set "${name}b$k" up
    done
    ip -n "${name}0" route add default via "10.$subnet.1.2"
    for k in $(seq 1 "$routers"); do
        ip netns exec "$name$k" sysctl -q -w net.ipv4.ip_forward=1
        # Onwards by default; back to the client's link through the previous router.
        ip -n "$name$k" route add default via "10.$subnet.$((k + 1)).2"
        if [ "$k" -gt 1 ]; then
            ip -n "$name$k" route add "10.$subnet.1.0/24" via "10.$subnet.$k.1"
        fi
        if [ "$k" -ge "$silent" ]; then
            ip netns exec "$name$k" nft 'add table inet b; add chain inet b out { type filter hook output priority 0; }; add rule inet b out icmp type time-exceeded drop'
        fi
    done
    ip -n "$name$((routers + 1))" route add default via "10.$subnet.$((routers + 1)).1"
}

chain qba 161 999
chain qbs 162 6
ip netns exec qba0 env QUIBNET_BENCH_TRACE_ALL="10.161.30.2" QUIBNET_BENCH_TRACE_SILENT="" \
    "$bench" --benchmark_filter='AllAnswer'
# The second chain's client runs the silent-hop cases.
ip netns exec qbs0 env QUIBNET_BENCH_TRACE_SILENT="10.162.30.2" "$bench" --benchmark_filter='SilentHops'
