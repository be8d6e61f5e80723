#!/usr/bin/env bash
# The engine's results are defined by the written order of operations, which
# is what makes them the same bits on every architecture. A fused
# multiply-add rounds once where the source rounds twice, so no machine code
# given here may contain one: scalar or vector, x86-64 (FMA3, FMA4) or
# aarch64 (fmadd, fmla, ...). Prints what it finds.
set -euo pipefail
objdump=$1
shift
listing=$("$objdump" -d --no-show-raw-insn "$@")
# Each instruction line is "address:<tab>mnemonic<space or tab>operands".
mnemonics=$(awk -F'\t' 'NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ { split($2, w, " "); print w[1] }' <<<"$listing")
[[ -n $mnemonics ]] || { echo "no instructions disassembled from $*"; exit 1; }
fused=$(grep -E '^(f(n)?m(add|sub)|fml[as]l?2?|bfml[as]l[bt]|vf(n)?m(add|sub)[a-z0-9]*)$' <<<"$mnemonics" | sort | uniq -c || true)
if [[ -n $fused ]]; then
  echo "fused multiply-adds in $*:"
  echo "$fused"
  exit 1
fi
