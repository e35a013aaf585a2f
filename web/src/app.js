// SPDX-License-Identifier: MIT
// The page: files in, options, the Worker that reads them, and each file's
// report (ltcscan's summary, the table of blocks, the plot, the downloads).
import { decodeWithBrowser } from './decode.js';

const $ = (id) => document.getElementById(id);

// ---- the Worker: one at a time; Stop ends it and the next file starts a new one ----

class Reader {
  constructor(onProgress) {
    this.onProgress = onProgress;
    this.worker = null;
    this.pending = null;
    this.nextId = 1;
  }

  start() {
    const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
    worker.onmessage = ({ data }) => this.answer(data);
    worker.onerror = (e) => {
      e.preventDefault();
      this.fail(new Error(`the reader could not start: ${e.message || 'its script or the WebAssembly module did not load'}`));
    };
    return worker;
  }

  // The Worker and its module, made before the first file is given.
  warmUp() { this.worker ??= this.start(); }

  // Posts a request; resolves with the Worker's answer for it.
  request(message, transfer = []) {
    this.worker ??= this.start();
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending = { id, resolve, reject };
      this.worker.postMessage({ ...message, id }, transfer);
    });
  }

  answer(data) {
    if (!this.pending || data.id !== this.pending.id) return;
    if (data.type === 'progress') { this.onProgress(data.done, data.total); return; }
    const { resolve, reject } = this.pending;
    this.pending = null;
    if (data.type === 'error') reject(new Error(data.message));
    else resolve(data);
  }

  fail(error) {
    const p = this.pending;
    this.pending = null;
    this.worker?.terminate();
    this.worker = null;
    p?.reject(error);
  }

  stop() { this.fail(stoppedError()); }
}

function stoppedError() {
  const e = new Error('stopped');
  e.stopped = true;
  return e;
}

// ---- options, as ltcscan's ----

function scanOptions() {
  const options = { };
  const channel = $('channel').value.trim();
  if (channel) options.channel = Number(channel);
  if ($('fps').value) options.fps = $('fps').value;
  const block = Number($('block').value);
  if ($('block-unit').value === 'samples') options.blockSamples = block;
  else options.blockSeconds = block;
  if ($('fast').checked) options.fast = true;
  return options;
}

// ---- the report of one file ----

function element(tag, props = {}, ...children) {
  const e = Object.assign(document.createElement(tag), props);
  e.append(...children);
  return e;
}

// RFC 4180 rows, as ltcscan --csv writes them.
function csvRows(text) {
  const rows = [];
  let row = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; ++i) {
    const ch = text[i];
    if (quoted) {
      if (ch === '"' && text[i + 1] === '"') { field += '"'; ++i; } else if (ch === '"') quoted = false; else field += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === ',') { row.push(field); field = ''; }
    else if (ch === '\n') { row.push(field); rows.push(row); row = []; field = ''; }
    else if (ch !== '\r') field += ch;
  }
  if (field || row.length) { row.push(field); rows.push(row); }
  return rows;
}

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;' };
function escapeHtml(text) {
  return text.replace(/[&<>]/g, (c) => HTML_ESCAPES[c]);
}

function blocksTable(csv) {
  const [names, ...rows] = csvRows(csv);
  const table = element('table', {},
    element('caption', { className: 'hint', textContent: `${rows.length} block(s) with timecode, as ltcscan lists them` }),
    element('thead', {}, element('tr', {}, ...names.map((n) => element('th', { scope: 'col', textContent: n })))));
  const body = element('tbody');
  // One parse of the rows' markup: an hour's 3600 rows made element by
  // element took 50 ms, twice as long.
  body.innerHTML = rows.map((r) => `<tr><td>${r.map(escapeHtml).join('</td><td>')}</td></tr>`).join('');
  table.append(body);
  return element('div', { className: 'blocks', tabIndex: 0, role: 'region', ariaLabel: 'Blocks' }, table);
}

const downloads = [];

function download(label, name, type, text) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  downloads.push(url);
  return element('a', { href: url, download: name, textContent: label });
}

function baseName(name) {
  return name.replace(/\.[^.]*$/, '') || name;
}

function resultSection(file) {
  const section = element('section', { className: 'file-result', ariaLabel: file.name },
    element('h2', { textContent: file.name }));
  $('results').append(section);
  return section;
}

