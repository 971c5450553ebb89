// @ts-check
// The sound of the section shown, played with Web Audio. The worker's wave-audio device decodes a
// section's sound and sends its 16-bit samples once ('open'), then 'play' from a millisecond, 'stop'
// and 'close'; this side keeps the samples as an AudioBuffer at their own rate and starts it at the
// asked offset. Browsers let an AudioContext run only after a gesture of the user on the page: it is
// resumed at the first one, and what plays then starts again where the pictures are by then.
export class SoundOutput {
  /** @param {(message: string) => void} warn */
  constructor(warn) {
    this.warn = warn;
    /** @type {AudioContext | null} */
    this.context = null;
    /** @type {AudioBuffer | null} the open sound's (null: none) */
    this.buffer = null;
    this.lengthMs = -1;  // as the decoder tells; -1 when it cannot
    /** @type {AudioBufferSourceNode | null} playing now */
    this.source = null;
    /** @type {{ offset: number, duration: number } | null} the last start's, in seconds, for whoever checks */
    this.started = null;
    this._startedAt = 0; // performance.now() at the last start
    this._resume = () => {
      if (!this.context || this.context.state !== 'suspended') return;
      this.context.resume().then(() => {
        if (this.source && this.started) this._play((this.started.offset + (performance.now() - this._startedAt) / 1000) * 1000);
      }, () => {});
    };
    for (const type of ['pointerdown', 'keydown']) document.addEventListener(type, this._resume, true);
  }

  /** @private */
  _context() {
    if (!this.context) {
      const Context = window.AudioContext || /** @type {{ webkitAudioContext?: typeof AudioContext }} */ (window).webkitAudioContext;
      if (!Context) return null;
      this.context = new Context();
    }
    return this.context;
  }

  // A message of the worker's wave-audio device.
  /** @param {SoundMessage} message */
  handle(message) {
    switch (message.type) {
      case 'open': this._open(message); break;
      case 'play': this._play(message.ms); break;
      case 'stop': this._stop(); break;
      case 'close':
        this._stop();
        this.buffer = null;
        this.lengthMs = -1;
        break;
    }
  }

  /** @private */
  /** @param {Extract<SoundMessage, { type: 'open' }>} message */
  _open({ samples, channels, rate, frames, lengthMs }) {
    this._stop();
    this.buffer = null;
    this.lengthMs = lengthMs;
    const context = this._context();
    if (!context || frames < 1) return;
    let buffer;
    try {
      buffer = context.createBuffer(channels, frames, rate);
    } catch (e) {
      this.warn(`the sound (${rate} Hz) cannot be played here: ${e.message}`);
      return;
    }
    for (let c = 0; c < channels; ++c) {
      const out = buffer.getChannelData(c);
      for (let i = 0, j = c; i < frames; ++i, j += channels) out[i] = samples[j] / 32768;
    }
    this.buffer = buffer;
  }

  /** @private @param {number} ms */
  _play(ms) {
    this._stop();
    if (!this.buffer) return;
    const offset = ms / 1000;
    if (offset >= this.buffer.duration) return;
    // A buffer is made only with a context (see _open).
    const context = this._context();
    if (!context) return;
    const source = context.createBufferSource();
    source.buffer = this.buffer;
    source.connect(context.destination);
    source.start(0, offset);
    this.source = source;
    this.started = { offset, duration: this.buffer.duration };
    this._startedAt = performance.now();
  }

  /** @private */
  _stop() {
    if (!this.source) return;
    try {
      this.source.stop();
    } catch {
      // already ended
    }
    this.source.disconnect();
    this.source = null;
  }

  dispose() {
    for (const type of ['pointerdown', 'keydown']) document.removeEventListener(type, this._resume, true);
    this._stop();
    if (this.context) this.context.close().catch(() => {});
    this.context = null;
    this.buffer = null;
  }
}
