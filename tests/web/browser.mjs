// What the browser test and the browser soak both start with: the built site
// checked, and headless Chromium on its software GL.

import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

// Throws, saying what builds it, when Chromium or a file of the site is missing.
export function checkSite(site, chromium) {
  if (!fs.existsSync(chromium)) throw new Error(`${chromium} is missing: scripts/install-deps.sh --web-test`);
  for (const f of ['index.html', 'vortimance.js', 'vortimance.wasm', 'zivi.dat'])
    if (!fs.existsSync(path.join(site, f))) throw new Error(`${site}/${f} is missing: make web`);
}

export function launchBrowser(chromium) {
  return puppeteer.launch({
    executablePath: chromium,
    headless: 'new',
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
      '--window-size=800,600', '--mute-audio'],
  });
}
