#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) in a
# build folder of their own and runs each for a while on a copy of its seed corpus.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]
#
# SECONDS per target (default $CORVEX_FUZZ_SECONDS, else 60); TARGETs without "fuzz_", all
# by default. Without TARGETs the whole tree is built too (programs, tests, benchmarks),
# warnings as errors: that one clang build is CI's check that clang finds nothing to warn
# of, so the tree is not compiled twice. With TARGETs named, only they are built.
# CORVEX_FUZZ_BUILD names the build folder (build-fuzz), CORVEX_FUZZ_OUT where the runs
# leave their logs, grown corpora and any reproducer (<build>/fuzz-out), CORVEX_FUZZ_JOBS
# the build's parallel jobs. Fails when any target finds something; the
# reproducer (crash-*, leak-*, timeout-*, oom-*) stays in its target's folder under
# CORVEX_FUZZ_OUT, and stderr names it. Rerun one with: <build>/tests/fuzz_NAME FILE
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${CORVEX_FUZZ_SECONDS:-60}}
[ $# -gt 0 ] && shift
build=${CORVEX_FUZZ_BUILD:-build-fuzz}
out=${CORVEX_FUZZ_OUT:-$build/fuzz-out}
all=(kisslog limits settings archivelocation gotoframe commandline live pgcopy sqliterows
     importidentity marks httpanswer followedrows definition)
targets=("$@")
buildTargets=()
if [ ${#targets[@]} -gt 0 ]; then
    buildTargets=(--target "${targets[@]/#/fuzz_}")
else
    targets=("${all[@]}")
fi

# The longest input each target is given: room for a few lines, arguments or frames (a
# beacon block is 135 bytes), not megabytes that would only slow every run.
declare -A maxLen=([kisslog]=8192 [limits]=4096 [settings]=2048 [archivelocation]=512
                   [gotoframe]=1024 [commandline]=1024 [live]=8192 [pgcopy]=4096
                   [sqliterows]=4096 [importidentity]=2048 [marks]=2048 [httpanswer]=2048
                   [followedrows]=1024 [definition]=4096)

# The build talks on stderr: stdout is the summary alone.
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCORVEX_FUZZ=ON \
      -DCORVEX_SANITIZE=ON -DCORVEX_WERROR=ON -DBUILD_TESTING=ON -DCORVEX_BENCHMARKS=ON >&2
cmake --build "$build" -j"${CORVEX_FUZZ_JOBS:-$(nproc)}" "${buildTargets[@]}" >&2

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"

failed=()
summary=()
for t in "${targets[@]}"; do
    [ -n "${maxLen[$t]:-}" ] || { echo "fuzz.sh: no target $t (${all[*]})" >&2; exit 2; }
    dir="$out/$t"
    rm -rf "$dir"
    mkdir -p "$dir/corpus"
    # Fuzzing adds to the corpus it is given: a copy, never the committed seeds.
    cp tests/fuzz/corpus/"$t"/* "$dir/corpus/"
    echo "fuzz_$t: ${seconds} s" >&2
    rc=0
    "$build/tests/fuzz_$t" "$dir/corpus" -max_total_time="$seconds" -max_len="${maxLen[$t]}" \
        -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/" \
        >"$dir/log" 2>&1 || rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$dir/log" | tail -n 1 || true)
    found=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' \
        -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
    summary+=("$(printf '%-16s %10s runs  %-20s %s' "fuzz_$t" "${runs:-?}" "${cov:-cov: ?}" \
        "$([ "$rc" -eq 0 ] && [ -z "$found" ] && echo ok || echo FAILED)")")
    if [ "$rc" -ne 0 ] || [ -n "$found" ]; then
        failed+=("$t")
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$dir/log" | head -n 5 >&2 || true
        echo "fuzz_$t failed (exit $rc); log: $dir/log; reproducer: ${found:-none written}" >&2
    fi
done

printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz.sh: findings in ${failed[*]}; reproducers under $out/<target>/" >&2
    exit 1
fi
