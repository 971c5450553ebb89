// @ts-check
// The player's controls: their texts and styles, and the Controls class.
import { kindError } from './errors.js';

import DESKTOP_EN from 'screenreel:desktop-en';

// The controls' texts the desktop's windows show too, taken from there by the desktop's window and
// its Chinese text in both languages, so that the page cannot word a control otherwise than the
// desktop does. The page leaves the access keys out ("确定(&Y)", "&OK").
/** @param {'en' | 'zh'} lang */
function desktopTexts(lang) {
  const text = (/** @type {string} */ context, /** @type {string} */ source) => {
    const english = (DESKTOP_EN[context] || {})[source];
    if (english === undefined) throw new Error(`the desktop's translation has no ${context} text ${source}`);
    return (lang === 'en' ? english : source).replace(/\(&.\)$/, '').replace(/&(.)/g, '$1');
  };
  return {
    fast: text('TPlayForm', '快速播放'), restart: text('TPlayForm', '重新开始'), repeat: text('TPlayForm', '循环播放'),
    fit: text('TPlayForm', '自动缩放'), password: text('TMmForm', '请输入播放密码:'), passwordTitle: text('TMmForm', '密码'),
    ok: text('TMmForm', '确定(&Y)'), cancel: text('TMmForm', '取消(&C)'), enterPassword: text('TMmForm', '请输入密码'),
    wrongPassword: text('TMmForm', '密码不对'), tryAgain: text('TMmForm', '密码不对,请重新输入'),
    badFrame: text('TControlForm', '输入的数据有误'), keys: text('Keys', '按键一览'),
  };
}

// The controls' texts, in Chinese or English.
export const TEXTS = {
  en: {
    play: 'Play / pause (Space)', previous: 'Previous frame (,)', next: 'Next frame (.)', close: 'Close', frame: 'Frame',
    goTo: 'Go to frame', sections: 'Sections', section: 'Section', save: 'Save the frame as PNG',
    info: 'About the file', fullScreen: 'Full screen (F)', noPassword: 'The recording needs its play password',
    fileSize: 'file size', bytes: 'bytes', access: 'access', frames: 'frames', period: 'period', ms: 'ms',
    size: 'size', cursor: 'cursor', sound: 'sound', caption: 'caption', clicks: 'clicks', keyFrames: 'key frames',
    yes: 'yes', no: 'no', loop: 'at the end', loops: 'start again', stops: 'stop', saveSound: 'Save the sound as WAV',
    mp4: 'Save as MP4 video', noH264: 'no H.264 encoder in this browser', exporting: 'MP4', left: 'left',
    exported: 'MP4 saved',
    ...desktopTexts('en'),
  },
  zh: {
    play: '播放 / 暂停（空格）', close: '关闭', previous: '上一帧（,）', next: '下一帧（.）', frame: '帧', goTo: '转到帧',
    sections: '节', section: '节', save: '将当前帧存为 PNG', info: '文件信息', fullScreen: '全屏（F）',
    noPassword: '录像需要播放密码', fileSize: '文件大小', bytes: '字节', access: '访问方式',
    frames: '帧数', period: '帧间隔', ms: '毫秒', size: '尺寸', cursor: '光标', sound: '声音', caption: '字幕',
    clicks: '点击', keyFrames: '关键帧', yes: '有', no: '无', loop: '结束时', loops: '重新播放', stops: '停止',
    saveSound: '将声音存为 WAV', mp4: '存为 MP4 视频', noH264: '此浏览器没有 H.264 编码器', exporting: 'MP4',
    left: '剩余', exported: 'MP4 已保存',
    ...desktopTexts('zh'),
  },
};

