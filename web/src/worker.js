// SPDX-License-Identifier: MIT
// The reading, off the page's thread: a WAVE file is read here a piece at a
// time (File.slice + FileReaderSync, never the whole file), anything else
// arrives already decoded by the browser. The scan itself is synchronous; the
// page stops it by ending this Worker.
import { load } from '../ltcextract/src/index.js';
import { WavSource, WavError, looksLikeWav, parseWavHeader } from './wav.js';

const PROGRESS_INTERVAL_MS = 100;
let module = null;

function fileReader(file) {
  const reader = new FileReaderSync();
  return (offset, length) => new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, offset + length)));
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

function scan(id, source, options) {
  const started = performance.now();
  const result = module.scan(source, { ...options, onProgress: progressReporter(id) });
  const { json, jsonText, text, csv, svg, note } = result;
  postMessage({ type: 'result', id, result: { json, jsonText, text, csv, svg, note }, ms: performance.now() - started });
}

// Whether the page reads this file itself: a WAVE file in an encoding it
// knows. Other WAVE codecs (A-law, ADPCM) go to the browser's decoders.
function readableWav(file) {
  const read = fileReader(file);
  if (!looksLikeWav(read(0, 12))) return false;
  return parseWavHeader(read, file.size).kind !== 'other';
}

function scanFile(id, file, options) {
  if (!readableWav(file)) {
    postMessage({ type: 'needs-decoding', id });
    return;
  }
  scan(id, new WavSource(fileReader(file), file.size, file.name), options);
}

onmessage = async ({ data }) => {
  const { id } = data;
  try {
    module ??= await load();
    if (data.type === 'scan-file') scanFile(id, data.file, data.options);
    else if (data.type === 'scan-decoded') scan(id, decodedSource(data.name, data.sampleRate, data.channels), data.options);
  } catch (e) {
    const message = e instanceof WavError ? `${data.file?.name ?? data.name}: ${e.message}` : String(e?.message ?? e);
    postMessage({ type: 'error', id, message });
  }
};
postMessage({ type: 'ready' });
