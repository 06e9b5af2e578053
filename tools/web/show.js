// The page around the show: loads the program and its archive (with a
// progress bar), waits for a gesture (browsers allow audio only after one),
// starts the show, keeps the canvas's pixels the screen's at any size, shows
// the show's message boxes, and says when the show has ended. The show draws
// at the canvas's own pixels with anti-aliasing (?msaa=0|2|4|8, 4 by
// default), or at its own 640 x 480 scaled up with ?render=original;
// ?motion=keyed shows the show's own 25 poses a second (smooth by default). With
// ?frame=N it holds frame N on the show's virtual clock instead (no music,
// no gesture needed): tests compare that picture with the capture tool's.
// While the show plays, the player inside it takes the keys (Space, arrows,
// Home, PageUp/PageDown, S, F, Tab); touch and the control bar reach the same
// player through its exported functions: a tap pauses or resumes, a swipe
// seeks as the arrow keys do, the bar seeks to where it is touched.
'use strict';

(function () {
  const canvas = document.getElementById('canvas');
  const status = document.getElementById('status');
  const progress = document.getElementById('progress');
  const progressText = document.getElementById('progress-text');
  const hint = document.getElementById('hint');
  const stage = document.getElementById('stage');
  const params = new URLSearchParams(location.search);
  const frameParam = params.get('frame');
  const holdFrame = frameParam !== null && /^\d{1,7}$/.test(frameParam) ? Number(frameParam) : -1;
  const msaaParam = params.get('msaa');
  const msaa = msaaParam !== null && /^[01248]$/.test(msaaParam) ? Number(msaaParam) : -1;
  if (msaaParam !== null && msaa < 0) console.warn('vortimance: ?msaa takes 0, 2, 4 or 8');
  const renderOriginal = params.get('render') === 'original';
  // As the player's --motion: smooth (the default) moves the scenes at every
  // animation frame, keyed shows the show's own 25 poses a second.
  const motionParam = params.get('motion');
  const motion = motionParam === 'keyed' ? 0 : motionParam === 'smooth' ? 1 : -1;
  if (motionParam !== null && motion < 0) console.warn('vortimance: ?motion takes smooth or keyed');
  // A phone or tablet: no keys to press, and a tap rather than a click.
  const touch = window.matchMedia('(hover: none) and (pointer: coarse)').matches;
  const startPrompt = touch ? 'tap to start' : 'click or press a key to start';

  const stats = {
    navigationStart: 0,
    startedAt: -1, playbackStartedAt: -1, firstFrameAt: -1, fadeStartedAt: -1, endedAt: -1,
    passes: [0, 0, 0, 0, 0, 0], composed: [0, 0, 0, 0, 0, 0],
    sceneStartedAt: [-1, -1, -1, -1, -1, -1], scene: -1,
    exitCode: null, heldFrame: -1, clockLagMs: -1,
    // Screenshots the page downloaded (S): name, size, PNG bytes.
    screenshots: [],
    // Show times the seek bar asked the player for.
    seeksAsked: [],
    // What the page fetched: bytes so far and in all (0: not known), and how
    // often the progress bar moved.
    downloads: {}, progressUpdates: 0, loadError: '',
  };

  let runtimeReady = false;
  let archive = null;
  let archiveNote = '';  // what the page fetched and handed to the show
  let failed = false;    // a download failed: the show cannot start
  let wantStart = holdFrame >= 0;
  let started = false;
  let ended = false;

  function say(text) {
    status.textContent = text;
    status.hidden = !text;
    status.classList.remove('error');
  }

  function showHint(text) {
    hint.textContent = text;
    hint.hidden = !text;
  }

  // --- Downloads, with progress ---------------------------------------------

  const expectedSizes = (() => {
    try {
      return JSON.parse(document.getElementById('sizes').textContent) || {};
    } catch (e) {
      return {};
    }
  })();
  const loads = {};  // name -> { loaded, total, done }

  function megabytes(n) {
    return (n / 1048576).toFixed(1);
  }

  function showProgress() {
    if (failed) return;
    let loaded = 0, total = 0, known = true, done = true;
    const parts = [];
    for (const [name, l] of Object.entries(loads)) {
      loaded += l.loaded;
      total += l.total;
      if (!l.total) known = false;
      if (!l.done) done = false;
      parts.push(l.total ? `${name} ${megabytes(l.loaded)} of ${megabytes(l.total)} MB`
        : `${name} ${megabytes(l.loaded)} MB`);
    }
    const fraction = known && total ? Math.min(1, loaded / total) : 0;
    if (known && total) progress.value = fraction;
    else progress.removeAttribute('value');  // the bar shows activity only
    progress.hidden = done;
    progressText.hidden = done;
    progressText.textContent = parts.join(' · ') +
      (known && total ? ` (${Math.floor(100 * fraction)} %)` : '');
    stats.progressUpdates++;
  }

  // The reason a download failed, naming the file: its HTTP status, or what
  // went wrong on the way.
  const statusTexts = { 400: 'Bad Request', 401: 'Unauthorized', 403: 'Forbidden', 404: 'Not Found',
    410: 'Gone', 500: 'Internal Server Error', 502: 'Bad Gateway', 503: 'Service Unavailable',
    504: 'Gateway Timeout' };
  function httpError(name, r) {
    const text = r.statusText || statusTexts[r.status] || 'HTTP error';
    return new Error(`${name}: ${r.status} ${text}`);
  }
  function loadFailed(text) {
    if (failed) return;
    failed = true;
    stats.loadError = text;
    progress.hidden = true;
    progressText.hidden = true;
    say(text);
    status.classList.add('error');
    showHint('The show cannot start without it: reload the page to try again.');
    console.warn('vortimance: ' + text);
  }

  // The response's bytes as they arrive, counted for the progress bar.
  function countedBody(name, r) {
    const l = loads[name];
    if (!r.body || typeof TransformStream !== 'function') return null;
    return r.body.pipeThrough(new TransformStream({
      transform(chunk, controller) {
        l.loaded += chunk.byteLength;
        if (l.total && l.loaded > l.total) l.total = 0;  // the size was wrong: bytes only
        showProgress();
        controller.enqueue(chunk);
      },
      flush() {
        l.done = true;
        showProgress();
      },
    }));
  }

  function startDownload(name) {
    loads[name] = { loaded: 0, total: 0, done: false };
    stats.downloads[name] = loads[name];
    return fetch(name).catch((e) => {
      throw new Error(`${name}: the download failed (${e.message})`);
    }).then((r) => {
      if (!r.ok) throw httpError(name, r);
      // The size is the Content-Length where the transfer is not compressed
      // (then it counts other bytes), else the size the build wrote into the
      // page.
      const length = Number(r.headers.get('Content-Length'));
      loads[name].total = !r.headers.get('Content-Encoding') && length > 0 ? length
        : expectedSizes[name] > 0 ? expectedSizes[name] : 0;
      showProgress();
      return r;
    });
  }

  async function readAll(name, r) {
    const body = countedBody(name, r);
    const data = new Uint8Array(await (body ? new Response(body) : r).arrayBuffer());
    loads[name].loaded = data.length;
    loads[name].done = true;
    showProgress();
    return data;
  }

  // The canvas's pixels follow its size on the screen, so the show is
  // scaled once, by the device, and stays sharp.
  function fitCanvas() {
    const r = canvas.getBoundingClientRect();
    const dpr = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(r.width * dpr));
    const h = Math.max(1, Math.round(r.height * dpr));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
  }
  window.addEventListener('resize', fitCanvas);
  if (typeof ResizeObserver === 'function') new ResizeObserver(fitCanvas).observe(canvas);
  fitCanvas();

  // In full screen the browser would take Escape to leave it; the keyboard
  // lock hands it to the show (holding Escape still leaves full screen).
  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().then(() => {
        if (navigator.keyboard && navigator.keyboard.lock)
          navigator.keyboard.lock(['Escape']).catch(() => {});
      }).catch(() => {});
    }
  }
  function setFullScreen(on) {
    if (!!document.fullscreenElement !== !!on) toggleFullScreen();
  }

  // --- The control bar and touch ----------------------------------------------
  // Shown while the show plays, hidden after 2 s without input, back on a
  // movement, a tap or a key. Every control is the player's own: the page
  // only calls it and reads its figures back.

  const bar = document.getElementById('bar');
  const playButton = document.getElementById('play');
  const seekBar = document.getElementById('seek');
  const seekFill = document.getElementById('seek-fill');
  const timeText = document.getElementById('time');
  const barIdleMs = 2000;
  let barTimer = 0;
  let playerOn = false;  // playback has started in the player (not a held frame)
  const VK = { space: 32, left: 37, right: 39, f: 70 };

  function showBar() {
    if (!playerOn || ended) return;
    bar.hidden = false;
    clearTimeout(barTimer);
    barTimer = setTimeout(() => { bar.hidden = true; }, barIdleMs);
  }

  function clock(ms) {
    const s = Math.max(0, Math.floor(ms / 1000));
    return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
  }

  // The scene marks, once the player knows the scenes' lengths.
  function placeMarks() {
    const length = Module._webShowLengthMs();
    const marks = document.getElementById('marks');
    marks.textContent = '';
    for (let i = 1; length > 0; i++) {
      const at = Module._webSceneStartMs(i);
      if (at < 0) break;
      const m = document.createElement('div');
      m.className = 'mark';
      m.style.left = `${(100 * at) / length}%`;
      m.title = `scene ${i}`;
      marks.appendChild(m);
    }
  }

  function updateBar() {
    if (!playerOn || ended) return;
    const length = Module._webShowLengthMs(), at = Module._webShowMs();
    if (length > 0 && at >= 0) {
      seekFill.style.width = `${Math.min(100, (100 * at) / length)}%`;
      timeText.textContent = `${clock(at)} / ${clock(length)}`;
    }
    const paused = Module._webPaused() === 1;
    playButton.textContent = paused ? 'Play' : 'Pause';
    playButton.title = paused ? 'Play (Space)' : 'Pause (Space)';
    requestAnimationFrame(updateBar);
  }

  function seekToPointer(e) {
    const r = seekBar.getBoundingClientRect();
    const length = Module._webShowLengthMs();
    if (!(r.width > 0) || !(length > 0)) return;
    const x = Math.min(1, Math.max(0, (e.clientX - r.left) / r.width));
    const ms = Math.round(x * length);
    stats.seeksAsked.push(ms);
    Module._webSeekMs(ms);
  }

  // The bar's buttons never take the focus: Space stays the player's key.
  for (const b of bar.querySelectorAll('button')) {
    b.addEventListener('mousedown', (e) => e.preventDefault());
  }
  bar.addEventListener('click', (e) => e.stopPropagation());
  bar.addEventListener('touchend', (e) => e.stopPropagation());
  playButton.addEventListener('click', () => {
    Module._webKey(VK.space, 0);
    showBar();
  });
  seekBar.addEventListener('pointerdown', (e) => {
    seekBar.setPointerCapture(e.pointerId);
    seekToPointer(e);
    showBar();
  });
  seekBar.addEventListener('pointermove', (e) => {
    if (seekBar.hasPointerCapture(e.pointerId)) seekToPointer(e);
  });
  document.getElementById('fullscreen').addEventListener('click', (e) => {
    e.stopPropagation();
    if (!playerOn || !Module._webKey(VK.f, 0)) toggleFullScreen();
  });

  // A tap pauses or resumes; a horizontal swipe of at least swipePx is the
  // Left or Right key (Shift's shorter seek for a short swipe would be a
  // guess: one gesture, one key).
  const swipePx = 40, tapPx = 12, tapMs = 400;
  let touchStart = null;
  stage.addEventListener('touchstart', (e) => {
    showBar();
    if (e.touches.length !== 1) {
      touchStart = null;
      return;
    }
    const t = e.touches[0];
    touchStart = { x: t.clientX, y: t.clientY, at: performance.now() };
  }, { passive: true });
  stage.addEventListener('touchend', (e) => {
    if (!playerOn || ended || !touchStart || e.changedTouches.length !== 1) return;
    const t = e.changedTouches[0];
    const dx = t.clientX - touchStart.x, dy = t.clientY - touchStart.y;
    const took = performance.now() - touchStart.at;
    touchStart = null;
    // No click follows: it would count as a second gesture.
    if (e.cancelable) e.preventDefault();
    if (Math.abs(dx) >= swipePx && Math.abs(dx) > 2 * Math.abs(dy)) {
      Module._webKey(dx > 0 ? VK.right : VK.left, 0);
    } else if (Math.abs(dx) <= tapPx && Math.abs(dy) <= tapPx && took <= tapMs) {
      Module._webKey(VK.space, 0);
    }
  });
  for (const type of ['mousemove', 'mousedown', 'keydown', 'wheel'])
    window.addEventListener(type, showBar, { passive: true });

  // S: the player's picture as a PNG download, named as the player names
  // its screenshot files.
  function downloadPicture(image, name) {
    const c = document.createElement('canvas');
    c.width = image.width;
    c.height = image.height;
    c.getContext('2d').putImageData(image, 0, 0);
    c.toBlob((blob) => {
      if (!blob) return;
      stats.screenshots.push({ name: name, width: image.width, height: image.height, bytes: blob.size });
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = name;
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    }, 'image/png');
  }

  // A message box of the show: resolves with the button's code (1 OK,
  // 6 Yes, 7 No) when the viewer answers.
  function showMessageBox(text, caption, yesNo) {
    return new Promise((resolve) => {
      const box = document.getElementById('box');
      document.getElementById('box-caption').textContent = caption;
      document.getElementById('box-text').textContent = text;
      // A problem before the first picture: the box also says what the page
      // handed the show.
      const note = document.getElementById('box-note');
      note.textContent = stats.firstFrameAt < 0 ? archiveNote : '';
      note.hidden = !note.textContent;
      const buttons = document.getElementById('box-buttons');
      buttons.textContent = '';
      const choices = yesNo ? [['Yes', 6], ['No', 7]] : [['OK', 1]];
      function answer(code) {
        box.hidden = true;
        window.removeEventListener('keydown', onKey, true);
        resolve(code);
      }
      function onKey(e) {
        if (e.key === 'Enter') answer(choices[0][1]);
        else if (e.key === 'Escape') answer(choices[choices.length - 1][1]);
        else return;
        e.preventDefault();
        e.stopImmediatePropagation();
      }
      for (const [label, code] of choices) {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = label;
        b.addEventListener('click', (e) => { e.stopPropagation(); answer(code); });
        buttons.appendChild(b);
      }
      window.addEventListener('keydown', onKey, true);
      box.hidden = false;
      buttons.firstChild.focus();
    });
  }

  function onShowEvent(what, a, b) {
    const now = performance.now();
    if (what === 'pass') {
      stats.passes[a]++;
      if (b) stats.composed[a]++;
      if (stats.scene !== a) {
        stats.scene = a;
        stats.sceneStartedAt[a] = now;
      }
      if (b && stats.firstFrameAt < 0) {
        stats.firstFrameAt = now;
        say('');
      }
    } else if (what === 'playback-started') {
      stats.playbackStartedAt = now;
      if (holdFrame < 0) {
        playerOn = true;
        placeMarks();
        showBar();
        requestAnimationFrame(updateBar);
      }
    } else if (what === 'fade-started') {
      stats.fadeStartedAt = now;
    } else if (what === 'ended') {
      stats.endedAt = now;
    } else if (what === 'clock-lag') {
      stats.clockLagMs = a;
    } else if (what === 'held') {
      stats.heldFrame = a;
    }
  }

  function onShowEnded(code) {
    ended = true;
    bar.hidden = true;
    stats.exitCode = code;
    if (Module.audioNode) {
      Module.audioNode.onaudioprocess = null;
      Module.audioNode.disconnect();
      Module.audioNode = null;
    }
    if (Module.audioContext) Module.audioContext.close().catch(() => {});
    canvas.hidden = true;
    say(code === 0 ? 'The end' : 'The show stopped.');
    // A show that stopped before its first picture: what the page had
    // handed it (its own message was in the box).
    if (code !== 0 && stats.firstFrameAt < 0) showHint(archiveNote);
  }

  function start() {
    if (started || failed || !runtimeReady || !wantStart || !archive) return;
    started = true;
    say(holdFrame >= 0 ? '' : 'Loading the show…');
    showHint('');
    // The show mounts "zivi.dat" from its current directory.
    Module.FS.writeFile('/zivi.dat', archive);
    archive = null;
    stats.startedAt = performance.now();
    canvas.focus();
    Module.callMain([]);
  }

  function gesture(e) {
    if (ended) {
      if (e.type === 'keydown' || e.type === 'click') location.reload();
      return;
    }
    if (wantStart || failed) return;
    if (e.type === 'keydown' && e.key === 'Escape') return;
    wantStart = true;
    // Remembered while the downloads go on.
    if (!runtimeReady || !archive) showHint('starts when loaded');
    try {
      Module.audioContext = new AudioContext({ sampleRate: 44100 });
      Module.audioContext.resume();
    } catch (err) {
      console.warn('vortimance: no Web Audio: ' + err);
    }
    start();
  }
  window.addEventListener('click', gesture);
  window.addEventListener('keydown', (e) => {
    // A held frame has no player to take F.
    if ((e.key === 'f' || e.key === 'F') && holdFrame >= 0) {
      if (started && !ended && !e.repeat) toggleFullScreen();
    }
    gesture(e);
  });

  window.Module = {
    canvas: canvas,
    // pace=free: a held frame is drawn as fast as the device can, not once
    // an animation frame (for frame rate figures).
    showOptions: { holdFrame: holdFrame, unpaced: params.get('pace') === 'free',
      renderOriginal: renderOriginal, msaa: msaa, motion: motion },
    showStats: stats,
    showMessageBox: showMessageBox,
    setFullScreen: setFullScreen,
    downloadPicture: downloadPicture,
    onShowEvent: onShowEvent,
    onShowEnded: onShowEnded,
    print: (text) => console.log(text),
    // The show's standard error carries the reasons it adds after its boxes
    // (the boxes themselves appear in the page); a crash still throws.
    printErr: (text) => console.warn(text),
    onRuntimeInitialized: () => {
      runtimeReady = true;
      ready();
    },
    // The page fetches the program itself, for the progress bar; it is
    // compiled while it arrives where the server labels it as WebAssembly.
    instantiateWasm: (imports, receive) => {
      wasmResponse.then((r) => {
        const body = countedBody('vortimance.wasm', r);
        const wasm = (r.headers.get('Content-Type') || '').split(';')[0].trim() === 'application/wasm';
        if (body && wasm && WebAssembly.instantiateStreaming) {
          return WebAssembly.instantiateStreaming(
            new Response(body, { headers: { 'Content-Type': 'application/wasm' } }), imports);
        }
        return (body ? new Response(body) : r).arrayBuffer().then((b) => WebAssembly.instantiate(b, imports));
      }).then((result) => {
        loads['vortimance.wasm'].done = true;
        showProgress();
        receive(result.instance, result.module);
      }).catch((e) => {
        loadFailed(/^vortimance\.wasm: /.test(e.message) ? e.message
          : `vortimance.wasm: the program could not be started (${e.message})`);
      });
      return {};
    },
  };
  if (params.get('record') !== null) Module.webAudioRecordFrames = 44100;

  // Everything is in: the prompt, or the start a gesture asked for already.
  function ready() {
    if (failed || !runtimeReady || !archive) return;
    if (!wantStart) say(startPrompt);
    start();
  }

  stats.navigationStart = performance.timeOrigin;
  say('Loading…');
  const wasmResponse = startDownload('vortimance.wasm');
  wasmResponse.catch((e) => loadFailed(e.message));
  startDownload('zivi.dat').then((r) => readAll('zivi.dat', r)).then((data) => {
    archive = data;
    archiveNote = `The page fetched zivi.dat (${data.length} bytes) from ` +
      `${new URL('zivi.dat', location.href).href} and handed it to the show.`;
    ready();
  }).catch((e) => loadFailed(e.message));

  const program = document.createElement('script');
  program.src = 'vortimance.js';
  program.async = true;
  program.onerror = () => loadFailed('vortimance.js: the download failed');
  document.body.appendChild(program);
})();
