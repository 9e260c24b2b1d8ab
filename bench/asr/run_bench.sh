#!/usr/bin/env bash
# Benchmarks the Whisper engine on random-weight models of the real dimensions (slow; run by hand).
#   bench/asr/run_bench.sh [BUILD_DIR] [MODEL_DIR]
# Writes the models once into MODEL_DIR (default /tmp/corva_asr_bench_models), then prints one line
# per model and thread count: encoder for one 30 s window, one-token decode, peak memory.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
models=${2:-/tmp/corva_asr_bench_models}
mkdir -p "$models"
ninja -C "$build" asr_model_writer corva_bench_asr > /dev/null

# name size ftype
cases=(
  "tiny-f16 tiny 1"
  "base-f16 base 1"
  "small-f16 small 1"
  "small-q5_1 small 9"
  "large-v3-turbo-q5_0 large-v3-turbo 8"
)
for entry in "${cases[@]}"; do
  read -r name size ftype <<< "$entry"
  file="$models/$name.bin"
  [ -f "$file" ] || "$build/tools/asr_model_writer" "$file" --size "$size" --ftype "$ftype"
  for threads in 8 2; do
    printf '%-22s ' "$name"
    "$build/bench/asr/corva_bench_asr" "$file" "$threads" "${RUNS:-3}"
  done
done
