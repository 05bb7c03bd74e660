// The web player in headless Chromium, against a movie that the native tools make and export at
// test time: the pictures it shows at ?frame=N, the sound it hands to Web Audio, the keys and
// the control strip, a dropped file, a snapshot, a missing movie.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {MOVIE, makeMovie} from './movie_fixture.mjs';
import {heardSound, launch, openPage, screenPixels, screenPoint, serve} from './page_rig.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const QVO = process.env.QVO ?? path.join(ROOT, 'build/default/qvo');
const PAGE = process.env.QIVO_WEB ?? path.join(ROOT, 'build/web');

// Where the movie lies on the 320x200 screen: centred.
const TOP = (200 - MOVIE.height) / 2;
const LEFT = (320 - MOVIE.width) / 2;

let work, movie, server, browser;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'qivo-web-'));
  movie = makeMovie(work, QVO);
  fs.writeFileSync(path.join(work, 'LIST.LST'), '# the test movie, beside this list\r\nTEST.QVO\r\n');
  server = await serve({'/': PAGE, '/movies/': work});
  browser = await launch(path.join(work, 'profile'));
});

after(async () => {
  await browser?.close();
  await server?.close();
  fs.rmSync(work, {recursive: true, force: true});
});

const movieUrl = (query = '') => `${server.url}?movie=movies/TEST.QVO${query}`;

// Pixels of the screen that differ from what the export says frame `frame` looks like: the
// picture in its place, the rest of the screen in colour 0.
function differences(pixels, frame) {
  const picture = movie.pictures[frame];
  let count = 0;
  for (let y = 0; y < 200; y++) {
    for (let x = 0; x < 320; x++) {
      const inside = y >= TOP && y < TOP + MOVIE.height && x >= LEFT && x < LEFT + MOVIE.width;
      const at = ((y - TOP) * MOVIE.width + (x - LEFT)) * 3;
      const want = inside ? picture.rgb.subarray(at, at + 3) : picture.background;
      const got = pixels.subarray((y * 320 + x) * 4, (y * 320 + x) * 4 + 4);
      if (got[0] !== want[0] || got[1] !== want[1] || got[2] !== want[2] || got[3] !== 255) count++;
    }
  }
  return count;
}

// The frame whose picture the screen shows in the picture's place, or -1.
function frameShown(pixels) {
  return movie.pictures.findIndex((picture) => {
    for (let y = 0; y < MOVIE.height; y++) {
      for (let x = 0; x < MOVIE.width; x++) {
        const got = ((y + TOP) * 320 + x + LEFT) * 4;
        const want = (y * MOVIE.width + x) * 3;
        if (pixels[got] !== picture.rgb[want] || pixels[got + 1] !== picture.rgb[want + 1] ||
            pixels[got + 2] !== picture.rgb[want + 2]) {
          return false;
        }
      }
    }
    return true;
  });
}

// The frame on the screen once it has stayed put for a while.
async function steadyFrame(page) {
  let last = -2;
  for (let tries = 0; tries < 50; tries++) {
    const frame = frameShown(await screenPixels(page));
    if (frame === last && frame >= 0) return frame;
    last = frame;
    await page.waitForTimeout(150);
  }
  return last;
}

async function waitForFrame(page, frame) {
  for (let tries = 0; tries < 50; tries++) {
    if (frameShown(await screenPixels(page)) === frame) return;
    await page.waitForTimeout(100);
  }
  assert.fail(`frame ${frame} never shown (showing ${frameShown(await screenPixels(page))})`);
}

async function clickButton(page, button) {
  const point = await screenPoint(page, 30 * button + 24, 190);
  await page.mouse.click(point.x, point.y);
}

