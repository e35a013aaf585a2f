// SPDX-License-Identifier: MIT
// What the tests share: where the package and the native tools are, the
// native tools run, and WAV files read as libsndfile scales them.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../../..');

// LTCEXTRACT_PACKAGE: the package to test (the unpacked tarball; by default
// the build's staged one). LTCEXTRACT_BIN: the native build's programs.
// LTCEXTRACT_SWEEP: the sweep's blocks with the native answers.
export function setup() {
  return {
    packageDir: resolve(process.env.LTCEXTRACT_PACKAGE || join(root, 'build/wasm/npm/package')),
    bin: resolve(process.env.LTCEXTRACT_BIN || join(root, 'build/default/bin')),
    sweep: process.env.LTCEXTRACT_SWEEP || '',
  };
}

export async function importPackage() {
  return import(pathToFileURL(join(setup().packageDir, 'src/index.js')).href);
}

export async function load(options) {
  return (await importPackage()).load(options);
}

// A folder for a test's files, removed when the process ends.
export function scratch() {
  const dir = mkdtempSync(join(tmpdir(), 'ltcextract-js-'));
  process.on('exit', () => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

export function ltcsynth(out, args) {
  execFileSync(join(setup().bin, 'ltcsynth'), [...args, '--force', out], { stdio: ['ignore', 'ignore', 'pipe'] });
  return out;
}

// ltcscan's stdout, stderr and exit status.
export function ltcscan(args) {
  const r = spawnSync(join(setup().bin, 'ltcscan'), ['--no-progress', ...args], { encoding: 'utf8' });
  if (r.error) throw r.error;
  return { stdout: r.stdout, stderr: r.stderr, status: r.status };
}

// A WAV file's samples, each channel apart, scaled as libsndfile scales them
// to float (integers divided by 2^(bits-1)); PCM 16, 24 and 32 and float 32.
export function readWav(path) {
  const b = readFileSync(path);
  if (b.toString('latin1', 0, 4) !== 'RIFF' || b.toString('latin1', 8, 12) !== 'WAVE') {
    throw new Error(`${path}: not a WAV file`);
  }
  let format, data;
  for (let p = 12; p + 8 <= b.length;) {
    const id = b.toString('latin1', p, p + 4);
    const size = b.readUInt32LE(p + 4);
    if (id === 'fmt ') format = p + 8;
    if (id === 'data') data = { at: p + 8, size: Math.min(size, b.length - p - 8) };
    p += 8 + size + (size & 1);
  }
  let tag = b.readUInt16LE(format);
  const channels = b.readUInt16LE(format + 2);
  const sampleRate = b.readUInt32LE(format + 4);
  const bits = b.readUInt16LE(format + 14);
  if (tag === 0xfffe) tag = b.readUInt16LE(format + 24); // the extensible format's sub-format
  const bytes = bits / 8;
  const frames = Math.floor(data.size / (bytes * channels));
  const sample = tag === 3 ? (at) => b.readFloatLE(at)
    : bits === 16 ? (at) => b.readInt16LE(at) / 32768
    : bits === 24 ? (at) => b.readIntLE(at, 3) / 8388608
    : bits === 32 ? (at) => b.readInt32LE(at) / 2147483648
    : null;
  if (!sample) throw new Error(`${path}: format ${tag}, ${bits} bits: not read here`);
  const samples = Array.from({ length: channels }, () => new Float32Array(frames));
  for (let i = 0; i < frames; ++i) {
    for (let c = 0; c < channels; ++c) samples[c][i] = sample(data.at + (i * channels + c) * bytes);
  }
  return { sampleRate, channels, frames, samples };
}

// An AudioSource over samples held whole, which counts its reads.
export function sourceOf(wav, name, { giveFrames = true } = {}) {
  const source = {
    sampleRate: wav.sampleRate,
    channels: wav.channels,
    name,
    reads: 0,
    read(start, count) {
      ++source.reads;
      return wav.samples.map((s) => s.subarray(Math.min(start, s.length), Math.min(start + count, s.length)));
    },
  };
  if (giveFrames) source.frames = wav.frames;
  return source;
}
