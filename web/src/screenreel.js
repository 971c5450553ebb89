// @ts-check
// The embeddable player's entry (build/web/screenreel-player.js, a classic script): sets the global
// `Screenreel`, whose create(src, element, options) plays a player file in a page (player.js).
import { create } from './player.js';

window.Screenreel = { create };
