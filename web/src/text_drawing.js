// @ts-check
// The worker's text drawing: the presentation's texts (caption, time) drawn with the browser's
// fonts on an OffscreenCanvas into the core's pictures, for the core's overlay painter.

// Text for the presentation, drawn by the browser's fonts into the picture's 0xFFRRGGBB pixels
// without anti-aliasing: a pixel takes the colour where the glyphs cover at least half of it.
// The CSS font list of each face recordings name: the core's face table (sr_font_faces), which the
// dispatcher reads when the core starts.
let FONT_FAMILIES = Object.create(null);
/** @type {OffscreenCanvas | null} */
let textCanvas = null;

// Takes the core's face table. Without a prototype: a name such as "toString" is no face.
/** @param {Record<string, string>} faces */
export function setFontFaces(faces) {
  FONT_FAMILIES = Object.assign(Object.create(null), faces);
}

/**
 * @param {string} name
 * @param {number} points
 * @param {number} bold
 * @param {number} italic
 */
function cssFont(name, points, bold, italic) {
  const family = FONT_FAMILIES[name] || `"${name.replace(/"/g, '')}", "WenQuanYi Zen Hei", sans-serif`;
  const px = Math.max(1, Math.round(Math.abs(points) * 96 / 72));
  return { font: `${italic ? 'italic ' : ''}${bold ? 'bold ' : ''}${px}px ${family}`, px };
}

// Only the part of the text's box inside the picture is drawn: a caption of thousands of points
// (a box far larger than any canvas) costs no more than the picture. The core goes on without the
// text when the browser cannot draw it. `memory` is the core's memory (an ArrayBuffer), `pixels`
// the picture's address in it.
/** @param {ArrayBufferLike} memory @param {DrawTextArgs} args */
export function drawText(memory, ...args) {
  if (typeof OffscreenCanvas === 'undefined') return;
  try {
    drawClippedText(memory, ...args);
  } catch {
    // nothing drawn
  }
}

/** @param {ArrayBufferLike} memory @param {DrawTextArgs} args */
function drawClippedText(memory, ...args) {
  const [pixels, width, height, name, points, bold, italic, underline, strikeOut, colour, x, y, text] = args;
  if (!textCanvas) textCanvas = new OffscreenCanvas(16, 16);
  const { font, px } = cssFont(name, points, bold, italic);
  let ctx = textCanvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) return;
  ctx.font = font;
  const m = ctx.measureText(text);
  const ascent = Math.ceil(m.fontBoundingBoxAscent ?? px * 0.86);
  const descent = Math.ceil(m.fontBoundingBoxDescent ?? px * 0.14);
  // The text's box (w x h at x, y) cut to the picture: the canvas holds the cut part only.
  const left = Math.max(0, x);
  const top = Math.max(0, y);
  const right = Math.min(width, x + Math.ceil(m.width) + 2);
  const bottom = Math.min(height, y + ascent + descent + 1);
  if (right <= left || bottom <= top) return;
  const w = right - left;
  const h = bottom - top;
  if (textCanvas.width < w || textCanvas.height < h) {
    textCanvas.width = Math.max(textCanvas.width, w);
    textCanvas.height = Math.max(textCanvas.height, h);
    ctx = textCanvas.getContext('2d', { willReadFrequently: true });
    if (!ctx) return;
  }
  ctx.clearRect(0, 0, textCanvas.width, textCanvas.height);
  ctx.font = font;
  ctx.fillStyle = '#fff';
  ctx.textBaseline = 'alphabetic';
  // The canvas's (0, 0) is the picture's (left, top).
  const ox = x - left;
  const oy = y - top;
  ctx.fillText(text, ox, oy + ascent);
  const line = Math.max(1, Math.round(px / 14));
  if (underline) ctx.fillRect(ox, oy + ascent + line, Math.ceil(m.width), line);
  if (strikeOut) ctx.fillRect(ox, oy + Math.round(ascent * 0.65), Math.ceil(m.width), line);
  const mask = ctx.getImageData(0, 0, w, h).data;
  const argb = (0xFF000000 | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF)) >>> 0;
  const heap = new Uint32Array(memory, pixels, width * height);
  for (let ty = 0; ty < h; ++ty) {
    const row = (top + ty) * width + left;
    for (let tx = 0; tx < w; ++tx) {
      if (mask[(ty * w + tx) * 4 + 3] >= 128) heap[row + tx] = argb;
    }
  }
}
