// SPDX-License-Identifier: MIT
// Files the page does not read itself go through the browser's own decoders
// (decodeAudioData). It resamples to its context's rate, so the context is made
// at the file's own rate, read here from the container's header: then nothing
// is resampled. Where the header gives no rate the browser's default is taken,
// and the page says the file was resampled.

const MP3_RATES = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };
const AAC_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];

function ascii(b, at, n) {
  return String.fromCharCode(...b.subarray(at, at + n));
}

function flacRate(b, at) {
  // STREAMINFO's 20-bit rate follows 10 bytes of block and frame sizes.
  const s = at + 4 + 10;
  return (b[s] << 12) | (b[s + 1] << 4) | (b[s + 2] >> 4);
}

function oggRate(b) {
  const segments = b[26];
  const p = 27 + segments;
  if (ascii(b, p, 8) === 'OpusHead') return { rate: 48000, what: 'Opus' }; // Opus always decodes at 48 kHz
  if (ascii(b, p, 7) === '\x01vorbis') return { rate: new DataView(b.buffer, b.byteOffset).getUint32(p + 12, true), what: 'Vorbis' };
  if (ascii(b, p, 5) === '\x7fFLAC') return { rate: flacRate(b, p + 9 + 4), what: 'Ogg FLAC' };
  return null;
}

function mp3Rate(b) {
  let at = 0;
  if (ascii(b, 0, 3) === 'ID3') at = 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]);
  for (const end = Math.min(b.length - 4, at + 65536); at < end; ++at) {
    if (b[at] !== 0xff || (b[at + 1] & 0xe0) !== 0xe0) continue;
    const version = (b[at + 1] >> 3) & 3;
    const index = (b[at + 2] >> 2) & 3;
    if (version !== 1 && index !== 3 && (b[at + 1] & 0x06) !== 0) return { rate: MP3_RATES[version][index], what: 'MPEG audio' };
  }
  return null;
}

// ISO BMFF (MP4, MOV): the first sound track's sample entry, through
// moov/trak/mdia/minf/stbl/stsd. Its AudioSpecificConfig gives AAC's rate
// exactly; the entry's own 16.16 rate otherwise.
function boxes(b, from, to) {
  const out = [];
  const dv = new DataView(b.buffer, b.byteOffset, b.byteLength);
  for (let at = from; at + 8 <= to;) {
    let size = dv.getUint32(at);
    let head = 8;
    if (size === 1) { size = dv.getUint32(at + 8) * 2 ** 32 + dv.getUint32(at + 12); head = 16; }
    if (size === 0) size = to - at;
    if (size < head) break;
    out.push({ type: ascii(b, at + 4, 4), start: at, body: at + head, end: Math.min(to, at + size) });
    at += size;
  }
  return out;
}

function child(b, box, type) {
  return boxes(b, box.body, box.end).find((x) => x.type === type);
}

function ascRate(b, at) {
  const index = ((b[at] & 7) << 1) | (b[at + 1] >> 7);
  return AAC_RATES[index] ?? null;
}

function esdsAsc(b, esds) {
  // Descriptors: ES (3) > DecoderConfig (4) > DecoderSpecificInfo (5).
  let at = esds.body + 4;
  const descriptor = () => {
    const tag = b[at++];
    let len = 0;
    for (let i = 0; i < 4; ++i) { const c = b[at++]; len = (len << 7) | (c & 0x7f); if (!(c & 0x80)) break; }
    return { tag, len };
  };
  while (at < esds.end) {
    const d = descriptor();
    if (d.tag === 3) at += 3;
    else if (d.tag === 4) at += 13;
    else if (d.tag === 5) return at;
    else at += d.len;
  }
  return null;
}

