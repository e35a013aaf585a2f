// SPDX-License-Identifier: MIT
// The sample rate the page reads from a container's header, so that the
// browser decodes at the file's own rate: files FFmpeg writes, one a codec
// and container, at rates that tell the fields apart.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { nativeRate, containerName, keepOnlySoundTrack } from '../src/decode.js';

let dir;
before(() => { dir = mkdtempSync(join(tmpdir(), 'decode-test-')); });
after(() => rmSync(dir, { recursive: true, force: true }));

function encode(name, rate, ...args) {
  const path = join(dir, name);
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `sine=frequency=1000:duration=0.5:sample_rate=${rate}`, ...args, path]);
  return new Uint8Array(readFileSync(path));
}

describe('the file\'s own rate, from its header', () => {
  const cases = [
    { name: 'a.flac', rate: 88200, args: ['-c:a', 'flac'], what: 'FLAC' },
    { name: 'a.mp3', rate: 22050, args: ['-c:a', 'libmp3lame'], what: 'MPEG audio' },
    { name: 'b.mp3', rate: 32000, args: ['-c:a', 'libmp3lame', '-id3v2_version', '4', '-metadata', 'title=a title that makes the tag longer'], what: 'MPEG audio' },
    { name: 'a.ogg', rate: 44100, args: ['-c:a', 'libvorbis'], what: 'Vorbis' },
    { name: 'a.opus', rate: 16000, args: ['-c:a', 'libopus'], what: 'Opus', want: 48000 },
    { name: 'a.m4a', rate: 44100, args: ['-c:a', 'aac'], what: 'AAC' },
    { name: 'b.mp4', rate: 96000, args: ['-c:a', 'aac', '-movflags', '+faststart'], what: 'AAC' },
    { name: 'a.mov', rate: 32000, args: ['-c:a', 'aac'], what: 'AAC' },
    { name: 'pcm.mov', rate: 48000, args: ['-c:a', 'pcm_s24le'], what: 'in24' },
    { name: 'a.mka', rate: 44100, args: ['-c:a', 'pcm_s16le'], what: 'Matroska' },
    { name: 'a.webm', rate: 24000, args: ['-c:a', 'libopus'], what: 'Matroska' },
  ];
  for (const c of cases) {
    test(c.name, () => {
      assert.deepEqual(nativeRate(encode(c.name, c.rate, ...c.args)), { rate: c.want ?? c.rate, what: c.what });
    });
  }

  test('a MOV with two sound tracks: the first one\'s rate, and the count', () => {
    const path = join(dir, 'two.mov');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=duration=0.5:sample_rate=44100', '-f', 'lavfi', '-i',
      'sine=duration=0.5:sample_rate=48000', '-map', '0:a', '-map', '1:a', '-c:a', 'aac', path]);
    const bytes = new Uint8Array(readFileSync(path));
    assert.deepEqual(nativeRate(bytes), { rate: 44100, what: 'AAC', tracks: 2 });
    // The second track kept alone: the first becomes a free box of its size.
    const second = keepOnlySoundTrack(bytes, 1);
    assert.equal(second.length, bytes.length);
    assert.deepEqual(nativeRate(second), { rate: 48000, what: 'AAC' });
    assert.deepEqual(nativeRate(keepOnlySoundTrack(bytes, 0)), { rate: 44100, what: 'AAC' });
    assert.deepEqual(nativeRate(bytes), { rate: 44100, what: 'AAC', tracks: 2 }, 'the file itself untouched');
  });

  test('containers named for a file the browser cannot decode; other bytes are not audio', () => {
    const cases = [
      ['a.aiff', 'AIFF'], ['a.caf', 'CAF'], ['a.w64', 'Wave64'], ['b.mka', 'Matroska'],
    ];
    for (const [name, want] of cases) assert.equal(containerName(encode(name, 48000)), want, name);
    assert.equal(containerName(new TextEncoder().encode('These are not the samples you are looking for.')), null);
  });

  test('bytes that are no known container give no rate', () => {
    assert.equal(nativeRate(new TextEncoder().encode('not audio at all, just some words')), null);
    assert.equal(nativeRate(new Uint8Array(0)), null);
  });
});