function showReport(section, file, result, note) {
  const { json, text, csv, svg, jsonText } = result;
  if (note) section.append(element('p', { className: 'note decoded', textContent: note }));
  if (result.note) section.append(element('p', { className: 'note', textContent: result.note }));
  if (json.timecode_channels.length === 0) {
    section.append(element('p', { className: 'error', role: 'alert', textContent: `No timecode found in ${file.name}.` }));
  }
  section.append(element('pre', { className: 'summary', textContent: text }));
  const base = baseName(file.name);
  const links = element('p', { className: 'downloads' },
    download('CSV', `${base}.csv`, 'text/csv', csv),
    download('JSON', `${base}.json`, 'application/json', jsonText));
  if (svg) links.append(download('Plot (SVG)', `${base}.svg`, 'image/svg+xml', svg));
  section.append(links);
  if (svg) {
    const url = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
    downloads.push(url);
    section.append(element('img', { className: 'plot', src: url, alt: `Timecode offset against file time for ${file.name}` }));
  }
  if (json.timecode_channels.length > 0) section.append(blocksTable(csv));
}

function showError(section, message) {
  section.append(element('p', { className: 'error', role: 'alert', textContent: message }));
}

// ---- reading the files, one after another ----

class Session {
  constructor() {
    this.reader = new Reader((done, total) => this.progress(done, total));
    this.results = [];
    this.running = false;
  }

  progress(done, total) {
    $('progress').max = total || 1;
    $('progress').value = done;
  }

  status(text) { $('status').textContent = text; }

  stop() {
    this.stopRequested = true;
    this.reader.stop();
  }

  async readOne(file, options) {
    let reply = await this.reader.request({ type: 'scan-file', file, options });
    let note = '';
    if (reply.type === 'needs-decoding') {
      this.status(`Decoding ${file.name} in the browser…`);
      $('progress').removeAttribute('value');
      const decoded = await decodeWithBrowser(file);
      if (this.stopRequested) throw stoppedError();
      note = decoded.note;
      this.status(`Reading ${file.name}…`);
      reply = await this.reader.request(
        { type: 'scan-decoded', name: file.name, sampleRate: decoded.sampleRate, channels: decoded.channels, options },
        decoded.channels.map((c) => c.buffer));
    }
    return { result: reply.result, note, timing: reply.timing };
  }

  async readAll(files) {
    this.running = true;
    this.stopRequested = false;
    $('activity').hidden = false;
    $('stop').disabled = false;
    $('results').replaceChildren();
    this.results = [];
    for (const url of downloads.splice(0)) URL.revokeObjectURL(url);
    const options = scanOptions();
    const started = performance.now();
    let stopped = false;
    for (const [n, file] of files.entries()) {
      if (stopped) break;
      this.status(`Reading ${file.name} (${n + 1} of ${files.length})…`);
      this.progress(0, 1);
      const section = resultSection(file);
      try {
        const { result, note, timing } = await this.readOne(file, options);
        // How long fetching ahead and the scan took, for the benchmark.
        section.dataset.fetchedMs = timing.fetchedMs.toFixed(1);
        section.dataset.scanMs = timing.scanMs.toFixed(1);
        section.dataset.fileReads = timing.fileReads;
        this.results.push(result);
        showReport(section, file, result, note);
      } catch (e) {
        if (e.stopped) { stopped = true; showError(section, `Stopped: ${file.name} was not read to its end.`); }
        else showError(section, e.message);
      }
    }
    if (this.results.length > 1) $('results').prepend(allDownloads(this.results));
    const seconds = ((performance.now() - started) / 1000).toFixed(2);
    this.status(stopped ? 'Stopped.' : `Done: ${files.length} file(s) read in ${seconds} s.`);
    $('stop').disabled = true;
    $('progress').value = stopped ? 0 : $('progress').max;
    this.running = false;
    document.body.dataset.state = stopped ? 'stopped' : 'done';
  }
}

// Every file's rows under one header, and JSON Lines, as ltcscan writes them for many files.
function allDownloads(results) {
  const csv = results.map((r, i) => (i ? r.csv.slice(r.csv.indexOf('\n') + 1) : r.csv)).join('');
  const json = results.map((r) => r.jsonText.replace(/\n?$/, '\n')).join('');
  return element('p', { className: 'downloads' }, 'Every file: ',
    download('CSV', 'ltcscan.csv', 'text/csv', csv), download('JSON Lines', 'ltcscan.jsonl', 'application/json', json));
}

// ---- wiring ----

function main() {
  $('not-running').hidden = true;
  $('scan-form').hidden = false;
  const session = new Session();
  session.reader.warmUp();
  const start = (list) => {
    const files = [...list];
    if (!files.length || session.running) return;
    if (!$('scan-form').reportValidity()) return;
    document.body.dataset.state = 'reading';
    session.readAll(files);
  };
  $('files').addEventListener('change', () => { start($('files').files); $('files').value = ''; });
  $('stop').addEventListener('click', () => session.stop());
  const zone = $('drop-zone');
  // Files dropped anywhere are taken, not opened by the browser in place of the page.
  document.addEventListener('dragover', (e) => { e.preventDefault(); zone.classList.add('over'); });
  document.addEventListener('dragleave', (e) => { if (!e.relatedTarget) zone.classList.remove('over'); });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    zone.classList.remove('over');
    start(e.dataTransfer.files);
  });
}

main();
