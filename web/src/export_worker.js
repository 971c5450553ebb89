// @ts-check
// The worker's side of the MP4 export: the core plans the video and composes each frame, converted
// to YUV (sr_export_*); the browser's H.264 encoder (WebCodecs) encodes the pictures at their times,
// and its packets go over a MessagePort to the muxer: the core of a second worker that the page
// starts, or this one's, which muxes them with the sound (AAC by FFmpeg) into the MP4.
// In a second worker the sound's encoding runs beside the composing, on the other core.
// The MP4 is written as it is made into the file the page chose (a file handle), or kept in the
// muxer's memory and handed out whole at the end.
import { core, coreError, coreString } from './worker_core.js';
import { errorAnswer, kindError } from './errors.js';

// H.264 profiles tried (level 5.2: up to 4096 x 2304); the first the encoder takes for the canvas
// is used. Constrained Baseline first: it has no B-frames, so the packets come in the order they
// are shown, as the muxer takes them (an encoder may reorder in the other profiles).
const H264_CODECS = ['avc1.42e034', 'avc1.4d0034', 'avc1.640034'];

// Bits a pixel of the canvas gets a picture at each quality: screen pictures hold text, which blurs
// first.
const QUALITY_BITS = { normal: 0.2, high: 1 };

// Bits a picture gets at least, whatever its size: a small picture holds as much detail per pixel
// as a large one, and more of its bits go to each block's overhead. A budget per picture, not per
// second, so that a higher frame rate does not spread the same bits thinner.
const MIN_BITS_PER_PICTURE = 100000;

// Pictures in the encoder's queue before the next is composed: memory stays a few pictures' worth,
// and the encoder never waits for one.
const MAX_QUEUED_PICTURES = 4;

// Packets handed to the muxer and not yet muxed before the next picture is composed: the muxer
// (the sound's encoding) may be slower than the pictures for a while, without packets piling up.
const MAX_UNMUXED_PACKETS = 32;

// The pictures' colours as the core converts them (and as the native export's are): BT.601,
// limited range.
/** @type {VideoColorSpaceInit} */
const PICTURE_COLOURS = { matrix: 'smpte170m', primaries: 'smpte170m', transfer: 'smpte170m', fullRange: false };

/**
 * @param {string} codec
 * @param {number} width
 * @param {number} height
 * @param {number} periodMs
 * @param {'normal' | 'high'} quality
 * @returns {VideoEncoderConfig}
 */
function encoderConfig(codec, width, height, periodMs, quality) {
  const framerate = 1000 / Math.max(1, periodMs);
  const bits = QUALITY_BITS[quality] || QUALITY_BITS.normal;
  return {
    codec, width, height, framerate, avc: { format: 'avc' },
    bitrate: Math.round(Math.max(MIN_BITS_PER_PICTURE, width * height * bits) * Math.max(framerate, 5)),
  };
}

// The encoder configuration this browser takes for a canvas of width x height, or null.
/**
 * @param {number} width @param {number} height @param {number} periodMs @param {'normal' | 'high'} quality
 * @returns {Promise<VideoEncoderConfig | null>}
 */
async function supportedEncoderConfig(width, height, periodMs, quality) {
  if (typeof VideoEncoder !== 'function' || typeof VideoFrame !== 'function') return null;
  for (const codec of H264_CODECS) {
    const config = encoderConfig(codec, width, height, periodMs, quality);
    try {
      const { supported } = await VideoEncoder.isConfigSupported(config);
      if (supported) return config;
    } catch {
      // An engine that rejects the question has no such encoder.
    }
  }
  return null;
}

// Whether the browser can encode H.264 at all (asked for a small picture).
export async function canExport() {
  return !!(await supportedEncoderConfig(640, 480, 100, 'normal'));
}

/** @param {Uint8Array} bytes */
function coreBytes(bytes) {
  const ptr = core._malloc(Math.max(1, bytes.byteLength));
  core.HEAPU8.set(bytes, ptr);
  return ptr;
}

// --- the muxer: the sound and the MP4, in whichever worker holds it ---

/** @type {MuxRun | null} */
let muxRun = null;

