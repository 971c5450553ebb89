// The player's worker: runs the core (ScreenreelCore, defined before this file in the worker's
// source) and answers the page's requests. The file is read on demand by slices (File, Blob) or by
// HTTP range requests (URL), a few chunks kept; it is never held whole unless it is an ArrayBuffer
// to begin with, a server refuses ranges, or the browser lets the worker read no File (WebKit with
// a page opened from file://).
'use strict';

const CHUNK = 256 * 1024;
const KEPT_CHUNKS = 16;
// A server that answers a range request with the whole file: the file is kept whole in memory, up
// to this size, and refused above it.
const MAX_WHOLE_FILE = 256 * 1024 * 1024;

let core = null;
let reader = null;  // { size, read(offset, length) -> Uint8Array }
let chunks = new Map();  // chunk index -> Uint8Array, in use order
let readError = '';  // why the last read failed, for the core's message

function fileReader(blob) {
  const sync = new FileReaderSync();
  return { size: blob.size, read: (offset, length) => new Uint8Array(sync.readAsArrayBuffer(blob.slice(offset, offset + length))) };
}

function bufferReader(buffer) {
  const bytes = new Uint8Array(buffer);
  return { size: bytes.length, read: (offset, length) => bytes.subarray(offset, offset + length) };
}

function mb(bytes) { return `${Math.ceil(bytes / (1024 * 1024))} MB`; }

// What a server must answer to a request for `length` bytes at `offset`: 206 with the range asked
// for in Content-Range (of a file of `size` bytes; null: any) and that many bytes. Gives the file's
// size; throws what is wrong otherwise.
function checkRange(url, status, contentRange, bodyLength, offset, length, size) {
  const last = offset + length - 1;
  if (status !== 206) throw new Error(`${url}: the server answered HTTP ${status} to a request for bytes ${offset}-${last}`);
  const m = /^bytes\s+(\d+)-(\d+)\/(\d+)\s*$/.exec(contentRange || '');
  if (!m || Number(m[1]) !== offset || Number(m[2]) !== last || (size !== null && Number(m[3]) !== size)) {
    throw new Error(`${url}: the server sent Content-Range ${JSON.stringify(contentRange || '')} for bytes ${offset}-${last}` +
      (size !== null ? ` of ${size}` : ''));
  }
  if (bodyLength !== length) {
    throw new Error(`${url}: the server sent ${bodyLength} bytes for bytes ${offset}-${last} (${length} bytes)`);
  }
  return Number(m[3]);
}

