// Screenreel.create(src, element, options): plays a player file in a page. The worker (its source
// is put in WORKER_SOURCE when the file is built) reads, decodes and plays with the desktop
// player's own playback object, which draws on the canvas handed to it; this side only handles
// input, plays the sound it is given and shows where playback stands.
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
(function (global) {
  'use strict';

  const WORKER_SOURCE = '@WORKER_SOURCE@';

  /* @SOUND_OUTPUT@ */

  // The desktop player's window texts in English, by their Chinese text (from its translation).
  const PLAYBACK_EN = '@PLAYBACK_EN@';

  // The controls' texts, in Chinese or English.
  const TEXTS = {
    en: {
      play: 'Play / pause (Space)', previous: 'Previous frame (←)', next: 'Next frame (→)', frame: 'Frame',
      goTo: 'Go to frame', sections: 'Sections', section: 'Section', fast: 'Fast play', save: 'Save the frame as PNG',
      info: 'About the file', fullScreen: 'Full screen (F)', password: 'Play password:', passwordTitle: 'Password',
      ok: 'OK', cancel: 'Cancel', enterPassword: 'Please enter the password', wrongPassword: 'Wrong password',
      tryAgain: 'Wrong password, please try again', noPassword: 'The recording needs its play password',
      fileSize: 'file size', bytes: 'bytes', access: 'access', frames: 'frames', period: 'period', ms: 'ms',
      size: 'size', cursor: 'cursor', sound: 'sound', caption: 'caption', clicks: 'clicks', keyFrames: 'key frames',
      yes: 'yes', no: 'no', loop: 'at the end', loops: 'start again', stops: 'stop', saveSound: 'Save the sound as WAV',
      restart: 'Restart', repeat: 'Loop', fit: 'Fit to the window', badFrame: 'Not a frame number of this recording',
    },
    zh: {
      play: '播放 / 暂停（空格）', previous: '上一帧（←）', next: '下一帧（→）', frame: '帧', goTo: '转到帧',
      sections: '节', section: '节', fast: '快速播放', save: '将当前帧存为 PNG', info: '文件信息', fullScreen: '全屏（F）',
      password: '请输入播放密码:', passwordTitle: '密码', ok: '确定', cancel: '取消', enterPassword: '请输入密码',
      wrongPassword: '密码不对', tryAgain: '密码不对,请重新输入', noPassword: '录像需要播放密码', fileSize: '文件大小',
      bytes: '字节', access: '访问方式',
      frames: '帧数', period: '帧间隔', ms: '毫秒', size: '尺寸', cursor: '光标', sound: '声音', caption: '字幕',
      clicks: '点击', keyFrames: '关键帧', yes: '有', no: '无', loop: '结束时', loops: '重新播放', stops: '停止',
      saveSound: '将声音存为 WAV', restart: '重新开始', repeat: '循环播放', fit: '自动缩放', badFrame: '输入的数据有误',
    },
  };

  function textsFor(lang) {
    const wanted = String(lang || (global.navigator && global.navigator.language) || 'en').toLowerCase();
    return wanted.startsWith('zh') ? TEXTS.zh : TEXTS.en;
  }

  const STYLE = `
.screenreel { display: inline-flex; flex-direction: column; background: #111; color: #eee;
  font: 13px system-ui, sans-serif; outline: none; max-width: 100%; }
.screenreel .sr-screen { position: relative; display: flex; justify-content: center; align-items: center; }
.screenreel canvas { display: block; cursor: pointer; }
.screenreel .sr-preview { position: absolute; bottom: 2px; display: none; border: 1px solid #8ab4f8;
  background: #000; pointer-events: none; }
.screenreel .sr-bar { display: flex; flex-wrap: wrap; gap: 6px; align-items: center; padding: 4px 6px; }
.screenreel button { background: #333; color: #eee; border: 1px solid #555; border-radius: 3px;
  min-width: 2.2em; padding: 2px 6px; cursor: pointer; }
.screenreel input[type=range] { flex: 1; min-width: 80px; }
.screenreel select { background: #222; color: #eee; border: 1px solid #555; max-width: 14em; }
.screenreel .sr-time { font-variant-numeric: tabular-nums; white-space: nowrap; }
.screenreel .sr-message { padding: 4px 6px; color: #f88; }
.screenreel .sr-message:empty { display: none; }
.screenreel .sr-seek { flex: 1; display: flex; flex-direction: column; min-width: 80px; }
.screenreel .sr-seek input { width: 100%; margin: 0; }
.screenreel .sr-keys { position: relative; height: 6px; margin: 0 8px; }
.screenreel .sr-keys span { position: absolute; top: 0; width: 3px; height: 6px; background: #8ab4f8; cursor: pointer; }
.screenreel input[type=number] { width: 4.5em; background: #222; color: #eee; border: 1px solid #555; }
.screenreel button.on { background: #8ab4f8; color: #111; }
.screenreel .sr-info { margin: 0; padding: 4px 6px; font: 12px ui-monospace, monospace; white-space: pre-wrap; }
.screenreel:fullscreen { width: 100vw; height: 100vh; justify-content: center; }
.screenreel .sr-password { position: absolute; inset: 0; display: flex; flex-direction: column; gap: 8px;
  align-items: center; justify-content: center; background: rgba(17, 17, 17, 0.92); }
.screenreel .sr-password[hidden] { display: none; }
.screenreel .sr-password input { background: #222; color: #eee; border: 1px solid #8ab4f8; padding: 3px 6px; }
.screenreel .sr-password .sr-password-status { color: #f88; min-height: 1.2em; }
.screenreel .sr-password .sr-password-buttons { display: flex; gap: 8px; }`;

  function addStyle() {
    if (document.getElementById('screenreel-style')) return;
    const style = document.createElement('style');
    style.id = 'screenreel-style';
    style.textContent = STYLE;
    document.head.appendChild(style);
  }

  let passwordFields = 0;  // for the ids of the password fields' labels

  function el(tag, props, parent) {
    const node = Object.assign(document.createElement(tag), props || {});
    if (parent) parent.appendChild(node);
    return node;
  }

  // Where a point of a frame range lies on a bar of `width` pixels.
  function frameAt(x, width, frames) {
    if (frames <= 1 || width <= 0) return 1;
    return Math.min(frames, Math.max(1, 1 + Math.round((x / width) * (frames - 1))));
  }

  class Player extends EventTarget {
    constructor(src, element, options) {
      super();
      this.options = Object.assign({ autoplay: false, section: 1, startAt: 1 }, options);
      this.texts = textsFor(this.options.lang);
      this._requests = new Map();
      this._reported = new Set();  // the problems reported since the file was opened
      this._nextId = 1;
      this._info = null;
      this._state = null;       // where the worker's playback stands (null: not started)
      this._previewing = null;  // the preview asked for and not yet drawn
      this._queue = Promise.resolve();  // the controls asked for (see _serial)
      this._sound = new SoundOutput((message) => this._warn(message));
      this._buildUi(element);
      const url = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));
      this._worker = new Worker(url);
      URL.revokeObjectURL(url);
      this._worker.onmessage = (event) => this._answer(event.data);
      this._onResize = () => {
        clearTimeout(this._resizeTimer);
        this._resizeTimer = setTimeout(() => this._resize().catch(() => {}), 100);
      };
      global.addEventListener('resize', this._onResize);
      document.addEventListener('fullscreenchange', this._onResize);
      this._opened = this._open(src);
      this._opened.catch(() => {});
    }

    // --- the worker ---
    _call(type, args, transfer) {
      return new Promise((resolve, reject) => {
        const id = this._nextId++;
        this._requests.set(id, { resolve, reject });
        this._worker.postMessage({ id, type, args }, transfer || []);
      });
    }

    _answer(data) {
      if (data.failed) return this._error(data.failed);
      if (data.sound) return this._sound.handle(data.sound);
      if (data.state) return this._follow(data.state);
      if (data.display) return this._draw(data.display);
      const request = this._requests.get(data.id);
      if (!request) return;
      this._requests.delete(data.id);
      if (data.ok) request.resolve(data.result);
      else request.reject(Object.assign(new Error(data.error), { warnings: data.warnings }));
    }

    // The name the messages give the file: a File's own, a URL's last part, else options.name.
    _nameOf(src) {
      if (this.options.name) return String(this.options.name);
      if (typeof src === 'string') {
        const last = new URL(src).pathname.split('/').pop();
        try {
          return decodeURIComponent(last) || src;
        } catch (e) {
          return last || src;
        }
      }
      return src && typeof src.name === 'string' && src.name ? src.name : 'recording';
    }

    async _open(src) {
      if (typeof src === 'string') src = new URL(src, document.baseURI).href;
      try {
        const name = this._nameOf(src);
        let opened = await this._call('open', { src, name });
        if (opened.unreadable) {
          // The worker cannot read the File itself: the whole file is read here and given to it.
          const bytes = await src.arrayBuffer();
          opened = await this._call('open', { src: bytes, name }, [bytes]);
        }
        this._info = opened.info;
        if (opened.needsPassword) await this._askPassword();
        this._fillSections();
        this._fillInfo();
        if (opened.drawsOnCanvas) await this._handOverCanvas();
        await this._start();
        const section = this._clampSection(this.options.section);
        const frames = this._frames(section);
        const frame = Math.min(Math.max(1, this.options.startAt | 0), frames);
        if (section !== 1 || frame !== 1) await this._goTo(section, frame, true);
        if (this.options.autoplay) await this._play();
        else await this._pause();
      } catch (e) {
        this._error(e.message);
        throw e;
      }
    }

    // The worker draws on the canvas itself where the browser can hand a canvas over and the
    // worker can draw on it; otherwise it posts the pictures and _draw puts them on the canvas. A
    // canvas handed over cannot be drawn on here any more: when the worker cannot use it after all,
    // a new one takes its place.
    async _handOverCanvas() {
      if (typeof this.canvas.transferControlToOffscreen !== 'function') return;
      const offscreen = this.canvas.transferControlToOffscreen();
      try {
        await this._call('canvas', { offscreen }, [offscreen]);
      } catch (e) {
        const canvas = this._newCanvas();
        this.canvas.replaceWith(canvas);
        this.canvas = canvas;
      }
    }

    // The play password: the option's first, then the embedding page's askPassword or the
    // player's own field, three tries; a wrong or missing one fails the opening.
    async _askPassword() {
      const check = async (typed) => (await this._call('password', { password: String(typed) })).ok;
      let wrong = false;
      if (this.options.password !== undefined && this.options.password !== null) {
        if (await check(this.options.password)) return;
        wrong = true;
      }
      const ask = typeof this.options.askPassword === 'function' ? (attempt, wrongBefore) =>
        Promise.resolve(this.options.askPassword({ attempt, wrong: wrongBefore })) :
        this.options.passwordPrompt === false ? null : (attempt, wrongBefore) => this._passwordField(wrongBefore);
      if (!ask) throw new Error(wrong ? this.texts.wrongPassword : this.texts.noPassword);
      try {
        for (let attempt = 1; attempt <= 3; ++attempt) {
          const typed = await ask(attempt, wrong);
          if (typed === null || typed === undefined) throw new Error(this.texts.noPassword);
          if (await check(typed)) return;
          wrong = true;
        }
        throw new Error(this.texts.wrongPassword);
      } finally {
        this._closePasswordField();
      }
    }

    // The player's own password field over the picture: resolves with what is typed (Enter or OK),
    // or null (Esc or Cancel). An empty answer is asked again, as the desktop's dialog does.
    _passwordField(wrong) {
      const form = this.passwordForm;
      const input = this.passwordInput;
      form.hidden = false;
      input.value = '';
      this.passwordStatus.textContent = wrong ? this.texts.tryAgain : '';
      input.focus();
      return new Promise((resolve) => {
        form.onsubmit = (e) => {
          e.preventDefault();
          if (input.value === '') {
            this.passwordStatus.textContent = this.texts.enterPassword;
            input.focus();
            return;
          }
          form.onsubmit = null;
          resolve(input.value);
        };
        this._cancelPassword = () => {
          form.onsubmit = null;
          resolve(null);
        };
      });
    }

    _closePasswordField() {
      if (!this.passwordForm) return;
      this.passwordForm.hidden = true;
      this.passwordForm.onsubmit = null;
      this.passwordInput.value = '';
      this._cancelPassword = null;
    }

    // Starts the playback object as the player starts: the first section, from its first frame,
    // playing; then the options' loop and fit where they differ from the recording's.
    async _start() {
      const room = this._room(1);
      const { state } = await this._call('start', {
        sound: this.options.sound, width: room.width, height: room.height,
        texts: this.texts === TEXTS.en ? PLAYBACK_EN : null,
      });
      this._follow(state);
      if (this.options.loop !== undefined && !!this.options.loop !== state.loop) await this._command('loop');
      if (this.options.fit !== undefined && !!this.options.fit !== state.autoScale) await this._command('autoScale');
      await this._resize();
    }

    _command(name, arg) {
      return this._call('command', { name, arg }).then(({ state }) => this._follow(state));
    }

    // --- what is shown ---
    _frames(section) { return this._info ? this._info.sections[section - 1].frames : 0; }
    _clampSection(s) { return Math.min(Math.max(1, s | 0), this._info.sections.length); }

    // The room the picture has, as the player's client area: the page's width (the screen's in full
    // screen) and the window's height under the controls. Fitting shrinks it to the frame's shape,
    // so that the scaled picture keeps it.
    _room(section) {
      const full = document.fullscreenElement === this.root;
      const bar = this.bar.offsetHeight + this.message.offsetHeight + 8;
      const parent = this.root.parentElement;
      const width = Math.max(64, full ? global.innerWidth : (parent && parent.clientWidth) || global.innerWidth);
      const height = Math.max(48, global.innerHeight - bar - (full ? 0 : Math.max(0, this.root.getBoundingClientRect().top)));
      const s = this._info && this._info.sections[section - 1];
      const fit = this._state ? this._state.autoScale : this.options.fit;
      if (!s || !fit || (s.width <= width && s.height <= height)) return { width, height };
      const scale = Math.min(width / s.width, height / s.height);
      return { width: Math.max(1, Math.floor(s.width * scale)), height: Math.max(1, Math.floor(s.height * scale)) };
    }

    async _resize() {
      if (!this._state || this._state.ended) return;
      const room = this._room(this._state.section);
      const { state } = await this._call('resize', room);
      this._follow(state);
    }

    // A picture posted by the worker (where it cannot draw on the canvas itself).
    _draw({ width, height, rgba }) {
      if (this.canvas.width !== width || this.canvas.height !== height) {
        this.canvas.width = width;
        this.canvas.height = height;
      }
      this.canvas.getContext('2d').putImageData(new ImageData(rgba, width, height), 0, 0);
    }

    // The worker's state after a tick or a control: the bar follows it, and the events tell what
    // changed.
    _follow(state) {
      const before = this._state;
      if (!state || state.section === undefined) return before;
      this._state = state;
      for (const m of state.messages) this._report(m);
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
      this._updateBar();
      return state;
    }

    // --- the API ---
    // The controls take effect one after another, in the order they were asked for, each once the
    // file is open.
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

    async _play() {
      if (this._state.ended) await this._start();
      else if (this._state.paused) await this._command('pause');
    }

    // Fast play ends first: the player allows no pause during it.
    async _pause() {
      if (this._state.ended || this._state.paused) return;
      if (this._state.fast) await this._command('fast');
      await this._command('pause');
    }

    // Shows frame `frame` of section `section` (both from 1) and pauses there, as the control
    // window's jumps do; resolves when the frame is shown.
    seek(where) {
      return this._serial(async () => {
        const section = this._clampSection(where && where.section !== undefined ? where.section : this._state.section);
        const frames = this._frames(section);
        const frame = where && where.frame !== undefined ? where.frame | 0 : 1;
        if (frame < 1 || frame > frames) throw new Error(`section ${section} has ${frames} frames; asked for ${frame}`);
        await this._goTo(section, frame, false);
      });
    }

    async _goTo(section, frame, keepPlaying) {
      if (this._state.ended) await this._start();
      if (section !== this._state.section) await this._command('section', section);
      if (!keepPlaying) await this._pause();
      if (frame !== this._state.frame) await this._command('showFrame', frame);
    }

    getCurrentFrame() {
      return this._state ? { section: this._state.section, frame: this._state.frame } : { section: 1, frame: 0 };
    }

    // The play time of the whole recording in seconds.
    getDuration() {
      if (!this._info) return 0;
      return this._info.sections.reduce((t, s) => t + (s.frames * s.period) / 1000, 0);
    }

    async info() {
      await this._opened;
      return JSON.parse(JSON.stringify(this._info));
    }

    // Fast play on or off (the recorded period ÷ 5); only while playing, as in the player.
    setFast(on) {
      return this._serial(async () => {
        if (this._state.ended) await this._start();
        if (this._state.paused && on) await this._command('pause');
        if (!!on !== this._state.fast) await this._command('fast');
      });
    }

    restart() {
      return this._serial(async () => {
        if (this._state.ended) await this._start();
        else await this._command('restart');
      });
    }

    // Loop on or off: at the end the recording starts again, or playback ends.
    setLoop(on) {
      return this._serial(async () => {
        this.options.loop = !!on;
        if (!this._state.ended && this.options.loop !== this._state.loop) await this._command('loop');
      });
    }

    // Scaled to the window, or full size with the view following the cursor.
    setFit(on) {
      return this._serial(async () => {
        this.options.fit = !!on;
        if (this._state.ended || this.options.fit === this._state.autoScale) return;
        await this._command('autoScale');
        await this._resize();
      });
    }

    // The section's sound as a WAV file (a Blob), byte for byte as `screenreel sound` writes it.
    async saveSound() {
      await this._opened;
      const { wav } = await this._call('saveSound', { section: this._state.section });
      return new Blob([wav], { type: 'audio/wav' });
    }

    // The composed full-size picture of the frame shown (with the click marks and the time as the
    // section shows them), as ImageData.
    async picture() {
      await this._opened;
      const { section, frame } = this.getCurrentFrame();
      const s = this._info.sections[section - 1];
      const result = await this._call('picture', { section, frame, clicks: s.clickMarks, time: this._state.showTime });
      for (const w of result.warnings) this._report(w);
      return new ImageData(result.rgba, result.width, result.height);
    }

    // The frame shown, as a PNG file (a Blob) of the composed full-size picture.
    async savePicture() {
      const image = await this.picture();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      canvas.getContext('2d').putImageData(image, 0, 0);
      return new Promise((resolve, reject) =>
        canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('the picture could not be saved'))), 'image/png'));
    }

    async _download(sound) {
      const blob = await (sound ? this.saveSound() : this.savePicture());
      const { section, frame } = this.getCurrentFrame();
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = sound ? `section-${section}.wav` : `section-${section}-frame-${String(frame).padStart(4, '0')}.png`;
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    }

    _fullScreen() {
      if (document.fullscreenElement) document.exitFullscreen();
      else if (this.root.requestFullscreen) this.root.requestFullscreen().catch(() => {});
    }

    dispose() {
      if (this._cancelPassword) this._cancelPassword();
      global.removeEventListener('resize', this._onResize);
      document.removeEventListener('fullscreenchange', this._onResize);
      clearTimeout(this._resizeTimer);
      this._sound.dispose();
      this._worker.terminate();
      for (const r of this._requests.values()) r.reject(new Error('the player was disposed'));
      this._requests.clear();
      this.root.remove();
    }

    // --- events ---
    _emit(name, detail) {
      const event = new CustomEvent(name, { detail });
      if (detail && detail.message !== undefined) event.message = detail.message;
      this.dispatchEvent(event);
    }

    _error(message) {
      this.message.textContent = message;
      this._emit('error', { message, fatal: true });
    }

    _warn(message) {
      this.message.textContent = message;
    }

    // A problem met while playing (a damaged block, cursor shape or sound, as `screenreel frames`
    // names it): told once in the message line and by an `error` event whose detail.fatal is
    // false; playback goes on.
    _report(message) {
      if (this._reported.has(message)) return;
      this._reported.add(message);
      this._warn(message);
      this._emit('error', { message, fatal: false });
    }

    // --- controls ---
    _buildUi(element) {
      addStyle();
      const root = el('div', { className: 'screenreel', tabIndex: 0 });
      this.root = root;
      const screen = el('div', { className: 'sr-screen' }, root);
      this.canvas = this._newCanvas();
      screen.appendChild(this.canvas);
      this.preview = el('canvas', { className: 'sr-preview' }, screen);
      this._buildPasswordField(screen);
      const bar = el('div', { className: 'sr-bar' }, root);
      this.bar = bar;
      const t = this.texts;
      this.playButton = el('button', { textContent: '▶', title: t.play }, bar);
      this.restartButton = el('button', { textContent: '↺', title: t.restart }, bar);
      this.prevButton = el('button', { textContent: '◀|', title: t.previous }, bar);
      this.nextButton = el('button', { textContent: '|▶', title: t.next }, bar);
      const seek = el('div', { className: 'sr-seek' }, bar);
      this.seekBar = el('input', { type: 'range', min: 1, max: 1, value: 1, title: t.frame }, seek);
      this.keyMarks = el('div', { className: 'sr-keys', title: t.keyFrames }, seek);
      this.frameInput = el('input', { type: 'number', min: 1, value: 1, title: t.goTo }, bar);
      this.timeText = el('span', { className: 'sr-time' }, bar);
      this.sectionList = el('select', { title: t.sections }, bar);
      this.fastButton = el('button', { textContent: '»', title: t.fast }, bar);
      this.loopButton = el('button', { textContent: '⟳', title: t.repeat }, bar);
      this.fitButton = el('button', { textContent: '⤢', title: t.fit }, bar);
      this.saveButton = el('button', { textContent: 'PNG', title: t.save }, bar);
      this.soundButton = el('button', { textContent: 'WAV', title: t.saveSound, disabled: true }, bar);
      this.infoButton = el('button', { textContent: 'i', title: t.info }, bar);
      this.fullButton = el('button', { textContent: '⇲', title: t.fullScreen }, bar);
      this.message = el('div', { className: 'sr-message' }, root);
      this.infoPanel = el('pre', { className: 'sr-info', hidden: true }, root);
      const quietly = (promise) => promise.catch((e) => this._warn(e.message));
      this.fastButton.onclick = () => quietly(this.setFast(!(this._state && this._state.fast)));
      this.loopButton.onclick = () => quietly(this.setLoop(!(this._state && this._state.loop)));
      this.fitButton.onclick = () => quietly(this.setFit(!(this._state && this._state.autoScale)));
      this.restartButton.onclick = () => quietly(this.restart());
      this.saveButton.onclick = () => quietly(this._download());
      this.soundButton.onclick = () => quietly(this._download(true));
      this.infoButton.onclick = () => { this.infoPanel.hidden = !this.infoPanel.hidden; };
      this.fullButton.onclick = () => this._fullScreen();
      this.frameInput.onchange = () => {
        if (!this._state) return;
        const frame = Number(this.frameInput.value);
        if (!Number.isInteger(frame) || frame < 1 || frame > this._frames(this._state.section)) {
          this._warn(t.badFrame);
          return;
        }
        quietly(this.seek({ section: this._state.section, frame }));
      };
      this.playButton.onclick = () => this._toggle();
      this.prevButton.onclick = () => quietly(this._step(-1));
      this.nextButton.onclick = () => quietly(this._step(1));
      // As the positioning bar: the frame is sought when the thumb is let go; while it moves, and
      // while the pointer is over the bar, the frame under it is previewed.
      this.seekBar.oninput = () => this._showPreview(Number(this.seekBar.value), this.seekBar);
      this.seekBar.onchange = () => {
        this._hidePreview();
        if (this._state) quietly(this.seek({ section: this._state.section, frame: Number(this.seekBar.value) }));
      };
      this.seekBar.onpointermove = (e) => {
        const box = this.seekBar.getBoundingClientRect();
        if (this._state) this._showPreview(frameAt(e.clientX - box.left, box.width, this._frames(this._state.section)), this.seekBar, e.clientX);
      };
      this.seekBar.onpointerleave = () => this._hidePreview();
      this.sectionList.onchange = () => quietly(this._serial(() => this._goTo(Number(this.sectionList.value), 1, true)));
      root.addEventListener('keydown', (e) => this._key(e));
      element.appendChild(root);
    }

    // The picture: a click plays or pauses, a double click switches full screen.
    _newCanvas() {
      const canvas = el('canvas', { width: 320, height: 200 });
      canvas.onclick = () => this._toggle();
      canvas.ondblclick = () => this._fullScreen();
      return canvas;
    }

    _toggle() {
      const run = this._state && (this._state.paused || this._state.ended) ? this.play() : this.pause();
      return run.catch((e) => this._warn(e.message));
    }

    // A form over the picture, hidden until a protected recording asks: a labelled, masked field
    // (Enter submits, Esc cancels) and a status line that screen readers read out.
    _buildPasswordField(screen) {
      const t = this.texts;
      const id = `sr-password-${++passwordFields}`;
      const form = el('form', { className: 'sr-password', hidden: true }, screen);
      form.setAttribute('role', 'dialog');
      form.setAttribute('aria-label', t.passwordTitle);
      el('label', { htmlFor: id, textContent: t.password }, form);
      this.passwordInput = el('input', { type: 'password', id, autocomplete: 'off', spellcheck: false }, form);
      this.passwordStatus = el('div', { className: 'sr-password-status' }, form);
      this.passwordStatus.setAttribute('role', 'alert');
      this.passwordInput.setAttribute('aria-describedby', `${id}-status`);
      this.passwordStatus.id = `${id}-status`;
      const buttons = el('div', { className: 'sr-password-buttons' }, form);
      el('button', { type: 'submit', textContent: t.ok }, buttons);
      el('button', { type: 'button', textContent: t.cancel, onclick: () => this._cancelPassword && this._cancelPassword() }, buttons);
      form.addEventListener('keydown', (e) => {
        if (e.key === 'Escape' && this._cancelPassword) {
          e.preventDefault();
          this._cancelPassword();
        }
      });
      this.passwordForm = form;
    }

    _key(e) {
      if (this.passwordForm && this.passwordForm.contains(e.target)) return;
      if (e.target && (e.target.tagName === 'SELECT' || e.target.tagName === 'INPUT') && e.key !== ' ') return;
      if (e.key === ' ') (this._state && (this._state.paused || this._state.ended) ? this.play() : this.pause()).catch(() => {});
      else if (e.key === 'ArrowLeft') this._step(-1).catch(() => {});
      else if (e.key === 'ArrowRight') this._step(1).catch(() => {});
      else if (e.key === 'f' || e.key === 'F') this._fullScreen();
      else return;
      e.preventDefault();
    }

    // The previous frame (shown anew by a seek) or the next (one frame step), paused.
    _step(delta) {
      return this._serial(async () => {
        if (this._state.ended) return;
        await this._pause();
        if (delta > 0) {
          if (this._state.frame < this._state.frames) await this._command('nextFrame');
        } else if (this._state.frame > 1) {
          await this._command('showFrame', this._state.frame - 1);
        }
      });
    }

    // The preview of `frame` above the seek bar, at the pointer's x (or the thumb's).
    _showPreview(frame, bar, clientX) {
      if (!this._state || !this._info) return;
      const section = this._state.section;
      const wanted = { section, frame };
      const box = bar.getBoundingClientRect();
      const screenBox = this.canvas.parentElement.getBoundingClientRect();
      const x = clientX !== undefined ? clientX : box.left + ((frame - 1) / Math.max(1, this._frames(section) - 1)) * box.width;
      this.preview.title = `${this.texts.frame} ${frame}`;
      const place = () => {
        const left = Math.min(Math.max(0, x - screenBox.left - this.preview.width / 2), Math.max(0, screenBox.width - this.preview.width));
        this.preview.style.left = `${left}px`;
      };
      if (this._previewing) {
        this._previewing.next = wanted;
        this._previewing.place = place;
        return;
      }
      this._previewing = { next: null, place };
      this._call('preview', { section, frame, maxWidth: 200 }).then((p) => {
        this.preview.width = p.width;
        this.preview.height = p.height;
        this.preview.getContext('2d').putImageData(new ImageData(p.rgba, p.width, p.height), 0, 0);
        this.preview.style.display = this._previewHidden ? 'none' : 'block';
        this._previewing.place();
      }, () => {}).finally(() => {
        const next = this._previewing && this._previewing.next;
        this._previewing = null;
        if (next && !this._previewHidden) this._showPreview(next.frame, bar, clientX);
      });
      this._previewHidden = false;
      place();
    }

    _hidePreview() {
      this._previewHidden = true;
      this.preview.style.display = 'none';
    }

    _fillSections() {
      this.sectionList.textContent = '';
      this._info.sections.forEach((s, i) => {
        el('option', { value: i + 1, textContent: `${i + 1}. ${s.name || 'Section ' + (i + 1)}` }, this.sectionList);
      });
      this.sectionList.hidden = this._info.sections.length < 2;
    }

    // What `screenreel info` tells about the file, for the info panel.
    _fillInfo() {
      const t = this.texts;
      const loops = this.options.loop !== undefined ? !!this.options.loop : this._info.sections[0].loop;
      const lines = [`${t.fileSize}: ${this._info.fileSize} ${t.bytes}`, `${t.access}: ${this._info.access}`,
        `${t.loop}: ${loops ? t.loops : t.stops}`];
      this._info.sections.forEach((s, i) => {
        lines.push('', `${t.section} ${i + 1}${s.name ? ': ' + s.name : ''}`,
          `  ${t.size}: ${s.width} x ${s.height}`, `  ${t.frames}: ${s.frames}`, `  ${t.period}: ${s.period} ${t.ms}`,
          `  ${t.keyFrames}: ${s.keyFrames.length}`, `  ${t.cursor}: ${s.cursor ? t.yes : t.no}`,
          `  ${t.sound}: ${s.sound ? t.yes : t.no}`, `  ${t.clicks}: ${s.clicks}`);
        if (s.caption) lines.push(`  ${t.caption}: ${s.caption}`);
      });
      this.infoPanel.textContent = lines.join('\n');
    }

    // The key frames on the seek bar; a click on one plays on from it, as the key-frame bar does.
    // The key frames of one pixel of the bar share a mark (the first of them), so the marks are at
    // most as many as the bar's pixels, however many key frames the section has.
    _markKeyFrames(width) {
      this.keyMarks.textContent = '';
      const s = this._info.sections[this._state.section - 1];
      const span = Math.max(1, s.frames - 1);
      let last = -1;
      let mark = null;
      s.keyFrames.forEach((k, index) => {
        if (k < 1 || k > s.frames) return;
        const x = Math.round(((k - 1) / span) * Math.max(0, width - 1));
        if (x === last) {
          mark.title = `${mark.dataset.first}–${k}`;
          return;
        }
        last = x;
        mark = el('span', { title: `${this.texts.frame} ${k}` }, this.keyMarks);
        mark.dataset.first = `${this.texts.frame} ${k}`;
        mark.style.left = `${x}px`;
        mark.onclick = () => this._serial(() => this._command('keyFrame', index)).catch((e) => this._warn(e.message));
      });
    }

    _updateBar() {
      const state = this._state;
      if (!state || !this._info) return;
      const playing = !state.paused && !state.ended;
      this.playButton.textContent = playing ? '❚❚' : '▶';
      const frames = this._frames(state.section);
      const barWidth = Math.round(this.keyMarks.clientWidth);
      if (this._marked !== state.section || this._markedWidth !== barWidth) {
        this._marked = state.section;
        this._markedWidth = barWidth;
        this._markKeyFrames(barWidth);
      }
      this.seekBar.max = frames;
      this.seekBar.value = state.frame;
      this.frameInput.max = frames;
      if (document.activeElement !== this.frameInput) this.frameInput.value = state.frame;
      this.timeText.textContent = state.label || `${state.frame} / ${frames}`;
      this.sectionList.value = String(state.section);
      this.fastButton.classList.toggle('on', state.fast);
      this.loopButton.classList.toggle('on', state.loop);
      this.fitButton.classList.toggle('on', state.autoScale);
      this.soundButton.disabled = !this._info.sections[state.section - 1].sound;
    }
  }

  global.Screenreel = {
    create(src, element, options) { return new Player(src, element, options || {}); },
  };
})(typeof window !== 'undefined' ? window : globalThis);
