// SPDX-License-Identifier: MIT
// The built page in Debian's Chromium, served on loopback by Python's static
// server as the README serves it: files made by ltcsynth (and one MP4 made
// from one by FFmpeg) are given to the page, and what it shows and lets you
// download is compared with what ltcscan says for the same files. Screenshots
// of the results go to build/web-test/.
//
// LTCEXTRACT_WEB: the built page (build/web); LTCEXTRACT_TOOLS: ltcsynth and
// ltcscan (build/default/bin); CHROMIUM: the browser (/usr/bin/chromium).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const built = resolve(process.env.LTCEXTRACT_WEB ?? join(root, 'build/web'));
const tools = resolve(process.env.LTCEXTRACT_TOOLS ?? join(root, 'build/default/bin'));
const output = resolve(process.env.LTCEXTRACT_WEB_OUTPUT ?? join(root, 'build/web-test'));
const browserPath = process.env.CHROMIUM ?? '/usr/bin/chromium';

let dir;
let server;
let origin;
let browser;

// ---- the files, and what ltcscan says about them ----

const synthesized = [
  { name: '25fps-48k.wav', args: ['--fps', '25', '--start', '10:00:00:00', '--duration', '8'] },
  { name: '24fps-44k1-ltc-on-2.wav', args: ['--fps', '24', '--rate', '44100', '--channels', '2', '--ltc-channel', '2', '--sample-format', 'pcm24', '--start', '01:02:03:04', '--duration', '6'] },
  { name: '2997df-48k.wav', args: ['--fps', '29.97', '--drop-frame', '--start', '10:00:58;00', '--duration', '4'] },
  { name: '30fps-96k-fast-clock.wav', args: ['--fps', '30', '--rate', '96000', '--file-rate', '96096', '--sample-format', 'float', '--duration', '5'] },
  { name: '23976-32k.wav', args: ['--fps', '23.976', '--rate', '32000', '--duration', '5', '--start', '23:59:58:00'] },
  { name: 'jump.wav', args: ['--fps', '25', '--jump-at', '3', '--jump-to', '11:00:00:00', '--duration', '6'] },
];

function synth(name, args) {
  execFileSync(join(tools, 'ltcsynth'), ['--force', ...args, join(dir, name)], { stdio: 'ignore' });
}

// ltcscan run where the files are, on their bare names, as the page names them.
// Exit 0 or 1 (timecode or none) unless the trouble (2) is what is asked.
function ltcscan(...args) {
  const r = spawnSync(join(tools, 'ltcscan'), args, { cwd: dir, encoding: 'utf8' });
  assert.ok(r.status === 0 || r.status === 1, `ltcscan ${args.join(' ')}: ${r.stderr}`);
  return r;
}

function ltcscanTrouble(...args) {
  const r = spawnSync(join(tools, 'ltcscan'), args, { cwd: dir, encoding: 'utf8' });
  assert.equal(r.status, 2, `ltcscan ${args.join(' ')}: exit ${r.status}`);
  return r.stderr;
}

function reference(name) {
  const plot = join(dir, `${name}.ref.svg`);
  rmSync(plot, { force: true });
  ltcscan('--plot', plot, name);
  return {
    json: JSON.parse(ltcscan('--json', name).stdout),
    text: ltcscan(name).stderr,
    csv: ltcscan('--csv', '--header', name).stdout,
    svg: existsSync(plot) ? readFileSync(plot, 'utf8') : null,
  };
}

// ---- the page ----

async function startServer() {
  server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', built],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const port = await new Promise((res, rej) => {
    server.stdout.on('data', (d) => { const m = /port (\d+)/.exec(d.toString()); if (m) res(m[1]); });
    server.on('exit', (code) => rej(new Error(`http.server exited with ${code}`)));
  });
  origin = `http://127.0.0.1:${port}`;
}

// A page in a context of its own, closed with it.
async function openPage() {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  page.on('close', () => context.close());
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(`${origin}/`);
  await page.locator('#scan-form').waitFor();
  return page;
}

async function readFiles(page, names, options = {}) {
  if (options.channel) await page.fill('#channel', String(options.channel));
  await page.setInputFiles('#files', names.map((n) => join(dir, n)));
  await page.waitForSelector('body[data-state=done], body[data-state=stopped]', { timeout: 120_000 });
}

