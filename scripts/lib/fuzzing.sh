# shellcheck shell=bash
# Shared by scripts/fuzz-smoke and scripts/test: the libFuzzer targets built
# with clang into build-fuzz/, and each run for a short, bounded time from its
# committed seeds in fuzz/corpus/. New inputs go to a scratch folder, so the
# committed seeds are only read; the input behind a finding is kept in
# build-fuzz/findings/<target>/. Source it after scripts/lib/steps.sh, with
# VARNHOLT_ROOT set.

fuzz_targets=(number_entry_fuzz key_decoder_fuzz record_screen_fuzz change_input_fuzz workbook_rows_fuzz)

# The longest input worth trying: a typed line, a few reads' worth of
# terminal bytes, one player record, a list's rows past the longest line, a
# small workbook.
max_len() {
  case "$1" in
    number_entry_fuzz) echo 64 ;;
    key_decoder_fuzz) echo 512 ;;
    record_screen_fuzz) echo 128 ;;
    change_input_fuzz) echo 12288 ;;
    workbook_rows_fuzz) echo 8192 ;;
  esac
}

build_fuzz_targets() {
  step "Configuring build-fuzz/ (clang++, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)"
  cmake -S "$VARNHOLT_ROOT" -B "$VARNHOLT_ROOT/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DVARNHOLT_FUZZ=ON \
    -DVARNHOLT_TESTS=OFF -DVARNHOLT_BENCHMARKS=OFF --log-level=WARNING
  step "Building ${fuzz_targets[*]}"
  cmake --build "$VARNHOLT_ROOT/build-fuzz" --parallel "$(nproc)" --target "${fuzz_targets[@]}"
  end_step
}

# fuzz_one TARGET SECONDS SCRATCH: one target's run, its output in
# SCRATCH/TARGET.log.
fuzz_one() {
  local target="$1" seconds="$2" scratch="$3"
  local findings="$VARNHOLT_ROOT/build-fuzz/findings/$target"
  mkdir -p "$findings" "$scratch/$target"
  "$VARNHOLT_ROOT/build-fuzz/bin/$target" "$scratch/$target" "$VARNHOLT_ROOT/fuzz/corpus/$target" \
    -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1 >"$scratch/$target.log" 2>&1
}

# fuzz_all SECONDS SCRATCH: every target at once, each on a core of its own
# for SECONDS on the clock; fails on any finding. SCRATCH is an empty
# directory for new inputs and logs.
fuzz_all() {
  local seconds="$1" scratch="$2" target
  local -A pids=()
  local -a failed=()
  step "Fuzzing ${fuzz_targets[*]} for ${seconds}s"
  for target in "${fuzz_targets[@]}"; do
    fuzz_one "$target" "$seconds" "$scratch" &
    pids[$target]=$!
  done
  for target in "${fuzz_targets[@]}"; do
    if wait "${pids[$target]}"; then
      note "$target:"
      grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added)' \
        "$scratch/$target.log" | sed 's/^/    /'
    else
      tail -n 60 "$scratch/$target.log"
      echo "FAILED: $target found a fault; the input is in build-fuzz/findings/$target/" >&2
      failed+=("$target")
    fi
  done
  end_step
  if ((${#failed[@]} > 0)); then
    echo "Fuzzing found faults in: ${failed[*]}" >&2
    return 1
  fi
  note "No findings"
}
