// SPDX-License-Identifier: MIT
// The page's WAVE reader against libsndfile's own reading of the same files
// (sndfile_dump.py: sf_readf_float, as ltcscan reads), sample for sample: files
// this test writes byte by byte (every sample encoding, extensible, RF64, odd
// chunks, a size left unfilled) and files libsndfile and FFmpeg wrote.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseWavHeader, decodeFrames, WavSource, WavError, looksLikeWav, blockWindows, fetchWindows } from '../src/wav.js';

const here = dirname(fileURLToPath(import.meta.url));
const tools = process.env.LTCEXTRACT_TOOLS ?? join(here, '../../build/default/bin');
let dir;
before(() => { dir = mkdtempSync(join(tmpdir(), 'wav-test-')); });
after(() => rmSync(dir, { recursive: true, force: true }));

function bufferReader(buf) {
  return (offset, length) => buf.subarray(offset, Math.min(buf.length, offset + length));
}

function readWithPage(buf) {
  const wav = parseWavHeader(bufferReader(buf), buf.length);
  return { wav, channels: decodeFrames(wav, buf.subarray(wav.dataOffset, wav.dataOffset + wav.frames * wav.frameBytes)) };
}

function readWithLibsndfile(path) {
  const out = execFileSync('python3', [join(here, 'sndfile_dump.py'), path], { maxBuffer: 1 << 28 });
  const nl = out.indexOf(10);
  const [channels, frames, rate] = out.subarray(0, nl).toString().split(' ').map(Number);
  const body = out.subarray(nl + 1);
  const interleaved = new Float32Array(body.buffer.slice(body.byteOffset, body.byteOffset + body.length));
  const data = Array.from({ length: channels }, (_, c) => Float32Array.from({ length: frames }, (_, i) => interleaved[i * channels + c]));
  return { channels, frames, rate, data };
}

function assertSameSamples(path, buf) {
  const page = readWithPage(buf);
  const ref = readWithLibsndfile(path);
  assert.equal(page.wav.channels, ref.channels, 'channels');
  assert.equal(page.wav.sampleRate, ref.rate, 'rate');
  assert.equal(page.wav.frames, ref.frames, 'frames');
  for (let c = 0; c < ref.channels; ++c) {
    const a = page.channels[c];
    const b = ref.data[c];
    for (let i = 0; i < b.length; ++i) {
      if (!Object.is(a[i], b[i])) assert.fail(`channel ${c + 1} sample ${i}: page ${a[i]}, libsndfile ${b[i]}`);
    }
  }
  return page;
}

// ---- a WAVE writer that controls every byte of the header ----

const GUID_TAIL = [0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71];

function chunk(id, body) {
  const pad = body.length & 1 ? 1 : 0;
  const out = Buffer.alloc(8 + body.length + pad);
  out.write(id, 0, 'latin1');
  out.writeUInt32LE(body.length, 4);
  Buffer.from(body).copy(out, 8);
  return out;
}

function fmtChunk({ tag, channels, rate, bits, extensible }) {
  const bytes = Math.ceil(bits / 8);
  const body = Buffer.alloc(extensible ? 40 : 16);
  body.writeUInt16LE(extensible ? 0xfffe : tag, 0);
  body.writeUInt16LE(channels, 2);
  body.writeUInt32LE(rate, 4);
  body.writeUInt32LE(rate * bytes * channels, 8);
  body.writeUInt16LE(bytes * channels, 12);
  body.writeUInt16LE(bits, 14);
  if (extensible) {
    body.writeUInt16LE(22, 16);
    body.writeUInt16LE(bits, 18);
    body.writeUInt32LE(0, 20);
    body.writeUInt16LE(tag, 24);
    Buffer.from(GUID_TAIL).copy(body, 26);
  }
  return chunk('fmt ', body);
}

