// The browser build's test: serves the site on 127.0.0.1, drives Debian's
// Chromium headless (WebGL 2 on SwiftShader) and checks that
//  (a) held frames from every scene, overlay pulses among them, drawn at the
//      show's own size (?render=original), match the capture tool's PNGs of
//      the same frames; one held frame at the canvas's own 1280 x 960 with
//      4 samples matches the capture tool's of that size and samples;
//  (b) the music plays at real time and its first second is sample for
//      sample the native offline render;
//  (c) Escape ends the show at once, and so does its end (after the fade);
//      in the background it draws nothing; F gives full screen;
//  (d) a damaged archive shows the show's own problem message in the page,
//      and what the page handed it; a missing one names the file and the
//      HTTP status;
//  (e) under a throttled network the progress bar moves, and a click while
//      loading is remembered, said, and starts the show once loaded;
//  (f) the download stays under 4 MB compressed;
//  (g) no page wrote an error to its console;
//  (h) the player's keys, touch gestures and the control bar's seek bar give
//      the show times and status lines the native player gives for the same
//      keys (tests/play/key_replay.cpp runs them natively); S downloads the
//      picture at the render size; the bar's scene marks are the scenes'
//      starts; the bar hides after 2 s without input and comes back on a
//      mouse move and a tap; a tap pauses and resumes.
// With --bench it prints the figures instead: download size, time to first
// frame, frame rate per scene, the music's latency against the picture, and
// the player's frame rate and late share while playing at 1280x960 and
// 1920x1440 device pixels, at native size and at the original 640x480.
//
//   node tests/web/run.mjs --site build-web --native build [--bench]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import { checkSite, launchBrowser } from './browser.mjs';
import { readPng } from './png.mjs';
import { serve } from './serve.mjs';

const args = process.argv.slice(2);
function option(name, fallback) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
}
const site = path.resolve(option('--site', 'build-web'));
const native = path.resolve(option('--native', 'build'));
const bench = args.includes('--bench');
const chromium = option('--chromium', '/usr/bin/chromium');
const capture = path.join(native, 'vortimance-capture');
const keyReplay = path.join(native, 'tests', 'play', 'play_key_replay');

const width = 640, height = 480;
const framePeriodMs = 40;
// Frames held and compared: every scene (they start at 0, 875, 1425, 1925,
// 2625 and 3000 in the shipped show), the logo fading at the start, the
// pulse inside scene 0 at its peak, the pulse across the first scene switch
// and the last scene's pulse rising.
const frames = [
  { frame: 60, scene: 0, what: 'logo fading in scene 0' },
  { frame: 500, scene: 0, what: 'scene 0' },
  { frame: 800, scene: 0, what: 'overlay pulse peak in scene 0' },
  { frame: 885, scene: 1, what: 'overlay pulse falling in scene 1' },
  { frame: 1150, scene: 1, what: 'scene 1' },
  { frame: 1650, scene: 2, what: 'scene 2' },
  { frame: 2250, scene: 3, what: 'scene 3' },
  { frame: 2800, scene: 4, what: 'scene 4' },
  { frame: 3150, scene: 5, what: 'scene 5' },
  { frame: 3290, scene: 5, what: 'overlay pulse rising at the end of scene 5' },
];
const minMatch = 0.995;
const tolerance = 2;

const failures = [];
const consoleErrors = [];
function fail(what) {
  failures.push(what);
  console.log(`FAIL ${what}`);
}
function pass(what) {
  console.log(`ok   ${what}`);
}

function run(program, argv) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, argv, { stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    child.stderr.on('data', (d) => (err += d));
    child.on('error', reject);
    child.on('exit', (code) =>
      code === 0 ? resolve() : reject(new Error(`${program} ${argv.join(' ')}: ${code}\n${err}`)));
  });
}

// Runs jobs with at most n at a time.
async function limited(n, jobs) {
  const results = new Array(jobs.length);
  let next = 0;
  async function worker() {
    while (next < jobs.length) {
      const i = next++;
      results[i] = await jobs[i]();
    }
  }
  await Promise.all(Array.from({ length: n }, worker));
  return results;
}

// expectedError: the one console error the page is meant to see (the
// browser's own line for a file the server does not have).
async function openPage(browser, url, label, { viewport = { width: 800, height: 600 },
  expectedError = null, before = null, waitUntil = 'load' } = {}) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  page.on('console', (m) => {
    if (m.type() !== 'error') return;
    if (expectedError && expectedError.test(m.text())) return;
    consoleErrors.push(`${label}: ${m.text()}`);
  });
  page.on('pageerror', (e) => consoleErrors.push(`${label}: ${e.message}`));
  if (before) await before(page);
  await page.goto(url, { waitUntil });
  return page;
}

function waitFor(page, fn, timeout, arg) {
  return page.waitForFunction(fn, { timeout, polling: 50 }, arg);
}

// The held picture as RGB rows, top first, with its size.
async function readHeldFrame(page) {
  const got = await page.evaluate(() => {
    const size = Module._webFrameSize();
    const w = size >>> 16, h = size & 0xffff;
    const p = Module._webReadFrame();
    if (!p) return null;
    const view = Module.HEAPU8.subarray(p, p + w * h * 3);
    let s = '';
    for (let i = 0; i < view.length; i += 0x8000)
      s += String.fromCharCode.apply(null, view.subarray(i, i + 0x8000));
    return { width: w, height: h, b64: btoa(s) };
  });
  return got ? { width: got.width, height: got.height, rgb: Buffer.from(got.b64, 'base64') } : null;
}

