#!/usr/bin/env bash
# Runs the program against the local marketplace: ./tools/run-local.sh BUILD_DIR
set -euo pipefail

build_dir=${1:?usage: run-local.sh BUILD_DIR}
program="$build_dir/src/app/delist"
sim="$build_dir/tools/market-sim/market-sim"

if [[ ! -x "$program" ]]; then
    echo "run-local: $program is missing; build first" >&2
    exit 1
fi

sim_pid=
stop_sim() {
    if [[ -n "$sim_pid" ]]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    [[ -n "${sim_out:-}" ]] && rm -f "$sim_out"
}
trap stop_sim EXIT
trap "exit 130" INT TERM

if [[ -x "$sim" ]]; then
    sim_out=$(mktemp)
    # The ranking model on: an item rises on its keyword's pages as its delisting nears, so
    # `delist-cli rank` and `effect` have something to show.
    "$sim" --port 0 --latency-ms 20 --ranking 3 >"$sim_out" &
    sim_pid=$!
    port=
    for _ in $(seq 1 100); do
        port=$(head -n 1 "$sim_out" | grep -oE '[0-9]+' | tail -n 1 || true)
        [[ -n "$port" ]] && break
        if ! kill -0 "$sim_pid" 2>/dev/null; then break; fi
        sleep 0.1
    done
    if [[ -z "$port" ]]; then
        echo "run-local: market-sim did not report its port:" >&2
        cat "$sim_out" >&2
        exit 1
    fi
    echo "run-local: market-sim on 127.0.0.1:$port"
    export DELIST_SEARCH_HOST="127.0.0.1:$port"
    export DELIST_ITEM_HOST="127.0.0.1:$port"
    export DELIST_GATEWAY_HOST="127.0.0.1:$port"
    export DELIST_OAUTH_HOST="127.0.0.1:$port"
    export DELIST_NOTICE_URL="http://127.0.0.1:$port/notice.txt"
    cli_dir=$(cd "$build_dir/src/cli" 2>/dev/null && pwd || echo "$build_dir/src/cli")
    sim_dir=$(cd "$(dirname "$sim")" && pwd)
    echo "run-local: to point delist-cli at this marketplace, paste this line into another terminal:"
    echo "export DELIST_SEARCH_HOST=127.0.0.1:$port DELIST_ITEM_HOST=127.0.0.1:$port" \
        "DELIST_GATEWAY_HOST=127.0.0.1:$port DELIST_OAUTH_HOST=127.0.0.1:$port" \
        "DELIST_NOTICE_URL=http://127.0.0.1:$port/notice.txt SIM_PORT=$port" \
        "PATH=\"$cli_dir:$sim_dir:\$PATH\""
    echo "run-local: its clock moves on with: market-sim clock --port $port --advance 1d"
else
    echo "run-local: warning: $sim is missing; the program uses its default hosts" >&2
fi

# delist-cli is built (or found up to date) while the window is open, at low priority: the
# window does not wait for it.
cli_log="$build_dir/delist-cli-build.log"
echo "run-local: building delist-cli in the background (log: $cli_log)"
nice -n 10 cmake --build "$build_dir" -j 1 --target delist-cli >"$cli_log" 2>&1 &

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "run-local: no display; running under xvfb-run -a"
    xvfb-run -a -s "-screen 0 1024x768x24" "$program"
else
    "$program"
fi