// Writes the MP4's bytes made so far at their positions into the chosen file.
/** @param {MuxRun} run */
async function flushMuxWrites(run) {
  const writable = run.writable;
  if (!writable) return;
  const now = run.writes;
  run.writes = [];
  for (const w of now) await writable.write({ type: 'write', position: w.position, data: w.data });
}

/** @type {{ [T in keyof MuxRequests]: (args: MuxRequests[T]['args']) => Promise<MuxRequests[T]['result'] & { transfer?: Transferable[] }> }} */
const muxHandlers = {
  // Plans the same export as the composer and opens the sounds and the file; answers the plan (with
  // hasSound) and the warnings of the sounds.
  async start({ options, file }) {
    if (muxRun) throw kindError('usage', 'an export is already running');
    /** @type {MuxRun} */
    const run = { writable: null, writes: [] };
    muxRun = run;
    if (file) {
      run.writable = await file.createWritable({ keepExistingData: false });
      core.srExportWrite = (position, data) => run.writes.push({ position, data });
    }
    const o = options;
    const planPtr = core._sr_export_mux_start(o.section | 0, Number(o.from) || 0, Number(o.to) || 0, o.clicks ? 1 : 0,
      o.time ? 1 : 0, run.writable ? 1 : 0);
    if (!planPtr) throw coreError();
    const plan = JSON.parse(coreString(planPtr));
    return { plan, warnings: takeExportWarnings() };
  },
  // One H.264 packet of the next frame, muxed with the sound up to its end.
  async packet({ config, packet, atMs, durationMs, section, key }) {
    const run = muxRun;
    if (!run) throw kindError('usage', 'no export is running');
    const configPtr = coreBytes(config || new Uint8Array(0));
    const packetPtr = coreBytes(packet);
    try {
      if (!core._sr_export_video(configPtr, config ? config.byteLength : 0, packetPtr, packet.byteLength, atMs, durationMs,
        section, key ? 1 : 0)) {
        throw coreError();
      }
    } finally {
      core._free(configPtr);
      core._free(packetPtr);
    }
    if (run.writable) await flushMuxWrites(run);
    return {};
  },
  // Completes the MP4: written into the file, or answered whole (`mp4`).
  async finish() {
    const run = muxRun;
    if (!run) throw kindError('usage', 'no export is running');
    const size = core._sr_export_finish();
    if (size < 0) throw coreError();
    const warnings = takeExportWarnings();
    if (run.writable) {
      await flushMuxWrites(run);
      await run.writable.close();
      run.writable = null;
      return { warnings };
    }
    const mp4 = new Uint8Array(size);
    const chunk = 1 << 20;
    const buffer = core._malloc(chunk);
    try {
      for (let at = 0; at < size; at += chunk) {
        const n = core._sr_export_read(at, buffer, Math.min(chunk, size - at));
        if (n <= 0) throw kindError('failed', 'the video could not be read back');
        mp4.set(core.HEAPU8.subarray(buffer, buffer + n), at);
      }
    } finally {
      core._free(buffer);
    }
    return { warnings, mp4: mp4.buffer, transfer: [mp4.buffer] };
  },
  // Ends the export (done, cancelled or failed). A file left unfinished is given up: the chosen
  // file gets none of it.
  async end() {
    const run = muxRun;
    muxRun = null;
    core._sr_export_end();
    core.srExportWrite = null;
    if (run && run.writable) await run.writable.abort().catch(() => {});
    return {};
  },
};

function takeExportWarnings() {
  return coreString(core._sr_export_take_warnings()).split('\n').filter((w) => w);
}

// The muxer that `port` reaches (see serveMuxer): in another worker, or in this one.
/** @param {MessagePort} port */
function portMuxer(port) {
  const requests = new Map();
  let nextId = 1;
  port.onmessage = (/** @type {MessageEvent<WorkerMessage>} */ { data }) => {
    const request = requests.get(data.id);
    if (!request) return;
    requests.delete(data.id);
    if (data.ok) request.resolve(data.result);
    else request.reject(kindError(data.error ? data.error.kind : 'failed', data.error ? data.error.message : 'the muxer failed'));
  };
  return {
    /**
     * @template {keyof MuxRequests} T
     * @param {T} type
     * @param {MuxRequests[T]['args']} args
     * @param {Transferable[]} [transfer]
     * @returns {Promise<MuxRequests[T]['result']>}
     */
    request(type, args, transfer) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        requests.set(id, { resolve, reject });
        port.postMessage({ id, type, args }, transfer || []);
      });
    },
    close() { port.close(); },
  };
}

