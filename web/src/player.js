// Screenreel.create(src, element, options): plays a player file in a page. The worker (its source
// is put in WORKER_SOURCE when the file is built) reads and decodes; this side only shows the
// pictures it gets, keeps time and handles input.
//
// src: a URL, File, Blob or ArrayBuffer. options: autoplay, section, startAt (frame), password,
// loop (by default as the recording's settings say), fit, name (the file's name in messages);
// clicks and time (the click marks and the play time; by default as each section's settings say);
// lang ('zh' or 'en'; by default the browser's language); sound (false: play without sound).
// Sections and frames count from 1.
(function (global) {
  'use strict';

  const WORKER_SOURCE = '@WORKER_SOURCE@';

  /* @SOUND_OUTPUT@ */

  // The controls' texts, in Chinese or English.
  const TEXTS = {
    en: {
      play: 'Play / pause (Space)', previous: 'Previous frame (←)', next: 'Next frame (→)', frame: 'Frame',
      goTo: 'Go to frame', sections: 'Sections', section: 'Section', fast: 'Fast play', save: 'Save the frame as PNG',
      info: 'About the file', fullScreen: 'Full screen (F)', password: 'Play password:', wrongPassword: 'wrong password',
      fileSize: 'file size', bytes: 'bytes', access: 'access', frames: 'frames', period: 'period', ms: 'ms',
      size: 'size', cursor: 'cursor', sound: 'sound', caption: 'caption', clicks: 'clicks', keyFrames: 'key frames',
      yes: 'yes', no: 'no', loop: 'at the end', loops: 'start again', stops: 'stop', saveSound: 'Save the sound as WAV',
    },
    zh: {
      play: '播放 / 暂停（空格）', previous: '上一帧（←）', next: '下一帧（→）', frame: '帧', goTo: '转到帧',
      sections: '节', section: '节', fast: '快速播放', save: '将当前帧存为 PNG', info: '文件信息', fullScreen: '全屏（F）',
      password: '播放密码：', wrongPassword: '密码错误', fileSize: '文件大小', bytes: '字节', access: '访问方式',
      frames: '帧数', period: '帧间隔', ms: '毫秒', size: '尺寸', cursor: '光标', sound: '声音', caption: '字幕',
      clicks: '点击', keyFrames: '关键帧', yes: '有', no: '无', loop: '结束时', loops: '重新播放', stops: '停止',
      saveSound: '将声音存为 WAV',
    },
  };

  function textsFor(lang) {
    const wanted = String(lang || (global.navigator && global.navigator.language) || 'en').toLowerCase();
    return wanted.startsWith('zh') ? TEXTS.zh : TEXTS.en;
  }

  const STYLE = `
.screenreel { display: inline-flex; flex-direction: column; background: #111; color: #eee;
  font: 13px system-ui, sans-serif; outline: none; max-width: 100%; }
.screenreel canvas { display: block; background: #000; cursor: pointer; image-rendering: pixelated; }
.screenreel.fit canvas { max-width: 100%; height: auto; }
.screenreel .sr-bar { display: flex; gap: 6px; align-items: center; padding: 4px 6px; }
.screenreel button { background: #333; color: #eee; border: 1px solid #555; border-radius: 3px;
  min-width: 2.2em; padding: 2px 6px; cursor: pointer; }
.screenreel input[type=range] { flex: 1; min-width: 80px; }
.screenreel select { background: #222; color: #eee; border: 1px solid #555; max-width: 14em; }
.screenreel .sr-time { font-variant-numeric: tabular-nums; white-space: nowrap; }
.screenreel .sr-message { padding: 4px 6px; color: #f88; }
.screenreel .sr-message:empty { display: none; }
.screenreel .sr-seek { flex: 1; display: flex; flex-direction: column; min-width: 80px; }
.screenreel .sr-seek input { width: 100%; margin: 0; }
.screenreel .sr-keys { position: relative; height: 4px; margin: 0 8px; }
.screenreel .sr-keys span { position: absolute; top: 0; width: 2px; height: 4px; background: #8ab4f8; }
.screenreel input[type=number] { width: 4.5em; background: #222; color: #eee; border: 1px solid #555; }
.screenreel button.on { background: #8ab4f8; color: #111; }
.screenreel .sr-info { margin: 0; padding: 4px 6px; font: 12px ui-monospace, monospace; white-space: pre-wrap; }
.screenreel:fullscreen { width: 100vw; height: 100vh; justify-content: center; align-items: center; }
.screenreel:fullscreen canvas { max-width: 100vw; max-height: calc(100vh - 40px); width: auto; height: auto; }`;

  function addStyle() {
    if (document.getElementById('screenreel-style')) return;
    const style = document.createElement('style');
    style.id = 'screenreel-style';
    style.textContent = STYLE;
    document.head.appendChild(style);
  }

  function el(tag, props, parent) {
    const node = Object.assign(document.createElement(tag), props || {});
    if (parent) parent.appendChild(node);
    return node;
  }

  class Player extends EventTarget {
    constructor(src, element, options) {
      super();
      this.options = Object.assign({ autoplay: false, section: 1, startAt: 1, fit: true }, options);
      this.texts = textsFor(this.options.lang);
      this._fast = false;
      this._requests = new Map();
      this._nextId = 1;
      this._info = null;
      this._section = 1;
      this._frame = 0;  // the frame shown (0: none yet)
      this._playing = false;
      this._timer = null;
      this._image = null;
      this._opened = null;
      this._shown = Promise.resolve();
      this._sound = new SoundOutput((message) => this._warn(message));
      this._buildUi(element);
      const url = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));
      this._worker = new Worker(url);
      URL.revokeObjectURL(url);
      this._worker.onmessage = (event) => this._answer(event.data);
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
      if (data.sound) return this._sound.handle(data.sound);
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
        const opened = await this._call('open', { src, name: this._nameOf(src) });
        this._info = opened.info;
        if (opened.needsPassword) await this._askPassword();
        this._fillSections();
        this._fillInfo();
        const section = this._clampSection(this.options.section);
        await this._show(section, Math.min(Math.max(1, this.options.startAt | 0), this._frames(section)));
        if (this.options.autoplay) this.play();
      } catch (e) {
        this._error(e.message);
        throw e;
      }
    }

    async _askPassword() {
      const tries = this.options.password !== undefined ? [this.options.password] : [];
      for (let attempt = 0; attempt < 3; ++attempt) {
        const typed = attempt < tries.length ? tries[attempt] : global.prompt ? global.prompt(this.texts.password) : null;
        if (typed === null || typed === undefined) break;
        if ((await this._call('password', { password: String(typed) })).ok) return;
      }
      throw new Error(this.texts.wrongPassword);
    }

    // --- what is shown ---
    _frames(section) { return this._info ? this._info.sections[section - 1].frames : 0; }
    // Fast play shows the frames at a fifth of the recorded period, as the desktop player does.
    _period(section) {
      const period = Math.max(1, this._info.sections[section - 1].period);
      return this._fast ? Math.max(1, Math.floor(period / 5)) : period;
    }

    // The recording's own end: start again when its settings say loop (the option overrides them).
    _loops() {
      return this.options.loop !== undefined ? !!this.options.loop : !!this._info.sections[0].loop;
    }
    _clampSection(s) { return Math.min(Math.max(1, s | 0), this._info.sections.length); }

    _show(section, frame) {
      const run = this._shown.then(async () => {
        const shows = this._info.sections[section - 1];
        const result = await this._call('picture', {
          section, frame,
          clicks: this.options.clicks !== undefined ? !!this.options.clicks : shows.clickMarks,
          time: this.options.time !== undefined ? !!this.options.time : shows.showTime,
        });
        for (const w of result.warnings) this._warn(w);
        const changed = section !== this._section;
        this._image = new ImageData(result.rgba, result.width, result.height);
        if (this.canvas.width !== result.width || this.canvas.height !== result.height) {
          this.canvas.width = result.width;
          this.canvas.height = result.height;
        }
        this.canvas.getContext('2d').putImageData(this._image, 0, 0);
        this._section = section;
        this._frame = frame;
        this._updateBar();
        this._sound.follow((type, args) => this._call(type, args), this._playing && !this._fast && this.options.sound !== false &&
          shows.sound, section, frame, shows.period);
        if (changed) this._emit('section', { section });
      });
      this._shown = run.catch(() => {});
      return run;
    }

    // --- the API ---
    play() {
      if (this._playing || !this._info) return;
      this._playing = true;
      this._updateBar();
      this._emit('play', {});
      this._tick(performance.now());
    }

    pause() {
      if (!this._playing) return;
      this._playing = false;
      clearTimeout(this._timer);
      this._timer = null;
      this._sound.halt((type, args) => this._call(type, args));
      this._updateBar();
      this._emit('pause', {});
    }

    // One frame each recorded period; at a section's end the next section follows, at the last one
    // the recording ends (or starts again with `loop`).
    _tick(due) {
      if (!this._playing) return;
      let section = this._section;
      let frame = this._frame + 1;
      if (frame > this._frames(section)) {
        if (section < this._info.sections.length) {
          section += 1;
          frame = 1;
        } else if (this._loops()) {
          section = 1;
          frame = 1;
        } else {
          this.pause();
          this._emit('ended', {});
          return;
        }
      }
      this._show(section, frame).then(() => {
        if (!this._playing) return;
        const next = due + this._period(section);
        this._timer = setTimeout(() => this._tick(next), Math.max(0, next - performance.now()));
      }, (e) => {
        this.pause();
        this._error(e.message);
      });
    }

    async seek(where) {
      await this._opened;
      const section = this._clampSection(where && where.section !== undefined ? where.section : this._section);
      const frames = this._frames(section);
      const frame = where && where.frame !== undefined ? where.frame | 0 : 1;
      if (frame < 1 || frame > frames) throw new Error(`section ${section} has ${frames} frames; asked for ${frame}`);
      return this._show(section, frame);
    }

    getCurrentFrame() { return { section: this._section, frame: this._frame }; }

    // The play time of the whole recording in seconds.
    getDuration() {
      if (!this._info) return 0;
      return this._info.sections.reduce((t, s) => t + (s.frames * s.period) / 1000, 0);
    }

    async info() {
      await this._opened;
      return JSON.parse(JSON.stringify(this._info));
    }

    // Fast play on or off (the recorded period ÷ 5).
    setFast(on) {
      this._fast = !!on;
      this.fastButton.classList.toggle('on', this._fast);
    }

    // The section's sound as a WAV file (a Blob), byte for byte as `screenreel sound` writes it.
    async saveSound() {
      await this._opened;
      const { wav } = await this._call('saveSound', { section: this._section });
      return new Blob([wav], { type: 'audio/wav' });
    }

    // The frame shown, as a PNG file (a Blob) of the composed full-size picture.
    savePicture() {
      if (!this._image) return Promise.reject(new Error('no picture yet'));
      const canvas = document.createElement('canvas');
      canvas.width = this._image.width;
      canvas.height = this._image.height;
      canvas.getContext('2d').putImageData(this._image, 0, 0);
      return new Promise((resolve, reject) =>
        canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('the picture could not be saved'))), 'image/png'));
    }

    async _download(sound) {
      const blob = await (sound ? this.saveSound() : this.savePicture());
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = sound ? `section-${this._section}.wav` : `section-${this._section}-frame-${String(this._frame).padStart(4, '0')}.png`;
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    }

    _fullScreen() {
      if (document.fullscreenElement) document.exitFullscreen();
      else if (this.root.requestFullscreen) this.root.requestFullscreen().catch(() => {});
    }

    // The composed full-size picture shown now, as ImageData (null before the first).
    picture() {
      if (!this._image) return null;
      return new ImageData(new Uint8ClampedArray(this._image.data), this._image.width, this._image.height);
    }

    dispose() {
      this.pause();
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
      this._emit('error', { message });
    }

    _warn(message) {
      this.message.textContent = message;
    }

    // --- controls ---
    _buildUi(element) {
      addStyle();
      const root = el('div', { className: 'screenreel' + (this.options.fit ? ' fit' : ''), tabIndex: 0 });
      this.root = root;
      this.canvas = el('canvas', { width: 320, height: 200 }, root);
      const bar = el('div', { className: 'sr-bar' }, root);
      const t = this.texts;
      this.playButton = el('button', { textContent: '▶', title: t.play }, bar);
      this.prevButton = el('button', { textContent: '◀|', title: t.previous }, bar);
      this.nextButton = el('button', { textContent: '|▶', title: t.next }, bar);
      const seek = el('div', { className: 'sr-seek' }, bar);
      this.seekBar = el('input', { type: 'range', min: 1, max: 1, value: 1, title: t.frame }, seek);
      this.keyMarks = el('div', { className: 'sr-keys', title: t.keyFrames }, seek);
      this.frameInput = el('input', { type: 'number', min: 1, value: 1, title: t.goTo }, bar);
      this.timeText = el('span', { className: 'sr-time' }, bar);
      this.sectionList = el('select', { title: t.sections }, bar);
      this.fastButton = el('button', { textContent: '»', title: t.fast }, bar);
      this.saveButton = el('button', { textContent: 'PNG', title: t.save }, bar);
      this.soundButton = el('button', { textContent: 'WAV', title: t.saveSound, disabled: true }, bar);
      this.infoButton = el('button', { textContent: 'i', title: t.info }, bar);
      this.fullButton = el('button', { textContent: '⇲', title: t.fullScreen }, bar);
      this.message = el('div', { className: 'sr-message' }, root);
      this.infoPanel = el('pre', { className: 'sr-info', hidden: true }, root);
      this.fastButton.onclick = () => this.setFast(!this._fast);
      this.saveButton.onclick = () => this._download().catch((e) => this._warn(e.message));
      this.soundButton.onclick = () => this._download(true).catch((e) => this._warn(e.message));
      this.infoButton.onclick = () => { this.infoPanel.hidden = !this.infoPanel.hidden; };
      this.fullButton.onclick = () => this._fullScreen();
      this.canvas.ondblclick = () => this._fullScreen();
      this.frameInput.onchange = () => {
        const frame = Math.min(Math.max(1, Number(this.frameInput.value) | 0), this._frames(this._section));
        this.pause();
        this.seek({ section: this._section, frame }).catch(() => {});
      };
      const toggle = () => (this._playing ? this.pause() : this.play());
      this.playButton.onclick = toggle;
      this.canvas.onclick = toggle;
      this.prevButton.onclick = () => this._step(-1);
      this.nextButton.onclick = () => this._step(1);
      this.seekBar.oninput = () => this.seek({ section: this._section, frame: Number(this.seekBar.value) }).catch(() => {});
      this.sectionList.onchange = () => this.seek({ section: Number(this.sectionList.value), frame: 1 }).catch(() => {});
      root.addEventListener('keydown', (e) => this._key(e));
      element.appendChild(root);
    }

    _key(e) {
      if (e.target && (e.target.tagName === 'SELECT' || e.target.tagName === 'INPUT') && e.key !== ' ') return;
      if (e.key === ' ') this._playing ? this.pause() : this.play();
      else if (e.key === 'ArrowLeft') this._step(-1);
      else if (e.key === 'ArrowRight') this._step(1);
      else if (e.key === 'f' || e.key === 'F') this._fullScreen();
      else return;
      e.preventDefault();
    }

    _step(delta) {
      if (!this._info) return;
      this.pause();
      const frame = Math.min(Math.max(1, this._frame + delta), this._frames(this._section));
      if (frame !== this._frame) this.seek({ section: this._section, frame }).catch(() => {});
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
      const lines = [`${t.fileSize}: ${this._info.fileSize} ${t.bytes}`, `${t.access}: ${this._info.access}`,
        `${t.loop}: ${this._loops() ? t.loops : t.stops}`];
      this._info.sections.forEach((s, i) => {
        lines.push('', `${t.section} ${i + 1}${s.name ? ': ' + s.name : ''}`,
          `  ${t.size}: ${s.width} x ${s.height}`, `  ${t.frames}: ${s.frames}`, `  ${t.period}: ${s.period} ${t.ms}`,
          `  ${t.keyFrames}: ${s.keyFrames.length}`, `  ${t.cursor}: ${s.cursor ? t.yes : t.no}`,
          `  ${t.sound}: ${s.sound ? t.yes : t.no}`, `  ${t.clicks}: ${s.clicks}`);
        if (s.caption) lines.push(`  ${t.caption}: ${s.caption}`);
      });
      this.infoPanel.textContent = lines.join('\n');
    }

    _markKeyFrames() {
      this.keyMarks.textContent = '';
      const s = this._info.sections[this._section - 1];
      const span = Math.max(1, s.frames - 1);
      for (const k of s.keyFrames) {
        if (k < 1 || k > s.frames) continue;
        el('span', { title: `${this.texts.frame} ${k}` }, this.keyMarks).style.left = `${((k - 1) / span) * 100}%`;
      }
    }

    _updateBar() {
      this.playButton.textContent = this._playing ? '❚❚' : '▶';
      if (!this._info) return;
      const frames = this._frames(this._section);
      if (this._marked !== this._section) {
        this._marked = this._section;
        this._markKeyFrames();
      }
      this.seekBar.max = frames;
      this.seekBar.value = this._frame;
      this.frameInput.max = frames;
      if (document.activeElement !== this.frameInput) this.frameInput.value = this._frame;
      this.timeText.textContent = `${this._frame} / ${frames}`;
      this.sectionList.value = String(this._section);
      this.soundButton.disabled = !this._info.sections[this._section - 1].sound;
    }
  }

  global.Screenreel = {
    create(src, element, options) { return new Player(src, element, options || {}); },
  };
})(typeof window !== 'undefined' ? window : globalThis);
