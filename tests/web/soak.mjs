// A long run of the browser build in headless Chromium: a seeded random
// stream of key presses (F for full screen among them), and viewport resizes
// for two minutes, checking that no page writes an error to its console, the
// canvas follows its box after every resize, the JavaScript heap and the
// program's memory stay flat, and the page is still drawing at the end.
//
//   node tests/web/soak.mjs --site build-web [--seconds 120] [--seed N]
import path from 'node:path';

import { checkSite, launchBrowser } from './browser.mjs';
import { serve } from './serve.mjs';

const args = process.argv.slice(2);
function option(name, fallback) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
}
const site = path.resolve(option('--site', 'build-web'));
const chromium = option('--chromium', '/usr/bin/chromium');
const seconds = Number(option('--seconds', '120'));
const seed = Number(option('--seed', String(Date.now() % 1000000007)));
const warmupSeconds = Math.min(20, seconds / 4);
// Clearly unbounded growth, not the collector's or the allocator's swings:
// the page's own heap is a couple of MB, the program's memory about 128.
const maxGrowthMb = { jsMb: 10, wasmMb: 50 };

// mulberry32: the same stream from the same seed.
let rngState = seed >>> 0;
function random() {
  rngState = (rngState + 0x6d2b79f5) >>> 0;
  let t = rngState;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const randomIn = (lo, hi) => lo + Math.floor(random() * (hi - lo + 1));

// Every key but the show's two exits (Escape, F12).
const keys = ['Space', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End',
  'PageUp', 'PageDown', 'KeyS', 'KeyP', 'KeyA', 'Enter', 'Tab', 'Digit1', 'F1', 'F11', 'KeyF'];

const failures = [];
function fail(what) {
  failures.push(what);
  console.log(`FAIL ${what}`);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function slopePerMinute(samples, key) {
  const n = samples.length;
  if (n < 2) return 0;
  let st = 0, sv = 0, stt = 0, stv = 0;
  for (const s of samples) {
    st += s.t; sv += s[key]; stt += s.t * s.t; stv += s.t * s[key];
  }
  const d = n * stt - st * st;
  return d === 0 ? 0 : ((n * stv - st * sv) / d) * 60;
}

async function startShow(page) {
  await page.waitForFunction(() => document.getElementById('status').textContent.includes('click'),
    { timeout: 60000, polling: 100 });
  await page.mouse.click(200, 150);
  await page.waitForFunction(() => Module.showStats.firstFrameAt >= 0, { timeout: 60000, polling: 100 });
}

const passes = (page) => page.evaluate(() => ({
  passes: Module.showStats.passes.reduce((a, b) => a + b),
  composed: Module.showStats.composed.reduce((a, b) => a + b),
  exitCode: Module.showStats.exitCode,
}));

async function main() {
  checkSite(site, chromium);
  console.log(`web soak: ${seconds} s, seed ${seed}`);
  const server = await serve(site);
  const browser = await launchBrowser(chromium);
  const consoleErrors = [];
  const counts = { keys: 0, fullScreen: 0, resizes: 0, restarts: 0 };
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 800, height: 600 });
    page.on('console', (m) => {
      if (m.type() === 'error') consoleErrors.push(m.text());
    });
    page.on('pageerror', (e) => consoleErrors.push(e.message));
    await page.goto(server.url, { waitUntil: 'load' });
    await startShow(page);
    const cdp = await page.target().createCDPSession();
    await cdp.send('HeapProfiler.enable');
    const heap = async (t) => {
      // After a collection, so what is measured is what stays.
      await cdp.send('HeapProfiler.collectGarbage');
      const h = await cdp.send('Runtime.getHeapUsage');
      const wasm = await page.evaluate(() => Module.HEAPU8.length);
      return { t, jsMb: h.usedSize / 1048576, wasmMb: wasm / 1048576 };
    };

    const samples = [];
    const t0 = Date.now();
    let nextSample = 0;
    const elapsed = () => (Date.now() - t0) / 1000;
    while (elapsed() < seconds) {
      const t = elapsed();
      if (t >= nextSample) {
        samples.push(await heap(t));
        nextSample += 5;
      }
      // The show is shorter than a long soak: at its end a key starts it
      // again (the page reloads).
      const st = await passes(page);
      if (st.exitCode !== null) {
        if (st.exitCode !== 0) fail(`the show ended with exit code ${st.exitCode}`);
        counts.restarts++;
        await page.keyboard.press('KeyA');
        await page.waitForNavigation({ waitUntil: 'load', timeout: 30000 });
        await startShow(page);
        continue;
      }
      const r = random();
      if (r < 0.2) {
        const width = randomIn(200, 1600), height = randomIn(150, 1000);
        await page.setViewport({ width, height });
        counts.resizes++;
        await sleep(300);
        const fit = await page.evaluate(() => {
          const c = document.getElementById('canvas');
          const b = c.getBoundingClientRect();
          const dpr = window.devicePixelRatio || 1;
          return { w: c.width, h: c.height, bw: Math.max(1, Math.round(b.width * dpr)),
            bh: Math.max(1, Math.round(b.height * dpr)) };
        });
        if (fit.w !== fit.bw || fit.h !== fit.bh)
          fail(`after a resize to ${width}x${height} the canvas is ${fit.w}x${fit.h}, its box ${fit.bw}x${fit.bh}`);
      } else {
        const key = keys[randomIn(0, keys.length - 1)];
        if (key === 'KeyF') counts.fullScreen++;
        counts.keys++;
        await page.keyboard.press(key);
      }
      await sleep(randomIn(50, 800));
    }

    // Still drawing: passes go on over a second, and frames are composed. Space
    // among the keys is the player's pause: a paused show is resumed first.
    if (await page.evaluate(() => Module._webPaused())) {
      await page.keyboard.press('Space');
      await page.waitForFunction(() => !Module._webPaused(), { timeout: 10000, polling: 50 });
    }
    const a = await passes(page);
    await sleep(1000);
    const b = await passes(page);
    const drawing = `at the end: ${b.passes - a.passes} passes and ${b.composed - a.composed} ` +
      `frames composed in a second, exit code ${b.exitCode}`;
    if (b.exitCode === null && b.passes - a.passes >= 5 && b.composed > a.composed)
      console.log(`ok   ${drawing}`);
    else fail(drawing);

    samples.push(await heap(elapsed()));
    const after = samples.filter((s) => s.t >= warmupSeconds);
    const first = after[0], last = after[after.length - 1];
    for (const [key, name] of [['jsMb', 'JavaScript heap'], ['wasmMb', 'program memory']]) {
      const growth = last[key] - first[key];
      const text = `${name} ${first[key].toFixed(1)} MB after the ${warmupSeconds.toFixed(0)} s ` +
        `warm-up, ${last[key].toFixed(1)} MB at the end: ${growth >= 0 ? '+' : ''}${growth.toFixed(2)} MB, ` +
        `${slopePerMinute(after, key).toFixed(3)} MB/min`;
      if (growth > maxGrowthMb[key]) fail(text);
      else console.log(`ok   ${text}`);
    }
    console.log(`     ${counts.keys} keys (${counts.fullScreen} full-screen toggles), ` +
      `${counts.resizes} resizes, ${counts.restarts} restarts at the show's end`);
    if (consoleErrors.length === 0) console.log('ok   no console errors');
    else fail(`console errors:\n  ${consoleErrors.join('\n  ')}`);
  } finally {
    await browser.close();
    await server.close();
  }
  if (failures.length) {
    console.log(`web soak: ${failures.length} failure(s); replay with --seed ${seed}`);
    process.exit(1);
  }
  console.log('web soak: passed');
}

main().catch((e) => {
  console.error(e.stack || String(e));
  console.error(`web soak: replay with --seed ${seed}`);
  process.exit(1);
});
