// The page around the player (joined to the program's script): shows the screen at 4:3 with the
// desktop's sharp look, the program's text while it is in text mode, asks for the click that
// browsers want before they play sound, takes dropped files and offers written files as
// downloads. The program reaches it as Module.qivoPage.
(function () {
  'use strict';
  // The files the program asks for first, fetched while its own code still loads: the movie or
  // play list that the address names, and the control strip.
  const early = new Map();
  for (const address of [new URLSearchParams(location.search).get('movie'), 'vcr.pcx']) {
    if (!address) continue;
    try {
      const href = new URL(address, location.href);
      if (href.protocol !== 'http:' && href.protocol !== 'https:') continue;
      const response = fetch(href.href);
      response.catch(() => {});  // a failure is the program's to report, when it asks
      early.set(href.href, response);
    } catch (e) {
      // Not an address: the program says so when it asks.
    }
  }
  Module.qivoEarlyFetches = early;

  const WIDTH = 320;
  const HEIGHT = 200;
  const byId = (id) => document.getElementById(id);
  const stage = byId('stage');
  const screen = byId('screen');
  const view = byId('view');
  const text = byId('text');
  const gesture = byId('gesture');
  const hint = byId('hint');
  const screenContext = screen.getContext('2d');
  const viewContext = view.getContext('2d');
  // The screen enlarged by whole factors, from which the view takes the last step smoothly.
  const middle = document.createElement('canvas');
  const middleContext = middle.getContext('2d');
  let sharp = false;
  let shownOnce = false;
  let waiting = null;

  // The largest 4:3 box that fits the window, in device pixels. Where it holds the screen's
  // pixels a whole number of times across and down, the canvas itself is enlarged pixel by
  // pixel; elsewhere each axis is enlarged by its largest whole factor and the last step to the
  // box is smooth, so every pixel keeps its size within one device pixel and edges stay crisp.
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const roomWidth = Math.floor(window.innerWidth * ratio);
    const roomHeight = Math.floor(window.innerHeight * ratio);
    let width = roomWidth;
    let height = Math.floor(width * 3 / 4);
    if (height > roomHeight) {
      height = roomHeight;
      width = Math.floor(height * 4 / 3);
    }
    width = Math.max(width, WIDTH);
    height = Math.max(height, HEIGHT);
    const box = stage.style;
    box.width = width / ratio + 'px';
    box.height = height / ratio + 'px';
    box.left = Math.max(0, Math.floor((roomWidth - width) / 2)) / ratio + 'px';
    box.top = Math.max(0, Math.floor((roomHeight - height) / 2)) / ratio + 'px';
    for (const key of ['width', 'height', 'left', 'top']) gesture.style[key] = box[key];
    sharp = width % WIDTH !== 0 || height % HEIGHT !== 0;
    screen.classList.toggle('whole', !sharp);
    view.hidden = !sharp;
    if (sharp) {
      middle.width = WIDTH * Math.floor(width / WIDTH);
      middle.height = HEIGHT * Math.floor(height / HEIGHT);
      view.width = width;
      view.height = height;
      drawView();
    }
  }

  function drawView() {
    middleContext.imageSmoothingEnabled = false;
    middleContext.drawImage(screen, 0, 0, middle.width, middle.height);
    viewContext.imageSmoothingEnabled = true;
    viewContext.drawImage(middle, 0, 0, view.width, view.height);
  }

  function appendText(line, error) {
    const span = document.createElement('span');
    if (error) span.className = 'error';
    span.textContent = line;
    text.appendChild(span);
  }

  Module.qivoPage = {
    present(pixels) {
      const data = new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length);
      screenContext.putImageData(new ImageData(data, WIDTH, HEIGHT), 0, 0);
      if (sharp) drawView();
      if (!shownOnce) {
        shownOnce = true;
        document.body.dataset.firstPicture = String(Math.round(performance.now()));
      }
    },
    showGraphics(graphics) {
      document.body.classList.toggle('text', !graphics);
    },
    writeText(line, error) {
      appendText(line, error);
      (error ? console.warn : console.log)(line.replace(/\n$/, ''));
    },
    offerDownload(name, bytes) {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    },
    // `resume` starts the sound; null once it runs.
    needGesture(resume) {
      gesture.hidden = resume === null;
      gesture.onclick = resume;
    },
    setState(state) {
      document.body.dataset.state = state;
      hint.hidden = state !== 'ended';
      if (state === 'playing') text.textContent = '';
    },
    setFrameShown(frame) {
      document.body.dataset.frame = String(frame);
    },
    // Resolves 1 when files were dropped, 2 when the person asks to play again.
    waitForNext() {
      return new Promise((resolve) => { waiting = resolve; });
    },
  };

  function next(choice) {
    if (waiting) {
      const resolve = waiting;
      waiting = null;
      resolve(choice);
    }
  }

  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    const files = event.dataTransfer && event.dataTransfer.files;
    if (!files || files.length === 0 || !Module.qivoFiles) return;
    await Module.qivoFiles.drop(files);
    next(1);
  });
  text.addEventListener('click', () => next(2));
  hint.addEventListener('click', () => next(2));
  stage.addEventListener('contextmenu', (event) => event.preventDefault());
  // The page's own keys, as the desktop window has them, before the program sees any key:
  // Alt+Enter for full screen, M to mute. Any key is a gesture as good as a click for the sound.
  window.addEventListener('keydown', (event) => {
    if (!gesture.hidden && gesture.onclick) gesture.onclick();
    const fullScreen = event.key === 'Enter' && event.altKey;
    const mute = event.code === 'KeyM' && !event.ctrlKey && !event.altKey && !event.metaKey;
    if (!fullScreen && !mute) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (event.repeat) return;
    if (fullScreen) {
      const change = document.fullscreenElement ? document.exitFullscreen()
                                                : document.documentElement.requestFullscreen();
      change.catch(() => {});  // a browser that refuses leaves the page as it is
    } else {
      Module.qivoMuted = !Module.qivoMuted;
      if (Module.qivoAudio) Module.qivoAudio.output.gain.value = Module.qivoMuted ? 0 : 1;
    }
  }, true);
  window.addEventListener('resize', layout);
  layout();
})();
