// The per-response style nonce of the document, for style elements that components insert at run
// time (the scroll area's viewport rule). The shell puts it into the document's
// <meta name="corva-style-nonce"> and into the policy's style directive.
export function styleNonce() {
  return document.querySelector('meta[name="corva-style-nonce"]')?.content || undefined;
}
