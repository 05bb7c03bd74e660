// What the browser tests stand on: a static web server on 127.0.0.1, Debian's Chromium driven by
// playwright-core (never a browser of its own), a tap on what reaches Web Audio, and reading the
// page's canvas.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import {chromium} from 'playwright-core';

const TYPES = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm'};

// Serves each directory of `mounts` ({'/': dir, '/movies/': dir}) at its prefix.
export async function serve(mounts) {
  const prefixes = Object.keys(mounts).sort((a, b) => b.length - a.length);
  const server = http.createServer((request, response) => {
    const wanted = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const prefix = prefixes.find((p) => wanted.startsWith(p));
    const root = path.resolve(mounts[prefix]);
    const file = path.resolve(root, wanted.slice(prefix.length) || 'index.html');
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream'});
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export const CHROMIUM_FLAGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--autoplay-policy=no-user-gesture-required',
];

// Chromium with a fresh profile in `profile`.
export function launch(profile) {
  fs.mkdirSync(profile, {recursive: true});
  return chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: {width: 800, height: 600},
    acceptDownloads: true,
  });
}

// Runs in the page before its own scripts: keeps every block of sound handed to Web Audio, with
// where it was to start and, once stopped, where it was cut, so that a test can tell what was
// heard. Samples are kept as the unsigned 8-bit values they came from.
function tapWebAudio() {
  window.audioTap = [];
  const start = AudioBufferSourceNode.prototype.start;
  const stop = AudioBufferSourceNode.prototype.stop;
  AudioBufferSourceNode.prototype.start = function (when = 0, ...rest) {
    this.tapped = {
      when: Math.max(when, this.context.currentTime),
      rate: this.buffer.sampleRate,
      samples: Array.from(this.buffer.getChannelData(0), (v) => Math.round(v * 128 + 128)),
      stop: null,
    };
    window.audioTap.push(this.tapped);
    return start.call(this, when, ...rest);
  };
  AudioBufferSourceNode.prototype.stop = function (when = 0) {
    if (this.tapped) this.tapped.stop = Math.max(when, this.context.currentTime);
    return stop.call(this, when);
  };
}

// Runs in the page before its own scripts: audio as browsers have it by default (headless
// Chromium lets every page play): a context made outside a click or a key press stays suspended,
// and resume starts it only from within one.
function demandGesture() {
  let gesture = false;
  for (const type of ['pointerdown', 'mousedown', 'click', 'keydown']) {
    window.addEventListener(type, (event) => {
      if (!event.isTrusted) return;
      gesture = true;
      setTimeout(() => { gesture = false; });
    }, true);
  }
  const Context = window.AudioContext;
  window.AudioContext = class extends Context {
    constructor(...options) {
      super(...options);
      if (!gesture) super.suspend();
    }
    resume() {
      return gesture ? super.resume() : new Promise(() => {});
    }
  };
}

// A new page at `url`, its sound tapped; with `gestureForSound`, it may play sound only after a
// click or key press.
export async function openPage(context, url, {gestureForSound = false} = {}) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  if (gestureForSound) await page.addInitScript(demandGesture);
  await page.addInitScript(tapWebAudio);
  await page.goto(url);
  return {page, problems};
}

// The samples heard, in the order of the audio clock, and how often the sound was not
// continuous (gaps) or played over itself (overlaps).
export async function heardSound(page) {
  const blocks = (await page.evaluate(() => window.audioTap)).sort((a, b) => a.when - b.when);
  const heard = [];
  let gaps = 0, overlaps = 0, end = null;
  for (const block of blocks) {
    let count = block.samples.length;
    if (block.stop !== null) {
      count = Math.max(0, Math.min(count, Math.round((block.stop - block.when) * block.rate)));
    }
    if (count === 0) continue;
    if (end !== null) {
      const between = (block.when - end) * block.rate;
      if (between > 0.5) gaps++;
      if (between < -0.5) overlaps++;
    }
    heard.push(...block.samples.slice(0, count));
    end = block.when + count / block.rate;
  }
  return {heard: Buffer.from(heard), blocks: blocks.length, gaps, overlaps};
}

// The canvas that holds the screen, 4 bytes a pixel.
export async function screenPixels(page) {
  const text = await page.evaluate(() => {
    const data = document.getElementById('screen').getContext('2d').getImageData(0, 0, 320, 200).data;
    let bytes = '';
    for (let i = 0; i < data.length; i += 0x8000) {
      bytes += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    }
    return btoa(bytes);
  });
  return Buffer.from(text, 'base64');
}

// Where on the page a pixel of the 320x200 screen is shown.
export async function screenPoint(page, x, y) {
  const box = await page.locator('#stage').boundingBox();
  return {x: box.x + (x + 0.5) * box.width / 320, y: box.y + (y + 0.5) * box.height / 200};
}
