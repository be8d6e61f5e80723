#!/usr/bin/env bash
# Every factory preset through jalv, a third-party JACK host, on a private
# JACK server with the dummy driver: jalv's console lists the presets,
# after "preset URI" its controls hold exactly the preset's values, and the
# plugin logs no error on the way (jalv restores the default state at start
# and each preset's state).
set -euo pipefail
build=$1
uri=$2
work=$(mktemp -d)
export JACK_DEFAULT_SERVER=murmel-test-$$
jackd_pid=
cleanup() {
  [[ -n $jackd_pid ]] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/lv2"
ln -s "$build/tovik-murmel.lv2" "$work/lv2/"
export LV2_PATH=$work/lv2

jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
# Returns once the server has accepted a client, so jalv's connection cannot
# come too early.
jack_wait -w -t 60 >"$work/jack_wait.log" 2>&1 ||
  { echo "the JACK server did not start"; cat "$work/jackd.log" "$work/jack_wait.log"; exit 1; }

presets=$(sed -n 's/^<\(.*#preset_[a-z0-9_]*\)>$/\1/p' "$build/tovik-murmel.lv2/presets.ttl")
{
  echo presets
  for p in $presets; do echo "preset $p"; echo controls; done
} >"$work/commands"
timeout 60 jalv "$uri" <"$work/commands" >"$work/jalv.out" 2>"$work/jalv.err" ||
  { cat "$work/jackd.log" "$work/jalv.out" "$work/jalv.err"; exit 1; }

if grep '^error: ' "$work/jalv.err"; then
  echo "the plugin logged errors in jalv"; exit 1
fi

/usr/bin/python3 - "$build/tovik-murmel.lv2/presets.ttl" "$work/jalv.out" <<'PY'
import re
import sys

ttl = open(sys.argv[1]).read()
out = open(sys.argv[2]).read()
expected = {}
for block in re.split(r'\n(?=<)', ttl):
    head = re.match(r'<([^>]+)>', block)
    if head:
        pairs = re.findall(r'lv2:symbol "(\w+)" ;\s*pset:value ([-0-9.e]+)', block)
        expected[head.group(1)] = {s: float(v) for s, v in pairs}

# The console prompts "> " for each command; "preset" and "controls" both
# answer with one "symbol = value" line per control.
answers = out.split('> ')[1:]
listed = set(re.findall(r'^(\S+#preset_\w+) \(', answers[0], re.M))
failed = listed != set(expected)
if failed:
    print('jalv lists', sorted(listed))
for uri, answer in zip(expected, answers[2::2]):
    controls = {s: float(v) for s, v in re.findall(r'^(\w+) = ([-0-9.e]+)$', answer, re.M)}
    wrong = [s for s, v in expected[uri].items() if abs(controls.get(s, float('nan')) - v) > 1e-5 * max(1, abs(v))]
    print(f'{uri}: {len(controls)} controls, {len(wrong)} differ from the preset {wrong}')
    failed |= len(controls) != len(expected[uri]) or bool(wrong)
sys.exit(1 if failed or len(answers) < 2 * len(expected) + 1 else 0)
PY
