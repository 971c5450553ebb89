// The page's globals (the page's modules only; the worker has no window). The shared types are
// types.d.ts's.
// What the page's modules set on the window or use of it where the browser has it.
interface Window {
  // The embed API (screenreel.js).
  Screenreel: { create(src: PlayerSource, element: HTMLElement, options?: PlayerOptions): import('./player.js').Player };
  // The one-file page's player and its opener (page.js), for whoever drives the page.
  player: import('./player.js').Player | null;
  openPlayerFile(src: PlayerSource): import('./player.js').Player;
  // Chromium's save dialog for a file the page writes into.
  showSaveFilePicker?(options?: {
    suggestedName?: string; types?: { description?: string; accept: Record<string, string[]> }[];
  }): Promise<FileSystemFileHandle>;
}
