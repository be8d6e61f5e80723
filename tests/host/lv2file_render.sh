#!/usr/bin/env bash
# Renders audio through the built plugin with lv2file, a third-party host:
# with the effect on the output must differ from the input; switched off it
# must match the input once the 50 ms fade is over.
set -euo pipefail
build=$1
uri=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/lv2"
ln -s "$build/tovik-murmel.lv2" "$work/lv2/"
export LV2_PATH=$work/lv2

sox -n -r 48000 -c 1 -e floating-point -b 32 "$work/in.wav" synth 1.5 sawtooth 196 gain -26

render() {  # render <output> <enabled>
  lv2file -i "$work/in.wav" -o "$1" -p "bypass:$2" "$uri" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
}
render "$work/on.wav" 1
render "$work/off.wav" 0

# Largest absolute sample of (a - b) after `skip` seconds.
peak_difference() {  # peak_difference <a> <b> <skip>
  sox -m -v 1 "$1" -v -1 "$2" -n trim "$3" stat 2>&1 | awk '/Maximum amplitude/ {print $3}'
}

on=$(peak_difference "$work/on.wav" "$work/in.wav" 0.2)
off=$(peak_difference "$work/off.wav" "$work/in.wav" 0.5)
echo "peak difference from the input: effect on $on, switched off after the fade $off"
awk -v on="$on" -v off="$off" 'BEGIN { exit !(on > 0.01 && off < 0.0001) }'
