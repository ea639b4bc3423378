#!/usr/bin/env bash
# The main job: sets up this machine, builds zpcore, then lets the demo host
# program log in to a message server on this machine's loopback and print the
# software categories and the software list.
#
# Everything the run needs (certificates, the server's accounts, the demo
# program's folder with its license store) lives in a temporary folder that
# is removed at the end. The server listens on 127.0.0.1:5386.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build_dir=${ZPCORE_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target zpdemo zplicense zpmsgpeer-server

work=$(mktemp -d)
peer_pid=
cleanup() {
    if [ -n "$peer_pid" ]; then
        kill "$peer_pid" 2>/dev/null || true
        wait "$peer_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The simulated Windows state of the demo's programs stays in the run's folder.
export ZPCORE_PLATFORM_ROOT="$work/platform"

bash scripts/make-certs.sh "$work/certs" "zpcore demo"

# One account, with a password made for this run.
alias=demo
user=alice
password=$(openssl rand -hex 12)
(umask 077 && printf '%s %s %s\n' "$alias" "$user" "$password" > "$work/accounts")

# The demo program's folder: the program and the deployment's license store
# with the server's host, the customer and the TLS identity.
mkdir "$work/program"
cp "$build_dir/examples/democlient/zpdemo" "$work/program/"
"$build_dir/examples/license/zplicense" "$work/program" \
    message_server_host=127.0.0.1 \
    customer_alias="$alias" \
    message_client_certificate=@"$work/certs/client.pem" \
    message_client_private_key=@"$work/certs/client.key" \
    message_server_ca_certificate=@"$work/certs/ca.pem"

"$build_dir/examples/msgpeer/zpmsgpeer" \
    --cert "$work/certs/server.pem" --key "$work/certs/server.key" --ca "$work/certs/ca.pem" \
    --accounts "$work/accounts" >"$work/peer.log" 2>&1 &
peer_pid=$!
for _ in $(seq 100); do
    grep -q listening "$work/peer.log" && break
    if ! kill -0 "$peer_pid" 2>/dev/null; then
        cat "$work/peer.log" >&2
        peer_pid=
        exit 1
    fi
    sleep 0.1
done
cat "$work/peer.log"

printf '%s\n' "$password" | "$work/program/zpdemo" --alias "$alias" --user "$user"
