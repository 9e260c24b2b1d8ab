#!/usr/bin/python3
"""Independent NumPy reference of the Whisper engine.

Runs the engine's dump tool on a small random-weight model, reads the model file itself,
recomputes the log-mel spectrogram, the encoder output and the decoder logits in float64,
and compares. Usage: check_reference.py DUMP_TOOL FTYPE
"""

import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

# Agreement required between the engine (float32) and this float64 reference.
MEL_TOLERANCE = 1e-4          # absolute, on normalised log-mel values of order 1
ENCODER_TOLERANCE = 1e-4      # largest difference relative to the largest magnitude
LOGITS_TOLERANCE = 1e-4       # the same for the first step's logits
GREEDY_STEPS = 8

BLOCK = {2: (32, 18), 3: (32, 20), 6: (32, 22), 7: (32, 24), 8: (32, 34)}


def dequantize(ttype, raw, n):
    if ttype == 0:
        return np.frombuffer(raw, dtype="<f4").astype(np.float64)
    if ttype == 1:
        return np.frombuffer(raw, dtype="<f2").astype(np.float64)
    elems, size = BLOCK[ttype]
    b = np.frombuffer(raw, dtype=np.uint8).reshape(-1, size)
    d = b[:, 0:2].copy().view("<f2").astype(np.float64)
    if ttype == 8:
        q = b[:, 2:34].copy().view(np.int8).astype(np.float64)
        return (q * d).reshape(-1)
    has_min = ttype in (3, 7)
    five_bit = ttype in (6, 7)
    m = b[:, 2:4].copy().view("<f2").astype(np.float64) if has_min else 0.0
    off = 4 if has_min else 2
    qh = None
    if five_bit:
        qh = b[:, off:off + 4].copy().view("<u4").astype(np.uint64)
        off += 4
    qs = b[:, off:off + 16].astype(np.int64)
    q = np.concatenate([qs & 15, qs >> 4], axis=1)
    if five_bit:
        bits = (qh >> np.arange(32, dtype=np.uint64)) & 1
        q = q | (bits.astype(np.int64) << 4)
    if has_min:
        x = q * d + m
    else:
        x = (q - (16 if five_bit else 8)) * d
    return x.reshape(-1)


def read_model(path):
    data = open(path, "rb").read()
    pos = 0

    def i32():
        nonlocal pos
        v = struct.unpack_from("<i", data, pos)[0]
        pos += 4
        return v

    magic = i32()
    assert magic == 0x67676D6C
    names = ["n_vocab", "n_audio_ctx", "n_audio_state", "n_audio_head", "n_audio_layer", "n_text_ctx",
             "n_text_state", "n_text_head", "n_text_layer", "n_mels", "ftype"]
    hp = {k: i32() for k in names}
    n_mel, n_fft = i32(), i32()
    filters = np.frombuffer(data, dtype="<f4", count=n_mel * n_fft, offset=pos).reshape(n_mel, n_fft)
    pos += 4 * n_mel * n_fft
    count = i32()
    for _ in range(count):
        length = i32()
        pos += length
    tensors = {}
    while pos < len(data):
        n_dims, name_len, ttype = i32(), i32(), i32()
        ne = [i32() for _ in range(n_dims)]
        name = data[pos:pos + name_len].decode()
        pos += name_len
        n = int(np.prod(ne))
        if ttype == 0:
            nbytes = 4 * n
        elif ttype == 1:
            nbytes = 2 * n
        else:
            elems, size = BLOCK[ttype]
            nbytes = n // elems * size
        values = dequantize(ttype, data[pos:pos + nbytes], n)
        pos += nbytes
        tensors[name] = values.reshape(list(reversed(ne)))  # PyTorch shape order
    return hp, filters.astype(np.float64), tensors


def log_mel(x, filters):
    n = len(x)
    padded = np.zeros(200 + n + 480000 + 200)
    padded[200:200 + n] = x
    for k in range(min(200, n - 1)):
        padded[199 - k] = x[1 + k]
    n_len = (n + 480000) // 160
    window = 0.5 * (1 - np.cos(2 * np.pi * np.arange(400) / 400))
    idx = np.arange(n_len)[:, None] * 160 + np.arange(400)[None, :]
    frames = padded[idx] * window
    power = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    mel = np.log10(np.maximum(filters @ power.T, 1e-10))
    mel = np.maximum(mel, mel.max() - 8.0)
    return (mel + 4.0) / 4.0


def gelu(x):
    return 0.5 * x * (1 + np.tanh(0.79788456 * (x + 0.044715 * x ** 3)))


def layer_norm(x, t, p):
    mean = x.mean(-1, keepdims=True)
    var = ((x - mean) ** 2).mean(-1, keepdims=True)
    return (x - mean) / np.sqrt(var + 1e-5) * t[p + ".weight"] + t[p + ".bias"]


def conv1d(x, w, b, stride):
    # x: (C_in, L), w: (C_out, C_in, 3), zero padding 1
    xp = np.pad(x, ((0, 0), (1, 1)))
    n_out = (x.shape[1] + 2 - 3) // stride + 1
    cols = np.stack([xp[:, k:k + stride * (n_out - 1) + 1:stride] for k in range(3)], axis=-1)  # C_in, n_out, 3
    return np.einsum("ock,ctk->ot", w, cols) + b.reshape(-1, 1)


def softmax(x):
    e = np.exp(x - x.max(-1, keepdims=True))
    return e / e.sum(-1, keepdims=True)


