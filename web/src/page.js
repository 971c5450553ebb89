// @ts-check
// The one-file page's own script (build/web/screenreel.html): a file chosen or dropped opens in a
// player, which replaces the one before; its errors are shown above it. It sets the global
// `Screenreel` as the embeddable player does, and `player` and `openPlayerFile` for whoever drives
// the page.
import './screenreel.js';
import { create } from './player.js';

// An element of the page's own markup (src/page.html): missing, the page is built wrong.
/** @param {string} id */
function pageElement(id) {
  const found = document.getElementById(id);
  if (!found) throw new Error(`the page has no element #${id}`);
  return found;
}

const stage = pageElement('stage');
const drop = pageElement('drop');
const error = pageElement('error');
const hint = pageElement('hint');
/** @type {import('./player.js').Player | null} */
let player = null;

// Opens a File (or anything Screenreel.create takes) in a new player; the old one goes.
/** @param {PlayerSource} src */
function open(src) {
  if (player) player.dispose();
  error.textContent = '';
  player = create(src, stage, { autoplay: true });
  window.player = player;
  player.addEventListener('error', (e) => { error.textContent = /** @type {PlayerEvents['error']} */ (e).detail.message; });
  hint.hidden = true;
  player.root.focus();
  return player;
}
window.openPlayerFile = open;

const picker = /** @type {HTMLInputElement} */ (pageElement('file'));
picker.addEventListener('change', () => {
  const file = picker.files && picker.files[0];
  if (file) open(file);
  picker.value = '';
});
drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  const file = e.dataTransfer && e.dataTransfer.files[0];
  if (file) open(file);
});
document.addEventListener('keydown', (e) => {
  if (player && e.target === document.body && player.isPlayerKey(e.key)) {
    player.root.focus();
    player.controls.key(e);
  }
});
