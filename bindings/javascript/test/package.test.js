// SPDX-License-Identifier: MIT
// The package as npm packs it: the modules (size, imports, SIMD or not),
// loading them as a browser does (fetch from a server) and as Node does,
// convertBufferToTime's edges, a scan in a worker thread, what the LGPL asks
// to ship beside a module with libltc compiled in, and the types under tsc.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, symlinkSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { Worker } from 'node:worker_threads';
import { gzipSync } from 'node:zlib';
import { importPackage, load, ltcscan, ltcsynth, scratch, setup } from './support.js';

const { packageDir } = setup();
const dir = scratch();
const modules = ['ltcextract.wasm', 'ltcextract-simd.wasm'];

test('each module is at most 150 KB gzipped and imports only what index.js gives it', (t) => {
  for (const file of modules) {
    const bytes = readFileSync(join(packageDir, 'wasm', file));
    const gzipped = gzipSync(bytes, { level: 9 }).length;
    t.diagnostic(`${file}: ${bytes.length} bytes, ${gzipped} gzipped`);
    assert.ok(gzipped <= 150 * 1024, `${file}: ${gzipped} bytes gzipped`);
    const imports = WebAssembly.Module.imports(new WebAssembly.Module(bytes)).map((i) => `${i.module}.${i.name}`);
    assert.deepEqual(imports.sort(), ['env.emscripten_notify_memory_growth', 'ltcextract.progress',
      'ltcextract.read_samples', 'wasi_snapshot_preview1.fd_write', 'wasi_snapshot_preview1.proc_exit']);
  }
});

test('the SIMD module holds SIMD instructions and validates only where SIMD does', async () => {
  const { simdSupported } = await importPackage();
  assert.equal(simdSupported(), true); // Node 20
  const simd = readFileSync(join(packageDir, 'wasm', 'ltcextract-simd.wasm'));
  const scalar = readFileSync(join(packageDir, 'wasm', 'ltcextract.wasm'));
  assert.ok(WebAssembly.validate(simd) && WebAssembly.validate(scalar));
  assert.equal((await load()).simd, true);
  assert.equal((await load({ simd: false })).simd, false);
  // The probe's one SIMD instruction, 0xfd: the SIMD module has many more;
  // the scalar one, built without -msimd128, would not validate on an
  // engine without SIMD if it had any.
  const count = (b) => b.reduce((n, x) => n + (x === 0xfd ? 1 : 0), 0);
  assert.ok(count(simd) > count(scalar) + 1000, `${count(simd)} 0xfd bytes against ${count(scalar)}`);
});

