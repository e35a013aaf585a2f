// SPDX-License-Identifier: MIT
// scan() gives what ltcscan gives for the same samples: --json, the block
// lines, the summary, --csv --header and --plot, on WAV files ltcsynth
// writes (several rates and sample formats, 29.97 drop-frame over a minute's
// end, a jump, a gap, played backwards, LTC on the second of two channels)
// and on two without LTC (noise, and no samples at all); through the SIMD and the scalar module; and
// ltcscan's errors as thrown Errors.
import { describe, test, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { importPackage, load, ltcscan, ltcsynth, readWav, scratch, sourceOf } from './support.js';

const dir = scratch();

// A WAV of white noise from a fixed seed: audio without LTC.
function writeNoise(path, rate, seconds) {
  const frames = rate * seconds;
  const b = Buffer.alloc(44 + 2 * frames);
  b.write('RIFF', 0, 'latin1');
  b.writeUInt32LE(36 + 2 * frames, 4);
  b.write('WAVEfmt ', 8, 'latin1');
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(2 * rate, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36, 'latin1');
  b.writeUInt32LE(2 * frames, 40);
  let x = 12345;
  for (let i = 0; i < frames; ++i) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    b.writeInt16LE((x >>> 16) - 32768 >> 2, 44 + 2 * i);
  }
  writeFileSync(path, b);
  return path;
}

// name, ltcsynth's arguments (none: noise), scan options.
const files = [
  { name: '48k-25.wav', synth: ['--rate', '48000', '--fps', '25', '--start', '01:00:00:00', '--duration', '6'] },
  { name: '44k1-30-float.wav', synth: ['--rate', '44100', '--fps', '30', '--sample-format', 'float', '--duration', '5'] },
  { name: '96k-24-pcm24.wav', synth: ['--rate', '96000', '--fps', '24', '--sample-format', 'pcm24', '--duration', '4'] },
  { name: '8k-23976.wav', synth: ['--rate', '8000', '--fps', '23.976', '--duration', '6'] },
  { name: '2997df-minute.wav',
    synth: ['--rate', '48000', '--fps', '29.97', '--drop-frame', '--start', '00:09:58:00', '--duration', '5'] },
  { name: '2997-nondrop-minute.wav',
    synth: ['--rate', '48000', '--fps', '29.97', '--start', '00:00:58:00', '--duration', '5'] },
  { name: 'jump.wav',
    synth: ['--rate', '48000', '--fps', '25', '--duration', '8', '--jump-at', '3.3', '--jump-to', '10:20:30:00'] },
  { name: 'gap.wav', synth: ['--rate', '44100', '--fps', '25', '--duration', '8', '--gap-at', '2.5', '--gap', '1.2'] },
  { name: 'reverse.wav', synth: ['--rate', '48000', '--fps', '25', '--duration', '5', '--reverse'] },
  { name: 'stereo-ltc-on-2.wav',
    synth: ['--rate', '48000', '--fps', '25', '--channels', '2', '--ltc-channel', '2', '--duration', '5'] },
  { name: 'drift.wav', synth: ['--rate', '48000', '--file-rate', '48048', '--fps', '25', '--duration', '6'] },
  { name: 'noise.wav', noise: 48000, seconds: 4 },
  { name: 'empty.wav', noise: 48000, seconds: 0 },
];

// ltcscan's choices and the same as ScanOptions.
const choices = [
  { args: [], options: {} },
  { args: ['--fast'], options: { fast: true } },
  { args: ['--block', '0.25'], options: { blockSeconds: 0.25 } },
  { args: ['--block-samples', '3000'], options: { blockSamples: 3000 } },
];

// What ltcscan gives for a file: each output of a run, the summary without
// the note on short blocks (which scan() gives apart).
function native(path, args) {
  const plot = join(dir, 'plot.svg');
  const json = ltcscan([...args, '--json', path]);
  const text = ltcscan([...args, path]);
  const csv = ltcscan([...args, '--csv', '--header', path]);
  const plotted = ltcscan([...args, '--plot', plot, path]);
  const noteLine = /^ltcscan: .*: blocks of .* shorter than two frames.*\n/m;
  const note = text.stderr.match(noteLine);
  let svg = '';
  if (plotted.status === 0) svg = readFileSync(plot, 'utf8');
  return {
    jsonText: json.stdout, lines: text.stdout, text: text.stderr.replace(noteLine, ''), csv: csv.stdout, svg,
    note: note ? note[0].slice(`ltcscan: ${path}: `.length).trimEnd() : null, status: json.status,
  };
}