function compare(a, b, tolerance = 2) {
  let within = 0, worst = 0;
  const n = a.length / 3;
  for (let i = 0; i < n; i++) {
    const d = Math.max(Math.abs(a[3 * i] - b[3 * i]), Math.abs(a[3 * i + 1] - b[3 * i + 1]),
      Math.abs(a[3 * i + 2] - b[3 * i + 2]));
    if (d <= tolerance) within++;
    if (d > worst) worst = d;
  }
  return { fraction: within / n, worst };
}

function distinctColours(rgb) {
  const seen = new Set();
  for (let i = 0; i < rgb.length; i += 3 * 97) seen.add((rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2]);
  return seen.size;
}

function readWavSamples(file) {
  const data = fs.readFileSync(file);
  let at = 12;
  while (at + 8 <= data.length) {
    const id = data.toString('latin1', at, at + 4);
    const size = data.readUInt32LE(at + 4);
    if (id === 'data') {
      const body = data.subarray(at + 8, at + 8 + size);
      return new Int16Array(body.buffer.slice(body.byteOffset, body.byteOffset + body.length));
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

// (a) Held frames against the capture tool's.
async function testFrames(browser, url, tmp) {
  const jobs = frames.map((f) => async () => {
    const dir = path.join(tmp, `capture-${f.frame}`);
    fs.mkdirSync(dir, { recursive: true });
    const from = (f.frame * framePeriodMs) / 1000;
    await run(capture, ['--from', String(from), '--to', String(from + framePeriodMs / 1000),
      '--png', dir]);
    return readPng(path.join(dir, 'frame-000000.png'));
  });
  const references = await limited(3, jobs);
  const fps = [];
  let lowest = 1;
  for (let i = 0; i < frames.length; i++) {
    const f = frames[i];
    // For figures the held frame is drawn unpaced: its rate is the device's.
    const page = await openPage(browser,
      `${url}?frame=${f.frame}&render=original${bench ? '&pace=free' : ''}`, `frame ${f.frame}`);
    try {
      await waitFor(page, (n) => Module.showStats.heldFrame === n, 90000, f.frame);
      const scene = await page.evaluate(() => Module.showStats.scene);
      const picture = await readHeldFrame(page);
      const ref = references[i];
      if (scene !== f.scene) {
        fail(`frame ${f.frame}: the page is in scene ${scene}, expected ${f.scene}`);
      } else if (!picture || picture.width !== width || picture.height !== height ||
                 ref.width !== width || ref.height !== height) {
        fail(`frame ${f.frame}: no picture of ${width}x${height} to compare`);
      } else if (distinctColours(ref.rgb) < 50) {
        fail(`frame ${f.frame}: the capture's picture is nearly uniform; pick another frame`);
      } else {
        const { fraction, worst } = compare(picture.rgb, ref.rgb);
        lowest = Math.min(lowest, fraction);
        const text = `frame ${f.frame} (${f.what}): ${(100 * fraction).toFixed(3)} % of pixels ` +
          `within ${tolerance} levels of the capture (largest difference ${worst})`;
        if (fraction >= minMatch) pass(text);
        else fail(text);
      }
      if (bench) {
        // The held frame is drawn again and again.
        const before = await page.evaluate(() => [Module.showStats.passes.reduce((a, b) => a + b), performance.now()]);
        await new Promise((r) => setTimeout(r, 2000));
        const after = await page.evaluate(() => [Module.showStats.passes.reduce((a, b) => a + b), performance.now()]);
        fps.push({ scene: f.scene, frame: f.frame, fps: ((after[0] - before[0]) * 1000) / (after[1] - before[1]) });
      }
    } finally {
      await page.close();
    }
  }
  console.log(`     lowest match over ${frames.length} frames: ${(100 * lowest).toFixed(3)} %`);
  return fps;
}

// (a) One held frame at the canvas's own size with anti-aliasing, against the
// capture tool's of that size and samples. The two rasterisers place their
// samples alike but pick other mip levels on oblique fine textures; over
// frames of every scene 99.79-99.96 % of pixels came within 2 levels, so the
// bar is the one of the 640 x 480 frames.
const nativeFrame = { frame: 1150, scene: 1, width: 1280, height: 960, samples: 4 };
async function testNativeFrame(browser, url, tmp) {
  const dir = path.join(tmp, `capture-native-${nativeFrame.frame}`);
  fs.mkdirSync(dir, { recursive: true });
  const from = (nativeFrame.frame * framePeriodMs) / 1000;
  await run(capture, ['--size', `${nativeFrame.width}x${nativeFrame.height}`, '--msaa', String(nativeFrame.samples),
    '--from', String(from), '--to', String(from + framePeriodMs / 1000), '--png', dir]);
  const ref = readPng(path.join(dir, 'frame-000000.png'));
  // The canvas fills a 4:3 window: its pixels are the target's.
  const page = await openPage(browser, `${url}?frame=${nativeFrame.frame}&msaa=${nativeFrame.samples}`,
    'native frame', { viewport: { width: nativeFrame.width, height: nativeFrame.height } });
  try {
    await waitFor(page, (n) => Module.showStats.heldFrame === n, 90000, nativeFrame.frame);
    const canvasSize = await page.evaluate(() => { const c = document.getElementById('canvas'); return [c.width, c.height]; });
    const picture = await readHeldFrame(page);
    const label = `frame ${nativeFrame.frame} at ${nativeFrame.width}x${nativeFrame.height}, ${nativeFrame.samples} samples`;
    if (!picture || picture.width !== nativeFrame.width || picture.height !== nativeFrame.height ||
        ref.width !== nativeFrame.width || ref.height !== nativeFrame.height) {
      fail(`${label}: the page drew ${picture ? `${picture.width}x${picture.height}` : 'nothing'} ` +
        `on a canvas of ${canvasSize.join('x')}`);
      return;
    }
    const strict = compare(picture.rgb, ref.rgb, tolerance);
    const text = `${label}: ${(100 * strict.fraction).toFixed(3)} % of pixels within ` +
      `${tolerance} levels of the capture (largest difference ${strict.worst})`;
    if (strict.fraction >= minMatch) pass(text);
    else fail(text);
    // A smaller window (or a phone turned): the held frame is drawn again at
    // the canvas's new size, still with its samples.
    await page.setViewport({ width: 1000, height: 600 });
    const resized = await waitFor(page, () => {
      const c = document.getElementById('canvas');
      return (Module._webFrameSize() === ((c.width << 16) | c.height)) && c.height === 600 &&
        [c.width, c.height];
    }, 10000).then((h) => h.jsonValue()).catch(() => null);
    const after = await readHeldFrame(page);
    const rText = `window resized to 1000x600: canvas ${resized ? resized.join('x') : 'not resized'}, ` +
      `picture ${after ? `${after.width}x${after.height}` : 'none'}`;
    if (resized && resized[0] === 800 && after && after.width === 800 && after.height === 600 &&
        distinctColours(after.rgb) >= 50)
      pass(rText);
    else fail(rText);
    // The same frame without samples differs at the edges: the samples are used.
    const plain = await openPage(browser, `${url}?frame=${nativeFrame.frame}&msaa=0`, 'native frame, no msaa',
      { viewport: { width: nativeFrame.width, height: nativeFrame.height } });
    try {
      await waitFor(plain, (n) => Module.showStats.heldFrame === n, 90000, nativeFrame.frame);
      const p0 = await readHeldFrame(plain);
      const aliased = compare(p0.rgb, ref.rgb, tolerance);
      const t2 = `${label}: without samples ${(100 * aliased.fraction).toFixed(3)} % within ` +
        `${tolerance} levels, with them ${(100 * strict.fraction).toFixed(3)} %`;
      if (aliased.fraction < strict.fraction) pass(t2);
      else fail(t2);
    } finally {
      await plain.close();
    }
  } finally {
    await page.close();
  }
}

// (e) The downloads at 8 Mbit/s: the bar moves in steps with bytes and a
// percentage, a click while loading says it will start, and the show starts
// by itself once everything is in.
async function testProgress(browser, url) {
  let client = null;
  const page = await openPage(browser, url, 'throttled loading', {
    waitUntil: 'domcontentloaded',
    before: async (p) => {
      client = await p.target().createCDPSession();
      await client.send('Network.enable');
      await client.send('Network.emulateNetworkConditions', {
        offline: false, latency: 40, downloadThroughput: 1e6, uploadThroughput: 1e6,
      });
    },
  });
  try {
    const samples = [];
    let clicked = null;
    const deadline = Date.now() + 60000;
    for (;;) {
      const s = await page.evaluate(() => {
        const bar = document.getElementById('progress');
        return { value: bar.hasAttribute('value') ? bar.value : -1, hidden: bar.hidden,
          text: document.getElementById('progress-text').textContent,
          hint: document.getElementById('hint').hidden ? '' : document.getElementById('hint').textContent,
          status: document.getElementById('status').textContent,
          started: Module.showStats.startedAt >= 0 };
      });
      samples.push(s);
      if (!clicked && s.value > 0.1 && !s.hidden) {
        await page.mouse.click(400, 300);
        clicked = await page.evaluate(() => document.getElementById('hint').textContent);
      }
      if (s.started || Date.now() > deadline) break;
      await new Promise((r) => setTimeout(r, 250));
    }
    const shown = samples.filter((s) => !s.hidden && s.value >= 0);
    let rising = shown.length > 0;
    for (let i = 1; i < shown.length; i++) if (shown[i].value < shown[i - 1].value) rising = false;
    const steps = new Set(shown.map((s) => s.value.toFixed(3))).size;
    const described = shown.some((s) => /vortimance\.wasm [\d.]+ of [\d.]+ MB/.test(s.text) &&
      /zivi\.dat [\d.]+ of [\d.]+ MB/.test(s.text) && /\(\d+ %\)/.test(s.text));
    const dl = await page.evaluate(() => JSON.parse(JSON.stringify(Module.showStats.downloads)));
    const complete = Object.values(dl).every((d) => d.done && d.total > 0 && d.loaded === d.total);
    const last = shown.length ? shown[shown.length - 1] : null;
    const text = `throttled loading: the bar showed ${steps} values over ${shown.length} looks, ` +
      `${rising ? 'never falling' : 'falling'}, last "${last ? last.text : ''}"; downloads ` +
      `${Object.entries(dl).map(([n, d]) => `${n} ${d.loaded}/${d.total}`).join(', ')}`;
    if (steps >= 5 && rising && described && complete) pass(text);
    else fail(text);
    await waitFor(page, () => Module.showStats.firstFrameAt >= 0, 30000).catch(() => {});
    const first = await page.evaluate(() => Module.showStats.firstFrameAt >= 0);
    const clickText = `a click while loading: "${clicked}" shown, the show ` +
      `${first ? 'started by itself once loaded' : 'did not start'}`;
    if (clicked === 'starts when loaded' && first) pass(clickText);
    else fail(clickText);
  } finally {
    if (client) await client.detach().catch(() => {});
    await page.close();
  }
}

// (d) The archive is not on the server: the page names it and the status,
// and offers no start.
async function testMissingArchive(browser, tmp) {
  const dir = path.join(tmp, 'missing-site');
  fs.mkdirSync(dir, { recursive: true });
  for (const f of fs.readdirSync(site))
    if (f !== 'zivi.dat') fs.copyFileSync(path.join(site, f), path.join(dir, f));
  const server = await serve(dir);
  const page = await openPage(browser, server.url, 'missing archive',
    { expectedError: /Failed to load resource: .*404/ });
  try {
    await waitFor(page, () => document.getElementById('status').textContent.includes('404'), 30000)
      .catch(() => {});
    await page.mouse.click(400, 300);
    await new Promise((r) => setTimeout(r, 500));
    const s = await page.evaluate(() => ({
      status: document.getElementById('status').textContent,
      hint: document.getElementById('hint').textContent,
      started: Module.showStats.startedAt >= 0,
    }));
    const text = `missing archive: "${s.status}" / "${s.hint}", the show ${s.started ? 'started' : 'not started'}`;
    if (s.status === 'zivi.dat: 404 Not Found' && !s.started) pass(text);
    else fail(text);
  } finally {
    await page.close();
    await server.close();
  }
}

function runOutput(program, argv, env = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, argv, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
    let out = '', err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    child.on('error', reject);
    child.on('exit', (code) =>
      code === 0 ? resolve(out) : reject(new Error(`${program} ${argv.join(' ')}: ${code}\n${err}`)));
  });
}

async function clickToStart(page) {
  await waitFor(page, () => document.getElementById('status').textContent.includes('click'), 60000);
  await page.mouse.click(400, 300);
}

// ?motion as the player's --motion: keyed shows only the show's own poses (on
// the 40 ms grid), smooth (the default) the moments between them as well; a
// value the page does not know is warned about and leaves the default. Each
// case names its value, the default's included, so a fault on one value
// shows; and each page must move on through the keys, so a page standing
// still does not pass for keyed.
async function testMotion(browser, url) {
  const cases = [
    { query: '?motion=keyed', keyed: true, warned: false },
    { query: '?motion=smooth', keyed: false, warned: false },
    { query: '', keyed: false, warned: false },
    { query: '?motion=jerky', keyed: false, warned: true },
  ];
  for (const c of cases) {
    const label = `motion ${c.query || '(default)'}`;
    const warnings = [];
    const page = await openPage(browser, `${url}${c.query}`, label, {
      before: (p) => p.on('console', (m) => {
        if (/^warn/.test(m.type()) && /\?motion/.test(m.text())) warnings.push(m.text());
      }),
    });
    try {
      await clickToStart(page);
      await waitFor(page, () => Module.showStats.clockLagMs >= 0 && Module._webShowMs() > 0, 30000);
      const seen = await page.evaluate(async () => {
        const out = [];
        const until = performance.now() + 1500;
        while (performance.now() < until) {
          out.push(Module._webShowMs());
          await new Promise((r) => requestAnimationFrame(r));
        }
        return out;
      });
      const between = seen.filter((ms) => ms % 40 !== 0).length;
      const keys = new Set(seen.map((ms) => Math.floor(ms / 40))).size;
      // 1.5 s holds about 37 keys; a loaded machine still shows 10.
      const moved = keys >= 10;
      const shown = c.keyed ? between === 0 : between * 2 >= seen.length;
      const warnedRight = c.warned ? warnings.length > 0 : warnings.length === 0;
      const text = `${label} (${c.keyed ? 'keyed' : 'smooth'}): ${between} of ${seen.length} pictures ` +
        `between the 40 ms keys, ${keys} keys passed` +
        (warnings.length ? `, warned "${warnings[0]}"` : ', no warning');
      if (shown && moved && warnedRight) pass(text);
      else fail(text);
    } finally {
      await page.close();
    }
  }
}

// (b) and (c): the music, and Escape, on one normal run.
async function testMusicAndEscape(browser, url, tmp) {
  const wav = path.join(tmp, 'first-second.wav');
  await run(capture, ['--to', '1', '--wav', wav]);
  const native = readWavSamples(wav);
  const page = await openPage(browser, `${url}?record`, 'music');
  const figures = {};
  try {
    const navigated = await page.evaluate(() => performance.now());
    await clickToStart(page);
    await waitFor(page, () => Module.webAudioStats && Module.webAudioStats.songFramesOut >= 44100, 30000);
    const s = await page.evaluate(() => {
      const a = Module.webAudioStats, st = Module.showStats;
      return {
        recorded: Array.from(a.recorded), startedAt: st.startedAt, firstFrameAt: st.firstFrameAt,
        playbackStartedAt: st.playbackStartedAt, firstSongBlockAt: a.firstSongBlockAt,
        songAudibleAt: a.songAudibleAt, clockLagMs: st.clockLagMs,
        bufferFrames: a.bufferFrames, rate: a.rate, baseLatency: a.baseLatency,
        outputLatency: a.outputLatency,
      };
    });
    let differing = 0;
    const n = Math.min(native.length, s.recorded.length);
    for (let i = 0; i < n; i++) if (native[i] !== s.recorded[i]) differing++;
    const text = `first second of music: ${n / 2} frames from the page, ${native.length / 2} ` +
      `natively, ${differing} samples differ`;
    if (n === 88200 && native.length === 88200 && differing === 0) pass(text);
    else fail(text);

    // The picture's clock is held back until the song's first sample is heard.
    const heard = s.songAudibleAt - s.playbackStartedAt;
    const syncText = `music heard ${heard.toFixed(0)} ms after the start of playback, ` +
      `picture clock held back ${s.clockLagMs} ms`;
    if (heard > 0 && Math.abs(heard - s.clockLagMs) <= 5) pass(syncText);
    else fail(syncText);

    const t0 = await page.evaluate(() => [Module.webAudioStats.songFramesOut, performance.now()]);
    await new Promise((r) => setTimeout(r, 10000));
    const t1 = await page.evaluate(() => [Module.webAudioStats.songFramesOut, performance.now()]);
    const speed = (t1[0] - t0[0]) / (((t1[1] - t0[1]) / 1000) * 44100);
    const speedText = `music over ${((t1[1] - t0[1]) / 1000).toFixed(1)} s: ${(100 * speed).toFixed(1)} % of real time`;
    if (Math.abs(speed - 1) <= 0.05) pass(speedText);
    else fail(speedText);

    const st = await page.evaluate(() => JSON.parse(JSON.stringify(Module.showStats)));
    figures.firstFrameFromStartMs = s.firstFrameAt - s.startedAt;
    figures.firstFrameFromNavigationMs = s.firstFrameAt - navigated;
    figures.scene0Fps = (st.composed[0] * 1000) / (t1[1] - st.sceneStartedAt[0]);
    figures.musicHeardMs = s.songAudibleAt - s.playbackStartedAt;
    figures.clockLagMs = s.clockLagMs;
    figures.bufferMs = (1000 * s.bufferFrames) / s.rate;
    figures.outputLatencyMs = 1000 * (s.baseLatency + s.outputLatency);

    // In the background the page draws nothing, so no frames pile up, and
    // the music goes on at real time; back in front, the show goes on.
    const hidden = await browser.newPage();
    await hidden.bringToFront();
    const probe = () => page.evaluate(() => ({
      visible: document.visibilityState, at: performance.now(),
      passes: Module.showStats.passes.reduce((a, b) => a + b),
      music: Module.webAudioStats.songFramesOut,
    }));
    const h0 = await probe();
    // Long enough that the script processor's 93 ms blocks do not blur the rate.
    await new Promise((r) => setTimeout(r, 5000));
    const h1 = await probe();
    await page.bringToFront();
    await hidden.close();
    await new Promise((r) => setTimeout(r, 1000));
    const h2 = await probe();
    const hiddenSpeed = (h1.music - h0.music) / (((h1.at - h0.at) / 1000) * 44100);
    const hiddenText = `in the background (${h1.visible}) for ${((h1.at - h0.at) / 1000).toFixed(1)} s: ` +
      `${h1.passes - h0.passes} passes, music at ${(100 * hiddenSpeed).toFixed(1)} % of real time; ` +
      `${h2.passes - h1.passes} passes in the second after`;
    if (h1.visible === 'hidden' && h1.passes - h0.passes <= 2 && Math.abs(hiddenSpeed - 1) <= 0.05 &&
        h2.passes - h1.passes >= 5)
      pass(hiddenText);
    else fail(hiddenText);

    // Full screen on F, the picture's 4:3 kept.
    await page.keyboard.press('f');
    await waitFor(page, () => !!document.fullscreenElement, 2000).catch(() => {});
    const fs1 = await page.evaluate(() => {
      const r = document.getElementById('canvas').getBoundingClientRect();
      return { full: !!document.fullscreenElement, ratio: r.width / r.height,
        ended: Module.showStats.exitCode !== null };
    });
    const fsText = `F: full screen ${fs1.full}, canvas ${fs1.ratio.toFixed(3)}:1, show ${fs1.ended ? 'ended' : 'going on'}`;
    if (fs1.full && Math.abs(fs1.ratio - 4 / 3) < 0.01 && !fs1.ended) pass(fsText);
    else fail(fsText);

    // (c) Escape ends it at once.
    const pressed = await page.evaluate(() => performance.now());
    await page.keyboard.press('Escape');
    await waitFor(page, () => Module.showStats.exitCode !== null, 2000).catch(() => {});
    const end = await page.evaluate(() => ({
      code: Module.showStats.exitCode, at: performance.now(),
      passes: Module.showStats.passes.reduce((a, b) => a + b),
      status: document.getElementById('status').textContent,
      audio: Module.audioContext ? Module.audioContext.state : 'none',
    }));
    await new Promise((r) => setTimeout(r, 300));
    const later = await page.evaluate(() => Module.showStats.passes.reduce((a, b) => a + b));
    const escText = `Escape: exit code ${end.code} after at most ${(end.at - pressed).toFixed(0)} ms, ` +
      `"${end.status}" shown, audio ${end.audio}, ${later - end.passes} passes after`;
    if (end.code === 0 && end.status === 'The end' && later === end.passes && end.audio !== 'running')
      pass(escText);
    else fail(escText);
  } finally {
    await page.close();
  }
  return figures;
}

// The end of the show: a frame past it runs the whole show on the virtual
// clock, then the final music fade (its clock moves a millisecond a read),
// and the page says "The end".
async function testEnd(browser, url) {
  const page = await openPage(browser, `${url}?frame=99999`, 'end of the show');
  try {
    await waitFor(page, () => Module.showStats.exitCode !== null, 90000);
    const end = await page.evaluate(() => ({
      code: Module.showStats.exitCode, fade: Module.showStats.fadeStartedAt,
      ended: Module.showStats.endedAt, status: document.getElementById('status').textContent,
      passes: Module.showStats.passes,
    }));
    const text = `end of the show: passes per scene ${end.passes.join('/')}, fade ` +
      `${end.fade >= 0 ? 'run' : 'missing'}, exit code ${end.code}, "${end.status}" shown`;
    if (end.code === 0 && end.fade >= 0 && end.ended >= end.fade && end.status === 'The end' &&
        end.passes.every((n) => n > 0))
      pass(text);
    else fail(text);
  } finally {
    await page.close();
  }
}

// (d) A damaged archive: the show's own message, in the page.
async function testDamagedArchive(browser, tmp) {
  const dir = path.join(tmp, 'damaged-site');
  fs.mkdirSync(dir, { recursive: true });
  for (const f of fs.readdirSync(site)) fs.copyFileSync(path.join(site, f), path.join(dir, f));
  const archive = fs.readFileSync(path.join(site, 'zivi.dat'));
  // Neither the magic at its start nor the trailer at its end is found.
  for (let i = 0; i < 4; i++) archive[i] ^= 0x5a;
  for (let i = archive.length - 8; i < archive.length; i++) archive[i] ^= 0x5a;
  fs.writeFileSync(path.join(dir, 'zivi.dat'), archive);
  const server = await serve(dir);
  const page = await openPage(browser, server.url, 'damaged archive');
  try {
    await clickToStart(page);
    await waitFor(page, () => !document.getElementById('box').hidden, 30000);
    const box = await page.evaluate(() => ({
      caption: document.getElementById('box-caption').textContent,
      text: document.getElementById('box-text').textContent,
      note: document.getElementById('box-note').hidden ? '' : document.getElementById('box-note').textContent,
    }));
    await page.click('#box-buttons button');
    await waitFor(page, () => Module.showStats.exitCode !== null, 5000).catch(() => {});
    const end = await page.evaluate(() => ({ code: Module.showStats.exitCode,
      hint: document.getElementById('hint').textContent }));
    const code = end.code;
    const text = `damaged archive: box "${box.caption}": "${box.text}" ("${box.note}"), then exit ` +
      `code ${code}, "${end.hint}"`;
    const tried = new RegExp(`^The page fetched zivi\\.dat \\(${archive.length} bytes\\) from http://`);
    if (box.caption === 'Demo Problem Report' && box.text === 'Unable to mount data file storage!' &&
        tried.test(box.note) && end.hint === box.note && code === 1)
      pass(text);
    else fail(text);
  } finally {
    await page.close();
    await server.close();
  }
}

// (h) The player's controls in the page against the native player's.
// Pressed in order; after the first (a pause at whatever time the show has
// reached) every one is compared. 'bar' is a click on the seek bar, 'swipe+'
// and 'swipe-' horizontal swipes; natively those are the seek the bar asked
// for and the Right and Left keys.
const controls = ['space', 'home', 'right', 'right', 'shift+right', 'left', 'shift+left', 'pgdn',
  'ctrl+right', 'ctrl+right', 'ctrl+left', 's', 'pgup', 'bar', 'swipe+', 'swipe-', 'swipe+'];
const domKeys = { space: 'Space', left: 'ArrowLeft', right: 'ArrowRight', home: 'Home',
  pgup: 'PageUp', pgdn: 'PageDown', s: 'KeyS' };

async function testControls(browser, url, tmp) {
  const downloads = path.join(tmp, 'downloads');
  fs.mkdirSync(downloads, { recursive: true });
  const page = await openPage(browser, url, 'controls');
  const client = await page.target().createCDPSession();
  try {
    await client.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await clickToStart(page);
    await waitFor(page, () => Module.showStats.clockLagMs >= 0 && Module._webShowMs() > 0, 30000);
    const look = () => page.evaluate(() => ({
      ms: Module._webShowMs(), paused: Module._webPaused(),
      status: Module.UTF8ToString(Module._webStatusLine()), barHidden: document.getElementById('bar').hidden,
      at: performance.now(),
    }));
    // Once what a press does has been drawn, the show stands (paused).
    async function settled(before) {
      const deadline = Date.now() + 10000;
      let last = null;
      for (;;) {
        await new Promise((r) => setTimeout(r, 150));
        const now = await look();
        if (last && now.ms === last.ms && now.status === last.status && now.status &&
            (now.status !== before.status || now.ms !== before.ms || Date.now() > deadline - 9000))
          return now;
        if (Date.now() > deadline) return now;
        last = now;
      }
    }
    async function touch(type, x, y) {
      await client.send('Input.dispatchTouchEvent', {
        type, touchPoints: type === 'touchEnd' ? [] : [{ x, y }] });
    }
    async function swipe(dx) {
      await touch('touchStart', 400, 300);
      for (let i = 1; i <= 4; i++) await touch('touchMove', 400 + (dx * i) / 4, 300);
      await touch('touchEnd', 400 + dx, 300);
    }
    async function tap() {
      await touch('touchStart', 400, 300);
      await touch('touchEnd', 400, 300);
    }

    // The bar shows at the start and hides after 2 s without input; a mouse
    // move brings it back.
    await page.mouse.move(100, 100);
    const moved = performance.now();
    const shownAfterMove = !(await look()).barHidden;
    await waitFor(page, () => document.getElementById('bar').hidden, 5000).catch(() => {});
    const hiddenAfter = performance.now() - moved;
    const hidden = (await look()).barHidden;
    await page.mouse.move(200, 150);
    const back = !(await look()).barHidden;
    const barText = `control bar: shown after a mouse move ${shownAfterMove}, hidden ${hidden} ` +
      `${(hiddenAfter / 1000).toFixed(1)} s later, back on a mouse move ${back}`;
    if (shownAfterMove && hidden && hiddenAfter >= 1900 && hiddenAfter <= 3500 && back) pass(barText);
    else fail(barText);

    // The scene marks stand at the scenes' starts.
    const marks = await page.evaluate(() => Array.from(document.querySelectorAll('#marks .mark'),
      (m) => parseFloat(m.style.left)));

    const seen = [];
    let barSeek = -1;
    await client.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
    for (const c of controls) {
      const before = await look();
      if (c === 'bar') {
        const r = await page.evaluate(() => {
          const b = document.getElementById('seek').getBoundingClientRect();
          return { x: b.left, y: b.top, w: b.width, h: b.height };
        });
        await page.mouse.move(r.x + r.w * 0.5, r.y + r.h / 2);
        await page.mouse.down();
        await page.mouse.up();
      } else if (c.startsWith('swipe')) {
        await swipe(c === 'swipe+' ? 150 : -150);
      } else {
        const mods = [];
        if (c.startsWith('shift+')) mods.push('Shift');
        if (c.startsWith('ctrl+')) mods.push('Control');
        for (const m of mods) await page.keyboard.down(m);
        await page.keyboard.press(domKeys[c.replace(/^(shift|ctrl)\+/, '')]);
        for (const m of mods.reverse()) await page.keyboard.up(m);
      }
      seen.push(await settled(before));
      if (c === 'bar') barSeek = await page.evaluate(() => Module.showStats.seeksAsked.slice(-1)[0]);
    }

    const nativeKeys = controls.map((c) => c === 'bar' ? `seek:${barSeek}`
      : c === 'swipe+' ? 'right' : c === 'swipe-' ? 'left' : c);
    const shots = path.join(tmp, 'native-shots');
    fs.mkdirSync(shots, { recursive: true });
    const out = await runOutput(keyReplay, [path.join(native, 'zivi.dat'), shots, ...nativeKeys],
      { SDL_AUDIODRIVER: 'dummy', EGL_PLATFORM: 'surfaceless', VORTIMANCE_DIALOGS: 'console' });
    const lines = out.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
    const expected = lines.filter((l) => 'key' in l);
    const show = lines.find((l) => 'length' in l);
    let same = expected.length === controls.length && seen[0].paused === 1;
    const rows = [];
    for (let i = 1; i < controls.length && i < expected.length; i++) {
      const e = expected[i], g = seen[i];
      const ok = g.ms === e.ms && g.paused === e.paused && g.status === e.status;
      if (!ok) same = false;
      rows.push(`${ok ? '' : 'DIFFERS '}${controls[i]}: page ${g.ms} "${g.status}"` +
        (ok ? '' : `, native ${e.ms} "${e.status}"`));
    }
    const keysText = `${controls.length - 1} keys, swipes and a seek-bar click after a pause: ` +
      `${same ? 'show times and status lines as the native player\'s' : 'not the native player\'s'}\n     ` +
      rows.join('\n     ');
    if (same) pass(keysText);
    else fail(keysText);

    const expectedMarks = show ? show.scenes.slice(1).map((ms) => (100 * ms) / show.length) : [];
    const marksText = `scene marks at ${marks.map((m) => m.toFixed(2)).join(', ')} % of the bar ` +
      `(scene starts ${expectedMarks.map((m) => m.toFixed(2)).join(', ')} %)`;
    if (marks.length === 5 && marks.every((m, i) => Math.abs(m - expectedMarks[i]) < 0.01)) pass(marksText);
    else fail(marksText);

    // S: a PNG of the render size, downloaded under the player's name.
    const shot = await page.evaluate(() => ({ list: Module.showStats.screenshots, size: Module._webFrameSize() }));
    const sIndex = controls.indexOf('s');
    const name = expected[sIndex] ? expected[sIndex].status.replace(/^SCREENSHOT /, '') : '?';
    const file = path.join(downloads, name);
    for (let i = 0; i < 50 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 100));
    const png = fs.existsSync(file) ? readPng(file) : null;
    const w = shot.size >>> 16, h = shot.size & 0xffff;
    const shotText = `S: ${shot.list.length} picture(s) downloaded, ${name} ` +
      `${png ? `${png.width}x${png.height}` : 'missing'} (render size ${w}x${h})`;
    if (shot.list.length === 1 && png && png.width === w && png.height === h && distinctColours(png.rgb) >= 50)
      pass(shotText);
    else fail(shotText);

    // A tap resumes (the bar comes back with it), a second one pauses.
    await waitFor(page, () => document.getElementById('bar').hidden, 5000).catch(() => {});
    const t0 = await look();
    await tap();
    await new Promise((r) => setTimeout(r, 1500));
    const t1 = await look();
    await tap();
    await new Promise((r) => setTimeout(r, 400));
    const t2 = await look();
    await new Promise((r) => setTimeout(r, 600));
    const t3 = await look();
    const tapText = `tap: bar ${t0.barHidden ? 'hidden' : 'shown'} before, ${t1.barHidden ? 'hidden' : 'shown'} ` +
      `after; the show ${t1.paused ? 'stayed paused' : `played on ${(t1.ms - t0.ms).toFixed(0)} ms`}; ` +
      `a second tap ${t2.paused && t3.ms === t2.ms ? 'paused it' : 'did not pause it'}`;
    if (t0.barHidden && !t1.barHidden && t0.paused && !t1.paused && t1.ms - t0.ms > 500 &&
        t2.paused && t3.ms === t2.ms)
      pass(tapText);
    else fail(tapText);
  } finally {
    await client.detach().catch(() => {});
    await page.close();
  }
}

