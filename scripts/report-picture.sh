#!/usr/bin/env bash
# The README's picture, doc/report.png: the HTML page of a short report compared with another,
# in headless Chromium, by the very steps of the browser test
# (tests/speedup_report/html_browser_test.cmake), which also checks the pages on the way.
# Build build/release first (`cmake --workflow --preset report`, or the test preset). Its work
# folder is temporary and removed at the end. Without Chromium it says SKIPPED and makes none.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -DSPEEDUP_REPORT=build/release/bin/speedup_report -DWORK_DIR="$work/pages" \
      -DSCREENSHOT=doc/report.png -DWINDOW_SIZE=900,1100 -P tests/speedup_report/html_browser_test.cmake
ls -l doc/report.png
