#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Lays out the page as static files: web/'s HTML, CSS and scripts, and the npm
// package ltcextract (its module, the wasm, libltc's source and the steps to
// rebuild them) under ltcextract/. Any static server of the folder serves it.
//
// Usage: node web/build.mjs PACKAGE OUT
//   PACKAGE  the package's folder, or the .tgz npm pack made
//   OUT      the folder to write (replaced)
import { cpSync, mkdirSync, rmSync, statSync, readdirSync, mkdtempSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join, dirname } from 'node:path';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';

const web = dirname(fileURLToPath(import.meta.url));
const [pkg, out] = process.argv.slice(2);
if (!pkg || !out) {
  console.error('usage: node web/build.mjs PACKAGE OUT');
  process.exit(2);
}

// A tarball from npm pack holds the package under package/.
function packageFolder(path) {
  if (statSync(path).isDirectory()) return { folder: path, cleanup: () => {} };
  const tmp = mkdtempSync(join(tmpdir(), 'ltcextract-web-'));
  execFileSync('tar', ['-xzf', path, '-C', tmp]);
  return { folder: join(tmp, 'package'), cleanup: () => rmSync(tmp, { recursive: true, force: true }) };
}

rmSync(out, { recursive: true, force: true });
mkdirSync(join(out, 'src'), { recursive: true });
for (const f of ['index.html', 'style.css']) cpSync(join(web, f), join(out, f));
for (const f of readdirSync(join(web, 'src'))) cpSync(join(web, 'src', f), join(out, 'src', f));
const { folder, cleanup } = packageFolder(pkg);
cpSync(folder, join(out, 'ltcextract'), { recursive: true, filter: (p) => !p.includes('node_modules') });
cleanup();
console.log(`web: ${out}`);
