// SPDX-License-Identifier: MIT
// WAVE files read by the page itself, so that every sample stays where the file
// put it (no resampling, no decoder delay) and an hour-long file is read a piece
// at a time. Samples come out as libsndfile's sf_readf_float gives them:
// 8-bit unsigned (v-128)/128, 16-bit v/32768, 24-bit v/8388608, 32-bit
// v/2147483648, float as stored, double rounded to float.
//
// readBytes(offset, length) -> Uint8Array is the caller's: a Node file, a
// Buffer, or File.slice + FileReaderSync in a Worker. It may return fewer bytes
// at the end of the file.

const PCM = 1;
const IEEE_FLOAT = 3;
const EXTENSIBLE = 0xfffe;
const NO_SIZE = 0xffffffff;

export class WavError extends Error {}

function fourcc(bytes, at) {
  return String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
}

function view(bytes) {
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

// RF64's 64-bit sizes, as a Number (exact up to 2^53 bytes).
function u64(dv, at) {
  return dv.getUint32(at, true) + dv.getUint32(at + 4, true) * 2 ** 32;
}

// Whether the bytes start as a RIFF, RF64 or BW64 WAVE file: the page reads
// those itself, and hands anything else to the browser's decoders.
export function looksLikeWav(head) {
  if (head.length < 12) return false;
  const id = fourcc(head, 0);
  return (id === 'RIFF' || id === 'RF64' || id === 'BW64') && fourcc(head, 8) === 'WAVE';
}

// The sample encoding from a fmt chunk: kind 'int' (with bytes 1..4) or
// 'float' (4 or 8). The container size, not the valid bits, decides the
// scale, as libsndfile decides it (20 bits in 3 bytes read as 24-bit).
function encodingOf(fmt) {
  const dv = view(fmt);
  if (fmt.length < 16) throw new WavError('not a WAVE file the page can read: its fmt chunk is cut short');
  let tag = dv.getUint16(0, true);
  const channels = dv.getUint16(2, true);
  const sampleRate = dv.getUint32(4, true);
  const bits = dv.getUint16(14, true);
  if (tag === EXTENSIBLE) {
    if (fmt.length < 40) throw new WavError('not a WAVE file the page can read: its extensible fmt chunk is cut short');
    // The sub-format GUID's first two bytes carry the classic tag.
    tag = dv.getUint16(24, true);
  }
  if (channels === 0) throw new WavError('not audio: the WAVE header gives no channels');
  if (sampleRate === 0) throw new WavError('not audio: the WAVE header gives a sample rate of 0 Hz');
  const bytes = Math.ceil(bits / 8);
  if (tag === PCM && bytes >= 1 && bytes <= 4) return { kind: 'int', bytes, channels, sampleRate, bits };
  if (tag === IEEE_FLOAT && (bits === 32 || bits === 64)) return { kind: 'float', bytes, channels, sampleRate, bits };
  return { kind: 'other', tag, channels, sampleRate, bits };
}

// Walks the chunks up to 'data'. Returns the layout the reader needs, or
// { kind: 'other' } for a WAVE codec the page does not read itself (A-law,
// ADPCM, ...), which the browser may decode.
export function parseWavHeader(readBytes, fileSize) {
  const head = readBytes(0, 12);
  if (!looksLikeWav(head)) throw new WavError('not a WAVE file');
  const rf64 = fourcc(head, 0) !== 'RIFF';
  let ds64DataSize = null;
  let encoding = null;
  let at = 12;
  for (;;) {
    const h = readBytes(at, 8);
    if (h.length < 8) {
      throw new WavError(encoding ? 'not audio: the WAVE file has no data chunk' : 'not a WAVE file the page can read: no fmt chunk');
    }
    const id = fourcc(h, 0);
    const size = view(h).getUint32(4, true);
    const body = at + 8;
    if (id === 'ds64') {
      if (size < 24) throw new WavError('not a WAVE file the page can read: its ds64 chunk is cut short');
      const d = view(readBytes(body, 24));
      if (d.byteLength < 24) throw new WavError('truncated: the ds64 chunk runs past the end of the file');
      ds64DataSize = u64(d, 8);
    } else if (id === 'fmt ') {
      const fmt = readBytes(body, Math.min(size, 64));
      if (fmt.length < Math.min(size, 64)) throw new WavError('truncated: the fmt chunk runs past the end of the file');
      encoding = encodingOf(fmt);
    } else if (id === 'data') {
      if (!encoding) throw new WavError('not a WAVE file the page can read: data comes before fmt');
      return layout(encoding, body, dataSize(size, rf64, ds64DataSize, body, fileSize), fileSize);
    }
    at = body + size + (size & 1);
  }
}

function dataSize(size, rf64, ds64DataSize, body, fileSize) {
  if (rf64 && size === NO_SIZE) {
    if (ds64DataSize === null) throw new WavError('not a WAVE file the page can read: RF64 without a ds64 chunk');
    return ds64DataSize;
  }
  // A WAVE written to a stream could not go back to fill its sizes in: it runs
  // to the end of the file.
  if (size === NO_SIZE || size === 0) return fileSize - body;
  return size;
}

function layout(encoding, dataOffset, bytesOfData, fileSize) {
  if (encoding.kind === 'other') return encoding;
  const frameBytes = encoding.bytes * encoding.channels;
  if (dataOffset + bytesOfData > fileSize) {
    throw new WavError(
      `truncated: the header gives ${bytesOfData} bytes of audio, the file holds ${Math.max(0, fileSize - dataOffset)}`);
  }
  return { ...encoding, dataOffset, frameBytes, frames: Math.floor(bytesOfData / frameBytes) };
}

// One sample's decoder for an encoding: (DataView, byte offset) -> float.
function sampleReader(wav) {
  if (wav.kind === 'float') {
    return wav.bytes === 4 ? (dv, at) => dv.getFloat32(at, true) : (dv, at) => dv.getFloat64(at, true);
  }
  switch (wav.bytes) {
    case 1: return (dv, at) => (dv.getUint8(at) - 128) / 128;
    case 2: return (dv, at) => dv.getInt16(at, true) / 32768;
    case 3: return (dv, at) => ((dv.getInt8(at + 2) << 16) | dv.getUint16(at, true)) / 8388608;
    default: return (dv, at) => dv.getInt32(at, true) / 2147483648;
  }
}

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

// The samples as a typed array laid over the bytes, where the encoding has
// one and the bytes sit where it can start (typed arrays read in the
// machine's order: only a little-endian one reads WAVE's), with the scale
// that turns one into a float; else null.
function sampleArray(wav, bytes) {
  if (!LITTLE_ENDIAN) return null;
  const type = wav.kind === 'float' ? (wav.bytes === 4 ? Float32Array : Float64Array)
    : { 2: Int16Array, 4: Int32Array }[wav.bytes];
  if (!type || bytes.byteOffset % type.BYTES_PER_ELEMENT !== 0) return null;
  const scale = wav.kind === 'float' ? 1 : 2 ** (8 * wav.bytes - 1);
  return { samples: new type(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / wav.bytes)), scale };
}

