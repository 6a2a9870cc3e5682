#!/bin/sh
# Runs a libFuzzer target for TC_FUZZ_SECONDS seconds (default 60); the other arguments go to it.
fuzzer=$1
shift
exec "$fuzzer" -max_total_time="${TC_FUZZ_SECONDS:-60}" "$@"
