// 8-bit mono WAV files: the sound track the tests give the encoder, and the audio.wav that
// `qvo export` writes.
export function encodeWav(rate, samples) {
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'latin1');
  header.writeUInt32LE(36 + samples.length, 4);
  header.write('WAVEfmt ', 8, 'latin1');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);  // PCM
  header.writeUInt16LE(1, 22);  // mono
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate, 28);
  header.writeUInt16LE(1, 32);
  header.writeUInt16LE(8, 34);
  header.write('data', 36, 'latin1');
  header.writeUInt32LE(samples.length, 40);
  return Buffer.concat([header, Buffer.from(samples)]);
}

// The samples of an 8-bit mono WAV file, whatever chunks come before its data.
export function wavSamples(file) {
  for (let at = 12; at + 8 <= file.length;) {
    const id = file.toString('latin1', at, at + 4);
    const length = file.readUInt32LE(at + 4);
    if (id === 'fmt ' && (file.readUInt16LE(at + 10) !== 1 || file.readUInt16LE(at + 22) !== 8)) {
      throw new Error('not 8-bit mono');
    }
    if (id === 'data') return file.subarray(at + 8, at + 8 + length);
    at += 8 + length + (length & 1);
  }
  throw new Error('no data chunk');
}