// Deinterleaves whole frames of the data chunk into one Float32Array a
// channel (the Float32Array's store rounds as C's cast to float does).
export function decodeFrames(wav, bytes) {
  const frames = Math.floor(bytes.length / wav.frameBytes);
  const out = Array.from({ length: wav.channels }, () => new Float32Array(frames));
  decodeInto(wav, bytes, out);
  return out;
}

// The same into the caller's arrays (out[c] for channel c, each as long as
// the whole frames in `bytes`; null: channel c is not wanted). Typed views
// where they fit, each sample's bytes read one by one otherwise: the same
// floats either way.
export function decodeInto(wav, bytes, out) {
  const frames = Math.floor(bytes.length / wav.frameBytes);
  const typed = sampleArray(wav, bytes);
  const step = wav.channels;
  for (let c = 0; c < wav.channels; ++c) {
    const channel = out[c];
    if (!channel) continue;
    if (typed) {
      const { samples, scale } = typed;
      if (scale === 1) for (let i = 0, at = c; i < frames; ++i, at += step) channel[i] = samples[at];
      else for (let i = 0, at = c; i < frames; ++i, at += step) channel[i] = samples[at] / scale;
      continue;
    }
    const dv = view(bytes);
    const read = sampleReader(wav);
    for (let i = 0, at = c * wav.bytes; i < frames; ++i, at += wav.frameBytes) channel[i] = read(dv, at);
  }
}

// An audio source for the scan: samples [start, start+count) of every
// channel. Reads are served from the windows fetched ahead (see
// blockWindows), else from the file a piece at a time: the piece reaches
// `margin` frames either side of the read, as the scan asks for a block's
// start and then from a little before it.
export class WavSource {
  constructor(readBytes, fileSize, name, { margin = 4096 } = {}) {
    const wav = parseWavHeader(readBytes, fileSize);
    if (wav.kind === 'other') throw new WavError(`WAVE codec ${wav.tag} is not read by the page`);
    this.wav = wav;
    this.readBytes = readBytes;
    this.name = name;
    this.sampleRate = wav.sampleRate;
    this.channels = wav.channels;
    this.frames = wav.frames;
    this.margin = margin;
    this.piece = null;
    this.windows = [];
  }

  // Bytes of the data chunk fetched ahead: [{ start, end, bytes }] (frames
  // [start, end)), sorted by start frame, not overlapping.
  setWindows(windows) { this.windows = windows; }

  // Windows still being fetched: the spans' places held until arrive()
  // fills them (or failArrivals() gives up on them). A read that falls in one
  // not yet filled gives a promise, kept until it is.
  expectWindows(spans) {
    this.windows = spans.map((s) => ({ start: s.start, end: s.end, bytes: null }));
  }

