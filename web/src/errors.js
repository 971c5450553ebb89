// @ts-check
// Errors that carry their kind end to end (ErrorKind in types.d.ts): the core's for what a file's
// bytes did, the page's own for the rest. An Error crosses the worker as { kind, message }, and is an
// Error with a `kind` again on the page's side.

/**
 * @param {ErrorKind} kind
 * @param {string} message
 * @returns {KindError}
 */
export function kindError(kind, message) {
  return Object.assign(new Error(message), { kind });
}

/**
 * What crosses the worker for `e`, thrown there: its kind ('failed' for anything thrown without
 * one) and its message; a value that is not an Error is told as such, never as a bare value.
 * @param {any} e
 * @returns {ErrorAnswer}
 */
export function errorAnswer(e) {
  if (!(e instanceof Error)) return { kind: 'failed', message: `the player failed (${typeof e} thrown)` };
  return { kind: /** @type {KindError} */ (e).kind || 'failed', message: e.message };
}

/**
 * The kind of `e`, a rejection: its own, else 'failed' (a fault of the page's script).
 * @param {any} e
 * @returns {ErrorKind}
 */
export function kindOf(e) {
  return (e && e.kind) || 'failed';
}
