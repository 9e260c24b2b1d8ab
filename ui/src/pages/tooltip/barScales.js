// Scales of the seven recording bars for a level and a frame tick: a profile peaked in the middle
// with a wobble that grows with the level.
export const BAR_FLOOR = 0.08;
const PHASES = [0.15, 0.95, 1.7, 2.35, 3.05, 3.85, 4.55];
const AMPLITUDES = [0.14, 0.17, 0.19, 0.22, 0.18, 0.16, 0.13];

const clamp = (x) => Math.min(1, Math.max(BAR_FLOOR, x));
const floor = (x) => Math.max(BAR_FLOOR, x);

export function barScales(level, tick) {
  const e = level;
  if (e <= Number.EPSILON) return Array(7).fill(BAR_FLOOR);
  const outer = floor(0.56 * e);
  const inner = floor(0.52 * e);
  const near = floor(0.82 * e);
  const profile = [outer, inner, near, floor(e), near, inner, outer];
  const d = 0.13 * tick;
  const m = 0.25 + 0.75 * e;
  const r = profile.map((p, i) =>
    clamp(p + (0.7 * Math.sin(d + PHASES[i]) + 0.3 * Math.cos(0.57 * d + 1.9 * PHASES[i])) * AMPLITUDES[i] * m));
  r[3] = clamp(r[3] + 0.04 * m);
  const x = floor(0.54 * r[3]);
  r[1] = Math.min(x, floor(r[1]));
  r[5] = Math.min(x, floor(r[5]));
  const n = 0.5 * Math.sin(0.91 * d + 0.4) + 0.5;
  const b = 0.5 * Math.sin(0.89 * d + 2.1) + 0.5;
  const f = r[1] + (0.01 + 0.018 * n) * m;
  const p = r[5] + (0.01 + 0.018 * b) * m;
  const cap = floor(0.64 * r[3]);
  const lift = 0.01 * m;
  r[0] = Math.min(cap, floor(Math.max(r[0], r[1] + lift, f)));
  r[6] = Math.min(cap, floor(Math.max(r[6], r[5] + lift, p)));
  return r;
}

// The level a payload drives the bars from: its middle entry, else its first, clamped to 0..1.
export function levelOf(payload) {
  const levels = Array.isArray(payload) ? payload : [];
  const raw = levels.length > 2 ? levels[2] : levels.length > 0 ? levels[0] : 0;
  const value = Number(raw);
  return Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0;
}

export function kindOf(state) {
  const text = state ?? 'recording';
  if (text === 'processing' || text === 'transcribing') return 'processing';
  if (text === 'copied') return 'copied';
  if (typeof text === 'string' && text.startsWith('error')) return 'error';
  return 'recording';
}

// null when the state leaves the error text as it is.
export function errorTextOf(state) {
  const text = typeof state === 'string' ? state : '';
  if (text === 'error-missing-model') return 'Model missing';
  if (text === 'error-microphone') return 'No mic';
  if (text.startsWith('error')) return 'Error';
  return null;
}
