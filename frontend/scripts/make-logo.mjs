// Draws the logo (src/assets/logo.png): a blue tile with a fish over two
// waves. Run with `node scripts/make-logo.mjs`; the PNG is committed.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const W = 192;
const H = 128;
const SS = 4; // samples per axis

function crc32(buf) {
  let c = ~0;
  for (const b of buf) {
    c ^= b;
    for (let k = 0; k < 8; k += 1) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

const lerp = (a, b, t) => a + (b - a) * t;
const inRoundRect = (x, y, r) => {
  const dx = Math.max(r - x, 0, x - (W - r));
  const dy = Math.max(r - y, 0, y - (H - r));
  return dx * dx + dy * dy <= r * r;
};
const wave = (x, base, amp) => base + amp * Math.sin((x / W) * Math.PI * 3);

// Colour of one sample point, or null outside the tile.
function sample(x, y) {
  if (!inRoundRect(x, y, 22)) return null;
  const t = (x / W) * 0.6 + (y / H) * 0.4;
  let c = [lerp(0x16, 0x08, t), lerp(0x77, 0x91, t), lerp(0xff, 0xb2, t)];
  // sun
  if ((x - 150) ** 2 + (y - 30) ** 2 <= 13 ** 2) c = [0xfb, 0xbf, 0x24];
  // fish body (ellipse) and tail (triangle), with an eye
  const ex = (x - 92) / 38;
  const ey = (y - 52) / 17;
  const inBody = ex * ex + ey * ey <= 1;
  const inTail = x >= 122 && x <= 146 && Math.abs(y - 52) <= (x - 122) * 0.75;
  if (inBody || inTail) c = [255, 255, 255];
  if ((x - 72) ** 2 + (y - 48) ** 2 <= 4.5 ** 2) c = [0x0e, 0x5f, 0xd8];
  // waves
  for (const [base, amp, shade] of [
    [88, 5, 0.85],
    [104, 5, 1],
  ]) {
    const top = wave(x + base, base, amp);
    if (y >= top && y <= top + 7) c = [255, 255, 255].map((v, i) => lerp(c[i], v, shade));
  }
  return c;
}

const raw = Buffer.alloc((W * 4 + 1) * H);
for (let y = 0; y < H; y += 1) {
  raw[y * (W * 4 + 1)] = 0;
  for (let x = 0; x < W; x += 1) {
    let r = 0;
    let g = 0;
    let b = 0;
    let a = 0;
    for (let sy = 0; sy < SS; sy += 1) {
      for (let sx = 0; sx < SS; sx += 1) {
        const c = sample(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS);
        if (!c) continue;
        r += c[0];
        g += c[1];
        b += c[2];
        a += 1;
      }
    }
    const o = y * (W * 4 + 1) + 1 + x * 4;
    raw[o] = a ? Math.round(r / a) : 0;
    raw[o + 1] = a ? Math.round(g / a) : 0;
    raw[o + 2] = a ? Math.round(b / a) : 0;
    raw[o + 3] = Math.round((a / (SS * SS)) * 255);
  }
}

const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(W, 0);
ihdr.writeUInt32BE(H, 4);
ihdr[8] = 8; // bit depth
ihdr[9] = 6; // RGBA
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk('IHDR', ihdr),
  chunk('IDAT', deflateSync(raw, { level: 9 })),
  chunk('IEND', Buffer.alloc(0)),
]);
writeFileSync(new URL('../src/assets/logo.png', import.meta.url), png);
console.log(`logo.png: ${png.length} bytes`);
