#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// The page's time for an hour of audio against ltcscan's, on this machine in
// one run: a 60-minute 48 kHz WAV made by ltcsynth (mono, then stereo with the
// LTC on channel 2), read by `ltcscan FILE` (default mode) and by the page in
// Debian's Chromium (from the file's drop to the report shown, as the page
// times it). The page's JSON is checked to be ltcscan's. Not part of CI (it
// writes 1 GB of WAV); run it by hand after the page is built:
//
//   node web/bench/hour.mjs [build/web] [build/default/bin]
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir, cpus, availableParallelism } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const built = resolve(process.argv[2] ?? join(root, 'build/web'));
const tools = resolve(process.argv[3] ?? join(root, 'build/default/bin'));
const dir = mkdtempSync(join(tmpdir(), 'web-hour-'));

const files = [
  { name: 'hour-mono.wav', args: ['--fps', '25', '--start', '10:00:00:00', '--duration', '3600'] },
  { name: 'hour-stereo.wav', args: ['--fps', '25', '--start', '10:00:00:00', '--duration', '3600', '--channels', '2', '--ltc-channel', '2'] },
];

function seconds(start) {
  return (performance.now() - start) / 1000;
}

// The resident memory of this script's child processes (the browser's, the
// server's), in MiB, sampled while the page reads.
function childrenRss() {
  const rows = spawnSync('ps', ['-eo', 'pid=,ppid=,rss='], { encoding: 'utf8' }).stdout.trim().split('\n')
    .map((l) => l.trim().split(/\s+/).map(Number));
  const mine = new Set([process.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of rows) if (mine.has(ppid) && !mine.has(pid)) { mine.add(pid); grew = true; }
  }
  return rows.filter(([pid]) => pid !== process.pid && mine.has(pid)).reduce((n, [, , rss]) => n + rss, 0) / 1024;
}

const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', built], { stdio: ['ignore', 'pipe', 'ignore'] });
const port = await new Promise((res) => server.stdout.on('data', (d) => { const m = /port (\d+)/.exec(d.toString()); if (m) res(m[1]); }));
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: ['--no-sandbox'] });
try {
  console.log(`${availableParallelism()} cores to use, ${cpus()[0].model}`);
  // ONLY=mono or ONLY=stereo reads one of them.
  for (const f of files.filter((x) => x.name.includes(process.env.ONLY ?? ''))) {
    const path = join(dir, f.name);
    execFileSync(join(tools, 'ltcsynth'), ['--force', ...f.args, path], { stdio: 'ignore' });

    let t = performance.now();
    execFileSync(join(tools, 'ltcscan'), [path], { stdio: 'ignore', cwd: dir });
    const native = seconds(t);
    const reference = JSON.parse(execFileSync(join(tools, 'ltcscan'), ['--json', f.name], { cwd: dir, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }));

    const page = await browser.newPage({ acceptDownloads: true });
    await page.goto(`http://127.0.0.1:${port}/`);
    await page.locator('#scan-form').waitFor();
    const idle = childrenRss();
    let peak = 0;
    const sampler = setInterval(() => { peak = Math.max(peak, childrenRss()); }, 200);
    t = performance.now();
    await page.setInputFiles('#files', path);
    await page.waitForSelector('body[data-state=done]', { timeout: 600_000 });
    const outside = seconds(t);
    clearInterval(sampler);
    const status = await page.locator('#status').textContent();
    const timing = await page.locator('section.file-result').evaluate((s) => `fetched ahead in ${(s.dataset.fetchedMs / 1000).toFixed(2)} s, scanned in ${(s.dataset.scanMs / 1000).toFixed(2)} s, ${s.dataset.fileReads} reads`);
    const inPage = Number(/read in ([\d.]+) s/.exec(status)[1]);
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('link', { name: 'JSON', exact: true }).click()]);
    assert.deepEqual(JSON.parse(readFileSync(await download.path(), 'utf8')), reference, 'the page and ltcscan differ');
    await page.close();
    rmSync(path);
    console.log(`${f.name}: ltcscan ${native.toFixed(2)} s; the page ${inPage.toFixed(2)} s as it times itself ` +
      `(${timing}; ${outside.toFixed(2)} s from the test's side), ${(inPage / native).toFixed(2)} times ltcscan's; ` +
      `the browser's processes at most ${peak.toFixed(0)} MiB resident (${idle.toFixed(0)} MiB before the file); the same JSON`);
  }
} finally {
  await browser.close();
  server.kill();
  rmSync(dir, { recursive: true, force: true });
}