// Reads a whole-file answer up to MAX_WHOLE_FILE bytes; a longer one is cut off and refused.
async function wholeBody(url, response) {
  const refuse = (size) => new Error(`${url}: the server sends the whole file (${size}) instead of the parts asked for; ` +
    `the page takes a whole file of at most ${mb(MAX_WHOLE_FILE)}`);
  const declared = Number(response.headers.get('Content-Length'));
  if (declared > MAX_WHOLE_FILE) {
    response.body && response.body.cancel().catch(() => {});
    throw refuse(mb(declared));
  }
  const parts = [];
  let total = 0;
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

function chunk(index) {
  let bytes = chunks.get(index);
  if (bytes) {
    chunks.delete(index);
  } else {
    const offset = index * CHUNK;
    bytes = reader.read(offset, Math.min(CHUNK, reader.size - offset));
    if (chunks.size >= KEPT_CHUNKS) chunks.delete(chunks.keys().next().value);
  }
  chunks.set(index, bytes);
  return bytes;
}

// Copies `length` bytes at `offset` into the core's memory at `ptr`.
function readAt(offset, ptr, length) {
  readError = '';
  try {
    if (length > CHUNK) {
      const bytes = reader.read(offset, length);
      if (bytes.length !== length) return -1;
      core.HEAPU8.set(bytes, ptr);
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
      core.HEAPU8.set(bytes.subarray(start, start + n), ptr + done);
      done += n;
    }
    return length;
  } catch (e) {
    readError = String(e && e.message ? e.message : e);
    return -1;
  }
}

// Text for the presentation, drawn by the browser's fonts into the picture's 0xFFRRGGBB pixels
// without anti-aliasing: a pixel takes the colour where the glyphs cover at least half of it.
// The CSS font list of each face recordings name: the core's face table (sr_font_faces), read when
// the core starts.
let FONT_FAMILIES = {};
let textCanvas = null;

function cssFont(name, points, bold, italic) {
  const family = FONT_FAMILIES[name] || `"${name.replace(/"/g, '')}", "WenQuanYi Zen Hei", sans-serif`;
  const px = Math.max(1, Math.round(Math.abs(points) * 96 / 72));
  return { font: `${italic ? 'italic ' : ''}${bold ? 'bold ' : ''}${px}px ${family}`, px };
}

// Only the part of the text's box inside the picture is drawn: a caption of thousands of points
// (a box far larger than any canvas) costs no more than the picture. The core goes on without the
// text when the browser cannot draw it.
function drawText(pixels, width, height, name, points, bold, italic, underline, strikeOut, colour, x, y, text) {
  if (typeof OffscreenCanvas === 'undefined') return;
  try {
    drawClippedText(pixels, width, height, name, points, bold, italic, underline, strikeOut, colour, x, y, text);
  } catch (e) {
    // nothing drawn
  }
}

function drawClippedText(pixels, width, height, name, points, bold, italic, underline, strikeOut, colour, x, y, text) {
  if (!textCanvas) textCanvas = new OffscreenCanvas(16, 16);
  const { font, px } = cssFont(name, points, bold, italic);
  let ctx = textCanvas.getContext('2d', { willReadFrequently: true });
  ctx.font = font;
  const m = ctx.measureText(text);
  const ascent = Math.ceil(m.fontBoundingBoxAscent ?? px * 0.86);
  const descent = Math.ceil(m.fontBoundingBoxDescent ?? px * 0.14);
  // The text's box (w x h at x, y) cut to the picture: the canvas holds the cut part only.
  const left = Math.max(0, x);
  const top = Math.max(0, y);
  const right = Math.min(width, x + Math.ceil(m.width) + 2);
  const bottom = Math.min(height, y + ascent + descent + 1);
  if (right <= left || bottom <= top) return;
  const w = right - left;
  const h = bottom - top;
  if (textCanvas.width < w || textCanvas.height < h) {
    textCanvas.width = Math.max(textCanvas.width, w);
    textCanvas.height = Math.max(textCanvas.height, h);
    ctx = textCanvas.getContext('2d', { willReadFrequently: true });
  }
  ctx.clearRect(0, 0, textCanvas.width, textCanvas.height);
  ctx.font = font;
  ctx.fillStyle = '#fff';
  ctx.textBaseline = 'alphabetic';
  // The canvas's (0, 0) is the picture's (left, top).
  const ox = x - left;
  const oy = y - top;
  ctx.fillText(text, ox, oy + ascent);
  const line = Math.max(1, Math.round(px / 14));
  if (underline) ctx.fillRect(ox, oy + ascent + line, Math.ceil(m.width), line);
  if (strikeOut) ctx.fillRect(ox, oy + Math.round(ascent * 0.65), Math.ceil(m.width), line);
  const mask = ctx.getImageData(0, 0, w, h).data;
  const argb = (0xFF000000 | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF)) >>> 0;
  const heap = new Uint32Array(core.HEAPU8.buffer, pixels, width * height);
  for (let ty = 0; ty < h; ++ty) {
    const row = (top + ty) * width + left;
    for (let tx = 0; tx < w; ++tx) {
      if (mask[(ty * w + tx) * 4 + 3] >= 128) heap[row + tx] = argb;
    }
  }
}

// The wave-audio device's messages to the page (open with the samples, play, stop, close); the
// samples' buffer is the page's from then on.
function postSound(message) {
  self.postMessage({ sound: message }, message.samples ? [message.samples.buffer] : []);
}

function coreString(ptr) { return core.UTF8ToString(ptr); }

