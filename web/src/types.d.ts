// The types the page's modules and the worker's share, written once: what the file holds (info), the
// playback's state, the worker protocol (requests and answers, and what the worker posts besides),
// the embed API's options and events, and the core's functions. Checked by `tsc` (web/tsconfig.json
// for the page's modules, web/tsconfig.worker.json for the worker's); nothing here is bundled.

// --- errors ---

// What kind of failure an error is: the core's (what the file's bytes did: malformed, a read that
// failed (io), zlib (inflate), a limit (capacity), something the reader does not handle
// (unsupported)), or the page's own: the play password (password), a request that does not fit the
// file or what runs (usage), memory, what this browser lacks (unavailable), a cancelled export
// (cancelled), anything else (failed).
type ErrorKind = 'malformed' | 'io' | 'inflate' | 'capacity' | 'unsupported' | 'password' | 'usage' | 'memory'
  | 'unavailable' | 'cancelled' | 'failed';

// An error as it crosses the worker.
interface ErrorAnswer { kind: ErrorKind; message: string }

// The Error the player's Promises reject with and its error event tells (a cancelled export's is an
// AbortError, with the kind 'cancelled').
interface KindError extends Error { kind: ErrorKind; warnings?: string[] }

// --- what the file holds: the fields of `screenreel info --json` ---

interface KeyFrameInfo { frame: number; offset: number }
interface ClickInfo { frame: number; x: number; y: number; kind: number }

interface CaptionInfo {
  text: string; x: number; y: number; font_name: string; font_size: number; colour: number;
  bold: boolean; italic: boolean; underline: boolean; strike_out: boolean;
}

// The recording's settings as the player reads them (numbers as the file stores them).
interface SettingsInfo {
  window_colour: number; maximized: number; position_given: number; left: number; top: number; bordered: number;
  loop: number; auto_scale: number; exit_at_end: number; show_time: number; full_screen: number;
  menu_allowed: number; control_window_allowed: number; control_window_at_start: number; title: string;
  block_codec: number; sound_codec: number; progress_window: number; click_lookup: number; click_marks: number;
}

interface SectionInfo {
  index: number; name: string; start: number; end: number; error?: string;
  data_offset: number; header_offset: number; frame_width: number; frame_height: number; frame_count: number;
  frame_period_ms: number; duration_ms: number; cursor: boolean; block_codec: number; sound_codec: number;
  has_sound: boolean; sound_chunks?: number; sound_length?: number;
  key_frames: KeyFrameInfo[]; clicks: ClickInfo[]; caption: CaptionInfo; settings: SettingsInfo; warnings?: string[];
}

interface FileInfo {
  kind: 'single' | 'multi'; access_mode: number; access_mode_name: string; file_size: number; sections: SectionInfo[];
}

// --- the playback ---

// Where the worker's playback stands (sr_play_state): sections and frames from 1.
interface PlaybackState {
  section: number; frame: number; frames: number; period: number;
  paused: boolean; fast: boolean; fastEnabled: boolean; loop: boolean; exitAtEnd: boolean; autoScale: boolean;
  showTime: boolean; ended: boolean;
  label: string; caption: string; keyFrame: number; repaints: number; soundOpen: boolean; soundMs: number;
  // What the player told since the last state (a damaged block, ...), each once.
  messages: string[];
}

// A picture as RGBA bytes.
interface Picture { width: number; height: number; rgba: Uint8ClampedArray<ArrayBuffer> }

// The room the picture has on the page, in CSS pixels.
interface Room { width: number; height: number }

// The wave-audio device's messages (worker to page).
type SoundMessage =
  | { type: 'open'; samples: Int16Array; channels: number; rate: number; frames: number; lengthMs: number }
  | { type: 'play'; ms: number }
  | { type: 'stop' }
  | { type: 'close' };

// --- the MP4 export ---

interface ExportOptions {
  section?: number; from?: number; to?: number; clicks?: boolean; time?: boolean; quality?: 'normal' | 'high';
  onProgress?: (progress: ExportProgress) => void; signal?: AbortSignal; file?: FileSystemFileHandle | null;
}
interface ExportProgress { frame: number; frames: number; speed: number; elapsedMs: number }

