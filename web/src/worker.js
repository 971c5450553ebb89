// @ts-check
// The player's worker: the dispatcher. It runs the core (worker_core.js) and answers the page's
// requests one at a time by calls of the core, and ticks the playback on the worker's clock. The
// file's bytes come from the file reader (file_reader.js), the texts are drawn by text_drawing.js,
// the export is export_worker.js's. web/build.js bundles it, after the core's glue, into the source
// the page starts the worker from.
import { core, coreError, coreString, startCore, withString } from './worker_core.js';
import { errorAnswer, kindError } from './errors.js';
import { closeReader, openReader, readAt, readFailure, readsWholeFile } from './file_reader.js';
import { drawText, setFontFaces } from './text_drawing.js';
import { canExport, cancelExport, runExport, serveMuxer } from './export_worker.js';

// The wave-audio device's messages to the page (open with the samples, play, stop, close); the
// samples' buffer is the page's from then on.
/** @param {SoundMessage} message */
function postSound(message) {
  self.postMessage({ sound: message }, message.type === 'open' ? [message.samples.buffer] : []);
}

// Whether this worker can draw pictures on a canvas of its own: an OffscreenCanvas with a 2D
// context that takes ImageData. The page hands its canvas over only then.
function drawsOnCanvas() {
  try {
    const context = typeof OffscreenCanvas === 'function' && new OffscreenCanvas(1, 1).getContext('2d');
    return !!context && typeof context.putImageData === 'function' && typeof ImageData === 'function';
  } catch {
    return false;
  }
}

function infoOf() {
  const json = core._sr_info_json();
  if (!json) throw coreError();
  return JSON.parse(coreString(json));
}

// --- playback: the core's playback object, ticked on the worker's clock ---

/** @type {OffscreenCanvas | null} */
let canvas = null;   // the page's canvas, handed over (OffscreenCanvas); null: pictures are posted
/** @type {OffscreenCanvasRenderingContext2D | null} */
let canvasContext = null;  // its 2D context, taken once: Firefox refuses a second getContext on it
/** @type {ReturnType<typeof setTimeout> | null} */
let tickTimer = null;
/** @type {Record<string, string> | null} */
let translations = null;  // the window texts in the page's language, by their Chinese text

// Shows what changed: the display image (drawn on the canvas, or posted to the page); answers the
// state, which a tick posts to the page and a request's answer carries.
/**
 * @param {boolean} [always]
 * @returns {PlaybackState}
 */
