// @ts-check
// The core in the worker: the emscripten module (its glue, ScreenreelCore, runs before the worker's
// bundle), started once, and the strings that cross into and out of its memory.
import { kindError } from './errors.js';

// The started core; null until the first file is opened. Importers see it once set (a live binding).
// Typed as started: every use but the few that ask `if (core)` runs in a request after `open`
// started it, and a use before would fail at once on null.
/** @type {CoreModule} */
export let core = /** @type {CoreModule} */ (/** @type {unknown} */ (null));

// Starts the core with the worker's hooks (the file's bytes, the texts' drawing, the sound).
/** @param {CoreHooks} hooks */
export async function startCore(hooks) {
  core = await ScreenreelCore(hooks);
  return core;
}

// A NUL-terminated UTF-8 string of the core's memory.
/** @param {number} ptr */
export function coreString(ptr) { return core.UTF8ToString(ptr); }

// Runs fn with `text` copied into the core's memory (UTF-8, NUL-terminated), freed after.
/**
 * @template T
 * @param {string} text
 * @param {(ptr: number) => T} fn
 * @returns {T}
 */
export function withString(text, fn) {
  const size = core.lengthBytesUTF8(text) + 1;
  const ptr = core._malloc(size);
  try {
    core.stringToUTF8(text, ptr, size);
    return fn(ptr);
  } finally {
    core._free(ptr);
  }
}

// The core's last error (sr_error), of its kind (sr_error_kind).
export function coreError() {
  return kindError(/** @type {ErrorKind} */ (coreString(core._sr_error_kind())), coreString(core._sr_error()));
}