function section(page, name) {
  return page.locator(`section.file-result[aria-label="${name}"]`);
}

async function downloaded(page, name, label) {
  const [download] = await Promise.all([page.waitForEvent('download'), section(page, name).getByRole('link', { name: label, exact: true }).click()]);
  return readFileSync(await download.path(), 'utf8');
}

async function tableRows(page, name) {
  return section(page, name).locator('table tr').evaluateAll((rows) =>
    rows.map((r) => [...r.querySelectorAll('th, td')].map((c) => c.textContent)));
}

function csvRows(csv) {
  return csv.trimEnd().split('\n').map((line) => line.split(','));
}

async function screenshot(page, name) {
  mkdirSync(output, { recursive: true });
  await page.screenshot({ path: join(output, name), fullPage: true });
}

before(async () => {
  assert.ok(existsSync(join(built, 'index.html')), `no built page in ${built} (node web/build.mjs PACKAGE ${built})`);
  dir = mkdtempSync(join(tmpdir(), 'web-test-'));
  for (const s of synthesized) synth(s.name, s.args);
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=1000:duration=3', '-c:a', 'pcm_s16le', join(dir, 'no-ltc.wav')]);
  synth('for-mp4.wav', ['--fps', '25', '--start', '10:00:00:00', '--duration', '10', '--channels', '2', '--ltc-channel', '1']);
  writeFileSync(join(dir, 'notes.txt'), 'These are not the samples you are looking for.\n');
  await startServer();
  browser = await chromium.launch({ executablePath: browserPath, args: ['--no-sandbox'] });
});

after(async () => {
  await browser?.close();
  server?.kill();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// Each file in a page of its own: Chromium holds back a page's eleventh
// download in quick succession, and each file here gives four.
describe('WAV files: the same report as ltcscan', () => {
  const names = [...synthesized.map((s) => s.name), 'no-ltc.wav'];
  for (const name of names) {
    test(name, async () => {
      const ref = reference(name);
      const page = await openPage();
      await readFiles(page, [name]);
      const s = section(page, name);
      assert.equal(await s.locator('pre.summary').textContent(), ref.text, 'the summary');
      assert.deepEqual(JSON.parse(await downloaded(page, name, 'JSON')), ref.json, 'the JSON download');
      assert.equal(await downloaded(page, name, 'CSV'), ref.csv, 'the CSV download');
      if (ref.json.timecode_channels.length === 0) {
        assert.match(await s.locator('.error').textContent(), /No timecode found in no-ltc\.wav/);
        assert.equal(await s.locator('table').count(), 0);
        assert.equal(await s.getByRole('link', { name: 'Plot (SVG)' }).count(), 0);
      } else {
        assert.deepEqual(await tableRows(page, name), csvRows(ref.csv), 'the table');
        assert.equal(await downloaded(page, name, 'Plot (SVG)'), ref.svg, 'the plot');
      }
      assert.deepEqual(page.errors, [], 'no script error');
      await page.close();
    });
  }

  test('many files at once: each reported, and every file in one download as ltcscan writes many', async () => {
    const page = await openPage();
    await readFiles(page, names);
    await screenshot(page, 'wav-files.png');
    for (const name of names) {
      assert.equal(await section(page, name).locator('pre.summary').textContent(), reference(name).text, name);
    }
    const many = ltcscan('--json', ...names).stdout;
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('link', { name: 'JSON Lines' }).click()]);
    assert.deepEqual(readFileSync(await download.path(), 'utf8').trimEnd().split('\n').map(JSON.parse),
      many.trimEnd().split('\n').map(JSON.parse));
    await page.close();
  });
});