// The options the worker takes (numbers and flags only).
interface WorkerExportOptions {
  section: number; from: number; to: number; clicks: boolean; time: boolean; quality: 'normal' | 'high';
}

interface ExportPlan {
  frames: number; durationMs: number; width: number; height: number; periodMs: number; chapters: unknown[];
  keyFrameSpacingMs: number; hasSound?: boolean;
}

interface ExportAnswer {
  frames: number; durationMs: number; width: number; height: number; chapters: unknown[]; hasSound: boolean;
  warnings: string[]; mp4?: ArrayBuffer;
}

interface ExportResult extends Omit<ExportAnswer, 'mp4'> { blob?: Blob }

// --- the worker protocol ---

// Each request the page posts ({ id, type, args }), with its args and the result it is answered.
interface WorkerRequests {
  open: { args: { src: string | File | Blob | ArrayBuffer | ArrayBufferView; name: string };
    result: { unreadable?: true; info?: FileInfo; needsPassword?: boolean; passwordTries?: number; drawsOnCanvas?: boolean;
      wholeFile?: boolean } };
  password: { args: { password: string }; result: { ok: boolean } };
  canvas: { args: { offscreen: OffscreenCanvas }; result: Record<string, never> };
  start: { args: { sound?: boolean; width: number; height: number; texts: Record<string, string> | null };
    result: { state: PlaybackState } };
  command: { args: { name: string; arg?: number }; result: { state: PlaybackState } };
  key: { args: { key: string }; result: { answer: KeyAnswer | null; state: PlaybackState } };
  keys: { args: Record<string, never>; result: { names: string[]; help: [string, string][] } };
  resize: { args: Room; result: { state: PlaybackState } };
  picture: { args: { section: number; frame: number; bare?: boolean; clicks?: boolean; time?: boolean };
    result: Picture & { warnings: string[] } };
  preview: { args: { section: number; frame: number; maxWidth: number }; result: Picture };
  pictureName: { args: { section: number; frame: number }; result: { name: string } };
  saveSound: { args: { section: number }; result: { wav: ArrayBuffer } };
  canExport: { args: Record<string, never>; result: { ok: boolean } };
  export: { args: { options: WorkerExportOptions; file: FileSystemFileHandle | null; muxer: MessagePort };
    result: ExportAnswer };
  exportCancel: { args: Record<string, never>; result: Record<string, never> };
  exportMuxer: { args: { port: MessagePort }; result: Record<string, never> };
  close: { args: Record<string, never>; result: Record<string, never> };
}
type RequestType = keyof WorkerRequests;
type RequestArgs<T extends RequestType> = WorkerRequests[T]['args'];
// A handler's answer: the result, and the buffers to transfer with it.
type RequestResult<T extends RequestType> = WorkerRequests[T]['result'];
type HandlerAnswer<T extends RequestType> = RequestResult<T> & { transfer?: Transferable[] };
type WorkerHandlers = { [T in RequestType]: (args: RequestArgs<T>) => HandlerAnswer<T> | Promise<HandlerAnswer<T>> };

interface WorkerRequest<T extends RequestType = RequestType> { id: number; type: T; args?: RequestArgs<T> }

// What the worker posts: an answer to a request ({ id, ok, result } or { id, ok: false, error,
// warnings }), or one piece of news of its own.
interface WorkerMessage {
  id?: number; ok?: boolean; result?: any; error?: ErrorAnswer; warnings?: string[];
  failed?: ErrorAnswer; sound?: SoundMessage; state?: PlaybackState; display?: Picture;
  exportProgress?: { frame: number; frames: number; videoMs: number };
}

// The worker client's handlers of the worker's news.
interface WorkerNews {
  state(before: PlaybackState | null, state: PlaybackState): void;
  display(picture: Picture): void;
  sound(message: SoundMessage): void;
  failed(error: ErrorAnswer): void;
}