/** @param {string | undefined} lang */
export function textsFor(lang) {
  const wanted = String(lang || (window.navigator && window.navigator.language) || 'en').toLowerCase();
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
.screenreel button:disabled { opacity: 0.45; cursor: default; }
.screenreel .sr-info { margin: 0; padding: 4px 6px; font: 12px ui-monospace, monospace; white-space: pre-wrap; }
.screenreel:fullscreen { width: 100vw; height: 100vh; justify-content: center; }
.screenreel .sr-password { position: absolute; inset: 0; display: flex; flex-direction: column; gap: 8px;
  align-items: center; justify-content: center; background: rgba(17, 17, 17, 0.92); }
.screenreel .sr-password[hidden] { display: none; }
.screenreel .sr-password input { background: #222; color: #eee; border: 1px solid #8ab4f8; padding: 3px 6px; }
.screenreel .sr-password .sr-password-status { color: #f88; min-height: 1.2em; }
.screenreel .sr-password .sr-password-buttons { display: flex; gap: 8px; }
.screenreel .sr-export { display: flex; gap: 6px; align-items: center; padding: 2px 6px; }
.screenreel .sr-export[hidden] { display: none; }
.screenreel .sr-export progress { flex: 1; min-width: 80px; }
.screenreel .sr-keylist { position: absolute; top: 8px; left: 50%; transform: translateX(-50%); max-height: calc(100% - 16px);
  overflow: auto; background: rgba(17, 17, 17, 0.95); border: 1px solid #555; padding: 6px 12px; }
.screenreel .sr-keylist h2 { font-size: 14px; margin: 0 0 4px; }
.screenreel .sr-keylist th { text-align: left; font-weight: normal; padding-right: 16px; white-space: nowrap; }
.screenreel .sr-export span { font-variant-numeric: tabular-nums; white-space: nowrap; }`;

function addStyle() {
  if (document.getElementById('screenreel-style')) return;
  const style = document.createElement('style');
  style.id = 'screenreel-style';
  style.textContent = STYLE;
  document.head.appendChild(style);
}

let passwordFields = 0;  // for the ids of the password fields' labels

/**
 * @template {keyof HTMLElementTagNameMap} K
 * @param {K} tag
 * @param {Record<string, unknown>} [props]
 * @param {Node} [parent]
 * @returns {HTMLElementTagNameMap[K]}
 */
function el(tag, props, parent) {
  const node = Object.assign(document.createElement(tag), props || {});
  if (parent) parent.appendChild(node);
  return node;
}

// A canvas's 2D context; a browser that gives none cannot show the player.
/** @param {HTMLCanvasElement} canvas */
export function context2d(canvas) {
  const context = canvas.getContext('2d');
  if (!context) throw kindError('unavailable', 'this browser gives no 2D canvas');
  return context;
}

// Where a point of a frame range lies on a bar of `width` pixels.
/** @param {number} x @param {number} width @param {number} frames */
function frameAt(x, width, frames) {
  if (frames <= 1 || width <= 0) return 1;
  return Math.min(frames, Math.max(1, 1 + Math.round((x / width) * (frames - 1))));
}

// The player's controls: the picture's canvas, the bar (play, restart, frame steps, the seek bar
// with its key-frame marks and preview, the frame box, sections, fast, loop, fit, PNG, WAV, info,
// full screen), the message line, the info panel and the password field. They act through the
// player's API and show the state its worker client mirrors.
export class Controls {
  /**
   * @param {import('./player.js').Player} player
   * @param {HTMLElement} element
   * @param {typeof TEXTS.en} texts
   */
  constructor(player, element, texts) {
    this.player = player;
    this.client = player.client;
    this.texts = texts;
    this._cancelPassword = null;
    /** @type {{ next: FramePosition | null, place: () => void } | null} the preview asked for and not yet drawn */
    this._previewing = null;
    this._previewHidden = false;
    this._marked = 0;  // the section whose key frames are marked (0: none yet)
    this._markedWidth = -1;  // the bar's width they were marked for
    // The elements are made here, in the constructor, so that each is known to exist.
    addStyle();
    const root = el('div', { className: 'screenreel', tabIndex: 0 });
    this.root = root;
    const screen = el('div', { className: 'sr-screen' }, root);
    this.screen = screen;
    this.canvas = this._newCanvas();
    screen.appendChild(this.canvas);
    this.preview = el('canvas', { className: 'sr-preview' }, screen);
    const password = this._buildPasswordField(screen);
    this.passwordForm = password.form;
    this.passwordInput = password.input;
    this.passwordStatus = password.status;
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
    this.mp4Button = el('button', { textContent: 'MP4', title: t.mp4, disabled: true }, bar);
    this.infoButton = el('button', { textContent: 'i', title: t.info }, bar);
    this.fullButton = el('button', { textContent: '⇲', title: t.fullScreen }, bar);
    const exportBar = this._buildExportBar(root);
    this.exportBar = exportBar.bar;
    this.exportProgress = exportBar.progress;
    this.exportText = exportBar.text;
    this.exportCancel = exportBar.cancel;
    this.message = el('div', { className: 'sr-message' }, root);
    this.infoPanel = el('pre', { className: 'sr-info', hidden: true }, root);
    const state = () => this.client.state;
    const quietly = (/** @type {Promise<unknown>} */ promise) => promise.catch((e) => this.showMessage(e.message));
    this.fastButton.onclick = () => quietly(player.setFast(!state()?.fast));
    this.loopButton.onclick = () => quietly(player.setLoop(!state()?.loop));
    this.fitButton.onclick = () => quietly(player.setFit(!state()?.autoScale));
    this.restartButton.onclick = () => quietly(player.restart());
    this.saveButton.onclick = () => quietly(this._download());
    this.soundButton.onclick = () => quietly(this._download(true));
    this.mp4Button.onclick = () => quietly(this._exportMp4());
    player.exportUnavailable().then((reason) => this._exportReady(reason));
    this.infoButton.onclick = () => { this.infoPanel.hidden = !this.infoPanel.hidden; };
    this.fullButton.onclick = () => this.fullScreen();
    this.frameInput.onchange = () => {
      const now = state();
      if (!now) return;
      const frame = Number(this.frameInput.value);
      if (!Number.isInteger(frame) || frame < 1 || frame > this.client.frames(now.section)) {
        this.showMessage(t.badFrame);
        return;
      }
      quietly(player.seek({ section: now.section, frame }));
    };
    this.playButton.onclick = () => this._toggle();
    this.prevButton.onclick = () => quietly(player.previousFrame());
    this.nextButton.onclick = () => quietly(player.nextFrame());
    // As the positioning bar: the frame is sought when the thumb is let go; while it moves, and
    // while the pointer is over the bar, the frame under it is previewed.
    this.seekBar.oninput = () => this._showPreview(Number(this.seekBar.value), this.seekBar);
    this.seekBar.onchange = () => {
      this._hidePreview();
      const now = state();
      if (now) quietly(player.seek({ section: now.section, frame: Number(this.seekBar.value) }));
    };
    this.seekBar.onpointermove = (e) => {
      const box = this.seekBar.getBoundingClientRect();
      const now = state();
      if (now) this._showPreview(frameAt(e.clientX - box.left, box.width, this.client.frames(now.section)), this.seekBar, e.clientX);
    };
    this.seekBar.onpointerleave = () => this._hidePreview();
    this.sectionList.onchange = () => quietly(player.showSection(Number(this.sectionList.value)));
    root.addEventListener('keydown', (e) => this.key(e));
    element.appendChild(root);
  }

  // The picture: a click plays or pauses, a double click switches full screen.
  /** @private */
  _newCanvas() {
    const canvas = el('canvas', { width: 320, height: 200 });
    canvas.onclick = () => this._toggle();
    canvas.ondblclick = () => this.fullScreen();
    return canvas;
  }

  // A canvas handed over to the worker cannot be drawn on here any more: a new one takes its place.
  replaceCanvas() {
    const canvas = this._newCanvas();
    this.canvas.replaceWith(canvas);
    this.canvas = canvas;
  }

  // A picture posted by the worker (where it cannot draw on the canvas itself).
  /** @param {Picture} picture */
  draw({ width, height, rgba }) {
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
    context2d(this.canvas).putImageData(new ImageData(rgba, width, height), 0, 0);
  }

  /** @param {string} text */
  showMessage(text) {
    this.message.textContent = text;
  }

  /** @private */
  _toggle() {
    const state = this.client.state;
    const run = state && (state.paused || state.ended) ? this.player.play() : this.player.pause();
    return run.catch((e) => this.showMessage(e.message));
  }

  fullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (this.root.requestFullscreen) this.root.requestFullscreen().catch(() => {});
  }

  /** @private */
  /** @param {boolean} [sound] the section's sound, else the frame's picture */
  async _download(sound) {
    const player = this.player;
    const blob = await (sound ? player.saveSound() : player.savePicture());
    const { section, frame } = player.getCurrentFrame();
    this._save(blob, sound ? `section-${section}.wav` : (await this.client.call('pictureName', { section, frame })).name);
  }

  // The MP4 button: enabled when the browser can export, else disabled with the reason in its
  // title and label.
  /** @private */
  _exportReady(/** @type {string | null} */ reason) {
    this.mp4Button.disabled = !!reason;
    this.mp4Button.title = reason || this.texts.mp4;
    this.mp4Button.setAttribute('aria-label', reason ? `MP4: ${reason}` : this.texts.mp4);
  }

  // The export's progress under the bar: frames done, speed, time left, and Cancel.
  /** @private */
  _buildExportBar(/** @type {HTMLElement} */ root) {
    const bar = el('div', { className: 'sr-export', hidden: true }, root);
    const progress = el('progress', { max: 1, value: 0 }, bar);
    const text = el('span', {}, bar);
    const cancel = el('button', { type: 'button', textContent: this.texts.cancel }, bar);
    return { bar, progress, text, cancel };
  }

  /** @private */
  _showExportProgress(/** @type {ExportProgress} */ { frame, frames, speed, elapsedMs }) {
    this.exportProgress.max = Math.max(1, frames);
    this.exportProgress.value = frame;
    const left = frame > 0 ? Math.round((elapsedMs * (frames - frame)) / frame / 1000) : 0;
    this.exportText.textContent = `${this.texts.exporting} ${frame} / ${frames} · ${speed.toFixed(1)}x · ` +
      `${Math.floor(left / 60)}:${String(left % 60).padStart(2, '0')} ${this.texts.left}`;
  }

  // Exports the recording: into a file chosen here where the browser lets a page write one as
  // it goes, else as a download once it is made. Cancel stops it; the player goes on meanwhile.
  async _exportMp4() {
    if (this._exporting) return;
    const player = this.player;
    const name = `${(player.fileName || 'recording').replace(/\.[^.]*$/, '')}.mp4`;
    let file = null;
    if (typeof window.showSaveFilePicker === 'function') {
      try {
        file = await window.showSaveFilePicker({ suggestedName: name,
          types: [{ description: 'MP4', accept: { 'video/mp4': ['.mp4'] } }] });
      } catch (e) {
        if (e && e.name === 'AbortError') return;  // the reader chose no file
        throw e;
      }
    }
    const abort = new AbortController();
    this._exporting = abort;
    this.exportCancel.onclick = () => abort.abort();
    this.mp4Button.disabled = true;
    this.exportBar.hidden = false;
    this._showExportProgress({ frame: 0, frames: 0, speed: 0, elapsedMs: 0 });
    try {
      const result = await player.exportVideo({ file, signal: abort.signal,
        onProgress: (p) => this._showExportProgress(p) });
      if (result.blob) this._save(result.blob, name);
      this.showMessage(this.texts.exported);
    } catch (e) {
      if (!abort.signal.aborted) throw e;
    } finally {
      this._exporting = null;
      this.exportBar.hidden = true;
      this.mp4Button.disabled = false;
    }
  }

  /** @private */
  _save(/** @type {Blob} */ blob, /** @type {string} */ name) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }

  // The room the picture has, as the player's client area: the page's width (the screen's in full
  // screen) and the window's height under the controls. Fitting (`fit`) shrinks it to the frame's
  // shape, so that the scaled picture keeps it.
  /** @param {number} section @param {boolean} fit @returns {Room} */
  room(section, fit) {
    const full = document.fullscreenElement === this.root;
    const bar = this.bar.offsetHeight + this.message.offsetHeight + 8;
    const parent = this.root.parentElement;
    const width = Math.max(64, full ? window.innerWidth : (parent && parent.clientWidth) || window.innerWidth);
    const height = Math.max(48, window.innerHeight - bar - (full ? 0 : Math.max(0, this.root.getBoundingClientRect().top)));
    const s = this.client.info && this.client.section(section);
    if (!s || !fit || (s.frame_width <= width && s.frame_height <= height)) return { width, height };
    const scale = Math.min(width / s.frame_width, height / s.frame_height);
    return { width: Math.max(1, Math.floor(s.frame_width * scale)), height: Math.max(1, Math.floor(s.frame_height * scale)) };
  }

  // A form over the picture, hidden until a protected recording asks: a labelled, masked field
  // (Enter submits, Esc cancels) and a status line that screen readers read out.
  /** @private */
  _buildPasswordField(/** @type {HTMLElement} */ screen) {
    const t = this.texts;
    const id = `sr-password-${++passwordFields}`;
    const form = el('form', { className: 'sr-password', hidden: true }, screen);
    form.setAttribute('role', 'dialog');
    form.setAttribute('aria-label', t.passwordTitle);
    el('label', { htmlFor: id, textContent: t.password }, form);
    const input = el('input', { type: 'password', id, autocomplete: 'off', spellcheck: false }, form);
    const status = el('div', { className: 'sr-password-status' }, form);
    status.setAttribute('role', 'alert');
    input.setAttribute('aria-describedby', `${id}-status`);
    status.id = `${id}-status`;
    const buttons = el('div', { className: 'sr-password-buttons' }, form);
    el('button', { type: 'submit', textContent: t.ok }, buttons);
    el('button', { type: 'button', textContent: t.cancel, onclick: () => this._cancelPassword && this._cancelPassword() }, buttons);
    form.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && this._cancelPassword) {
        e.preventDefault();
        this._cancelPassword();
      }
    });
    return { form, input, status };
  }

  // The password field over the picture: resolves with what is typed (Enter or OK), or null (Esc
  // or Cancel). An empty answer is asked again, as the desktop's dialog does.
  /** @param {boolean} wrong @returns {Promise<string | null>} */
  passwordField(wrong) {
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

  closePasswordField() {
    if (!this.passwordForm) return;
    this.passwordForm.hidden = true;
    this.passwordForm.onsubmit = null;
    this.passwordInput.value = '';
    this._cancelPassword = null;
  }

  // Space plays and pauses, the arrows step a frame, F switches full screen.
  /** @param {KeyboardEvent} e */
  key(e) {
    const target = /** @type {HTMLElement | null} */ (e.target);
    if (this.passwordForm && this.passwordForm.contains(target)) return;
    if (target && (target.tagName === 'SELECT' || target.tagName === 'INPUT') && e.key !== ' ') return;
    // Keys held with Ctrl, Alt or Meta are the browser's and the embedding page's.
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    if (e.key === 'Escape' && this.keyList) {
      this.toggleKeyList();
      e.preventDefault();
      return;
    }
    if (!this.player.isPlayerKey(e.key)) return;
    e.preventDefault();
    // Space and K as the play button: it also ends fast play first and starts an ended recording again.
    if (e.key === ' ' || e.key === 'k' || e.key === 'K') {
      this._toggle();
      return;
    }
    // A failure is shown as the buttons show theirs.
    this.player.pressKey(e.key).then((answer) => {
      if (!answer || answer.done) return;
      if (answer.action === 'fullScreen') this.fullScreen();
      else if (answer.action === 'showKeys') this.toggleKeyList();
    }).catch((failure) => this.showMessage(failure.message));
  }

  // The list of keys (?): a panel over the picture, closed by ? again, Escape or its button.
  toggleKeyList() {
    if (this.keyList) {
      this.keyList.remove();
      this.keyList = null;
      this.root.focus();
      return;
    }
    const panel = el('div', { className: 'sr-keylist', role: 'dialog' }, this.screen);
    panel.setAttribute('aria-label', this.texts.keys);
    el('h2', { textContent: this.texts.keys }, panel);
    const table = el('table', {}, panel);
    for (const [keys, what] of this.player.keyHelp) {
      const row = el('tr', {}, table);
      el('th', { textContent: keys, scope: 'row' }, row);
      // The desktop's texts, in the page's language.
      const english = (DESKTOP_EN.Keys || {})[what];
      el('td', { textContent: this.texts === TEXTS.en && english ? english : what }, row);
    }
    const close = el('button', { type: 'button', textContent: this.texts.close }, panel);
    close.onclick = () => this.toggleKeyList();
    this.keyList = panel;
    close.focus();
  }

  // The preview of `frame` above the seek bar, at the pointer's x (or the thumb's).
  /** @private */
  /** @param {number} frame @param {HTMLElement} bar @param {number} [clientX] */
  _showPreview(frame, bar, clientX) {
    const state = this.client.state;
    if (!state || !this.client.info) return;
    const section = state.section;
    const wanted = { section, frame };
    const box = bar.getBoundingClientRect();
    const screenBox = this.screen.getBoundingClientRect();
    const x = clientX !== undefined ? clientX : box.left + ((frame - 1) / Math.max(1, this.client.frames(section) - 1)) * box.width;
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
    this.client.call('preview', { section, frame, maxWidth: 200 }).then((p) => {
      this.preview.width = p.width;
      this.preview.height = p.height;
      context2d(this.preview).putImageData(new ImageData(p.rgba, p.width, p.height), 0, 0);
      this.preview.style.display = this._previewHidden ? 'none' : 'block';
      if (this._previewing) this._previewing.place();
    }, () => {}).finally(() => {
      const next = this._previewing && this._previewing.next;
      this._previewing = null;
      if (next && !this._previewHidden) this._showPreview(next.frame, bar, clientX);
    });
    this._previewHidden = false;
    place();
  }

  /** @private */
  _hidePreview() {
    this._previewHidden = true;
    this.preview.style.display = 'none';
  }

  fillSections() {
    const sections = this.client.fileInfo().sections;
    this.sectionList.textContent = '';
    sections.forEach((s, i) => {
      el('option', { value: i + 1, textContent: `${i + 1}. ${s.name || 'Section ' + (i + 1)}` }, this.sectionList);
    });
    this.sectionList.hidden = sections.length < 2;
  }

  // What `screenreel info` tells about the file, for the info panel; `loops`: whether the
  // recording starts again at its end.
  /** @param {boolean} loops */
  fillInfo(loops) {
    const t = this.texts;
    const info = this.client.fileInfo();
    const lines = [`${t.fileSize}: ${info.file_size} ${t.bytes}`, `${t.access}: ${info.access_mode_name}`,
      `${t.loop}: ${loops ? t.loops : t.stops}`];
    info.sections.forEach((s, i) => {
      lines.push('', `${t.section} ${i + 1}${s.name ? ': ' + s.name : ''}`,
        `  ${t.size}: ${s.frame_width} x ${s.frame_height}`, `  ${t.frames}: ${s.frame_count}`,
        `  ${t.period}: ${s.frame_period_ms} ${t.ms}`, `  ${t.keyFrames}: ${s.key_frames.length}`,
        `  ${t.cursor}: ${s.cursor ? t.yes : t.no}`, `  ${t.sound}: ${s.has_sound ? t.yes : t.no}`,
        `  ${t.clicks}: ${s.clicks.length}`);
      if (s.caption.text) lines.push(`  ${t.caption}: ${s.caption.text}`);
    });
    this.infoPanel.textContent = lines.join('\n');
  }

  // The key frames on the seek bar; a click on one plays on from it, as the key-frame bar does.
  // The key frames of one pixel of the bar share a mark (the first of them), so the marks are at
  // most as many as the bar's pixels, however many key frames the section has.
  /** @private */
  _markKeyFrames(/** @type {number} */ width) {
    this.keyMarks.textContent = '';
    const s = this.client.section(this.client.now().section);
    const span = Math.max(1, s.frame_count - 1);
    let last = -1;
    /** @type {HTMLSpanElement | null} */
    let mark = null;
    s.key_frames.forEach(({ frame: k }, index) => {
      if (k < 1 || k > s.frame_count) return;
      const x = Math.round(((k - 1) / span) * Math.max(0, width - 1));
      if (x === last && mark) {
        mark.title = `${mark.dataset.first}–${k}`;
        return;
      }
      last = x;
      mark = el('span', { title: `${this.texts.frame} ${k}` }, this.keyMarks);
      mark.dataset.first = `${this.texts.frame} ${k}`;
      mark.style.left = `${x}px`;
      mark.onclick = () => this.player.playFromKeyFrame(index).catch((e) => this.showMessage(e.message));
    });
  }

  // The bar as the playback stands.
  update() {
    const state = this.client.state;
    if (!state || !this.client.info) return;
    const playing = !state.paused && !state.ended;
    this.playButton.textContent = playing ? '❚❚' : '▶';
    const frames = this.client.frames(state.section);
    this.seekBar.max = String(frames);
    this.seekBar.value = String(state.frame);
    this.frameInput.max = String(frames);
    if (document.activeElement !== this.frameInput) this.frameInput.value = String(state.frame);
    this.timeText.textContent = state.label || `${state.frame} / ${frames}`;
    this.sectionList.value = String(state.section);
    this.fastButton.classList.toggle('on', state.fast);
    this.loopButton.classList.toggle('on', state.loop);
    this.fitButton.classList.toggle('on', state.autoScale);
    this.soundButton.disabled = !this.client.section(state.section).has_sound;
    // The marks last: the texts above may have changed the bar's width.
    const barWidth = Math.round(this.keyMarks.clientWidth);
    if (this._marked !== state.section || this._markedWidth !== barWidth) {
      this._marked = state.section;
      this._markedWidth = barWidth;
      this._markKeyFrames(barWidth);
    }
  }

  dispose() {
    if (this._cancelPassword) this._cancelPassword();
    this.root.remove();
  }
}