function withString(text, fn) {
  const size = core.lengthBytesUTF8(text) + 1;
  const ptr = core._malloc(size);
  try {
    core.stringToUTF8(text, ptr, size);
    return fn(ptr);
  } finally {
    core._free(ptr);
  }
}

// Whether this worker can draw pictures on a canvas of its own: an OffscreenCanvas with a 2D
// context that takes ImageData. The page hands its canvas over only then.
function drawsOnCanvas() {
  try {
    const context = typeof OffscreenCanvas === 'function' && new OffscreenCanvas(1, 1).getContext('2d');
    return !!context && typeof context.putImageData === 'function' && typeof ImageData === 'function';
  } catch (e) {
    return false;
  }
}

function infoOf() {
  const json = core._sr_info_json();
  if (!json) throw new Error(coreString(core._sr_error()));
  return JSON.parse(coreString(json));
}

// --- playback: the core's playback object, ticked on the worker's clock ---

let canvas = null;   // the page's canvas, handed over (OffscreenCanvas); null: pictures are posted
let canvasContext = null;  // its 2D context, taken once: Firefox refuses a second getContext on it
let tickTimer = null;
let translations = null;  // the window texts in the page's language, by their Chinese text

// Shows what changed: the display image (drawn on the canvas, or posted to the page); answers the
// state, which a tick posts to the page and a request's answer carries.
function flush(always) {
  const ptr = core._sr_play_display(always ? 1 : 0);
  if (ptr) {
    const width = core._sr_play_display_width();
    const height = core._sr_play_display_height();
    const bytes = new Uint8ClampedArray(core.HEAPU8.buffer, ptr, width * height * 4);
    if (canvasContext) {
      // A new size clears the canvas and resets the context's state; the context stays the same.
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      canvasContext.putImageData(new ImageData(bytes, width, height), 0, 0);
    } else {
      const rgba = new Uint8ClampedArray(bytes);
      self.postMessage({ display: { width, height, rgba } }, [rgba.buffer]);
    }
  }
  return JSON.parse(coreString(core._sr_play_state()));
}

function schedule(due) {
  clearTimeout(tickTimer);
  tickTimer = null;
  if (due < 0) return;
  tickTimer = setTimeout(tick, Math.max(0, due - core._sr_play_now()));
}

// The playback failed and ended (the page ran out of memory in a frame step, ...): the page says
// why.
const PLAYBACK_FAILED = -2;

function tick() {
  tickTimer = null;
  if (!core) return;
  const due = core._sr_play_tick();
  if (due === PLAYBACK_FAILED) {
    self.postMessage({ failed: coreString(core._sr_error()) });
    return;
  }
  self.postMessage({ state: flush(false) });
  schedule(due);
}

function stopPlaying() {
  clearTimeout(tickTimer);
  tickTimer = null;
  if (core) core._sr_play_stop();
}

// Runs a control of the playback object, then shows what it did.
function command(code, arg) {
  if (!core._sr_play_command(code, arg | 0)) throw new Error(coreString(core._sr_error()));
  const state = flush(false);
  const due = core._sr_play_tick();
  if (due === PLAYBACK_FAILED) throw new Error(coreString(core._sr_error()));
  schedule(due);
  return state;
}

// The commands of sr_play_command by name: the core's table (sr_play_commands), read when the core
// starts.
let COMMANDS = {};

