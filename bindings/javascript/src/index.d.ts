// SPDX-License-Identifier: MIT
// ltcextract in WebAssembly. Works in Node 20, in browsers and in Web Workers;
// no dependencies, no network.

/** A frame's digits as stored: hours, minutes, seconds, frames. */
export interface Timecode {
  hours: number;
  minutes: number;
  seconds: number;
  frames: number;
}

/** Audio the caller holds, read by position as ltcscan reads a file. */
export interface AudioSource {
  /** The input's own sample rate, a whole number of samples a second. */
  sampleRate: number;
  channels: number;
  /** Samples a channel, where known; otherwise the end is where `read` comes back short. */
  frames?: number;
  /**
   * Samples [start, start + count) of every channel, one Float32Array each in
   * channel order, full scale +-1.0 as libsndfile scales them; shorter arrays
   * only at the end. Called synchronously by the scan.
   */
  read(start: number, count: number): Float32Array[];
  /**
   * Where given, called in place of `read`: writes samples [start, start +
   * count) of each channel c into into[c] (null for a channel the scan does
   * not want; each a view of `count` floats on the module's memory, valid
   * only during the call) and returns how many it wrote a channel (fewer
   * only at the end). Spares the copy and the arrays `read` makes.
   */
  readInto?(start: number, count: number, into: (Float32Array | null)[]): number;
  /** The input's name, as ltcscan prints the path (default "-"). */
  name?: string;
}

/** An AudioSource whose reads may give promises, for scanAsync. */
export interface AsyncAudioSource extends Omit<AudioSource, 'read' | 'readInto'> {
  read(start: number, count: number): Float32Array[] | Promise<Float32Array[]>;
  /** The views stay valid until the promise settles. */
  readInto?(start: number, count: number, into: (Float32Array | null)[]): number | Promise<number>;
}

export interface ScanOptions {
  /** 1-based, as ltcscan --channel; every channel read when absent. */
  channel?: number;
  /** As ltcscan --fps: 23.976, 24, 25, 29.97, 29.97df or 30. */
  fps?: string;
  /** As ltcscan --block (seconds). */
  blockSeconds?: number;
  /** As ltcscan --block-samples. */
  blockSamples?: number;
  /** As ltcscan --fast. */
  fast?: boolean;
  /** After each block: the samples done and expected (0 where `frames` is not given). */
  onProgress?: (framesDone: number, framesTotal: number) => void;
  /** Checked after each block; a stopped scan throws Error("stopped"). */
  shouldStop?: () => boolean;
}

export interface ScanResult {
  /** What `ltcscan --json` prints for the same input, parsed. */
  json: any;
  /** The same, as text: the one line, with its newline. */
  jsonText: string;
  /** ltcscan's summary (its stderr), each line "ltcscan: NAME: ...". */
  text: string;
  /** `ltcscan --csv --header`. */
  csv: string;
  /** `ltcscan --plot`'s SVG; "" where no channel carries timecode (ltcscan writes no file). */
  svg: string;
  /** ltcscan's block lines, fields apart by tabs (its stdout without --csv). */
  lines: string;
  /** The note on short blocks ltcscan gives on stderr, or null. */
  note: string | null;
}

export interface Ltcextract {
  /** As the C function ConvertBufferToTime: the time at the block's start, or null. */
  convertBufferToTime(samples: Float32Array): Timecode | null;
  /**
   * Scans audio as ltcscan scans a file, through the same C++ code,
   * synchronously. Throws an Error with ltcscan's message on bad options or
   * input, the error `read` threw, or Error("stopped").
   */
  scan(source: AudioSource, options?: ScanOptions): ScanResult;
  /**
   * As scan, where the source's read or readInto may give a promise (of what
   * it would give): the scan waits for it, and the thread is free meanwhile.
   * Only where asyncScanSupported() (WebAssembly's promise integration);
   * rejects otherwise.
   */
  scanAsync(source: AsyncAudioSource, options?: ScanOptions): Promise<ScanResult>;
  /** Whether the SIMD module was loaded. */
  readonly simd: boolean;
}

export interface LoadOptions {
  /** false: the scalar module. Default: the SIMD one where the engine runs wasm SIMD. */
  simd?: boolean;
  /** The folder that holds ltcextract.wasm and ltcextract-simd.wasm (default: the package's wasm/). */
  baseUrl?: string | URL;
  /** The module file itself, in place of baseUrl's. */
  wasmUrl?: string | URL;
}

/** Instantiates the module (fetch in browsers and Workers, the file system in Node). */
export function load(options?: LoadOptions): Promise<Ltcextract>;

/** Whether this engine lets a scan wait for its samples (scanAsync). */
export function asyncScanSupported(): boolean;

/** Whether this engine runs 128-bit wasm SIMD. */
export function simdSupported(): boolean;
