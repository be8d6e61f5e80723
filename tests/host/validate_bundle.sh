#!/usr/bin/env bash
# lv2_validate exits 0 even when it finds errors: require its clean verdict.
set -u
bundle=$1
report=$(lv2_validate "$bundle"/*.ttl 2>&1)
if grep -q '^Found 0 errors' <<<"$report"; then
  exit 0
fi
grep -v '^Skipping' <<<"$report"
exit 1
