// The page around the program: picks the build the browser can run, offers
// the training file (the demo pictures, or a file the user opens), starts the
// program, and gives it its display (Module.nnDisplay, called by
// winshim/web_display.cpp): the canvas, its text, and the keys.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const params = new URLSearchParams(location.search);

  // A module of one function that returns a v128 constant: only a browser
  // with WebAssembly SIMD accepts it.
  function hasSimd() {
    const body = [0x00, 0xfd, 0x0c, ...new Array(16).fill(0), 0x0b];
    const bytes = [0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
      0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,  // type: () -> v128
      0x03, 0x02, 0x01, 0x00,  // function 0 of type 0
      0x0a, body.length + 2, 0x01, body.length, ...body];
    try {
      return WebAssembly.validate(new Uint8Array(bytes));
    } catch (e) {
      return false;
    }
  }

  const isolated = self.crossOriginIsolated === true && typeof SharedArrayBuffer === 'function';
  const simd = hasSimd();
  // The build: threads where the page may share memory with workers, SIMD
  // where the browser has it; ?build= names one (tests, measurements).
  let build = isolated && simd ? 'neuralnetwork' :
    simd ? 'neuralnetwork-single' : 'neuralnetwork-single-plain';
  if (params.has('build')) build = params.get('build');
  const threaded = build === 'neuralnetwork';
  const perClass = Number(params.get('perClass') || 500);

  const lines = [];
  const errors = [];
  const page = {
    build, isolated, simd, lines, errors, refused: '', started: false, startedAt: 0,
    readyAt: 0, demoMs: 0,
  };
  window.nnPage = page;

  function say(text) {
    $('mode').textContent = text;
  }
  if (!isolated) {
    say('This page is not cross-origin isolated (no SharedArrayBuffer), so the groups ' +
      'train one after another on the page\'s own thread, between its events: slower ' +
      'than on workers, and the page answers late while a group trains.');
  } else if (!simd) {
    say('This browser has no WebAssembly SIMD: the groups train on the page\'s own thread ' +
      'with the kernels in plain WebAssembly, slower than on workers.');
  }

  const linesBox = $('lines');
  function addLine(text) {
    lines.push(text);
    linesBox.appendChild(document.createTextNode(text + '\n'));
    linesBox.scrollTop = linesBox.scrollHeight;
  }
  function addError(text) {
    // The runtime's own warning that the page's thread waited on a lock the
    // workers held (for a moment, as it takes a trained network from them)
    // goes to the console only.
    if (text.startsWith('Blocking on the main thread is very dangerous')) {
      console.warn(text);
      return;
    }
    errors.push(text);
    $('errors').textContent += text + '\n';
  }

  function download(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }
  $('save-lines').onclick = () =>
    download('progress.txt', lines.map((l) => l + '\n').join(''), 'text/plain');

  // ---- the display ------------------------------------------------------------

  const canvas = $('canvas');
  const context = canvas.getContext('2d');
  const memory = () => wasmMemory.buffer;
  // The text line's font: about six pixels a character, thirteen a line, as
  // the desktop's fixed font; ink below 10 rows of ascent.
  const TEXT_FONT = '10px monospace';
  const TEXT_ASCENT = 10;
  const textCanvas = document.createElement('canvas');
  const textContext = textCanvas.getContext('2d', { willReadFrequently: true });

  const display = {
    create(id, width, height, title) {
      canvas.width = width;
      canvas.height = height;
      document.title = title;
      $('title').textContent = title;
      context.fillStyle = '#fff';
      context.fillRect(0, 0, width, height);
    },
    show() {
      $('start').hidden = true;
      canvas.hidden = false;
      canvas.focus();
    },
    resize(id, width, height) {
      canvas.width = width;
      canvas.height = height;
    },
    destroy() {
      canvas.hidden = true;
    },
    putRows(id, address, width, top, rows) {
      // A copy: the image may not look into memory that workers share.
      const bytes = new Uint8ClampedArray(memory(), address, width * rows * 4).slice();
      context.putImageData(new ImageData(bytes, width, rows), 0, top);
    },
    textWidth(text) {
      textContext.font = TEXT_FONT;
      return Math.ceil(textContext.measureText(text).width);
    },
    textRender(text, address, width, height) {
      textCanvas.width = width;
      textCanvas.height = height;
      textContext.fillStyle = '#fff';
      textContext.fillRect(0, 0, width, height);
      textContext.fillStyle = '#000';
      textContext.font = TEXT_FONT;
      textContext.textBaseline = 'alphabetic';
      textContext.fillText(text, 0, TEXT_ASCENT);
      const pixels = textContext.getImageData(0, 0, width, height).data;
      new Uint8Array(memory(), address, width * height * 4).set(pixels);
    },
  };

  // Windows virtual-key codes of the keys the program may hear.
  function virtualKey(event) {
    const code = event.code || '';
    if (/^Key[A-Z]$/.test(code)) return code.charCodeAt(3);
    if (/^Digit[0-9]$/.test(code)) return code.charCodeAt(5);
    const f = /^F([1-9]|1[0-2])$/.exec(code);
    if (f) return 0x70 + Number(f[1]) - 1;
    const named = {
      Tab: 0x09, Enter: 0x0d, NumpadEnter: 0x0d, Space: 0x20, Backspace: 0x08,
      Escape: 0x1b, Delete: 0x2e, ArrowLeft: 0x25, ArrowUp: 0x26, ArrowRight: 0x27,
      ArrowDown: 0x28, ShiftLeft: 0x10, ShiftRight: 0x10, ControlLeft: 0x11,
      ControlRight: 0x11, AltLeft: 0x12, AltRight: 0x12,
    };
    if (code in named) return named[code];
    if (event.key === ' ') return 0x20;
    return { Tab: 0x09, Enter: 0x0d, Escape: 0x1b, Backspace: 0x08 }[event.key] || 0;
  }
  function onKey(event, down) {
    const vk = virtualKey(event);
    if (!vk) return;
    // Tab stays in the picture instead of moving the focus; Space and the
    // arrows do not scroll the page; Enter does not press a button.
    if ([0x09, 0x0d, 0x20, 0x25, 0x26, 0x27, 0x28].includes(vk)) event.preventDefault();
    if (page.started) Module._nn_ready();  // notes the end of training before any Tab
    Module._nn_web_key(vk, down ? 1 : 0);
  }
  canvas.addEventListener('keydown', (e) => onKey(e, true));
  canvas.addEventListener('keyup', (e) => onKey(e, false));
  canvas.addEventListener('mousedown', () => canvas.focus());

  // ---- the start ----------------------------------------------------------------

  function cString(text) {
    const size = lengthBytesUTF8(text) + 1;
    const address = Module._malloc(size);
    stringToUTF8(text, address, size);
    return address;
  }

  function startProgram() {
    page.started = true;
    page.startedAt = performance.now();
    $('demo').disabled = $('file').disabled = true;
    Module._nn_keep_lines();
    callMain([]);
    const variant = UTF8ToString(Module._nn_kernel_variant());
    page.kernels = variant;
    if (isolated && threaded) {
      say('Training on workers (WebAssembly threads); kernels: ' + variant + '.');
    } else {
      $('mode').textContent += ' Kernels: ' + variant + '.';
    }
    const watch = setInterval(() => {
      if (!Module._nn_ready()) return;
      clearInterval(watch);
      page.readyAt = performance.now();
      $('save-networks').disabled = false;
    }, 50);
  }

  function makeDemo() {
    const began = performance.now();
    $('demo').disabled = $('file').disabled = true;
    const total = Module._nn_demo_begin(perClass);
    const chunk = 250;
    let done = 0;
    function step() {
      Module._nn_demo_render(done, chunk);
      done = Math.min(total, done + chunk);
      $('demo-progress').textContent =
        'Making the demo pictures: ' + Math.floor((100 * done) / total) + '%';
      if (done < total) {
        setTimeout(step, 0);
        return;
      }
      if (!Module._nn_demo_finish()) {
        $('refused').textContent = UTF8ToString(Module._nn_reason());
        return;
      }
      page.demoMs = performance.now() - began;
      startProgram();
    }
    step();
  }

  async function openFile(file) {
    $('refused').textContent = '';
    page.refused = '';
    const bytes = new Uint8Array(await file.arrayBuffer());
    FS.writeFile('/opened.bin', bytes);
    const path = cString('/opened.bin');
    const name = cString(file.name);
    const accepted = Module._nn_accept_file(path, name);
    Module._free(path);
    Module._free(name);
    if (!accepted) {
      page.refused = UTF8ToString(Module._nn_reason());
      $('refused').textContent = 'Not a training file: ' + page.refused;
      $('file').value = '';
      return;
    }
    startProgram();
  }

  $('save-networks').onclick = () => download('networks.bin', page.networks(), 'application/octet-stream');
  // The networks file of the trained networks, as `nnet train --save` writes it.
  page.networks = () => {
    const path = cString('/networks.bin');
    const saved = Module._nn_save_networks(path);
    Module._free(path);
    return saved ? FS.readFile('/networks.bin') : null;
  };
  page.textLine = () => (page.started ? UTF8ToString(Module._nn_text_line()) : '');
  page.ready = () => page.started && Module._nn_ready() === 1;

  window.Module = {
    nnDisplay: display,
    print: addLine,
    printErr: addError,
    preRun: [() => {
      if (params.has('threads')) ENV.NN_TRAINING_THREADS = params.get('threads');
    }],
    onRuntimeInitialized() {
      $('loading').hidden = true;
      $('demo').disabled = $('file').disabled = false;
      $('demo').onclick = makeDemo;
      $('file').onchange = () => {
        if ($('file').files.length) openFile($('file').files[0]);
      };
      page.loaded = true;
    },
  };
  const script = document.createElement('script');
  script.src = build + '.js';
  script.onerror = () => addError('The program (' + build + '.js) could not be loaded.');
  document.body.appendChild(script);
})();
