// The worker's side of the MP4 export: the core plans the video and composes each frame, converted
// to YUV (sr_export_*); the browser's H.264 encoder (WebCodecs) encodes the pictures at their times, and
// its packets go back to the core, which muxes them with the sound (AAC by FFmpeg) into the MP4.
// The MP4 is written as it is made into the file the page chose (a file handle), or kept in the
// core's memory and handed out whole at the end.
'use strict';

// H.264 profiles tried (level 5.2: up to 4096 x 2304); the first the encoder takes for the canvas
// is used. Constrained Baseline first: it has no B-frames, so the packets come in the order they
// are shown, as the muxer takes them (an encoder may reorder in the other profiles).
const H264_CODECS = ['avc1.42e034', 'avc1.4d0034', 'avc1.640034'];

// Bits a pixel of the canvas gets a second at each quality: screen pictures hold text, which blurs
// first.
const QUALITY_BITS = { normal: 0.2, high: 1 };

// Pictures in the encoder's queue before the next is composed: memory stays a few pictures' worth.
const MAX_QUEUED_PICTURES = 4;

// The pictures' colours as the core converts them (and as the native export's are): BT.601,
// limited range.
const PICTURE_COLOURS = { matrix: 'smpte170m', primaries: 'smpte170m', transfer: 'smpte170m', fullRange: false };

// A key frame at least every 10 s, so that players can seek.
const KEY_FRAME_MS = 10000;

function encoderConfig(codec, width, height, periodMs, quality) {
  const framerate = 1000 / Math.max(1, periodMs);
  const bits = QUALITY_BITS[quality] || QUALITY_BITS.normal;
  return {
    codec, width, height, framerate, avc: { format: 'avc' },
    bitrate: Math.max(500000, Math.round(width * height * Math.max(framerate, 5) * bits)),
  };
}

// The encoder configuration this browser takes for a canvas of width x height, or null.
async function supportedEncoderConfig(width, height, periodMs, quality) {
  if (typeof VideoEncoder !== 'function' || typeof VideoFrame !== 'function') return null;
  for (const codec of H264_CODECS) {
    const config = encoderConfig(codec, width, height, periodMs, quality);
    try {
      const { supported } = await VideoEncoder.isConfigSupported(config);
      if (supported) return config;
    } catch (e) {
      // An engine that rejects the question has no such encoder.
    }
  }
  return null;
}

// Whether the browser can encode H.264 at all (asked for a small picture).
async function canExport() {
  return !!(await supportedEncoderConfig(640, 480, 100, 'normal'));
}

function coreBytes(bytes) {
  const ptr = core._malloc(Math.max(1, bytes.byteLength));
  core.HEAPU8.set(bytes, ptr);
  return ptr;
}

let exportRun = null;  // the export running: { cancelled }

