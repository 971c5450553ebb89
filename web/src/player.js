// Screenreel.create(src, element, options): plays a player file in a page. The worker (its source
// is put in WORKER_SOURCE when the file is built) reads and decodes; this side only shows the
// pictures it gets, keeps time and handles input.
//
// src: a URL, File, Blob or ArrayBuffer. options: autoplay, section, startAt (frame), password,
// loop, fit, name (the file's name in messages); clicks and time (the click marks and the play time; by default as each section's
// settings say). Sections and frames count from 1.
(function (global) {
  'use strict';

  const WORKER_SOURCE = '@WORKER_SOURCE@';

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
.screenreel .sr-message:empty { display: none; }`;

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
      this.options = Object.assign({ autoplay: false, section: 1, startAt: 1, loop: false, fit: true }, options);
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
        const typed = attempt < tries.length ? tries[attempt] : global.prompt ? global.prompt('Play password:') : null;
        if (typed === null || typed === undefined) break;
        if ((await this._call('password', { password: String(typed) })).ok) return;
      }
      throw new Error('wrong password');
    }

    // --- what is shown ---
    _frames(section) { return this._info ? this._info.sections[section - 1].frames : 0; }
    _period(section) { return Math.max(1, this._info.sections[section - 1].period); }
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
        } else if (this.options.loop) {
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

    // The composed full-size picture shown now, as ImageData (null before the first).
    picture() {
      if (!this._image) return null;
      return new ImageData(new Uint8ClampedArray(this._image.data), this._image.width, this._image.height);
    }

    dispose() {
      this.pause();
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
      this.playButton = el('button', { textContent: '▶', title: 'Play / pause (Space)' }, bar);
      this.prevButton = el('button', { textContent: '◀|', title: 'Previous frame (←)' }, bar);
      this.nextButton = el('button', { textContent: '|▶', title: 'Next frame (→)' }, bar);
      this.seekBar = el('input', { type: 'range', min: 1, max: 1, value: 1, title: 'Frame' }, bar);
      this.timeText = el('span', { className: 'sr-time' }, bar);
      this.sectionList = el('select', { title: 'Sections' }, bar);
      this.message = el('div', { className: 'sr-message' }, root);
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

    _updateBar() {
      this.playButton.textContent = this._playing ? '❚❚' : '▶';
      if (!this._info) return;
      const frames = this._frames(this._section);
      this.seekBar.max = frames;
      this.seekBar.value = this._frame;
      this.timeText.textContent = `${this._frame} / ${frames}`;
      this.sectionList.value = String(this._section);
    }
  }

  global.Screenreel = {
    create(src, element, options) { return new Player(src, element, options || {}); },
  };
})(typeof window !== 'undefined' ? window : globalThis);