// The player's own figures while playing (Tab), after it has had time to
// step down, at each window size and render mode.
async function benchRates(browser, url) {
  const rows = [];
  for (const [w, h] of [[1280, 960], [1920, 1440]]) {
    for (const mode of ['native', 'original']) {
      const page = await openPage(browser, `${url}${mode === 'original' ? '?render=original' : ''}`,
        `rate ${w}x${h} ${mode}`, { viewport: { width: w, height: h } });
      const steps = [];
      page.on('console', (m) => { if (/frames (were|are) late/.test(m.text())) steps.push(m.text()); });
      try {
        await clickToStart(page);
        await waitFor(page, () => Module._webShowMs() > 0, 30000);
        await new Promise((r) => setTimeout(r, 12000));
        const p0 = await page.evaluate(() => [Module.showStats.passes.reduce((a, b) => a + b), performance.now()]);
        await page.keyboard.press('Tab');
        await new Promise((r) => setTimeout(r, 3000));
        const p1 = await page.evaluate(() => [Module.showStats.passes.reduce((a, b) => a + b), performance.now()]);
        const line = await page.evaluate(() => Module.UTF8ToString(Module._webStatusLine()));
        rows.push(`${w}x${h} ${mode}: player says "${line}"; page counted ` +
          `${(((p1[0] - p0[0]) * 1000) / (p1[1] - p0[1])).toFixed(1)} presents/s` +
          (steps.length ? `; stepped: ${steps.map((s) => s.replace(/^vortimance-play: /, '')).join(' / ')}` : ''));
      } finally {
        await page.close();
      }
    }
  }
  return rows;
}

