// @ts-check
// The page's side of the worker: starts it, posts requests and matches the answers to them, and
// mirrors what the worker tells: what the file holds (`info`, the fields of `screenreel info
// --json`) and where its playback stands (`state`). What the worker posts besides answers goes to
// `handlers`: state(before, state) when the state changed, display(picture) for a picture to
// draw here, sound(message) for the sound output, failed({ kind, message }) when the playback failed.
import WORKER_SOURCE from 'screenreel:worker-source';
import { kindError } from './errors.js';

export class WorkerClient {
  /** @param {WorkerNews} handlers */
  constructor(handlers) {
    this._handlers = handlers;
    this._requests = new Map();
    this._nextId = 1;
    /** @type {FileInfo | null} */
    this.info = null;
    /** @type {PlaybackState | null} */
    this.state = null;  // null: not started
    /** @type {((progress: { frame: number, frames: number, videoMs: number }) => void) | null} called with the running export's progress */
    this.exportProgress = null;
    this.source = null;  // the file open: { src, name }
    this.wholeFile = false;  // whether the worker holds the file whole in memory
    this.password = null;  // the play password that opened it
    const url = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));
    this._worker = new Worker(url);
    URL.revokeObjectURL(url);
    this._worker.onmessage = (event) => this._answer(event.data);
  }

  /**
   * Posts a request; resolves with its result, rejects with the worker's error.
   * @template {RequestType} T
   * @param {T} type
   * @param {RequestArgs<T>} [args]
   * @param {Transferable[]} [transfer]
   * @returns {Promise<RequestResult<T>>}
   */
  call(type, args, transfer) {
    return new Promise((resolve, reject) => {
      const id = this._nextId++;
      this._requests.set(id, { resolve, reject });
      this._worker.postMessage({ id, type, args }, transfer || []);
    });
  }

  /**
   * @param {WorkerMessage} data
   * @private
   */
  _answer(data) {
    if (data.failed) return this._handlers.failed(data.failed);
    if (data.sound) return this._handlers.sound(data.sound);
    if (data.state) return this.follow(data.state);
    if (data.display) return this._handlers.display(data.display);
    if (data.exportProgress) return this.exportProgress && this.exportProgress(data.exportProgress);
    const request = this._requests.get(data.id);
    if (!request) return;
    this._requests.delete(data.id);
    if (data.ok) request.resolve(data.result);
    else {
      const error = data.error || { kind: 'failed', message: 'the worker failed without saying why' };
      request.reject(Object.assign(kindError(error.kind, error.message), { warnings: data.warnings }));
    }
  }

  // Opens `src` (an absolute URL, File, Blob or ArrayBuffer) called `name`; answers whether it
  // needs its play password (and how many tries a person gets), and whether the worker can draw on a
  // canvas of its own.
  /** @param {PlayerSource} src @param {string} name */
  async open(src, name) {
    let opened = await this.call('open', { src, name });
    if (opened.unreadable) {
      // The worker cannot read the File itself: the whole file is read here and given to it.
      // Only a File or Blob may be unreadable there.
      const bytes = await /** @type {Blob} */ (src).arrayBuffer();
      opened = await this.call('open', { src: bytes, name }, [bytes]);
    }
    if (!opened.info) throw kindError('failed', 'the worker opened the file without its info');
    this.info = opened.info;
    this.source = { src, name };
    this.wholeFile = !!opened.wholeFile;
    this.password = null;
    return { needsPassword: opened.needsPassword, passwordTries: opened.passwordTries || 0, drawsOnCanvas: opened.drawsOnCanvas };
  }

  /** @param {unknown} typed */
  async checkPassword(typed) {
    const { ok } = await this.call('password', { password: String(typed) });
    if (ok) this.password = String(typed);
    return ok;
  }

  // Starts the playback (see the worker's `start`) and follows its state.
  /** @param {RequestArgs<'start'>} args */
  async start(args) {
    const { state } = await this.call('start', args);
    this.follow(state);
    return this.now();
  }

  // Runs a control of the worker's playback, then follows the state it answers.
  /** @param {string} name @param {number} [arg] */
  command(name, arg) {
    return this.call('command', { name, arg }).then(({ state }) => this.follow(state));
  }

  /** @param {Room} room */
  async resize(room) {
    const { state } = await this.call('resize', room);
    return this.follow(state);
  }

  // The worker's state after a tick or a control.
  /**
   * @param {PlaybackState} state
   * @returns {PlaybackState | null}
   */
  follow(state) {
    const before = this.state;
    if (!state || state.section === undefined) return before;
    this.state = state;
    this._handlers.state(before, state);
    return state;
  }

  // Where the playback stands, once it has started: asked for before, a fault of the caller.
  /** @returns {PlaybackState} */
  now() {
    if (!this.state) throw kindError('usage', 'the playback has not started');
    return this.state;
  }

  // What the file holds, once it is open: asked for before, a fault of the caller.
  /** @returns {FileInfo} */
  fileInfo() {
    if (!this.info) throw kindError('usage', 'no file is open');
    return this.info;
  }

  // What the file tells about section `s` (from 1), and its frame count (0 before the file is open).
  /** @param {number} s */
  section(s) { return this.fileInfo().sections[s - 1]; }
  /** @param {number} s */
  frames(s) { return this.info ? this.section(s).frame_count : 0; }
  /** @param {number} s */
  clampSection(s) { return Math.min(Math.max(1, s | 0), this.fileInfo().sections.length); }

  dispose() {
    this._worker.terminate();
    for (const r of this._requests.values()) r.reject(kindError('usage', 'the player was disposed'));
    this._requests.clear();
  }
}
