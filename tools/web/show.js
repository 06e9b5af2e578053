// The page around the show: loads the program and its archive, waits for a
// gesture (browsers allow audio only after one), starts the show, keeps the
// canvas sharp at any size, shows the show's message boxes, and says when
// the show has ended. With ?frame=N it holds frame N on the show's virtual
// clock instead (no music, no gesture needed): tests compare that picture
// with the capture tool's.
'use strict';

(function () {
  const canvas = document.getElementById('canvas');
  const status = document.getElementById('status');
  const stage = document.getElementById('stage');
  const params = new URLSearchParams(location.search);
  const frameParam = params.get('frame');
  const holdFrame = frameParam !== null && /^\d{1,7}$/.test(frameParam) ? Number(frameParam) : -1;

  const stats = {
    navigationStart: 0,
    startedAt: -1, playbackStartedAt: -1, firstFrameAt: -1, fadeStartedAt: -1, endedAt: -1,
    passes: [0, 0, 0, 0, 0, 0], composed: [0, 0, 0, 0, 0, 0],
    sceneStartedAt: [-1, -1, -1, -1, -1, -1], scene: -1,
    exitCode: null, heldFrame: -1, clockLagMs: -1,
  };

  let runtimeReady = false;
  let archive = null;
  let archiveFailed = false;
  let wantStart = holdFrame >= 0;
  let started = false;
  let ended = false;

  function say(text) {
    status.textContent = text;
    status.hidden = !text;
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
  document.getElementById('fullscreen').addEventListener('click', (e) => {
    e.stopPropagation();
    toggleFullScreen();
  });

  // A message box of the show: resolves with the button's code (1 OK,
  // 6 Yes, 7 No) when the viewer answers.
  function showMessageBox(text, caption, yesNo) {
    return new Promise((resolve) => {
      const box = document.getElementById('box');
      document.getElementById('box-caption').textContent = caption;
      document.getElementById('box-text').textContent = text;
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
    stats.exitCode = code;
    if (Module.audioNode) {
      Module.audioNode.onaudioprocess = null;
      Module.audioNode.disconnect();
      Module.audioNode = null;
    }
    if (Module.audioContext) Module.audioContext.close().catch(() => {});
    canvas.hidden = true;
    say(code === 0 ? 'The end' : 'The show stopped.');
  }

  function start() {
    if (started || !runtimeReady || !wantStart) return;
    if (!archive && !archiveFailed) return;
    started = true;
    say(holdFrame >= 0 ? '' : 'Loading the show…');
    // The show mounts "zivi.dat" from its current directory; without it the
    // show reports that itself.
    if (archive) Module.FS.writeFile('/zivi.dat', archive);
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
    if (wantStart) return;
    if (e.type === 'keydown' && e.key === 'Escape') return;
    wantStart = true;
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
    if (e.key === 'f' || e.key === 'F') {
      if (started && !ended && !e.repeat) toggleFullScreen();
    }
    gesture(e);
  });

  window.Module = {
    canvas: canvas,
    // pace=free: a held frame is drawn as fast as the device can, not once
    // an animation frame (for frame rate figures).
    showOptions: { holdFrame: holdFrame, unpaced: params.get('pace') === 'free' },
    showStats: stats,
    showMessageBox: showMessageBox,
    onShowEvent: onShowEvent,
    onShowEnded: onShowEnded,
    print: (text) => console.log(text),
    // The show's standard error carries the reasons it adds after its boxes
    // (the boxes themselves appear in the page); a crash still throws.
    printErr: (text) => console.warn(text),
    onRuntimeInitialized: () => {
      runtimeReady = true;
      if (!wantStart) say('click or press a key to start');
      start();
    },
  };
  if (params.get('record') !== null) Module.webAudioRecordFrames = 44100;

  stats.navigationStart = performance.timeOrigin;
  fetch('zivi.dat').then((r) => {
    if (!r.ok) throw new Error('HTTP ' + r.status);
    return r.arrayBuffer();
  }).then((data) => {
    archive = new Uint8Array(data);
    start();
  }).catch(() => {
    archiveFailed = true;
    start();
  });
})();