  arrive(k, { end, bytes }) {
    const w = this.windows[k];
    w.end = end;
    w.bytes = bytes;
    w.arrived?.resolve();
  }

  failArrivals(error) {
    for (const w of this.windows) {
      if (w.bytes !== null) continue;
      w.failed = error;
      w.arrived?.reject(error);
    }
  }

  #arrival(w) {
    if (!w.arrived) {
      let settle;
      const promise = new Promise((resolve, reject) => { settle = { resolve, reject }; });
      w.arrived = { promise, ...settle };
      if (w.failed) w.arrived.reject(w.failed);
    }
    return w.arrived.promise;
  }

  read(start, count) {
    const frames = start >= 0 ? Math.max(0, Math.min(start + count, this.frames) - start) : 0;
    const out = Array.from({ length: this.channels }, () => new Float32Array(frames));
    const got = this.readInto(start, count, out);
    return typeof got === 'number' ? out : got.then(() => out);
  }

  // read() into the scan's own arrays (into[c] for channel c, null where
  // not wanted); returns the frames written, or a promise of them where
  // they lie in a window still being fetched.
  readInto(start, count, into) {
    const end = Math.min(start + count, this.frames);
    if (!(start >= 0) || start >= end) return 0;
    const held = this.windowHolding(start, end) ?? this.pieceHolding(start, end);
    if (held.bytes === null) return this.#arrival(held).then(() => this.readInto(start, count, into));
    const from = (start - held.start) * this.wav.frameBytes;
    decodeInto(this.wav, held.bytes.subarray(from, from + (end - start) * this.wav.frameBytes), into);
    return end - start;
  }

  windowHolding(start, end) {
    const w = this.windows;
    let lo = 0;
    let hi = w.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (w[mid].start > start) hi = mid - 1;
      else lo = mid + 1;
    }
    const c = w[hi];
    return c && end <= c.end ? c : null;
  }

  pieceHolding(start, end) {
    const p = this.piece;
    if (p && start >= p.start && end <= p.start + p.bytes.length / this.wav.frameBytes) return p;
    const first = Math.max(0, start - this.margin);
    const last = Math.min(this.frames, end + this.margin);
    const bytes = this.readBytes(this.wav.dataOffset + first * this.wav.frameBytes, (last - first) * this.wav.frameBytes);
    if (bytes.length < (last - first) * this.wav.frameBytes) throw new WavError('truncated: the file ended while being read');
    this.piece = { start: first, bytes };
    return this.piece;
  }
}

// The spans of frames the scan will read around each block's start: from
// `before` frames before it to `after` frames after it, and `first` frames at
// the file's start (merged where they touch). null where they would cover
// most of the file, which is then better read as it is asked for.
export function blockWindows(frames, block, { before, after, first }) {
  if (!(block > 0) || before + after >= block / 2) return null;
  const spans = [{ start: 0, end: Math.min(frames, Math.max(first, after)) }];
  for (let b = block; b < frames; b += block) {
    const start = b - before;
    const end = Math.min(frames, b + after);
    const last = spans[spans.length - 1];
    if (start <= last.end) last.end = Math.max(last.end, end);
    else spans.push({ start, end });
  }
  return spans;
}

// Fetches the spans' bytes ahead of the scan with asynchronous reads, a few
// at once, each of many spans together (one read a span would cost a round
// trip each; the bytes between spans are read and let go).
// readAsync(offset, length) -> Promise<Uint8Array>; onRead(first, windows),
// where given, has each read's windows as it comes (those of spans first,
// first + 1, ...). Resolves with all the windows.
export async function fetchWindows(wav, spans, readAsync, { chunkBytes = 16 << 20, parallel = 4, onRead } = {}) {
  const jobs = []; // [first, last] span indices read together
  for (let i = 0; i < spans.length;) {
    let j = i;
    while (j + 1 < spans.length && (spans[j + 1].end - spans[i].start) * wav.frameBytes <= chunkBytes) ++j;
    jobs.push([i, j]);
    i = j + 1;
  }
  const windows = new Array(spans.length);
  let next = 0;
  const run = async () => {
    while (next < jobs.length) {
      const [i, j] = jobs[next++];
      const from = spans[i].start;
      const bytes = await readAsync(wav.dataOffset + from * wav.frameBytes, (spans[j].end - from) * wav.frameBytes);
      for (let k = i; k <= j; ++k) {
        const at = (spans[k].start - from) * wav.frameBytes;
        const whole = Math.floor(Math.max(0, Math.min(bytes.length - at, (spans[k].end - spans[k].start) * wav.frameBytes)) / wav.frameBytes);
        // A copy, so that the chunk's buffer can go.
        windows[k] = { start: spans[k].start, end: spans[k].start + whole, bytes: bytes.slice(at, at + whole * wav.frameBytes) };
      }
      onRead?.(i, windows.slice(i, j + 1));
    }
  };
  await Promise.all(Array.from({ length: parallel }, run));
  return windows;
}
