// SPDX-License-Identifier: MIT
// A worker thread that loads the package and scans one WAV file, read piece
// by piece from disk (as the page's Worker reads a File), and posts back
// ltcscan's JSON.
import { parentPort, workerData } from 'node:worker_threads';
import { pathToFileURL } from 'node:url';
import { closeSync, openSync, readSync } from 'node:fs';
import { join } from 'node:path';
import { readWav } from './support.js';

const { load } = await import(pathToFileURL(join(workerData.packageDir, 'src/index.js')).href);
const ltc = await load();
// The header from readWav; the samples from the file, a read at a time
// (16-bit PCM with a 44-byte header, as ltcsynth writes it).
const { sampleRate, channels, frames } = readWav(workerData.path);
const fd = openSync(workerData.path, 'r');
try {
  const source = {
    sampleRate, channels, frames, name: workerData.path,
    read(start, count) {
      const n = Math.max(0, Math.min(count, frames - start));
      const bytes = Buffer.alloc(2 * channels * n);
      readSync(fd, bytes, 0, bytes.length, 44 + 2 * channels * start);
      const out = Array.from({ length: channels }, () => new Float32Array(n));
      for (let i = 0; i < n; ++i) {
        for (let c = 0; c < channels; ++c) out[c][i] = bytes.readInt16LE(2 * (i * channels + c)) / 32768;
      }
      return out;
    },
  };
  parentPort.postMessage({ simd: ltc.simd, jsonText: ltc.scan(source).jsonText });
} finally {
  closeSync(fd);
}
