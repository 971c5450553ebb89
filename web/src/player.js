// @ts-check
// Screenreel.create(src, element, options): plays a player file in a page. The worker reads,
// decodes and plays with the desktop player's own playback object, which draws on the canvas
// handed to it; this side only handles input, plays the sound it is given and shows where playback
// stands. This file is the embed API (the Player's public methods and events); the controls
// (controls.js), the worker client (worker_client.js), the sound output (sound.js) and the export's
// client (export_client.js) do the work.
//
// src: a URL, File, Blob or ArrayBuffer. options: autoplay, section, startAt (frame), password,
// loop and fit (by default as the recording's settings say), name (the file's name in messages);
// lang ('zh' or 'en'; by default the browser's language); sound (false: play without sound, as the
// desktop player's "nowav"). Sections and frames count from 1.
//
// A protected recording: `password` is tried first; without it, or when it is wrong, the player asks
// in a field of its own (three tries), or `askPassword({ attempt, wrong })` of the embedding page
// answers (a string, or null to give up; may return a promise). With `passwordPrompt: false` and no
// askPassword, a missing or wrong password fails create (the `error` event, and every method's
// promise rejects).
import PLAYBACK_EN from 'screenreel:playback-en';
import { Controls, TEXTS, context2d, textsFor } from './controls.js';
import { exportUnavailableReason, runVideoExport } from './export_client.js';
import { kindError, kindOf } from './errors.js';
import { SoundOutput } from './sound.js';
import { WorkerClient } from './worker_client.js';

// The kind of the problems the core reports while playing or composing a picture: parts of the file
// it could not use (a block, a cursor shape, a sound, the key-frame list). They reach the page as
// the player's messages, without the core's finer kind.
/** @type {ErrorKind} */
const FILE_PROBLEM = 'malformed';

// The embed API: the player's public methods and events. The controls and the worker client do
// the work; the controls asked for and the API's calls run one after another (see _serial).
export class Player extends EventTarget {
  /**
   * @param {PlayerSource} src
   * @param {HTMLElement} element
   * @param {PlayerOptions} options
   */
  constructor(src, element, options) {
    super();
    /** @type {PlayerOptions} */
    this.options = Object.assign({ autoplay: false, section: 1, startAt: 1 }, options);
    this.texts = textsFor(this.options.lang);
    /** @private the problems reported since the file was opened */
    this._reported = new Set();
    /** @private @type {Promise<unknown>} the controls asked for (see _serial) */
    this._queue = Promise.resolve();
    /** @private */
    this._sound = new SoundOutput((message) => this._warn(message));
    /** @private @type {Set<string>} the keys the player answers, known once the core has started */
    this._keyNames = new Set();
    /** @private @type {[string, string][]} */
    this._keyHelp = [];
    this.client = new WorkerClient({
      state: (before, state) => this._follow(before, state),
      display: (picture) => this.controls.draw(picture),
      sound: (message) => this._sound.handle(message),
      failed: (error) => this._error(error),
    });
    this.controls = new Controls(this, element, this.texts);
    this.root = this.controls.root;
    /** @private */
    this._onResize = () => {
      clearTimeout(this._resizeTimer);
      this._resizeTimer = setTimeout(() => this._resize().catch(() => {}), 100);
    };
    window.addEventListener('resize', this._onResize);
    document.addEventListener('fullscreenchange', this._onResize);
    /** @private @type {string | undefined} the file's name in messages (see fileName) */
    this._name = undefined;
    /** @private */
    this._opened = this._open(src);
    this._opened.catch(() => {});
  }

  // The name the messages give the file: a File's own, a URL's last part, else options.name.
  /** @private */
  _nameOf(/** @type {PlayerSource} */ src) {
    if (this.options.name) return String(this.options.name);
    if (typeof src === 'string') {
      const last = new URL(src).pathname.split('/').pop() || '';
      try {
        return decodeURIComponent(last) || src;
      } catch {
        return last || src;
      }
    }
    const named = /** @type {{ name?: unknown }} */ (src);
    return named && typeof named.name === 'string' && named.name ? named.name : 'recording';
  }