// Makes this worker the muxer of the export that the worker at the other end of `port` composes
// (another worker, or this one): its requests run one after the other.
/** @param {MessagePort} port */
export function serveMuxer(port) {
  let chain = Promise.resolve();
  port.onmessage = (/** @type {MessageEvent<{ id: number, type: keyof MuxRequests, args: any }>} */ { data }) => {
    const { id, type, args } = data;
    chain = chain.then(async () => {
      try {
        const result = await muxHandlers[type](args);
        const transfer = result.transfer || [];
        delete result.transfer;
        port.postMessage({ id, ok: true, result }, transfer);
      } catch (e) {
        port.postMessage({ id, ok: false, error: { kind: errorAnswer(e).kind, message: e instanceof Error ? e.message : String(e) } });
      }
    });
  };
}

// --- the composer: the pictures and the encoder ---

// A task of its own for the worker's other work (requests, the playback's ticks, the encoder's
// packets): a message to itself, which no timer's clamp delays.
const taskChannel = new MessageChannel();
/** @type {(() => void)[]} */
const taskWaiting = [];
taskChannel.port1.onmessage = () => { const resolve = taskWaiting.shift(); if (resolve) resolve(); };
/** @returns {Promise<void>} */
function nextTask() {
  return new Promise((resolve) => {
    taskWaiting.push(resolve);
    taskChannel.port2.postMessage(null);
  });
}

/** @type {{ cancelled: boolean, wake: () => void } | null} the export running */
let exportRun = null;

// Exports the open file. `options`: section (0 or none: all), from, to, clicks, time, quality
// ('normal' or 'high'); `file`: a FileSystemFileHandle to write into, or none for the MP4 in
// memory (answered as `mp4`); `muxer`: the MessagePort that reaches the muxer (see serveMuxer). Posts { exportProgress: { frame, frames, videoMs } } as it goes (videoMs: how far into the
// video the frames done reach).
/**
 * @param {RequestArgs<'export'>} args
 * @returns {Promise<HandlerAnswer<'export'>>}
 */
