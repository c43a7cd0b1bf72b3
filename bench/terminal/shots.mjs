// The window pictures xprobe takes (PPM), compared and kept as PNG for a look.
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

/** Width, height and RGB bytes of a binary PPM file. */
export function readPpm(file) {
  const data = readFileSync(file);
  const fields = [];
  let at = 0;
  while (fields.length < 4) {
    while (data[at] === 0x20 || data[at] === 0x0a || data[at] === 0x0d || data[at] === 0x09) at++;
    const start = at;
    while (!(data[at] === 0x20 || data[at] === 0x0a || data[at] === 0x0d || data[at] === 0x09)) at++;
    fields.push(data.subarray(start, at).toString("latin1"));
  }
  if (fields[0] !== "P6") throw new Error(`${file}: not a binary PPM`);
  const [width, height] = [Number(fields[1]), Number(fields[2])];
  return { width, height, rgb: data.subarray(at + 1, at + 1 + width * height * 3) };
}

/** Pixels that differ between two pictures of one window (all of them when the sizes differ). */
export function differingPixels(a, b) {
  if (a.width !== b.width || a.height !== b.height) return a.width * a.height;
  let n = 0;
  for (let i = 0; i < a.rgb.length; i += 3) {
    if (a.rgb[i] !== b.rgb[i] || a.rgb[i + 1] !== b.rgb[i + 1] || a.rgb[i + 2] !== b.rgb[i + 2]) n++;
  }
  return n;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, body) {
  const out = Buffer.alloc(12 + body.length);
  out.writeUInt32BE(body.length, 0);
  out.write(type, 4, "latin1");
  body.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + body.length)), 8 + body.length);
  return out;
}

/** Writes a picture as PNG (8-bit RGB). */
export function writePng(file, { width, height, rgb }) {
  const rows = Buffer.alloc(height * (1 + width * 3));
  for (let y = 0; y < height; y++) rgb.copy(rows, y * (1 + width * 3) + 1, y * width * 3, (y + 1) * width * 3);
  const head = Buffer.alloc(13);
  head.writeUInt32BE(width, 0);
  head.writeUInt32BE(height, 4);
  head.set([8, 2, 0, 0, 0], 8);
  writeFileSync(
    file,
    Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", head), chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]),
  );
}

/** Pixels not of the picture's most common colour (its background): how much it shows. */
export function inkPixels({ rgb }) {
  const counts = new Map();
  for (let i = 0; i < rgb.length; i += 3) {
    const c = (rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2];
    counts.set(c, (counts.get(c) ?? 0) + 1);
  }
  return rgb.length / 3 - Math.max(...counts.values());
}

/**
 * Two pictures of the window `gapMs` apart: whether it stood still (a caret may blink) and the
 * ink of the first (inkPixels), which is kept as `png`.
 */
export async function standsStill(probe, win, base, png, gapMs = 400, sleep) {
  await probe.must(`shot ${win} ${base}-a.ppm`);
  await sleep(gapMs);
  await probe.must(`shot ${win} ${base}-b.ppm`);
  const a = readPpm(`${base}-a.ppm`);
  const b = readPpm(`${base}-b.ppm`);
  writePng(png, a);
  rmSync(`${base}-a.ppm`, { force: true });
  rmSync(`${base}-b.ppm`, { force: true });
  // A blinking caret or a clock changes a few hundred pixels; a flood changes the screen.
  return { still: differingPixels(a, b) < 2000, ink: inkPixels(a) };
}