function makeWav({ tag, channels, rate = 48000, bits, data, extensible = false, rf64 = false, before = [], dataSizeField }) {
  const fmt = fmtChunk({ tag, channels, rate, bits, extensible });
  const dataHead = Buffer.alloc(8);
  dataHead.write('data', 0, 'latin1');
  dataHead.writeUInt32LE(dataSizeField ?? (rf64 ? 0xffffffff : data.length), 4);
  const pad = data.length & 1 ? Buffer.alloc(1) : Buffer.alloc(0);
  let ds64 = Buffer.alloc(0);
  if (rf64) {
    const body = Buffer.alloc(28);
    body.writeBigUInt64LE(0n, 0); // filled below
    body.writeBigUInt64LE(BigInt(data.length), 8);
    body.writeBigUInt64LE(BigInt(data.length / (Math.ceil(bits / 8) * channels)), 16);
    ds64 = chunk('ds64', body);
  }
  const parts = [ds64, fmt, ...before, dataHead, data, pad];
  const size = 4 + parts.reduce((n, p) => n + p.length, 0);
  const head = Buffer.alloc(12);
  head.write(rf64 ? 'RF64' : 'RIFF', 0, 'latin1');
  head.writeUInt32LE(rf64 ? 0xffffffff : size, 4);
  head.write('WAVE', 8, 'latin1');
  if (rf64) ds64.writeBigUInt64LE(BigInt(size), 8);
  return Buffer.concat([head, ...parts]);
}

// Samples that reach every corner of an encoding: both extremes, zero, one
// code either side of it, then pseudo-random codes (a fixed LCG: the same
// file every run).
function sampleBytes(kind, bits, count) {
  const bytes = Math.ceil(bits / 8);
  const out = Buffer.alloc(count * bytes);
  let seed = 12345;
  const next = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0);
  for (let i = 0; i < count; ++i) {
    const at = i * bytes;
    if (kind === 'float') {
      const corners = [0, -0, 1, -1, 1.5, -3, 1e-30, 2 ** -149, 1e38];
      const v = i < corners.length ? corners[i] : (next() / 2 ** 31 - 1) * 1.2;
      if (bytes === 4) out.writeFloatLE(v, at);
      // Doubles that are not floats: the reader must round them as C does.
      else out.writeDoubleLE(i < corners.length ? corners[i] : v + next() * 2 ** -60, at);
    } else {
      const max = 2 ** (bytes * 8) - 1;
      const corners = [0, max, max >>> 1, (max >>> 1) + 1, 1, max - 1];
      const code = i < corners.length ? corners[i] : next() % (max + 1);
      out.writeUIntLE(code, at, bytes);
    }
  }
  return out;
}

