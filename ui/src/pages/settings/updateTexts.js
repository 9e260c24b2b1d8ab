// Texts and the retry rule of the update controller.

export const UPDATE_RETRY_DELAYS_MS = Object.freeze([0, 300, 900]);

const TRANSIENT_MARKERS = [
  'network', 'timeout', 'timed out', 'gateway transport', 'service unavailable',
  'http status 429', 'http status 502', 'http status 503', 'http status 504',
];

export function errorText(error) {
  if (typeof error === 'string') return error.trim();
  if (error instanceof Error) return String(error.message ?? '').trim();
  if (error && typeof error === 'object' && typeof error.message === 'string') return error.message.trim();
  if (error === undefined || error === null) return '';
  return String(error).trim();
}

export function isTransientUpdateError(error) {
  const text = errorText(error).toLowerCase();
  return text !== '' && TRANSIENT_MARKERS.some((marker) => text.includes(marker));
}

// The core's failure texts carry their own "Update check failed:" prefix and, for a request that
// never reached the service, the HTTP client's raw text with the address. The status line makes
// one sentence of them; the whole text goes to the console.
const PREFIXES = /^(?:update(?: check)? failed:\s*)+/i;
const UNREACHABLE_MARKERS = ['error sending request', 'could not resolve', "couldn't resolve", 'could not connect',
  "couldn't connect", 'connection refused', 'ssl', 'certificate'];

export function failureSentence(text) {
  const rest = text.replace(PREFIXES, '').trim();
  const lower = rest.toLowerCase();
  if (UNREACHABLE_MARKERS.some((marker) => lower.includes(marker))) return 'the update service could not be reached.';
  if (rest === '') return '';
  return /[.!?]$/.test(rest) ? rest : `${rest}.`;
}

export function availableUpdateText(payload, currentVersion) {
  const from = payload?.current_version || currentVersion || '';
  const versions = from ? `${from} -> ${payload?.version}` : `${payload?.version}`;
  return `Update available: ${versions}. Click "Install now".`;
}

export function latestVersionText(currentVersion) {
  return currentVersion ? `You are on the latest version (${currentVersion}).` : 'You are on the latest version.';
}

export function updateStatusText(kind, { version, error } = {}) {
  switch (kind) {
    case 'checking':
      return 'Checking for updates...';
    case 'download_installing':
      return `Downloading update ${version}...`;
    case 'installed_relaunching':
      return 'Update installed. Restarting Corvane...';
    case 'relaunch_failed':
      return 'Update installed. Please restart Corvane manually.';
    case 'failed': {
      if (isTransientUpdateError(error)) return 'Cannot reach update service right now. Please retry in a moment.';
      const sentence = failureSentence(errorText(error));
      return sentence ? `Update failed: ${sentence}` : 'Update failed. Please retry.';
    }
    default:
      return 'Update failed. Please retry.';
  }
}

// Up to three attempts; a transient failure of an early attempt leads to the next one.
export async function withUpdateRetry(operation, sleep) {
  for (let attempt = 0; ; attempt += 1) {
    const delay = UPDATE_RETRY_DELAYS_MS[attempt];
    if (delay > 0) await sleep(delay);
    try {
      return await operation();
    } catch (error) {
      if (attempt + 1 >= UPDATE_RETRY_DELAYS_MS.length || !isTransientUpdateError(error)) throw error;
    }
  }
}

// Per-cent progress of a download from the updater's Started/Progress/Finished events.
export function createProgressTracker(onPercent) {
  let received = 0;
  let total = 0;
  return (event) => {
    if (event.event === 'Started') {
      received = 0;
      total = Number(event.data?.contentLength) || 0;
      onPercent(0);
    } else if (event.event === 'Progress') {
      received += Number(event.data?.chunkLength) || 0;
      if (total > 0) onPercent(Math.min(100, Math.round((received / total) * 100)));
    } else if (event.event === 'Finished') {
      onPercent(100);
    }
  };
}
