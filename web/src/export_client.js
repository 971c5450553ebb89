// @ts-check
  // The page's side of the MP4 export: asks the worker whether it can export, runs an export there,
  // follows its progress and cancels it.
  import { kindError } from './errors.js';
  import { WorkerClient } from './worker_client.js';

  // Why this browser cannot export, or null when it can (its H.264 encoder, asked by the worker).
  // WebKitGTK's web process aborts when asked about video encoders before its media back end has
  // started, which an AudioContext starts: one is made and closed first.
  /** @param {WorkerClient} client @param {{ noH264: string }} texts @returns {Promise<string | null>} */
  async function exportUnavailableReason(client, texts) {
    if (typeof VideoEncoder !== 'function') return texts.noH264;
    try {
      if (typeof AudioContext === 'function') await new AudioContext().close();
    } catch {
      // No audio: nothing to start.
    }
    try {
      const { ok } = await client.call('canExport');
      return ok ? null : texts.noH264;
    } catch {
      return texts.noH264;
    }
  }

  // Serves the muxer of an export over `port`: a second worker with the same file open muxes it
  // and encodes its sound (`withSound`: the sections exported have sound) while the player's worker
  // composes the pictures, so that on two cores the two run side by side. Without sound to encode
  // (muxing alone is little work, and a second worker costs memory), where the player's worker holds
  // the file whole in memory (a second copy is not worth it) or where a second worker cannot open
  // the file, the player's worker muxes too. Answers the second worker (to be disposed of after the
  // export), or null.
  /**
   * @param {WorkerClient} client
   * @param {MessagePort} port
   * @param {boolean} withSound
   * @returns {Promise<WorkerClient | null>}
   */
  async function startMuxer(client, port, withSound) {
    if (withSound && client.source && !client.wholeFile) {
      const worker = new WorkerClient({ failed() {}, sound() {}, state() {}, display() {} });
      try {
        const opened = await worker.call('open', client.source);
        if (opened.unreadable || opened.wholeFile) throw new Error('the file is not read by parts there');
        if (opened.needsPassword && !(client.password !== null && await worker.checkPassword(client.password))) {
          throw new Error('the file stays locked there');
        }
        await worker.call('exportMuxer', { port }, [port]);
        return worker;
      } catch {
        worker.dispose();
      }
    }
    await client.call('exportMuxer', { port }, [port]);
    return null;
  }

  // The error a cancelled export rejects with: the signal's reason where it is an Error (the
  // browser's AbortError for abort() without one), else an AbortError; of the kind 'cancelled'.
  /** @param {AbortSignal} signal */
  function abortError(signal) {
    const reason = signal && signal.reason;
    if (reason instanceof Error) return Object.assign(reason, { kind: /** @type {KindError} */ (reason).kind || 'cancelled' });
    const error = typeof DOMException === 'function' ? new DOMException('the export was cancelled', 'AbortError') :
      Object.assign(new Error('the export was cancelled'), { name: 'AbortError' });
    return Object.assign(error, { kind: 'cancelled' });
  }

  // The options the worker takes (numbers and flags only).
  /**
   * @param {ExportOptions} options
   * @returns {WorkerExportOptions}
   */
  function exportOptions(options) {
    const o = options || {};
    const number = (/** @type {unknown} */ v, /** @type {string} */ name) => {
      if (v === undefined || v === null) return undefined;
      // As the command line takes them: up to 2^31 - 1 (a larger number would not even reach the
      // core as the integer it is).
      const n = Number(v);
      if (!Number.isInteger(n) || n < 1 || n > 2147483647) throw kindError('usage', `${name} takes a number from 1 to 2147483647`);
      return n;
    };
    const quality = o.quality === undefined ? 'normal' : String(o.quality);
    if (quality !== 'normal' && quality !== 'high') throw kindError('usage', "quality is 'normal' or 'high'");
    const section = number(o.section, 'section');
    const from = number(o.from, 'from');
    const to = number(o.to, 'to');
    return { section: section || 0, from: from || 0, to: to || 0, clicks: !!o.clicks, time: !!o.time, quality };
  }

  // Runs an export in the worker. `options.file`: a FileSystemFileHandle the MP4 is written into as
  // it is made; without it the MP4 comes back as a Blob. `onProgress({frame, frames, speed})`: speed
  // as a multiple of real time. `signal`: an AbortSignal that cancels it (the promise rejects with
  // an AbortError, and the chosen file keeps nothing of the export).
  /**
   * @param {WorkerClient} client
   * @param {ExportOptions} options
   * @returns {Promise<ExportResult>}
   */
  async function runVideoExport(client, options) {
    const o = options || {};
    const signal = o.signal;
    if (signal && signal.aborted) throw abortError(signal);
    const args = exportOptions(o);
    const started = Date.now();
    client.exportProgress = (p) => {
      if (typeof o.onProgress !== 'function') return;
      const elapsed = Math.max(1, Date.now() - started);
      o.onProgress({ frame: p.frame, frames: p.frames, speed: p.videoMs / elapsed, elapsedMs: elapsed });
    };
    const cancel = () => { client.call('exportCancel').catch(() => {}); };
    if (signal) signal.addEventListener('abort', cancel);
    // The pictures are composed while the muxer starts: their packets wait for it at its port.
    const channel = new MessageChannel();
    const exporting = client.call('export', { options: args, file: o.file || null, muxer: channel.port1 }, [channel.port1]);
    exporting.catch(() => {});
    const sections = client.info ? client.info.sections : [];
    const withSound = (args.section ? [sections[args.section - 1]] : sections).some((x) => x && x.has_sound);
    const muxing = startMuxer(client, channel.port2, withSound);
    muxing.catch(() => {});
    let muxerWorker = null;
    try {
      try {
        muxerWorker = await muxing;
      } catch (e) {
        cancel();
        throw e;
      }
      const result = /** @type {ExportAnswer & ExportResult} */ (await exporting);
      if (result.mp4) {
        result.blob = new Blob([result.mp4], { type: 'video/mp4' });
        delete result.mp4;
      }
      return result;
    } catch (e) {
      if (signal && signal.aborted) throw abortError(signal);
      throw e;
    } finally {
      // The export has ended (its muxer too) when its promise has settled.
      await exporting.catch(() => {});
      if (muxerWorker) muxerWorker.dispose();
      if (signal) signal.removeEventListener('abort', cancel);
      client.exportProgress = null;
    }
  }

  export { exportUnavailableReason, runVideoExport };
