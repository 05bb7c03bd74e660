// A small movie made at test time by the native tools (`qvo encode`, the movie writer), with the
// pictures and the sound that `qvo export` says the player must show and play.
//
// 160x96 (so centred on the screen, with black around), 15 frames a second, 60 frames, ADPCM
// sound, a key frame each second: frame 0 a full-width one (single-pixel detail), frames 15, 30
// and 45 half-width ones (every pixel pair alike from 15 on), block-coded frames between. Each frame
// draws its own number, so no two frames look alike.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import {decodePalettePng, encodeRgbPng} from './png.mjs';
import {encodeWav, wavSamples} from './wav.mjs';

export const MOVIE = {width: 160, height: 96, fps: 15, frames: 60, samplesPerFrame: 1470};

function framePicture(frame) {
  const {width, height} = MOVIE;
  const rgb = Buffer.alloc(width * height * 3);
  const fine = frame < 15;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const column = fine ? x : x & ~1;
      let colour = [(column * 3 + y) & 0xf0, (y * 5) & 0xf0, 0x40 + ((column ^ y) & 0x30)];
      // Single-pixel stripes while the detail is fine, which no half-width picture can hold.
      if (y >= 16 && y < 24) colour = (column & 1) ? [255, 64, 64] : [0, 0, 96];
      // A square that moves 2 pixels a frame.
      if (x >= 8 + frame * 2 && x < 24 + frame * 2 && y >= 40 && y < 56) colour = [250, 250, 40];
      // The frame number in 8 bars of 8 pixels, lit for each bit.
      if (y >= 80 && y < 88 && x >= 8 && x < 136 && (frame >> ((x - 8) >> 4) & 1) && (x & 8)) {
        colour = [255, 255, 255];
      }
      rgb.set(colour, (y * width + x) * 3);
    }
  }
  return rgb;
}

function soundTrack() {
  const samples = new Uint8Array(MOVIE.frames * MOVIE.samplesPerFrame);
  let noise = 12345;
  for (let i = 0; i < samples.length; i++) {
    noise = (noise * 1103515245 + 12345) >>> 0;
    const tone = Math.sin(i * 2 * Math.PI * (200 + i / 50) / 22050) * 90;
    samples[i] = Math.max(0, Math.min(255, Math.round(128 + tone + ((noise >>> 16) % 21) - 10)));
  }
  return samples;
}

// Makes the movie in `directory` as TEST.QVO, and its export beside it. Returns what the tests
// compare with: each frame's picture and the sound track as the player plays it.
export function makeMovie(directory, qvo) {
  const frames = path.join(directory, 'frames');
  fs.mkdirSync(frames, {recursive: true});
  for (let frame = 0; frame < MOVIE.frames; frame++) {
    const name = `frame_${String(frame).padStart(5, '0')}.png`;
    fs.writeFileSync(path.join(frames, name),
                     encodeRgbPng(MOVIE.width, MOVIE.height, framePicture(frame)));
  }
  fs.writeFileSync(path.join(directory, 'sound.wav'), encodeWav(22050, soundTrack()));
  const movie = path.join(directory, 'TEST.QVO');
  execFileSync(qvo, ['encode', '--audio', path.join(directory, 'sound.wav'), '--adpcm', '--fps',
                     String(MOVIE.fps), '--key-interval', '1', frames, '-o',
                     movie], {stdio: 'pipe'});
  const exported = path.join(directory, 'export');
  execFileSync(qvo, ['export', movie, exported], {stdio: 'pipe'});
  const pictures = [];
  for (let frame = 0; frame < MOVIE.frames; frame++) {
    const name = `frame_${String(frame).padStart(5, '0')}.png`;
    pictures.push(decodePalettePng(fs.readFileSync(path.join(exported, name))));
  }
  const info = execFileSync(qvo, ['info', '--stats', movie], {encoding: 'utf8'});
  return {
    file: movie,
    pictures,
    sound: wavSamples(fs.readFileSync(path.join(exported, 'audio.wav'))),
    info,
  };
}
