// SPDX-License-Identifier: MIT
// A consumer of the package's types, compiled with tsc --strict: what the
// interface promises type-checks, and the misuses below are refused
// (@ts-expect-error fails the compile where a line is accepted).
import { load, simdSupported } from 'ltcextract';
import type { AudioSource, Ltcextract, ScanOptions, ScanResult, Timecode } from 'ltcextract';

async function use(left: Float32Array, right: Float32Array): Promise<string> {
  const ltc: Ltcextract = await load({ simd: simdSupported(), baseUrl: new URL('https://example.org/wasm/') });
  const tc: Timecode | null = ltc.convertBufferToTime(left);
  const source: AudioSource = {
    sampleRate: 48000,
    channels: 2,
    frames: left.length,
    name: 'take3.wav',
    read: (start: number, count: number) => [left.subarray(start, start + count), right.subarray(start, start + count)],
  };
  const options: ScanOptions = {
    channel: 2, fps: '29.97df', blockSeconds: 0.5, fast: false,
    onProgress: (done: number, total: number) => void (done / total), shouldStop: () => false,
  };
  const r: ScanResult = ltc.scan(source, options);
  const simd: boolean = ltc.simd;
  // @ts-expect-error: the samples are a Float32Array
  ltc.convertBufferToTime([0.1, 0.2]);
  // @ts-expect-error: a source reads
  ltc.scan({ sampleRate: 48000, channels: 1 });
  // @ts-expect-error: fps is ltcscan's name of a rate, a string
  ltc.scan(source, { fps: 25 });
  // @ts-expect-error: which module was loaded is not the caller's to set
  ltc.simd = false;
  return `${tc?.hours ?? '-'} ${r.jsonText} ${r.text} ${r.csv} ${r.svg} ${r.lines} ${r.note ?? ''} ${simd}`;
}
export { use };
