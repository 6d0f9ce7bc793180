#!/usr/bin/env bash
# Where the system sets up only 127.0.0.1 on its loopback device (as macOS does), the
# preview listens on 127.0.0.1 instead of an address drawn from 127.0.0.0/8: a network
# namespace of its own whose loopback device has 127.0.0.1/32 alone.
#   loopback_fallback_test.sh HOLD_PREVIEW
set -euo pipefail
hold=$1
if [[ ${ORVELLA_IN_NETWORK_NAMESPACE:-} != 1 ]]; then
  flags=(--net)
  [[ $(id -u) == 0 ]] || flags=(--map-root-user --net)
  if ! unshare "${flags[@]}" true 2>/dev/null; then
    echo "loopback_fallback_test: this system lets no network namespace be made here" >&2
    exit 77
  fi
  ORVELLA_IN_NETWORK_NAMESPACE=1 exec unshare "${flags[@]}" bash "$0" "$@"
fi
fail() { echo "loopback_fallback_test: $*" >&2; exit 1; }

ip link set lo up
ip addr del 127.0.0.1/8 dev lo
ip addr add 127.0.0.1/32 dev lo

work=$(mktemp -d)
# The run ends when its input closes; one that has not 10 s later is killed, saying so.
end_run() {
  exec 4>&-
  for _ in $(seq 100); do
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$run_pid" 2>/dev/null; then
    echo "loopback_fallback_test: the run was still there 10 s after its input closed" >&2
    kill -KILL "$run_pid"
  fi
  wait
  rm -rf "$work"
}
run_pid=
trap end_run EXIT
chmod 700 "$work"
mkfifo "$work/input"
"$hold" <"$work/input" >"$work/handed" &
run_pid=$!
# Holds the run's input open until the checks are done.
exec 4>"$work/input"
for _ in $(seq 600); do
  [[ -s $work/handed ]] && break
  kill -0 $! 2>/dev/null || fail "the run ended without handing a page over"
  sleep 0.1
done
address=$(cat "$work/handed")
[[ $address =~ ^http://127\.0\.0\.1:[0-9]+/[0-9a-f]{32}/travel_route\.html$ ]] ||
  fail "with 127.0.0.1 alone on the loopback device the page is at '$address'"
status=$(curl --silent --noproxy '*' --max-time 30 --output /dev/null --write-out '%{http_code}' "$address") ||
  fail "nothing answers at $address"
[[ $status == 200 ]] || fail "$address answers $status"
echo "loopback_fallback_test: served at $address"
