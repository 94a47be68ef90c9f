# shellcheck shell=bash
# Shared by scripts/sanitize and scripts/test: the build with AddressSanitizer
# and UndefinedBehaviorSanitizer (g++) in build-asan/ and the suite run there,
# where any report fails the run. Source it after scripts/lib/steps.sh, with
# VARNHOLT_ROOT set.
#
# The fault-injection tests are not built there (tests/CMakeLists.txt): they
# preload a shim that replaces the very calls ASan intercepts, so they stay
# with the plain suite.

# Warnings are already errors in the plain build; the sanitizers' extra code
# only brings g++ false alarms, so they are not errors here.
build_sanitized() {
  step "Configuring build-asan/ (g++, AddressSanitizer, UndefinedBehaviorSanitizer)"
  cmake -S "$VARNHOLT_ROOT" -B "$VARNHOLT_ROOT/build-asan" -DCMAKE_CXX_COMPILER=g++ \
    -DVARNHOLT_SANITIZE=ON -DVARNHOLT_BENCHMARKS=OFF --log-level=WARNING
  step "Building in build-asan/"
  cmake --build "$VARNHOLT_ROOT/build-asan" --parallel "$(nproc)"
  end_step
}

# test_sanitized [CTEST ARGUMENT...]
test_sanitized() {
  step "Running tests under the sanitizers"
  ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
    ctest --test-dir "$VARNHOLT_ROOT/build-asan" --output-on-failure --no-tests=error -j"$(nproc)" "$@"
  end_step
}
