// SPDX-License-Identifier: MIT
// ltcextract in WebAssembly: ConvertBufferToTime, and ltcscan's scan of audio
// the caller holds. The module is a standalone wasm file beside this one
// (../wasm/): fetched in browsers and Workers, read from disk in Node. Nothing
// else is loaded and nothing leaves the machine.

const SCALAR_FILE = 'ltcextract.wasm';
const SIMD_FILE = 'ltcextract-simd.wasm';

// The smallest module that uses a 128-bit SIMD instruction: an engine that
// validates it runs the SIMD module.
const SIMD_PROBE = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253,
  98, 11,
]);

/**
 * Whether this engine lets a scan wait for its samples (WebAssembly's
 * promise integration): scanAsync runs only where it does.
 */
export function asyncScanSupported() {
  return typeof WebAssembly.Suspending === 'function' && typeof WebAssembly.promising === 'function';
}

/** Whether this engine runs 128-bit wasm SIMD. */
export function simdSupported() {
  try {
    return WebAssembly.validate(SIMD_PROBE);
  } catch {
    return false;
  }
}

// How a scan ended (the module's Status).
const STATUS_DONE = 0;
const STATUS_FAILED = 1;
const STATUS_READ_FAILED = 2;
const STATUS_STOPPED = 3;

// The module's outputs of a scan (its Part).
const PART = { json: 0, lines: 1, text: 2, csv: 3, svg: 4, note: 5, error: 6 };

const isNode = typeof process === 'object' && process !== null && typeof process.versions?.node === 'string' &&
  typeof window === 'undefined' && typeof importScripts !== 'function';

async function moduleBytesFromFile(url) {
  // Only in Node; kept out of the browser's path.
  const { readFile } = await import('node:fs/promises');
  return readFile(url);
}