  /** @private */
  async _open(/** @type {PlayerSource} */ src) {
    if (typeof src === 'string') src = new URL(src, document.baseURI).href;
    try {
      this._name = this._nameOf(src);
      const opened = await this.client.open(src, this._name);
      if (opened.needsPassword) await this._askPassword(opened.passwordTries);
      await this._learnKeys();
      this.controls.fillSections();
      this.controls.fillInfo(this.options.loop !== undefined ? !!this.options.loop : this.client.section(1).settings.loop !== 0);
      if (opened.drawsOnCanvas) await this._handOverCanvas();
      await this._start();
      const section = this.client.clampSection(this.options.section || 1);
      const frames = this.client.frames(section);
      const frame = Math.min(Math.max(1, (this.options.startAt || 1) | 0), frames);
      if (section !== 1 || frame !== 1) await this._goTo(section, frame, true);
      if (this.options.autoplay) await this._play();
      else await this._pause();
    } catch (e) {
      // The keys of a player that failed show why, as its buttons do: they are known where the
      // core could start.
      await this._learnKeys().catch(() => {});
      this._error({ kind: kindOf(e), message: e.message });
      throw e;
    }
  }

  /** @private */
  async _learnKeys() {
    if (this._keyNames.size) return;
    const keys = await this.client.call('keys', {});
    this._keyNames = new Set(keys.names);
    this._keyHelp = keys.help;
  }

  // The worker draws on the canvas itself where the browser can hand a canvas over and the
  // worker can draw on it; otherwise it posts the pictures and the controls put them on the
  // canvas. When the worker cannot use a canvas handed over after all, a new one takes its place.
  /** @private */
  async _handOverCanvas() {
    const canvas = this.controls.canvas;
    if (typeof canvas.transferControlToOffscreen !== 'function') return;
    const offscreen = canvas.transferControlToOffscreen();
    try {
      await this.client.call('canvas', { offscreen }, [offscreen]);
    } catch {
      this.controls.replaceCanvas();
    }
  }

  // The play password: the option's first, then the embedding page's askPassword or the
  // player's own field, as many tries as the core gives (`tries`); a wrong or missing one fails the
  // opening.
  /** @private */
  async _askPassword(/** @type {number} */ tries) {
    const check = (/** @type {unknown} */ typed) => this.client.checkPassword(typed);
    let wrong = false;
    if (this.options.password !== undefined && this.options.password !== null) {
      if (await check(this.options.password)) return;
      wrong = true;
    }
    const askPage = this.options.askPassword;
    /** @type {((attempt: number, wrongBefore: boolean) => Promise<unknown>) | null} */
    const ask = typeof askPage === 'function' ? (attempt, wrongBefore) =>
      Promise.resolve(askPage({ attempt, wrong: wrongBefore })) :
      this.options.passwordPrompt === false ? null : (attempt, wrongBefore) => this.controls.passwordField(wrongBefore);
    if (!ask) throw kindError('password', wrong ? this.texts.wrongPassword : this.texts.noPassword);
    try {
      for (let attempt = 1; attempt <= tries; ++attempt) {
        const typed = await ask(attempt, wrong);
        if (typed === null || typed === undefined) throw kindError('password', this.texts.noPassword);
        if (await check(typed)) return;
        wrong = true;
      }
      throw kindError('password', this.texts.wrongPassword);
    } finally {
      this.controls.closePasswordField();
    }
  }

  // Starts the playback object as the player starts: the first section, from its first frame,
  // playing; then the options' loop and fit where they differ from the recording's.
  /** @private */
  async _start() {
    const room = this._room(1);
    const state = await this.client.start({
      sound: this.options.sound, width: room.width, height: room.height,
      texts: this.texts === TEXTS.en ? PLAYBACK_EN : null,
    });
    if (this.options.loop !== undefined && !!this.options.loop !== state.loop) await this.client.command('loop');
    if (this.options.fit !== undefined && !!this.options.fit !== state.autoScale) await this.client.command('autoScale');
    await this._resize();
  }

