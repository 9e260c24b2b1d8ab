#!/usr/bin/env python3
"""Writes a speech-like mono WAV: voiced syllables (a gliding pitch with formant-shaped harmonics
under a syllable envelope) with a pause every third syllable group. Deterministic.
  speech_like_wav.py OUT.wav SECONDS [RATE]"""
import array
import math
import sys
import wave

out, seconds = sys.argv[1], float(sys.argv[2])
rate = int(sys.argv[3]) if len(sys.argv) > 3 else 48000
harmonics = range(1, 24)
samples = array.array("h")
phase = 0.0
for n in range(int(seconds * rate)):
    t = n / rate
    pitch = 120 + 30 * math.sin(2 * math.pi * 0.7 * t)
    phase += 2 * math.pi * pitch / rate
    voice = sum(math.sin(k * phase) * math.exp(-(((k * pitch - 700) / 500) ** 2)) for k in harmonics)
    envelope = max(0.0, math.sin(2 * math.pi * 3.5 * t)) ** 0.6
    speaking = math.floor(t / 1.2) % 3 != 2 or t % 1.2 < 0.6
    samples.append(int(max(-1.0, min(1.0, 0.12 * voice * envelope * speaking)) * 32767))
with wave.open(out, "wb") as wav:
    wav.setnchannels(1)
    wav.setsampwidth(2)
    wav.setframerate(rate)
    wav.writeframes(samples.tobytes())
