// Level of one analyser frame: an adaptive noise floor, a gate above it, and a shaped, smoothed level.
export const METER = Object.freeze({
  fftSize: 1024,
  smoothing: 0.35,
  initialFloorDb: -56,
  warmupFrames: 12,
  floorMinDb: -72,
  floorMaxDb: -28,
  gateOffsetDb: 3.8,
  rangeDb: 26,
  peakMarginDb: 2,
  rmsMarginDb: 0.8,
  peakWeight: 0.9,
  exponent: 0.82,
  gain: 1.45,
  cutoff: 0.006,
  rise: 0.72,
  fall: 0.24,
});

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const toDb = (value) => 20 * Math.log10(Math.max(value, 0.000001));

export function createMeterState() {
  return { level: 0, floor: METER.initialFloorDb, warmupCount: 0, warmupSum: 0 };
}

function followFloor(state, rmsDb, peak) {
  if (state.warmupCount < METER.warmupFrames) {
    state.warmupCount += 1;
    state.warmupSum += rmsDb;
    state.floor = state.warmupSum / state.warmupCount;
  } else {
    const d = rmsDb - state.floor;
    if (d < 0) state.floor += 0.08 * d;
    else if (peak < 0.18) state.floor += 0.04 * Math.min(d, 16);
    else if (d < 14) state.floor += 0.02 * d;
  }
  state.floor = clamp(state.floor, METER.floorMinDb, METER.floorMaxDb);
}

// bytes: time-domain samples 0..255 (128 is silence). Updates state and returns the shown level 0..1.
export function meterFrame(state, bytes) {
  const n = bytes.length;
  let sum = 0;
  for (let i = 0; i < n; i += 1) sum += bytes[i];
  const mean = sum / n;
  let squares = 0;
  let peak = 0;
  for (let i = 0; i < n; i += 1) {
    const x = (bytes[i] - mean) / 128;
    squares += x * x;
    peak = Math.max(peak, Math.abs(x));
  }
  const rmsDb = toDb(Math.sqrt(squares / n));
  followFloor(state, rmsDb, peak);

  const gate = state.floor + METER.gateOffsetDb;
  const rmsLevel = clamp((rmsDb - gate) / METER.rangeDb, 0, 1);
  const peakLevel = rmsDb <= gate + METER.rmsMarginDb
    ? 0 : clamp((toDb(peak) - (gate + METER.peakMarginDb)) / METER.rangeDb, 0, 1);
  let v = Math.max(rmsLevel, METER.peakWeight * peakLevel) ** METER.exponent;
  v = Math.min(1, v * METER.gain);
  if (v < METER.cutoff) v = 0;
  state.level += (v - state.level) * (v > state.level ? METER.rise : METER.fall);
  return state.level;
}

// The input device to meter for a microphone name: exact label, else a label containing it, else none.
export function resolveMonitorDeviceId(selected, devices) {
  if (!selected || selected === 'default') return undefined;
  const inputs = devices.filter((device) => device.kind === 'audioinput');
  const exact = inputs.find((device) => device.label === selected);
  if (exact) return exact.deviceId;
  const lower = selected.toLowerCase();
  return inputs.find((device) => device.label.toLowerCase().includes(lower))?.deviceId;
}
