// The page around the demo: the canvas, the sound, the keys and the clock the machine is paced
// by. The program (frostwick.js and its .wasm) calls FrostwickPage at each retrace: it hands
// over its sound, takes the keys typed, and asks how far it is ahead of what is heard, waiting
// for a timer while it is too far ahead. It keeps its frames until their
// moment is heard, and draws one only then, and only when it shows something new.
'use strict';

const FrostwickPage = (() => {
  const TICKS_PER_SECOND = 1193182;
  const RATE_HZ = 48000;
  // How far the machine runs ahead of what is heard, so that a picture is ready when its
  // moment comes and the sound's queue never runs dry between two of the program's waits.
  const LEAD_MS = 80;
  // Behind the wall clock by more than this (the tab was hidden, the computer stalled), the
  // machine starts again from now instead of racing to catch up.
  const MAX_LAG_MS = 250;
  const MAX_PENDING_KEYS = 64;

  const parameters = new URLSearchParams(location.search);
  const fast = parameters.has('fast');
  const canvas = document.getElementById('picture');
  const context = canvas.getContext('2d', {alpha: false});
  const nativeCanvas = document.createElement('canvas');
  const nativeContext = nativeCanvas.getContext('2d', {alpha: false});
  const hint = document.getElementById('hint');
  const logElement = document.getElementById('log');
  const fullScreenButton = document.getElementById('full-screen');

  // --- the picture ------------------------------------------------------------------------
  let drawnImage = null;  // the picture on the canvas, at its native size
  let drawnCount = 0;     // pictures drawn so far
  let lastTick = 0;       // the newest retrace the machine has reached

  // The largest 4:3 box that fits the window (the style sheet sizes it), in device pixels. The canvas holds the picture
  // repeated by whole numbers up to the nearest multiple at or above the box; where the box is
  // itself a whole multiple, no dot is blended at all.
  function layout() {
    if (drawnImage === null) return;
    const ratio = window.devicePixelRatio || 1;
    const viewWidth = window.innerWidth;
    const viewHeight = window.innerHeight;
    const boxWidth = Math.max(1, Math.floor(Math.min(viewWidth, viewHeight * 4 / 3)));
    const boxHeight = Math.max(1, Math.floor(boxWidth * 3 / 4));
    const deviceWidth = Math.round(boxWidth * ratio);
    const deviceHeight = Math.round(boxHeight * ratio);
    const width = Math.ceil(deviceWidth / drawnImage.width) * drawnImage.width;
    const height = Math.ceil(deviceHeight / drawnImage.height) * drawnImage.height;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    canvas.style.imageRendering =
        width === deviceWidth && height === deviceHeight ? 'pixelated' : 'auto';
  }

  let startedAt = null;   // the wall-clock moment of the first picture
  let finishedAt = null;

  // A picture the program rendered (RGBA at its native size): it goes to the canvas at once.
  function draw(rgba, width, height) {
    if (startedAt === null) startedAt = performance.now();
    if (drawnImage === null || drawnImage.width !== width || drawnImage.height !== height) {
      drawnImage = new ImageData(width, height);
      nativeCanvas.width = width;
      nativeCanvas.height = height;
      layout();
    }
    drawnImage.data.set(rgba);
    drawnCount += 1;
    nativeContext.putImageData(drawnImage, 0, 0);
    paint();
  }

  function paint() {
    context.imageSmoothingEnabled = false;
    context.drawImage(nativeCanvas, 0, 0, canvas.width, canvas.height);
  }

  // --- the clock --------------------------------------------------------------------------
  let wallAnchor = null;  // {ms, tick}: before sound starts, the wall clock paces
  const sound = {
    state: 'off',         // off, starting, ready (frames go out), playing (the clock)
    context: null,
    post: null,
    firstFrame: 0,        // the machine's frame the first block sent began with
    sent: 0,
    played: 0,            // frames heard so far, as the player last reported
    reportedAt: 0,
    underruns: 0,
  };

  function wallTick(now) {
    return wallAnchor.tick + (now - wallAnchor.ms) * TICKS_PER_SECOND / 1000;
  }

  // The machine's frame the sound has reached: what the player last reported, and the time
  // since, at most a report's worth.
  function playedFrame(now) {
    const sinceReport = Math.min(Math.max(now - sound.reportedAt, 0) * RATE_HZ / 1000, 2048);
    return sound.firstFrame + Math.min(sound.played + sinceReport, sound.sent);
  }

  // The moment being heard: pictures wait for it. The sound reaches the ear the output's
  // latency after the player takes it.
  function heardTick(now = performance.now()) {
    if (sound.state === 'playing') {
      const latency = ((sound.context.outputLatency || 0) + (sound.context.baseLatency || 0)) *
          RATE_HZ;
      return (playedFrame(now) - latency) * TICKS_PER_SECOND / RATE_HZ;
    }
    return wallAnchor === null ? 0 : wallTick(now);
  }

  function aheadMs(tick) {
    lastTick = tick;
    const now = performance.now();
    if (sound.state === 'playing') {
      // Paced by the sound's queue: the machine stays LEAD_MS ahead of what the player took.
      return (tick - playedFrame(now) * TICKS_PER_SECOND / RATE_HZ) * 1000 / TICKS_PER_SECOND -
          LEAD_MS;
    }
    if (wallAnchor === null || tick < wallAnchor.tick ||
        (tick - wallTick(now)) * 1000 / TICKS_PER_SECOND < -MAX_LAG_MS) {
      wallAnchor = {ms: now, tick};
    }
    return (tick - wallTick(now)) * 1000 / TICKS_PER_SECOND - LEAD_MS;
  }

  // The program waits here while it is ahead: a timer's turn, never longer than a display
  // frame, so that a picture whose moment comes meanwhile is drawn in time. (Timers, not
  // animation frames: a page that asks for every animation frame makes the browser compose one
  // each time, which costs more than the whole machine does.) A tab going into hiding ends the
  // wait too, and the program then holds virtual time until it comes back.
  const MAX_WAIT_MS = 16;
  const waiters = [];
  function wait(ms) {
    return new Promise(resolve => {
      const timer = setTimeout(() => {
        waiters.splice(waiters.indexOf(resolve), 1);
        resolve();
      }, fast ? 0 : Math.min(Math.max(ms, 1), MAX_WAIT_MS));
      waiters.push(() => {
        clearTimeout(timer);
        resolve();
      });
    });
  }
  function wakeWaiters() {
    for (const wake of waiters.splice(0)) wake();
  }

  // While the tab is hidden: resolves when it is shown again, or after a while at the latest.
  const shownWaiters = [];
  function untilShown() {
    if (!document.hidden) return Promise.resolve();
    return new Promise(resolve => {
      shownWaiters.push(resolve);
      setTimeout(resolve, 1000);
    });
  }

  // --- the sound --------------------------------------------------------------------------
  function report(message) {
    sound.played = message.played;
    sound.underruns = message.underruns;
    sound.reportedAt = performance.now();
    if (message.started && sound.state === 'ready') sound.state = 'playing';
  }

  async function startSound() {
    if (sound.state !== 'off' || fast) return;
    sound.state = 'starting';
    let audioContext;
    try {
      audioContext = new AudioContext({sampleRate: RATE_HZ, latencyHint: 'interactive'});
    } catch (error) {
      audioContext = new AudioContext({latencyHint: 'interactive'});
    }
    sound.context = audioContext;
    let output;
    try {
      await audioContext.audioWorklet.addModule('audio_worklet.js');
      output = new AudioWorkletNode(audioContext, 'frostwick-sound',
                                    {numberOfInputs: 0, outputChannelCount: [2]});
      output.port.onmessage = event => report(event.data);
      sound.post = block => output.port.postMessage(block, [block.buffer]);
    } catch (error) {
      // No worklet here (an insecure origin, an old browser): the main thread plays it.
      const queue = new FrostwickSoundQueue(RATE_HZ / audioContext.sampleRate);
      output = audioContext.createScriptProcessor(2048, 0, 2);
      output.onaudioprocess = event => {
        const buffer = event.outputBuffer;
        queue.pull(buffer.getChannelData(0), buffer.getChannelData(1));
        report(queue.report());
      };
      sound.post = block => queue.push(block);
    }
    output.connect(audioContext.destination);
    await audioContext.resume();
    sound.state = 'ready';
    hint.classList.add('gone');
  }

  // The machine's blocks (some 5 ms each) go to the player in batches of about 20 ms: each
  // message costs both threads more than its frames do.
  const BATCH_FRAMES = 960;
  let batch = new Int16Array(BATCH_FRAMES * 4);
  let batchFrames = 0;
  function play(samples, tick) {
    if (sound.state !== 'ready' && sound.state !== 'playing') return;
    if (sound.sent === 0 && batchFrames === 0) {
      sound.firstFrame = Math.round(tick * RATE_HZ / TICKS_PER_SECOND);
    }
    if ((batchFrames * 2 + samples.length) > batch.length) {
      const grown = new Int16Array(batchFrames * 2 + samples.length);
      grown.set(batch.subarray(0, batchFrames * 2));
      batch = grown;
    }
    batch.set(samples, batchFrames * 2);
    batchFrames += samples.length / 2;
    if (batchFrames < BATCH_FRAMES) return;
    sound.sent += batchFrames;
    sound.post(batch.slice(0, batchFrames * 2));
    batchFrames = 0;
  }

  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      wakeWaiters();
    } else {
      for (const resolve of shownWaiters.splice(0)) resolve();
    }
    if (sound.context === null) return;
    if (document.hidden) {
      sound.context.suspend();
    } else {
      sound.context.resume();
      sound.reportedAt = performance.now();
    }
  });

  // --- keys and the full screen ------------------------------------------------------------
  const keys = [];
  const SHIFT = 1, CONTROL = 2, ALT = 4, CAPS_LOCK = 8, NUM_LOCK = 16;

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }

  window.addEventListener('keydown', event => {
    if (event.code === 'F11') {
      event.preventDefault();
      if (!event.repeat) toggleFullScreen();
      return;
    }
    startSound();
    // The browser's own shortcuts (with the platform's command key) stay the browser's.
    if (event.metaKey) return;
    event.preventDefault();
    if (keys.length === MAX_PENDING_KEYS) return;
    const state = (event.shiftKey ? SHIFT : 0) | (event.ctrlKey ? CONTROL : 0) |
        (event.altKey ? ALT : 0) | (event.getModifierState('CapsLock') ? CAPS_LOCK : 0) |
        (event.getModifierState('NumLock') ? NUM_LOCK : 0);
    keys.push({code: event.code, state});
  });
  window.addEventListener('pointerdown', startSound);
  fullScreenButton.addEventListener('click', event => {
    event.stopPropagation();
    startSound();
    toggleFullScreen();
  });
  window.addEventListener('resize', () => {
    if (drawnImage === null) return;
    layout();
    paint();
  });

  function nextKey() {
    return keys.length > 0 ? keys.shift() : null;
  }

  // --- the log ----------------------------------------------------------------------------
  function log(line) {
    logElement.textContent += line + '\n';
    if (line.startsWith('error')) {
      hint.textContent = line;
      hint.classList.remove('gone');
      hint.classList.add('error');
    }
  }

  function finished(tick) {
    lastTick = tick;
    finishedAt = performance.now();
    document.body.dataset.finished = 'yes';
  }

  if (fast) hint.classList.add('gone');

  function stats() {
    return {
      virtualSeconds: lastTick / TICKS_PER_SECOND,
      sound: sound.state,
      playedSeconds: sound.played / RATE_HZ,
      underruns: sound.underruns,
      queuedMs: (sound.sent - sound.played) * 1000 / RATE_HZ,
      pictureWidth: drawnImage === null ? 0 : drawnImage.width,
      drawn: drawnCount,
      // From the first picture to the end of the run (or now), in wall-clock seconds.
      runSeconds: startedAt === null ? 0 : ((finishedAt || performance.now()) - startedAt) / 1000,
      finished: finishedAt !== null,
    };
  }

  return {draw, heardTick, aheadMs, wait, untilShown, nextKey, play, log, finished, stats};
})();

// Start the program: the query string and the visitor's local time of day are its arguments.
(() => {
  if (location.protocol === 'file:') {
    FrostwickPage.log('error: this page runs from a web server: bash scripts/web.sh serve');
    FrostwickPage.log('done');
    return;
  }
  const now = new Date();
  const two = value => String(value).padStart(2, '0');
  const localTime = two(now.getHours()) + ':' + two(now.getMinutes()) + ':' + two(now.getSeconds());
  window.Module = {
    arguments: [location.search, localTime],
    printErr: text => console.error(text),
  };
  const script = document.createElement('script');
  script.src = 'frostwick.js';
  document.body.appendChild(script);
})();