function soundEntryRate(b, entry) {
  const dv = new DataView(b.buffer, b.byteOffset, b.byteLength);
  const version = dv.getUint16(entry.body + 8);
  const fixed = dv.getUint32(entry.body + 24) / 65536;
  // QuickTime's version 2 entry keeps a float64 rate.
  const rate = version === 2 ? dv.getFloat64(entry.body + 32) : fixed;
  const children = boxes(b, entry.body + (version === 1 ? 44 : version === 2 ? 64 : 28), entry.end);
  const esds = children.find((x) => x.type === 'esds') ?? children.find((x) => x.type === 'wave' && child(b, x, 'esds'));
  const e = esds?.type === 'wave' ? child(b, esds, 'esds') : esds;
  const asc = e ? esdsAsc(b, e) : null;
  return asc !== null ? ascRate(b, asc) ?? rate : rate;
}

// The sound tracks of an ISO BMFF file (MP4, MOV), in file order: each
// track's box and its sample entry's rate and codec.
function mp4SoundTracks(b) {
  const moov = boxes(b, 0, b.length).find((x) => x.type === 'moov');
  if (!moov) return [];
  const tracks = [];
  for (const trak of boxes(b, moov.body, moov.end).filter((x) => x.type === 'trak')) {
    const mdia = child(b, trak, 'mdia');
    const hdlr = mdia && child(b, mdia, 'hdlr');
    if (!hdlr || ascii(b, hdlr.body + 8, 4) !== 'soun') continue;
    const stsd = child(b, child(b, child(b, mdia, 'minf') ?? mdia, 'stbl') ?? mdia, 'stsd');
    const entry = stsd && boxes(b, stsd.body + 8, stsd.end)[0];
    if (entry) tracks.push({ trak, rate: Math.round(soundEntryRate(b, entry)), what: entry.type === 'mp4a' ? 'AAC' : entry.type });
  }
  return tracks;
}

function mp4Rate(b) {
  const tracks = mp4SoundTracks(b);
  if (!tracks.length) return null;
  const { rate, what } = tracks[0];
  return tracks.length > 1 ? { rate, what, tracks: tracks.length } : { rate, what };
}

// The file with every sound track but the k-th one made a 'free' box of the
// same size: the browser's decoder, which takes the first sound track, then
// takes that one, and no offset in the file moves.
export function keepOnlySoundTrack(bytes, k) {
  const copy = bytes.slice();
  mp4SoundTracks(bytes).forEach(({ trak }, i) => {
    if (i !== k) copy.set([0x66, 0x72, 0x65, 0x65], trak.start + 4); // 'free'
  });
  return copy;
}

// Matroska and WebM: the first track's SamplingFrequency (element B5, a
// 4- or 8-byte float) inside its Audio element (E1), found in the header's
// bytes rather than walked (enough for a rate).
function matroskaRate(b) {
  const dv = new DataView(b.buffer, b.byteOffset, b.byteLength);
  for (let at = 4, end = Math.min(b.length - 12, 1 << 16); at < end; ++at) {
    if (b[at] !== 0xe1) continue;
    for (let k = at + 2; k < at + 40 && k < end; ++k) {
      if (b[k] === 0xb5 && b[k + 1] === 0x88) return { rate: Math.round(dv.getFloat64(k + 2)), what: 'Matroska' };
      if (b[k] === 0xb5 && b[k + 1] === 0x84) return { rate: Math.round(dv.getFloat32(k + 2)), what: 'Matroska' };
    }
  }
  return null;
}

// The container's name, for a file the browser could not decode, or null
// where the bytes are no audio container at all.
export function containerName(b) {
  const head = ascii(b, 0, 4);
  if (head === 'FORM' && ['AIFF', 'AIFC'].includes(ascii(b, 8, 4))) return 'AIFF';
  if (head === 'caff') return 'CAF';
  if (head === 'riff' && b[4] === 0x2e && b[5] === 0x91) return 'Wave64';
  if (b[0] === 0x1a && b[1] === 0x45 && b[2] === 0xdf && b[3] === 0xa3) return 'Matroska';
  if (b[0] === 0x06 && b[1] === 0x0e && b[2] === 0x2b && b[3] === 0x34) return 'MXF';
  if (head === 'RIFF' || head === 'RF64') return 'WAVE';
  if (head === 'fLaC') return 'FLAC';
  if (head === 'OggS') return 'Ogg';
  if (['ftyp', 'moov', 'wide', 'mdat', 'free', 'skip'].includes(ascii(b, 4, 4))) return 'MP4/MOV';
  if (ascii(b, 0, 3) === 'ID3') return 'MPEG audio';
  return null;
}

