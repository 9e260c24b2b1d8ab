#pragma once
// What this machine can do on the cores the benchmark runs on: the sgemm peak of OpenBLAS and the
// read bandwidth of memory, and the engine's figures as shares of them.

#include "asr/model/model.hpp"
#include "asr/thread_pool.hpp"

namespace corva::bench {

// Best GFLOP/s of OpenBLAS's cblas_sgemm on large square-ish products at `threads` threads.
double sgemm_peak_gflops(int threads);

// The name of the kernel OpenBLAS chose for this CPU (OPENBLAS_CORETYPE overrides it).
const char* sgemm_kernel_name();

// OpenBLAS takes its kernel when it loads: from OPENBLAS_CORETYPE, or from the CPUs it knows, which can
// leave an AVX-512 CPU on the Haswell kernel at half the peak. When the loaded kernel's vector width is
// not the CPU's, this runs the program again (argv) with OPENBLAS_CORETYPE=SkylakeX on an AVX-512 CPU,
// or without the variable on one without AVX-512 (where an AVX-512 kernel would stop on its first
// instruction). Returns only when the loaded kernel fits the CPU, or after a failed re-run.
void run_with_fitting_sgemm_kernel(char** argv);

// Best GB/s of reading a buffer of `bytes` again and again, split over the pool's threads: far larger
// than the caches for memory's bandwidth, or the size of a decoder step's bytes for the bandwidth that
// step's reads can get from where they stay between steps.
double read_bandwidth_gbps(asr::ThreadPool& pool, double bytes);

// Floating-point operations of encoding one window of n_ctx positions, cross keys and values included
// (two per multiply-add; layer norm, softmax and GELU left out).
double encoder_flops(const asr::Hparams& hp, int n_ctx);

// Bytes one decoded token reads: the decoder's weights, the logits matrix, the cross keys and values of
// n_ctx positions and the self keys and values of n_past + 1 positions.
double decoder_step_bytes(const asr::WhisperModel& model, int n_ctx, int n_past);

}  // namespace corva::bench