function flush(always) {
  const ptr = core._sr_play_display(always ? 1 : 0);
  if (ptr) {
    const width = core._sr_play_display_width();
    const height = core._sr_play_display_height();
    const bytes = new Uint8ClampedArray(core.HEAPU8.buffer, ptr, width * height * 4);
    if (canvasContext) {
      // A new size clears the canvas and resets the context's state; the context stays the same.
      if (canvas && (canvas.width !== width || canvas.height !== height)) {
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

/** @param {number} due */
function schedule(due) {
  if (tickTimer !== null) clearTimeout(tickTimer);
  tickTimer = null;
  if (due < 0) return;
  tickTimer = setTimeout(tick, Math.max(0, due - core._sr_play_now()));
}

// What sr_play_tick answers when the playback failed and ended (the page ran out of memory in a
// frame step, ...): the core's code (sr_play_failed_code), read when the core starts. The page says
// why.
let PLAYBACK_FAILED = NaN;

function tick() {
  tickTimer = null;
  if (!core) return;
  const due = core._sr_play_tick();
  if (due === PLAYBACK_FAILED) {
    self.postMessage({ failed: errorAnswer(coreError()) });
    return;
  }
  self.postMessage({ state: flush(false) });
  schedule(due);
}

function stopPlaying() {
  if (tickTimer !== null) clearTimeout(tickTimer);
  tickTimer = null;
  if (core) core._sr_play_stop();
}

// Runs a control of the playback object, then shows what it did.
/** @param {number} code @param {number} [arg] */
function command(code, arg) {
  if (!core._sr_play_command(code, (arg || 0) | 0)) throw coreError();
  const state = flush(false);
  const due = core._sr_play_tick();
  if (due === PLAYBACK_FAILED) throw coreError();
  schedule(due);
  return state;
}

// The commands of sr_play_command by name: the core's table (sr_play_commands), read when the core
// starts.
let COMMANDS = Object.create(null);

/** @type {WorkerHandlers} */
const handlers = {
  async open({ src, name }) {
    if (!core) {
      const started = await startCore({
        srRead: (offset, ptr, length) => readAt(core.HEAPU8, offset, ptr, length), srReadError: readFailure,
        srDrawText: (...args) => drawText(core.HEAPU8.buffer, ...args), srSound: postSound,
        srTranslate: (source) => (translations ? translations[source] : undefined),
      });
      // Without a prototype: a name such as "toString" is no command.
      COMMANDS = Object.assign(Object.create(null), JSON.parse(coreString(started._sr_play_commands())));
      setFontFaces(JSON.parse(coreString(started._sr_font_faces())));
      PLAYBACK_FAILED = started._sr_play_failed_code();
    }
    stopPlaying();
    core._sr_close();
    let size;
    try {
      size = await openReader(src);
    } catch (e) {
      // The file's first bytes could not be had (a server that does not send what was asked for,
      // ...): a failed read, as the core calls its own.
      throw Object.assign(e instanceof Error ? e : new Error(String(e)), { kind: 'io' });
    }
    if (size === null) return { unreadable: true };
    const opened = withString(name || 'recording', (ptr) => core._sr_open(size, ptr));
    if (!opened) throw coreError();
    return { info: infoOf(), needsPassword: !!core._sr_needs_password(), passwordTries: core._sr_password_tries(),
      drawsOnCanvas: drawsOnCanvas(), wholeFile: readsWholeFile() };
  },
  password({ password }) {
    return { ok: !!withString(password, (ptr) => core._sr_password(ptr)) };
  },
  // The page's canvas, to draw the pictures on here. Without a 2D context for it the pictures go
  // on being posted to the page.
  canvas({ offscreen }) {
    const context = offscreen.getContext('2d');
    if (!context) throw kindError('unavailable', 'the canvas has no 2D context in the worker');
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
      throw coreError();
    }
    const state = flush(true);
    const due = core._sr_play_tick();
    if (due === PLAYBACK_FAILED) throw coreError();
    schedule(due);
    return { state };
  },
  // A key of the table both players share, done with the playback's own commands where it is theirs.
  key({ key }) {
    const answer = JSON.parse(withString(key, (ptr) => coreString(core._sr_play_key(ptr))));
    const state = flush(false);
    const due = core._sr_play_tick();
    if (due === PLAYBACK_FAILED) throw coreError();
    schedule(due);
    return { answer, state };
  },
  keys() {
    return { names: JSON.parse(coreString(core._sr_play_key_names())), help: JSON.parse(coreString(core._sr_play_key_help())) };
  },
  command({ name, arg }) {
    if (!(name in COMMANDS)) throw kindError('usage', `no command ${name}`);
    return { state: command(COMMANDS[name], arg) };
  },
  resize({ width, height }) {
    if (!core._sr_play_resize(width, height)) throw coreError();
    return { state: flush(false) };
  },
  picture({ section, frame, bare, clicks, time }) {
    const ptr = core._sr_picture(section, frame, bare ? 1 : 0, clicks ? 1 : 0, time ? 1 : 0);
    const warnings = coreString(core._sr_take_warnings()).split('\n').filter((w) => w);
    if (!ptr) throw Object.assign(coreError(), { warnings });
    const width = core._sr_picture_width();
    const height = core._sr_picture_height();
    const rgba = new Uint8ClampedArray(core.HEAPU8.subarray(ptr, ptr + width * height * 4));
    return { width, height, rgba, warnings, transfer: [rgba.buffer] };
  },
  // The seek bar's preview of frame `frame`, at most `maxWidth` pixels across.
  preview({ section, frame, maxWidth }) {
    const ptr = core._sr_preview(section, frame, maxWidth);
    core._sr_take_warnings();
    if (!ptr) throw coreError();
    const width = core._sr_picture_width();
    const height = core._sr_picture_height();
    const rgba = new Uint8ClampedArray(core.HEAPU8.subarray(ptr, ptr + width * height * 4));
    return { width, height, rgba, transfer: [rgba.buffer] };
  },
  // The file name of frame `frame` of section `section`'s picture, as `screenreel frames` names it.
  pictureName({ section, frame }) {
    return { name: coreString(core._sr_picture_name(section, frame)) };
  },
  // Section `section`'s WAV file, as `screenreel sound` writes it.
  saveSound({ section }) {
    const ptr = core._sr_sound_wav(section);
    if (!ptr) throw coreError();
    const wav = core.HEAPU8.slice(ptr, ptr + core._sr_sound_wav_size());
    core._sr_sound_wav_release();
    return { wav: wav.buffer, transfer: [wav.buffer] };
  },
  // Whether this browser has an H.264 encoder for the export.
  async canExport() {
    return { ok: await canExport() };
  },
  // The open file as an MP4 (export_worker.js); answered outside the queue of requests, so that
  // the playback goes on meanwhile.
  export(args) {
    return runExport(args);
  },
  exportCancel() {
    cancelExport();
    return {};
  },
  // Makes this worker (a second one, with the same file open) the muxer of an export that the
  // player's worker composes, over `port`.
  exportMuxer({ port }) {
    serveMuxer(port);
    return {};
  },
  close() {
    cancelExport();
    stopPlaying();
    if (core) core._sr_close();
    closeReader();
    return {};
  },
};

/** @param {MessageEvent<WorkerRequest>} event */
async function handle(event) {
  const { id, type, args } = event.data;
  try {
    // Each type's handler takes its own args: the request's type picks them.
    const handler = /** @type {(args: object) => Promise<HandlerAnswer<RequestType>>} */ (handlers[type]);
    const result = await handler(args || {});
    const transfer = result.transfer || [];
    delete result.transfer;
    self.postMessage({ id, ok: true, result }, transfer);
  } catch (e) {
    self.postMessage({ id, ok: false, error: errorAnswer(e), warnings: e && e.warnings });
  }
}

// One request at a time, in the order they came; an export runs beside them (it yields between its
// frames), and its cancellation is not queued behind it.
const UNQUEUED = new Set(['export', 'exportCancel']);
let queue = Promise.resolve();
self.onmessage = (event) => {
  if (UNQUEUED.has(event.data.type)) handle(event);
  else queue = queue.then(() => handle(event));
};