test('the modules load over HTTP through fetch, as in a browser', async (t) => {
  const server = createServer((req, res) => {
    const file = modules.find((m) => req.url === `/static/${m}`);
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    // One served as application/wasm (compileStreaming), one as bytes.
    res.writeHead(200, { 'Content-Type': file.includes('simd') ? 'application/wasm' : 'application/octet-stream' });
    res.end(readFileSync(join(packageDir, 'wasm', file)));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  t.after(() => server.close());
  const base = `http://127.0.0.1:${server.address().port}/static/`;
  const path = ltcsynth(join(dir, 'http.wav'), ['--duration', '1', '--start', '02:03:04:05', '--sample-format', 'float']);
  const wav = readFileSync(path);
  const samples = new Float32Array(wav.buffer.slice(wav.byteOffset + wav.length - 4 * 48000, wav.byteOffset + wav.length));
  for (const simd of [true, false]) {
    const ltc = await load({ simd, baseUrl: base });
    assert.equal(ltc.simd, simd);
    assert.deepEqual(ltc.convertBufferToTime(samples.subarray(0, 4000)), { hours: 2, minutes: 3, seconds: 4, frames: 5 });
  }
  await assert.rejects(load({ wasmUrl: `${base}nothing.wasm` }), /HTTP 404/);
});

test('convertBufferToTime: null for nothing to read, TypeError for what is not a Float32Array, any length', async () => {
  const ltc = await load();
  assert.equal(ltc.convertBufferToTime(new Float32Array(0)), null);
  assert.equal(ltc.convertBufferToTime(new Float32Array(48000)), null);
  assert.equal(ltc.convertBufferToTime(new Float32Array(48000).fill(NaN)), null);
  for (const bad of [[0.1, 0.2], new Float64Array(10), null, undefined, 'samples']) {
    assert.throws(() => ltc.convertBufferToTime(bad), TypeError);
  }
  // A minute at 192 kHz grows the module's memory; a short block after it
  // still reads.
  const path = ltcsynth(join(dir, 'big.wav'), ['--rate', '192000', '--duration', '60', '--sample-format', 'float',
    '--start', '10:00:00:00']);
  const wav = readFileSync(path);
  const n = 192000 * 60;
  const all = new Float32Array(wav.buffer.slice(wav.byteOffset + wav.length - 4 * n, wav.byteOffset + wav.length));
  assert.deepEqual(ltc.convertBufferToTime(all), { hours: 10, minutes: 0, seconds: 0, frames: 0 });
  assert.deepEqual(ltc.convertBufferToTime(all.subarray(192000, 192000 + 20000)),
    { hours: 10, minutes: 0, seconds: 1, frames: 0 });
});

test('a scan in a worker thread gives what ltcscan gives', async () => {
  const path = ltcsynth(join(dir, 'worker.wav'), ['--duration', '4', '--channels', '2', '--ltc-channel', '1']);
  const worker = new Worker(new URL('./worker.js', import.meta.url), { workerData: { packageDir, path } });
  const reply = await new Promise((done, fail) => {
    worker.once('message', done);
    worker.once('error', fail);
  });
  await worker.terminate();
  assert.equal(reply.simd, true);
  assert.equal(reply.jsonText, ltcscan(['--json', path]).stdout);
});

test("the package ships libltc's source as built, its fetch script, the rebuild steps and the licences", () => {
  const tarball = join(packageDir, 'source', 'libltc_1.3.2.orig.tar.gz');
  assert.equal(createHash('sha256').update(readFileSync(tarball)).digest('hex'),
    '78ba31f784792b60be8ff407286f609f0c139b4fe885c714a9c4b580226fe0c8');
  assert.deepEqual(readdirSync(join(packageDir, 'source')).sort(),
    ['REBUILD.md', 'fetch-libltc-source', 'libltc_1.3.2.orig.tar.gz']);
  assert.match(readFileSync(join(packageDir, 'source', 'REBUILD.md'), 'utf8'), /cmake --preset wasm -DLTCEXTRACT_LIBLTC_SOURCE_DIR=/);
  assert.deepEqual(readdirSync(join(packageDir, 'licenses')).sort(), ['GPL-3.0.txt', 'LGPL-3.0.txt']);
  for (const f of ['LICENSE', 'THIRD-PARTY.md', 'README.md', 'src/index.d.ts']) readFileSync(join(packageDir, f));
  const manifest = JSON.parse(readFileSync(join(packageDir, 'package.json'), 'utf8'));
  assert.equal(manifest.type, 'module');
  assert.equal(manifest.dependencies, undefined);
});

test('the types declare what the module exports', async () => {
  const declared = [...readFileSync(join(packageDir, 'src', 'index.d.ts'), 'utf8')
    .matchAll(/^export function (\w+)/gm)].map((m) => m[1]).sort();
  assert.deepEqual(declared, Object.keys(await importPackage()).sort());
});

test('index.js reaches Node\'s own modules only on its Node path', () => {
  const source = readFileSync(join(packageDir, 'src', 'index.js'), 'utf8');
  assert.doesNotMatch(source, /^\s*import\s[^(]/m, 'a static import');
  assert.deepEqual([...source.matchAll(/import\('([^']+)'\)/g)].map((m) => m[1]), ['node:fs/promises']);
  assert.doesNotMatch(source, /\brequire\(|\bBuffer\b|\bprocess\.(?!versions)/);
});

test('the types compile for a consumer under tsc --strict, and refuse its misuses', (t) => {
  const tsc = spawnSync('tsc', ['--version'], { encoding: 'utf8' });
  if (tsc.error) {
    t.skip('no tsc (Debian package node-typescript)');
    return;
  }
  const project = join(dir, 'consumer');
  mkdirSync(join(project, 'node_modules'), { recursive: true });
  symlinkSync(packageDir, join(project, 'node_modules', 'ltcextract'), 'dir');
  copyFileSync(new URL('./types/consumer.mts', import.meta.url), join(project, 'consumer.mts'));
  const r = spawnSync('tsc', ['--strict', '--noEmit', '--module', 'nodenext', '--moduleResolution', 'nodenext',
    '--target', 'es2022', '--lib', 'es2022,dom', 'consumer.mts'], { cwd: project, encoding: 'utf8' });
  assert.equal(r.status, 0, r.stdout + r.stderr);
});

test('an instance shows the interface only, and which module it runs cannot be changed', async () => {
  const ltc = await load();
  assert.deepEqual(Object.keys(ltc), ['simd']);
  assert.deepEqual(Object.getOwnPropertyNames(Object.getPrototypeOf(ltc)).sort(),
    ['constructor', 'convertBufferToTime', 'scan', 'scanAsync']);
  assert.throws(() => { ltc.simd = false; }, TypeError);
  assert.equal(ltc.simd, true);
});