function sizes() {
  let raw = 0, gz = 0;
  const rows = [];
  for (const f of ['index.html', 'show.js', 'vortimance.js', 'vortimance.wasm', 'zivi.dat']) {
    const data = fs.readFileSync(path.join(site, f));
    const z = zlib.gzipSync(data, { level: 9 }).length;
    raw += data.length;
    gz += z;
    rows.push(`${f} ${(data.length / 1024).toFixed(0)} KB (gzip ${(z / 1024).toFixed(0)} KB)`);
  }
  return { raw, gz, rows };
}

async function main() {
  checkSite(site, chromium);
  for (const exe of [capture, keyReplay])
    if (!fs.existsSync(exe)) throw new Error(`${exe} is missing: build the native tree first`);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vortimance-web-'));
  const server = await serve(site);
  const browser = await launchBrowser(chromium);
  try {
    const fps = await testFrames(browser, server.url, tmp);
    const figures = await testMusicAndEscape(browser, server.url, tmp);
    await testEnd(browser, server.url);
    await testDamagedArchive(browser, tmp);
    await testNativeFrame(browser, server.url, tmp);
    await testProgress(browser, server.url);
    await testMissingArchive(browser, tmp);
    await testControls(browser, server.url, tmp);
    await testMotion(browser, server.url);
    const rates = bench ? await benchRates(browser, server.url) : [];
    const s = sizes();
    const sizeText = `download: ${(s.gz / 1048576).toFixed(2)} MB compressed`;
    if (s.gz < 4 * 1048576) pass(sizeText);
    else fail(sizeText);
    if (consoleErrors.length === 0) pass('no page wrote an error to its console');
    else fail(`console errors:\n  ${consoleErrors.join('\n  ')}`);
    if (bench) {
      console.log(`download: ${(s.raw / 1048576).toFixed(2)} MB, gzip ${(s.gz / 1048576).toFixed(2)} MB`);
      for (const r of s.rows) console.log(`  ${r}`);
      console.log(`first frame: ${figures.firstFrameFromStartMs.toFixed(0)} ms after the start ` +
        `gesture (${figures.firstFrameFromNavigationMs.toFixed(0)} ms after navigation, the click included)`);
      console.log(`scene 0 while playing: ${figures.scene0Fps.toFixed(1)} fps`);
      for (const f of fps) console.log(`held frame ${f.frame} (scene ${f.scene}), unpaced: ${f.fps.toFixed(1)} fps`);
      console.log(`music heard ${figures.musicHeardMs.toFixed(0)} ms after the start of playback ` +
        `(script processor buffer ${figures.bufferMs.toFixed(0)} ms, output latency ` +
        `${figures.outputLatencyMs.toFixed(0)} ms); the picture's clock held back ` +
        `${figures.clockLagMs} ms, leaving ${(figures.musicHeardMs - figures.clockLagMs).toFixed(0)} ms`);
      for (const r of rates) console.log(`frame rate ${r}`);
    }
  } finally {
    await browser.close();
    await server.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  if (failures.length) {
    console.log(`web test: ${failures.length} failure(s)`);
    process.exit(1);
  }
  console.log('web test: all passed');
}

main().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