describe('WAVE read as libsndfile reads it', () => {
  const encodings = [
    { name: '8-bit unsigned', tag: 1, bits: 8 },
    { name: '16-bit', tag: 1, bits: 16 },
    { name: '24-bit', tag: 1, bits: 24 },
    { name: '32-bit integer', tag: 1, bits: 32 },
    { name: '32-bit float', tag: 3, bits: 32 },
    { name: '64-bit float', tag: 3, bits: 64 },
  ];
  const headers = [
    { name: 'plain, mono', channels: 1 },
    { name: 'extensible, 6 channels', channels: 6, extensible: true },
    { name: 'RF64, stereo', channels: 2, rf64: true },
    { name: 'RF64 extensible, 3 channels', channels: 3, rf64: true, extensible: true },
    { name: 'odd-sized chunk before data, 3 channels', channels: 3, before: [chunk('LIST', Buffer.from('INFOabc'))] },
    // Samples two bytes off a 4-byte boundary: read byte by byte, not
    // through a typed array.
    { name: 'a 2-byte chunk before data, stereo', channels: 2, before: [chunk('junk', Buffer.alloc(2))] },
  ];
  for (const e of encodings) {
    for (const h of headers) {
      test(`${e.name}, ${h.name}`, () => {
        const data = sampleBytes(e.tag === 3 ? 'float' : 'int', e.bits, 997 * h.channels);
        const buf = makeWav({ ...e, ...h, data });
        const path = join(dir, 'case.wav');
        writeFileSync(path, buf);
        const page = assertSameSamples(path, buf);
        assert.equal(page.wav.frames, 997);
      });
    }
  }

  test('a data size left at 0xFFFFFFFF (written to a stream) runs to the end of the file', () => {
    const data = sampleBytes('int', 16, 1000);
    const buf = makeWav({ tag: 1, bits: 16, channels: 2, data, dataSizeField: 0xffffffff });
    assert.equal(readWithPage(buf).wav.frames, 500);
  });

  const written = [
    { name: 'ltcsynth 16-bit WAV', make: (p) => synth(p, '--sample-format', 'pcm16') },
    { name: 'ltcsynth 24-bit WAV, 4 channels', make: (p) => synth(p, '--sample-format', 'pcm24', '--channels', '4', '--ltc-channel', '3') },
    { name: 'ltcsynth float WAV at 44.1 kHz', make: (p) => synth(p, '--sample-format', 'float', '--rate', '44100') },
    { name: 'ltcsynth RF64', make: (p) => synth(p.replace(/wav$/, 'rf64'), '--sample-format', 'pcm24') },
    { name: 'FFmpeg 8-bit', make: (p) => ffmpegFrom(p, 'pcm_u8') },
    { name: 'FFmpeg 32-bit integer', make: (p) => ffmpegFrom(p, 'pcm_s32le') },
    { name: 'FFmpeg 64-bit float', make: (p) => ffmpegFrom(p, 'pcm_f64le') },
    { name: 'FFmpeg RF64 always', make: (p) => ffmpegFrom(p, 'pcm_s16le', '-rf64', 'always') },
    { name: 'FFmpeg 6 channels (extensible)', make: (p) => ffmpegFrom(p, 'pcm_s24le', '-ac', '6') },
  ];
  function synth(path, ...args) {
    execFileSync(join(tools, 'ltcsynth'), ['--duration', '0.5', '--force', ...args, path], { stdio: 'ignore' });
    return path;
  }
  function ffmpegFrom(path, codec, ...args) {
    const src = synth(join(dir, 'ffsrc.wav'), '--sample-format', 'float', '--level', '-1');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', src, '-c:a', codec, ...args, path]);
    return path;
  }
  for (const w of written) {
    test(w.name, () => {
      const path = w.make(join(dir, 'written.wav'));
      const buf = readFileSync(path);
      assert.ok(looksLikeWav(buf));
      assertSameSamples(path, buf);
    });
  }
});