test('?frame=N shows frame N as qvo export does, pixel for pixel, without sound', async () => {
  const cases = [
    {frame: 0, what: 'the first frame, a full-width key frame'},
    {frame: 7, what: 'a block-coded frame'},
    {frame: 15, what: 'a half-width key frame'},
    {frame: 22, what: 'a block-coded frame after a half-width key frame'},
    {frame: MOVIE.frames - 1, what: 'the last frame'},
    {frame: 3, what: 'a frame of the movie a play list names beside itself', list: true},
  ];
  // The movie holds what the cases name.
  assert.match(movie.info, /\(4 key frames, 3 of half width\)/);
  for (const {frame, what, list} of cases) {
    const address = list ? `${server.url}?movie=movies/LIST.LST&frame=${frame}`
                         : movieUrl(`&frame=${frame}`);
    const {page, problems} = await openPage(browser, address);
    await page.waitForFunction(() => document.body.dataset.frame !== undefined);
    assert.equal(await page.evaluate(() => document.body.dataset.frame), String(frame), what);
    assert.equal(differences(await screenPixels(page), frame), 0, `pixels that differ: ${what}`);
    assert.equal((await heardSound(page)).blocks, 0, `sound handed to Web Audio: ${what}`);
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('the screen keeps 4:3 in any window, pixel by pixel where the factors are whole', async () => {
  const cases = [
    {window: [800, 600], box: [0, 0, 800, 600], whole: false},
    {window: [1000, 600], box: [100, 0, 800, 600], whole: false},
    {window: [700, 900], box: [0, 187, 700, 525], whole: false},
    {window: [1600, 1200], box: [0, 0, 1600, 1200], whole: true},
  ];
  const {page, problems} = await openPage(browser, movieUrl('&frame=0'));
  await page.waitForFunction(() => document.body.dataset.frame === '0');
  for (const {window: [width, height], box, whole} of cases) {
    await page.setViewportSize({width, height});
    await page.waitForTimeout(50);
    const shown = await page.locator('#stage').boundingBox();
    assert.deepEqual([shown.x, shown.y, shown.width, shown.height].map(Math.round), box,
                     `${width}x${height}`);
    const look = await page.evaluate(() => ({
      rendering: getComputedStyle(document.getElementById('screen')).imageRendering,
      view: !document.getElementById('view').hidden,
      // The middle of screen pixel (96, 100), inside the moving square, as each canvas holds it.
      centre: (() => {
        const view = document.getElementById('view');
        const at = (canvas, x, y) => [...canvas.getContext('2d').getImageData(x, y, 1, 1).data];
        return [at(document.getElementById('screen'), 96, 100),
                view.hidden ? null : at(view, Math.floor(96.5 * view.width / 320),
                                        Math.floor(100.5 * view.height / 200))];
      })(),
    }));
    assert.equal(look.rendering === 'pixelated', whole, `${width}x${height}: pixelated`);
    assert.equal(look.view, !whole, `${width}x${height}: enlarged by whole factors, then smoothly`);
    if (look.view) assert.deepEqual(look.centre[1], look.centre[0], `${width}x${height}: the view`);
  }
  await page.setViewportSize({width: 800, height: 600});
  assert.deepEqual(problems, []);
  await page.close();
});

test('the sound reaches Web Audio whole and in order', async (t) => {
  const {page, problems} = await openPage(browser, movieUrl());
  await page.waitForFunction(() => document.body.dataset.state === 'ended', null, {timeout: 60000});
  const sound = await heardSound(page);
  t.diagnostic(`first picture ${await page.evaluate(() => document.body.dataset.firstPicture)} ms ` +
               `after the page was asked for; ${sound.blocks} handovers, ${sound.gaps} gaps`);
  // Everything up to the last frame's sound, which stops once the last picture is shown.
  assert.ok(sound.heard.length >= movie.sound.length - MOVIE.samplesPerFrame,
            `heard ${sound.heard.length} of ${movie.sound.length} samples`);
  assert.ok(sound.heard.equals(movie.sound.subarray(0, sound.heard.length)), 'heard out of order');
  assert.equal(sound.overlaps, 0);
  const text = await page.locator('#text').textContent();
  assert.match(text, /QIVO Digital Video System V3\.1221s\n[^]*QIVO Digital Video System V3\.1221s/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('keys and clicks on the strip stop, step, snapshot and quit', async () => {
  const {page, problems} = await openPage(browser, movieUrl());
  await page.waitForFunction(() => document.body.dataset.firstPicture !== undefined);
  await page.keyboard.press('Space');  // shows the strip, play/stop highlighted
  await clickButton(page, 3);          // play/stop: stops
  const stopped = await steadyFrame(page);
  assert.ok(stopped >= 0 && stopped + 3 < MOVIE.frames, `stopped on frame ${stopped}`);
  const heardWhenStopped = (await heardSound(page)).heard.length;

  await clickButton(page, 5);  // step
  await waitForFrame(page, stopped + 1);
  await page.keyboard.press('Enter');  // the step button is highlighted now
  await waitForFrame(page, stopped + 2);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Enter');  // still the step button
  await waitForFrame(page, stopped + 3);
  assert.equal((await heardSound(page)).heard.length, heardWhenStopped, 'sound while stopped');

  const download = page.waitForEvent('download');
  await clickButton(page, 8);  // snapshot
  const snapshot = await download;
  assert.equal(snapshot.suggestedFilename(), 'QIVO0001.PCX');
  const pcx = fs.readFileSync(await snapshot.path());
  assert.equal(pcx[0], 0x0a, 'a PCX file');
  assert.equal(pcx[pcx.length - 769], 0x0c, 'with its palette at the end');

  // Keys alone: back to play/stop, play, stop again, over to the step button, step.
  for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Enter');
  const heardBefore = (await heardSound(page)).heard.length;
  // Wait until a block handed over since then has begun to play: one that is only scheduled
  // when the stop comes is cut before its start and never heard.
  await page.waitForFunction((before) => window.audioTap.slice(before).some(
      (block) => block.when + 0.01 < Module.qivoAudio.context.currentTime), (await heardSound(page)).blocks);
  await page.keyboard.press('Enter');
  const again = await steadyFrame(page);
  assert.ok(again >= 0 && again + 1 < MOVIE.frames, `stopped again on frame ${again}`);
  assert.ok((await heardSound(page)).heard.length > heardBefore, 'sound while playing');
  const gain = () => page.evaluate(() => Module.qivoAudio.output.gain.value);
  await page.keyboard.press('m');
  assert.equal(await gain(), 0, 'muted');
  await page.keyboard.press('m');
  assert.equal(await gain(), 1, 'sound again');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  await waitForFrame(page, again + 1);

  await page.keyboard.press('Space');  // hides the strip: the picture and black below it
  await page.waitForTimeout(100);
  assert.equal(differences(await screenPixels(page), again + 1), 0);

  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.body.dataset.state === 'ended');
  assert.deepEqual(problems, []);
  await page.close();
});

test('where the browser wants a gesture before sound, the movie waits for a click', async () => {
  const {page, problems} = await openPage(browser, movieUrl(), {gestureForSound: true});
  await page.locator('#gesture').waitFor({state: 'visible'});
  await page.waitForTimeout(300);
  assert.equal(frameShown(await screenPixels(page)), 0, 'on its first frame');
  assert.equal((await heardSound(page)).blocks, 0, 'no sound handed over');
  await page.click('#gesture');
  await page.locator('#gesture').waitFor({state: 'hidden'});
  for (let tries = 0; tries < 50 && frameShown(await screenPixels(page)) <= 0; tries++) {
    await page.waitForTimeout(100);
  }
  assert.ok(frameShown(await screenPixels(page)) > 0, 'playing once clicked');
  assert.ok((await heardSound(page)).blocks > 0, 'sound once clicked');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a movie that cannot be fetched ends the run with the error text', async () => {
  const {page, problems} = await openPage(browser, `${server.url}?movie=movies/NOWHERE.QVO`);
  await page.waitForFunction(() => document.body.dataset.state === 'ended');
  assert.match(await page.locator('#text').textContent(), /open error video\n$/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a movie dropped on the page ends the run that plays and is played', async () => {
  // The run that plays stands on frame 5, without sound.
  const {page, problems} = await openPage(browser, movieUrl('&frame=5'));
  await page.waitForFunction(() => document.body.dataset.frame === '5');
  await page.evaluate(async (address) => {
    const bytes = await (await fetch(address)).blob();
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'DROPPED.QVO'));
    document.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
  }, `${server.url}movies/TEST.QVO`);
  await page.waitForFunction(() => window.audioTap.length > 0, null, {timeout: 20000});
  for (let tries = 0; tries < 50 && frameShown(await screenPixels(page)) < 0; tries++) {
    await page.waitForTimeout(100);
  }
  assert.ok(frameShown(await screenPixels(page)) >= 0, 'a picture of the dropped movie');
  assert.deepEqual(problems, []);
  await page.close();
});
