// The page around the demo: the canvas, the sound, the keys, the controls and the clock the
// machine is paced by. The program (frostwick.js and its .wasm) calls FrostwickPage at each
// retrace: it hands over its sound, takes the keys typed, and asks how far it is ahead of what
// is heard, waiting for a timer while it is too far ahead. It keeps its frames until their
// moment is heard, and draws one only then, and only when it shows something new.
//
// Sections: the picture and the layout - the clock - the sound - where the demo is - keys,
// taps and controls - the log and stats - the start of the program.
'use strict';

const FrostwickPage = (() => {
  const TICKS_PER_SECOND = 1193182;
  const RATE_HZ = 48000;
  // How far the machine runs ahead of what is heard: at each turn it runs until it is
  // FULL_LEAD_MS ahead, and then waits until it is only LOW_LEAD_MS ahead (or a picture is due),
  // so that a picture is ready when its moment comes, the sound's queue never runs dry between
  // two turns, and the turns are few: each costs the browser more than its retraces cost the
  // machine, and a turn woken for a picture tops up the sound too.
  const FULL_LEAD_MS = 130;
  const LOW_LEAD_MS = 50;
  // Behind the wall clock by more than this (the tab was hidden, the computer stalled), the
  // machine starts again from now instead of racing to catch up.
  const MAX_LAG_MS = 250;
  const MAX_PENDING_KEYS = 64;
  // In full screen the controls go after this long without a move or a tap.
  const CONTROLS_LINGER_MS = 2000;

  const parameters = new URLSearchParams(location.search);
  const fast = parameters.has('fast');
  const stage = document.getElementById('stage');
  const screenBox = document.getElementById('screen');
  const canvas = document.getElementById('picture');
  // Desynchronized: a new picture goes to the screen without a frame of the page's own being
  // composed for it, which in a browser without a graphics processor is most of its cost.
  const context = canvas.getContext('2d', {alpha: false, desynchronized: true});
  const startButton = document.getElementById('start');
  const hint = document.getElementById('hint');
  const bar = document.getElementById('bar');
  const whereLine = document.getElementById('where');
  const nextSceneButton = document.getElementById('next-scene');
  const pauseButton = document.getElementById('pause');
  const muteButton = document.getElementById('mute');
  const fullScreenButton = document.getElementById('full-screen');
  const logElement = document.getElementById('log');

  // --- the picture and the layout ----------------------------------------------------------
  let drawnImage = null;  // the picture on the canvas, at its native size
  let drawnCount = 0;     // pictures drawn so far
  let lastTick = 0;       // the newest retrace the machine has reached

  // The largest 4:3 box for the picture, with the bar below it or beside it, whichever leaves
  // the larger picture (portrait: below, the picture as wide as the screen; landscape: beside);
  // in full screen the whole screen, the bar over the picture's foot. The canvas keeps the
  // machine's own size: the browser scales it, dot by dot.
  function fitWidth(width, height) {
    return Math.max(1, Math.floor(Math.min(width, height * 4 / 3)));
  }
  function layout() {
    const width = window.innerWidth;
    const height = window.innerHeight;
    let boxWidth;
    if (document.fullscreenElement) {
      stage.className = 'full' + (controlsIdle ? ' idle' : '');
      boxWidth = fitWidth(width, height);
    } else {
      stage.className = 'below';
      const below = fitWidth(width, height - bar.offsetHeight);
      stage.className = 'beside';
      const beside = fitWidth(width - bar.offsetWidth, height);
      stage.className = beside > below ? 'beside' : 'below';
      boxWidth = Math.max(below, beside);
    }
    screenBox.style.width = boxWidth + 'px';
    screenBox.style.height = Math.floor(boxWidth * 3 / 4) + 'px';
  }

  let startedAt = null;   // the wall-clock moment of the first picture
  let finishedAt = null;

  // A picture the program rendered (RGBA at its native size): it goes to the canvas at once.
  function draw(rgba, width, height) {
    if (startedAt === null) startedAt = performance.now();
    if (drawnImage === null || drawnImage.width !== width || drawnImage.height !== height) {
      drawnImage = new ImageData(width, height);
      canvas.width = width;
      canvas.height = height;
    }
    drawnImage.data.set(rgba);
    drawnCount += 1;
    context.putImageData(drawnImage, 0, 0);
    showWhere(performance.now());
  }

  // --- the clock ---------------------------------------------------------------------------
  let wallAnchor = null;  // {ms, tick}: before sound starts, the wall clock paces
  const sound = {
    state: 'off',         // off, starting, ready (frames go out), playing (the clock), none
    context: null,
    output: null,         // the player, once it is wired
    player: 'none',       // what plays it: a worklet, or a script processor on this thread
    post: null,
    firstFrame: 0,        // the machine's frame the first block sent began with
    sent: 0,
    played: 0,            // frames heard so far, as the player last reported
    loudest: 0,           // the loudest sample the player put out in its last report's time
    clockFrame: 0,        // the player's clock: the frame it had reached at clockMs
    clockMs: null,
    underruns: 0,
    posts: 0,             // batches sent to the player
  };
  let paused = false;
  let muted = false;

  function wallTick(now) {
    return wallAnchor.tick + (now - wallAnchor.ms) * TICKS_PER_SECOND / 1000;
  }

  // The player's frames so far by its clock: where it was at the clock's last setting, and the
  // time since, at most a report's worth.
  const REPORT_FRAMES = 2048;
  function clockFrame(now) {
    const since = Math.min(Math.max(now - sound.clockMs, 0) * RATE_HZ / 1000, REPORT_FRAMES);
    return sound.clockFrame + since;
  }

  // The machine's frame the sound has reached.
  function playedFrame(now) {
    return sound.firstFrame + Math.min(clockFrame(now), sound.sent);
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

  // A fast run's retraces: it never waits, but the page keeps count of its time.
  function reached(tick) {
    lastTick = tick;
  }

  function aheadMs(tick) {
    lastTick = tick;
    const now = performance.now();
    showWhere(now);
    if (sound.state === 'playing') {
      // Paced by the sound's queue: the machine runs ahead of what the player took.
      return (tick - playedFrame(now) * TICKS_PER_SECOND / RATE_HZ) * 1000 / TICKS_PER_SECOND -
          FULL_LEAD_MS;
    }
    if (wallAnchor === null || tick < wallAnchor.tick ||
        (tick - wallTick(now)) * 1000 / TICKS_PER_SECOND < -MAX_LAG_MS) {
      wallAnchor = {ms: now, tick};
    }
    return (tick - wallTick(now)) * 1000 / TICKS_PER_SECOND - FULL_LEAD_MS;
  }

  // The program waits here once it is FULL_LEAD_MS ahead (`ms` past it): on a timer, until it
  // is only LOW_LEAD_MS ahead, or until the moment of the oldest picture waiting (`dueTick`, -1
  // for none) is heard, so that it is drawn in time; then it runs a turn up to its full lead
  // again. (Timers, not animation frames: a page that asks for every animation frame makes the
  // browser compose one each time, which costs more than the whole machine does.) The turn's
  // sound goes to the player as it starts to wait. A pause or a tab going into hiding ends the
  // wait too, and the program then holds virtual time until it is over.
  const DUE_MARGIN_MS = 2;
  const waiters = [];
  let wakes = 0;  // the program's turns so far, each a timer's
  function wait(ms, dueTick) {
    wakes += 1;
    sendSound();
    let delay = ms + FULL_LEAD_MS - LOW_LEAD_MS;
    if (dueTick >= 0) {
      // A timer may fire a little early: woken before its picture's moment, the program would
      // only wait again.
      delay = Math.min(delay, (dueTick - heardTick()) * 1000 / TICKS_PER_SECOND + DUE_MARGIN_MS);
    }
    return new Promise(resolve => {
      const wake = () => {
        clearTimeout(timer);
        waiters.splice(waiters.indexOf(wake), 1);
        resolve();
      };
      const timer = setTimeout(wake, fast ? 0 : Math.max(Math.ceil(delay), 1));
      waiters.push(wake);
    });
  }
  function wakeWaiters() {
    for (const wake of waiters.slice()) wake();
  }

  // Whether virtual time stands still: the visitor paused, or the tab is hidden.
  function held() {
    return paused || document.hidden;
  }

  // While held: resolves when it is over, or after a while at the latest.
  const releaseWaiters = [];
  function untilReleased() {
    if (!held()) return Promise.resolve();
    return new Promise(resolve => {
      releaseWaiters.push(resolve);
      setTimeout(resolve, 1000);
    });
  }

  // Time stands still or goes on again: the program's waits end, and the sound stops or
  // carries on where it was.
  function holdChanged() {
    if (held()) {
      wakeWaiters();
    } else {
      for (const resolve of releaseWaiters.splice(0)) resolve();
    }
    if (sound.context === null) return;
    if (held()) {
      sound.context.suspend();
    } else {
      sound.context.resume().catch(() => {});
      sound.clockMs = performance.now();
    }
  }

  // --- the sound ---------------------------------------------------------------------------
  // The player renders in bursts and its reports come unevenly (some 20 ms apart, some 30), so
  // each one moves the clock only part of the way to what it says: a clock set by each report
  // would step back by several milliseconds now and then, and a picture's wake would come
  // before its moment. Far out (a stall, a queue run dry), the report sets the clock.
  const CLOCK_PULL = 1 / 8;
  const CLOCK_RESET_FRAMES = 2400;
  function report(message) {
    const now = performance.now();
    const error = sound.clockMs === null ? Infinity : message.played - clockFrame(now);
    sound.clockFrame = Math.abs(error) > CLOCK_RESET_FRAMES ? message.played :
        clockFrame(now) + error * CLOCK_PULL;
    sound.clockMs = now;
    sound.played = message.played;
    sound.underruns = message.underruns;
    sound.loudest = message.loudest;
    if (message.started && sound.state === 'ready') sound.state = 'playing';
  }

  // The worklet's code: the file beside the page, or, in the one-file page, the script that
  // holds it, as a data address (a page from the disk may load no blob into a worklet).
  function workletUrl() {
    const script = document.querySelector('script[data-worklet]');
    if (script.src) return script.src;
    return 'data:text/javascript;charset=utf-8,' + encodeURIComponent(script.textContent);
  }

  async function wireOutput(audioContext) {
    let output;
    try {
      await audioContext.audioWorklet.addModule(workletUrl());
      output = new AudioWorkletNode(audioContext, 'frostwick-sound',
                                    {numberOfInputs: 0, outputChannelCount: [2]});
      output.port.onmessage = event => report(event.data);
      sound.post = block => output.port.postMessage(block, [block.buffer]);
      sound.setMuted = value => output.port.postMessage({muted: value});
      sound.player = 'worklet';
    } catch (error) {
      // No worklet here (an insecure origin, an old browser): the main thread plays it.
      if (!audioContext.createScriptProcessor) {
        sound.state = 'none';
        soundRuns();
        return;
      }
      const queue = new FrostwickSoundQueue(RATE_HZ / audioContext.sampleRate);
      output = audioContext.createScriptProcessor(2048, 0, 2);
      output.onaudioprocess = event => {
        const buffer = event.outputBuffer;
        queue.pull(buffer.getChannelData(0), buffer.getChannelData(1));
        report(queue.report());
      };
      sound.post = block => queue.push(block);
      sound.setMuted = value => { queue.muted = value; };
      sound.player = 'script processor';
    }
    sound.setMuted(muted);
    output.connect(audioContext.destination);
    sound.output = output;
    soundMayRun();
  }

  // Browsers let a page's sound start only in answer to a gesture, and count only some events
  // as one (a touch counts when it ends, not when it begins): each of those tries, until the
  // sound runs.
  function startSound() {
    if (fast || sound.state === 'none' || runFailed) return;
    if (sound.context === null) {
      // Outside a gesture the browser would refuse, and say so in the console.
      if (navigator.userActivation && !navigator.userActivation.isActive) return;
      let audioContext;
      try {
        try {
          audioContext = new AudioContext({sampleRate: RATE_HZ, latencyHint: 'interactive'});
        } catch (error) {
          audioContext = new AudioContext({latencyHint: 'interactive'});
        }
      } catch (error) {
        // No sound in this browser: the demo goes on, silent, paced by the clock.
        sound.state = 'none';
        soundRuns();
        return;
      }
      sound.state = 'starting';
      sound.context = audioContext;
      audioContext.onstatechange = soundMayRun;
      wireOutput(audioContext);
    }
    if (sound.context.state !== 'running' && !held()) {
      sound.context.resume().then(soundMayRun, () => {});
    }
  }

  function soundMayRun() {
    if (sound.state === 'starting' && sound.output !== null &&
        sound.context.state === 'running') {
      sound.state = 'ready';
      soundRuns();
    }
  }

  // The sound runs (or there is none): the start is over, and a tap is a key from now on.
  function soundRuns() {
    startButton.classList.add('gone');
    showHint();
  }

  function soundRunning() {
    return sound.state === 'ready' || sound.state === 'playing' || sound.state === 'none';
  }

  // The machine's blocks (some 5 ms each) go to the player in one batch a turn, or when a long
  // turn (the wall clock's catching up) has made MAX_BATCH_FRAMES: each message costs both
  // threads more than its frames do.
  const MAX_BATCH_FRAMES = 9600;
  let batch = new Int16Array(MAX_BATCH_FRAMES * 2);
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
    if (batchFrames >= MAX_BATCH_FRAMES) sendSound();
  }
  function sendSound() {
    if (batchFrames === 0) return;
    sound.sent += batchFrames;
    sound.posts += 1;
    sound.post(batch.slice(0, batchFrames * 2));
    batchFrames = 0;
  }

  document.addEventListener('visibilitychange', holdChanged);

  // --- where the demo is -------------------------------------------------------------------
  // Known from the song the program opens (each scene opens its own), not from its code.
  const SCENE_SONGS = ['HERECLAS.MOD', 'MYJBELS3.MOD', 'SLEIGH.MOD'];
  const SCENES = SCENE_SONGS.length;
  const THE_END = SCENES + 1;
  let scene = 0;
  let sceneStartTick = 0;
  let shownWhere = '';

  function fileOpened(path) {
    const index = SCENE_SONGS.indexOf(String(path).split('/').pop().toUpperCase());
    if (index < 0 || index + 1 === scene) return;
    scene = index + 1;
    sceneStartTick = lastTick;
    showWhere(performance.now());
    showHint();
  }

  function whereText(now) {
    if (scene === 0) return 'Intro';
    if (scene === THE_END) return 'The end';
    const tick = fast || finishedAt !== null ? lastTick : heardTick(now);
    const seconds = Math.max(0, Math.floor((tick - sceneStartTick) / TICKS_PER_SECOND));
    const clock = Math.floor(seconds / 60) + ':' + String(seconds % 60).padStart(2, '0');
    return `Scene ${scene} of ${SCENES}  ${clock}`;
  }

  // The line changes once a second at most; the page is laid out only then.
  function showWhere(now) {
    const text = whereText(now);
    if (text === shownWhere) return;
    shownWhere = text;
    whereLine.textContent = text;
  }

  // Under the picture, while the intro waits and the sound runs: what a visitor does next.
  function showHint() {
    if (runFailed) return;
    const waiting = scene === 0 && soundRunning() && finishedAt === null;
    hint.textContent = 'Tap, click or press a key to go on';
    hint.classList.toggle('gone', !waiting);
  }

  // --- keys, taps and controls -------------------------------------------------------------
  const keys = [];
  const SHIFT = 1, CONTROL = 2, ALT = 4, CAPS_LOCK = 8, NUM_LOCK = 16;

  function pushKey(code, state) {
    if (held() || keys.length === MAX_PENDING_KEYS) return;
    keys.push({code, state});
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }

  function togglePause() {
    paused = !paused;
    pauseButton.setAttribute('aria-pressed', String(paused));
    holdChanged();
  }

  function toggleMute() {
    muted = !muted;
    muteButton.setAttribute('aria-pressed', String(muted));
    if (sound.setMuted) sound.setMuted(muted);
  }

  // The page's own keys, which the demo never sees (those of the native window).
  function pageKey(event) {
    if (event.code === 'F11') {
      if (!event.repeat) toggleFullScreen();
    } else if (event.code === 'Pause' && event.altKey) {
      if (!event.repeat) togglePause();
    } else if (event.code === 'F10' && event.ctrlKey) {
      if (!event.repeat) toggleMute();
    } else {
      return false;
    }
    event.preventDefault();
    return true;
  }

  // The events a browser counts as a gesture: each may start the sound.
  for (const type of ['click', 'pointerup', 'touchend', 'keydown']) {
    window.addEventListener(type, startSound, true);
  }

  window.addEventListener('keydown', event => {
    showControls();
    if (pageKey(event)) return;
    // The browser's own shortcuts (with the platform's command key) stay the browser's.
    if (event.metaKey) return;
    // A key on a focused control is the control's (Enter or space presses it).
    if (event.target instanceof HTMLButtonElement && event.target !== startButton &&
        (event.code === 'Enter' || event.code === 'Space' || event.code === 'NumpadEnter')) {
      return;
    }
    event.preventDefault();
    const state = (event.shiftKey ? SHIFT : 0) | (event.ctrlKey ? CONTROL : 0) |
        (event.altKey ? ALT : 0) | (event.getModifierState('CapsLock') ? CAPS_LOCK : 0) |
        (event.getModifierState('NumLock') ? NUM_LOCK : 0);
    pushKey(event.code, state);
  });

  // Once the sound runs, a tap or a click on the picture is a key press (Enter): it leaves the
  // intro, and in a scene the demo reads it and goes on. The gesture that started the sound is
  // only that.
  let tapIsKey = false;
  screenBox.addEventListener('pointerdown', () => {
    tapIsKey = soundRunning() && !fast;
  });
  screenBox.addEventListener('click', () => {
    if (tapIsKey) pushKey('Enter', 0);
    tapIsKey = false;
  });

  function control(button, action) {
    button.addEventListener('click', event => {
      event.stopPropagation();
      action();
      showControls();
    });
  }
  control(nextSceneButton, () => pushKey('Escape', 0));
  control(pauseButton, togglePause);
  control(muteButton, toggleMute);
  control(fullScreenButton, toggleFullScreen);

  // In full screen the controls go after a while and come back on a move or a tap.
  let controlsIdle = false;
  let idleTimer = null;
  function showControls() {
    clearTimeout(idleTimer);
    if (controlsIdle) {
      controlsIdle = false;
      stage.classList.remove('idle');
    }
    if (document.fullscreenElement) {
      idleTimer = setTimeout(() => {
        controlsIdle = true;
        stage.classList.add('idle');
      }, CONTROLS_LINGER_MS);
    }
  }
  for (const type of ['pointermove', 'pointerdown']) {
    window.addEventListener(type, showControls, {passive: true});
  }
  document.addEventListener('fullscreenchange', () => {
    fullScreenButton.setAttribute('aria-pressed', String(Boolean(document.fullscreenElement)));
    showControls();
    layout();
  });
  // Where no element may fill the screen (a phone's browser that keeps that for videos), the
  // button would do nothing.
  if (!document.fullscreenEnabled) fullScreenButton.hidden = true;
  window.addEventListener('resize', layout);
  if (window.screen.orientation) window.screen.orientation.addEventListener('change', layout);
  layout();

  function nextKey() {
    return keys.length > 0 ? keys.shift() : null;
  }

  // --- the log and stats -------------------------------------------------------------------
  let runFailed = false;

  function log(line) {
    logElement.textContent += line + '\n';
    if (line.startsWith('error')) {
      runFailed = true;
      startButton.classList.add('gone');
      hint.textContent = line;
      hint.classList.remove('gone');
      hint.classList.add('error');
    }
  }

  // The run is over; `ended` when the program ended by itself (after its last scene).
  function finished(tick, ended) {
    lastTick = tick;
    sendSound();
    finishedAt = performance.now();
    if (ended && !runFailed) scene = THE_END;
    showWhere(finishedAt);
    showHint();
    document.body.dataset.finished = 'yes';
  }

  if (fast) startButton.classList.add('gone');

  function stats() {
    return {
      virtualSeconds: lastTick / TICKS_PER_SECOND,
      sound: sound.state,
      player: sound.player,
      playedSeconds: sound.played / RATE_HZ,
      underruns: sound.underruns,
      queuedMs: (sound.sent - sound.played) * 1000 / RATE_HZ,
      // The loudest sample put out lately, 0 to 1: 0 while muted.
      outputLevel: sound.loudest,
      pictureWidth: drawnImage === null ? 0 : drawnImage.width,
      drawn: drawnCount,
      wakes,
      soundPosts: sound.posts,
      scene,
      paused,
      muted,
      // From the first picture to the end of the run (or now), in wall-clock seconds.
      runSeconds: startedAt === null ? 0 : ((finishedAt || performance.now()) - startedAt) / 1000,
      finished: finishedAt !== null,
    };
  }

  return {draw, heardTick, reached, aheadMs, wait, held, untilReleased, nextKey, play, fileOpened, log,
          finished, stats};
})();

// Start the program: the query string and the visitor's local time of day are its arguments.
// The one-file page carries the program in a script of its own, after this one.
(() => {
  const singleFile = document.documentElement.dataset.singleFile === 'yes';
  if (location.protocol === 'file:' && !singleFile) {
    FrostwickPage.log('error: this page runs from a web server: bash scripts/web.sh serve, ' +
                      'or open the one-file page, frostwick.html');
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
  if (singleFile) return;
  const script = document.createElement('script');
  script.src = 'frostwick.js';
  document.body.appendChild(script);
})();