def attention(q, k, v, n_head, mask=None):
    n_q, d = q.shape
    dh = d // n_head
    out = np.zeros((n_q, d))
    for h in range(n_head):
        s = slice(h * dh, (h + 1) * dh)
        scores = q[:, s] @ k[:, s].T / np.sqrt(dh)
        if mask is not None:
            scores = scores + mask
        out[:, s] = softmax(scores) @ v[:, s]
    return out


def linear(x, t, p, bias=True):
    y = x @ t[p + ".weight"].T
    return y + t[p + ".bias"] if bias else y


def encoder(mel_window, hp, t):
    n_ctx = hp["n_audio_ctx"]
    h = gelu(conv1d(mel_window, t["encoder.conv1.weight"], t["encoder.conv1.bias"], 1))
    h = gelu(conv1d(h, t["encoder.conv2.weight"], t["encoder.conv2.bias"], 2))
    x = h.T + t["encoder.positional_embedding"][:n_ctx]
    for i in range(hp["n_audio_layer"]):
        p = f"encoder.blocks.{i}"
        a = layer_norm(x, t, p + ".attn_ln")
        q, k, v = linear(a, t, p + ".attn.query"), linear(a, t, p + ".attn.key", False), linear(a, t, p + ".attn.value")
        x = x + linear(attention(q, k, v, hp["n_audio_head"]), t, p + ".attn.out")
        a = layer_norm(x, t, p + ".mlp_ln")
        x = x + linear(gelu(linear(a, t, p + ".mlp.0")), t, p + ".mlp.2")
    return layer_norm(x, t, "encoder.ln_post")


def to_half(x):
    # The decoder keeps its keys and values in binary16.
    return x.astype(np.float16).astype(np.float64)


def decoder_logits(tokens, enc, hp, t):
    n = len(tokens)
    x = t["decoder.token_embedding.weight"][tokens] + t["decoder.positional_embedding"][:n]
    mask = np.triu(np.full((n, n), -np.inf), 1)
    for i in range(hp["n_text_layer"]):
        p = f"decoder.blocks.{i}"
        a = layer_norm(x, t, p + ".attn_ln")
        q, k, v = linear(a, t, p + ".attn.query"), linear(a, t, p + ".attn.key", False), linear(a, t, p + ".attn.value")
        x = x + linear(attention(q, to_half(k), to_half(v), hp["n_text_head"], mask), t, p + ".attn.out")
        a = layer_norm(x, t, p + ".cross_attn_ln")
        q = linear(a, t, p + ".cross_attn.query")
        k = to_half(linear(enc, t, p + ".cross_attn.key", False))
        v = to_half(linear(enc, t, p + ".cross_attn.value"))
        x = x + linear(attention(q, k, v, hp["n_text_head"]), t, p + ".cross_attn.out")
        a = layer_norm(x, t, p + ".mlp_ln")
        x = x + linear(gelu(linear(a, t, p + ".mlp.0")), t, p + ".mlp.2")
    y = layer_norm(x[-1], t, "decoder.ln")
    return y @ t["decoder.token_embedding.weight"].T


def relative_error(ours, ref):
    return float(np.max(np.abs(ours - ref)) / np.max(np.abs(ref)))


def main():
    tool, ftype = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([tool, work, ftype, str(GREEDY_STEPS)], check=True)
        hp, filters, t = read_model(os.path.join(work, "model.bin"))
        audio = np.fromfile(os.path.join(work, "audio.f32"), dtype="<f4").astype(np.float64)
        ours_mel = np.fromfile(os.path.join(work, "mel.f32"), dtype="<f4").astype(np.float64)
        ours_enc = np.fromfile(os.path.join(work, "encoder.f32"), dtype="<f4").astype(np.float64)
        ours_logits = np.fromfile(os.path.join(work, "logits.f32"), dtype="<f4").astype(np.float64)
        ours_tokens = [int(s) for s in open(os.path.join(work, "tokens.txt")).read().split()]

    failures = []
    mel = log_mel(audio, filters)
    mel_err = float(np.max(np.abs(ours_mel.reshape(mel.shape) - mel)))
    print(f"mel: max abs difference {mel_err:.3g} (tolerance {MEL_TOLERANCE})")
    if mel_err > MEL_TOLERANCE:
        failures.append("mel")

    n_ctx, d = hp["n_audio_ctx"], hp["n_audio_state"]
    enc = encoder(mel[:, :2 * n_ctx], hp, t)
    enc_err = relative_error(ours_enc.reshape(n_ctx, d), enc)
    print(f"encoder: max relative difference {enc_err:.3g} (tolerance {ENCODER_TOLERANCE})")
    if enc_err > ENCODER_TOLERANCE:
        failures.append("encoder")

    sot = 50258
    tokens = [sot, sot + 1, 50359]  # start, English, transcribe
    logits = decoder_logits(tokens, enc, hp, t)
    logit_err = relative_error(ours_logits, logits)
    print(f"logits: max relative difference {logit_err:.3g} (tolerance {LOGITS_TOLERANCE})")
    if logit_err > LOGITS_TOLERANCE:
        failures.append("logits")

    ref_tokens = []
    for _ in range(GREEDY_STEPS):
        # Random weights tend to repeat the input token: take the best token not yet chosen.
        logits[ref_tokens] = -np.inf
        best = int(np.argmax(logits))
        ref_tokens.append(best)
        tokens.append(best)
        logits = decoder_logits(tokens, enc, hp, t)
    print(f"greedy tokens: engine {ours_tokens}, reference {ref_tokens}")
    if ours_tokens != ref_tokens:
        failures.append("greedy tokens")

    if failures:
        print("FAILED: " + ", ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
