// @ts-check
// The worker's file reader: the open file's bytes for the core, read on demand by slices (File,
// Blob) or by HTTP range requests (URL), a few chunks kept. The file is never held whole unless it
// is an ArrayBuffer to begin with, a server refuses ranges, or the browser lets the worker read no
// File (WebKit with a page opened from file://).
'use strict';

const CHUNK = 256 * 1024;
const KEPT_CHUNKS = 16;
// A server that answers a range request with the whole file: the file is kept whole in memory, up
// to this size, and refused above it.
const MAX_WHOLE_FILE = 256 * 1024 * 1024;

/** @type {ByteReader | null} */
let reader = null;
/** @type {Map<number, Uint8Array>} chunk index -> bytes, in use order */
let chunks = new Map();
let readError = '';  // why the last read failed

/** @param {Blob} blob @returns {ByteReader} */
function fileReader(blob) {
  const sync = new FileReaderSync();
  return { size: blob.size, read: (offset, length) => new Uint8Array(sync.readAsArrayBuffer(blob.slice(offset, offset + length))) };
}

/** @param {ArrayBufferLike} buffer @returns {ByteReader} */
function bufferReader(buffer) {
  const bytes = new Uint8Array(buffer);
  return { size: bytes.length, read: (offset, length) => bytes.subarray(offset, offset + length), whole: true };
}

/** @param {number} bytes */
function mb(bytes) { return `${Math.ceil(bytes / (1024 * 1024))} MB`; }

// What a server must answer to a request for `length` bytes at `offset`: 206 with the range asked
// for in Content-Range (of a file of `size` bytes; null: any) and that many bytes. Gives the file's
// size; throws what is wrong otherwise.
/**
 * @param {string} url @param {number} status @param {string | null} contentRange @param {number} bodyLength
 * @param {number} offset @param {number} length @param {number | null} size
 */
function checkRange(url, status, contentRange, bodyLength, offset, length, size) {
  const last = offset + length - 1;
  if (status !== 206) throw new Error(`${url}: the server answered HTTP ${status} to a request for bytes ${offset}-${last}`);
  const m = /^bytes\s+(\d+)-(\d+)\/(\d+)\s*$/.exec(contentRange || '');
  if (!m || Number(m[1]) !== offset || Number(m[2]) !== last || (size !== null && Number(m[3]) !== size)) {
    throw new Error(`${url}: the server sent Content-Range ${JSON.stringify(contentRange || '')} for bytes ${offset}-${last}` +
      (size !== null ? ` of ${size}` : ''));
  }
  // Above 2^53 - 1 a number no longer holds every whole number: offsets in such a file could not be
  // told apart, and the core takes none larger.
  if (!Number.isSafeInteger(Number(m[3]))) {
    throw new Error(`${url}: the server gives the file's size as ${m[3]} bytes in Content-Range; ` +
      `the page reads files of at most ${Number.MAX_SAFE_INTEGER} bytes`);
  }
  if (bodyLength !== length) {
    throw new Error(`${url}: the server sent ${bodyLength} bytes for bytes ${offset}-${last} (${length} bytes)`);
  }
  return Number(m[3]);
}

// Reads a whole-file answer up to MAX_WHOLE_FILE bytes; a longer one is cut off and refused.
/** @param {string} url @param {Response} response */
async function wholeBody(url, response) {
  const refuse = (/** @type {string} */ size) => new Error(`${url}: the server sends the whole file (${size}) instead of the parts asked for; ` +
    `the page takes a whole file of at most ${mb(MAX_WHOLE_FILE)}`);
  const declared = Number(response.headers.get('Content-Length'));
  if (declared > MAX_WHOLE_FILE) {
    response.body && response.body.cancel().catch(() => {});
    throw refuse(mb(declared));
  }
  const parts = [];
  let total = 0;
  if (!response.body) throw new Error(`${url}: the server sent no body`);
  const stream = response.body.getReader();
  for (;;) {
    const { done, value } = await stream.read();
    if (done) break;
    total += value.length;
    if (total > MAX_WHOLE_FILE) {
      stream.cancel().catch(() => {});
      throw refuse(`more than ${mb(MAX_WHOLE_FILE)}`);
    }
    parts.push(value);
  }
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes.buffer;
}

