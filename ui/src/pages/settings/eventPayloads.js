// Checks of the core's event payloads before the page stores them: a payload of the wrong shape is
// dropped (and written to the console), so it cannot blank the page.

export function isStringList(value) {
  return Array.isArray(value) && value.every((item) => typeof item === 'string');
}

export function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// An offered update names at least its version.
export function isUpdateOffer(value) {
  return isRecord(value) && typeof value.version === 'string' && value.version !== '';
}

// A notification or critical-error payload: a record whose texts, where present, are strings.
export function isMessagePayload(value, keys) {
  return isRecord(value) && keys.every((key) => value[key] === undefined || value[key] === null || typeof value[key] === 'string');
}

// Calls `handle` with the payload when `check` accepts it.
export function checkedPayload(event, check, handle) {
  return (payload) => {
    if (!check(payload)) {
      console.warn(`Ignored a ${event} payload of an unexpected shape:`, payload);
      return;
    }
    handle(payload);
  };
}