  /** @private */
  _room(/** @type {number} */ section) {
    const state = this.client.state;
    return this.controls.room(section, state ? state.autoScale : !!this.options.fit);
  }

  /** @private */
  async _resize() {
    const state = this.client.state;
    if (!state || state.ended) return;
    await this.client.resize(this._room(state.section));
  }

  // The worker's state after a tick or a control: the bar follows it, and the events tell what
  // changed.
  /** @private */
  _follow(/** @type {PlaybackState | null} */ before, /** @type {PlaybackState} */ state) {
    for (const m of state.messages) this._report(m, FILE_PROBLEM);
    const playing = !state.paused && !state.ended;
    const wasPlaying = before && !before.paused && !before.ended;
    if (before && before.section !== state.section) {
      this._emit('section', { section: state.section });
      // Another section may have another size.
      if (!state.ended) this._onResize();
    }
    if (playing && !wasPlaying) this._emit('play', {});
    if (!playing && wasPlaying) this._emit('pause', {});
    if (state.ended && !(before && before.ended)) this._emit('ended', {});
    this.controls.update();
  }

  // --- the API ---
  // The controls take effect one after another, in the order they were asked for, each once the
  // file is open.
  /**
   * @template T
   * @param {() => T | Promise<T>} fn
   * @returns {Promise<T>}
   * @private
   */
  _serial(fn) {
    const run = this._queue.then(() => this._opened).then(fn);
    this._queue = run.catch(() => {});
    return run;
  }

  play() {
    return this._serial(async () => {
      await this._play();
    });
  }

  pause() {
    return this._serial(async () => {
      await this._pause();
    });
  }

  /** @private */
  async _play() {
    const state = this.client.now();
    if (state.ended) await this._start();
    else if (state.paused) await this.client.command('pause');
  }

  // Fast play ends first: the player allows no pause during it.
  /** @private */
  async _pause() {
    if (this.client.now().ended || this.client.now().paused) return;
    if (this.client.now().fast) await this.client.command('fast');
    await this.client.command('pause');
  }

  // Whether the player answers `key` (a KeyboardEvent.key name) while it has the focus: the keys
  // media players share, as the desktop player answers them.
  /** @param {string} key */
  isPlayerKey(key) {
    return this._keyNames.has(key);
  }

  // The list of keys: [keys as people read them, what they do (the desktop's Chinese text)].
  get keyHelp() {
    return this._keyHelp;
  }

  // Does what `key` does (see isPlayerKey): seeks, frame steps and sections by the playback's own
  // commands. Answers {action, amount, done}; not done for what the page does itself (full
  // screen, the list of keys), null for a key that is not the player's.
  /** @param {string} key */
  pressKey(key) {
    return this._serial(async () => {
      const { answer, state } = await this.client.call('key', { key });
      this.client.follow(state);
      return answer;
    });
  }

  // Shows frame `frame` of section `section` (both from 1) and pauses there, as the control
  // window's jumps do; resolves when the frame is shown.
  /** @param {Partial<FramePosition>} where */
  seek(where) {
    return this._serial(async () => {
      const section = this.client.clampSection(where && where.section !== undefined ? where.section : this.client.now().section);
      const frames = this.client.frames(section);
      const frame = where && where.frame !== undefined ? where.frame | 0 : 1;
      if (frame < 1 || frame > frames) throw kindError('usage', `section ${section} has ${frames} frames; asked for ${frame}`);
      await this._goTo(section, frame, false);
    });
  }