describe('WAVE read in pieces', () => {
  const data = sampleBytes('int', 24, 3 * 10007);
  const buf = makeWav({ tag: 1, bits: 24, channels: 3, data });
  const whole = readWithPage(buf).channels;
  const expect = (got, start, count) => {
    const end = Math.min(10007, start + count);
    assert.equal(got.length, 3);
    for (let c = 0; c < 3; ++c) assert.deepEqual(got[c], whole[c].slice(start, end));
  };
  const counting = () => {
    const reader = (o, n) => { reader.calls.push(n); return bufferReader(buf)(o, n); };
    reader.calls = [];
    return reader;
  };
  const reads = [
    { name: 'inside the file', start: 5, count: 100 },
    { name: 'longer than the margin', start: 17, count: 5000 },
    { name: 'running past the end', start: 9990, count: 100 },
    { name: 'at the end', start: 10007, count: 10 },
  ];
  for (const r of reads) {
    test(r.name, () => {
      const reader = counting();
      const source = new WavSource(reader, buf.length, 'x.wav', { margin: 1000 });
      reader.calls.length = 0;
      expect(source.read(r.start, r.count), r.start, r.count);
    });
  }

  test('readInto writes what read gives into the wanted channels, and nothing past it', () => {
    const source = new WavSource(bufferReader(buf), buf.length, 'x.wav', { margin: 1000 });
    for (const [start, count] of [[5, 100], [9950, 150], [10007, 10]]) {
      const into = [new Float32Array(count).fill(7), null, new Float32Array(count).fill(7)];
      const got = source.readInto(start, count, into);
      const read = source.read(start, count);
      assert.equal(got, read[0].length);
      for (const c of [0, 2]) {
        assert.deepEqual(into[c].subarray(0, got), read[c]);
        assert.ok(into[c].subarray(got).every((v) => v === 7));
      }
    }
  });

  test('a read from a little before the last one costs no file read', () => {
    const reader = counting();
    const source = new WavSource(reader, buf.length, 'x.wav', { margin: 1000 });
    reader.calls.length = 0;
    expect(source.read(5000, 300), 5000, 300);
    expect(source.read(4100, 1000), 4100, 1000);
    assert.equal(reader.calls.length, 1);
    // Only the read and its margins are read, not the file.
    assert.equal(reader.calls[0], (300 + 2000) * 9);
  });

  test('reads inside the windows fetched ahead cost no file read; others still read', async () => {
    const reader = counting();
    const source = new WavSource(reader, buf.length, 'x.wav', { margin: 100 });
    const spans = blockWindows(10007, 2000, { before: 300, after: 500, first: 700 });
    assert.deepEqual(spans, [{ start: 0, end: 700 }, { start: 1700, end: 2500 }, { start: 3700, end: 4500 },
      { start: 5700, end: 6500 }, { start: 7700, end: 8500 }, { start: 9700, end: 10007 }]);
    const chunks = [];
    const readAsync = async (o, n) => { chunks.push(n); return bufferReader(buf)(o, n); };
    source.setWindows(await fetchWindows(source.wav, spans, readAsync, { chunkBytes: 3000 * 9, parallel: 2 }));
    // Spans grouped into reads of at most chunkBytes: three reads, not six.
    assert.deepEqual(chunks, [2500 * 9, 2800 * 9, 2307 * 9]);
    reader.calls.length = 0;
    for (const [start, count] of [[0, 700], [1700, 800], [3900, 200], [9700, 400], [8499, 1]]) expect(source.read(start, count), start, count);
    assert.equal(reader.calls.length, 0);
    expect(source.read(8400, 200), 8400, 200);
    expect(source.read(600, 200), 600, 200);
    assert.equal(reader.calls.length, 2);
  });

  test('no windows where they would cover most of the file', () => {
    assert.equal(blockWindows(10007, 1000, { before: 300, after: 300, first: 100 }), null);
    assert.equal(blockWindows(10007, 0, { before: 1, after: 1, first: 1 }), null);
  });
});

describe('WAVE files the page refuses, with a message', () => {
  const good = makeWav({ tag: 1, bits: 16, channels: 1, data: sampleBytes('int', 16, 100) });
  const cases = [
    { name: 'not RIFF', buf: Buffer.from('ID3\x04 not a wave file at all'), message: /not a WAVE file/ },
    { name: 'data cut short', buf: good.subarray(0, good.length - 20), message: /^truncated: the header gives 200 bytes of audio, the file holds 180$/ },
    { name: 'no data chunk', buf: Buffer.concat([good.subarray(0, 36)]), message: /no data chunk/ },
    { name: 'no channels', buf: (() => { const b = Buffer.from(good); b.writeUInt16LE(0, 22); return b; })(), message: /no channels/ },
    {
      name: 'data before fmt',
      buf: Buffer.concat([Buffer.from('RIFF\x00\x00\x00\x00WAVE', 'latin1'), chunk('data', Buffer.alloc(4)), good.subarray(12, 36)]),
      message: /data comes before fmt/,
    },
    {
      name: 'RF64 without ds64',
      buf: (() => { const b = Buffer.from(good); b.write('RF64', 0, 'latin1'); b.writeUInt32LE(0xffffffff, 40); return b; })(),
      message: /RF64 without a ds64/,
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      assert.throws(() => parseWavHeader(bufferReader(c.buf), c.buf.length), (e) => e instanceof WavError && c.message.test(e.message));
    });
  }

  test('a codec the page does not decode itself is handed on, not refused', () => {
    const alaw = makeWav({ tag: 6, bits: 8, channels: 1, data: Buffer.alloc(100) });
    const wav = parseWavHeader(bufferReader(alaw), alaw.length);
    assert.equal(wav.kind, 'other');
    assert.equal(wav.tag, 6);
  });
});