// The file's own sample rate from its header, or null.
export function nativeRate(bytes) {
  try {
    const b = bytes;
    if (ascii(b, 0, 4) === 'fLaC') return { rate: flacRate(b, 4), what: 'FLAC' };
    if (ascii(b, 0, 4) === 'OggS') return oggRate(b);
    if (['ftyp', 'moov', 'wide', 'mdat', 'free', 'skip'].includes(ascii(b, 4, 4))) return mp4Rate(b);
    if (ascii(b, 0, 4) === 'RIFF' || ascii(b, 0, 4) === 'RF64') return { rate: new DataView(b.buffer, b.byteOffset).getUint32(24, true), what: 'WAVE' };
    if (b[0] === 0x1a && b[1] === 0x45 && b[2] === 0xdf && b[3] === 0xa3) return matroskaRate(b);
    return mp3Rate(b);
  } catch {
    return null; // a header cut short or malformed: the browser's default rate
  }
}

const DEFAULT_RATE = 48000;
const LOSSLESS = new Set(['FLAC', 'Ogg FLAC', 'WAVE', 'lpcm', 'sowt', 'twos', 'in24', 'in32', 'fl32', 'fl64', 'ipcm', 'alac']);

async function decodeAt(rate, bytes) {
  return new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes.buffer);
}

function channelsOf(buffer) {
  return Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
}

// Every sound track of an MP4 or MOV, one after another, their channels
// numbered on from one track to the next as ltcscan numbers them (a shorter
// track padded with silence). null where the tracks' rates differ.
async function decodeEveryTrack(bytes, own) {
  const tracks = mp4SoundTracks(bytes);
  if (tracks.some((t) => t.rate !== own.rate)) return null;
  const decoded = [];
  for (let k = 0; k < tracks.length; ++k) decoded.push(...channelsOf(await decodeAt(own.rate, keepOnlySoundTrack(bytes, k))));
  const frames = Math.max(...decoded.map((c) => c.length));
  return decoded.map((c) => {
    if (c.length === frames) return c;
    const padded = new Float32Array(frames);
    padded.set(c);
    return padded;
  });
}

// Decodes a whole file through the browser. Returns the channels at the rate
// they came out at, and a note for the page on where they were resampled.
export async function decodeWithBrowser(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const own = nativeRate(bytes);
  const container = containerName(bytes);
  const usable = own && own.rate >= 3000 && own.rate <= 768000;
  const rate = usable ? own.rate : DEFAULT_RATE;
  let channels = null;
  let tracksNote = '';
  try {
    if (usable && own.tracks) {
      channels = await decodeEveryTrack(bytes, own);
      tracksNote = channels
        ? ` Its ${own.tracks} audio tracks were decoded one by one, their channels numbered on from the first track's, as ltcscan numbers them.`
        : ` The file has ${own.tracks} audio tracks at different rates, and only the first was read (ltcscan reads each at its own rate).`;
    }
    // decodeAudioData takes the bytes it is given away: a copy where more may follow.
    channels ??= channelsOf(await decodeAt(rate, own?.tracks ? bytes.slice() : bytes));
  } catch {
    throw new Error(container
      ? `${file.name}: a format this browser cannot decode (${container}); ltcscan reads it`
      : `${file.name}: not audio (no WAVE header, and none of the browser's decoders takes it)`);
  }
  const note = usable
    ? `Decoded by this browser (${own.what}) at the file's own rate, ${rate} Hz, not resampled.` +
      (LOSSLESS.has(own.what) ? '' : ' A lossy codec\'s positions are its decoder\'s: they may sit up to a codec delay from where the encoder put them.')
    : `Decoded by this browser at ${rate} Hz: the file's own rate could not be read from its header, so the ` +
      `browser resampled it to ${rate} Hz where that is not its rate. Positions and drift are at ${rate} Hz.`;
  return { sampleRate: rate, channels, note: note + tracksNote };
}
