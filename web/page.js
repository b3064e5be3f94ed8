// The page around the program: picks the build the browser can run, offers
// the training file (the demo pictures, or a file the user opens), starts the
// program, and gives it its display (Module.nnDisplay, called by
// winshim/web_display.cpp): the canvas, its text, and the keys. Beside the
// window: the text line as text, buttons for the three keys, the groups
// trained and the time left, a picture of the visitor's own with its three
// best answers, each group's error as it trains and its learned filters.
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

  const GROUPS = 20;
  const MOST_THREADS = 8;  // the workers the threaded build starts with the page
  const MOST_PER_CLASS = 1000;
  const BUILDS = ['neuralnetwork', 'neuralnetwork-single', 'neuralnetwork-single-plain'];

  const isolated = self.crossOriginIsolated === true && typeof SharedArrayBuffer === 'function';
  const simd = hasSimd();

  // The address options, each checked; a wrong one is said, and the default
  // taken instead.
  const optionNotes = [];
  function wholeOption(name, least, most, fallback) {
    if (!params.has(name)) return fallback;
    const text = params.get(name);
    if (/^[0-9]+$/.test(text) && Number(text) >= least && Number(text) <= most) {
      return Number(text);
    }
    optionNotes.push(`?${name}=${text} is not a whole number from ${least} to ${most}; ` +
      `the page takes ${fallback === null ? 'the default' : fallback} instead.`);
    return fallback;
  }
  // The build: threads where the page may share memory with workers, SIMD
  // where the browser has it; ?build= names one (tests, measurements).
  let build = isolated && simd ? 'neuralnetwork' :
    simd ? 'neuralnetwork-single' : 'neuralnetwork-single-plain';
  if (params.has('build')) {
    const named = params.get('build');
    if (!BUILDS.includes(named)) {
      optionNotes.push(`?build=${named} is none of ${BUILDS.join(', ')}; the page takes ${build}.`);
    } else if (named === 'neuralnetwork' && !isolated) {
      optionNotes.push(`?build=neuralnetwork needs a cross-origin isolated page; the page ` +
        `takes ${build}.`);
    } else {
      build = named;
    }
  }
  const threaded = build === 'neuralnetwork';
  const perClass = wholeOption('perClass', 1, MOST_PER_CLASS, 500);
  let threads = wholeOption('threads', 1, MOST_THREADS, null);
  if (threads !== null && !threaded) {
    optionNotes.push(`?threads=${threads} is for the build with workers; this one trains on ` +
      'the page\'s own thread.');
    threads = null;
  }

  const lines = [];
  const errors = [];
  const page = {
    build, isolated, simd, lines, errors, refused: '', started: false, startedAt: 0,
    readyAt: 0, demoMs: 0, lineGroups: [], ownAnswer: '', pictureRefused: '', shown: null,
    options: optionNotes,
  };
  window.nnPage = page;

  function say(text) {
    $('mode').textContent = text;
  }
  $('options').textContent = optionNotes.join('\n');
  if (!isolated) {
    say('This page is not cross-origin isolated (no SharedArrayBuffer), so the groups ' +
      'train one after another on the page\'s own thread, in short slices between its ' +
      'events: slower than on workers, while the page still answers as it trains.');
  } else if (!simd) {
    say('This browser has no WebAssembly SIMD: the groups train on the page\'s own thread ' +
      'with the kernels in plain WebAssembly, slower than on workers.');
  } else if (!threaded) {
    say(`The build asked for (?build=${build}) has no threads, so the groups train one ` +
      'after another on the page\'s own thread, in short slices between its events.');
  }

  const label = (group, classInGroup) =>
    UTF8ToString(Module._nn_class_label(group, classInGroup));
  const groupName = (group) => {
    const names = [];
    for (let c = 0; c < 5; ++c) names.push(label(group, c));
    return `Group ${group} (${names.join(', ')})`;
  };

  // ---- the progress lines, by group, and the error chart -----------------------

  const linesBox = $('lines');
  let lineGroup = -1;
  const errorsByGroup = [];
  function addLine(text) {
    lines.push(text);
    page.lineGroups.push(lineGroup);
    linesBox.appendChild(document.createTextNode(text + '\n'));
    linesBox.scrollTop = linesBox.scrollHeight;
    const match = /^case (\d+) err=([-+0-9.eE]+|nan|inf)/.exec(text);
    if (match && lineGroup >= 0) {
      (errorsByGroup[lineGroup] = errorsByGroup[lineGroup] || [])
        .push([Number(match[1]), Number(match[2])]);
      chartDirty = true;
    }
  }
  function startGroupLines(group) {
    lineGroup = group;
    const head = document.createElement('div');
    head.className = 'group-head';
    head.textContent = group >= 0 && group < GROUPS ? groupName(group) : 'Other lines';
    linesBox.appendChild(head);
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

  let chartDirty = false;
  const SVG = 'http://www.w3.org/2000/svg';
  // The chart's drawing area inside its 400 x 200 view: room on the left and
  // below for the axes' numbers and names.
  const PLOT = { left: 58, right: 392, top: 10, bottom: 168 };
  const groupColour = (group) => `hsl(${(group * 137) % 360} 60% 40%)`;
  function svgElement(kind, attributes, text) {
    const element = document.createElementNS(SVG, kind);
    for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
    if (text !== undefined) element.textContent = text;
    return element;
  }
  // The two axes, each with its name and the numbers at its start, middle
  // and end.
  function drawAxes(chart, most, lastStep) {
    const { left, right, top, bottom } = PLOT;
    chart.appendChild(svgElement('line', { class: 'axis', x1: left, y1: top, x2: left, y2: bottom }));
    chart.appendChild(svgElement('line', { class: 'axis', x1: left, y1: bottom, x2: right,
      y2: bottom }));
    for (const part of [0, 0.5, 1]) {
      const y = bottom - part * (bottom - top);
      chart.appendChild(svgElement('line', { class: 'axis', x1: left - 4, y1: y, x2: left, y2: y }));
      chart.appendChild(svgElement('text', { class: 'tick y-tick', x: left - 6, y: y + 4,
        'text-anchor': 'end' }, Number((most * part).toPrecision(3)).toString()));
      const x = left + part * (right - left);
      chart.appendChild(svgElement('line', { class: 'axis', x1: x, y1: bottom, x2: x,
        y2: bottom + 4 }));
      chart.appendChild(svgElement('text', { class: 'tick x-tick', x, y: bottom + 16,
        'text-anchor': part === 0 ? 'start' : part === 1 ? 'end' : 'middle' },
      String(Math.round(lastStep * part))));
    }
    chart.appendChild(svgElement('text', { class: 'axis-name', x: (left + right) / 2, y: 196,
      'text-anchor': 'middle' }, 'step'));
    chart.appendChild(svgElement('text', { class: 'axis-name', x: 12, y: (top + bottom) / 2,
      'text-anchor': 'middle', transform: `rotate(-90 12 ${(top + bottom) / 2})` },
    'mean error'));
  }
  // A line of the legend for each group charted, in its line's colour.
  function drawLegend(groups, chosen) {
    const legend = $('chart-legend');
    legend.replaceChildren();
    for (const group of groups) {
      const item = document.createElement('li');
      item.dataset.group = String(group);
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = groupColour(group);
      if (group === chosen) swatch.style.height = '6px';
      item.append(swatch, groupName(group));
      legend.appendChild(item);
    }
  }
  // Every group's mean error against its step, on one scale for all groups.
  function drawChart() {
    if (!chartDirty) return;
    chartDirty = false;
    const chart = $('chart');
    chart.replaceChildren();
    let most = 0, lastStep = 1;
    for (const points of errorsByGroup) {
      for (const [step, error] of points || []) {
        if (isFinite(error)) most = Math.max(most, error);
        lastStep = Math.max(lastStep, step);
      }
    }
    if (most <= 0) most = 1;
    const chosen = Number($('filter-group').value);
    $('chart-scale').textContent = `The mean error from 0 (bottom) to ${most.toPrecision(3)} ` +
      `(top), against the step from 0 to ${lastStep}; the chosen group's line is thicker.`;
    drawAxes(chart, most, lastStep);
    const charted = [];
    const { left, right, top, bottom } = PLOT;
    errorsByGroup.forEach((points, group) => {
      if (!points || !points.length) return;
      charted.push(group);
      const line = document.createElementNS(SVG, 'polyline');
      line.setAttribute('points', points.filter(([, e]) => isFinite(e))
        .map(([s, e]) => `${(left + (right - left) * s / lastStep).toFixed(1)},` +
          `${(bottom - (bottom - top) * e / most).toFixed(1)}`)
        .join(' '));
      line.setAttribute('fill', 'none');
      line.setAttribute('stroke', groupColour(group));
      line.setAttribute('stroke-width', group === chosen ? '3' : '1.2');
      line.setAttribute('vector-effect', 'non-scaling-stroke');
      line.setAttribute('data-group', String(group));
      const title = document.createElementNS(SVG, 'title');
      title.textContent = groupName(group);
      line.appendChild(title);
      chart.appendChild(line);
    });
    drawLegend(charted, chosen);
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

  // The picture takes the room it has, at its own proportions.
  function sized(width, height) {
    canvas.width = width;
    canvas.height = height;
    canvas.style.setProperty('--ratio', String(width / height));
  }

  const display = {
    create(id, width, height, title) {
      sized(width, height);
      document.title = title;
      $('title').textContent = title;
      context.fillStyle = '#fff';
      context.fillRect(0, 0, width, height);
    },
    show() {
      $('start').hidden = true;
      $('running').hidden = false;
      canvas.hidden = false;
      canvas.focus({ preventScroll: true });
      givePictureKeys(document.activeElement === canvas);
    },
    resize(id, width, height) {
      sized(width, height);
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
  function sendKey(vk, down) {
    if (!page.started) return;
    if (vk === 0x09 && askForTrainingFile()) return;
    Module._nn_ready();  // notes the end of training before any Tab
    if (down) Module._nn_before_key(vk);
    Module._nn_web_key(vk, down ? 1 : 0);
    if (down && vk === 0x09) watchShownRecord();
    if (down && vk === 0x20) {
      clearInterval(shownWatch);
      $('true-class').textContent = '';
    }
  }
  // ---- the picture's keys ------------------------------------------------------

  // The picture takes the command keys only once the visitor has chosen it
  // (a click, or Enter on it; the program chooses it as its window shows).
  // Until then Tab passes over it as over any control; once chosen, Escape
  // moves on to the control after it.
  let pictureHasKeys = false;
  function givePictureKeys(taken) {
    pictureHasKeys = taken;
    canvas.dataset.keys = taken ? 'taken' : '';
  }
  // The controls the Tab key reaches, in the page's order.
  function tabStops() {
    return [...document.querySelectorAll('button, input, select, textarea, [tabindex]')]
      .filter((e) => e.tabIndex >= 0 && !e.disabled && e.getClientRects().length > 0 &&
        !e.closest('[hidden]'));
  }
  function moveOnFromPicture() {
    const stops = tabStops();
    const next = stops[stops.indexOf(canvas) + 1];
    givePictureKeys(false);
    if (next) next.focus();
    else canvas.blur();
  }
  function onKey(event, down) {
    const vk = virtualKey(event);
    if (!vk) return;
    if (!pictureHasKeys) {
      // Enter chooses the picture; every other key does what it does on the
      // page.
      if (vk === 0x0d) {
        event.preventDefault();
        if (down) givePictureKeys(true);
      }
      return;
    }
    if (vk === 0x1b) {
      if (down) moveOnFromPicture();
      event.preventDefault();
      return;
    }
    // Tab stays in the picture instead of moving the focus; Space and the
    // arrows do not scroll the page; Enter does not press a button.
    if ([0x09, 0x0d, 0x20, 0x25, 0x26, 0x27, 0x28].includes(vk)) event.preventDefault();
    sendKey(vk, down);
  }
  canvas.addEventListener('keydown', (e) => onKey(e, true));
  canvas.addEventListener('keyup', (e) => onKey(e, false));
  canvas.addEventListener('mousedown', () => {
    canvas.focus();
    givePictureKeys(true);
  });
  // The focus moving anywhere else takes the keys from the picture: its
  // blur, and (as a page the browser has not focused yet gets no blur) a
  // Tab or click elsewhere.
  canvas.addEventListener('blur', () => givePictureKeys(false));
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Tab' && event.target !== canvas) givePictureKeys(false);
  }, true);
  document.addEventListener('mousedown', (event) => {
    if (event.target !== canvas) givePictureKeys(false);
  }, true);
  for (const [id, vk] of [['key-tab', 0x09], ['key-space', 0x20], ['key-enter', 0x0d]]) {
    $(id).onclick = () => {
      sendKey(vk, true);
      sendKey(vk, false);
    };
  }

  // After a Tab: the record it showed, and its true class.
  let shownWatch = null;
  function watchShownRecord() {
    clearInterval(shownWatch);
    page.shown = null;
    $('true-class').textContent = '';
    let tries = 0;
    const watch = shownWatch = setInterval(() => {
      const record = Module._nn_shown_record();
      // A Tab pressed while a group is on its way acts once the group is in.
      if (record < 0 && (Module._nn_group_pending() || ++tries < 100)) return;
      clearInterval(watch);
      if (record < 0) return;
      const group = Module._nn_shown_group();
      const classInGroup = Module._nn_shown_class();
      const name = UTF8ToString(Module._nn_shown_label());
      page.shown = { record, group, classInGroup, label: name };
      $('true-class').textContent = `Shown: record ${record} of the training file, ` +
        (name ? `truly "${name}" (group ${group}, class ${classInGroup}).` :
          `of group ${group}, class ${classInGroup}, which no label names.`);
    }, 20);
  }

  // ---- the text line, the groups trained and the time left ----------------------

  function seconds(s) {
    if (s < 60) return `${Math.max(1, Math.round(s))} s`;
    return `${Math.floor(s / 60)} min ${Math.round(s % 60)} s`;
  }
  // "group 3", "groups 3 and 7", "groups 0 to 2, 4 and 8 to 19".
  function groupList(groups) {
    const runs = [];
    for (const g of groups) {
      const last = runs[runs.length - 1];
      if (last && last[1] === g - 1) last[1] = g;
      else runs.push([g, g]);
    }
    const parts = [];
    for (const [first, last] of runs) {
      if (last - first >= 2) parts.push(`${first} to ${last}`);
      else for (let g = first; g <= last; ++g) parts.push(String(g));
    }
    const words = parts.length > 1 ?
      parts.slice(0, -1).join(', ') + ' and ' + parts[parts.length - 1] : parts[0];
    return (groups.length > 1 ? 'groups ' : 'group ') + words;
  }
  const stepsOfGroup = [];
  function groupSteps(group) {
    if (stepsOfGroup[group] === undefined) stepsOfGroup[group] = Module._nn_group_steps(group);
    return stepsOfGroup[group];
  }
  // Why a group has no network, once training is over.
  function untrainedReason(group) {
    if (page.stoppedAt !== undefined && group >= page.stoppedAt) return 'stopped before it';
    if (page.startedFrom === 'networks') return 'none in the networks file';
    if (groupSteps(group) === 0) return 'no records in the training file';
    return 'see the lines below';
  }
  const trainedGroups = () => [...Array(GROUPS).keys()].filter((g) => Module._nn_group_trained(g));

  // The time left, from the steps made on every thread. The groups' steps
  // are laid out as the workers take them (in group order, each to the
  // first worker free): how far along that plan the steps made reach, and
  // where it ends, with the time the plan has taken so far, give the time
  // left, also while fewer groups than workers are left at the end. The
  // plan's pace is that of the last few seconds (a worker alone at the end
  // goes faster than one of many), or since steps were first seen.
  const RECENT_MS = 3000;
  const estimate = { plan: null, total: 0, seen: [] };
  page.estimates = [];  // [seconds since the start, part of the steps made, seconds left]
  function planOf(steps, workers) {
    const free = new Array(Math.max(1, workers)).fill(0);
    const spans = [];
    for (const length of steps) {
      if (length <= 0) continue;
      let first = 0;
      for (let w = 1; w < free.length; ++w) if (free[w] < free[first]) first = w;
      spans.push([free[first], length]);
      free[first] += length;
    }
    return { spans, end: Math.max(...free) };
  }
  // The plan's time at which `made` steps are made.
  function planTimeOf(plan, made) {
    const madeBy = (t) => plan.spans.reduce((sum, [start, length]) =>
      sum + Math.min(length, Math.max(0, t - start)), 0);
    let low = 0, high = plan.end;
    for (let i = 0; i < 60; ++i) {
      const middle = (low + high) / 2;
      if (madeBy(middle) < made) low = middle;
      else high = middle;
    }
    return high;
  }
  // Seconds left, or null while that cannot be told yet.
  function timeLeft(now) {
    const made = Module._nn_steps_made();
    if (made <= 0 || page.startedFrom === 'networks') return null;
    if (!estimate.plan) {
      const steps = [...Array(GROUPS).keys()].map(groupSteps);
      estimate.total = steps.reduce((a, b) => a + b, 0);
      estimate.plan = planOf(steps, Module._nn_training_workers());
    }
    const { plan, total } = estimate;
    if (total <= 0) return null;
    // Work thrown away and made again (a Tab between groups) counts too.
    const at = planTimeOf(plan, Math.min(made, total * 0.999));
    const seen = estimate.seen;
    seen.push({ now, at });
    while (seen.length > 2 && now - seen[1].now >= RECENT_MS) seen.shift();
    const since = seen[0];
    const spent = at - since.at;
    if (spent <= 0) return null;
    const left = ((now - since.now) / 1000) * (plan.end - at) / spent;
    page.estimates.push([(now - page.startedAt) / 1000, made / total, left]);
    return left;
  }

  function finishedText() {
    const trained = trainedGroups();
    const untrained = [...Array(GROUPS).keys()].filter((g) => !trained.includes(g));
    let text = `${trained.length} group${trained.length === 1 ? '' : 's'} trained`;
    text += page.startedFrom === 'networks' ? ' (from the networks file)' :
      ` in ${seconds((page.readyAt - page.startedAt) / 1000)}`;
    if (page.stopped) text = 'Training stopped: ' + text;
    text += '.';
    if (untrained.length) {
      const reasons = new Map();
      for (const g of untrained) {
        const reason = untrainedReason(g);
        reasons.set(reason, [...(reasons.get(reason) || []), g]);
      }
      text += ' Not trained: ' + [...reasons].map(([reason, groups]) =>
        `${groupList(groups)} (${reason})`).join('; ') + '.';
    }
    return text;
  }
  function showStatus() {
    if (!page.started) return;
    const textLine = page.textLine();
    if ($('text-line').textContent !== textLine) $('text-line').textContent = textLine;
    let text;
    if (page.readyAt) {
      text = finishedText();
    } else {
      const left = timeLeft(performance.now());
      text = `${Module._nn_trained_count()} of ${GROUPS} groups done` +
        (left === null ? '; estimating the time left…' : `; about ${seconds(left)} left.`);
    }
    $('status').textContent = text;
    drawChart();
  }

  // Stop ends the training where it is; the groups trained so far stay.
  $('stop').onclick = () => {
    if (!page.started || page.readyAt) return;
    const given = Module._nn_trained_count();
    if (!Module._nn_stop_training()) return;
    page.stopped = true;
    page.stoppedAt = given;
    $('stop').hidden = true;
  };

  // ---- the start ----------------------------------------------------------------

  function cString(text) {
    const size = lengthBytesUTF8(text) + 1;
    const address = Module._malloc(size);
    stringToUTF8(text, address, size);
    return address;
  }

  function startProgram(args) {
    page.started = true;
    page.startedAt = performance.now();
    $('demo').disabled = $('file').disabled = true;
    Module._nn_keep_lines();
    Module._nn_count_steps();
    callMain(args);
    const variant = UTF8ToString(Module._nn_kernel_variant());
    page.kernels = variant;
    sayTrainingMode(variant);
    $('stop').hidden = page.startedFrom === 'networks';
    showStatus();
    const status = setInterval(showStatus, 250);
    const watch = setInterval(() => {
      if (!Module._nn_ready()) return;
      clearInterval(watch);
      page.readyAt = performance.now();
      $('stop').hidden = true;
      $('save-networks').disabled = false;
      $('test-file').disabled = false;
      offerFilters();
      offerLaterTrainingFile();
      showStatus();
      if (pendingPicture) {
        const file = pendingPicture;
        pendingPicture = null;
        namePicture(file);
      }
      setTimeout(() => clearInterval(status), 2000);
      setInterval(showStatus, 500);
    }, 50);
  }

  // Where the groups train, as it is.
  function sayTrainingMode(variant) {
    if (page.startedFrom === 'networks') {
      say(`The networks come from the networks file; kernels: ${variant}.`);
    } else if (isolated && threaded) {
      const workers = Module._nn_training_workers();
      say(`Training on ${workers} worker${workers === 1 ? '' : 's'} (WebAssembly threads` +
        (threads !== null ? `, ?threads=${threads}` : '') + `); kernels: ${variant}.`);
    } else {
      $('mode').textContent += ' Kernels: ' + variant + '.';
    }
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
      startProgram([]);
    }
    step();
  }

  // ---- the official CIFAR-100 archive ------------------------------------------

  // The training pictures' entry in the official .tar.gz.
  const ARCHIVE_TRAINING_ENTRY = 'cifar-100-binary/train.bin';
  const TAR_BLOCK = 512;

  class ArchiveRefusal extends Error {}

  // The bytes as they come out of a stream, copied out or passed over a
  // piece at a time, without keeping what has been passed.
  class ByteQueue {
    constructor(reader) {
      this.reader = reader;
      this.chunk = new Uint8Array(0);
      this.at = 0;
    }
    // Copies the next `count` bytes to `into` at `offset`, or passes over
    // them when `into` is null; how many there were.
    async copy(count, into, offset = 0) {
      let got = 0;
      while (got < count) {
        if (this.at === this.chunk.length) {
          const { done, value } = await this.reader.read();
          if (done) break;
          this.chunk = value;
          this.at = 0;
          continue;
        }
        const n = Math.min(count - got, this.chunk.length - this.at);
        if (into) into.set(this.chunk.subarray(this.at, this.at + n), offset + got);
        this.at += n;
        got += n;
      }
      return got;
    }
  }

  const latin1 = (bytes) => String.fromCharCode(...bytes);
  // A header's text field: its bytes up to the first NUL.
  function headerText(header, at, length) {
    const field = header.subarray(at, at + length);
    const end = field.indexOf(0);
    return new TextDecoder().decode(end < 0 ? field : field.subarray(0, end));
  }
  // A header's number: octal digits, or base 256 when the first byte's top
  // bit is set.
  function headerNumber(header, at, length) {
    if (header[at] & 0x80) {
      let value = header[at] & 0x7f;
      for (let i = 1; i < length; ++i) value = value * 256 + header[at + i];
      return value;
    }
    const digits = latin1(header.subarray(at, at + length)).replace(/[\0 ]+$/, '').trim();
    return /^[0-7]+$/.test(digits) ? parseInt(digits, 8) : NaN;
  }
  // Whether the header's checksum (its bytes summed, the checksum field
  // taken as spaces) is the one it holds.
  function headerSumFits(header) {
    let sum = 0;
    for (let i = 0; i < TAR_BLOCK; ++i) sum += i >= 148 && i < 156 ? 0x20 : header[i];
    return headerNumber(header, 148, 8) === sum;
  }

  // The bytes of the entry `wanted` of the tar archive in `queue`, or null
  // when it has none; every other entry is passed over. Long names come as
  // the entry before (GNU "L", or a pax "path").
  async function tarEntry(queue, wanted) {
    let longName = null;
    for (;;) {
      const header = new Uint8Array(TAR_BLOCK);
      const got = await queue.copy(TAR_BLOCK, header);
      if (got === 0 || header.every((b) => b === 0)) return null;
      if (got < TAR_BLOCK) throw new ArchiveRefusal('the archive ends inside an entry\'s header');
      if (!headerSumFits(header)) {
        throw new ArchiveRefusal('not a tar archive inside the gzip data (a header\'s checksum ' +
          'is wrong)');
      }
      const size = headerNumber(header, 124, 12);
      if (!Number.isSafeInteger(size)) throw new ArchiveRefusal('an entry\'s size is unreadable');
      const type = header[156];
      // Only a POSIX header splits a long name into a prefix and a name.
      const posix = latin1(header.subarray(257, 263)) === 'ustar\0';
      const prefix = posix ? headerText(header, 345, 155) : '';
      const ownName = headerText(header, 0, 100);
      const name = longName !== null ? longName : prefix ? `${prefix}/${ownName}` : ownName;
      const padded = Math.ceil(size / TAR_BLOCK) * TAR_BLOCK;
      const isFile = type === 0 || type === 0x30 || type === 0x37;  // NUL, '0', '7'
      const isLongName = type === 0x4c || type === 0x78;  // 'L', 'x'
      const kept = isLongName || (isFile && name.replace(/^\.\//, '') === wanted);
      if (!kept) {
        if (await queue.copy(padded, null) < padded) {
          throw new ArchiveRefusal(`the archive ends inside ${name}`);
        }
        longName = null;
        continue;
      }
      const data = new Uint8Array(size);
      if (await queue.copy(size, data) < size ||
          await queue.copy(padded - size, null) < padded - size) {
        throw new ArchiveRefusal('the archive ends inside ' +
          (isLongName ? 'the long name of an entry' : name));
      }
      if (isFile) return data;
      longName = null;
      if (type === 0x4c) {
        longName = headerText(data, 0, data.length);
      } else {
        // Records "LENGTH key=value\n"; only the path is of use here.
        const text = new TextDecoder().decode(data);
        for (const [, key, value] of text.matchAll(/^\d+ ([^=\n]+)=(.*)$/gm)) {
          if (key === 'path') longName = value;
        }
      }
    }
  }

  // The training pictures of an official CIFAR-100 .tar.gz, as it streams
  // through the browser's gunzip; the rest of the archive is read on (and
  // passed over) so that gunzip checks all of it.
  async function archiveTrainingPictures(file, onProgress) {
    if (typeof DecompressionStream !== 'function') {
      throw new ArchiveRefusal('a .tar.gz archive, and this browser cannot unpack one (it has ' +
        'no DecompressionStream); unpack it and open its ' + ARCHIVE_TRAINING_ENTRY);
    }
    let packed = 0;
    const counted = file.stream().pipeThrough(new TransformStream({
      transform(chunk, controller) {
        packed += chunk.length;
        onProgress(packed, file.size);
        controller.enqueue(chunk);
      },
    }));
    const reader = counted.pipeThrough(new DecompressionStream('gzip')).getReader();
    try {
      const entry = await tarEntry(new ByteQueue(reader), ARCHIVE_TRAINING_ENTRY);
      if (!entry) throw new ArchiveRefusal(`a .tar.gz archive without ${ARCHIVE_TRAINING_ENTRY}`);
      while (!(await reader.read()).done) { /* the rest, for gunzip's own checks */ }
      return entry;
    } catch (error) {
      reader.cancel().catch(() => {});
      if (error instanceof ArchiveRefusal) throw error;
      throw new ArchiveRefusal('the .tar.gz archive is damaged: its gzip data cannot be ' +
        `unpacked (${error.message})`);
    }
  }

  function refuseFile(text) {
    $('file-progress').textContent = '';
    page.refused = text;
    $('refused').textContent = 'Not taken: ' + text;
    $('demo').disabled = $('file').disabled = false;
  }

  // What nnet train would say of the file taken: its warnings, and the note
  // of a conversion, shown below the start and kept in page.fileNotes.
  function showFileNotes(text) {
    page.fileNotes = text ? text.replace(/\n$/, '').split('\n') : [];
    let box = $('file-notes');
    if (!box) {
      box = document.createElement('p');
      box.id = 'file-notes';
      box.className = 'note';
      box.style.whiteSpace = 'pre-wrap';
      $('options').after(box);
    }
    box.textContent = page.fileNotes.join('\n');
  }

  async function openFile(file) {
    showFileNotes('');
    $('refused').textContent = '';
    page.refused = '';
    $('file').value = '';
    $('demo').disabled = $('file').disabled = true;
    let bytes = new Uint8Array(await file.slice(0, 2).arrayBuffer());
    let shownName = file.name;
    // A gzip file (by its first two bytes) is taken as the official archive.
    if (bytes.length === 2 && bytes[0] === 0x1f && bytes[1] === 0x8b) {
      shownName = `${ARCHIVE_TRAINING_ENTRY} of ${file.name}`;
      let shownAt = 0;
      try {
        bytes = await archiveTrainingPictures(file, (done, total) => {
          if (performance.now() - shownAt < 100 && done < total) return;
          shownAt = performance.now();
          $('file-progress').textContent =
            `Unpacking ${file.name}: ${Math.floor((100 * done) / Math.max(1, total))}%`;
        });
      } catch (error) {
        if (!(error instanceof ArchiveRefusal)) throw error;
        refuseFile(`${file.name}: ${error.message}`);
        return;
      }
    } else {
      bytes = new Uint8Array(await file.arrayBuffer());
    }
    FS.writeFile('/opened.bin', bytes);
    bytes = null;
    const path = cString('/opened.bin');
    const name = cString(shownName);
    const kind = Module._nn_accept_file(path, name);
    Module._free(path);
    Module._free(name);
    if (!kind) {
      refuseFile(UTF8ToString(Module._nn_reason()));
      return;
    }
    showFileNotes(UTF8ToString(Module._nn_file_notes()));
    page.startedFrom = kind === 2 ? 'networks' : 'training';
    page.hasTrainingFile = kind !== 2;
    startProgram(kind === 2 ? ['--networks', UTF8ToString(Module._nn_opened_networks())] : []);
  }

  $('save-networks').onclick = () => {
    const bytes = page.networks();
    $('save-refused').textContent = bytes ? '' : 'Not saved: ' + page.saveRefused;
    if (bytes) download('networks.bin', bytes, 'application/octet-stream');
  };
  // The networks file of the networks, as `nnet train --save` writes it;
  // null, with the reason in page.saveRefused, when there is none.
  page.networks = () => {
    const path = cString('/networks.bin');
    const saved = Module._nn_save_networks(path);
    Module._free(path);
    page.saveRefused = saved ? '' : UTF8ToString(Module._nn_reason());
    if (!saved) return null;
    const bytes = FS.readFile('/networks.bin');
    FS.unlink('/networks.bin');
    return bytes;
  };
  page.textLine = () => (page.started ? UTF8ToString(Module._nn_text_line()) : '');
  page.ready = () => page.started && Module._nn_ready() === 1;

  // ---- the learned filters ------------------------------------------------------

  function offerFilters() {
    const select = $('filter-group');
    select.replaceChildren();
    for (let g = 0; g < GROUPS; ++g) {
      const option = document.createElement('option');
      option.value = String(g);
      option.textContent = Module._nn_group_trained(g) ? groupName(g) :
        `${groupName(g)}: not trained (${untrainedReason(g)})`;
      select.appendChild(option);
    }
    select.disabled = false;
    select.onchange = () => {
      drawFilters(Number(select.value));
      chartDirty = true;
      drawChart();
    };
    const firstTrained = trainedGroups()[0];
    select.value = String(firstTrained === undefined ? 0 : firstTrained);
    drawFilters(Number(select.value));
  }
  function drawFilters(group) {
    const box = $('filters');
    const address = Module._nn_filters(group);
    page.filtersGroup = group;
    if (!address) {
      box.width = box.height = 0;
      box.setAttribute('aria-label', `${groupName(group)} has no trained network`);
      return;
    }
    const width = Module._nn_filters_width();
    const height = Module._nn_filters_height();
    box.width = width;
    box.height = height;
    box.setAttribute('aria-label', `The learned filters of ${groupName(group)}`);
    const bytes = new Uint8ClampedArray(memory(), address, width * height * 4).slice();
    box.getContext('2d').putImageData(new ImageData(bytes, width, height), 0, 0);
  }

  // ---- the visitor's own picture --------------------------------------------------

  let pendingPicture = null;
  function refusePicture(text) {
    page.pictureRefused = text;
    $('picture-refused').textContent = text;
  }
  // A picture refused leaves no answers of an earlier one on the page.
  function clearOwnAnswers() {
    page.ownAnswer = '';
    $('answers').replaceChildren();
    $('own-result').hidden = true;
  }
  async function namePicture(file) {
    refusePicture('');
    if (!page.loaded) return;
    if (!page.ready()) {
      pendingPicture = file;
      refusePicture(page.started ? 'The networks are still training; the picture is named ' +
        'once they are.' : 'Start the program first (above); the picture is named once ' +
        'its networks are trained.');
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    FS.writeFile('/own-picture', bytes);
    const path = cString('/own-picture');
    const name = cString(file.name || 'pasted picture');
    const named = Module._nn_classify_picture(path, name);
    Module._free(path);
    Module._free(name);
    if (!named) {
      clearOwnAnswers();
      refusePicture('Not named: ' + UTF8ToString(Module._nn_reason()));
      return;
    }
    page.ownAnswer = UTF8ToString(Module._nn_own_answer());
    const fields = page.ownAnswer.replace(/\n$/, '').split('\t');
    const answers = [[fields[1], fields[2]]];
    for (let i = 5; i + 1 < fields.length; i += 2) answers.push([fields[i], fields[i + 1]]);
    const list = $('answers');
    list.replaceChildren();
    for (const [name, score] of answers) {
      const item = document.createElement('li');
      item.textContent = `${name} ${score}`;
      list.appendChild(item);
    }
    showOwnPicture();
    $('true-class').textContent = '';
    // The window shows it too, and names it as Enter does.
    Module._nn_web_key(0x0d, 1);
    Module._nn_web_key(0x0d, 0);
  }
  function pictureOf(transfer) {
    if (!transfer) return null;
    for (const file of transfer.files || []) {
      if (file.type.startsWith('image/')) return file;
    }
    for (const item of transfer.items || []) {
      if (item.kind === 'file' && item.type.startsWith('image/')) return item.getAsFile();
    }
    return null;
  }
  $('picture').onchange = () => {
    if ($('picture').files.length) namePicture($('picture').files[0]);
    $('picture').value = '';
  };
  window.addEventListener('dragover', (event) => event.preventDefault());
  // A drop names its picture; a file of another kind is handed on as well,
  // so that the program says why it is not one, and a drop of no file at
  // all is said.
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    const file = pictureOf(event.dataTransfer) || (event.dataTransfer &&
      event.dataTransfer.files && event.dataTransfer.files[0]);
    if (file) {
      namePicture(file);
      return;
    }
    clearOwnAnswers();
    refusePicture('Not named: what was dropped holds no file (text or a link?); drop a ' +
      'picture file, or open one above.');
  });
  window.addEventListener('paste', (event) => {
    const file = pictureOf(event.clipboardData);
    if (!file) return;
    event.preventDefault();
    namePicture(file);
  });

  // ---- the camera ---------------------------------------------------------------

  // While the camera is on, its centre square is saved as a PNG a few times a
  // second and read as an opened picture file is read: scaled to 32 x 32 and,
  // once the networks are trained, named with the three best answers. Take
  // hands the last frame to the window as an opened picture. The frames named
  // last, with their answers, stay in nnPage.cameraFrames.
  const CAMERA_PERIOD_MS = 250;
  const CAMERA_FRAMES_KEPT = 8;
  const camera = { stream: null, timer: 0, busy: false, lastPng: null };
  page.cameraFrames = [];
  page.cameraSaid = '';
  page.cameraOn = false;

  function sayCamera(text) {
    page.cameraSaid = text;
    $('camera-said').textContent = text;
  }
  // Why the browser gave no camera, in the visitor's words.
  function cameraRefusal(error) {
    const name = error && error.name;
    if (name === 'NotAllowedError' || name === 'SecurityError') {
      return 'No camera: the permission to use it was refused (by you or by the browser). ' +
        'Allow the camera for this page in the browser\'s site settings, then try again.';
    }
    if (name === 'NotFoundError' || name === 'OverconstrainedError') {
      return 'No camera: the browser finds none on this device.';
    }
    if (name === 'NotReadableError' || name === 'AbortError') {
      return 'No camera: it is in use by another program, or the system would not start it.';
    }
    return `No camera: the browser could not start it (${name || 'error'}: ` +
      `${(error && error.message) || 'no reason given'}).`;
  }
  // The state line, a live region: changed only when its words change.
  function cameraState(text) {
    if ($('camera-state').textContent !== text) $('camera-state').textContent = text;
  }
  function cameraButtons() {
    $('camera').textContent = page.cameraOn ? 'Stop the camera' : 'Camera';
    $('camera').setAttribute('aria-pressed', String(page.cameraOn));
    $('camera-take').disabled = !page.cameraOn;
    $('camera-box').hidden = !page.cameraOn;
  }
  async function startCamera() {
    sayCamera('');
    if (!navigator.mediaDevices || typeof navigator.mediaDevices.getUserMedia !== 'function') {
      sayCamera('No camera: this browser gives none to this page (a page needs https, or ' +
        'localhost, for one).');
      return;
    }
    let stream;
    try {
      stream = await navigator.mediaDevices.getUserMedia(
        { video: { width: { ideal: 640 }, height: { ideal: 480 } }, audio: false });
    } catch (error) {
      sayCamera(cameraRefusal(error));
      return;
    }
    camera.stream = stream;
    const video = $('camera-video');
    video.srcObject = stream;
    page.cameraOn = true;
    cameraButtons();
    cameraState('Starting the camera…');
    try {
      await video.play();
    } catch (error) {
      stopCamera();
      sayCamera(cameraRefusal(error));
      return;
    }
    camera.timer = setInterval(nameCameraFrame, CAMERA_PERIOD_MS);
  }
  function stopCamera() {
    if (!page.cameraOn) return;
    clearInterval(camera.timer);
    camera.timer = 0;
    for (const track of camera.stream.getTracks()) track.stop();
    camera.stream = null;
    $('camera-video').srcObject = null;
    page.cameraOn = false;
    cameraButtons();
  }
  // The video's centre square, at the camera's own resolution, as PNG bytes;
  // null before the first frame.
  async function cameraSquare() {
    const video = $('camera-video');
    const width = video.videoWidth, height = video.videoHeight;
    if (!width || !height) return null;
    const side = Math.min(width, height);
    const square = document.createElement('canvas');
    square.width = square.height = side;
    square.getContext('2d').drawImage(video, Math.floor((width - side) / 2),
      Math.floor((height - side) / 2), side, side, 0, 0, side, side);
    const blob = await new Promise((done) => square.toBlob(done, 'image/png'));
    return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
  }
  function showOwnPicture() {
    const rgb = new Uint8Array(memory(), Module._nn_own_picture(), 32 * 32 * 3).slice();
    const rgba = new Uint8ClampedArray(32 * 32 * 4);
    for (let i = 0; i < 32 * 32; ++i) {
      rgba.set(rgb.subarray(3 * i, 3 * i + 3), 4 * i);
      rgba[4 * i + 3] = 255;
    }
    $('own-picture').getContext('2d').putImageData(new ImageData(rgba, 32, 32), 0, 0);
    $('own-result').hidden = false;
  }
  // The answers of an answer line: the best, then the next two. The list is
  // a live region, so the same answers are not written again.
  function showAnswers(line) {
    const fields = line.replace(/\n$/, '').split('\t');
    const answers = [[fields[1], fields[2]]];
    for (let i = 5; i + 1 < fields.length; i += 2) answers.push([fields[i], fields[i + 1]]);
    const shown = [...$('answers').children].map((item) => item.textContent);
    if (shown.join('\n') === answers.map(([name, score]) => `${name} ${score}`).join('\n')) return;
    $('answers').replaceChildren(...answers.map(([name, score]) => {
      const item = document.createElement('li');
      item.textContent = `${name} ${score}`;
      return item;
    }));
  }
  async function nameCameraFrame() {
    if (camera.busy || !page.loaded) return;
    camera.busy = true;
    try {
      const png = await cameraSquare();
      if (!png || !page.cameraOn) return;
      camera.lastPng = png;
      FS.writeFile('/camera-frame.png', png);
      const path = cString('/camera-frame.png');
      const name = cString('camera.png');
      const named = Module._nn_name_frame(path, name);
      Module._free(path);
      Module._free(name);
      if (!named) {
        cameraState('The frame could not be read: ' +
          UTF8ToString(Module._nn_reason()));
        return;
      }
      showOwnPicture();
      if (named === 1) {
        const answer = UTF8ToString(Module._nn_own_answer());
        showAnswers(answer);
        page.cameraFrames.push({ png, answer });
        if (page.cameraFrames.length > CAMERA_FRAMES_KEPT) page.cameraFrames.shift();
        cameraState('Named live; Take keeps the frame as the picture.');
      } else {
        $('answers').replaceChildren();
        cameraState(page.started ?
          'The networks are still training; the camera is named once they are.' :
          'Start the program first (above); the camera is named once its networks are trained.');
      }
    } finally {
      camera.busy = false;
    }
  }
  // Take: the last frame becomes the picture, as an opened picture file does.
  async function takeCameraFrame() {
    const png = (await cameraSquare()) || camera.lastPng;
    stopCamera();
    if (!png) {
      sayCamera('No frame to take yet: the camera has shown none.');
      return;
    }
    page.cameraTaken = png;
    namePicture(new File([png], 'camera.png', { type: 'image/png' }));
  }
  function offerCamera() {
    $('camera').onclick = () => (page.cameraOn ? stopCamera() : startCamera());
    $('camera-take').onclick = takeCameraFrame;
    // A picture of one's own given another way takes the camera's place.
    $('picture').addEventListener('change', stopCamera);
    window.addEventListener('drop', (event) => {
      if (pictureOf(event.dataTransfer)) stopCamera();
    });
    window.addEventListener('paste', (event) => {
      if (pictureOf(event.clipboardData)) stopCamera();
    });
  }
  offerCamera();
  // ---- a test file's score --------------------------------------------------------

  // The figures `nnet evaluate --test` prints for the file, with the
  // networks as they are.
  async function scoreTestFile(file) {
    page.score = '';
    page.scoreRefused = '';
    $('score-refused').textContent = '';
    $('score').hidden = true;
    FS.writeFile('/test-file.bin', new Uint8Array(await file.arrayBuffer()));
    $('score-refused').textContent = `Scoring ${file.name}…`;
    // The words show before the page's thread answers every record.
    await new Promise((done) => setTimeout(done, 30));
    const path = cString('/test-file.bin');
    const name = cString(file.name);
    const scored = Module._nn_score_test_file(path, name);
    Module._free(path);
    Module._free(name);
    if (!scored) {
      page.scoreRefused = UTF8ToString(Module._nn_score_reason());
      $('score-refused').textContent = 'Not scored: ' + page.scoreRefused;
      return;
    }
    page.score = UTF8ToString(Module._nn_score_text());
    $('score-refused').textContent = '';
    $('score').textContent = `${file.name}:\n${page.score}`;
    $('score').hidden = false;
  }
  $('test-file').onchange = () => {
    if ($('test-file').files.length) scoreTestFile($('test-file').files[0]);
    $('test-file').value = '';
  };

  // ---- a training file after a start from a networks file -------------------------

  // Tab shows a picture of the training file; after a start from a
  // networks file the page has none until the visitor opens one.
  page.hasTrainingFile = true;
  function offerLaterTrainingFile() {
    if (page.hasTrainingFile) return;
    $('no-training').textContent = 'These networks came from a networks file, so the page ' +
      'has no training file for Tab to show pictures of. Open one here (one that ' +
      '`nnet train` takes), and Tab shows its pictures.';
    $('later-training').hidden = false;
  }
  // True when a Tab has nothing to show: it asks for a training file instead.
  function askForTrainingFile() {
    if (page.hasTrainingFile) return false;
    offerLaterTrainingFile();
    page.askedForTrainingFile = true;
    $('true-class').textContent = 'Tab: no training file to show a picture of yet; open one ' +
      'above.';
    return true;
  }
  async function openLaterTrainingFile(file) {
    $('later-refused').textContent = '';
    page.laterRefused = '';
    FS.writeFile('/later-training.bin', new Uint8Array(await file.arrayBuffer()));
    const path = cString('/later-training.bin');
    const name = cString(file.name);
    const taken = Module._nn_accept_later_training_file(path, name);
    Module._free(path);
    Module._free(name);
    if (taken !== 1) {
      page.laterRefused = taken === 2 ? `${file.name}: a networks file; the networks are in ` +
        'already, and Tab needs a training file' : UTF8ToString(Module._nn_reason());
      $('later-refused').textContent = 'Not taken: ' + page.laterRefused;
      return;
    }
    page.hasTrainingFile = true;
    $('later-training').hidden = true;
    $('true-class').textContent = `Tab now shows the pictures of ${file.name}.`;
  }
  $('later-file').onchange = () => {
    if ($('later-file').files.length) openLaterTrainingFile($('later-file').files[0]);
    $('later-file').value = '';
  };
  // ---- workers on a host that sends no isolation headers -------------------------

  // The page shares memory with its workers only when it is cross-origin
  // isolated. Where the server's own headers do not make it so, the site's
  // service worker (isolation-worker.js) adds them to every response of the
  // site, from the next load on: the page registers it and reloads, once a
  // visit (the tab remembers the try, so that a browser on which the worker
  // changes nothing never reloads twice). True while that reload is on its
  // way: the program is then not loaded on this load.
  const ISOLATION_TRIED = 'nn-isolation-reload';
  // Whether the tab remembers a try (null: it keeps nothing for the page);
  // with `write`, notes a try or forgets it.
  function tabRemembers(write) {
    try {
      if (write === undefined) return sessionStorage.getItem(ISOLATION_TRIED) !== null;
      if (write) sessionStorage.setItem(ISOLATION_TRIED, '1');
      else sessionStorage.removeItem(ISOLATION_TRIED);
    } catch (e) {
      return null;
    }
    return false;
  }
  function reloadsForIsolation() {
    page.isolatedBy = !isolated ? 'none' :
      navigator.serviceWorker && navigator.serviceWorker.controller ? 'service worker' :
        'server';
    if (isolated) {
      tabRemembers(false);
      return false;
    }
    let why = '';
    if (!window.isSecureContext || !('serviceWorker' in navigator)) {
      why = 'this browser gives the page no service worker here (browsers give one only ' +
        'to pages served over HTTPS or from localhost, and not in every private window)';
    } else if (tabRemembers() === null) {
      why = 'this browser keeps nothing for the page in this tab, without which the page ' +
        'could not tell its first load from the one after (and would reload for ever)';
    } else if (tabRemembers()) {
      why = 'its service worker did not make it so after the reload (a forced reload ' +
        'passes the service worker by; a plain reload tries again)';
    }
    if (why) {
      page.isolationRefused = why;
      $('mode').textContent += ' The server sends no cross-origin isolation headers, and ' +
        why + '.';
      return false;
    }
    tabRemembers(true);
    $('loading').textContent = 'Setting up the workers: the page loads once more…';
    navigator.serviceWorker.register('isolation-worker.js')
      .then(() => navigator.serviceWorker.ready)
      // A new load of the same address, not a reload: a reload of a page
      // the browser reloaded while passing the service worker by may keep
      // passing it by.
      .then(() => location.replace(location.href), (error) => {
        page.isolationRefused = `its service worker could not be started (${error.message})`;
        $('mode').textContent += ' The server sends no cross-origin isolation headers, and ' +
          page.isolationRefused + '.';
        loadProgram();
      });
    return true;
  }

  // The program's script is fetched once: the page runs it from that copy,
  // and hands the same copy to every worker, which would otherwise fetch it
  // again each (the workers' own small script too). The program's
  // WebAssembly is fetched by the page alone, and passed to the workers
  // compiled.
  async function loadProgram() {
    const fetched = async (name) => {
      const response = await fetch(name);
      if (!response.ok) throw new Error(`HTTP status ${response.status}`);
      return response.blob();
    };
    try {
      const program = await fetched(build + '.js');
      const copies = {};
      if (threaded) {
        const workerScript = build + '.worker.js';
        copies[workerScript] = URL.createObjectURL(await fetched(workerScript));
      }
      Module.mainScriptUrlOrBlob = program;
      // The other files are beside the page.
      Module.locateFile = (name) => copies[name] || name;
      const script = document.createElement('script');
      script.src = URL.createObjectURL(program);
      script.onerror = () => addError('The program (' + build + '.js) could not be loaded.');
      document.body.appendChild(script);
    } catch (error) {
      addError(`The program (${build}.js) could not be loaded: ${error.message}.`);
    }
  }

  window.Module = {
    thisProgram: 'neuralnetwork',
    nnDisplay: display,
    nnProgressGroup: startGroupLines,
    print: addLine,
    printErr: addError,
    preRun: [() => {
      if (threads !== null) ENV.NN_TRAINING_THREADS = String(threads);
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
  if (!reloadsForIsolation()) loadProgram();
})();