const paths = {};
before(() => {
  for (const f of files) {
    const path = join(dir, f.name);
    paths[f.name] = f.noise ? writeNoise(path, f.noise, f.seconds) : ltcsynth(path, f.synth);
  }
});

for (const simd of [true, false]) {
  describe(`scan through the ${simd ? 'SIMD' : 'scalar'} module`, () => {
    let ltc;
    before(async () => {
      ltc = await load({ simd });
    });

    for (const f of files) {
      for (const c of choices) {
        test(`${f.name} ${c.args.join(' ') || '(defaults)'}: as ltcscan`, () => {
          const path = paths[f.name];
          const expected = native(path, c.args);
          const r = ltc.scan(sourceOf(readWav(path), path), c.options);
          assert.equal(r.jsonText, expected.jsonText);
          assert.deepEqual(r.json, JSON.parse(expected.jsonText));
          assert.equal(r.lines, expected.lines);
          assert.equal(r.text, expected.text);
          assert.equal(r.csv, expected.csv);
          assert.equal(r.svg, expected.svg);
          assert.equal(r.note, expected.note);
          assert.equal(r.json.timecode_channels.length > 0, expected.status === 0);
        });
      }
    }
  });
}

describe('scan', () => {
  let ltc;
  before(async () => {
    ltc = await load();
  });

  test('one channel of a stereo file, and the frame rate given, as ltcscan --channel --fps', () => {
    const path = paths['stereo-ltc-on-2.wav'];
    const wav = readWav(path);
    for (const [args, options] of [[['--channel', '2'], { channel: 2 }], [['--channel', '1'], { channel: 1 }],
      [['--fps', '25'], { fps: '25' }], [['--fps', '24'], { fps: '24' }]]) {
      const r = ltc.scan(sourceOf(wav, path), options);
      assert.equal(r.jsonText, ltcscan([...args, '--json', path]).stdout, args.join(' '));
    }
  });

  test('reads only what ltcscan reads: a channel a call, each block\'s start', () => {
    const path = paths['48k-25.wav'];
    const wav = readWav(path);
    const source = sourceOf(wav, path);
    const asked = [];
    const read = source.read;
    source.read = (start, count) => {
      asked.push(count);
      return read(start, count);
    };
    ltc.scan(source);
    const total = asked.reduce((a, b) => a + b, 0);
    assert.ok(total < wav.frames / 2, `read ${total} of ${wav.frames} samples`);
  });

  test('a source that gives no length: its end found where a read comes back short', () => {
    const path = paths['jump.wav'];
    const wav = readWav(path);
    const known = ltc.scan(sourceOf(wav, path));
    const unknown = ltc.scan(sourceOf(wav, path, { giveFrames: false }));
    assert.deepEqual(unknown.json, known.json);
  });

  // A source that writes straight into the module's memory and has no read.
  const writingSource = (wav, name, { giveFrames = true } = {}) => {
    const source = sourceOf(wav, name, { giveFrames });
    source.wanted = new Set();
    source.read = () => { throw new Error('read called where readInto is given'); };
    source.readInto = (start, count, into) => {
      const n = Math.max(0, Math.min(start + count, wav.frames) - start);
      into.forEach((a, c) => {
        if (!a) return;
        source.wanted.add(c);
        assert.equal(a.length, count);
        a.set(wav.samples[c].subarray(start, start + n));
      });
      return n;
    };
    return source;
  };

  test('readInto in place of read: the same report, only the wanted channels asked for', () => {
    for (const [name, options, wanted] of [['stereo-ltc-on-2.wav', {}, [0, 1]], ['stereo-ltc-on-2.wav', { channel: 2 }, [1]],
      ['jump.wav', {}, [0]]]) {
      const path = paths[name];
      const wav = readWav(path);
      const source = writingSource(wav, path, { giveFrames: name !== 'jump.wav' });
      assert.equal(ltc.scan(source, options).jsonText, ltc.scan(sourceOf(wav, path), options).jsonText, name);
      assert.deepEqual([...source.wanted].sort(), wanted, name);
    }
    const wav = readWav(paths['48k-25.wav']);
    for (const bad of [-1, 1e9, 2.5, undefined]) {
      assert.throws(() => ltc.scan({ ...writingSource(wav, 'x.wav'), readInto: () => bad }), /readInto\(0, \d+\) gave/);
    }
  });

  test('progress after every block, and a stop between blocks', () => {
    const path = paths['48k-25.wav'];
    const wav = readWav(path);
    const seen = [];
    ltc.scan(sourceOf(wav, path), { onProgress: (done, total) => seen.push([done, total]) });
    assert.equal(seen.length, 6);
    assert.deepEqual(seen.at(-1), [wav.frames, wav.frames]);
    assert.ok(seen.every(([d], i) => i === 0 || d > seen[i - 1][0]));
    let blocks = 0;
    assert.throws(() => ltc.scan(sourceOf(wav, path), { shouldStop: () => ++blocks === 2 }),
      (e) => e instanceof Error && e.message === 'stopped');
    assert.equal(blocks, 2);
    // The instance scans again after a stop.
    assert.equal(ltc.scan(sourceOf(wav, path)).jsonText, ltcscan(['--json', path]).stdout);
  });

  test("an error thrown by read, onProgress or shouldStop comes out of scan as it was", () => {
    const wav = readWav(paths['48k-25.wav']);
    const failure = new RangeError('the disk went away');
    const failing = { ...sourceOf(wav, 'x.wav'), read: () => { throw failure; } };
    assert.throws(() => ltc.scan(failing), (e) => e === failure);
    assert.throws(() => ltc.scan(sourceOf(wav, 'x.wav'), { onProgress: () => { throw failure; } }), (e) => e === failure);
    assert.throws(() => ltc.scan(sourceOf(wav, 'x.wav'), { shouldStop: () => { throw failure; } }), (e) => e === failure);
    const short = { ...sourceOf(wav, 'x.wav'), read: () => [] };
    assert.throws(() => ltc.scan(short), /gave 0 arrays for 1 channel/);
    // Only scanAsync waits for a read's promise.
    const waiting = { ...sourceOf(wav, 'x.wav'), read: (start, count) => Promise.resolve(sourceOf(wav, 'x.wav').read(start, count)) };
    assert.throws(() => ltc.scan(waiting), /read gave a promise; scanAsync waits for one, scan cannot/);
  });

  test('scanAsync where the engine cannot suspend a scan: refused, and scan still runs', async (t) => {
    // Node 20 has no WebAssembly.Suspending; the browser tests run the page's
    // scans through scanAsync in Chromium, which has.
    const { asyncScanSupported } = await importPackage();
    if (asyncScanSupported()) {
      t.skip('this engine suspends scans');
      return;
    }
    const path = paths['48k-25.wav'];
    const wav = readWav(path);
    await assert.rejects(ltc.scanAsync(sourceOf(wav, path)), /cannot suspend a scan/);
    assert.equal(ltc.scan(sourceOf(wav, path)).jsonText, ltcscan(['--json', path]).stdout);
  });

  // ScanOptions that ltcscan refuses, refused with its message.
  const refused = [
    { options: { channel: 2 }, args: ['--channel', '2'] },
    { options: { channel: 0 }, args: ['--channel', '0'] },
    { options: { fps: '50' }, args: ['--fps', '50'] },
    { options: { blockSeconds: 0 }, args: ['--block', '0'] },
    { options: { blockSeconds: 1e-6 }, args: ['--block', '1e-06'] },
    { options: { blockSamples: 0 }, args: ['--block-samples', '0'] },
    { options: { blockSeconds: 1, blockSamples: 100 }, args: ['--block', '1', '--block-samples', '100'] },
  ];
  for (const r of refused) {
    test(`refuses ${JSON.stringify(r.options)} as ltcscan refuses ${r.args.join(' ')}`, () => {
      const path = paths['48k-25.wav'];
      const expected = ltcscan([...r.args, path]);
      assert.equal(expected.status, 2);
      const message = expected.stderr.trim().replace(/^ltcscan: /, '');
      assert.throws(() => ltc.scan(sourceOf(readWav(path), path), r.options),
        (e) => e instanceof Error && e.message === message);
    });
  }

  test('a source that is not one is a TypeError', () => {
    for (const bad of [null, {}, { sampleRate: 48000.5, channels: 1, read() {} }, { sampleRate: 48000, channels: 0, read() {} },
      { sampleRate: 48000, channels: 1 }, { sampleRate: 48000, channels: 1, frames: -1, read() {} }]) {
      assert.throws(() => ltc.scan(bad), TypeError, JSON.stringify(bad));
    }
  });

  test('a scan inside a scan is refused', () => {
    const wav = readWav(paths['48k-25.wav']);
    const source = sourceOf(wav, 'x.wav');
    let inner;
    ltc.scan(source, { onProgress: () => {
      try {
        ltc.scan(sourceOf(wav, 'y.wav'));
      } catch (e) {
        inner = e;
      }
    } });
    assert.match(inner.message, /a scan is running/);
  });
});
