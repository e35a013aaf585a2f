// SPDX-License-Identifier: MIT
// The modules answer as the x86-64 build does, block for block: the blocks
// of the accuracy sweep, with that build's answers, as tests/sweep_blocks.cpp
// writes them (its codecs' round trips included), each read through the SIMD
// and the scalar module. The blocks come through a pipe as they are made
// (the whole sweep is some 800 MB); LTCEXTRACT_SWEEP_STRIDE takes every n-th
// cell only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { load, setup } from './support.js';

const END = 0xffffffff;

// The blocks of a stream of sweep_blocks' format, as they arrive.
async function* sweepBlocks(stream) {
  let buffer = Buffer.alloc(0);
  let index = 0;
  let headerRead = false;
  const take = (n) => {
    const part = buffer.subarray(0, n);
    buffer = buffer.subarray(n);
    return part;
  };
  for await (const chunk of stream) {
    buffer = buffer.length === 0 ? chunk : Buffer.concat([buffer, chunk]);
    if (!headerRead) {
      if (buffer.length < 8) continue;
      assert.equal(take(8).toString('latin1'), 'LTCXSWP1', 'not a stream of sweep blocks');
      headerRead = true;
    }
    for (;;) {
      if (buffer.length < 8) break;
      const length = buffer.readUInt32LE(0);
      if (length === END) {
        assert.equal(buffer.readUInt32LE(4), index, 'the count at the end is not the blocks read');
        take(8);
        assert.equal(buffer.length, 0, 'bytes after the end');
        return;
      }
      if (buffer.length < 28) break;
      const nameLength = buffer.readUInt32LE(24);
      const size = 28 + nameLength + 4 * length;
      if (buffer.length < size) break;
      const block = take(size);
      const found = block.readInt32LE(4) === 1;
      const [hours, minutes, seconds, frames] = [8, 12, 16, 20].map((o) => block.readInt32LE(o));
      const name = block.toString('utf8', 28, 28 + nameLength);
      // Copied out: the samples need not lie on a 4-byte boundary.
      const at = block.byteOffset + 28 + nameLength;
      const samples = new Float32Array(block.buffer.slice(at, at + 4 * length));
      yield { index: index++, name, samples, native: found ? { hours, minutes, seconds, frames } : null };
    }
  }
  assert.fail(`the stream ended after ${index} blocks, without its end`);
}

test('the SIMD and the scalar module answer every block of the sweep as the native build', async (t) => {
  const { bin } = setup();
  const stride = process.env.LTCEXTRACT_SWEEP_STRIDE || '1';
  const modules = [await load({ simd: true }), await load({ simd: false })];
  assert.deepEqual(modules.map((m) => m.simd), [true, false]);
  const writer = spawn(join(bin, 'sweep_blocks'), ['-', '2', stride], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  writer.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((done) => writer.on('close', (code) => done(code)));
  let compared = 0;
  let answered = 0;
  const differences = [[], []];
  for await (const block of sweepBlocks(writer.stdout)) {
    ++compared;
    if (block.native) ++answered;
    modules.forEach((m, k) => {
      const ours = m.convertBufferToTime(block.samples);
      if (JSON.stringify(ours) !== JSON.stringify(block.native)) {
        differences[k].push(`block ${block.index} (${block.name}, ${block.samples.length} samples): ` +
          `native ${JSON.stringify(block.native)}, wasm ${JSON.stringify(ours)}`);
      }
    });
  }
  assert.equal(await exited, 0, `sweep_blocks failed: ${stderr}`);
  t.diagnostic(stderr.trim());
  t.diagnostic(`${compared} blocks compared (${answered} answered natively); differences: ` +
    `SIMD ${differences[0].length}, scalar ${differences[1].length}`);
  assert.ok(compared > 1000, `only ${compared} blocks`);
  assert.deepEqual(differences[0].slice(0, 20), [], 'the SIMD module');
  assert.deepEqual(differences[1].slice(0, 20), [], 'the scalar module');
});
