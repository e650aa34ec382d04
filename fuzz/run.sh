#!/usr/bin/env bash
# Builds every libFuzzer target with clang 14 in build-fuzz and runs each one for
# SECONDS (default 60), as many at a time as there are processors (MAVREL_FUZZ_JOBS
# to choose). Seeds come from fuzz/corpus/NAME for target fuzz_NAME and from what
# mavrel_fuzz_seeds makes in build-fuzz/seeds/NAME, tokens from fuzz/NAME.dict; new
# inputs collect in build-fuzz/corpus/NAME, each run's output in
# build-fuzz/logs/fuzz_NAME.log and crashes in build-fuzz/artifacts/. Exits non-zero
# when any target fails. MAVREL_FUZZ_SEED=N fixes libFuzzer's seed, so that a run that
# gates a change finds the same inputs again (a fresh seed each run explores more), and
# MAVREL_FUZZ_RUNS=N makes each target stop after N inputs instead of after SECONDS, so that
# such a run tries exactly the same inputs on any machine, however fast.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${MAVREL_FUZZ_BUILD_DIR:-build-fuzz}
jobs=${MAVREL_FUZZ_JOBS:-$(nproc)}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -D_GLIBCXX_ASSERTIONS -g -O1"

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DMAVREL_FUZZ=ON -DMAVREL_BUILD_TESTS=OFF -DMAVREL_BUILD_BENCH=OFF >/dev/null

mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): phony$/\1/p' | grep -v '_autogen' | sort -u)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets found" >&2
  exit 1
fi
cmake --build "$build" --target "${targets[@]}" mavrel_fuzz_seeds

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
rm -rf "$build/seeds"
"$build/fuzz/mavrel_fuzz_seeds" "$build/seeds"
mkdir -p "$build/artifacts" "$build/logs"

run() {
  local t=$1 name=${1#fuzz_}
  local corpus="$build/corpus/$name" exe="$build/fuzz/$1"
  mkdir -p "$corpus"
  local args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=65536
              -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-")
  [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
  [ -n "${MAVREL_FUZZ_SEED:-}" ] && args+=(-seed="$MAVREL_FUZZ_SEED")
  [ -n "${MAVREL_FUZZ_RUNS:-}" ] && args+=(-runs="$MAVREL_FUZZ_RUNS")
  local seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  [ -d "$build/seeds/$name" ] && seeds+=("$build/seeds/$name")
  [ -x "$exe" ] || exe=$(find "$build" -type f -name "$t" -perm -u+x | head -1)
  local rc=0
  "$exe" "${args[@]}" "$corpus" "${seeds[@]}" >"$build/logs/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$build/logs/$t.rc"
}

echo "== ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  rm -f "$build/logs/$t.rc"
  run "$t" &
done
wait

failed=()
for t in "${targets[@]}"; do
  echo "== $t (log: $build/logs/$t.log)"
  if [ "$(cat "$build/logs/$t.rc" 2>/dev/null || echo 1)" != 0 ]; then
    failed+=("$t")
    tail -n 60 "$build/logs/$t.log"
  else
    grep -E '^(#[0-9]+[[:space:]]+DONE|Done |stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb))' "$build/logs/$t.log" || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]} (inputs in $build/artifacts/)" >&2
  exit 1
fi
echo "all fuzz targets ran clean: ${targets[*]}"