async function compileModule(url) {
  if (isNode && url.protocol === 'file:') {
    return WebAssembly.compile(await moduleBytesFromFile(url));
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: cannot load the module: HTTP ${response.status}`);
  // compileStreaming wants application/wasm; a server that says otherwise
  // still serves the bytes.
  if (typeof WebAssembly.compileStreaming === 'function' &&
      (response.headers.get('Content-Type') || '').startsWith('application/wasm')) {
    return WebAssembly.compileStreaming(response);
  }
  return WebAssembly.compile(await response.arrayBuffer());
}

function moduleUrl(options, simd) {
  if (options.wasmUrl !== undefined) return new URL(options.wasmUrl, import.meta.url);
  const file = simd ? SIMD_FILE : SCALAR_FILE;
  if (options.baseUrl !== undefined) {
    const base = new URL(options.baseUrl, import.meta.url);
    return new URL(file, base.href.endsWith('/') ? base : new URL(base.href + '/'));
  }
  return new URL(`../wasm/${file}`, import.meta.url);
}

const utf8 = new TextEncoder();
const fromUtf8 = new TextDecoder();

/**
 * Instantiates the module: the SIMD one where the engine runs wasm SIMD, the
 * scalar one otherwise (or where options.simd is false).
 */
export async function load(options = {}) {
  const simd = options.simd === undefined ? simdSupported() : Boolean(options.simd) && simdSupported();
  const module = await compileModule(moduleUrl(options, simd));
  return Instance.create(module, simd, false);
}

class Instance {
  #module;
  #suspending; // whether the module's read may wait (scanAsync's instance)
  #waiting = null; // that instance, made on the first scanAsync
  #waitingScan = false; // from a scanAsync's call to its end
  #exports;
  #memory;
  #scan = null; // the scan running: its source and callbacks
  #outs; // four int32 outputs of ConvertBufferToTime
  #block = 0; // the samples buffer, reused while large enough
  #blockSize = 0;

  // Instantiated asynchronously: an engine may refuse a synchronous
  // instantiation on a page's main thread.
  static async create(module, simd, suspending) {
    const ltc = new Instance(simd);
    ltc.#module = module;
    ltc.#suspending = suspending;
    const instance = await WebAssembly.instantiate(module, ltc.#imports());
    ltc.#exports = instance.exports;
    ltc.#memory = instance.exports.memory;
    ltc.#exports._initialize(); // the module's static constructors
    ltc.#outs = ltc.#malloc(16);
    return suspending ? ltc : Object.freeze(ltc);
  }

  constructor(simd) {
    this.simd = simd;
  }

  #imports() {
    const read = (start, count, wanted, wantedCount, into) => this.#readSamples(start, count, wanted, wantedCount, into);
    return {
      ltcextract: {
        // Suspending: the scan waits where read gives a promise.
        read_samples: this.#suspending ? new WebAssembly.Suspending(read) : read,
        progress: (done, total) => this.#progress(done, total),
      },
      // The module grows its memory itself; views are made anew on each use.
      env: { emscripten_notify_memory_growth: () => {} },
      // libc's output and exit, which the scan never reaches.
      wasi_snapshot_preview1: {
        fd_write: () => 8, // EBADF
        proc_exit: (code) => {
          throw new Error(`ltcextract: the module exited (${code})`);
        },
      },
    };
  }

  #malloc(bytes) {
    const p = this.#exports.malloc(bytes);
    if (p === 0) throw new RangeError(`ltcextract: no memory for ${bytes} bytes`);
    return p;
  }

  /**
   * As the C function: the time at the block's start, or null.
   * @param {Float32Array} samples
   */
  convertBufferToTime(samples) {
    if (!(samples instanceof Float32Array)) throw new TypeError('samples must be a Float32Array');
    if (samples.length === 0) return null;
    const bytes = samples.length * 4;
    if (bytes > this.#blockSize) {
      if (this.#block !== 0) this.#exports.free(this.#block);
      this.#block = 0;
      this.#blockSize = 0;
      this.#block = this.#malloc(bytes);
      this.#blockSize = bytes;
    }
    new Float32Array(this.#memory.buffer, this.#block, samples.length).set(samples);
    const o = this.#outs;
    if (!this.#exports.ConvertBufferToTime(this.#block, samples.length, o, o + 4, o + 8, o + 12)) return null;
    const v = new Int32Array(this.#memory.buffer, o, 4);
    return { hours: v[0], minutes: v[1], seconds: v[2], frames: v[3] };
  }

  /** Scans audio as ltcscan scans a file, through ltcscan's own code (types: index.d.ts). */
  scan(source, options = {}) {
    if (this.#scan !== null || this.#waitingScan) throw new Error('ltcextract: a scan is running on this instance');
    return this.#run(source, options, (...args) => this.#exports.ltcx_scan(...args), (out) => this.#result(out));
  }

  /**
   * As scan, where the source's read (or readInto) may give a promise: the
   * scan waits for it, and the caller's thread is free meanwhile.
   */
  async scanAsync(source, options = {}) {
    if (!asyncScanSupported()) throw new Error('ltcextract: this engine cannot suspend a scan (no WebAssembly.Suspending)');
    if (this.#scan !== null || this.#waitingScan) throw new Error('ltcextract: a scan is running on this instance');
    this.#waitingScan = true;
    try {
      // A second instance of the module: a read that may wait is imported
      // as such, and then only a scan through WebAssembly.promising may call it.
      this.#waiting ??= await Instance.create(this.#module, this.simd, true);
      const ltc = this.#waiting;
      return await ltc.#run(source, options, WebAssembly.promising(ltc.#exports.ltcx_scan), (out) => ltc.#result(out));
    } finally {
      this.#waitingScan = false;
    }
  }

  // One scan: its arguments in the module's memory, `call` (ltcx_scan, or a
  // promise of its result), `finish` with the outputs, then all freed.
  #run(source, options, call, finish) {
    const { rate, channels, frames } = checkSource(source);
    const args = ltcscanArguments(options, source.name === undefined ? '-' : String(source.name));
    this.#scan = { source, channels, options, error: undefined };
    const argv = this.#strings(args);
    const done = (out) => {
      try {
        if (out === 0) throw new RangeError('ltcextract: no memory for the scan');
        return finish(out);
      } finally {
        if (out !== 0) this.#exports.ltcx_free(out);
      }
    };
    const end = () => {
      argv.free();
      this.#scan = null;
    };
    let out;
    try {
      out = call(args.length, argv.pointers, rate, channels, frames);
    } catch (e) {
      end();
      throw e;
    }
    if (!(out instanceof Promise)) {
      try {
        return done(out);
      } finally {
        end();
      }
    }
    return out.then(done).finally(end);
  }

  #result(out) {
    const status = this.#exports.ltcx_status(out);
    const part = (name) => this.#part(out, PART[name]);
    if (status === STATUS_READ_FAILED) throw this.#scan.error;
    if (status === STATUS_STOPPED) throw this.#scan.error ?? new Error('stopped');
    if (status === STATUS_FAILED) throw new Error(part('error'));
    if (status !== STATUS_DONE) throw new Error(`ltcextract: the scan ended with status ${status}`);
    const jsonText = part('json');
    const note = part('note');
    return {
      json: JSON.parse(jsonText),
      jsonText,
      text: part('text'),
      csv: part('csv'),
      svg: part('svg'),
      lines: part('lines'),
      note: note === '' ? null : note,
    };
  }

  #part(out, which) {
    const p = this.#exports.ltcx_part(out, which);
    const size = this.#exports.ltcx_part_size(out, which);
    return fromUtf8.decode(new Uint8Array(this.#memory.buffer, p, size));
  }

  // NUL-terminated copies of `list` and an array of pointers to them.
  #strings(list) {
    const encoded = list.map((s) => utf8.encode(s));
    const total = encoded.reduce((n, e) => n + e.length + 1, 0);
    const text = this.#malloc(total);
    const pointers = this.#malloc(4 * list.length);
    const heap = new Uint8Array(this.#memory.buffer);
    const table = new Uint32Array(this.#memory.buffer, pointers, list.length);
    let at = text;
    encoded.forEach((e, i) => {
      heap.set(e, at);
      heap[at + e.length] = 0;
      table[i] = at;
      at += e.length + 1;
    });
    return {
      pointers,
      free: () => {
        this.#exports.free(pointers);
        this.#exports.free(text);
      },
    };
  }

  // The module's read: the source's samples written where it asks, by the
  // source itself (readInto) or copied from the arrays it gives (read).
  #readSamples(start, count, wantedAt, wantedCount, intoAt) {
    const scan = this.#scan;
    try {
      if (typeof scan.source.readInto === 'function') return this.#readInto(start, count, wantedAt, wantedCount, intoAt);
      const arrays = scan.source.read(start, count);
      if (isThenable(arrays)) {
        return this.#waitFor(arrays, (a) => this.#copyIn(a, start, count, wantedAt, wantedCount, intoAt));
      }
      return this.#copyIn(arrays, start, count, wantedAt, wantedCount, intoAt);
    } catch (e) {
      scan.error = e;
      return -1;
    }
  }

  // Where the source's read gave a promise: what it gives, put in place, in
  // a scan that can wait; a TypeError in one that cannot.
  #waitFor(promise, then) {
    const scan = this.#scan;
    if (!this.#suspending) throw new TypeError('ltcextract: read gave a promise; scanAsync waits for one, scan cannot');
    return Promise.resolve(promise).then(then).catch((e) => {
      scan.error = e;
      return -1;
    });
  }

  // read's arrays copied to where the module asks.
  #copyIn(arrays, start, count, wantedAt, wantedCount, intoAt) {
    const scan = this.#scan;
    if (!Array.isArray(arrays) || arrays.length < scan.channels) {
      throw new TypeError(`ltcextract: read(${start}, ${count}) gave ${Array.isArray(arrays) ? arrays.length : 'no'} ` +
        `arrays for ${scan.channels} channel(s)`);
    }
    const buffer = this.#memory.buffer;
    const wanted = Array.from(new Int32Array(buffer, wantedAt, wantedCount));
    const into = Array.from(new Uint32Array(buffer, intoAt, wantedCount));
    let got = count;
    for (const c of wanted) got = Math.min(got, lengthOf(arrays[c]));
    wanted.forEach((c, k) => {
      const a = arrays[c] instanceof Float32Array ? arrays[c] : Float32Array.from(arrays[c]);
      new Float32Array(buffer, into[k], got).set(a.length > got ? a.subarray(0, got) : a);
    });
    return got;
  }

  // readInto: views on the module's memory where the scan wants the
  // samples, one a wanted channel, none for the others. The module does not
  // run while the source writes, so its memory cannot grow under the views.
  #readInto(start, count, wantedAt, wantedCount, intoAt) {
    const scan = this.#scan;
    const buffer = this.#memory.buffer;
    const wanted = new Int32Array(buffer, wantedAt, wantedCount);
    const into = new Uint32Array(buffer, intoAt, wantedCount);
    const views = new Array(scan.channels).fill(null);
    for (let k = 0; k < wantedCount; ++k) views[wanted[k]] = new Float32Array(buffer, into[k], count);
    const got = scan.source.readInto(start, count, views);
    return isThenable(got) ? this.#waitFor(got, (n) => checkCount(n, start, count)) : checkCount(got, start, count);
  }

  // After each block: progress, and whether to stop.
  #progress(done, total) {
    const scan = this.#scan;
    try {
      if (scan.options.onProgress) scan.options.onProgress(done, total);
      return scan.options.shouldStop && scan.options.shouldStop() ? 1 : 0;
    } catch (e) {
      scan.error = e;
      return 1;
    }
  }
}

function isThenable(v) {
  return v !== null && typeof v === 'object' && typeof v.then === 'function';
}

function checkCount(got, start, count) {
  if (!Number.isInteger(got) || got < 0 || got > count) {
    throw new TypeError(`ltcextract: readInto(${start}, ${count}) gave ${got}, not a count of samples from 0 to ${count}`);
  }
  return got;
}

function lengthOf(a) {
  if (a === null || typeof a !== 'object' || typeof a.length !== 'number') {
    throw new TypeError('ltcextract: read() must give one Float32Array a channel');
  }
  return a.length;
}

function checkSource(source) {
  if (source === null || typeof source !== 'object') throw new TypeError('source must be an AudioSource');
  const rate = source.sampleRate;
  const channels = source.channels;
  if (!Number.isInteger(rate) || rate < 1 || rate > 2 ** 31 - 1) {
    throw new TypeError(`source.sampleRate must be a whole number of samples a second, not ${rate}`);
  }
  if (!Number.isInteger(channels) || channels < 1 || channels > 65535) {
    throw new TypeError(`source.channels must be a whole number from 1, not ${channels}`);
  }
  if (typeof source.read !== 'function') throw new TypeError('source.read must be a function');
  let frames = -1;
  if (source.frames !== undefined && source.frames !== null) {
    if (!Number.isSafeInteger(source.frames) || source.frames < 0) {
      throw new TypeError(`source.frames must be a whole number of samples, not ${source.frames}`);
    }
    frames = source.frames;
  }
  return { rate, channels, frames };
}

// ScanOptions as ltcscan's arguments, which the module reads as ltcscan
// does: the same checks, the same messages.
function ltcscanArguments(options, name) {
  const args = ['ltcscan'];
  const value = (flag, v) => {
    if (v !== undefined && v !== null) args.push(flag, String(v));
  };
  value('--channel', options.channel);
  value('--fps', options.fps);
  value('--block', options.blockSeconds);
  value('--block-samples', options.blockSamples);
  if (options.fast) args.push('--fast');
  args.push('--', name);
  return args;
}
