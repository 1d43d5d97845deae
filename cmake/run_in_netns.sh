#!/bin/sh
# Runs one test in a network namespace of its own, with only a loopback interface, so that the
# installation's fixed ports the test binds meet neither a running program nor another test run.
# usage: run_in_netns.sh command [argument ...]
# Where no namespace can be made (no unshare, or no right to it), the test runs as it is, and a
# line naming it goes to standard error and, when CORV_TEST_NETNS_REPORT names a file, to that
# file (CI fails on it). CORV_TEST_NETNS=0 turns it off.
# The test finds the namespace made for it named in CORV_TEST_NETNS_ID ("net:[inode]", as
# /proc/self/ns/net reads); without one made here the variable is unset.
set -u
unset CORV_TEST_NETNS_ID
if [ "${CORV_TEST_NETNS:-1}" != "0" ]; then
    if command -v unshare >/dev/null 2>&1; then
        if [ "$(id -u)" -eq 0 ]; then
            unshare_net="unshare --net"
        else
            unshare_net="unshare --net --map-root-user"
        fi
        # Probe first: a refused unshare must not be taken for the test's own failure.
        if $unshare_net true 2>/dev/null; then
            exec $unshare_net sh -c 'ip link set lo up || exit 125
CORV_TEST_NETNS_ID=$(readlink /proc/self/ns/net) || exit 125
export CORV_TEST_NETNS_ID
exec "$@"' run_in_netns "$@"
        fi
    fi
    echo "run_in_netns: no network namespace here, the test shares the machine's ports" >&2
    if [ -n "${CORV_TEST_NETNS_REPORT:-}" ]; then
        echo "$*: no network namespace here, ran on the machine's ports" >>"$CORV_TEST_NETNS_REPORT"
    fi
fi
exec "$@"
