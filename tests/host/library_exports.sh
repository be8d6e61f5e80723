#!/usr/bin/env bash
# The plugin library exports only its LV2 entry points (the editor's only
# when the bundle declares an editor) and needs nothing but the C library.
set -euo pipefail
bundle=$1
library=$bundle/tovik-murmel.so

expected="lv2_descriptor"
if grep -q 'ui:binary' "$bundle/tovik-murmel.ttl"; then
  expected=$'lv2_descriptor\nlv2ui_descriptor'
fi
exported=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
if [[ $exported != "$expected" ]]; then
  echo "exported symbols:"; echo "$exported"; echo "expected:"; echo "$expected"
  exit 1
fi

needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [[ $needed != "libc.so.6" ]]; then
  echo "needed libraries:"; echo "$needed"
  exit 1
fi
