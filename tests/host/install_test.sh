#!/usr/bin/env bash
# `make install` staged into a temporary DESTDIR with PREFIX=/usr puts the
# whole bundle, and nothing else, under usr/lib/lv2, where lilv (lv2info)
# finds the plugin and its presets; `make uninstall` takes it away again.
set -euo pipefail
source_dir=$1
build=$2
uri=$3
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# A make of its own, not a job of the make that may be running the tests.
unset MAKEFLAGS MFLAGS MAKELEVEL
run_make() { make -s -C "$source_dir" BUILD="$build" JOBS=2 DESTDIR="$stage" PREFIX=/usr "$@" >"$stage.log" 2>&1 ||
  { cat "$stage.log"; rm -f "$stage.log"; exit 1; }; rm -f "$stage.log"; }

run_make install
installed=$stage/usr/lib/lv2/tovik-murmel.lv2
diff <(cd "$build/tovik-murmel.lv2" && find . | sort) <(cd "$installed" && find . | sort)
outside=$(find "$stage" -type f -not -path "$installed/*")
[[ -z $outside ]] || { echo "installed outside the bundle: $outside"; exit 1; }

# lv2info lists the presets' labels, indented, after "Presets:".
found=$(LV2_PATH=$stage/usr/lib/lv2 lv2info "$uri" |
        awk '/^\tPresets:/ {on = 1; next} on && /^\t +[^ ]/ {sub(/^\t +/, ""); print; next} {on = 0}' | sort)
expected=$(sed -n 's/^ *rdfs:label "\(.*\)" ;$/\1/p' "$build/tovik-murmel.lv2/presets.ttl" | sort)
echo "lv2info finds the plugin and $(wc -l <<<"$found") presets"
[[ -n $expected && $found == "$expected" ]] || { echo "expected presets:"; echo "$expected"; exit 1; }

run_make uninstall
[[ ! -e $installed ]] || { echo "make uninstall left $installed"; exit 1; }
