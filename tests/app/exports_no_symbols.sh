#!/usr/bin/env bash
# Fails when PROGRAM defines a symbol of its own in its dynamic symbol table. What may stay there is
# the data it copies from the system libraries, under their versioned names (stdout@GLIBC_2.2.5).
set -euo pipefail
program=$1
symbols=$(nm -D --defined-only "$program")
exported=$(grep -v '@' <<<"$symbols" || true)
[ -z "$exported" ] || { echo "$program exports:"; echo "$exported"; exit 1; }