const handlers = {
  async open({ src, name }) {
    if (!core) {
      core = await ScreenreelCore({
        srRead: readAt, srReadError: () => readError, srDrawText: drawText, srSound: postSound,
        srTranslate: (source) => (translations ? translations[source] : undefined),
      });
      // Without a prototype: a name such as "toString" is no command and no face.
      COMMANDS = Object.assign(Object.create(null), JSON.parse(coreString(core._sr_play_commands())));
      FONT_FAMILIES = Object.assign(Object.create(null), JSON.parse(coreString(core._sr_font_faces())));
    }
    stopPlaying();
    core._sr_close();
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
      } catch (e) {
        reader = null;
        return { unreadable: true };
      }
    }
    const opened = withString(name || 'recording', (ptr) => core._sr_open(reader.size, ptr));
    if (!opened) throw new Error(coreString(core._sr_error()));
    return { info: infoOf(), needsPassword: !!core._sr_needs_password(), drawsOnCanvas: drawsOnCanvas() };
  },
  password({ password }) {
    return { ok: !!withString(password, (ptr) => core._sr_password(ptr)) };
  },
  // The page's canvas, to draw the pictures on here. Without a 2D context for it the pictures go
  // on being posted to the page.
  canvas({ offscreen }) {
    const context = offscreen.getContext('2d');
    if (!context) throw new Error('the canvas has no 2D context in the worker');
    canvas = offscreen;
    canvasContext = context;
    return {};
  },
  // Starts playing the open file as the player starts: its first section from the first frame
  // (`sound` false: without sound, as the command line "nowav"), in a room of width x height.
  start({ sound, width, height, texts }) {
    stopPlaying();
    translations = texts || null;
    const commandLine = sound === false ? 'nowav' : '';
    if (!withString(commandLine, (ptr) => core._sr_play_start(ptr, width, height))) {
      throw new Error(coreString(core._sr_error()));
    }
    const state = flush(true);
    const due = core._sr_play_tick();
    if (due === PLAYBACK_FAILED) throw new Error(coreString(core._sr_error()));
    schedule(due);
    return { state };
  },
  command({ name, arg }) {
    if (!(name in COMMANDS)) throw new Error(`no command ${name}`);
    return { state: command(COMMANDS[name], arg) };
  },
  resize({ width, height }) {
    if (!core._sr_play_resize(width, height)) throw new Error(coreString(core._sr_error()));
    return { state: flush(false) };
  },
  picture({ section, frame, bare, clicks, time }) {
    const ptr = core._sr_picture(section, frame, bare ? 1 : 0, clicks ? 1 : 0, time ? 1 : 0);
    const warnings = coreString(core._sr_take_warnings()).split('\n').filter((w) => w);
    if (!ptr) throw Object.assign(new Error(coreString(core._sr_error())), { warnings });
    const width = core._sr_picture_width();
    const height = core._sr_picture_height();
    const rgba = new Uint8ClampedArray(core.HEAPU8.subarray(ptr, ptr + width * height * 4));
    return { width, height, rgba, warnings, transfer: [rgba.buffer] };
  },
  // The seek bar's preview of frame `frame`, at most `maxWidth` pixels across.
  preview({ section, frame, maxWidth }) {
    const ptr = core._sr_preview(section, frame, maxWidth);
    core._sr_take_warnings();
    if (!ptr) throw new Error(coreString(core._sr_error()));
    const width = core._sr_picture_width();
    const height = core._sr_picture_height();
    const rgba = new Uint8ClampedArray(core.HEAPU8.subarray(ptr, ptr + width * height * 4));
    return { width, height, rgba, transfer: [rgba.buffer] };
  },
  // Section `section`'s WAV file, as `screenreel sound` writes it.
  saveSound({ section }) {
    const ptr = core._sr_sound_wav(section);
    if (!ptr) throw new Error(coreString(core._sr_error()));
    const wav = core.HEAPU8.slice(ptr, ptr + core._sr_sound_wav_size());
    core._sr_sound_wav_release();
    return { wav: wav.buffer, transfer: [wav.buffer] };
  },
  close() {
    stopPlaying();
    if (core) core._sr_close();
    reader = null;
    chunks = new Map();
    return {};
  },
};

async function handle(event) {
  const { id, type, args } = event.data;
  try {
    const result = await handlers[type](args || {});
    const transfer = result.transfer || [];
    delete result.transfer;
    self.postMessage({ id, ok: true, result }, transfer);
  } catch (e) {
    // The core answers its errors as text; anything else thrown (not an Error) is told as such,
    // never as a bare value.
    const error = e instanceof Error ? e.message : `the player failed (${typeof e} thrown)`;
    self.postMessage({ id, ok: false, error, warnings: e && e.warnings });
  }
}

// One request at a time, in the order they came.
let queue = Promise.resolve();
self.onmessage = (event) => { queue = queue.then(() => handle(event)); };