// Exports the open file. `options`: section (0 or none: all), from, to, clicks, time, quality
// ('normal' or 'high'); `file`: a FileSystemFileHandle to write into, or none for the MP4 in
// memory (answered as `mp4`). Posts { exportProgress: { frame, frames, videoMs } } as it goes
// (videoMs: how far into the video the frames done reach).
async function runExport({ options, file }) {
  if (exportRun) throw new Error('an export is already running');
  const run = { cancelled: false };
  exportRun = run;
  let encoder = null;
  let writable = null;
  let writes = [];  // the MP4's bytes at their positions, not yet written to the file
  try {
    const o = options || {};
    if (file) {
      writable = await file.createWritable({ keepExistingData: false });
      core.srExportWrite = (position, data) => writes.push({ position, data });
    }
    const planPtr = core._sr_export_start(o.section | 0, Number(o.from) || 1, Number(o.to) || 0, o.clicks ? 1 : 0,
      o.time ? 1 : 0, writable ? 1 : 0);
    if (!planPtr) throw new Error(coreString(core._sr_error()));
    const plan = JSON.parse(coreString(planPtr));
    const config = await supportedEncoderConfig(plan.width, plan.height, plan.periodMs, o.quality);
    if (!config) throw new Error(`no H.264 encoder in this browser for ${plan.width} x ${plan.height}`);

    let failure = null;
    let description = null;  // the encoder's avcC record
    let muxed = 0;
    encoder = new VideoEncoder({
      output: (chunk, meta) => {
        if (failure) return;
        if (meta && meta.decoderConfig && meta.decoderConfig.description) {
          const d = meta.decoderConfig.description;
          description = new Uint8Array(ArrayBuffer.isView(d) ? d.buffer.slice(d.byteOffset, d.byteOffset + d.byteLength) : d.slice(0));
        }
        if (!description) {
          failure = new Error('the H.264 encoder gave no configuration');
          return;
        }
        const packet = new Uint8Array(chunk.byteLength);
        chunk.copyTo(packet);
        const configPtr = coreBytes(description);
        const packetPtr = coreBytes(packet);
        try {
          const ok = core._sr_export_video(configPtr, description.byteLength, packetPtr, packet.byteLength,
            Math.round(chunk.timestamp / 1000), chunk.type === 'key' ? 1 : 0);
          if (!ok) failure = new Error(coreString(core._sr_error()));
          else muxed++;
        } finally {
          core._free(configPtr);
          core._free(packetPtr);
        }
      },
      error: (e) => { failure = failure || new Error(`the H.264 encoder failed: ${e.message}`); },
    });
    encoder.configure(config);

    const flushWrites = async () => {
      const now = writes;
      writes = [];
      for (const w of now) await writable.write({ type: 'write', position: w.position, data: w.data });
    };
    const warnings = [];
    let frame = 0;
    let lastKey = -Infinity;
    for (;;) {
      if (run.cancelled) throw new Error('the export was cancelled');
      if (failure) throw failure;
      const more = core._sr_export_next();
      for (const w of coreString(core._sr_export_take_warnings()).split('\n')) if (w) warnings.push(w);
      if (more < 0) throw new Error(coreString(core._sr_error()));
      if (more === 0) break;
      const atMs = core._sr_export_frame_ms();
      const ptr = core._sr_export_i420();
      const i420 = core.HEAPU8.subarray(ptr, ptr + (plan.width * plan.height * 3) / 2);
      const picture = new VideoFrame(i420, {
        format: 'I420', codedWidth: plan.width, codedHeight: plan.height, timestamp: atMs * 1000,
        duration: core._sr_export_frame_duration_ms() * 1000, colorSpace: PICTURE_COLOURS,
      });
      const key = atMs - lastKey >= KEY_FRAME_MS;
      if (key) lastKey = atMs;
      encoder.encode(picture, { keyFrame: key });
      picture.close();
      frame++;
      while (encoder.encodeQueueSize > MAX_QUEUED_PICTURES && !failure && !run.cancelled) {
        await new Promise((resolve) => setTimeout(resolve, 1));
      }
      if (writable) await flushWrites();
      const videoMs = atMs + core._sr_export_frame_duration_ms();
      self.postMessage({ exportProgress: { frame, frames: plan.frames, videoMs } });
      // Other requests (the playback, cancel) are answered between the frames.
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    await encoder.flush();
    if (failure) throw failure;
    if (run.cancelled) throw new Error('the export was cancelled');
    const size = core._sr_export_finish();
    if (size < 0) throw new Error(coreString(core._sr_error()));
    const result = { frames: plan.frames, durationMs: plan.durationMs, width: plan.width, height: plan.height,
      chapters: plan.chapters, hasSound: plan.hasSound, warnings };
    if (writable) {
      await flushWrites();
      await writable.close();
      writable = null;
      return result;
    }
    const mp4 = new Uint8Array(size);
    const chunk = 1 << 20;
    const buffer = core._malloc(chunk);
    try {
      for (let at = 0; at < size; at += chunk) {
        const n = core._sr_export_read(at, buffer, Math.min(chunk, size - at));
        if (n <= 0) throw new Error('the video could not be read back');
        mp4.set(core.HEAPU8.subarray(buffer, buffer + n), at);
      }
    } finally {
      core._free(buffer);
    }
    return Object.assign(result, { mp4: mp4.buffer, transfer: [mp4.buffer] });
  } finally {
    if (encoder && encoder.state !== 'closed') encoder.close();
    if (core) core._sr_export_end();
    if (core) core.srExportWrite = null;
    // A file left unfinished is given up: the chosen file gets none of it.
    if (writable) await writable.abort().catch(() => {});
    exportRun = null;
  }
}

function cancelExport() {
  if (exportRun) exportRun.cancelled = true;
}
