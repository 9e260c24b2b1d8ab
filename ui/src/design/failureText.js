// The text of a failed command: the core rejects with plain strings.
export function failureText(error) {
  return typeof error === 'string' ? error : error?.message ?? String(error);
}
