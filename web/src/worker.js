// SPDX-License-Identifier: MIT
// The reading, off the page's thread: a WAVE file is read here, never whole
// (the spans the scan reads fetched ahead, anything else with File.slice and
// FileReaderSync as the scan asks); anything else arrives already decoded by
// the browser. Where the engine lets a scan wait for its samples, the spans
// are fetched by a second Worker while the scan runs; elsewhere they are
// fetched first and the scan runs after. The page stops a reading by ending
// this Worker (and with it the second).
import { load, asyncScanSupported } from '../ltcextract/src/index.js';
import { WavSource, WavError, looksLikeWav, parseWavHeader, blockWindows, fetchWindows } from './wav.js';

const PROGRESS_INTERVAL_MS = 100;
// What is fetched ahead of the scan at most; a file that would need more is
// read only as the scan asks.
const MOST_FETCHED_AHEAD = 256 << 20;
// Compiled while the page waits for a file; a failure is reported with the
// first file.
const loading = load();
loading.catch(() => {});
let module = null;
// The Worker that fetches while the scan runs, started with this one.
const fetcher = asyncScanSupported() ? new Worker(new URL('./fetcher.js', import.meta.url), { type: 'module' }) : null;

// Reads of the file as they are asked; `reads` counts them.
function fileReader(file) {
  const reader = new FileReaderSync();
  const read = (offset, length) => {
    ++read.reads;
    return new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, offset + length)));
  };
  read.reads = 0;
  return read;
}

// A source for the scan over channels the browser decoded whole.
function decodedSource(name, sampleRate, channels) {
  return {
    name,
    sampleRate,
    channels: channels.length,
    frames: channels[0]?.length ?? 0,
    read: (start, count) => channels.map((c) => c.subarray(start, start + count)),
  };
}

function progressReporter(id) {
  let last = 0;
  return (done, total) => {
    const now = performance.now();
    if (now - last < PROGRESS_INTERVAL_MS && done < total) return;
    last = now;
    postMessage({ type: 'progress', id, done, total });
  };
}

function scan(id, source, options, fetchedMs = 0) {
  const started = performance.now();
  const result = module.scan(source, { ...options, onProgress: progressReporter(id) });
  post(id, source, result, { fetchedMs, scanMs: performance.now() - started });
}

function post(id, source, result, timing) {
  const { json, jsonText, text, csv, svg, note } = result;
  postMessage({ type: 'result', id, result: { json, jsonText, text, csv, svg, note },
    timing: { ...timing, fileReads: source.fileReads?.() ?? 0 } });
}

// Whether the page reads this file itself: a WAVE file in an encoding it
// knows. Other WAVE codecs (A-law, ADPCM) go to the browser's decoders.
function readableWav(file) {
  const read = fileReader(file);
  if (!looksLikeWav(read(0, 12))) return false;
  return parseWavHeader(read, file.size).kind !== 'other';
}

// The scan reads a little of each block, about its start: from a frame
// before it (where it places the frame) to two after it (where the frame
// there is late), and a few frames at the file's start. Asked for one read at
// a time, each would cost the browser a round trip of a millisecond or so (an
// hour in 1 s blocks: seconds); fetched ahead together, the reads cost what
// moving the bytes does. A read outside them is still read, only slower.
function blockReach(rate) {
  const slowestFrame = rate / 23.976;
  return {
    before: Math.ceil(1.25 * slowestFrame) + 64,
    after: Math.ceil(2.5 * slowestFrame) + 64,
    first: Math.ceil(5 * slowestFrame),
  };
}

// The spans worth fetching ahead, or null.
function spansToFetch(source, options) {
  const rate = source.sampleRate;
  const block = options.blockSamples ?? Math.round((options.blockSeconds ?? 1) * rate);
  const spans = blockWindows(source.frames, block, blockReach(rate));
  if (!spans) return null;
  const bytes = spans.reduce((n, s) => n + (s.end - s.start), 0) * source.wav.frameBytes;
  return bytes > MOST_FETCHED_AHEAD ? null : spans;
}

async function fetchAhead(source, file, spans) {
  const readAsync = async (offset, length) => new Uint8Array(await file.slice(offset, offset + length).arrayBuffer());
  source.setWindows(await fetchWindows(source.wav, spans, readAsync));
}

// The scan while the fetcher fetches: a read in a span not yet come waits
// for it. fetchedMs is when the last span came, scanMs when the scan ended,
// both from the start.
async function scanWhileFetching(id, source, file, spans, options) {
  const started = performance.now();
  let fetchedMs = 0;
  let left = spans.length;
  source.expectWindows(spans);
  fetcher.onmessage = ({ data }) => {
    if (data.id !== id) return; // a file given up on
    if (data.error) { source.failArrivals(new WavError(`cannot read the file: ${data.error}`)); return; }
    data.windows.forEach((w, k) => source.arrive(data.first + k, w));
    left -= data.windows.length;
    if (left === 0) fetchedMs = performance.now() - started;
  };
  const { dataOffset, frameBytes } = source.wav;
  fetcher.postMessage({ id, file, wav: { dataOffset, frameBytes }, spans });
  const result = await module.scanAsync(source, { ...options, onProgress: progressReporter(id) });
  post(id, source, result, { fetchedMs, scanMs: performance.now() - started });
}

async function scanFile(id, file, options) {
  if (!readableWav(file)) {
    postMessage({ type: 'needs-decoding', id });
    return;
  }
  const read = fileReader(file);
  const source = new WavSource(read, file.size, file.name);
  const before = read.reads;
  source.fileReads = () => read.reads - before;
  const spans = spansToFetch(source, options);
  if (spans && fetcher) {
    await scanWhileFetching(id, source, file, spans, options);
    return;
  }
  const started = performance.now();
  if (spans) await fetchAhead(source, file, spans);
  scan(id, source, options, performance.now() - started);
}

onmessage = async ({ data }) => {
  const { id } = data;
  try {
    module ??= await loading;
    if (data.type === 'scan-file') await scanFile(id, data.file, data.options);
    else if (data.type === 'scan-decoded') scan(id, decodedSource(data.name, data.sampleRate, data.channels), data.options);
  } catch (e) {
    const message = e instanceof WavError ? `${data.file?.name ?? data.name}: ${e.message}` : String(e?.message ?? e);
    postMessage({ type: 'error', id, message });
  }
};