// Delays in samples: an AAC frame of priming, MP3's 576 + 529 (LAME's
// encoder and the decoder), Opus's 312 pre-skip at 48 kHz, a Vorbis block.
const compressed = [
  { name: 'ltc.mp4', codec: ['-c:a', 'aac', '-b:a', '192k'], delay: 1024, what: 'AAC', screenshot: 'mp4.png' },
  { name: 'ltc-44k1.mov', codec: ['-c:a', 'aac', '-ar', '44100'], delay: 1024, what: 'AAC', rate: 44100 },
  { name: 'ltc.mp3', codec: ['-c:a', 'libmp3lame', '-b:a', '192k'], delay: 1105, what: 'MPEG audio' },
  { name: 'ltc.ogg', codec: ['-c:a', 'libvorbis'], delay: 2048, what: 'Vorbis' },
  { name: 'ltc.opus', codec: ['-c:a', 'libopus', '-b:a', '128k'], delay: 312, what: 'Opus' },
  { name: 'ltc.flac', codec: ['-c:a', 'flac'], delay: 0, what: 'FLAC' },
  // A camera's file: a silent stereo track, then the LTC on a second track (channel 3).
  {
    name: 'two-tracks.mov', delay: 1024, what: 'AAC', screenshot: 'two-tracks.png', tracks: 2,
    inputs: ['-f', 'lavfi', '-i', 'anullsrc=r=48000:cl=stereo', '-i', 'for-mp4.wav', '-map', '0:a', '-map', '1:a:0', '-t', '10'],
    codec: ['-c:a', 'aac'],
  },
];

describe('compressed files decoded by the browser: the same summary as ltcscan, positions within the codec delay', () => {
  for (const c of compressed) {
    test(`${c.name} (${c.what})`, async () => {
      execFileSync('ffmpeg', ['-v', 'error', '-y', ...(c.inputs ?? ['-i', 'for-mp4.wav']), ...c.codec, c.name], { cwd: dir });
      const page = await openPage();
      await readFiles(page, [c.name]);
      if (c.screenshot) await screenshot(page, c.screenshot);
      const rate = c.rate ?? 48000;
      assert.match(await section(page, c.name).locator('.note.decoded').textContent(),
        new RegExp(`\\(${c.what}\\) at the file's own rate, ${rate} Hz, not resampled`));
      if (c.tracks) {
        assert.match(await section(page, c.name).locator('.note.decoded').textContent(),
          new RegExp(`Its ${c.tracks} audio tracks were decoded one by one`));
      }
      const json = JSON.parse(await downloaded(page, c.name, 'JSON'));
      const ref = reference(c.name).json;
      assert.equal(json.channel_count, ref.channel_count);
      await page.close();
      assert.equal(json.sample_rate, ref.sample_rate);
      assert.deepEqual(json.timecode_channels, ref.timecode_channels);
      for (const ch of ref.timecode_channels) {
        const got = json.channels[ch - 1].summary;
        const want = ref.channels[ch - 1].summary;
        for (const key of ['frame_rate', 'drop_frame', 'direction', 'positions']) assert.equal(got[key], want[key], key);
        assert.equal(got.first_sample.timecode, want.first_sample.timecode);
        assert.ok(Math.abs(got.first_sample.samples - want.first_sample.samples) <= c.delay);
        assert.deepEqual(got.discontinuities.map((d) => d.kind), want.discontinuities.map((d) => d.kind));
        const spread = 3 * Math.hypot(got.drift_uncertainty_ppm ?? 0, want.drift_uncertainty_ppm ?? 0);
        if (want.drift_measurable) assert.ok(Math.abs(got.drift_ppm - want.drift_ppm) <= spread, `drift ${got.drift_ppm} against ${want.drift_ppm}`);
        const blocks = json.channels[ch - 1].blocks;
        const wanted = ref.channels[ch - 1].blocks;
        assert.equal(blocks.length, wanted.length);
        for (let i = 0; i < wanted.length; ++i) {
          assert.equal(blocks[i].timecode, wanted[i].timecode, `block ${i}`);
          if (wanted[i].frame_start_sample !== undefined && blocks[i].frame_start_sample !== undefined) {
            assert.ok(Math.abs(blocks[i].frame_start_sample - wanted[i].frame_start_sample) <= c.delay,
              `block ${i}: frame at ${blocks[i].frame_start_sample}, ltcscan ${wanted[i].frame_start_sample}`);
          }
        }
      }
    });
  }
});