// The muxer's requests over its MessagePort (export_worker.js).
interface MuxRequests {
  start: { args: { options: WorkerExportOptions; file: FileSystemFileHandle | null };
    result: { plan: ExportPlan; warnings: string[] } };
  packet: { args: { config: Uint8Array | null; packet: Uint8Array; atMs: number; durationMs: number; section: number;
    key: boolean }; result: Record<string, never> };
  finish: { args: Record<string, never>; result: { warnings: string[]; mp4?: ArrayBuffer } };
  end: { args: Record<string, never>; result: Record<string, never> };
}

// --- the embed API ---

// What a player plays: a URL (absolute or relative to the page), a File or Blob, or the bytes.
type PlayerSource = string | File | Blob | ArrayBuffer;

interface PasswordRequest { attempt: number; wrong: boolean }

interface PlayerOptions {
  autoplay?: boolean; section?: number; startAt?: number; password?: string | null; passwordPrompt?: boolean;
  askPassword?: (request: PasswordRequest) => string | null | undefined | Promise<string | null | undefined>;
  sound?: boolean; loop?: boolean; fit?: boolean; name?: string; lang?: string;
}

// An error event's detail: fatal, the file cannot be played; else a problem met while playing,
// reported once, after which playback goes on. Both with their kind.
interface PlayerErrorDetail { message: string; fatal: boolean; kind: ErrorKind }

// The events a player fires, with their detail.
interface PlayerEvents {
  play: CustomEvent<Record<string, never>>;
  pause: CustomEvent<Record<string, never>>;
  ended: CustomEvent<Record<string, never>>;
  section: CustomEvent<{ section: number }>;
  error: CustomEvent<PlayerErrorDetail> & { message: string };
}

interface FramePosition { section: number; frame: number }

// --- the core (the emscripten module, in the worker) ---

// The core's text drawing (web_painter.cpp): `text` in face `name` at `points`, its flags 0 or 1, in
// colour 0x00BBGGRR, its cell's top-left at (x, y), into the width x height pixels at `pixels`.
type DrawTextArgs = [pixels: number, width: number, height: number, name: string, points: number, bold: number,
  italic: number, underline: number, strikeOut: number, colour: number, x: number, y: number, text: string];

// The worker's hooks the core calls back.
interface CoreHooks {
  srRead(offset: number, ptr: number, length: number): number;
  srReadError(): string;
  srDrawText(...args: DrawTextArgs): void;
  srSound(message: SoundMessage): void;
  srTranslate(source: string): string | undefined;
}

// What a key of the shared table did (the core's sr_play_key).
interface KeyAnswer { action: string; amount: number; done: boolean }

// The started core: its C functions (sr_*, numbers and pointers in and out) and memory.
interface CoreModule extends CoreHooks {
  [fn: `_sr_${string}`]: (...args: number[]) => number;
  HEAPU8: Uint8Array<ArrayBuffer>;
  UTF8ToString(ptr: number): string;
  stringToUTF8(text: string, ptr: number, size: number): void;
  lengthBytesUTF8(text: string): number;
  _malloc(size: number): number;
  _free(ptr: number): void;
  srExportWrite: ((position: number, data: Uint8Array<ArrayBuffer>) => void) | null;
}

// The open file's bytes for the core (file_reader.js): `whole` when it is held whole in memory.
interface ByteReader { size: number; read(offset: number, length: number): Uint8Array; whole?: boolean }

// The muxer's export (export_worker.js): the chosen file, and the MP4's bytes made and not yet
// written into it.
interface MuxRun {
  writable: FileSystemWritableFileStream | null;
  writes: { position: number; data: Uint8Array<ArrayBuffer> }[];
}

// Defined by the core's glue, which runs before the worker's bundle.
declare function ScreenreelCore(hooks: CoreHooks): Promise<CoreModule>;

// The modules web/build.js makes.
declare module 'screenreel:worker-source' {
  const source: string;
  export default source;
}
declare module 'screenreel:playback-en' {
  const texts: Record<string, string>;
  export default texts;
}
declare module 'screenreel:desktop-en' {
  const texts: Record<string, Record<string, string>>;
  export default texts;
}

