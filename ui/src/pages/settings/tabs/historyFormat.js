export const HISTORY_PAGE_SIZE = 50;

export function formatDuration(durationMs) {
  const seconds = Math.floor((Number(durationMs) || 0) / 1000);
  if (seconds < 60) return `${seconds}s`;
  return `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}

export function formatTimestamp(timestamp) {
  try {
    return new Intl.DateTimeFormat(undefined, { dateStyle: 'short', timeStyle: 'short' }).format(new Date(timestamp));
  } catch {
    return String(timestamp);
  }
}

// An older page asked for by offset repeats rows when new ones were stored meanwhile: keep only the
// rows not held yet.
export function appendOlder(held, page) {
  const ids = new Set(held.map((entry) => entry.id));
  return [...held, ...page.filter((entry) => !ids.has(entry.id))];
}