  /** @private */
  async _goTo(/** @type {number} */ section, /** @type {number} */ frame, /** @type {boolean} */ keepPlaying) {
    if (this.client.now().ended) await this._start();
    if (section !== this.client.now().section) await this.client.command('section', section);
    if (!keepPlaying) await this._pause();
    if (frame !== this.client.now().frame) await this.client.command('showFrame', frame);
  }

  // The previous frame (shown anew by a seek), paused; nothing before the first.
  previousFrame() {
    return this._step(-1);
  }

  // The next frame (one frame step), paused; nothing after the last.
  nextFrame() {
    return this._step(1);
  }

  // The first frame of section `section` (from 1), playing on if it was playing, as the sections
  // list goes there.
  /** @param {number} section */
  showSection(section) {
    return this._serial(() => this._goTo(this.client.clampSection(section), 1, true));
  }

  // Goes on from the section's key frame `index` (from 0, as info()'s key_frames lists them), as a
  // click on its mark under the seek bar does.
  /** @param {number} index */
  playFromKeyFrame(index) {
    return this._serial(() => this.client.command('keyFrame', index | 0));
  }

  // The file's name as the messages give it (a File's own, a URL's last part, or options.name);
  // null before the file is opened.
  get fileName() {
    return this._name === undefined ? null : this._name;
  }

  /** @private */
  _step(/** @type {number} */ delta) {
    return this._serial(async () => {
      if (this.client.now().ended) return;
      await this._pause();
      const state = this.client.now();
      if (delta > 0) {
        if (state.frame < state.frames) await this.client.command('nextFrame');
      } else if (state.frame > 1) {
        await this.client.command('showFrame', state.frame - 1);
      }
    });
  }

  /** @returns {FramePosition} */
  getCurrentFrame() {
    const state = this.client.state;
    return state ? { section: state.section, frame: state.frame } : { section: 1, frame: 0 };
  }

  // The play time of the whole recording in seconds.
  getDuration() {
    if (!this.client.info) return 0;
    return this.client.info.sections.reduce((t, s) => t + s.duration_ms / 1000, 0);
  }

  // What the file holds: the fields `screenreel info --json` gives (the key frames are those
  // the player's seeks start from).
  /** @returns {Promise<FileInfo>} */
  async info() {
    await this._opened;
    return JSON.parse(JSON.stringify(this.client.info));
  }

  // Fast play on or off (the recorded period ÷ 5); only while playing, as in the player.
  setFast(/** @type {boolean} */ on) {
    return this._serial(async () => {
      if (this.client.now().ended) await this._start();
      if (this.client.now().paused && on) await this.client.command('pause');
      if (!!on !== this.client.now().fast) await this.client.command('fast');
    });
  }

  restart() {
    return this._serial(async () => {
      if (this.client.now().ended) await this._start();
      else await this.client.command('restart');
    });
  }

  // Loop on or off: at the end the recording starts again, or playback ends.
  setLoop(/** @type {boolean} */ on) {
    return this._serial(async () => {
      this.options.loop = !!on;
      if (!this.client.now().ended && this.options.loop !== this.client.now().loop) await this.client.command('loop');
    });
  }

  // Scaled to the window, or full size with the view following the cursor.
  setFit(/** @type {boolean} */ on) {
    return this._serial(async () => {
      this.options.fit = !!on;
      if (this.client.now().ended || this.options.fit === this.client.now().autoScale) return;
      await this.client.command('autoScale');
      await this._resize();
    });
  }

  // The section's sound as a WAV file (a Blob), byte for byte as `screenreel sound` writes it.
  async saveSound() {
    await this._opened;
    const { wav } = await this.client.call('saveSound', { section: this.client.now().section });
    return new Blob([wav], { type: 'audio/wav' });
  }

  // The composed full-size picture of the frame shown (with the click marks and the time as the
  // section shows them), as ImageData.
  async picture() {
    await this._opened;
    const { section, frame } = this.getCurrentFrame();
    const clicks = this.client.section(section).settings.click_marks === 1;
    const result = await this.client.call('picture', { section, frame, clicks, time: this.client.now().showTime });
    for (const w of result.warnings) this._report(w, FILE_PROBLEM);
    return new ImageData(result.rgba, result.width, result.height);
  }

