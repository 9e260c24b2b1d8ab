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

// Best GB/s of reading a buffer far larger than the caches, split over the pool's threads.
double read_bandwidth_gbps(asr::ThreadPool& pool);

// Floating-point operations of encoding one window of n_ctx positions, cross keys and values included
// (two per multiply-add; layer norm, softmax and GELU left out).
double encoder_flops(const asr::Hparams& hp, int n_ctx);

// Bytes one decoded token reads: the decoder's weights, the logits matrix, the cross keys and values of
// n_ctx positions and the self keys and values of n_past + 1 positions.
double decoder_step_bytes(const asr::WhisperModel& model, int n_ctx, int n_past);

}  // namespace corva::bench
