// SPDX-License-Identifier: MIT
// The spans of a WAVE file the scan will read, fetched beside it: this
// Worker's reads go on while the reading Worker's scan runs (that one's own
// event loop turns only while its scan waits), and each read's windows are
// handed over as they come, their buffers moved, not copied.
import { fetchWindows } from './wav.js';

onmessage = async ({ data: { id, file, wav, spans } }) => {
  const readAsync = async (offset, length) => new Uint8Array(await file.slice(offset, offset + length).arrayBuffer());
  try {
    await fetchWindows(wav, spans, readAsync, {
      onRead: (first, windows) => postMessage({ id, first, windows }, windows.map((w) => w.bytes.buffer)),
    });
  } catch (e) {
    postMessage({ id, error: String(e?.message ?? e) });
  }
};