// A URL: read by range requests, each answer checked (206, the range asked for, that many bytes);
// a server that answers the first with the whole file (200) has it kept whole, if small enough.
/** @param {string} url @returns {Promise<ByteReader>} */
async function urlReader(url) {
  const response = await fetch(url, { headers: { Range: 'bytes=0-0' }, cache: 'no-store' });
  if (response.status === 200) return bufferReader(await wholeBody(url, response));
  const first = new Uint8Array(await response.arrayBuffer());
  const size = checkRange(url, response.status, response.headers.get('Content-Range'), first.length, 0, 1, null);
  return {
    size,
    read: (offset, length) => {
      const xhr = new XMLHttpRequest();
      xhr.open('GET', url, false);
      xhr.responseType = 'arraybuffer';
      xhr.setRequestHeader('Range', `bytes=${offset}-${offset + length - 1}`);
      xhr.send();
      const bytes = new Uint8Array(xhr.response || new ArrayBuffer(0));
      checkRange(url, xhr.status, xhr.getResponseHeader('Content-Range'), bytes.length, offset, length, size);
      return bytes;
    },
  };
}

// The open file's reader: asked for with none open, the core read past its close.
function currentReader() {
  if (!reader) throw new Error('no file is open');
  return reader;
}

/** @param {number} index */
function chunk(index) {
  let bytes = chunks.get(index);
  if (bytes) {
    chunks.delete(index);
  } else {
    const offset = index * CHUNK;
    const open = currentReader();
    bytes = open.read(offset, Math.min(CHUNK, open.size - offset));
    const oldest = chunks.keys().next();
    if (chunks.size >= KEPT_CHUNKS && !oldest.done) chunks.delete(oldest.value);
  }
  chunks.set(index, bytes);
  return bytes;
}

// Copies `length` bytes at `offset` into `heap` (the core's memory) at `ptr`; returns the number
// copied, -1 when the read failed (readFailure tells why).
/** @param {Uint8Array} heap @param {number} offset @param {number} ptr @param {number} length */
function readAt(heap, offset, ptr, length) {
  readError = '';
  try {
    if (length > CHUNK) {
      const bytes = currentReader().read(offset, length);
      if (bytes.length !== length) return -1;
      heap.set(bytes, ptr);
      return length;
    }
    let done = 0;
    while (done < length) {
      const at = offset + done;
      const index = Math.floor(at / CHUNK);
      const bytes = chunk(index);
      const start = at - index * CHUNK;
      const n = Math.min(length - done, bytes.length - start);
      if (n <= 0) return -1;
      heap.set(bytes.subarray(start, start + n), ptr + done);
      done += n;
    }
    return length;
  } catch (e) {
    readError = String(e && e.message ? e.message : e);
    return -1;
  }
}

// Why the last read failed, for the core's message ('' when it did not).
function readFailure() { return readError; }

// Opens `src` (a URL, ArrayBuffer, typed array, File or Blob) for reading: its size, or null when
// this worker may not read the File (the page then hands its bytes over instead).
/** @param {RequestArgs<'open'>['src']} src @returns {Promise<number | null>} */
async function openReader(src) {
  chunks = new Map();
  if (typeof src === 'string') reader = await urlReader(src);
  else if (src instanceof ArrayBuffer) reader = bufferReader(src);
  else if (ArrayBuffer.isView(src)) reader = bufferReader(src.buffer.slice(src.byteOffset, src.byteOffset + src.byteLength));
  else {
    reader = fileReader(src);
    // WebKit lets a worker of a page opened from file:// read no File or Blob: the page then
    // hands the bytes over instead.
    try {
      if (reader.size > 0) reader.read(0, 1);
    } catch {
      reader = null;
      return null;
    }
  }
  return reader.size;
}

// Whether the open file is held whole in memory (not read by parts).
function readsWholeFile() { return !!(reader && reader.whole); }

function closeReader() {
  reader = null;
  chunks = new Map();
}

export { openReader, readAt, readFailure, readsWholeFile, closeReader };