describe('the page itself', () => {
  test('a file that is not audio and one the browser cannot decode get messages; the next file is still read', async () => {
    synth('take.aiff', ['--duration', '2']);
    const page = await openPage();
    await readFiles(page, ['notes.txt', 'take.aiff', '25fps-48k.wav']);
    assert.match(await section(page, 'notes.txt').locator('.error').textContent(), /^notes\.txt: not audio \(/);
    assert.equal(await section(page, 'take.aiff').locator('.error').textContent(),
      'take.aiff: a format this browser cannot decode (AIFF); ltcscan reads it');
    assert.match(await section(page, '25fps-48k.wav').locator('pre.summary').textContent(), /at the first sample 10:00:00:00/);
    await page.close();
  });

  test("ltcscan's options: a channel, and a channel the file does not have", async () => {
    const page = await openPage();
    await readFiles(page, ['24fps-44k1-ltc-on-2.wav'], { channel: 2 });
    const ref = reference('24fps-44k1-ltc-on-2.wav');
    const one = JSON.parse(ltcscan('--json', '--channel', '2', '24fps-44k1-ltc-on-2.wav').stdout);
    assert.deepEqual(JSON.parse(await downloaded(page, '24fps-44k1-ltc-on-2.wav', 'JSON')), one);
    assert.notDeepEqual(one, ref.json);
    await page.fill('#channel', '5');
    await page.setInputFiles('#files', join(dir, '24fps-44k1-ltc-on-2.wav'));
    await page.waitForSelector('body[data-state=done]');
    const said = ltcscanTrouble('--channel', '5', '24fps-44k1-ltc-on-2.wav').trimEnd().replace(/^ltcscan: /, '');
    assert.match(said, /no channel 5/);
    assert.equal(await section(page, '24fps-44k1-ltc-on-2.wav').locator('.error').textContent(), said);
    await page.close();
  });

  test('a file dropped on the page is read', async () => {
    const page = await openPage();
    const bytes = readFileSync(join(dir, 'jump.wav')).toString('base64');
    await page.evaluate((b64) => {
      const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([data], 'jump.wav', { type: 'audio/wav' }));
      document.getElementById('drop-zone').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
    }, bytes);
    await page.waitForSelector('body[data-state=done]');
    assert.equal(await section(page, 'jump.wav').locator('pre.summary').textContent(), reference('jump.wav').text);
    await page.close();
  });

  test('the file picker is reached with the keyboard', async () => {
    const page = await openPage();
    for (let i = 0; i < 5 && !(await page.evaluate(() => document.activeElement?.id === 'files')); ++i) await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'files');
    await page.close();
  });

  test('Stop during a long read ends it, and the page reads again after', async () => {
    synth('long.wav', ['--fps', '25', '--duration', '600']);
    const page = await openPage();
    await page.selectOption('#block-unit', 'samples');
    await page.fill('#block', '2000');
    await page.setInputFiles('#files', join(dir, 'long.wav'));
    await page.waitForFunction(() => document.getElementById('progress').value > 0, null, { timeout: 60_000 });
    assert.equal(await page.evaluate(() => document.body.dataset.state), 'reading', 'still reading when stopped');
    await page.click('#stop');
    await page.waitForSelector('body[data-state=stopped]', { timeout: 5_000 });
    assert.match(await section(page, 'long.wav').locator('.error').textContent(), /Stopped: long\.wav was not read to its end/);
    assert.equal(await page.locator('#status').textContent(), 'Stopped.');
    await screenshot(page, 'stopped.png');
    await page.fill('#block', '48000');
    await readFiles(page, ['25fps-48k.wav']);
    assert.match(await section(page, '25fps-48k.wav').locator('pre.summary').textContent(), /at the first sample 10:00:00:00/);
    await page.close();
  });

  test("the footer's links to the package, libltc's source and the steps to rebuild are served", async () => {
    const page = await openPage();
    const links = await page.locator('footer a').evaluateAll((as) => as.map((a) => a.href));
    const own = links.filter((href) => href.startsWith(origin));
    assert.ok(own.some((href) => href.endsWith('REBUILD.md')) && own.some((href) => href.endsWith('.tar.gz')));
    for (const href of own) assert.equal((await page.request.get(href)).status(), 200, href);
    await page.close();
  });

  test('opened from file://, it says how to serve it', async () => {
    const page = await browser.newPage();
    // After load, a module script that was allowed to run would have run.
    await page.goto(pathToFileURL(join(built, 'index.html')).href, { waitUntil: 'load' });
    assert.ok(await page.locator('#not-running').isVisible());
    assert.ok(await page.locator('#scan-form').isHidden());
    assert.match(await page.locator('#not-running').textContent(), /python3 -m http\.server/);
    await page.close();
  });
});