  // The frame shown, as a PNG file (a Blob) of the composed full-size picture.
  async savePicture() {
    const image = await this.picture();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    context2d(canvas).putImageData(image, 0, 0);
    return new Promise((resolve, reject) =>
      canvas.toBlob((blob) => (blob ? resolve(blob) : reject(kindError('failed', 'the picture could not be saved'))), 'image/png'));
  }

  // The recording as an MP4, made here by the browser's H.264 encoder and FFmpeg's AAC encoder
  // and muxer, as `screenreel export` makes it. options: section (from 1; all by default), from
  // and to (frames from 1, of one section), clicks, time, quality ('normal' or 'high'),
  // onProgress({frame, frames, speed}) with speed a multiple of real time, signal (an
  // AbortSignal), file (a FileSystemFileHandle written as the video is made). Resolves with
  // { blob (without `file`), frames, durationMs, width, height, chapters, hasSound, warnings }.
  // A chosen file is never removed, also when the export fails or is cancelled: the save picker
  // empties a file the user picks, so an empty file may well be one the user had.
  /**
   * @param {ExportOptions} [options]
   * @returns {Promise<ExportResult>}
   */
  async exportVideo(options) {
    await this._opened;
    const result = await runVideoExport(this.client, options || {});
    for (const w of result.warnings) this._report(w, FILE_PROBLEM);
    return result;
  }

  // Why this browser cannot export (a text for the reader), or null when it can.
  exportUnavailable() {
    if (!this._exportCheck) this._exportCheck = exportUnavailableReason(this.client, this.texts);
    return this._exportCheck;
  }

  // The browser suite's one hook (web/test), for what nothing public shows: the sound output (what
  // was handed to Web Audio, and from where it started), the playback's state as the worker last
  // told it, and the worker's requests by name. Not part of the embed API.
  get testHook() {
    return {
      sound: this._sound,
      state: () => this.client.state,
      /** @type {WorkerClient['call']} */
      call: (type, args, transfer) => this.client.call(type, args, transfer),
    };
  }

  dispose() {
    this.controls.dispose();
    window.removeEventListener('resize', this._onResize);
    document.removeEventListener('fullscreenchange', this._onResize);
    clearTimeout(this._resizeTimer);
    this._sound.dispose();
    this.client.dispose();
  }

  // --- events ---
  /**
   * @template {keyof PlayerEvents} K
   * @param {K} name
   * @param {PlayerEvents[K]['detail']} detail
   * @private
   */
  _emit(name, detail) {
    const event = /** @type {CustomEvent & { message?: string }} */ (new CustomEvent(name, { detail }));
    if (detail && 'message' in detail && detail.message !== undefined) event.message = detail.message;
    this.dispatchEvent(event);
  }

  /** @private */
  /** @param {ErrorAnswer} error the file cannot be played: why, and its kind */
  _error({ kind, message }) {
    this.controls.showMessage(message);
    this._emit('error', { message, fatal: true, kind });
  }

  /** @private */
  _warn(/** @type {string} */ message) {
    this.controls.showMessage(message);
  }

  // A problem met while playing (a damaged block, cursor shape or sound, as `screenreel frames`
  // names it): told once in the message line and by an `error` event whose detail.fatal is
  // false, with its kind as fatal errors have theirs; playback goes on.
  /** @private */
  _report(/** @type {string} */ message, /** @type {ErrorKind} */ kind) {
    if (this._reported.has(message)) return;
    this._reported.add(message);
    this._warn(message);
    this._emit('error', { message, fatal: false, kind });
  }
}

// Screenreel.create: a player of `src` in `element`.
/** @param {PlayerSource} src @param {HTMLElement} element @param {PlayerOptions} [options] */
export function create(src, element, options) {
  return new Player(src, element, options || {});
}