export async function runExport({ options, file, muxer: muxerPort }) {
  if (exportRun) throw kindError('usage', 'an export is already running');
  // Whatever the export waits for (room in the encoder's queue, the muxer) wakes it, and so do a
  // failure and Cancel.
  /** @type {(() => void) | null} */
  let waking = null;
  const wake = () => {
    const w = waking;
    waking = null;
    if (w) w();
  };
  const waitForWake = () => /** @type {Promise<void>} */ (new Promise((resolve) => { waking = resolve; }));
  const run = { cancelled: false, wake };
  exportRun = run;
  const muxer = portMuxer(muxerPort);
  let muxStarted = false;
  let encoder = null;
  try {
    const o = options || /** @type {WorkerExportOptions} */ ({});
    const planPtr = core._sr_export_start(o.section | 0, Number(o.from) || 0, Number(o.to) || 0, o.clicks ? 1 : 0,
      o.time ? 1 : 0);
    if (!planPtr) throw coreError();
    const plan = JSON.parse(coreString(planPtr));
    const config = await supportedEncoderConfig(plan.width, plan.height, plan.periodMs, o.quality);
    if (!config) throw kindError('unavailable', `no H.264 encoder in this browser for ${plan.width} x ${plan.height}`);
    muxStarted = true;
    const started = await muxer.request('start', { options: o, file: file || null });
    const warnings = started.warnings.slice();

    /** @type {Error | null} */
    let failure = null;
    const fail = (/** @type {Error} */ e) => {
      failure = failure || e;
      wake();
    };
    /** @type {Uint8Array | null} the encoder's avcC record, until the muxer has it */
    let description = null;
    let sentDescription = false;
    /** @type {{ atMs: number, durationMs: number, section: number }[]} the frames handed to the encoder, in order */
    const encoding = [];
    let unmuxed = 0;
    let muxing = Promise.resolve();  // the last packet's muxing
    encoder = new VideoEncoder({
      output: (chunk, meta) => {
        if (failure) return;
        if (meta && meta.decoderConfig && meta.decoderConfig.description) {
          const d = meta.decoderConfig.description;
          description = new Uint8Array(ArrayBuffer.isView(d) ? d.buffer.slice(d.byteOffset, d.byteOffset + d.byteLength) : d.slice(0));
          sentDescription = false;
        }
        if (!description) return fail(kindError('failed', 'the H.264 encoder gave no configuration'));
        const f = encoding.shift();
        const atMs = Math.round(chunk.timestamp / 1000);
        if (!f) return fail(kindError('failed', 'an H.264 packet for no picture'));
        if (f.atMs !== atMs) {
          return fail(kindError('failed', `an H.264 packet for ${atMs} ms where the picture of ${f.atMs} ms was due`));
        }
        const packet = new Uint8Array(chunk.byteLength);
        chunk.copyTo(packet);
        const config = sentDescription ? null : description;
        sentDescription = true;
        unmuxed++;
        muxing = muxer.request('packet', { config, packet, atMs, durationMs: f.durationMs, section: f.section,
          key: chunk.type === 'key' }, [packet.buffer]).then(() => {
          unmuxed--;
          wake();
        }, fail);
      },
      error: (e) => fail(kindError('failed', `the H.264 encoder failed: ${e.message}`)),
    });
    encoder.configure(config);
    // Room in the encoder's queue is told by its dequeue event where it has one; else looked for
    // every millisecond.
    const hasDequeue = 'ondequeue' in encoder;
    if (hasDequeue) encoder.addEventListener('dequeue', wake);

    let frame = 0;
    let lastKey = -Infinity;
    for (;;) {
      if (run.cancelled) throw kindError('cancelled', 'the export was cancelled');
      if (failure) throw failure;
      const more = core._sr_export_next();
      warnings.push(...takeExportWarnings());
      if (more < 0) throw coreError();
      if (more === 0) break;
      const atMs = core._sr_export_frame_ms();
      const durationMs = core._sr_export_frame_duration_ms();
      const ptr = core._sr_export_i420();
      const i420 = core.HEAPU8.subarray(ptr, ptr + (plan.width * plan.height * 3) / 2);
      const picture = new VideoFrame(i420, {
        format: 'I420', codedWidth: plan.width, codedHeight: plan.height, timestamp: atMs * 1000,
        duration: durationMs * 1000, colorSpace: PICTURE_COLOURS,
      });
      // As often as the native export puts them, so that players can seek: the plan says how often.
      const key = atMs - lastKey >= plan.keyFrameSpacingMs;
      if (key) lastKey = atMs;
      encoding.push({ atMs, durationMs, section: core._sr_export_frame_section() });
      encoder.encode(picture, { keyFrame: key });
      picture.close();
      frame++;
      self.postMessage({ exportProgress: { frame, frames: plan.frames, videoMs: atMs + durationMs } });
      while ((encoder.encodeQueueSize > MAX_QUEUED_PICTURES || unmuxed > MAX_UNMUXED_PACKETS) && !failure &&
        !run.cancelled) {
        if (hasDequeue || unmuxed > MAX_UNMUXED_PACKETS) await waitForWake();
        else await new Promise((resolve) => setTimeout(resolve, 1));
      }
      // Other requests (the playback, cancel) and the encoder's packets are handled between the
      // frames.
      await nextTask();
    }
    await encoder.flush();
    await muxing;
    if (failure) throw failure;
    if (run.cancelled) throw kindError('cancelled', 'the export was cancelled');
    const finished = await muxer.request('finish', {});
    warnings.push(...finished.warnings);
    const result = { frames: plan.frames, durationMs: plan.durationMs, width: plan.width, height: plan.height,
      chapters: plan.chapters, hasSound: !!started.plan.hasSound, warnings };
    if (finished.mp4) return Object.assign(result, { mp4: finished.mp4, transfer: [finished.mp4] });
    return result;
  } finally {
    if (encoder && encoder.state !== 'closed') encoder.close();
    core._sr_export_end();
    if (muxStarted) await muxer.request('end', {}).catch(() => {});
    muxer.close();
    exportRun = null;
  }
}

export function cancelExport() {
  if (exportRun) {
    exportRun.cancelled = true;
    exportRun.wake();
  }
}
