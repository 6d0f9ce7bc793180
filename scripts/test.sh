#!/usr/bin/env bash
# Builds Orvella with warnings as errors and runs every test, under a private
# Xvfb display for the window tests and Debian's Chromium for the page tests;
# then builds once more with AddressSanitizer + UBSan and runs the suite again
# (the fuzz corpus replay included). ORVELLA_SKIP_SANITIZE=1 skips the second pass.
# Last, the Windows build's tests under Wine (scripts/test-windows.sh);
# ORVELLA_SKIP_WINDOWS=1 skips them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh -DORVELLA_WERROR=ON
bash scripts/with-xvfb.sh ctest --test-dir build --output-on-failure --parallel 2 "$@"

if [[ "${ORVELLA_SKIP_SANITIZE:-0}" != 1 ]]; then
  echo "== the suite again under AddressSanitizer and UndefinedBehaviorSanitizer =="
  cmake --preset sanitize >/dev/null
  cmake --build build-sanitize --parallel "$(nproc)"
  # Tcl and Tk keep their allocations until exit by design; leaks are not what this pass hunts.
  # The package test installs what it builds system-wide, so it runs on the release build only.
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    bash scripts/with-xvfb.sh ctest --test-dir build-sanitize --output-on-failure --parallel 2 \
    --label-exclude system-install "$@"
fi

if [[ "${ORVELLA_SKIP_WINDOWS:-0}" != 1 ]]; then
  echo "== the Windows build's tests under Wine =="
  bash scripts/with-xvfb.sh bash scripts/test-windows.sh "$@"
fi
