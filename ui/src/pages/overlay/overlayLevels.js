// Level bars of the overlay pill: five smoothed levels drawn as bar heights.
export const BAR_COUNT = 5;

export function fiveLevels(payload) {
  if (Array.isArray(payload) && payload.length === BAR_COUNT) return payload;
  const source = Array.isArray(payload) ? payload : [];
  return Array.from({ length: BAR_COUNT }, (_, i) => Number(source[i]) || 0);
}

export function smoothLevels(smoothed, values) {
  return smoothed.map((previous, i) => 0.6 * previous + 0.4 * (Number(values[i]) || 0));
}

export function levelsDiffer(drawn, next) {
  return next.some((level, i) => Math.abs(level - drawn[i]) >= 0.01);
}

export function barHeight(level) {
  return Math.max(4, 24 * level);
}
