#!/usr/bin/env bash
# Fails when PROGRAM exports a function of its own in its dynamic symbol table: a library it loads
# would then be bound to the program's copy of a function both define. Data that the program copies
# from the libraries (copy relocations: std::cerr, vtables, the sanitizer runtime's flags) may stay.
set -euo pipefail
program=$1
symbols=$(readelf --dyn-syms --wide "$program")
exported=$(awk '$4 == "FUNC" && ($5 == "GLOBAL" || $5 == "WEAK") && $7 != "UND"' <<<"$symbols")
[ -z "$exported" ] || { echo "$program exports:"; echo "$exported"; exit 1; }
